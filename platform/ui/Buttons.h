#pragma once
// The speed button: a flat graphic button with a glyph, drawn through its retained canvas.

#include "platform/graphics/Bitmap.h"
#include "platform/ui/StdCtrls.h"

class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TWinControl* AParent);
    std::string ClassName() const override { return "TSpeedButton"; }
    // The picture on the button; its bottom-left pixel's colour is transparent.
    TBitmap& Glyph() { return glyph_; }
    int NumGlyphs = 1;
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    // Buttons with the same GroupIndex (not 0) on one parent stay down one at a time.
    bool Down() const { return down_; }
    void SetDown(bool value);
    int GroupIndex = 0;
    bool AllowAllUp = false;
    void SetEnabled(bool value) override;
    void Click() override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

    // Turns a glyph into its disabled look (used when it has no disabled image of its own).
    static void EmbossGlyph(TBitmap& glyph);

private:
    TBitmap glyph_;
    bool flat_ = false;
    bool down_ = false;
    bool pressed_ = false;
};
