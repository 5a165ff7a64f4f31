/*
 * Shows a picture on a zoomable panel with a bar of five zoom buttons and two labels beneath it.
 * The picture is a stretched image filling a canvas panel, with a paint box over it for the rubber
 * band. The canvas panel sits unaligned inside an inner panel, so the canvas's size and position
 * are the zoom and the inner panel clips it. Every zoom step sets the canvas through SetCanvas and
 * then refreshes the ratios and zoom text. SavedState and PreviousState keep one step of history
 * for the back button. Mouse presses and moves over the picture draw the band and work out the
 * pixel position before they are passed on to the owner's handlers.
 */
#include "plotter/Monitor.h"

#include "platform/base/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

#include <algorithm>
#include <cmath>

namespace {

// Puts two corners in order whatever the drag direction, e.g. (50,10) and (20,40) give
// {20,10,50,40}.
TRect OrderedRect(TPoint a, TPoint b)
{
    return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// Clamps to ±2e9 before rounding and to the int32 range after it, so a huge zoom result cannot
// overflow, e.g. 3e9 gives 2000000000.
int RoundInt(double v) { return int(std::clamp<int64_t>(Round(std::clamp(v, -2e9, 2e9)), INT32_MIN, INT32_MAX)); }

// The glyphs' transparent background (their bottom-left pixel).
constexpr TColor kGlyphKey = clOlive;

} // namespace

// Draws a 16 x 16, 24-bit glyph on the key colour; any name other than the four tested draws the
// box glyph.
void DrawMonitorGlyph(const std::string& name, TBitmap& glyph)
{
    glyph.NewImage(16, 16, pf24bit, nullptr, false);
    TCanvas& c = glyph.Canvas();
    c.Brush().SetColor(kGlyphKey);
    c.FillRect(TRect{0, 0, 16, 16});
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(1);
    c.Brush().SetStyle(bsClear);
    auto lens = [&] {
        // A magnifying glass: the lens and its handle.
        c.Ellipse(1, 1, 11, 11);
        c.MoveTo(9, 9);
        c.LineTo(14, 14);
        c.MoveTo(10, 9);
        c.LineTo(15, 14);
    };
    if (name == "Z_RESET") {
        // The whole picture: a frame with its four corners pointing out.
        c.Rectangle(4, 4, 12, 12);
        // Each corner gets two 3-pixel strokes pointing inward, e.g. (14,1) gets a stroke to
        // (11,1) and one to (14,4).
        for (TPoint p : {TPoint{1, 1}, TPoint{14, 1}, TPoint{1, 14}, TPoint{14, 14}}) {
            c.MoveTo(p.X, p.Y);
            c.LineTo(p.X < 8 ? p.X + 3 : p.X - 3, p.Y);
            c.MoveTo(p.X, p.Y);
            c.LineTo(p.X, p.Y < 8 ? p.Y + 3 : p.Y - 3);
        }
    } else if (name == "Z_LAST") {
        // A bent arrow pointing back.
        c.MoveTo(3, 7);
        c.LineTo(12, 7);
        c.LineTo(12, 13);
        // The arrow head widens away from the tip: the stroke at x = 3 + i spans y = 7 - i to 8 +
        // i, so i = 3 runs from 4 to 11.
        for (int i = 1; i <= 3; ++i) {
            c.MoveTo(3 + i, 7 - i);
            c.LineTo(3 + i, 8 + i);
        }
    } else if (name == "Z_PLUS" || name == "Z_MINUS") {
        lens();
        // The minus bar is drawn for both glyphs; only Z_PLUS adds the vertical bar.
        c.MoveTo(3, 6);
        c.LineTo(10, 6);
        if (name == "Z_PLUS") {
            c.MoveTo(6, 3);
            c.LineTo(6, 10);
        }
    } else {
        // Z_BOX: a dash-dot band.
        c.Pen().SetStyle(psDot);
        c.Rectangle(1, 3, 15, 13);
        c.Pen().SetStyle(psSolid);
    }
}

TMonitor::TMonitor(TWinControl* AParent) : TCustomPanel(AParent)
{
    SetBevelOuter(bvNone);
    SetBevelInner(bvNone);
    SetBounds(Left(), Top(), 225, 150);
    // A zero factor would make zooming do nothing, so it falls back to 1.25: zoom in scales the
    // canvas by 1.25 and zoom out by 0.8.
    if (ZoomFactor == 0)
        ZoomFactor = 1.25;

    ButtonBar = new TPanel(this);
    ButtonBar->Name = "ButtonBar";
    ButtonBar->SetAlign(alBottom);
    ButtonBar->SetHeight(30);
    ButtonBar->SetBevelInner(bvLowered);
    ButtonBar->SetBevelOuter(bvRaised);

    InnerPanel = new TPanel(this);
    InnerPanel->Name = "InnerPanel";
    InnerPanel->SetAlign(alClient);
    InnerPanel->SetBevelInner(bvNone);
    InnerPanel->SetBevelOuter(bvNone);
    InnerPanel->SetColor(clBtnFace);

    CanvasPanel = new TPanel(InnerPanel);
    CanvasPanel->Name = "CanvasPanel";
    CanvasPanel->SetBevelInner(bvNone);
    CanvasPanel->SetBevelOuter(bvNone);
    CanvasPanel->SetColor(clWhite);
    CanvasPanel->SetBounds(0, 0, 32, 32);

    PictureControl = new TImage(CanvasPanel);
    PictureControl->Name = "PictureControl";
    PictureControl->SetAlign(alClient);
    PictureControl->SetStretch(true);
    PictureControl->SetCursor(crCross);

    // The band box lies over the picture and covers the same area, so band coordinates are canvas
    // coordinates.
    BandBox = new TPaintBox(CanvasPanel);
    BandBox->Name = "BandBox";
    BandBox->SetAlign(alClient);
    BandBox->SetCursor(crCross);

    // The zoomed canvas grows far beyond the screen: its controls hold only what shows.
    for (TControl* c :
         {static_cast<TControl*>(CanvasPanel), static_cast<TControl*>(PictureControl), static_cast<TControl*>(BandBox)})
        c->SetBackingOfVisiblePartOnly(true);
    // Both controls feed the same handlers, so the band works whichever control gets the click.
    for (TControl* c : {static_cast<TControl*>(PictureControl), static_cast<TControl*>(BandBox)}) {
        c->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
            PictureMouseDown(b, s, x, y);
        };
        c->OnMouseMove = [this](TObject*, TShiftState s, int x, int y) { PictureMouseMove(s, x, y); };
    }

