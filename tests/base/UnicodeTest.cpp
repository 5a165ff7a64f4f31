// UTF-16 to UTF-8: every length of encoding, pairs of surrogates, and surrogates without their
// partner, which become U+FFFD.

#include "platform/base/Unicode.h"

#include <gtest/gtest.h>

TEST(Unicode, Utf16ToUtf8)
{
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"", ""},
        {u"Morvantis", "Morvantis"},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"}, // high surrogate alone
        {std::u16string{char16_t(0xDE00), u'a'}, "\xEF\xBF\xBD"
                                                 "a"}, // low surrogate first
        {std::u16string{char16_t(0xD83D), u'a'}, "\xEF\xBF\xBD"
                                                 "a"}, // high without a low
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}
