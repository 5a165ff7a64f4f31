// GIF pictures made by independent tools, read through the picture class: the frame indices
// giflib reports, the pixels ImageMagick decodes (transparency included), and the frame and
// picture operations with their errors. The picture container and the clipboard data are in
// GifRegistrationTest.cpp.

#include "gif/GifPicture.h"
#include "platform/graphics/Icon.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

using namespace giftest;
using Bytes = std::vector<uint8_t>;

namespace {

// Fixture stems read from the fixture directory. Each has a .gif beside a .rgba decoding. All but
// gifbuild_ext also have a .idx index dump, which is why the giflib test skips that one.
const char* const kToolFixtures[] = {
    "im16", "im256_interlaced", "im_mono", "netpbm_ppmtogif", "netpbm_pamtogif", "gifsicle_anim", "gifbuild_ext"};

// Any exception from LoadFromFile leaves this helper uncaught and fails the calling test.
std::unique_ptr<TGifPicture> LoadFixture(const std::string& name)
{
    auto p = std::make_unique<TGifPicture>();
    p->LoadFromFile(Fixture(name + ".gif"));
    return p;
}

// The frame's rows in the order the file stores them.
Bytes StreamOrderRows(TGifSubImage& f)
{
    Bytes out;
    std::vector<int> rows;
    // The four interlace passes list the rows in file order. For a height of 10 this gives 0, 8,
    // then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (f.IsInterlaced()) {
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < f.Height(); y += steps[pass])
                rows.push_back(y);
    } else {
        for (int y = 0; y < f.Height(); ++y)
            rows.push_back(y);
    }
    // Each listed row adds Width() bytes, so the result matches a dump taken straight from the LZW
    // stream, whatever order RowAt keeps internally.
    for (int y : rows)
        out.insert(out.end(), f.RowAt(y), f.RowAt(y) + f.Width());
    return out;
}

// The raster rows of a gifbuild description ("image bits W by H", then H rows of digits), top
// to bottom, as giflib's gifbuild encoded them.
Bytes DescriptionRows(const std::string& path)
{
    std::ifstream in(path);
    Bytes out;
    std::string line;
    while (std::getline(in, line)) {
        int w = 0, h = 0;
        // Only lines where sscanf fills both numbers start a raster. Colour map and extension
        // lines fail the match and are skipped. Every image found is appended in turn, so several
        // frames concatenate.
        if (std::sscanf(line.c_str(), "image bits %d by %d", &w, &h) != 2)
            continue;
        // At most h rows are read, stopping early at end of file. Each row is cut to w characters,
        // and each digit minus '0' becomes an index, so "0120" gives 0, 1, 2, 0. A row shorter
        // than w adds fewer bytes.
        for (int y = 0; y < h && std::getline(in, line); ++y)
            for (char c : line.substr(0, size_t(w)))
                out.push_back(uint8_t(c - '0'));
    }
    return out;
}

} // namespace

// Pixels() of every frame, in frame order, must equal the gifbuild description. Frame 0 of this
// fixture is interlaced, so the test also checks that rows come back top to bottom.
TEST(GifPicture, FrameIndicesMatchTheDescriptionGifbuildEncoded)
{
    auto p = LoadFixture("gifbuild_ext");
    Bytes all;
    for (int i = 0; i < p->FrameCount(); ++i)
        all.insert(all.end(), p->FrameAt(i)->Pixels(), p->FrameAt(i)->Pixels() + p->FrameAt(i)->PixelCount());
    EXPECT_EQ(all, DescriptionRows(Fixture("gifbuild_ext.txt")));
}

TEST(GifPicture, FrameIndicesMatchGiflib)
{
    for (const char* name : kToolFixtures) {
        // gifbuild_ext has no .idx dump; the test above covers its indices.
        if (std::string(name) == "gifbuild_ext")
            continue;
        auto p = LoadFixture(name);
        Bytes all;
        for (int i = 0; i < p->FrameCount(); ++i)
            if (!p->FrameAt(i)->IsBlank()) {
                Bytes rows = StreamOrderRows(*p->FrameAt(i));
                all.insert(all.end(), rows.begin(), rows.end());
            }
        // The dump is in stream order, hence the reordering through StreamOrderRows rather than
        // reading Pixels() directly.
        EXPECT_EQ(all, ReadAll(Fixture(std::string(name) + ".idx"))) << name;
    }
}

