// The GIF stream as the block model reads and writes it: header, colour tables, extensions,
// frame list and trailer, with the quirks of odd and short data.

#include "gif/GifExtensions.h"
#include "gif/GifPicture.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

using namespace giftest;
using Bytes = std::vector<uint8_t>;

namespace {

struct Loaded {
    std::unique_ptr<TGifPicture> picture = std::make_unique<TGifPicture>();
    std::vector<std::string> warnings;
};

std::unique_ptr<Loaded> Load(const Bytes& bytes)
{
    auto l = std::make_unique<Loaded>();
    l->picture->OnCodecWarning = [w = &l->warnings](TObject*, int, const std::string& m) { w->push_back(m); };
    MemoryStream stream(bytes);
    l->picture->LoadFromStream(stream);
    return l;
}

Bytes Save(TGifPicture& picture)
{
    TMemoryStream stream;
    picture.SaveToStream(stream);
    return stream.Bytes();
}

std::string ErrorOf(const Bytes& bytes)
{
    try {
        Load(bytes);
    } catch (const GIFException& e) {
        return e.what();
    }
    return "";
}

// A 2 x 2 frame with pixels 0, 1, 1, 0 (minimum code size 2).
Bytes SmallImage() { return ImageData(2, PackCodes({{4, 3}, {0, 3}, {1, 3}, {1, 3}, {0, 3}, {5, 4}})); }

Bytes SimpleGif(const Bytes& extensions = {}, int tableBits = 1)
{
    Bytes g = Header(2, 2, tableBits);
    Append(g, extensions);
    Append(g, Descriptor(0, 0, 2, 2));
    Append(g, SmallImage());
    g.push_back(';');
    return g;
}

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

TEST(GifStream, TextSubBlocks)
{
    TMemoryStream s;
    WriteTextSubBlocks(s, {std::string(300, 'a'), "", "xy"});
    ASSERT_EQ(s.Size(), 1 + 255 + 1 + 45 + 1 + 2 + 1);
    EXPECT_EQ(s.Memory()[0], 255);
    EXPECT_EQ(s.Memory()[256], 45);
    s.SetPosition(0);
    TGifStrings back;
    ReadTextSubBlocks(s, back);
    EXPECT_EQ(back, (TGifStrings{std::string(255, 'a'), std::string(45, 'a'), "xy"}));

    // A zero byte inside a sub-block cuts its string; the end of data ends the list quietly.
    MemoryStream z({4, 'a', 0, 'b', 'c', 2, 'd', 'e'});
    ReadTextSubBlocks(z, back);
    EXPECT_EQ(back, (TGifStrings{"a", "de"}));
    MemoryStream shortBlock({9, 'a'});
    EXPECT_THROW(ReadTextSubBlocks(shortBlock, back), GIFException);
}

TEST(GifStream, BitsForColors)
{
    const std::pair<int, int> cases[] = {{0, 0},  {1, 1},  {2, 1},   {3, 2},   {4, 2},  {5, 3},
                                         {16, 4}, {17, 5}, {128, 7}, {129, 8}, {256, 8}};
    for (auto [count, bits] : cases)
        EXPECT_EQ(BitsForColors(count), bits) << count;
}

TEST(GifStream, SignatureAndVersion)
{
    Bytes lower = SimpleGif();
    lower[0] = 'g', lower[1] = 'i', lower[2] = 'f', lower[3] = '9', lower[4] = '0';
    EXPECT_EQ(Load(lower)->picture->FrameCount(), 1);

    Bytes four{1, 2, 3, 4};
    Append(four, SimpleGif());
    EXPECT_EQ(Load(four)->picture->FrameCount(), 1);
    Bytes five{1, 2, 3, 4, 5};
    Append(five, SimpleGif());
    EXPECT_EQ(ErrorOf(five), gifmsg::InvalidSignature);
    EXPECT_EQ(ErrorOf({'G', 'I', 'F'}), gifmsg::PrematureEnd);
}

TEST(GifStream, FrameListQuirks)
{
    // Zero bytes between frames are skipped; a missing trailer is fine.
    Bytes g = Header(2, 2, 1);
    Append(g, Descriptor(0, 0, 2, 2));
    Append(g, SmallImage());
    Append(g, {0, 0, 0});
    Append(g, Descriptor(0, 0, 2, 2));
    Append(g, SmallImage());
    auto l = Load(g);
    EXPECT_EQ(l->picture->FrameCount(), 2);
    EXPECT_TRUE(l->warnings.empty());

    // An unknown block ends the frames with a warning; a bad trailer warns.
    Bytes unknown = SimpleGif();
    unknown.back() = 'x';
    l = Load(unknown);
    EXPECT_EQ(l->picture->FrameCount(), 1);
    EXPECT_TRUE(Contains(l->warnings, gifmsg::UnknownBlockType));

    // Extensions after the last image form a frame without an image.
    Bytes tail = Header(2, 2, 1);
    Append(tail, Descriptor(0, 0, 2, 2));
    Append(tail, SmallImage());
    Append(tail, {'!', 0xFE, 2, 'h', 'i', 0, ';'});
    l = Load(tail);
    ASSERT_EQ(l->picture->FrameCount(), 2);
    EXPECT_TRUE(l->picture->FrameAt(1)->IsBlank());
    EXPECT_EQ(l->picture->FrameAt(1)->Extensions().Count(), 1);
}

TEST(GifStream, PackedByteOfTheScreenWhenWritten)
{
    // 3 global colours: bits 0-2 = 1, four entries written (the last black).
    TGifPicture p;
    for (TColor c : {clRed, clLime, clBlue})
        p.GlobalTable().AppendColor(c);
    auto frame = std::make_unique<TGifSubImage>(&p);
    frame->SetFrameRect(0, 0, 2, 1);
    p.AppendFrame(frame.release());
    Bytes out = Save(p);
    EXPECT_EQ(out[10] & 0x87, 0x81);
    EXPECT_EQ((out[10] >> 4) & 7, 1);
    EXPECT_EQ(Bytes(out.begin() + 13, out.begin() + 25), (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}));
    EXPECT_EQ(out[25], ',');

