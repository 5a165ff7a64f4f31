// The GIF picture in the picture container and on the clipboard (library gif_ui): a file opened
// through the container by its extension, and the "GIF Image" clipboard data.

#include "gif/GifPicture.h"
#include "platform/ui/Clipboard.h"
#include "tests/gif/GifTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace giftest;
using Bytes = std::vector<uint8_t>;

namespace {

std::unique_ptr<TGifPicture> LoadFixture(const std::string& name)
{
    auto p = std::make_unique<TGifPicture>();
    p->LoadFromFile(Fixture(name + ".gif"));
    return p;
}

} // namespace

TEST(GifPicture, LoadsThroughThePictureContainer)
{
    RegisterGifPicture();
    testsupport::TempDir dir("gifdec");
    const std::string path = dir / "X.GiF";
    std::filesystem::copy_file(Fixture("gifsicle_anim.gif"), path, std::filesystem::copy_options::overwrite_existing);
    TPicture picture;
    picture.LoadFromFile(path);
    auto* gif = dynamic_cast<TGifPicture*>(picture.Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->FrameCount(), 3);
    EXPECT_EQ(picture.Width(), 14);
}

TEST(GifPicture, ClipboardDataIsTheSavedStream)
{
    RegisterGifPicture();
    ASSERT_GE(GifFormatClipboard, 0xC000u);
    auto p = LoadFixture("gifbuild_ext");
    TMemoryStream saved;
    p->SaveToStream(saved);
    const Bytes data = p->ClipboardData();
    EXPECT_EQ(data, saved.Bytes());

    TGifPicture back;
    back.LoadFromClipboardData(GifFormatClipboard, data, nullptr);
    EXPECT_EQ(back.FrameCount(), p->FrameCount());
    try {
        back.LoadFromClipboardData(CF_ENHMETAFILE, data, nullptr);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), gifmsg::UnsupportedClipboardFormat);
    }
    TGifPicture empty;
    EXPECT_TRUE(empty.ClipboardData().empty());
}

// A GIF copied to the clipboard comes back whole: its "GIF Image" data is taken before the
// bitmap of its first frame that stands in front of it.
TEST(GifPicture, PasteTakesTheGifBeforeTheBitmap)
{
    RegisterGifPicture();
    RegisterStandardGraphicFormats();
    auto p = LoadFixture("gifsicle_anim");
    Clipboard().Assign(p.get());
    const std::vector<unsigned> formats = Clipboard().Formats();
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats.front(), unsigned(CF_BITMAP));
    TPicture pasted;
    pasted.Assign(&Clipboard());
    auto* gif = dynamic_cast<TGifPicture*>(pasted.Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->FrameCount(), 3);
    Clipboard().Clear();
}
