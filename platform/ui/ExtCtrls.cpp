/*
 * Implements the extended controls: bevelled panels, a picture control, a paint box, a shape, a
 * bevel, a timer, a radio group and a scroll box, all drawn through the class library's canvas on
 * Qt widgets. Frame3D is the shared bevel painter. Each call draws nested one-pixel frames and
 * shrinks the rectangle it is given, so TCustomPanel::Paint layers its frames by passing one
 * rectangle through several calls. Property setters store the value and invalidate; those that
 * change insets or layout also realign children. TImage forwards its picture's change and progress
 * events and tells the backing machinery which pixels it covers opaquely. TTimer creates its Qt
 * timer lazily and restarts it when Enabled, Interval or the handler changes.
 */
#include "platform/ui/ExtCtrls.h"

#include "platform/base/Exceptions.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Jpeg.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

// Right and Bottom are first taken in by one so the lines fall on the last pixel inside the
// rectangle, and are given back after the loop. The caller's rect ends up shrunk by width on every
// side. Example: rect (0,0,10,10) with width 2 draws lines at 0 and 9, then at 1 and 8, and leaves
// (2,2,8,8). A width of 0 draws nothing and leaves rect unchanged.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, int width)
{
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(psSolid);
    rect.Right -= 1;
    rect.Bottom -= 1;
    for (int i = 0; i < width; ++i) {
        canvas.Pen().SetColor(topColor);
        TPoint top[] = {Point(rect.Left, rect.Bottom), Point(rect.Left, rect.Top), Point(rect.Right, rect.Top)};
        canvas.Polyline(top, 3);
        canvas.Pen().SetColor(bottomColor);
        TPoint bottom[] = {Point(rect.Right, rect.Top), Point(rect.Right, rect.Bottom),
                           Point(rect.Left - 1, rect.Bottom)};
        canvas.Polyline(bottom, 3);
        rect.Left += 1;
        rect.Top += 1;
        rect.Right -= 1;
        rect.Bottom -= 1;
    }
    rect.Right += 1;
    rect.Bottom += 1;
}

// ---------------------------------------------------------------------------------------------
// TCustomPanel

TCustomPanel::TCustomPanel(TWinControl* AParent) : TCustomControl(AParent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(185, 41);
}

// The bevel and border setters repaint and also realign children, because AlignControls insets the
// children's area by these same widths. SetAlignment only repaints, since caption placement does
// not move children.
void TCustomPanel::SetBevelInner(TBevelCut value)
{
    bevelInner_ = value;
    Invalidate();
    AlignControls();
}
void TCustomPanel::SetBevelOuter(TBevelCut value)
{
    bevelOuter_ = value;
    Invalidate();
    AlignControls();
}
void TCustomPanel::SetBevelWidth(int value)
{
    // A bevel width below 1 is raised to 1, so a bevel is removed only by setting its cut to
    // bvNone.
    bevelWidth_ = std::max(1, value);
    Invalidate();
    AlignControls();
}
void TCustomPanel::SetBorderWidth(int value)
{
    // Border width is clamped at 0; a negative width would make AlignControls hand children an
    // area larger than the panel.
    borderWidth_ = std::max(0, value);
    Invalidate();
    AlignControls();
}
void TCustomPanel::SetBorderStyle(TBorderStyle value)
{
    borderStyle_ = value;
    Invalidate();
    AlignControls();
}
void TCustomPanel::SetAlignment(TAlignment value)
{
    alignment_ = value;
    Invalidate();
}

