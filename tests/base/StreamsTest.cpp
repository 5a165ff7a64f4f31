/*
 * Checks the stream classes. Memory streams read back what was written and throw EReadError on a
 * read past the end. File stream errors name the file, and Reserve leaves a file's size as its
 * written bytes make it.
 */
#include "platform/base/Streams.h"
#include "platform/base/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Streams, MemoryStreamReadsBackWhatWasWrittenAndRefusesShortReads)
{
    TMemoryStream m;
    m.WriteDWord(0x12345678);
    m.WriteWord(0xABCD);
    // A DWord and a Word take four and two bytes, six in all.
    EXPECT_EQ(m.Size(), 6);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadDWord(), 0x12345678u);
    EXPECT_EQ(m.ReadWord(), 0xABCD);
    uint8_t b;
    // After six of six bytes even a one-byte read throws instead of returning a short count.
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

TEST(Streams, ReservedRoomLeavesTheFileAsItsBytesMakeIt)
{
    testsupport::TempDir dir("reserve");
    const std::string path = dir / "reserved.bin";
    {
        TFileStream f(path, fmCreate);
        // Reserving 1048576 bytes leaves the reported size at zero until bytes are written.
        f.Reserve(1 << 20);
        EXPECT_EQ(f.Size(), 0);
        f.WriteString("abc");
        EXPECT_EQ(f.Size(), 3);
        // Room no file system holds fails as the writes would.
        EXPECT_THROW(f.Reserve(INT64_MAX / 2), EWriteError);
    }
    EXPECT_EQ(testsupport::ReadText(path), "abc");

    // Streams without room of their own take the call and stay as they are.
    TMemoryStream m;
    m.Reserve(1 << 20);
    EXPECT_EQ(m.Size(), 0);
}
