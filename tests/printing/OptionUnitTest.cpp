// The print-list window: its defaults, switching panels, adding files (twice, with the
// question), deleting and clearing with the count caption, the print question, and the scratch
// pad that compacts the lists.

#include "printing/OptionUnit.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/ui/Automation.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using uitest::Script;

// The static initializer registers the UI environment once for the whole test program, before any
// test runs.
static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

// Copies a list box's items in order so whole lists can be compared at once.
std::vector<std::string> Entries(TListBox* list)
{
    return std::vector<std::string>(list->Items().begin(), list->Items().end());
}

// Each test gets a fresh folder of eight files and a new window pointed at it, so the file list
// shows that folder.
class PrintList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "d.txt" and "h.png" are there to show that the file list's mask leaves them out.
        for (const char* name : {"a.bmp", "b.gif", "c.jpg", "d.txt", "e.emf", "f.ico", "g.wmf", "h.png"})
            WriteText(folder / name, "x");
        form = std::make_unique<TPrinterOptions>();
        form->DirectoryListBox1->SetDirectory(folder.Path().string());
    }
    // Selects the named files in the file list and presses "Add -->".
    void Add(const std::vector<std::string>& names)
    {
        TFileListBox* files = form->FileListBox1;
        // Clearing every selection first keeps files picked by an earlier call from being added
        // again.
        for (int i = 0; i < files->Items().Count(); ++i)
            files->SetSelected(i, false);
        for (const std::string& n : names)
            files->SetSelected(files->Items().IndexOf(n), true);
        form->Button9->Click();
    }
    // The full path as ListBox1 stores it, the folder joined with the name.
    std::string Path(const std::string& name) const { return folder / name; }

    TempDir folder{"printlist"};
    // Declared after folder, so the window is destroyed before its directory is removed.
    std::unique_ptr<TPrinterOptions> form;
};

TEST_F(PrintList, DefaultsAndPanels)
{
    EXPECT_EQ(form->Caption(), "PrinterOptions");
    EXPECT_EQ(form->ClientWidth(), 320);
    EXPECT_TRUE(form->Center1->Checked());
    EXPECT_TRUE(form->Automatic->Checked());
    EXPECT_EQ(form->Zoom1->Text(), "100");
    EXPECT_EQ(form->LeftMargin1->Text(), "5");
    EXPECT_EQ(form->TopMargin1->Text(), "5");
    EXPECT_EQ(form->Copys1->Text(), "1");
    EXPECT_EQ(form->Label7->Caption(), "0 files selected.");
    EXPECT_EQ(form->TopRight1->Caption(), "TopRight");
    EXPECT_EQ(form->fit1->Caption(), "Print to fit");
    // The placement radios are one group: choosing one clears the others.
    form->fit1->SetChecked(true);
    EXPECT_FALSE(form->Center1->Checked());
    // Automatic stays checked: it is not in the placement group.
    EXPECT_TRUE(form->Automatic->Checked());

    // Only the picture kinds of the mask are offered.
    EXPECT_EQ(Entries(form->FileListBox1),
              (std::vector<std::string>{"a.bmp", "b.gif", "c.jpg", "e.emf", "f.ico", "g.wmf"}));

    // Showing the list panel hides the options panel and widens the window from 320 to 369;
    // "Options" reverses both.
    form->Button6->Click(); // "Print From List"
    EXPECT_FALSE(form->Panel3->Visible());
    EXPECT_TRUE(form->Panel1->Visible());
    EXPECT_EQ(form->ClientWidth(), 369);
    form->Button12->Click(); // "Options"
    EXPECT_TRUE(form->Panel3->Visible());
    EXPECT_FALSE(form->Panel1->Visible());
    EXPECT_EQ(form->ClientWidth(), 320);
}