// Each Frame3D call shrinks r, so the order of the calls sets the nesting from the outside in:
// single border, outer bevel, border width in the panel colour, then inner bevel. What remains of
// r is filled, and the caption is placed inside it. bvSpace keeps its width by drawing it in the
// panel colour.
void TCustomPanel::Paint()
{
    TCanvas& c = Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    if (borderStyle_ == bsSingle)
        Frame3D(c, r, clWindowFrame, clWindowFrame, 1);
    if (bevelOuter_ != bvNone && bevelOuter_ != bvSpace)
        Frame3D(c, r, bevelOuter_ == bvLowered ? clBtnShadow : clBtnHighlight,
                bevelOuter_ == bvLowered ? clBtnHighlight : clBtnShadow, bevelWidth_);
    else if (bevelOuter_ == bvSpace)
        Frame3D(c, r, Color(), Color(), bevelWidth_);
    Frame3D(c, r, Color(), Color(), borderWidth_);
    if (bevelInner_ != bvNone && bevelInner_ != bvSpace)
        Frame3D(c, r, bevelInner_ == bvLowered ? clBtnShadow : clBtnHighlight,
                bevelInner_ == bvLowered ? clBtnHighlight : clBtnShadow, bevelWidth_);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.FillRect(r);
    std::string text = Caption();
    if (text.empty())
        return;
    c.Font().Assign(&Font());
    // A clear brush keeps TextOut from painting a box behind the caption over the fill.
    c.Brush().SetStyle(bsClear);
    TSize s = c.TextExtent(text);
    // Example: a 185-wide panel with a one-pixel raised bevel leaves r from 1 to 184. For text 40
    // wide, left justification gives x = 1, right gives 184 - 40 = 144, and centred gives 1 + (183
    // - 40) / 2 = 72.
    int x = alignment_ == taLeftJustify    ? r.Left
            : alignment_ == taRightJustify ? r.Right - s.cx
                                           : r.Left + (r.Width() - s.cx) / 2;
    c.TextOut(x, r.Top + (r.Height() - s.cy) / 2, text);
}

void TCustomPanel::AlignControls()
{
    // Aligned children keep clear of the bevels and the border, as the class library's
    // client rectangle does.
    int inset = borderWidth_ + (borderStyle_ == bsSingle ? 1 : 0) + (bevelOuter_ != bvNone ? bevelWidth_ : 0) +
                (bevelInner_ != bvNone ? bevelWidth_ : 0);
    // Example: a single border, an outer bevel of width 2, border width 3 and no inner bevel give
    // inset 3 + 1 + 2 = 6. A 185 × 41 panel then gives children (6, 6, 173, 29). bvSpace counts
    // like any other cut, since Paint reserves its width too.
    AlignWithin(QRect(inset, inset, std::max(0, width() - 2 * inset), std::max(0, height() - 2 * inset)));
}