TEST(GifPicture, FramesRenderLikeImageMagick)
{
    for (const char* name : kToolFixtures) {
        auto p = LoadFixture(name);
        const Bytes expected = ReadAll(Fixture(std::string(name) + ".rgba"));
        // The offset runs through the whole .rgba file across frames, 4 bytes per pixel. Each
        // non-blank frame's rectangle follows the one before.
        size_t at = 0;
        for (int i = 0; i < p->FrameCount(); ++i) {
            TGifSubImage* f = p->FrameAt(i);
            if (f->IsBlank())
                continue;
            TBitmap* b = f->RenderedBitmap();
            ASSERT_NE(b, nullptr) << name;
            const bool masked = f->MaskPresent();
            b = f->RenderedBitmap();
            int mismatches = 0;
            for (int y = 0; y < f->Height(); ++y)
                for (int x = 0; x < f->Width(); ++x, at += 4) {
                    // This stops the test before reading past a .rgba file that is shorter than
                    // the frames' pixels.
                    ASSERT_LT(at + 3, expected.size()) << name;
                    // A nonzero mask value marks a transparent pixel. ImageMagick marks the same
                    // pixel with alpha 0.
                    const bool clear = masked && f->TransparencyMask()->GetPixelValue(x, y) != 0;
                    // A disagreement on transparency counts once and skips the colour check.
                    // Transparent pixels have no defined colour, so only opaque ones are compared.
                    if (clear != (expected[at + 3] == 0)) {
                        ++mismatches;
                        continue;
                    }
                    if (clear)
                        continue;
                    const TColor c = b->GetPixelColor(x, y);
                    if (GetRValue(c) != expected[at] || GetGValue(c) != expected[at + 1] ||
                        GetBValue(c) != expected[at + 2])
                        ++mismatches;
                }
            EXPECT_EQ(mismatches, 0) << name << " frame " << i;
        }
        // Ending exactly at the file's size shows that no frame was dropped and none was added.
        EXPECT_EQ(at, expected.size()) << name;
    }
}

TEST(GifPicture, AnimationStructure)
{
    auto p = LoadFixture("gifsicle_anim");
    ASSERT_EQ(p->FrameCount(), 3);
    EXPECT_EQ(p->ScreenWidth(), 14);
    EXPECT_EQ(p->ScreenHeight(), 15);
    // The third frame's right and bottom edges, 14 and 15, meet the 14 x 15 screen's edges.
    EXPECT_EQ(p->FrameAt(2)->FrameRect(), Rect(4, 5, 14, 15));
    // The loop extension is expected as the first extension of frame 0.
    auto* loop = dynamic_cast<TGifLoopExtension*>(p->FrameAt(0)->Extensions().ItemAt(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 3);
    EXPECT_EQ(p->FrameAt(1)->ControlExtension()->GetDisposalMethod(), dpRestoreBackground);
    EXPECT_TRUE(p->FrameAt(2)->IsTransparent());
    EXPECT_TRUE(p->HasTransparentFrame());

    auto e = LoadFixture("gifbuild_ext");
    TGifSubImage* f = e->FrameAt(0);
    EXPECT_TRUE(f->IsInterlaced());
    EXPECT_EQ(f->ControlExtension()->GetDelayTime(), 7);
    auto* comment = dynamic_cast<TGifCommentExtension*>(f->Extensions().ItemAt(1));
    ASSERT_NE(comment, nullptr);
    // The comment's text comes back as two strings, in the order they were written.
    EXPECT_EQ(comment->Text, (TGifStrings{"first comment", "second line"}));
    EXPECT_EQ(e->FrameAt(1)->LocalTable().Count(), 2);
}

TEST(GifPicture, UnknownExtensionLabelIsRefused)
{
    TGifPicture p;
    try {
        p.LoadFromFile(Fixture("gifbuild_unknown_label.gif"));
        // This line is reached only when the load does not throw.
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::UnknownExtensionType);
    }
    // After the throw, the picture holds no more than the frame that was being read.
    EXPECT_TRUE(p.FrameCount() <= 1);
}

