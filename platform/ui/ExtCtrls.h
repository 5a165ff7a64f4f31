#pragma once
// Panels, picture control, paint box, timer and radio group.

#include "platform/graphics/Graphic.h"
#include "platform/ui/StdCtrls.h"

#include <memory>

class QTimer;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A panel: its colour, a bevel and its caption (centred unless Alignment says otherwise),
// drawn through the retained canvas. Subclasses override Paint (calling TCustomPanel::Paint
// for the panel itself) and Resize.
class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TWinControl* AParent);
    std::string ClassName() const override { return "TCustomPanel"; }
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut value);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut value);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int value);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int value);
    // bsSingle draws a black frame outside the bevels.
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    void Paint() override;
    void AlignControls() override;

private:
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TBorderStyle borderStyle_ = bsNone;
    TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
public:
    explicit TPanel(TWinControl* AParent) : TCustomPanel(AParent) {}
    std::string ClassName() const override { return "TPanel"; }

protected:
    // A panel without bevels, border and caption is its colour and nothing else.
    bool PlainColour(TColor& colour) const override;
};

// Draws the class library's 3-D frame: top and left in topColor, bottom and right in
// bottomColor, width lines; rect shrinks by width.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, int width);

// The picture control: shows Picture stretched over the control (Stretch), centred (Center)
// or at the top left; AutoSize makes the control the picture's size. Where a transparent
// graphic draws nothing the controls below show through.
class TImage : public TGraphicControl {
public:
    explicit TImage(TWinControl* AParent);
    ~TImage() override;
    std::string ClassName() const override { return "TImage"; }
    TPicture& Picture() { return *picture_; }
    // The picture's bitmap canvas; an empty picture first gets a bitmap of the control's size.
    // EInvalidOperation "Can only modify an image if it contains a bitmap" for other graphics.
    TCanvas& Canvas() override;
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool IncrementalDisplay = false;
    // The picture's load and conversion progress (sender: the graphic).
    TProgressEvent OnProgress;
    // Where the picture is drawn in the control.
    TRect DestRect() const;
    void Paint() override;

protected:
    QImage ScreenImage() override;
    bool PaintWithoutBacking(QWidget* target, const QRect& area) override;
    TColor BackingColor() const override;
    QRect OpaqueArea() const override;
    QRect ScreenOpaqueArea() const override;

private:
    void PictureChanged();
    std::unique_ptr<TPicture> picture_;
    bool stretch_ = false;
    bool center_ = false;
    bool autoSize_ = false;
    bool proportional_ = false;
    bool transparent_ = false;
    bool drawing_ = false;
};

// A surface for OnPaint: transparent until something is drawn on its canvas.
class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TWinControl* AParent);
    std::string ClassName() const override { return "TPaintBox"; }
    TNotifyEvent OnPaint;
    void Paint() override;

protected:
    bool PaintsNothing() const override { return !OnPaint; }
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
public:
    explicit TShape(TWinControl* AParent);
    std::string ClassName() const override { return "TShape"; }
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType value);
    TPen& Pen() { return pen_; }
    TBrush& Brush() { return brush_; }
    void Paint() override;

private:
    TShapeType shape_ = stRectangle;
    TPen pen_;
    TBrush brush_;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TWinControl* AParent);
    std::string ClassName() const override { return "TBevel"; }
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle value);
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// The window timer: OnTimer every Interval milliseconds while Enabled, from the event loop
// (Run, ProcessMessages, modal loops).
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner = nullptr);
    ~TTimer() override;
    std::string ClassName() const override { return "TTimer"; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned value);
    TNotifyEvent OnTimer;
    // Sets OnTimer and restarts the interval, as the class library does for a new handler.
    void SetOnTimer(TNotifyEvent handler);
    virtual void Timer();

private:
    void UpdateTimer();
    bool enabled_ = true;
    unsigned interval_ = 1000;
    QTimer* timer_ = nullptr;
};

// Radio buttons for Items inside a group box; ItemIndex is the checked one. Setting ItemIndex
// checks that button and fires OnClick, as a click does.
class TCustomRadioGroup : public TGroupBox {
public:
    explicit TCustomRadioGroup(TWinControl* AParent);
    std::string ClassName() const override { return "TRadioGroup"; }
    TControlItems& Items() { return items_; }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int value);
    int Columns() const { return columns_; }
    void SetColumns(int value);
    // The button of an item.
    TRadioButton* Buttons(int index) const { return buttons_.at(size_t(index)); }
    void AlignControls() override;
    // An item's text (or "#n") checks it.
    bool SetAutomationValue(const std::string& value) override;

private:
    void ItemsChanged();
    TControlItems items_;
    std::vector<TRadioButton*> buttons_;
    int itemIndex_ = -1;
    int columns_ = 1;
    bool updating_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
public:
    explicit TRadioGroup(TWinControl* AParent) : TCustomRadioGroup(AParent) {}
};

class QScrollArea;

// A scrolling container: its controls sit on a surface as large as they need; scroll bars
// appear when that is larger than the box.
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TWinControl* AParent);
    std::string ClassName() const override { return "TScrollBox"; }
    QWidget* ClientWidget() override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void AlignControls() override;
    // Scroll positions in pixels.
    int HorzPosition() const;
    void SetHorzPosition(int value);
    int VertPosition() const;
    void SetVertPosition(int value);
    void SetColor(TColor value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QScrollArea* area_;
    QWidget* surface_;
};
