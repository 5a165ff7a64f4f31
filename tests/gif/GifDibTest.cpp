// The codec's DIB writer: the info block it builds (40-byte header, a 256-entry table for 8 bits
// with the palette's colours first) and the bitmap it hands over.

#include "gif/GifDib.h"

#include "platform/base/ByteStream.h"

#include <gtest/gtest.h>

TEST(GifDib, WriterBuildsTheInfoBlockAndTheBitmap)
{
    TBitmap bitmap;
    {
        TDIBWriter writer(bitmap, CreatePalette({{10, 20, 30, 0}, {40, 50, 60, 0}}), 3, 5, pf8bit);
        writer.RowPointer(0)[0] = 1; // top-left pixel: the second colour
        ByteReader info(writer.InfoBlock());
        ASSERT_EQ(info.size(), 40u + 1024u);
        EXPECT_EQ(info.u32(), 40u);  // biSize
        EXPECT_EQ(info.i32(), 5);    // biWidth
        EXPECT_EQ(info.i32(), 3);    // biHeight
        EXPECT_EQ(info.u16(), 1);    // biPlanes
        EXPECT_EQ(info.u16(), 8);    // biBitCount
        EXPECT_EQ(info.u32(), 0u);   // biCompression
        EXPECT_EQ(info.u32(), 0u);   // biSizeImage
        info.skip(8);                // resolution
        EXPECT_EQ(info.u32(), 256u); // biClrUsed
        EXPECT_EQ(info.u32(), 2u);   // biClrImportant: the palette's entries
        // Quads are blue, green, red, 0; the rest of the table is zero.
        EXPECT_EQ(info.u32(), 0x000A141Eu);
        EXPECT_EQ(info.u32(), 0x0028323Cu);
        EXPECT_EQ(info.u32(), 0u);
        EXPECT_EQ(info.u32_at(40 + 1020), 0u);
        EXPECT_TRUE(info.ok());
    }
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 1);
}