// Any bevel (bvSpace included), any border width, a single border or a caption makes this return
// false and leaves colour untouched. Otherwise colour receives the panel colour.
bool TPanel::PlainColour(TColor& colour) const
{
    if (BevelInner() != bvNone || BevelOuter() != bvNone || BorderWidth() != 0 || BorderStyle() != bsNone ||
        !Caption().empty())
        return false;
    colour = Color();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TImage

TImage::TImage(TWinControl* AParent) : TGraphicControl(AParent), picture_(std::make_unique<TPicture>())
{
    resize(105, 105);
    // The lambdas capture this; the destructor clears them.
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
    picture_->OnProgress = [this](TObject* sender, TProgressStage stage, BYTE percent, bool redraw, const TRect& r,
                                  const std::string& msg) {
        // A repaint is requested only when IncrementalDisplay is on and the graphic asks for a
        // redraw. Every notification is still passed on to OnProgress unchanged.
        if (IncrementalDisplay && redraw)
            Invalidate();
        if (OnProgress)
            OnProgress(sender, stage, percent, redraw, r, msg);
    };
}

// The lambdas are detached in the destructor body, before picture_ is destroyed with the other
// members, so nothing the picture does while being torn down calls back into this control.
TImage::~TImage()
{
    picture_->OnChange = nullptr;
    picture_->OnProgress = nullptr;
}

// Changes are ignored while Paint is drawing, so a graphic that reports changes during its own
// drawing neither resizes the control nor queues a paint. AutoSize uses the picture's size only
// when both sides are positive, so an emptied picture leaves the control's size as it is.
void TImage::PictureChanged()
{
    if (drawing_)
        return;
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    Invalidate();
}

// The blank bitmap for an empty picture is sized to the control at the moment of this call;
// resizing the control later does not resize that bitmap.
TCanvas& TImage::Canvas()
{
    TGraphic* g = picture_->Graphic();
    if (!g) {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetSize(Width(), Height());
        picture_->SetGraphic(std::move(bmp));
        g = picture_->Graphic();
    }
    // Any graphic other than a bitmap, including a JPEG, has no canvas to hand out here.
    auto* bmp = dynamic_cast<TBitmap*>(g);
    if (!bmp)
        throw EInvalidOperation("Can only modify an image if it contains a bitmap");
    return bmp->Canvas();
}

void TImage::SetStretch(bool value)
{
    stretch_ = value;
    Invalidate();
}
void TImage::SetCenter(bool value)
{
    center_ = value;
    Invalidate();
}
void TImage::SetProportional(bool value)
{
    proportional_ = value;
    Invalidate();
}
void TImage::SetTransparent(bool value)
{
    transparent_ = value;
    // With no graphic, only the stored flag changes.
    if (TGraphic* g = picture_->Graphic())
        g->SetTransparent(value);
    Invalidate();
}

void TImage::SetAutoSize(bool value)
{
    autoSize_ = value;
    // Runs PictureChanged so that turning AutoSize on resizes the control to the picture at once.
    PictureChanged();
}

// Scaling happens with Stretch, or with Proportional when the picture is larger than the control
// in either direction. Proportional keeps the aspect ratio by using the smaller of the two scale
// factors; otherwise the picture fills the control. Example: a 200 × 100 picture in a 100 × 100
// control, proportional and centred, gives r = min(0.5, 1.0) = 0.5, so the picture is drawn at 100
// × 50 at (0, 25). An unscaled picture centred in a smaller control gets negative offsets.
TRect TImage::DestRect() const
{
    int pw = picture_->Width(), ph = picture_->Height();
    int cw = width(), ch = height();
    if (stretch_ || (proportional_ && (pw > cw || ph > ch))) {
        if (proportional_ && pw > 0 && ph > 0) {
            double r = std::min(double(cw) / pw, double(ch) / ph);
            int w = int(pw * r), h = int(ph * r);
            int x = center_ ? (cw - w) / 2 : 0, y = center_ ? (ch - h) / 2 : 0;
            return Bounds(x, y, w, h);
        }
        return Rect(0, 0, cw, ch);
    }
    if (center_)
        return Bounds((cw - pw) / 2, (ch - ph) / 2, pw, ph);
    return Bounds(0, 0, pw, ph);
}

// A missing or empty graphic paints nothing.
void TImage::Paint()
{
    TGraphic* g = picture_->Graphic();
    if (!g || g->Empty())
        return;
    // Drawing may make the graphic report changes (an animation's frames); those must not
    // start another paint from inside this one.
    drawing_ = true;
    try {
        // TControl::Canvas is named explicitly because TImage::Canvas is the picture's own bitmap
        // canvas, not the control's surface.
        TControl::Canvas().StretchDraw(DestRect(), g);
    } catch (...) {
        // drawing_ is reset before rethrowing so that a failed draw does not leave later picture
        // changes ignored for good.
        drawing_ = false;
        throw;
    }
    drawing_ = false;
}

TColor TImage::BackingColor() const
{
    // An opaque picture may still leave pixels alone: the free background of a metafile, the
    // transparent pixels of an animation's frames. Those show the window behind the image, as
    // they would on the window's own surface, never the transparency key.
    // Partly transparent pixels (an icon's soft edges) are blended over the window behind the
    // image, as on the window's own surface; blended over the transparency key they would
    // show a colour of neither.
    const TGraphic* g = picture_->Graphic();
    if (g && !g->Empty() && (!g->Transparent() || g->PartlyTransparent()) && Parent())
        return Parent()->Color();
    // The base class decides when there is no graphic, the graphic is empty, it is transparent
    // with no partly transparent pixels, or there is no parent.
    return TGraphicControl::BackingColor();
}

QImage TImage::ScreenImage()
{
    TGraphic* g = picture_->Graphic();
    // A missing, empty or transparent graphic falls back to the base screen copy.
    if (!g || g->Empty() || g->Transparent())
        return TControl::ScreenImage();
    // An opaque picture shows every one of its pixels, whatever colour; only the area outside
    // it lets the controls below show.
    TRect d = DestRect();
    // DestRect is in control coordinates; subtracting the backing's origin moves it into the
    // backing's coordinates.
    const QRect shown = QRect(d.Left, d.Top, d.Width(), d.Height()).translated(-backingRect_.topLeft());
    // Covering the whole backing, the copy needs no transparency and Qt copies it without blending.
    if (shown.contains(QRect(0, 0, backing_->Width(), backing_->Height())))
        return DibToQImage(*backing_, clNone, screenImage_.get());
    return DibToQImage(*backing_, shown, screenImage_.get());
}

bool TImage::PaintWithoutBacking(QWidget* target, const QRect& area)
{
    // An opaque bitmap of 24 bits filling the control at its own size, copied as it is: its
    // rows go to the screen as they are, pixel for pixel what painting it on the backing would
    // make, without a backing or a screen copy of the control's size.
    const auto* bmp = dynamic_cast<const TBitmap*>(picture_->Graphic());
    // Returning false sends painting down the usual backing path. Every check must pass first: a
    // bitmap, not empty, with no transparency of either kind, at 24 bits per pixel, and (below)
    // copied with cmSrcCopy at exactly the control's size from the origin.
    if (!bmp || bmp->Empty() || bmp->Transparent() || bmp->PartlyTransparent() || bmp->PixelFormat() != pf24bit)
        return false;
    if (canvas_ && canvas_->CopyMode() != cmSrcCopy)
        return false;
    const TRect d = DestRect();
    if (d.Left != 0 || d.Top != 0 || d.Width() != width() || d.Height() != height() || bmp->Width() != width() ||
        bmp->Height() != height())
        return false;
    const QRect shown = area & QRect(0, 0, width(), height());
    // An area that misses the control needs no painting, so this still counts as handled.
    if (shown.isEmpty())
        return true;
    // A DIB's rows hold blue, green, red, as Qt's BGR888 does; one row at a time, since the
    // rows lie bottom-up.
    QPainter p(target);
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        // The QImage wraps one row of the bitmap's bytes at the row's visible index y, and one row
        // is drawn at a time at that same y on the target.
        const QImage row(bmp->ScanLine(y), bmp->Width(), 1, QImage::Format_BGR888);
        p.drawImage(QPoint(shown.left(), y), row, QRect(shown.left(), 0, shown.width(), 1));
    }
    return true;
}

