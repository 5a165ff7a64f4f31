// The bounded byte reader and the byte writer: both byte orders, and reads past the end that
// fail closed instead of touching the bytes beyond.

#include "platform/base/ByteStream.h"

#include <gtest/gtest.h>

TEST(ByteStream, ReadsBothByteOrders)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader le(bytes, sizeof bytes);
    EXPECT_EQ(le.u8(), 0x01);
    // The reader is little-endian by default, so the second and third bytes, 0x02 then 0x03, give
    // 0x0302.
    EXPECT_EQ(le.u16(), 0x0302);
    EXPECT_EQ(le.u32(), 0x07060504u);
    EXPECT_TRUE(le.ok());
    // Reading 1 + 2 + 4 bytes uses all seven, and the reader stays ok.
    EXPECT_EQ(le.remaining(), 0u);

    ByteReader be(bytes, sizeof bytes, TByteOrder::BigEndian);
    EXPECT_EQ(be.u8(), 0x01);
    EXPECT_EQ(be.u16(), 0x0203);
    EXPECT_EQ(be.u32(), 0x04050607u);
    // The _at reads take an absolute offset, so u16_at(0) still reads the first two bytes after
    // all seven have been consumed.
    EXPECT_EQ(be.u16_at(0), 0x0102);
    EXPECT_EQ(be.u32_at(3), 0x04050607u);
    EXPECT_TRUE(be.ok());

    const uint8_t negative[] = {0xFE, 0xFF, 0xFF, 0xFF};
    // The four bytes give 0xFFFFFFFE, which is -2 as a signed 32-bit value; i16 reads only the
    // first two bytes, 0xFFFE, which is also -2.
    EXPECT_EQ(ByteReader(negative, 4).i32(), -2);
    EXPECT_EQ(ByteReader(negative, 4).i16(), -2);
}

TEST(ByteStream, ReadsPastTheEndFailClosed)
{
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // The reader sees only the first three bytes; what follows them must never be read.
    struct Case {
        const char* name;
        uint32_t (*read)(ByteReader&);
    } cases[] = {
        {"u32", [](ByteReader& r) { return r.u32(); }},
        {"u16 twice", [](ByteReader& r) { return uint32_t(r.u16() + r.u16()); }},
        {"u32_at", [](ByteReader& r) { return r.u32_at(0); }},
        {"u16_at", [](ByteReader& r) { return uint32_t(r.u16_at(2)); }},
        {"u8_at", [](ByteReader& r) { return uint32_t(r.u8_at(3)); }},
        {"seek then u8",
         [](ByteReader& r) {
             r.seek(4);
             return uint32_t(r.u8());
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh reader over the first three of the six bytes, so 0x44 and the
        // bytes after it must never appear in a result.
        ByteReader r(bytes, 3);
        uint32_t v = c.read(r);
        EXPECT_FALSE(r.ok()) << c.name;
        // The sum of two u16 reads is not compared with zero, because only the second read fails:
        // the first fits in the three bytes and returns 0x2211.
        if (std::string(c.name) != "u16 twice") {
            EXPECT_EQ(v, 0u) << c.name;
        }
        // Once failed, every later read yields 0.
        EXPECT_EQ(r.u8(), 0) << c.name;
    }

    ByteReader r(bytes, 3);
    uint8_t out[4] = {9, 9, 9, 9};
    // The short bulk read fails and puts zeros at both ends of out, rather than the available 0x11
    // or the 9s that were there before.
    r.bytes(out, 4);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 0);

    EXPECT_TRUE(ByteReader(bytes, 3).contains(1, 2));
    // Offset 2 plus 2 bytes would need four bytes. With UINT64_MAX, offset plus length must not
    // wrap around into range. A null buffer holds nothing, whatever size it claims.
    EXPECT_FALSE(ByteReader(bytes, 3).contains(2, 2));
    EXPECT_FALSE(ByteReader(bytes, 3).contains(UINT64_MAX, 2));
    EXPECT_FALSE(ByteReader(nullptr, 10).contains(0, 1));
}

TEST(ByteStream, WritesBothByteOrdersAndPatchesInside)
{
    ByteWriter le;
    le.u8(0x01);
    le.u16(0x0302);
    le.u32(0x07060504);
    // put_u16_at overwrites bytes 1 and 2 in place without growing the buffer.
    le.put_u16_at(1, 0xBBAA);
    EXPECT_EQ(le.bytes(), (std::vector<uint8_t>{0x01, 0xAA, 0xBB, 0x04, 0x05, 0x06, 0x07}));

    ByteWriter be(TByteOrder::BigEndian);
    be.u16(0x0102);
    be.u32(0x03040506);
    be.put_u32_at(2, 0x0A0B0C0D);
    EXPECT_EQ(be.bytes(), (std::vector<uint8_t>{0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D}));

    // Four bytes at offset 3 of a six-byte buffer would run past the end, and size_t(-1) must not
    // wrap into range; both calls throw.
    EXPECT_THROW(be.put_u32_at(3, 0), std::out_of_range);
    EXPECT_THROW(be.put_u16_at(size_t(-1), 0), std::out_of_range);

    // What one side writes, the other reads back.
    ByteReader back(be.bytes(), TByteOrder::BigEndian);
    EXPECT_EQ(back.u16(), 0x0102);
    EXPECT_EQ(back.u32(), 0x0A0B0C0Du);
}