    const struct {
        TSpeedButton** button;
        const char* name;
        const char* glyph;
        const char* hint;
    } buttons[] = {
        {&ResetBtn, "ResetBtn", "Z_RESET", "Redraw"}, {&LastBtn, "LastBtn", "Z_LAST", "Prev. Zoom"},
        {&PlusBtn, "PlusBtn", "Z_PLUS", "Zoom In"},   {&MinusBtn, "MinusBtn", "Z_MINUS", "Zoom Out"},
        {&BoxBtn, "BoxBtn", "Z_BOX", "Zoom Window"},
    };
    for (const auto& b : buttons) {
        TSpeedButton* s = new TSpeedButton(ButtonBar);
        s->Name = b.name;
        s->SetBounds(0, 4, 22, 22);
        DrawMonitorGlyph(b.glyph, s->Glyph());
        s->SetHint(b.hint);
        s->SetShowHint(true);
        // All buttons start disabled; ZoomToFit enables plus and minus once a picture has a width,
        // and the other buttons follow from zooming and dragging.
        s->SetEnabled(false);
        s->OnClick = [this](TObject* sender) { ZoomBtnClick(sender); };
        *b.button = s;
    }

    PixelLabel = new TLabel(ButtonBar);
    PixelLabel->Name = "PixelLabel";
    ZoomLabel = new TLabel(ButtonBar);
    ZoomLabel->Name = "ZoomLabel";
    for (TLabel* l : {PixelLabel, ZoomLabel}) {
        l->Font().SetName("FF_ARIAL");
        l->Font().SetColor(clBlack);
        l->SetTransparent(true);
        l->SetCaption("");
    }
    PixelLabel->SetLeft(8);
    PixelLabel->SetTop(8);
    ZoomLabel->SetAutoSize(false);
    ZoomLabel->SetBounds(0, 8, 65, 16);
    // Lays out the buttons and fits the empty canvas before anything is loaded.
    Resize();
}