QRect TImage::OpaqueArea() const
{
    // A bitmap (a JPEG picture draws its bitmap) copied as it is sets every pixel it covers.
    const TGraphic* g = picture_->Graphic();
    // An empty QRect means no pixel is known to be opaque. Only bitmaps and JPEG images qualify,
    // and only when the control's canvas copies with cmSrcCopy.
    if (!g || g->Empty() || g->Transparent() || !canvas_ || canvas_->CopyMode() != cmSrcCopy)
        return QRect();
    if (!dynamic_cast<const TBitmap*>(g) && !dynamic_cast<const TJPEGImage*>(g))
        return QRect();
    TRect d = DestRect();
    return QRect(d.Left, d.Top, d.Width(), d.Height());
}

QRect TImage::ScreenOpaqueArea() const
{
    // An opaque picture's screen copy shows every pixel where the picture lies, a metafile's
    // free background in the colour of the window behind (see ScreenImage).
    const TGraphic* g = picture_->Graphic();
    // Unlike OpaqueArea, no particular graphic class or copy mode is needed, because ScreenImage
    // copies every pixel inside DestRect for any non-transparent graphic.
    if (!g || g->Empty() || g->Transparent())
        return QRect();
    TRect d = DestRect();
    return QRect(d.Left, d.Top, d.Width(), d.Height());
}

// ---------------------------------------------------------------------------------------------
// TPaintBox, TShape, TBevel

TPaintBox::TPaintBox(TWinControl* AParent) : TGraphicControl(AParent) { resize(105, 105); }

