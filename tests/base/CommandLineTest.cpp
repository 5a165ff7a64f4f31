/*
 * Checks splitting and joining of parameters. Backslashes act as escapes only before a quote, the
 * program name takes no backslash rules at all, and QuoteArgument with JoinParameters must give
 * every argument back unchanged.
 */
#include "platform/base/CommandLine.h"

#include <gtest/gtest.h>

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsParametersByTheRunTimeRules)
{
    struct Case {
        const char* params;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
        {"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
        {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {"a\"b\"\" c d", {"ab\" c d"}},
        {"\"\" x", {"", "x"}},
        {"C:\\Program Files\\x.exe", {"C:\\Program", "Files\\x.exe"}},
        {"\"unterminated blank", {"unterminated blank"}},
    };
    // Worked example: a, three backslashes, a quote, then b gives a, one backslash, a quote and b.
    // Two backslashes become one, and the odd third escapes the quote.
    for (const auto& c : cases)
        EXPECT_EQ(SplitParameters(c.params), c.args) << c.params;
}

TEST(CommandLine, ProgramNameHasNoBackslashRules)
{
    // The program name ends at its closing quote, so the backslash before that quote stays a
    // backslash.
    EXPECT_EQ(CommandLineToArgv("\"C:\\My Dir\\\" a b"), (Args{"C:\\My Dir\\", "a", "b"}));
    EXPECT_EQ(CommandLineToArgv("  prog \"x y\""), (Args{"prog", "x y"}));
    EXPECT_EQ(CommandLineToArgv(""), Args{});
}

TEST(CommandLine, QuotingGivesEveryArgumentBack)
{
    Args args = {"plain",         "",           "with blank",    "a;touch X",
                 "quote\"inside", "trailing\\", "trail blank\\", "\\\\server\\share",
                 "tab\there",     "\"",         "$(rm -rf x)"};
    // The arguments hold blanks, quotes, trailing backslashes, a tab and shell syntax; each must
    // come back as one unchanged argument.
    std::string joined = JoinParameters(args);
    EXPECT_EQ(SplitParameters(joined), args) << joined;
    EXPECT_EQ(QuoteArgument("plain"), "plain");
    EXPECT_EQ(QuoteArgument("a b"), "\"a b\"");
}
