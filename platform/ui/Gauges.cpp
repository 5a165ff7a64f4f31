/*
 * Stores a gauge's range, progress, kind and colours and paints the progress from them. Each
 * setter stores its value and calls Invalidate so the next Paint shows it. The range setters keep
 * MinValue no greater than MaxValue and re-clamp the progress. Paint draws a one-pixel border,
 * then the chosen style inside it, then the centred "n%" text, all from PercentDone.
 */
#include "platform/ui/Gauges.h"

#include <algorithm>
#include <cmath>

TGauge::TGauge(TWinControl* AParent) : TGraphicControl(AParent) { resize(100, 100); }

void TGauge::SetKind(TGaugeKind value)
{
    kind_ = value;
    Invalidate();
}
void TGauge::SetMinValue(int value)
{
    // Capping at max_ keeps min_ <= max_ whatever order the bounds are set in.
    min_ = std::min(value, max_);
    // SetProgress returns early when the clamped value is unchanged, so the Invalidate below is
    // still needed to redraw the new range.
    SetProgress(progress_);
    Invalidate();
}
void TGauge::SetMaxValue(int value)
{
    max_ = std::max(value, min_);
    SetProgress(progress_);
    Invalidate();
}
void TGauge::SetForeColor(TColor value)
{
    foreColor_ = value;
    Invalidate();
}
void TGauge::SetBackColor(TColor value)
{
    backColor_ = value;
    Invalidate();
}
void TGauge::SetShowText(bool value)
{
    showText_ = value;
    Invalidate();
}

void TGauge::SetProgress(int value)
{
    // For example, with range 0..100, SetProgress(150) stores 100, and so does AddProgress past
    // the end.
    value = std::clamp(value, min_, max_);
    if (value == progress_)
        return;
    progress_ = value;
    Invalidate();
}

int TGauge::PercentDone() const
{
    if (max_ == min_)
        return 0;
    // The product is formed in 64 bits, and the result truncates toward the start: range 0..200
    // with progress 199 gives 99.
    return int(int64_t(progress_ - min_) * 100 / (int64_t(max_) - min_));
}

void TGauge::Paint()
{
    TCanvas& c = Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(1);
    c.Brush().SetStyle(bsSolid);
    if (BorderStyle == bsSingle) {
        c.Pen().SetColor(clBlack);
        // A clear brush makes Rectangle draw only the outline. The inner rectangle then skips that
        // one-pixel frame.
        c.Brush().SetStyle(bsClear);
        c.Rectangle(r);
        r = Rect(1, 1, Width() - 1, Height() - 1);
        c.Brush().SetStyle(bsSolid);
    }
    const int pct = PercentDone();
    switch (kind_) {
    case gkText:
        c.Brush().SetColor(backColor_);
        c.FillRect(r);
        break;
    case gkHorizontalBar:
    case gkVerticalBar: {
        c.Brush().SetColor(backColor_);
        c.FillRect(r);
        TRect done = r;
        if (kind_ == gkHorizontalBar)
            done.Right = r.Left + r.Width() * pct / 100;
        else
            done.Top = r.Bottom - r.Height() * pct / 100;
        c.Brush().SetColor(foreColor_);
        // At 0 percent the rectangle has no width or height, so nothing is filled.
        if (!done.IsEmpty())
            c.FillRect(done);
        break;
    }
    case gkPie:
    case gkNeedle: {
        if (Opaque())
            c.FillRect(r);
        c.Pen().SetColor(clBlack);
        c.Brush().SetColor(backColor_);
        c.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
        if (pct > 0) {
            // Clockwise from twelve o'clock, as the dial of a clock.
            double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
            // A value of 25 percent gives an angle of 0, which points to three o'clock. The screen
            // y grows downward, hence the minus on sin below.
            double angle = M_PI / 2 - 2 * M_PI * pct / 100.0;
            int ex = int(std::lround(cx + r.Width() * std::cos(angle)));
            int ey = int(std::lround(cy - r.Height() * std::sin(angle)));
            if (kind_ == gkPie) {
                c.Brush().SetColor(foreColor_);
                // A full pie would start and end at twelve o'clock, so a whole ellipse is drawn
                // instead.
                if (pct >= 100)
                    c.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
                else
                    c.Pie(r.Left, r.Top, r.Right, r.Bottom, ex, ey, int(cx), r.Top - r.Height());
            } else {
                c.Pen().SetColor(foreColor_);
                c.MoveTo(int(cx), int(cy));
                // Half the width and height put the needle's tip on the ellipse.
                c.LineTo(int(std::lround(cx + r.Width() / 2.0 * std::cos(angle))),
                         int(std::lround(cy - r.Height() / 2.0 * std::sin(angle))));
            }
        }
        break;
    }
    }
    if (showText_) {
        std::string text = std::to_string(pct) + "%";
        c.Font().Assign(&Font());
        // A clear brush keeps the text from blanking the gauge behind it.
        c.Brush().SetStyle(bsClear);
        TSize s = c.TextExtent(text);
        c.TextOut(r.Left + (r.Width() - s.cx) / 2, r.Top + (r.Height() - s.cy) / 2, text);
    }
}
