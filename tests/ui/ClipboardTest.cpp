// The clipboard (bitmaps, registered formats with raw bytes, the picture container taking the
// clipboard's picture) and the forms' entries in the system's window list.

#include "UiTestSupport.h"

#include "platform/base/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "platform/system/WindowList.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/ExtCtrls.h"

// Registers the shared UI environment so each test runs with an initialized application and its
// window. The tests then put data on the process-wide clipboard and read it back through
// HasFormat, GetAsHandle, Formats and a TPicture assigned from the clipboard. The window-list test
// finds a shown form by its caption, follows a rename, and sends WM_CLOSE through
// SendMessageTimeout to reach the form's OnClose.
static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

TEST(Clipboard, BitmapGoesAsBmpAndComesBackIntoAPicture)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(3, 2);
    bmp.Canvas().SetPixel(0, 0, clRed);
    bmp.Canvas().SetPixel(2, 1, clBlue);
    Clipboard().Assign(&bmp);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_TRUE(Clipboard().HasFormat(CF_PICTURE));
    EXPECT_FALSE(Clipboard().HasFormat(CF_METAFILEPICT));
    // GetAsHandle gives a format's raw bytes; for CF_BITMAP they start with the BMP file signature
    // 'BM', checked before the picture reads them back.
    std::vector<uint8_t> bytes = Clipboard().GetAsHandle(CF_BITMAP);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');

    TPicture picture;
    // Assigning the clipboard to a picture picks the graphic class from the formats present, so a
    // bitmap on the clipboard comes back as a TBitmap with the same pixels.
    picture.Assign(&Clipboard());
    auto* back = dynamic_cast<TBitmap*>(picture.Graphic());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 3);
    EXPECT_EQ(back->Canvas().Pixel(0, 0), clRed);
    EXPECT_EQ(back->Canvas().Pixel(2, 1), clBlue);

    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    // With the clipboard cleared there is no format a picture can take, so Assign throws
    // EInvalidGraphic.
    EXPECT_THROW(picture.Assign(&Clipboard()), EInvalidGraphic);
}

TEST(Clipboard, RegisteredFormatsCarryRawBytes)
{
    unsigned gif = RegisterClipboardFormat("GIF Image");
    EXPECT_GE(gif, 0xC000u);
    // Names match without regard to case: a differently cased name returns the same id, and the
    // stored name keeps the spelling first registered.
    EXPECT_EQ(RegisterClipboardFormat("gif image"), gif);
    EXPECT_EQ(ClipboardFormatName(gif), "GIF Image");
    const std::vector<uint8_t> data = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2};
    // Between Open and Close several formats are set as one content; Formats then lists them in
    // the order they were set.
    Clipboard().Open();
    Clipboard().SetAsHandle(gif, data);
    Clipboard().SetAsText("hello");
    Clipboard().Close();
    EXPECT_TRUE(Clipboard().HasFormat(gif));
    EXPECT_EQ(Clipboard().GetAsHandle(gif), data);
    EXPECT_EQ(Clipboard().AsText(), "hello");
    EXPECT_EQ(Clipboard().Formats(), (std::vector<unsigned>{gif, CF_TEXT}));
    // Nothing registered the format with the picture container: no picture on the clipboard.
    EXPECT_FALSE(Clipboard().HasFormat(CF_PICTURE));
}

TEST(WindowList, FormsAreFoundByCaptionAndCloseOnWmClose)
{
    TForm form;
    form.SetCaption("Unique Caption 4711");
    form.DoCreate();
    form.Show();
    HWND found = FindWindow("", "Unique Caption 4711");
    ASSERT_NE(found, 0);
    EXPECT_EQ(found, form.Handle());
    EXPECT_EQ(FindControl(found), &form);

    // Renaming changes what FindWindow matches: the old caption finds nothing and the new one
    // finds the same handle.
    form.SetCaption("Renamed 4711");
    EXPECT_EQ(FindWindow("", "Unique Caption 4711"), 0);
    EXPECT_EQ(FindWindow("", "Renamed 4711"), found);

    bool closed = false;
    form.OnClose = [&](TObject*, TCloseAction&) { closed = true; };
    intptr_t result = -1;
    // WM_CLOSE runs the form's close path, so OnClose fires and the form hides, and
    // SendMessageTimeout reports Answered within its 2000 ms limit.
    EXPECT_EQ(SendMessageTimeout(found, WM_CLOSE, 0, "", 2000, &result), TSendResult::Answered);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.Visible());

    // The application's window carries the title.
    EXPECT_NE(Application->Handle(), 0);
    EXPECT_EQ(FindWindow("", Application->Title()), Application->Handle());
}

TEST(Clipboard, MetafilesGoInTheirOwnFormAndComeBackAsMetafiles)
{
    // The metafile formats must be registered with the picture container before the clipboard
    // offers CF_PICTURE for a metafile and a picture can take one back.
    RegisterMetafileFormats();
    TMetafile meta;
    meta.SetWidth(40);
    meta.SetHeight(30);
    {
        TMetafileCanvas c(meta, nullptr);
        c.Brush().SetColor(clRed);
        c.FillRect(Rect(0, 0, 20, 10));
    }
    ASSERT_FALSE(meta.Empty());
    Clipboard().Assign(&meta);
    EXPECT_TRUE(Clipboard().HasFormat(CF_ENHMETAFILE));
    EXPECT_TRUE(Clipboard().HasFormat(CF_METAFILEPICT)); // either kind offers the other
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_TRUE(Clipboard().HasFormat(CF_PICTURE));

    TPicture picture;
    picture.Assign(&Clipboard());
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TMetafile");
    EXPECT_FALSE(picture.Graphic()->Empty());
}