    // 16 global colours and a 256-colour local table: bits 0-2 = 3, depth from the largest.
    TGifPicture q;
    for (int i = 0; i < 16; ++i)
        q.GlobalTable().AppendColor(RGB(i, i, i));
    auto f2 = std::make_unique<TGifSubImage>(&q);
    f2->SetFrameRect(0, 0, 2, 1);
    for (int i = 0; i < 256; ++i)
        f2->LocalTable().AppendColor(RGB(0, i, 0));
    q.AppendFrame(f2.release());
    Bytes two = Save(q);
    EXPECT_EQ(two[10], 0x80 | (7 << 4) | 3);
    auto back = Load(two);
    EXPECT_EQ(back->picture->GlobalTable().Count(), 16);
    EXPECT_EQ(back->picture->FrameAt(0)->LocalTable().Count(), 256);
    EXPECT_EQ(Save(*back->picture), two);

    // Without a global table bit 7 is clear and the other bits still carry the local size.
    TGifPicture r;
    auto f3 = std::make_unique<TGifSubImage>(&r);
    f3->SetFrameRect(0, 0, 1, 1);
    for (int i = 0; i < 8; ++i)
        f3->LocalTable().AppendColor(RGB(i, 0, 0));
    r.AppendFrame(f3.release());
    Bytes three = Save(r);
    EXPECT_EQ(three[10], (2 << 4) | 2);
    EXPECT_EQ(three[13], ',');
}

TEST(GifStream, SortBitIsNotKeptFromTheFile)
{
    Bytes g = SimpleGif({}, 1);
    g[10] |= 0x08;
    auto l = Load(g);
    EXPECT_FALSE(l->picture->GlobalTable().Sorted());
    EXPECT_EQ(Save(*l->picture)[10] & 0x08, 0);
}

TEST(GifStream, EmptyPictureCannotBeSaved)
{
    TGifPicture p;
    TMemoryStream s;
    try {
        p.SaveToStream(s);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::UnsupportedVersion);
    }
    EXPECT_EQ(s.Size(), 0);
}