TEST(GifPicture, ExtensionsSurviveALoadSaveRoundTrip)
{
    for (const char* name : {"gifbuild_ext", "gifsicle_anim"}) {
        auto p = LoadFixture(name);
        TMemoryStream saved;
        p->SaveToStream(saved);
        saved.SetPosition(0);
        TGifPicture back;
        back.LoadFromStream(saved);
        ASSERT_EQ(back.FrameCount(), p->FrameCount()) << name;
        for (int i = 0; i < p->FrameCount(); ++i) {
            TMemoryStream a, b;
            // Each frame's extension list is serialised on both sides, so any change in order,
            // count or content shows as a byte difference.
            p->FrameAt(i)->Extensions().SaveToStream(a);
            back.FrameAt(i)->Extensions().SaveToStream(b);
            EXPECT_EQ(a.Bytes(), b.Bytes()) << name << " frame " << i;
            if (!p->FrameAt(i)->IsBlank()) {
                EXPECT_EQ(Bytes(p->FrameAt(i)->Pixels(), p->FrameAt(i)->Pixels() + p->FrameAt(i)->PixelCount()),
                          Bytes(back.FrameAt(i)->Pixels(), back.FrameAt(i)->Pixels() + back.FrameAt(i)->PixelCount()))
                    << name << " frame " << i;
            }
        }
    }
}

TEST(GifPicture, TrueColourPictureIsReducedTo216Colours)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(64, 48);
    // The gradient has far more than 216 colours: red runs 0 to 252, green 0 to 235, blue wraps at
    // 256. The default reduction must therefore act.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            bitmap.SetPixelColor(x, y, RGB(x * 4, y * 5, (x * y) & 255));
    TGifPicture p;
    p.Assign(&bitmap);
    ASSERT_EQ(p.FrameCount(), 1);
    TGifSubImage* f = p.FrameAt(0);
    EXPECT_EQ(f->FrameRect(), Rect(0, 0, 64, 48));
    std::set<uint8_t> used(f->Pixels(), f->Pixels() + f->PixelCount());
    std::set<TColor> colours;
    for (uint8_t i : used)
        colours.insert(f->LocalTable().ColorAt(i));
    EXPECT_GT(colours.size(), 1u);
    EXPECT_LE(colours.size(), 216u);
    // Every colour is one of the 6 x 6 x 6 cube.
    for (TColor c : colours)
        EXPECT_EQ(GetRValue(c) % 51 + GetGValue(c) % 51 + GetBValue(c) % 51, 0);
    // The set is ordered, so rbegin is the highest index used.
    EXPECT_LT(*used.rbegin(), 216);

    // Without reduction, 300 distinct colours overflow the table.
    TBitmap many;
    many.SetPixelFormat(pf24bit);
    many.SetSize(300, 1);
    // Red is x & 255 and green is x >> 8, so x = 0 and x = 256 differ in green. All 300 colours
    // are distinct, more than the 256 entries a GIF colour table can hold.
    for (int x = 0; x < 300; ++x)
        many.SetPixelColor(x, 0, RGB(x & 255, x >> 8, 7));
    TGifPicture q;
    q.ColorReduction = crNone;
    auto frame = std::make_unique<TGifSubImage>(&q);
    try {
        // The frame is never appended. The unique_ptr frees it when the test ends.
        frame->Assign(&many);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::ColorTableOverflow);
    }
}