void TPaintBox::Paint()
{
    TCanvas& c = Canvas();
    // The canvas gets the control's font and colour before OnPaint runs, so a handler starts from
    // the control's settings. Without a handler nothing is drawn, matching PaintsNothing.
    c.Font().Assign(&Font());
    c.Brush().SetColor(Color());
    if (OnPaint)
        OnPaint(this);
}

TShape::TShape(TWinControl* AParent) : TGraphicControl(AParent)
{
    resize(65, 65);
    // Any change to the shape's own pen or brush repaints it; Paint copies both onto the canvas
    // each time.
    pen_.OnChange = [this](TObject*) { Invalidate(); };
    brush_.OnChange = [this](TObject*) { Invalidate(); };
}

void TShape::SetShape(TShapeType value)
{
    shape_ = value;
    Invalidate();
}

void TShape::Paint()
{
    TCanvas& c = Canvas();
    c.Pen().Assign(&pen_);
    c.Brush().Assign(&brush_);
    int pw = pen_.Width();
    // The shape is inset by half the pen width so thick outlines stay inside the control. Example:
    // a 65 × 65 control with pen width 3 gives x = y = 1 and w = h = 63, so the shape spans 1 to
    // 64.
    int x = pw / 2, y = pw / 2, w = Width() - pw + 1, h = Height() - pw + 1;
    // A zero pen width shrinks one more pixel, which gives the same bounds as a pen width of 1 (0
    // to 65 on a 65-wide control).
    if (pw == 0) {
        --w;
        --h;
    }
    // Squares and circles use the shorter side and are centred along the longer one. Example: w
    // 100 and h 60 give s 60, with x moved right by 20.
    if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
        int s = std::min(w, h);
        x += (w - s) / 2;
        y += (h - s) / 2;
        w = h = s;
    }
    switch (shape_) {
    case stRectangle:
    case stSquare: c.Rectangle(x, y, x + w, y + h); break;
    case stRoundRect:
    // The corner ellipse is a quarter of the shorter side in both directions.
    case stRoundSquare: c.RoundRect(x, y, x + w, y + h, std::min(w, h) / 4, std::min(w, h) / 4); break;
    case stEllipse:
    case stCircle: c.Ellipse(x, y, x + w, y + h); break;
    }
}

TBevel::TBevel(TWinControl* AParent) : TGraphicControl(AParent) { resize(50, 50); }

void TBevel::SetShape(TBevelShape value)
{
    shape_ = value;
    Invalidate();
}
void TBevel::SetStyle(TBevelStyle value)
{
    style_ = value;
    Invalidate();
}

void TBevel::Paint()
{
    TCanvas& c = Canvas();
    // Lowered puts the shadow on the top and left and the highlight on the bottom and right;
    // raised swaps them.
    TColor c1 = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    TColor c2 = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    TRect r = Rect(0, 0, Width(), Height());
    auto line = [&](TColor col, int x1, int y1, int x2, int y2) {
        c.Pen().SetColor(col);
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
    };
    switch (shape_) {
    case bsBox: Frame3D(c, r, c1, c2, 1); break;
    case bsFrame: {
        // Two one-pixel frames offset by one: the second colour is drawn from (1,1) first, then
        // the first colour from (0,0), one pixel smaller, over it. This gives a paired line in
        // both colours around the box.
        TRect r2 = Rect(1, 1, Width(), Height());
        Frame3D(c, r2, c2, c2, 1);
        TRect r1 = Rect(0, 0, Width() - 1, Height() - 1);
        Frame3D(c, r1, c1, c1, 1);
        break;
    }
    case bsTopLine:
        // Each line shape draws two adjacent one-pixel lines, with the first colour always on the
        // upper or left one; bsSpacer draws nothing.
        line(c1, 0, 0, Width(), 0);
        line(c2, 0, 1, Width(), 1);
        break;
    case bsBottomLine:
        line(c1, 0, Height() - 2, Width(), Height() - 2);
        line(c2, 0, Height() - 1, Width(), Height() - 1);
        break;
    case bsLeftLine:
        line(c1, 0, 0, 0, Height());
        line(c2, 1, 0, 1, Height());
        break;
    case bsRightLine:
        line(c1, Width() - 2, 0, Width() - 2, Height());
        line(c2, Width() - 1, 0, Width() - 1, Height());
        break;
    case bsSpacer: break;
    }
}

