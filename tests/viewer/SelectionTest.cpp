// The marching-ants frame on the main window: its pixels while the left button drags and the
// timer ticks, the picture as it was once the frame is erased, and the selection in picture
// pixels.

#include "tests/viewer/ViewerFixture.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace {

class Selection : public ViewerWindow {
protected:
    // A 200 x 100 picture in one colour, shown; the timer's ticks are given by hand.
    void ShowBluePicture()
    {
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(200, 100);
        b.Canvas().Brush().SetColor(clBlue);
        b.Canvas().FillRect(Rect(0, 0, 200, 100));
        std::string path = dir / "blue.bmp";
        b.SaveToFile(path);
        ViewForm->Timer2->SetEnabled(false);
        ViewForm->Show();
        Application->ProcessMessages();
        Open(path);
        Application->ProcessMessages();
        ASSERT_EQ(ViewForm->ClientWidth(), 200);
        ASSERT_TRUE(ViewForm->SelectionEnabled);
    }

    static QImage Screen() { return ViewForm->ClientWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    static void Drag(int x1, int y1, int x2, int y2)
    {
        ViewForm->FormMouseDown(ViewForm, mbLeft, TShiftState(ssLeft), x1, y1);
        ViewForm->FormMouseMove(ViewForm, TShiftState(ssLeft), x2, y2);
    }

    // The colours along the frame from (10, 10) to (30, 20) in the order they are drawn:
    // R red, W white, ? anything else.
    static std::string Perimeter(const QImage& img)
    {
        std::string s;
        auto at = [&](int x, int y) {
            QRgb c = img.pixel(x, y) & 0xFFFFFF;
            s += c == 0xFF0000 ? 'R' : c == 0xFFFFFF ? 'W' : '?';
        };
        for (int x = 10; x < 30; ++x)
            at(x, 10);
        for (int y = 10; y < 20; ++y)
            at(30, y);
        for (int x = 30; x > 10; --x)
            at(x, 20);
        for (int y = 20; y > 10; --y)
            at(10, y);
        return s;
    }

    // Five red, three white, starting `offset` pixels into the cycle.
    static std::string Ants(int offset, int length)
    {
        const std::string cycle = "RRRRRWWW";
        std::string s;
        for (int i = 0; i < length; ++i)
            s += cycle[size_t((offset + i) % 8)];
        return s;
    }
};

} // namespace

TEST_F(Selection, TheFrameMarchesInRedAndWhiteAndTheErasedPictureIsAsBefore)
{
    ShowBluePicture();
    QImage before = Screen();
    Drag(10, 10, 30, 20); // a perimeter of 60 pixels: the pattern moves 4 on at every drawing
    QImage first = Screen();
    EXPECT_EQ(Perimeter(first), Ants(0, 60));
    EXPECT_EQ(Perimeter(first).substr(0, 9), "RRRRRWWWR"); // the very first pixel is red
    ViewForm->Timer2Timer(ViewForm->Timer2);
    EXPECT_EQ(Perimeter(Screen()).substr(0, 9), "RWWWRRRRR");
    EXPECT_EQ(Perimeter(Screen()), Ants(4, 60));
    ViewForm->Timer2Timer(ViewForm->Timer2);
    EXPECT_EQ(Perimeter(Screen()), Ants(0, 60));
    // Only the frame line is drawn.
    QImage now = Screen();
    for (QPoint p : {QPoint(20, 15), QPoint(11, 11), QPoint(29, 19), QPoint(9, 9), QPoint(31, 21), QPoint(100, 50)})
        EXPECT_EQ(now.pixel(p) & 0xFFFFFF, 0x0000FFu) << p.x() << "," << p.y();

    StartAnts(0, 0);
    EXPECT_TRUE(Screen() == before);
}

TEST_F(Selection, DraggingUpAndLeftGivesTheSameRectangleInPicturePixels)
{
    Open(Bitmap("large.bmp", 2048, 1536, pf24bit)); // shown at half size
    ViewForm->SelectionEnabled = true;              // as after the window's activation
    ASSERT_EQ(FitFactor, 0.5);
    Drag(10, 10, 60, 40);
    TRect down = AntsRect;
    int crop[] = {CropSelLeft, CropSelTop, CropSelWidth, CropSelHeight};
    Drag(60, 40, 10, 10);
    EXPECT_EQ(AntsRect.Left, down.Left);
    EXPECT_EQ(AntsRect.Top, down.Top);
    EXPECT_EQ(AntsRect.Right, down.Right);
    EXPECT_EQ(AntsRect.Bottom, down.Bottom);
    EXPECT_EQ(AntsRect.Left, 10);
    EXPECT_EQ(AntsRect.Bottom, 40);
    EXPECT_EQ(crop[0], 20);
    EXPECT_EQ(crop[1], 20);
    EXPECT_EQ(crop[2], 100);
    EXPECT_EQ(crop[3], 60);
    EXPECT_EQ(CropSelLeft, 20);
    EXPECT_EQ(CropSelWidth, 100);

    // The end point stays inside the picture.
    Drag(1000, 700, -50, 5000);
    EXPECT_EQ(AntsRect.Left, 0);
    EXPECT_EQ(AntsRect.Bottom, 768);
    EXPECT_EQ(CropSelHeight, 1536 - 1400);
}

TEST_F(Selection, CropIsOfferedForMoreThanTwoByTwoAndEveryCommandClearsTheSelection)
{
    Open(Bitmap("small.bmp", 300, 200, pf24bit));
    ViewForm->SelectionEnabled = true;
    EXPECT_EQ(FitFactor, 100);
    Drag(5, 5, 7, 7);
    EXPECT_EQ(CropSelWidth, 2); // an unshrunk picture counts as scale 1
    ViewForm->PopupMenu1Popup(ViewForm->PopupMenu1);
    EXPECT_FALSE(ViewForm->Crop1->Enabled());
    Drag(5, 5, 8, 8);
    ViewForm->PopupMenu1Popup(ViewForm->PopupMenu1);
    EXPECT_TRUE(ViewForm->Crop1->Enabled());

    ViewForm->Desktop1Click(ViewForm->Aquire1); // a command that does nothing but its frame
    EXPECT_EQ(CropSelWidth, 0);
    EXPECT_EQ(CropSelHeight, 0);
    EXPECT_EQ(AntsX1, 0);
    EXPECT_EQ(AntsX2, 0);
}

TEST_F(Selection, AClickDuringTheSlideShowOnlyEndsIt)
{
    Open(Bitmap("show.bmp", 300, 200, pf24bit));
    SlideShowOn = true;
    ViewForm->FormMouseDown(ViewForm, mbLeft, TShiftState(ssLeft), 40, 30);
    EXPECT_FALSE(SlideShowOn);
    EXPECT_EQ(AntsX1, 40);
    EXPECT_EQ(AntsX2, 40);
    EXPECT_EQ(Log(), ""); // no menu opened
}