TEST(GifPicture, IconCornersBecomeTransparent)
{
    TIcon icon;
    icon.LoadFromFile(Fixture("icon16.ico"));
    TGifPicture p;
    p.Assign(&icon);
    ASSERT_EQ(p.FrameCount(), 1);
    TGifSubImage* f = p.FrameAt(0);
    ASSERT_TRUE(f->IsTransparent());
    ASSERT_NE(f->ControlExtension(), nullptr);
    // The ASSERTs above make the control extension non-null here.
    const uint8_t t = f->ControlExtension()->TransparentIndex();
    EXPECT_EQ(f->PixelIndexAt(0, 0), t);
    EXPECT_EQ(f->PixelIndexAt(15, 15), t);
    EXPECT_NE(f->PixelIndexAt(8, 8), t);
    EXPECT_EQ(f->LocalTable().ColorAt(f->PixelIndexAt(8, 8)), clBlue);
}

TEST(GifPicture, ShortAndHostileFrames)
{
    std::vector<std::string> warnings;
    auto load = [&](const Bytes& bytes) {
        auto p = std::make_unique<TGifPicture>();
        warnings.clear();
        p->OnCodecWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
        MemoryStream s(bytes);
        p->LoadFromStream(s);
        return p;
    };
    // Data cut short in a transparent frame: the rest keeps the transparent index.
    Bytes g = Header(4, 1, 2);
    Append(g, ControlExtension(0, 0, 3));
    Append(g, Descriptor(0, 0, 4, 1));
    Bytes codes = PackCodes({{4, 3}, {1, 3}});
    // 2 is the minimum code size. 20 is a sub-block length longer than the packed codes that
    // follow, so the stream ends inside the block with no end code.
    g.push_back(2);
    g.push_back(20);
    Append(g, codes);
    auto p = load(g);
    ASSERT_EQ(p->FrameCount(), 1);
    // Only pixel 0 was decoded; pixels 1 to 3 are filled with the transparent index.
    EXPECT_EQ(p->FrameAt(0)->PixelIndexAt(0, 0), 1);
    EXPECT_EQ(p->FrameAt(0)->PixelIndexAt(3, 0), 3);
    EXPECT_FALSE(warnings.empty());

    // A descriptor of width 0 takes the logical screen's size.
    Bytes z = Header(3, 2, 1);
    Append(z, Descriptor(0, 0, 0, 5));
    Append(z, ImageData(2, PackCodes({{4, 3}, {5, 3}})));
    p = load(z);
    // The height of 5 also becomes the screen's 2, not only the width.
    EXPECT_EQ(p->FrameAt(0)->FrameRect(), Rect(0, 0, 3, 2));
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), gifmsg::ExceedsScreen), warnings.end());

    // A 100-byte file that claims 65535 x 65535 pixels is refused without asking for 4 GB.
    Bytes huge = Header(65535, 65535, 1);
    Append(huge, Descriptor(0, 0, 65535, 65535));
    Append(huge, ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}})));
    huge.push_back(';');
    ASSERT_LT(huge.size(), 100u);
    try {
        load(huge);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::ImageTooLarge);
    }
}

