/*
 * Implements a graphic button that paints its own face, frame, glyph and caption. It keeps a down
 * state that it shares with speed buttons of the same GroupIndex under one parent. Click and
 * SetDown keep the group rule by scanning the parent's controls, while MouseDown and MouseUp only
 * switch a temporary pressed look. Each state change ends in Invalidate, so Paint redraws from
 * down_, pressed_, flat_ and Enabled.
 */
#include "platform/ui/Buttons.h"

#include "platform/ui/ExtCtrls.h"

#include <vector>

// Any change to the glyph bitmap repaints the button through its OnChange handler.
TSpeedButton::TSpeedButton(TWinControl* AParent) : TGraphicControl(AParent)
{
    resize(23, 22);
    glyph_.OnChange = [this](TObject*) { Invalidate(); };
}

void TSpeedButton::SetFlat(bool value)
{
    flat_ = value;
    Invalidate();
}

void TSpeedButton::SetEnabled(bool value)
{
    TControl::SetEnabled(value);
    Invalidate();
}

void TSpeedButton::SetDown(bool value)
{
    // A button outside any group can never be down.
    if (GroupIndex == 0)
        value = false;
    if (value == down_)
        return;
    // Without AllowAllUp, going up is refused unless another group member is down, so when a
    // single button is down, asking it to go up leaves it down.
    if (!value && !AllowAllUp) {
        // The last button down of a group stays down unless all may be up.
        bool otherDown = false;
        if (TWinControl* p = Parent())
            for (int i = 0; i < p->ControlCount(); ++i)
                if (auto* b = dynamic_cast<TSpeedButton*>(p->Controls(i));
                    b && b != this && b->GroupIndex == GroupIndex && b->down_)
                    otherDown = true;
        if (!otherDown)
            return;
    }
    down_ = value;
    // Other buttons are cleared directly rather than through SetDown, so their own AllowAllUp
    // check cannot keep them down.
    if (value)
        if (TWinControl* p = Parent())
            for (int i = 0; i < p->ControlCount(); ++i)
                if (auto* b = dynamic_cast<TSpeedButton*>(p->Controls(i));
                    b && b != this && b->GroupIndex == GroupIndex && b->down_) {
                    b->down_ = false;
                    b->Invalidate();
                }
    Invalidate();
}

void TSpeedButton::Click()
{
    if (!Enabled())
        return;
    // Within a group a click puts the button down, except that a down button with AllowAllUp goes
    // up; the base Click runs in both cases.
    if (GroupIndex != 0)
        SetDown(!down_ || !AllowAllUp ? true : false);
    TControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // pressed_ gives the sunken look only while the left button is held and leaves Down unchanged.
    if (Button == mbLeft && Enabled()) {
        pressed_ = true;
        Invalidate();
    }
    TControl::MouseDown(Button, Shift, X, Y);
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (pressed_) {
        pressed_ = false;
        Invalidate();
    }
    TControl::MouseUp(Button, Shift, X, Y);
}

// A single glyph's disabled look: its dark pixels, engraved into the button face, drawn once in
// the highlight colour one pixel down and right, then in the shadow colour in place. Light and
// transparent pixels vanish.
void TSpeedButton::EmbossGlyph(TBitmap& glyph)
{
    const int w = glyph.Width(), h = glyph.Height();
    TCanvas& c = glyph.Canvas();
    const TColor key = c.Pixel(0, h - 1);
    std::vector<bool> ink(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TColor p = ColorToRGB(c.Pixel(x, y));
            // Example: pure red (255,0,0) has luminance 76 and becomes ink, while mid grey
            // (128,128,128) has 128 and vanishes; pixels of the key colour never become ink.
            int luminance = (GetRValue(p) * 30 + GetGValue(p) * 59 + GetBValue(p) * 11) / 100;
            ink[size_t(y) * size_t(w) + size_t(x)] = p != ColorToRGB(key) && luminance < 128;
        }
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(key);
    c.FillRect(Rect(0, 0, w, h));
    // The highlight pass runs first so the shadow pass overwrites it where they overlap; offset
    // pixels past the right or bottom edge are dropped.
    for (int pass = 0; pass < 2; ++pass) {
        const int d = pass == 0 ? 1 : 0;
        const TColor colour = ColorToRGB(pass == 0 ? clBtnHighlight : clBtnShadow);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (ink[size_t(y) * size_t(w) + size_t(x)] && x + d < w && y + d < h)
                    c.SetPixel(x + d, y + d, colour);
    }
    // The bottom-left pixel names the transparent colour: it keeps the key.
    c.SetPixel(0, h - 1, key);
}

void TSpeedButton::Paint()
{
    TCanvas& c = TControl::Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    bool sunken = pressed_ || down_;
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clBtnFace);
    c.FillRect(r);
    if (!flat_ || sunken)
        Frame3D(c, r, sunken ? clBtnShadow : clBtnHighlight, sunken ? clBtnHighlight : clBtnShadow, 1);
    // Example: a 32x16 glyph with NumGlyphs 2 gives 16x16 images, the disabled one copied from x
    // 16; on a 23x22 button it is drawn at (3,3), or at (4,4) when sunken.
    int gw = glyph_.Width() / std::max(1, NumGlyphs), gh = glyph_.Height();
    if (gw > 0 && gh > 0) {
        // The glyph's second image, when it has one, is the disabled look.
        int index = (!Enabled() && NumGlyphs > 1) ? 1 : 0;
        TBitmap part;
        // The image is copied into a bitmap of its own, so embossing and transparency never alter
        // the stored glyph.
        part.SetPixelFormat(pf24bit);
        part.SetSize(gw, gh);
        part.Canvas().CopyRect(Rect(0, 0, gw, gh), glyph_.Canvas(), Bounds(index * gw, 0, gw, gh));
        if (!Enabled() && NumGlyphs <= 1)
            EmbossGlyph(part);
        part.SetTransparent(true);
        int x = (Width() - gw) / 2 + (sunken ? 1 : 0), y = (Height() - gh) / 2 + (sunken ? 1 : 0);
        c.Draw(x, y, &part);
    }
    // The caption is centred on top of the glyph with a clear brush, so the face shows between the
    // letters.
    std::string text = StripHotkey(Caption());
    if (!text.empty()) {
        c.Font().Assign(&Font());
        if (!Enabled())
            c.Font().SetColor(clGrayText);
        c.Brush().SetStyle(bsClear);
        TSize s = c.TextExtent(text);
        c.TextOut((Width() - s.cx) / 2, (Height() - s.cy) / 2, text);
    }
}