void TMonitor::SetColor(TColor value)
{
    TCustomPanel::SetColor(value);
    // The inner panel shows around a canvas smaller than the window, so it takes the same colour.
    InnerPanel->SetColor(value);
}

int TMonitor::PictureWidth() { return PictureControl->Picture().Width(); }

int TMonitor::PictureHeight() { return PictureControl->Picture().Height(); }

TMonitorState TMonitor::CurrentState() const
{
    return TMonitorState{CanvasPanel->Width(), CanvasPanel->Height(), CanvasPanel->Left(), CanvasPanel->Top(),
                         ZoomRatioX};
}

void TMonitor::SetCanvas(const TMonitorState& s)
{
    CanvasPanel->SetBounds(s.Left, s.Top, s.Width, s.Height);
    // The picture and the band follow at once, also while the window is hidden.
    CanvasPanel->AlignControls();
}

void TMonitor::Centre()
{
    CanvasPanel->SetLeft(RoundInt((InnerPanel->Width() - CanvasPanel->Width()) * 0.5));
    CanvasPanel->SetTop(RoundInt((InnerPanel->Height() - CanvasPanel->Height()) * 0.5));
}

// The labels' texts are the plotter window's to set (it shows ZoomText, PixelText or its own);
// the zoom label only keeps its place beside the buttons.
void TMonitor::PlaceZoomLabel() { ZoomLabel->SetLeft(BoxBtn->Left() - 8 - ZoomLabel->Width()); }

void TMonitor::LoadPicture(const std::string& path) { LoadPicture(path, nullptr); }

// A graphic handed in replaces the picture without reading the file. The canvas first takes the
// picture's own size, so the fit in Resize starts from a known canvas.
void TMonitor::LoadPicture(const std::string& path, std::unique_ptr<TGraphic> written)
{
    if (written)
        PictureControl->Picture().SetGraphic(std::move(written));
    else
        PictureControl->Picture().LoadFromFile(path);
    if (PictureWidth() > 0 && PictureHeight() > 0)
        SetCanvas(TMonitorState{PictureWidth(), PictureHeight(), CanvasPanel->Left(), CanvasPanel->Top()});
    Resize();
}

void TMonitor::Resize()
{
    AlignControls();
    const int bar = ButtonBar->Width();
    TSpeedButton* order[] = {ResetBtn, LastBtn, PlusBtn, MinusBtn, BoxBtn};
    for (int i = 0; i < 5; ++i)
        order[i]->SetLeft(bar - 30 - 22 * i);
    PlaceZoomLabel();
    ZoomToFit();
    // The fit ratio is measured against the canvas left by the last layout, so the second call
    // measures again from the canvas the first call set.
    ZoomToFit();
    TCustomPanel::Resize();
}

void TMonitor::Paint()
{
    TCustomPanel::Paint();
    if (OnPaint)
        OnPaint(this);
}