TEST(GifPicture, FrameGeometry)
{
    TGifPicture p;
    std::vector<std::string> warnings;
    p.OnCodecWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
    auto frame = std::make_unique<TGifSubImage>(&p);
    TGifSubImage* f = frame.get();
    // The arguments are left, top, width and height. The screen grows to 2 + 10 = 12 by 3 + 4 = 7,
    // and the frame holds 10 x 4 = 40 pixels.
    f->SetFrameRect(2, 3, 10, 4);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(p.ScreenWidth(), 12);
    EXPECT_EQ(p.ScreenHeight(), 7);
    EXPECT_EQ(f->PixelCount(), 40);
    // Field 3 sets the width here, giving 11 x 4 = 44. At left 2 the frame now reaches 13 on a
    // 12-wide screen, hence both warnings.
    f->SetBoundsField(3, 11);
    EXPECT_EQ(f->PixelCount(), 44);
    EXPECT_EQ(warnings, (std::vector<std::string>{gifmsg::WidthTooSmall, gifmsg::ExceedsScreen}));
    // An index beyond the fields reads as 0 rather than throwing.
    EXPECT_EQ(f->GetBoundsField(7), 0);
    try {
        // Valid x values run 0 to 10 for a width of 11.
        f->PixelIndexAt(11, 0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::InvalidPixelCoordinates);
    }
    p.AppendFrame(frame.release());
    try {
        // Once appended, the frame reaching x = 13 makes 12 too narrow. 13 is accepted.
        p.SetScreenWidth(12);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::WidthTooSmall);
    }
    p.SetScreenWidth(13);
    EXPECT_EQ(p.ScreenWidth(), 13);
    // No tables at all: the palette query cannot be answered.
    try {
        // The picture has no global table, and the frame was given no local colours.
        p.GetPaletteHandle();
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::NoColorTable);
    }
    p.SetPlaybackSpeed(1500);
    // The speed is clamped into 0 to 1000.
    EXPECT_EQ(p.PlaybackSpeed(), 1000);
    p.SetPlaybackSpeed(-5);
    EXPECT_EQ(p.PlaybackSpeed(), 0);

    TPersistent plain;
    try {
        // A TPersistent that is not a frame is refused.
        p.AppendFrame(&plain);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::ObjectNotSupported);
    }
}

TEST(GifPicture, CopyingAPicture)
{
    auto p = LoadFixture("gifsicle_anim");
    int progress = 0;
    p->OnProgress = [&](TObject*, TProgressStage, BYTE, bool, const TRect&, const std::string& m) {
        // Progress is reported through the source's handler while it is copied.
        if (m == gifmsg::Copying)
            ++progress;
    };
    TGifPicture copy;
    copy.Assign(p.get());
    EXPECT_GT(progress, 0);
    // Neither handler is carried over to the copy.
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.OnCodecWarning);
    ASSERT_EQ(copy.FrameCount(), 3);
    EXPECT_EQ(copy.FrameAt(2)->FrameRect(), p->FrameAt(2)->FrameRect());
    // The copy has its own control extensions.
    EXPECT_NE(copy.FrameAt(2)->ControlExtension(), p->FrameAt(2)->ControlExtension());
    EXPECT_TRUE(copy.FrameAt(2)->IsTransparent());

    TBitmap first;
    // The bitmap takes the screen's width, 14, and shows the first frame's colour at the corner.
    first.Assign(&copy);
    EXPECT_EQ(first.Width(), 14);
    EXPECT_EQ(first.GetPixelColor(0, 0), clRed);
}

// Frames whose data reaches only their first pixels: clear, one pixel, end, then padding
// bytes after the end code, enough that data of that length could fill the frame.
Bytes HugeFrames(int width, int height, int frames, size_t padding)
{
    Bytes g = Header(width, height, 1);
    for (int i = 0; i < frames; ++i) {
        Append(g, Descriptor(0, 0, width, height));
        Bytes data = PackCodes({{4, 3}, {1, 3}, {5, 3}});
        // Zero padding follows the end code, so the file grows toward a length whose data could
        // fill the frame, but no further pixels decode.
        data.resize(data.size() + padding, 0);
        Append(g, ImageData(2, data));
    }
    g.push_back(';');
    return g;
}

TEST(GifPicture, MemoryOfHugeFramesIsBounded)
{
    // One frame of 20 million pixels whose data reaches one pixel loads partly: what the data
    // reaches is there, the rest is 0.
    TGifPicture one;
    // 5000 x 4000 is 20,000,000 pixels.
    MemoryStream s1(HugeFrames(5000, 4000, 1, 1000));
    one.LoadFromStream(s1);
    ASSERT_EQ(one.FrameCount(), 1);
    EXPECT_EQ(one.FrameAt(0)->PixelCount(), 20000000);
    EXPECT_EQ(one.FrameAt(0)->PixelIndexAt(0, 0), 1);
    EXPECT_EQ(one.FrameAt(0)->PixelIndexAt(4999, 3999), 0);

    // Seventy such frames of 16 million pixels in a file of under 64 KB pass the picture's
    // budget and are refused.
    const Bytes many = HugeFrames(4000, 4000, 70, 800);
    ASSERT_LT(many.size(), 65536u);
    TGifPicture p;
    MemoryStream s2(many);
    try {
        p.LoadFromStream(s2);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::ImageTooLarge);
    }
}

