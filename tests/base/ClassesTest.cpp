/*
 * Checks the string list: sorted lists compare without regard to case and treat duplicates
 * according to Duplicates, name=value pairs are read and written, comma text round-trips, and
 * files load whatever line ends they use.
 */
#include "platform/base/Classes.h"
#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

TEST(StringList, SortedListsFindWithoutRegardToCase)
{
    TStringList l;
    l.SetSorted(true);
    l.Add("pear");
    l.Add("Apple");
    l.Add("banana");
    // Under the default duplicate setting the case-insensitive match "Apple" is found, its index 0
    // is returned and nothing is added.
    EXPECT_EQ(l.Add("APPLE"), 0); // dupIgnore
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"Apple", "banana", "pear"}));
    EXPECT_EQ(l.IndexOf("BANANA"), 1);
    EXPECT_EQ(l.IndexOf("cherry"), -1);
    // Insert at a position is refused on a sorted list, and index 3 lies past the three items.
    EXPECT_THROW(l.Insert(0, "x"), EListError);
    EXPECT_THROW((void)l[3], EListError);
    l.Duplicates = dupError;
    EXPECT_THROW(l.Add("Pear"), EListError);
}

TEST(StringList, NamesValuesAndCommaText)
{
    TStringList l;
    l.Add("Left=10");
    l.Add("Top=20");
    EXPECT_EQ(l.Values("left"), "10");
    EXPECT_EQ(l.Names(1), "Top");
    l.SetValue("Top", "30");
    l.SetValue("Width", "5");
    // Setting an empty value removes the entry, which is why Left is missing from the items.
    l.SetValue("Left", "");
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"Top=30", "Width=5"}));

    TStringList c;
    c.Add("plain");
    c.Add("with blank");
    c.Add("say \"hi\"");
    c.Add("");
    EXPECT_EQ(c.CommaText(), "plain,\"with blank\",\"say \"\"hi\"\"\",\"\"");
    TStringList back;
    back.SetCommaText(c.CommaText());
    EXPECT_EQ(back.Items(), c.Items());
    // Outside quotes a blank separates items just as a comma does.
    back.SetCommaText("a b,c");
    EXPECT_EQ(back.Items(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StringList, FilesWithAnyLineEnds)
{
    std::string path = std::string(MORVANTIS_BINARY_DIR) + "/stringlist-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\nthree\rfour";
    TStringList l;
    l.LoadFromFile(path);
    EXPECT_EQ(l.Items(), (std::vector<std::string>{"one", "two", "three", "four"}));
    // Saving writes CR LF after every line, the last one included, whatever ends the file had when
    // it was loaded.
    l.SaveToFile(path);
    std::ifstream f(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()),
              "one\r\ntwo\r\nthree\r\nfour\r\n");
    std::remove(path.c_str());
    EXPECT_THROW(l.LoadFromFile("/nonexistent/list.txt"), EFOpenError);
}