// ---------------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

// timer_ has no Qt parent, so it is deleted here. It is still null if no application object ever
// existed when UpdateTimer ran.
TTimer::~TTimer() { delete timer_; }

void TTimer::SetEnabled(bool value)
{
    // Setting Enabled or Interval to its current value returns early, so it does not restart the
    // interval; SetOnTimer always restarts it.
    if (value == enabled_)
        return;
    enabled_ = value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned value)
{
    if (value == interval_)
        return;
    interval_ = value;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    OnTimer = std::move(handler);
    UpdateTimer();
}

// Stops the timer and, if Enabled with a nonzero Interval, starts it again, so the next tick comes
// a full Interval after any change. An Interval of 0 leaves it stopped.
void TTimer::UpdateTimer()
{
    if (!timer_) {
        // With no application object yet, no QTimer is made; one is created only when a later
        // setter call reaches UpdateTimer.
        if (!QCoreApplication::instance())
            return;
        timer_ = new QTimer;
        // A window timer keeps its interval to the millisecond: Qt's default coarse timers may
        // fire up to 5 % early or late (50 ms of a one-second tick).
        timer_->setTimerType(Qt::PreciseTimer);
        // Each timeout runs Timer inside TControl::Guarded. The connection's context object is the
        // timer itself, so deleting the timer also ends the connection.
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { TControl::Guarded([this] { Timer(); }); });
    }
    timer_->stop();
    // The timer runs whenever enabled, so a handler assigned straight to OnTimer is called too.
    if (enabled_ && interval_ > 0) {
        timer_->setInterval(int(interval_));
        timer_->start();
    }
}

void TTimer::Timer()
{
    if (OnTimer)
        OnTimer(this);
}

// ---------------------------------------------------------------------------------------------
// TCustomRadioGroup

TCustomRadioGroup::TCustomRadioGroup(TWinControl* AParent) : TGroupBox(AParent)
{
    // Every change to Items rebuilds the buttons.
    items_.OnChange = [this] { ItemsChanged(); };
}

void TCustomRadioGroup::ItemsChanged()
{
    // updating_ mutes the new buttons' click handlers while the previous selection is checked
    // again, so rebuilding never fires OnClick.
    updating_ = true;
    for (TRadioButton* b : buttons_)
        delete b;
    buttons_.clear();
    for (int i = 0; i < items_.Count(); ++i) {
        auto* b = new TRadioButton(this);
        b->SetCaption(items_[i]);
        // Each handler captures its item's index and sets ItemIndex from it before calling Click.
        b->OnClick = [this, i](TObject*) {
            if (updating_)
                return;
            itemIndex_ = i;
            Click();
        };
        buttons_.push_back(b);
    }
    // An index beyond the new item count becomes -1.
    if (itemIndex_ >= int(buttons_.size()))
        itemIndex_ = -1;
    if (itemIndex_ >= 0)
        buttons_[size_t(itemIndex_)]->SetChecked(true);
    updating_ = false;
    AlignControls();
}

void TCustomRadioGroup::SetItemIndex(int value)
{
    // Any value below -1 or past the last button means no selection.
    if (value < -1 || value >= int(buttons_.size()))
        value = -1;
    if (value == itemIndex_)
        return;
    if (value < 0) {
        // Clearing unchecks every button with the handlers muted, so no OnClick fires and the
        // index is set here directly.
        updating_ = true;
        for (TRadioButton* b : buttons_)
            b->SetChecked(false);
        updating_ = false;
        itemIndex_ = -1;
        return;
    }
    // Checking the button fires its click, which sets the index and fires OnClick.
    buttons_[size_t(value)]->SetChecked(true);
}

void TCustomRadioGroup::SetColumns(int value)
{
    // Fewer than one column is raised to 1, which keeps the divisions in AlignControls from
    // dividing by zero.
    columns_ = std::max(1, value);
    AlignControls();
}

