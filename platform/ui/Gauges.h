#pragma once
// The gauge: progress shown as text, a bar, a pie or a needle, drawn through its retained
// canvas, with the percentage ("n%") as text unless ShowText is false.

#include "platform/ui/StdCtrls.h"

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

class TGauge : public TGraphicControl {
public:
    explicit TGauge(TWinControl* AParent);
    std::string ClassName() const override { return "TGauge"; }
    TGaugeKind Kind() const { return kind_; }
    void SetKind(TGaugeKind value);
    int MinValue() const { return min_; }
    void SetMinValue(int value);
    int MaxValue() const { return max_; }
    void SetMaxValue(int value);
    int Progress() const { return progress_; }
    // Clamped to MinValue..MaxValue.
    void SetProgress(int value);
    void AddProgress(int value) { SetProgress(progress_ + value); }
    // Whole percent of the way from MinValue to MaxValue.
    int PercentDone() const;
    TColor ForeColor() const { return foreColor_; }
    void SetForeColor(TColor value);
    TColor BackColor() const { return backColor_; }
    void SetBackColor(TColor value);
    bool ShowText() const { return showText_; }
    void SetShowText(bool value);
    TBorderStyle BorderStyle = bsSingle;
    void Paint() override;

private:
    TGaugeKind kind_ = gkHorizontalBar;
    int min_ = 0, max_ = 100, progress_ = 0;
    TColor foreColor_ = clBlack;
    TColor backColor_ = clWhite;
    bool showText_ = true;
};