TEST(GifExtensions, LoopingExtension)
{
    TGifPicture p;
    TGifSubImage frame(&p);
    TGifLoopExtension loop(&frame);
    TMemoryStream s;
    loop.SaveToStream(s);
    Bytes expected{'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    EXPECT_EQ(s.Bytes(), expected);

    // ANIMEXTS reads as the looping class and keeps its identifier; id 9 counts as 1, id 4 is
    // skipped; buffer bytes are read from id 2.
    Bytes anim{'!', 0xFF, 11, 'A', 'N', 'I', 'M',  'E', 'X', 'T',  'S', '1', '.', '0',
               3,   9,    7,  0,   2,   4,   0xAA, 5,   2,   0x10, 0,   0,   0,   0};
    auto l = Load(SimpleGif(anim));
    auto& ext = l->picture->FrameAt(0)->Extensions();
    ASSERT_EQ(ext.Count(), 1);
    auto* lp = dynamic_cast<TGifLoopExtension*>(ext.ItemAt(0));
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->LoopCount, 7);
    EXPECT_EQ(lp->BufferBytes, 16);
    EXPECT_EQ(lp->Identifier, GifAppIdentifier("ANIMEXTS1.0"));

    Bytes tooShort{'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 0, 0};
    EXPECT_EQ(ErrorOf(SimpleGif(tooShort)), gifmsg::InvalidGifData);
}

TEST(GifExtensions, ApplicationBlocks)
{
    // Unregistered identifiers keep their blocks and are written back byte for byte.
    Bytes xmp{'!', 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 3, 1, 2, 3, 1, 9, 0};
    auto l = Load(SimpleGif(xmp));
    auto* app = dynamic_cast<TGifUnknownAppExtension*>(l->picture->FrameAt(0)->Extensions().ItemAt(0));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->Blocks.size(), 2u);
    TMemoryStream s;
    app->SaveToStream(s);
    EXPECT_EQ(s.Bytes(), xmp);

    // Block size 10: the identifier takes the next byte and is written back with size 11.
    Bytes ten{'!', 0xFF, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 2, 7, 7, 0};
    l = Load(SimpleGif(ten));
    auto* t = dynamic_cast<TGifUnknownAppExtension*>(l->picture->FrameAt(0)->Extensions().ItemAt(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Identifier[10], 2);

    Bytes small{'!', 0xFF, 9, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 0};
    EXPECT_EQ(ErrorOf(SimpleGif(small)), gifmsg::UnsupportedAppBlockSize);
    // A block longer than 11 bytes is refused as well.
    Bytes longer{'!', 0xFF, 12, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0};
    EXPECT_EQ(ErrorOf(SimpleGif(longer)), gifmsg::UnsupportedAppBlockSize);
    Bytes cut{'!', 0xFF, 11, 'N', 'E', 'T'};
    EXPECT_EQ(ErrorOf(cut), gifmsg::PrematureEnd);
}

TEST(GifExtensions, GraphicControl)
{
    // Two control extensions: both kept in order, the first is the frame's.
    Bytes two = ControlExtension(2, 7, 1);
    Append(two, ControlExtension(1, 9, -1));
    auto l = Load(SimpleGif(two));
    TGifSubImage* f = l->picture->FrameAt(0);
    ASSERT_EQ(f->Extensions().Count(), 2);
    ASSERT_EQ(f->ControlExtension(), f->Extensions().ItemAt(0));
    EXPECT_EQ(f->ControlExtension()->GetDelayTime(), 7);
    EXPECT_EQ(f->ControlExtension()->GetDisposalMethod(), 2);
    EXPECT_TRUE(f->IsTransparent());

    // Always 6 bytes after the label; the block size byte is written back as read.
    Bytes odd{'!', 0xF9, 9, 0x05, 3, 0, 1, 0};
    l = Load(SimpleGif(odd));
    TGifGraphicControlExtension* g = l->picture->FrameAt(0)->ControlExtension();
    ASSERT_NE(g, nullptr);
    TMemoryStream s;
    g->SaveToStream(s);
    EXPECT_EQ(s.Bytes(), odd);

    // Set through the class: the disposal is masked to 3 bits; the index is checked.
    g->SetDisposalMethod(9);
    EXPECT_EQ(g->GetDisposalMethod(), 1);
    l->warnings.clear();
    g->SetTransparentIndex(20);
    EXPECT_EQ(g->TransparentIndex(), 0);
    EXPECT_TRUE(Contains(l->warnings, gifmsg::InvalidColorIndex));

    TGifPicture empty;
    TGifSubImage frame(&empty);
    TGifGraphicControlExtension free(&frame);
    free.SetTransparentIndex(20);
    EXPECT_EQ(free.TransparentIndex(), 20);

    // Cut short: a warning, and the extension stays.
    Bytes cut = Header(2, 2, 1);
    Append(cut, {'!', 0xF9, 4, 1});
    l = Load(cut);
    ASSERT_EQ(l->picture->FrameCount(), 1);
    EXPECT_EQ(l->picture->FrameAt(0)->Extensions().Count(), 1);
    EXPECT_TRUE(Contains(l->warnings, gifmsg::PrematureEnd));
}

TEST(GifExtensions, TextAndUnknownLabels)
{
    Bytes text{'!', 0x01, 12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 2, 'o', 'k', 0};
    auto l = Load(SimpleGif(text));
    auto* t = dynamic_cast<TGifTextExtension*>(l->picture->FrameAt(0)->Extensions().ItemAt(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GridWidth(), 3);
    EXPECT_EQ(t->ForegroundIndex(), 7);
    EXPECT_EQ(t->Text, (TGifStrings{"ok"}));

    EXPECT_EQ(ErrorOf(SimpleGif({'!', 0x2A, 1, 0, 0})), gifmsg::UnknownExtensionType);

    // A byte that starts nothing: a warning, and the frame reader takes it as the first byte of
    // a descriptor, which is then cut short.
    Bytes bad = Header(2, 2, 1);
    Append(bad, {'!', 0xFE, 0});
    bad.push_back('Q');
    TGifPicture p;
    std::vector<std::string> warnings;
    p.OnCodecWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
    MemoryStream stream(bad);
    EXPECT_THROW(p.LoadFromStream(stream), GIFException);
    // A failed load puts the stream back where it was.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(Contains(warnings, gifmsg::InvalidExtensionIntroducer));
}
