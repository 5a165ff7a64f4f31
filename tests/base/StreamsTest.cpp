#include "platform/base/Streams.h"
#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

TEST(Streams, MemoryStreamReadsBackWhatWasWrittenAndRefusesShortReads)
{
    TMemoryStream m;
    m.WriteDWord(0x12345678);
    m.WriteWord(0xABCD);
    EXPECT_EQ(m.Size(), 6);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadDWord(), 0x12345678u);
    EXPECT_EQ(m.ReadWord(), 0xABCD);
    uint8_t b;
    EXPECT_THROW(m.ReadBuffer(&b, 1), EReadError);
}

TEST(Streams, FileStreamErrorsNameTheFile)
{
    try {
        TFileStream f("/nonexistent/dir/x.bin", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file /nonexistent/dir/x.bin");
    }
    EXPECT_THROW(TFileStream("/nonexistent/dir/x.bin", fmCreate), EFCreateError);
}