// Works out FitRatio, DisplayScale and the zoom ratios from the inner panel, the canvas and the
// picture; Ready = -1 at the end lets the mouse draw bands.
void TMonitor::UpdateZoomText()
{
    const double iw = InnerPanel->Width(), ih = InnerPanel->Height();
    const double cw = PictureControl->Width(), ch = PictureControl->Height();
    const double pw = PictureWidth(), ph = PictureHeight();
    double rx = 100, ry = 100;
    // A canvas or picture without size has no ratio: the guards keep the old values.
    if (pw < cw || ph < ch) {
        if (cw > 0 && ch > 0)
            rx = iw / cw, ry = ih / ch;
    } else if ((pw > iw || ph > ih) && pw > 0 && ph > 0) {
        rx = iw / pw, ry = ih / ph;
    }
    FitRatio = std::min(rx, ry);
    if (cw > 0 && ch > 0 && iw > 0 && ih > 0)
        DisplayScale = BaseRatio / std::min(iw / cw, ih / ch);
    if (pw > 0) {
        double ratio = cw / pw;
        if (!std::isfinite(ratio))
            ratio = 1;
        double second = 1;
        // Ratios below 0.999 are shown as "1 : ratio": a 169-pixel canvas for a 2048-pixel picture
        // reads "Zoom = 1 : 0.0825".
        if (ratio < 0.999) {
            second = ratio;
            ratio = 1;
        }
        ZoomRatioX = ratio;
        ZoomRatioY = second;
    }
    ZoomText = "Zoom = " + FloatToStrF(ZoomRatioX, ffGeneral, 3, 2) + " : " + FloatToStrF(ZoomRatioY, ffGeneral, 3, 2);
    PlaceZoomLabel();
    Ready = -1;
}

void TMonitor::ZoomToFit()
{
    BaseRatio = 100;
    FitRatio = 100;
    UpdateZoomText();
    const int pw = PictureWidth(), ph = PictureHeight();
    // A picture that fits keeps its natural size. Otherwise both sides are scaled by the smaller
    // ratio, with at least one pixel: a 2048 x 1454 picture in a 200 x 120 panel gets 120/1454 and
    // becomes 169 x 120.
    if (pw > 0 && ph > 0) {
        if (FitRatio >= 100)
            SetCanvas(TMonitorState{pw, ph, CanvasPanel->Left(), CanvasPanel->Top()});
        else
            SetCanvas(TMonitorState{std::max(1, RoundInt(pw * FitRatio)), std::max(1, RoundInt(ph * FitRatio)),
                                    CanvasPanel->Left(), CanvasPanel->Top()});
    }
    BaseRatio = FitRatio;
    Centre();
    // Both states are reset, so after a fit the back button returns to the fit.
    SavedState = CurrentState();
    PreviousState = SavedState;
    UpdateZoomText();
    if (pw > 0) {
        PlusBtn->SetEnabled(true);
        MinusBtn->SetEnabled(true);
    }
}

// The band is drawn in not-xor mode, so drawing it again erases it.
void TMonitor::DrawBand()
{
    // A band without size draws nothing; its box keeps no image until there is a band.
    if (BandStart == BandEnd)
        return;
    TCanvas& c = BandBox->Canvas();
    c.Pen().SetStyle(psDashDot);
    c.Pen().SetMode(pmNotXor);
    c.Pen().SetWidth(1);
    c.Pen().SetColor(clRed);
    c.Brush().SetColor(clWhite);
    c.Brush().SetStyle(bsClear);
    c.Rectangle(BandStart.X, BandStart.Y, BandEnd.X, BandEnd.Y);
}

