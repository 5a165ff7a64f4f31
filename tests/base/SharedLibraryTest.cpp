/*
 * Checks that the shared-library wrapper tries each given name in turn, reports a failed load or
 * lookup in Error with the missing name, and returns null for symbols it cannot find.
 */
#include "platform/base/SharedLibrary.h"

#include <gtest/gtest.h>

TEST(SharedLibrary, MissingLibraryTellsWhyAndFindsNothing)
{
    TSharedLibrary library({"libmorvantis-absent.so.7"});
    EXPECT_FALSE(library.Available());
    EXPECT_NE(library.Error().find("libmorvantis-absent.so.7"), std::string::npos) << library.Error();
    EXPECT_EQ(library.Find("cos"), nullptr);
}

TEST(SharedLibrary, LaterNameIsTriedAndFunctionsAreCallable)
{
    // The first name is missing, so the wrapper must go on to libm.so.6, the C math library that
    // provides cos.
    TSharedLibrary library({"libmorvantis-absent.so.7", "libm.so.6"});
    ASSERT_TRUE(library.Available()) << library.Error();
    auto* cosine = library.Function<double(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.Find("morvantis_no_such_symbol"), nullptr);
    EXPECT_NE(library.Error().find("morvantis_no_such_symbol"), std::string::npos);
}