void TCustomRadioGroup::AlignControls()
{
    if (buttons_.empty())
        return;
    TLogFont lf = Font().ToLogFont();
    int top = GetTextExtent(lf, "0").cy + 2;
    // Buttons fill columns from top to bottom. With 5 items in 2 columns there are 3 rows: items 0
    // to 2 go in column 0 and items 3 and 4 in column 1. The first row starts a text line's height
    // plus 2 down, to clear the caption. Buttons start 8 pixels from the left and are at most 17
    // pixels high.
    int rows = (int(buttons_.size()) + columns_ - 1) / columns_;
    int colWidth = (Width() - 10) / columns_;
    int rowHeight = std::max(1, (Height() - top - 4) / std::max(1, rows));
    for (size_t i = 0; i < buttons_.size(); ++i) {
        int col = int(i) / rows, row = int(i) % rows;
        buttons_[i]->setGeometry(8 + col * colWidth, top + row * rowHeight, colWidth - 2, std::min(rowHeight, 17));
    }
}

bool TCustomRadioGroup::SetAutomationValue(const std::string& value)
{
    // "#n" selects by index, so "#2" checks the third item, and a "#" followed by anything that is
    // not a number gives -1 and fails. A lone "#" or any other text is looked up as an item's
    // text. A failure leaves the selection unchanged.
    int i = value.size() > 1 && value[0] == '#' ? StrToIntDef(value.substr(1), -1) : items_.IndexOf(value);
    if (i < 0)
        return false;
    SetItemIndex(i);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TScrollBox

TScrollBox::TScrollBox(TWinControl* AParent) : TWinControl(AParent)
{
    // The scroll area fills the box and holds surface_. Because setWidgetResizable is false,
    // AlignControls sizes the surface, not the area. ClientWidget returns the surface, so controls
    // placed in the box sit on it and scroll with it.
    area_ = new QScrollArea(this);
    surface_ = new QWidget;
    surface_->setMouseTracking(true);
    area_->setWidget(surface_);
    area_->setWidgetResizable(false);
    Forward(area_->viewport());
    setFocusPolicy(Qt::NoFocus);
    resize(185, 41);
    area_->setGeometry(rect());
    SetColor(Color());
}

QWidget* TScrollBox::ClientWidget() { return surface_ ? surface_ : this; }
// Client sizes are those of the viewport, the visible part, not of the surface.
int TScrollBox::ClientWidth() const { return area_->viewport()->width(); }
int TScrollBox::ClientHeight() const { return area_->viewport()->height(); }

void TScrollBox::AlignControls()
{
    if (!surface_)
        return;
    // The surface covers the view and every control on it.
    int w = area_->viewport()->width(), h = area_->viewport()->height();
    // Only visible controls with Align alNone extend the surface; aligned controls are laid out
    // afterwards by the base class. Example: a 200 × 100 viewport with a 100 × 50 control at (150,
    // 80) gives a 250 × 130 surface, so both scroll bars can appear.
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Visible() && c->Align() == alNone) {
            w = std::max(w, c->x() + c->width());
            h = std::max(h, c->y() + c->height());
        }
    }
    surface_->resize(w, h);
    TWinControl::AlignControls();
}

int TScrollBox::HorzPosition() const { return area_->horizontalScrollBar()->value(); }
void TScrollBox::SetHorzPosition(int value) { area_->horizontalScrollBar()->setValue(value); }
int TScrollBox::VertPosition() const { return area_->verticalScrollBar()->value(); }
void TScrollBox::SetVertPosition(int value) { area_->verticalScrollBar()->setValue(value); }

void TScrollBox::SetColor(TColor value)
{
    TControl::SetColor(value);
    if (!surface_)
        return;
    // The surface, not the box, lies behind the controls, so it is the surface that fills its
    // background with the colour. With surface_ null, only the base colour is set.
    QPalette pal = surface_->palette();
    pal.setColor(QPalette::Window, QtColor(value));
    surface_->setPalette(pal);
    surface_->setAutoFillBackground(true);
}

void TScrollBox::resizeEvent(QResizeEvent* e)
{
    // Keeps the scroll area covering the whole box after every resize.
    area_->setGeometry(rect());
    TControl::resizeEvent(e);
}