void TMonitor::PictureMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The first DrawBand erases the old band. The new band has no size yet, so the second call
    // draws nothing, and the box button waits until a drag gives the band size.
    if (Button == mbLeft && Ready != 0) {
        DrawBand();
        BoxBtn->SetEnabled(false);
        BandValid = 0;
        BandWidth = 0;
        BandHeight = 0;
        BandStart = BandEnd = TPoint{X, Y};
        DrawBand();
    }
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TMonitor::PictureMouseMove(TShiftState Shift, int X, int Y)
{
    if (Shift.Contains(ssLeft) && Ready != 0) {
        DrawBand();
        // The end is clamped to the box, so the band never leaves the canvas; zoom to a window
        // needs a side longer than 10 pixels.
        BandEnd = TPoint{std::clamp(X, 0, BandBox->Width()), std::clamp(Y, 0, BandBox->Height())};
        DrawBand();
        BandRect = OrderedRect(BandStart, BandEnd);
        BandWidth = BandRect.Right - BandRect.Left;
        BandHeight = BandRect.Bottom - BandRect.Top;
        BoxBtn->SetEnabled(BandWidth > 10 || BandHeight > 10);
    }
    // This test also runs after the button is released, so BandValid stays -1 until the next press
    // resets it.
    if (BandWidth > 2 || BandHeight > 2)
        BandValid = -1;
    // Maps the mouse back to picture pixels: with a 169-pixel canvas for 2048 pixels, X = 100
    // gives 1212.
    const double r = PictureWidth() > 0 ? double(PictureControl->Width()) / PictureWidth() : 0;
    if (r > 0)
        PixelText = "Pixel: X= " + IntToStr(RoundInt(X / r)) + "  Y= " + IntToStr(RoundInt(Y / r));
    PlaceZoomLabel();
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TMonitor::ZoomBtnClick(TObject* Sender)
{
    Screen->SetCursor(crHourGlass);
    DrawBand();
    BandStart = BandEnd = TPoint{0, 0};
    const int w = CanvasPanel->Width(), h = CanvasPanel->Height();
    // A refused step leaves the canvas, the states and the zoom text as they were.
    auto refuse = [] { Screen->SetCursor(crDefault); };
    if (Sender == LastBtn) {
        LastBtn->SetEnabled(false);
        BoxBtn->SetEnabled(false);
        // Only one step is kept, so the back button disables itself.
        SetCanvas(PreviousState);
    } else if (Sender == MinusBtn || Sender == PlusBtn) {
        LastBtn->SetEnabled(true);
        BoxBtn->SetEnabled(false);
        const double f = Sender == PlusBtn ? ZoomFactor : 1 / ZoomFactor;
        const int nw = RoundInt(w * f), nh = RoundInt(h * f);
        // Zoom out stops below 8 pixels and zoom in stops above MaxCanvasSide, e.g. plus takes 169
        // x 120 to 211 x 150.
        if (Sender == MinusBtn ? (nw < 8 || nh < 8) : (nw > MaxCanvasSide || nh > MaxCanvasSide))
            return refuse();
        SetCanvas(TMonitorState{nw, nh, CanvasPanel->Left(), CanvasPanel->Top()});
        // After a window zoom the canvas keeps its position so that the chosen section stays in
        // view.
        if (!WindowZoomed)
            Centre();
    } else if (Sender == ResetBtn) {
        WindowZoomed = false;
        Resize();
        LastBtn->SetEnabled(false);
        BoxBtn->SetEnabled(false);
    } else if (Sender == BoxBtn) {
        const double iw = InnerPanel->Width(), ih = InnerPanel->Height();
        // The band's longer side decides the scale. For example, a 50 x 30 band in a 200 x 120
        // panel gives s = 0.25 and turns a 169 x 120 canvas into 676 x 480.
        const double s = BandWidth > BandHeight ? BandWidth / iw : BandHeight / ih;
        // A band without size (or a panel without room) gives no zoom.
        if (!(s > 0) || !std::isfinite(s))
            return refuse();
        WindowZoomed = true;
        BoxBtn->SetEnabled(false);
        LastBtn->SetEnabled(true);
        const double nw = std::round(w / s), nh = std::round(h / s);
        if (nw > MaxCanvasSide || nh > MaxCanvasSide) {
            ShowMessage("Section to small");
            return refuse();
        }
        // Shifts the canvas so the band's area lands in the middle of the panel: with the band's
        // left edge at 40, the canvas's left becomes -160.
        SetCanvas(TMonitorState{int(nw), int(nh), RoundInt((iw - BandWidth / s) * 0.5 - BandRect.Left / s),
                                RoundInt((ih - BandHeight / s) * 0.5 - BandRect.Top / s)});
    } else {
        return refuse();
    }
    UpdateZoomText();
    // The history moves one step, so the back button returns to the state before this zoom.
    PreviousState = SavedState;
    SavedState = CurrentState();
    Screen->SetCursor(crDefault);
    ResetBtn->SetEnabled(true);
}