TEST(GifPicture, ACopySharesTheFramesUntilOneChanges)
{
    auto p = LoadFixture("gifsicle_anim");
    TGifPicture copy;
    copy.Assign(p.get());
    ASSERT_EQ(copy.FrameCount(), p->FrameCount());
    for (int i = 0; i < p->FrameCount(); ++i)
        EXPECT_EQ(copy.FrameAt(i)->PixelView(), p->FrameAt(i)->PixelView()) << i;
    // Reading a pixel keeps the sharing; writing to the copy leaves the original as it was.
    const uint8_t before = p->FrameAt(0)->PixelIndexAt(0, 0);
    EXPECT_EQ(copy.FrameAt(0)->PixelIndexAt(0, 0), before);
    EXPECT_EQ(copy.FrameAt(0)->PixelView(), p->FrameAt(0)->PixelView());
    // uint8_t(before + 1) wraps 255 to 0, so the written value always differs from before.
    copy.FrameAt(0)->RowAt(0)[0] = uint8_t(before + 1);
    EXPECT_NE(copy.FrameAt(0)->PixelView(), p->FrameAt(0)->PixelView());
    EXPECT_EQ(p->FrameAt(0)->PixelIndexAt(0, 0), before);
    EXPECT_EQ(copy.FrameAt(0)->PixelIndexAt(0, 0), uint8_t(before + 1));
    // The original goes; the copy keeps its frames.
    const Bytes saved = [&] {
        TMemoryStream s;
        p->SaveToStream(s);
        return s.Bytes();
    }();
    p.reset();
    // The product is taken in int64_t, so a large frame cannot overflow int before the comparison.
    EXPECT_EQ(copy.FrameAt(1)->PixelCount(), int64_t(copy.FrameAt(1)->Width()) * copy.FrameAt(1)->Height());
    EXPECT_FALSE(saved.empty());
}

TEST(GifPicture, LoadFromFileReadsThroughABuffer)
{
    testsupport::TempDir dir;
    const Bytes bytes = ReadAll(Fixture("im256_interlaced.gif"));
    TGifPicture fromFile, fromMemory;
    fromFile.LoadFromFile(Fixture("im256_interlaced.gif"));
    MemoryStream s(bytes);
    fromMemory.LoadFromStream(s);
    ASSERT_EQ(fromFile.FrameCount(), fromMemory.FrameCount());
    // Reading from a file and from memory must give byte-identical frames.
    for (int i = 0; i < fromFile.FrameCount(); ++i)
        EXPECT_EQ(0, std::memcmp(fromFile.FrameAt(i)->PixelView(), fromMemory.FrameAt(i)->PixelView(),
                                 size_t(fromFile.FrameAt(i)->PixelCount())));

    // The reader itself: reads across its buffer, seeks back and past the end.
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + i / 251);
    testsupport::WriteAll(dir / "b.bin", data);
    TGifFileReader r(dir / "b.bin");
    EXPECT_EQ(r.Size(), 200000);
    Bytes got(70000);
    ASSERT_EQ(r.Read(got.data(), 10), 10);
    ASSERT_EQ(r.Read(got.data() + 10, 69990), 69990);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    // From offset 70000, stepping back 5 lands on 69995.
    r.Seek(-5, soFromCurrent);
    uint8_t b = 0;
    ASSERT_EQ(r.Read(&b, 1), 1);
    EXPECT_EQ(b, data[69995]);
    r.Seek(199998, soFromBeginning);
    // Only 2 bytes remain after offset 199998, so Read returns the count actually copied. The next
    // call, at the end, returns 0.
    EXPECT_EQ(r.Read(got.data(), 10), 2);
    EXPECT_EQ(got[1], data[199999]);
    EXPECT_EQ(r.Read(got.data(), 10), 0);
}