TEST_F(PrintList, AddingDeletingAndClearingKeepTheListsPaired)
{
    // ListBox2 holds the names and ListBox1 the full paths at the same indices, and Label7 counts
    // the entries.
    Add({"a.bmp", "b.gif", "c.jpg", "e.emf", "f.ico"});
    EXPECT_EQ(Entries(form->ListBox2), (std::vector<std::string>{"a.bmp", "b.gif", "c.jpg", "e.emf", "f.ico"}));
    EXPECT_EQ(Entries(form->ListBox1),
              (std::vector<std::string>{Path("a.bmp"), Path("b.gif"), Path("c.jpg"), Path("e.emf"), Path("f.ico")}));
    EXPECT_EQ(form->Label7->Caption(), "5 files selected.");

    // Entries 2 and 4 go; 1, 3 and 5 stay in both lists, in order.
    form->ListBox2->SetSelected(1, true);
    form->ListBox2->SetSelected(3, true);
    // Deletes the entries selected in ListBox2 and the same indices from ListBox1.
    form->Button10->Click();
    EXPECT_EQ(Entries(form->ListBox2), (std::vector<std::string>{"a.bmp", "c.jpg", "f.ico"}));
    EXPECT_EQ(Entries(form->ListBox1), (std::vector<std::string>{Path("a.bmp"), Path("c.jpg"), Path("f.ico")}));
    EXPECT_EQ(form->Label7->Caption(), "3 files selected.");

    // Deleting with nothing selected changes nothing.
    form->Button10->Click();
    EXPECT_EQ(Entries(form->ListBox2).size(), 3u);

    // Clears both lists and resets the count caption to zero.
    form->Button11->Click();
    EXPECT_TRUE(Entries(form->ListBox1).empty());
    EXPECT_TRUE(Entries(form->ListBox2).empty());
    EXPECT_EQ(form->Label7->Caption(), "0 files selected.");
}

TEST_F(PrintList, AFileAlreadyListedIsAddedAgainOnlyOnYes)
{
    // The answers are used in order: the first duplicate question gets "No", the second "Yes".
    Script script("No\nYes\n");
    Add({"a.bmp"});
    Add({"a.bmp"}); // "No"
    EXPECT_EQ(Entries(form->ListBox2), (std::vector<std::string>{"a.bmp"}));
    // Only a.bmp is already listed, so only it asks; c.jpg is added without a question.
    Add({"a.bmp", "c.jpg"}); // "Yes" for a.bmp; c.jpg is new
    EXPECT_EQ(Entries(form->ListBox2), (std::vector<std::string>{"a.bmp", "a.bmp", "c.jpg"}));
    EXPECT_EQ(form->Label7->Caption(), "3 files selected.");
    const std::string question = "The file a.bmp exists in list\n\r\n\rDo you want to print this file more then once?";
    std::string log = script.Log();
    // AutomationEscape applies the log's escaping to the "\n\r" pairs of the question before it is
    // searched for.
    EXPECT_NE(log.find("kind=MessageDlg\tcaption=Confirm\ttext=" + AutomationEscape(question) +
                       "\tbuttons=Yes,No\tanswer=No"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("answer=Yes\tsource=script"), std::string::npos) << log;
}

TEST_F(PrintList, PrintingAsksFirst)
{
    // "OK" dismisses the empty-list message and "No" declines the print question, so nothing is
    // printed.
    Script script("OK\nNo\n");
    form->Button7->Click(); // empty list
    Add({"a.bmp", "b.gif", "c.jpg"});
    form->Button7->Click();
    std::string log = script.Log();
    EXPECT_NE(log.find("kind=ShowMessage\tcaption=" + Application->Title() + "\ttext=No Files Selected.\tbuttons=OK"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("kind=MessageDlg\tcaption=Confirm\ttext=Print all this 3 files ?\tbuttons=Yes,No\tanswer=No"),
              std::string::npos)
        << log;
}

TEST(ScratchPad, HoldsItsBoundAndNoMore)
{
    TScratchPad pad;
    pad.AddLine("one");
    // An empty line still counts as a line.
    pad.AddLine("");
    pad.AddLine("three");
    EXPECT_EQ(pad.Count(), 3);
    EXPECT_EQ(pad.GetLine(2), "three");
    // Any index equal to Count or below zero throws EListError.
    EXPECT_THROW(pad.GetLine(3), EListError);
    EXPECT_THROW(pad.GetLine(-1), EListError);
    pad.Reset();
    EXPECT_EQ(pad.Count(), 0);
    EXPECT_THROW(pad.GetLine(0), EListError);

    // After Reset the count is zero, so filling kCapacity lines brings it to 1048577.
    for (int i = 0; i < TScratchPad::kCapacity; ++i)
        pad.AddLine({});
    EXPECT_EQ(pad.Count(), 1048577);
    // A full pad refuses another line with EListError naming the capacity, and its count is
    // unchanged.
    try {
        pad.AddLine("one too many");
        ADD_FAILURE() << "a full pad took another line";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List capacity out of bounds (1048577)");
    }
    EXPECT_EQ(pad.Count(), 1048577);
}

} // namespace
