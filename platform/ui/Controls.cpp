/*
 * Maps class-library style controls onto Qt widgets. Each TControl is a QWidget that paints
 * through a TCanvas into an off-screen 32-bit TBitmap backing. Invalidate marks the control for
 * painting; Qt's paintEvent then calls PaintBacking, which makes the backing (EnsureBacking), runs
 * Paint into it (RenderBacking) and copies it to the screen as a QImage built by ScreenCopy. Mouse
 * and key events, from the widget itself or from inner Qt widgets hooked up with Forward, go
 * through DispatchMouse and DispatchKey to the virtual notification methods, each under Guarded.
 * TWinControl keeps its child controls in a list and lays out the aligned ones edge by edge.
 */
#include "platform/ui/Controls.h"

#include "platform/base/PageMemory.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/ParallelRows.h"
#include "platform/graphics/RasterDevice.h"
#include "platform/graphics/ScreenMetrics.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <strings.h>

// ---------------------------------------------------------------------------------------------
// Helpers

std::string DisplayLineBreaks(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Every kind of line break becomes a single newline: a CR LF pair, an LF CR pair and a
        // lone CR each count as one break, so "a", CR, LF, "b", CR, "c" gives three lines, while
        // two LFs stay two breaks.
        if (c == '\n' || c == '\r') {
            char other = c == '\n' ? '\r' : '\n';
            if (i + 1 < text.size() && text[i + 1] == other)
                ++i;
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

QColor QtColor(TColor color)
{
    // ColorToRGB runs first, so a TColor that is not a plain RGB value is resolved before its red,
    // green and blue are split out.
    TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

Qt::CursorShape QtCursorShape(TCursor cursor)
{
    switch (cursor) {
    case crHidden: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crAppStart: return Qt::BusyCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    // Any cursor not listed here gets Qt's arrow cursor; SetCursor handles crDefault itself.
    default: return Qt::ArrowCursor;
    }
}

WORD VirtualKeyOf(int key)
{
    // Letters and digits map to their uppercase ASCII codes, and F1 to F12 map to consecutive VK_F
    // codes: Qt::Key_C gives 'C', and Key_F3 gives VK_F1 + 2. A key not listed gives 0.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return WORD('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return WORD('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return WORD(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    // Shift+Tab arrives as Key_Backtab and still counts as the Tab key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: return 0;
    }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    // Modifier keys and held mouse buttons go into one set, the form the mouse and key events
    // take.
    TShiftState s;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

namespace {

// The one pass from a bitmap to its screen copy: pixels inside `shown` opaque (or, keyed, those
// of the key colour transparent), all others transparent.
QImage ScreenCopy(const TBitmap& bitmap, bool keyed, TColor keyColor, const QRect& shown, QImage::Format format,
                  QImage* reuse)
{
    // An empty bitmap yields a null image.
    const int w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0)
        return QImage();
    // Every pixel is written below: the memory of the last copy serves again, sparing the
    // allocation and the page faults of a new screen-sized image.
    const bool fresh = !(reuse && reuse->width() == w && reuse->height() == h && reuse->format() == format);
    // The reused image is moved out of *reuse, so its memory carries over to this copy and the
    // caller's old image is left empty.
    QImage img = fresh ? QImage(w, h, format) : std::move(*reuse);
    if (fresh && !img.isNull())
        PageMemory::Populate(img.bits(), size_t(img.sizeInBytes()));
    // Only the part of shown that lies inside the bitmap is copied: shown as (10,10,1000,1000) on
    // a 100x100 bitmap copies columns and rows 10 to 99.
    const QRect area = shown & QRect(0, 0, w, h);
    // TColor is 0x00BBGGRR; the pixels hold blue, green, red, which read as 0x..RRGGBB.
    const uint32_t key = uint32_t(keyColor) & 0xFFFFFF;
    // Pure blue, TColor 0x00FF0000, becomes a keyRgb of 0x0000FF, the value that a blue pixel's
    // low three bytes read as.
    const uint32_t keyRgb = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    // Only 32-bit and device-format bitmaps are read straight from their scan lines at four bytes
    // a pixel. All other formats go pixel by pixel through GetPixelColor.
    const bool direct = bitmap.PixelFormat() == pf32bit || bitmap.PixelFormat() == pfDevice;
    // With nothing shown, both bounds are 0 and every row is cleared below.
    const int x0 = area.isEmpty() ? 0 : area.left(), x1 = area.isEmpty() ? 0 : area.right() + 1;
    // Rows are independent; a screen-sized copy is shared out among a few threads. The image is
    // made writable once here, so no thread copies it.
    uint8_t* const pixels = img.bits();
    const qsizetype stride = img.bytesPerLine();
    ParallelRows(0, h - 1, direct ? int64_t(w) * h : 0, [&](int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(pixels + y * stride);
            // Rows above or below the shown area are cleared to 0, which is fully transparent.
            if (area.isEmpty() || y < area.top() || y > area.bottom()) {
                std::fill(dst, dst + w, 0u);
                continue;
            }
            // Columns to the left and right of the shown area are cleared the same way.
            std::fill(dst, dst + x0, 0u);
            std::fill(dst + x1, dst + w, 0u);
            if (direct && !keyed) {
                // The common case in a loop of its own, which the compiler turns into vector
                // code: every pixel opaque.
                const uint8_t* src = bitmap.ScanLine(y);
                for (int x = x0; x < x1; ++x) {
                    uint32_t word;
                    std::memcpy(&word, src + 4 * x, 4);
                    // The bitmap's fourth byte is replaced by 0xFF, so the copy is opaque whatever
                    // that byte holds.
                    dst[x] = 0xFF000000u | word;
                }
            } else if (direct) {
                const uint8_t* src = bitmap.ScanLine(y);
                for (int x = x0; x < x1; ++x) {
                    uint32_t word;
                    std::memcpy(&word, src + 4 * x, 4);
                    const uint32_t rgb = word & 0xFFFFFF;
                    // A pixel of the key colour becomes 0, which is transparent in premultiplied
                    // ARGB. Any other pixel keeps its colour at full alpha.
                    dst[x] = rgb == keyRgb ? 0u : (0xFF000000u | rgb);
                }
            } else {
                for (int x = x0; x < x1; ++x) {
                    TColor c = bitmap.GetPixelColor(x, y);
                    // GetPixelColor returns a TColor, so here the key is compared in TColor order,
                    // without the byte swap.
                    uint32_t asColor = uint32_t(c) & 0xFFFFFF;
                    dst[x] = (keyed && asColor == key) ? 0u
                                                       : (0xFF000000u | (uint32_t(GetRValue(c)) << 16) |
                                                          (uint32_t(GetGValue(c)) << 8) | GetBValue(c));
                }
            }
        }
    });
    return img;
}

} // namespace

QImage DibToQImage(const TBitmap& bitmap, TColor keyColor, QImage* reuse)
{
    // A keyed copy needs alpha and uses premultiplied ARGB; an unkeyed copy of the whole bitmap is
    // plain RGB32.
    const bool keyed = keyColor != clNone;
    return ScreenCopy(bitmap, keyed, keyColor, QRect(0, 0, bitmap.Width(), bitmap.Height()),
                      keyed ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32, reuse);
}

QImage DibToQImage(const TBitmap& bitmap, const QRect& shown, QImage* reuse)
{
    // Pixels outside shown are transparent, so this copy always carries alpha.
    return ScreenCopy(bitmap, false, clNone, shown, QImage::Format_ARGB32_Premultiplied, reuse);
}

TControl* ControlOf(QObject* widget)
{
    // Walks up from an inner Qt widget to the control that owns it; a control passed in returns
    // itself.
    for (QObject* o = widget; o; o = o->parent())
        if (auto* c = dynamic_cast<TControl*>(o))
            return c;
    return nullptr;
}

TWinControl* FindControl(HWND handle)
{
    if (!handle)
        return nullptr;
    // A linear search over every widget of the application. A null handle matches nothing.
    for (QWidget* w : QApplication::allWidgets()) {
        auto* c = dynamic_cast<TWinControl*>(w);
        if (c && c->Handle() == handle)
            return c;
    }
    return nullptr;
}

void TControl::Guarded(const std::function<void()>& fn)
{
    // Exceptions from event handlers and from Paint go to the application's handler and never
    // unwind through Qt's event loop.
    try {
        fn();
    } catch (...) {
        Application->HandleException(std::current_exception());
    }
}

// ---------------------------------------------------------------------------------------------
// TControl

ui_detail::TApplicationGuard::TApplicationGuard() { Application->Initialize(); }

// The Qt parent is the parent's ClientWidget rather than the parent itself, so children sit inside
// its client area.
TControl::TControl(TWinControl* AParent)
    : TApplicationGuard(), QWidget(AParent ? AParent->ClientWidget() : nullptr), font_(std::make_unique<TFont>())
{
    setMouseTracking(true);
    // Setting a font directly breaks the link to the parent's font. The change then passes on to
    // each child that still follows its parent. ParentFont is set again afterwards because Assign
    // fires the child's own handler, which clears the flag.
    font_->OnChange = [this](TObject*) {
        ParentFont = false;
        FontChanged();
        if (auto* wc = dynamic_cast<TWinControl*>(this))
            for (int i = 0; i < wc->ControlCount(); ++i)
                if (TControl* c = wc->Controls(i); c->ParentFont) {
                    c->font_->Assign(font_.get());
                    c->ParentFont = true;
                }
    };
    if (AParent) {
        parent_ = AParent;
        AParent->InsertControl(this);
        // A new child takes its parent's colour and font. ParentFont is set after the Assign for
        // the same reason as in the font handler above.
        color_ = AParent->Color();
        font_->Assign(&AParent->Font());
        ParentFont = true;
        // A control with a parent is shown at once; one without a parent stays hidden until
        // something shows it.
        QWidget::show();
    }
}

TControl::~TControl()
{
    // Leaves the parent's control list. A TWinControl parent clears parent_ on its children when
    // it is destroyed, so this call does not reach a freed parent.
    if (parent_)
        parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == parent_)
        return;
    if (parent_)
        parent_->RemoveControl(this);
    parent_ = AParent;
    // Qt hides a widget that it reparents, so the stored visible_ is put back below, and the new
    // parent realigns its children.
    setParent(AParent ? AParent->ClientWidget() : nullptr);
    if (AParent) {
        AParent->InsertControl(this);
        setVisible(visible_);
        AParent->AlignControls();
    }
}

TCustomForm* TControl::ParentForm() const
{
    // Returns the nearest form in the chain of parents, counting the control itself, or nullptr.
    for (const TControl* c = this; c; c = c->parent_)
        if (auto* f = dynamic_cast<const TCustomForm*>(c))
            return const_cast<TCustomForm*>(f);
    return nullptr;
}

// A window's position and size include its frame, as the class library counts them.
int TControl::Left() const
{
    ResolvePendingSize();
    // For a window, Qt's x() and y() already give the corner of its frame.
    return x();
}
int TControl::Top() const
{
    ResolvePendingSize();
    return y();
}
int TControl::Width() const
{
    ResolvePendingSize();
    return isWindow() ? frameGeometry().width() : width();
}
int TControl::Height() const
{
    ResolvePendingSize();
    return isWindow() ? frameGeometry().height() : height();
}
// Each single setter keeps the other three values and goes through SetBounds.
void TControl::SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
void TControl::SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
void TControl::SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
void TControl::SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Negative sizes are taken as 0. An aligned control then goes back through its parent's
    // alignment, which may set bounds other than those given.
    setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
    if (parent_ && align_ != alNone)
        parent_->AlignControls();
}

// The frame around the client area is kept: with Width 200 and ClientWidth 184,
// SetClientWidth(300) gives Width 316.
void TControl::SetClientWidth(int value) { SetWidth(Width() - ClientWidth() + value); }
void TControl::SetClientHeight(int value) { SetHeight(Height() - ClientHeight() + value); }

TPoint TControl::ClientToScreen(TPoint p) const
{
    // Coordinates are relative to the client widget, whose top-left may differ from the control's
    // own.
    QPoint q = const_cast<TControl*>(this)->ClientWidget()->mapToGlobal(QPoint(p.X, p.Y));
    return Point(q.x(), q.y());
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    QPoint q = const_cast<TControl*>(this)->ClientWidget()->mapFromGlobal(QPoint(p.X, p.Y));
    return Point(q.x(), q.y());
}

void TControl::SetAlign(TAlign value)
{
    align_ = value;
    if (parent_)
        parent_->AlignControls();
}

void TControl::SetVisible(bool value)
{
    // visible_ keeps what was asked for, apart from Qt's visibility, which is false whenever a
    // parent is hidden. Showing and SetParent read this flag.
    visible_ = value;
    QWidget::setVisible(value);
    if (parent_)
        parent_->AlignControls();
}

bool TControl::Showing() const
{
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_)
            return false;
    return true;
}

void TControl::SetEnabled(bool value)
{
    enabled_ = value;
    QWidget::setEnabled(value);
}

void TControl::SetCaption(const std::string& value)
{
    // An unchanged caption causes no repaint.
    if (value == caption_)
        return;
    caption_ = value;
    Invalidate();
}

void TControl::SetColor(TColor value)
{
    color_ = value;
    // As with fonts, a colour set directly stops following the parent and passes on to children
    // that still follow. Their SetColor clears ParentColor, so the flag is set back.
    ParentColor = false;
    Invalidate();
    if (auto* wc = dynamic_cast<TWinControl*>(this))
        for (int i = 0; i < wc->ControlCount(); ++i)
            if (TControl* c = wc->Controls(i); c->ParentColor) {
                c->SetColor(value);
                c->ParentColor = true;
            }
}

void TControl::SetCursor(TCursor value)
{
    cursor_ = value;
    // crDefault removes the widget's own cursor, so the parent's cursor shows.
    if (value == crDefault)
        unsetCursor();
    else
        setCursor(QtCursorShape(value));
}

void TControl::SetHint(const std::string& value)
{
    hint_ = value;
    // The tooltip holds the hint only while ShowHint is on. The hint itself is kept either way, so
    // SetShowHint can put it back.
    setToolTip(showHint_ ? QString::fromStdString(value) : QString());
}

void TControl::SetShowHint(bool value)
{
    showHint_ = value;
    SetHint(hint_);
}

bool TControl::SetAutomationValue(const std::string& value)
{
    // By default an automation value sets the control's text.
    SetText(value);
    return true;
}

QFont TControl::QtFont() const
{
    TLogFont lf = font_->ToLogFont();
    QFont f(QString::fromStdString(MapFontFace(lf.FaceName, lf.Pitch)));
    // The class library's negative heights are character heights; positive ones cell heights,
    // which Qt's pixel size approximates well enough for widgets.
    f.setPixelSize(std::max(1, lf.Height < 0 ? -lf.Height : (lf.Height > 0 ? lf.Height * 4 / 5 : 11)));
    // Weights from FW_BOLD up are bold; all lighter weights are normal.
    f.setBold(lf.Weight >= FW_BOLD);
    f.setItalic(lf.Italic);
    f.setUnderline(lf.Underline);
    f.setStrikeOut(lf.StrikeOut);
    return f;
}

void TControl::ApplyQtFont(QWidget* w) const
{
    w->setFont(QtFont());
    // The font's colour for a control that takes input; a disabled one greys its text, as the
    // class library's controls do whatever their font's colour.
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        pal.setColor(QPalette::Active, role, QtColor(font_->Color()));
        pal.setColor(QPalette::Inactive, role, QtColor(font_->Color()));
        pal.setColor(QPalette::Disabled, role, QtColor(clGrayText));
    }
    w->setPalette(pal);
}

void TControl::FontChanged() { Invalidate(); }

// The canvas of a control, made before its backing when something asks for it first.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl& control) : control_(control) {}

protected:
    // Drawing on a canvas handed out before any backing existed makes the backing through this
    // call.
    void CreateHandle() override { control_.EnsureBacking(); }

private:
    TControl& control_;
};

TCanvas& TControl::Canvas()
{
    // When a backing exists, its rectangle is checked first, so the canvas always draws on a
    // backing of the wanted size. Without one, only the canvas is made and the backing waits for
    // its first use.
    if (backing_) {
        EnsureBacking();
        return *canvas_;
    }
    if (!canvas_)
        MakeCanvas();
    return *canvas_;
}

void TControl::MakeCanvas()
{
    canvas_ = std::make_unique<TControlCanvas>(*this);
    // Every drawing on the canvas marks the backing dirty and schedules a copy to the screen.
    canvas_->OnChange = [this](TObject*) { BackingChanged(); };
    // What a painted backing leaves on its canvas: the control's font and colour.
    canvas_->Font().Assign(font_.get());
    canvas_->Brush().SetStyle(bsSolid);
    canvas_->Brush().SetColor(color_);
}

// Above this many pixels a control keeps only its visible part (Windows keeps nothing at all;
// the parts that come into view are painted again).
static constexpr int64_t kFullBackingPixels = int64_t(4096) * 4096;

QRect TControl::WantedBackingRect()
{
    // At least 1x1, so a control of zero size still has a backing.
    const int w = std::max(1, ClientWidth()), h = std::max(1, ClientHeight());
    const QRect whole(0, 0, w, h);
    if (visiblePartOnly_) {
        // The part inside every parent up to the window, wherever the control lies: what
        // covers it (its own children, a sibling on top) does not count, so the band box over
        // a drawing and the drawing under it keep the same part.
        QRect part = whole;
        QPoint at(0, 0);
        for (const QWidget* c = this; c && !c->isWindow() && c->parentWidget(); c = c->parentWidget()) {
            at += c->pos();
            // Each parent's rectangle is moved into this control's coordinates by the offset
            // summed so far: a control 400 wide at x -50 in a parent 300 wide keeps x 50 to 349.
            part &= c->parentWidget()->rect().translated(-at);
        }
        if (!part.isEmpty())
            return part;
        // When no part is visible, a corner of at most 64x64 is kept, so there is still something
        // to draw on.
        return QRect(0, 0, std::min(w, 64), std::min(h, 64));
    }
    // Up to 4096x4096 pixels, the whole control is kept.
    if (int64_t(w) * h <= kFullBackingPixels)
        return whole;
    // A larger control keeps the part Qt reports as visible, or a corner of at most 2048x2048 when
    // none is.
    QRect visible = visibleRegion().boundingRect() & whole;
    if (visible.isEmpty())
        visible = QRect(0, 0, std::min(w, 2048), std::min(h, 2048));
    return visible;
}

void TControl::SetBackingOfVisiblePartOnly(bool value)
{
    if (value == visiblePartOnly_)
        return;
    visiblePartOnly_ = value;
    // Invalidate makes the next paint work out the backing's rectangle again.
    Invalidate();
}

void TControl::EnsureBacking()
{
    const QRect want = WantedBackingRect();
    // An existing backing of the wanted rectangle is kept as it is, with no repaint.
    if (backing_ && want == backingRect_)
        return;
    const bool created = !backing_;
    if (created) {
        backing_ = std::make_unique<TBitmap>();
        backing_->SetPixelFormat(pf32bit);
    }
    // RenderBacking below draws every pixel again, so a new size needs neither the white fill
    // nor the old pixels copied over.
    if (want.width() != backing_->Width() || want.height() != backing_->Height()) {
        backing_->NewImage(want.width(), want.height(), pf32bit, nullptr, false);
        PageMemory::Populate(backing_->Bits(), size_t(backing_->ImageSize()));
    }
    backingBlank_ = false;
    const bool handedOut = created && canvas_;
    if (!canvas_)
        MakeCanvas();
    // The canvas gets a new device over the backing whenever the backing is made or its rectangle
    // changes.
    canvas_->SetDevice(std::make_unique<TWindowDevice>(*backing_));
    withoutBacking_ = false;
    backingRect_ = want;
    // The viewport origin moves control coordinates into the backing's: with the backing starting
    // at (50,0), a point drawn at (50,0) lands on its first pixel.
    canvas_->SetViewportOrg(-want.x(), -want.y());
    // A canvas handed out before the backing was made may have been set up by its caller since:
    // the first painting keeps what it was given, as if it had been painted when handed out.
    const int saved = handedOut ? canvas_->SaveDC() : 0;
    RenderBacking();
    if (saved)
        canvas_->RestoreDC(saved);
    // BackingCreated runs once, after the first rendering.
    if (created)
        BackingCreated();
}

void TControl::BackingChanged()
{
    // Any drawing clears backingBlank_, which is how RenderBacking knows whether a blank backing
    // stayed blank.
    backingDirty_ = true;
    backingBlank_ = false;
    // What the backing's own rendering draws is copied to the screen when the rendering ends:
    // scheduling another copy of it from here would repaint the whole control a second time.
    if (!rendering_)
        UpdateScreen();
}

// A control that is not opaque is cleared to clTransparentKey, which the screen copy turns
// transparent.
TColor TControl::BackingColor() const { return Opaque() ? color_ : clTransparentKey; }

void TControl::RenderBacking()
{
    needsPaint_ = false;
    rendering_ = true;
    TCanvas& c = *canvas_;
    c.Font().Assign(font_.get());
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(BackingColor());
    // What Paint covers with opaque pixels needs no clearing first: only the bands around it.
    const QRect covered = OpaqueArea() & backingRect_;
    auto fill = [&c](int left, int top, int right, int bottom) {
        if (left < right && top < bottom)
            c.FillRect(Rect(left, top, right, bottom));
    };
    const int left = backingRect_.left(), top = backingRect_.top();
    const int right = left + backingRect_.width(), bottom = top + backingRect_.height();
    const TColor start = c.Brush().Color();
    if (covered.isEmpty() && backingBlank_ && blankColor_ == start) {
        // Nothing was drawn since the last clear to this colour: the backing holds it already.
    } else if (covered.isEmpty()) {
        fill(left, top, right, bottom);
    } else {
        // Four bands are filled: above and below the covered rectangle across the full width, then
        // left and right of it between its top and bottom. A backing of 0..99 with covered 10..89
        // fills rows 0 to 9 and 90 to 99, then columns 0 to 9 and 90 to 99 of rows 10 to 89.
        fill(left, top, right, covered.top());
        fill(left, covered.bottom() + 1, right, bottom);
        fill(left, covered.top(), covered.left(), covered.bottom() + 1);
        fill(covered.right() + 1, covered.top(), right, covered.bottom() + 1);
    }
    // The background is cleared in BackingColor, and then Paint finds the brush in the control's
    // own colour.
    c.Brush().SetColor(color_);
    // The backing counts as blank only when it was wholly filled. Drawing in Paint clears the flag
    // again through BackingChanged.
    backingBlank_ = covered.isEmpty();
    blankColor_ = start;
    // An exception in Paint reaches the application's handler, and rendering_ is still reset after
    // it.
    Guarded([this] { Paint(); });
    rendering_ = false;
    backingDirty_ = true;
    // Rendered outside a copy to the screen (its canvas was asked for), the copy is scheduled.
    if (!copying_)
        UpdateScreen();
}

void TControl::Invalidate()
{
    needsPaint_ = true;
    // Whether the control is opaque is worked out again before the repaint is scheduled.
    UpdateOpaque();
    UpdateScreen();
}

void TControl::UpdateOpaque()
{
    // A control whose paint covers all of it with opaque pixels spares Qt the painting of what
    // lies below it (the form's background, a control underneath).
    const bool covers = ScreenOpaqueArea().contains(QRect(0, 0, width(), height()));
    // The attribute is changed only when its value differs.
    if (covers != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

namespace {
// Counts the PaintBacking calls under way, nested ones included.
int paintDepth = 0; // UI thread only
}

bool PaintInProgress() { return paintDepth > 0; }

void TControl::Repaint()
{
    Invalidate();
    // Inside a paint, a synchronous repaint would recurse into painting, so the repaint is only
    // queued.
    if (PaintInProgress())
        update();
    else
        repaint();
}

void TControl::Update()
{
    if (PaintInProgress())
        update();
    else
        repaint();
}

void TControl::BringToFront()
{
    raise();
    // Restack puts a graphic control back under its windowed siblings, so raising one never lifts
    // it above them.
    if (parent_)
        parent_->Restack(this);
}

void TControl::SendToBack()
{
    lower();
    if (parent_)
        parent_->Restack(this);
}

void TControl::PaintBacking(QWidget* target, const QRect& area)
{
    // A control that drew straight to the screen last time tries that again. If it now cannot, the
    // backing missed those paints and must be rendered again.
    if (needsPaint_ || withoutBacking_) {
        // Drawn straight from what the control holds where it can; the backing (if any) is
        // left as it was and painted afresh when it serves again.
        bool direct = false;
        Guarded([&] { direct = PaintWithoutBacking(target, area); });
        if (direct) {
            needsPaint_ = false;
            withoutBacking_ = true;
            return;
        }
        if (withoutBacking_)
            needsPaint_ = true;
        withoutBacking_ = false;
    }
    // Without a backing, nothing is drawn when no paint is pending, or when the control paints
    // nothing and is not opaque.
    if (!backing_ && (!needsPaint_ || (PaintsNothing() && !Opaque())))
        return;
    // A control that is one plain colour is filled with that colour and needs no backing.
    if (TColor colour; !backing_ && PlainColour(colour)) {
        QPainter(target).fillRect(area, QtColor(colour));
        return;
    }
    // The guard counts this paint in paintDepth and sets copying_, so RenderBacking does not
    // schedule another screen copy. Its destructor undoes both, even when something throws.
    struct Depth {
        explicit Depth(bool& copying) : copying_(copying)
        {
            ++paintDepth;
            copying_ = true;
        }
        ~Depth()
        {
            --paintDepth;
            copying_ = false;
        }
        bool& copying_;
    } depth(copying_);
    EnsureBacking();
    if (needsPaint_)
        RenderBacking();
    // The screen image is rebuilt only when the backing has changed since the last copy.
    if (backingDirty_ || !screenImage_) {
        screenImage_ = std::make_unique<QImage>(ScreenImage());
        backingDirty_ = false;
    }
    // A null image, as for a blank transparent backing or an empty bitmap, draws nothing.
    if (screenImage_->isNull())
        return;
    QPainter p(target);
    // The area is in control coordinates; subtracting the backing's top-left finds the same area
    // in the image.
    p.drawImage(area, *screenImage_, area.translated(-backingRect_.topLeft()));
}

QImage TControl::ScreenImage()
{
    // A backing of nothing but the transparency key (a form's canvas nobody drew on) shows
    // nothing: no copy is made and nothing is drawn over the controls below.
    if (backingBlank_ && !Opaque() && BackingColor() == clTransparentKey)
        return QImage();
    // The last screen image is passed for reuse, so its memory serves a new copy of the same size.
    return DibToQImage(*backing_, Opaque() ? clNone : clTransparentKey, screenImage_.get());
}

void TControl::paintEvent(QPaintEvent* event) { PaintBacking(this, event->rect()); }

void TControl::resizeEvent(QResizeEvent*)
{
    // A resize marks the backing for painting, checks opaqueness again and realigns the children
    // before OnResize runs.
    needsPaint_ = true;
    UpdateOpaque();
    AlignControls();
    Guarded([this] { Resize(); });
}

void TControl::moveEvent(QMoveEvent*) {}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

static TMouseButton ButtonOf(Qt::MouseButton b)
{
    if (b == Qt::RightButton)
        return mbRight;
    if (b == Qt::MiddleButton)
        return mbMiddle;
    // Any button other than the right and middle ones counts as the left button.
    return mbLeft;
}

bool TControl::DispatchMouse(QEvent* e, QWidget* source)
{
    auto* me = static_cast<QMouseEvent*>(e);
    // X and Y are in the client widget's coordinates. An event from an inner widget is mapped
    // through that widget's own position.
    QPoint local = ClientWidget()->mapFromGlobal(me->globalPosition().toPoint());
    if (source && source != this && source != ClientWidget())
        local = ClientWidget()->mapFromGlobal(source->mapToGlobal(me->position().toPoint()));
    const int X = local.x(), Y = local.y();
    TShiftState shift = ShiftStateOf(me->modifiers(), me->buttons());
    TCustomForm* form = ParentForm();
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        // A window without a caption can be dragged where it answers HTCAPTION.
        if (me->button() == Qt::LeftButton && form && form->HitTest(me->globalPosition().toPoint()) == HTCAPTION) {
            form->StartCaptionDrag(me->globalPosition().toPoint());
            // The press is consumed: MouseDown does not run, and the event filter eats the event
            // for an inner widget.
            return true;
        }
        // A left press is remembered, so that Click needs both the press and the release on this
        // control.
        if (me->button() == Qt::LeftButton)
            pressedLeft_ = true;
        TMouseButton b = ButtonOf(me->button());
        Guarded([&] { MouseDown(b, shift, X, Y); });
        // The popup menu opens after MouseDown, at the click's screen position.
        if (me->button() == Qt::RightButton && PopupMenu) {
            TPoint sp = ClientToScreen(Point(X, Y));
            Guarded([&] { PopupMenu->Popup(sp.X, sp.Y); });
        }
        return false;
    }
    case QEvent::MouseMove:
        // While a caption drag runs, mouse moves and the release go to the form rather than the
        // control.
        if (form && form->CaptionDragging()) {
            form->CaptionDragTo(me->globalPosition().toPoint());
            return true;
        }
        Guarded([&] { MouseMove(shift, X, Y); });
        return false;
    case QEvent::MouseButtonRelease: {
        if (form && form->CaptionDragging()) {
            form->EndCaptionDrag();
            return true;
        }
        TMouseButton b = ButtonOf(me->button());
        Guarded([&] { MouseUp(b, shift, X, Y); });
        if (me->button() == Qt::LeftButton && pressedLeft_) {
            pressedLeft_ = false;
            // Click fires on a left release inside the control, after MouseUp, and only when
            // ClickOnRelease allows it.
            if (ClickOnRelease() && rect().contains(mapFromGlobal(me->globalPosition().toPoint())))
                Guarded([this] { Click(); });
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
        // Qt reports the second press as a double click. It is passed on as MouseDown with
        // ssDouble and then DblClick, for the left button only.
        shift |= ssDouble;
        if (me->button() == Qt::LeftButton) {
            Guarded([&] { MouseDown(mbLeft, shift, X, Y); });
            Guarded([this] { DblClick(); });
        }
        return false;
    default: return false;
    }
}

// Events on the control's own widget take the same path as forwarded ones; the result is not used
// here.
void TControl::mousePressEvent(QMouseEvent* event) { DispatchMouse(event, this); }
void TControl::mouseReleaseEvent(QMouseEvent* event) { DispatchMouse(event, this); }
void TControl::mouseMoveEvent(QMouseEvent* event) { DispatchMouse(event, this); }
void TControl::mouseDoubleClickEvent(QMouseEvent* event) { DispatchMouse(event, this); }

// A key is dispatched once, where the focus is: an inner Qt widget's keys arrive through the
// event filter; what Qt then hands on to the parents (which do not have the focus) is not
// dispatched again. A window whose controls have no focus (none takes it, or the toolkit lost
// it while the window system gave the window the keyboard) gets the keys itself, as the form.
bool TControl::TakesKey() const { return hasFocus() || (isWindow() && !QApplication::focusWidget()); }

void TControl::keyPressEvent(QKeyEvent* event)
{
    // A key that is not taken or not handled goes to QWidget's default, which passes it on to the
    // parent widget.
    if (!TakesKey() || !DispatchKey(event))
        QWidget::keyPressEvent(event);
}

void TControl::keyReleaseEvent(QKeyEvent* event)
{
    if (!TakesKey() || !DispatchKey(event))
        QWidget::keyReleaseEvent(event);
}

bool TControl::DispatchKey(QEvent* e)
{
    // A graphic control has no keys of its own: its form gets them.
    if (parent_)
        return parent_->DispatchKey(e);
    return false;
}

void TControl::Forward(QWidget* inner)
{
    inner->installEventFilter(this);
    // Mouse tracking on the inner widget makes MouseMove fire without a button held.
    inner->setMouseTracking(true);
}

bool TControl::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    // A true result eats the event before the inner widget sees it. Only caption drags and handled
    // keys give true.
    case QEvent::MouseButtonDblClick: return DispatchMouse(event, w);
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return DispatchKey(event);
    case QEvent::FocusIn:
        // Focus moving into an inner widget fires OnEnter, and focus leaving it fires OnExit. The
        // inner widget still gets the event.
        if (auto* wc = dynamic_cast<TWinControl*>(this); wc && wc->OnEnter)
            Guarded([wc] { wc->OnEnter(wc); });
        return false;
    case QEvent::FocusOut:
        if (auto* wc = dynamic_cast<TWinControl*>(this); wc && wc->OnExit)
            Guarded([wc] { wc->OnExit(wc); });
        return false;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TGraphicControl, TWinControl, TCustomControl

TGraphicControl::TGraphicControl(TWinControl* AParent) : TControl(AParent)
{
    setFocusPolicy(Qt::NoFocus);
    // A new graphic control is put under its windowed siblings at once.
    if (AParent)
        AParent->Restack(this);
}

TWinControl::TWinControl(TWinControl* AParent) : TControl(AParent) { setFocusPolicy(Qt::StrongFocus); }

TWinControl::~TWinControl()
{
    // Qt deletes the child widgets only after this destructor has run, when the list is gone.
    // Clearing parent_ first keeps their destructors from calling RemoveControl here.
    for (TControl* c : controls_)
        c->parent_ = nullptr;
    controls_.clear();
}

TCustomControl::TCustomControl(TWinControl* AParent) : TWinControl(AParent) {}

int TWindowDevice::DeviceCaps(int index) const
{
    const int depth = ScreenDepth();
    switch (index) {
    // A window device reports the screen's depth, size and resolution. At depth 8 it reports 256
    // colours and a palette; at depth 24 it reports -1 colours, a palette size of 0 and no
    // RC_PALETTE.
    case BITSPIXEL: return depth;
    case PLANES: return 1;
    case HORZRES: return ScreenWidth();
    case VERTRES: return ScreenHeight();
    case LOGPIXELSX:
    case LOGPIXELSY: return ScreenPixelsPerInch();
    case NUMCOLORS: return depth <= 8 ? (1 << depth) : -1;
    case SIZEPALETTE: return depth <= 8 ? (1 << depth) : 0;
    case RASTERCAPS: {
        int caps = TRasterDevice::DeviceCaps(index);
        return depth <= 8 ? (caps | RC_PALETTE) : (caps & ~RC_PALETTE);
    }
    default: return TRasterDevice::DeviceCaps(index);
    }
}

void TWinControl::InsertControl(TControl* c) { controls_.push_back(c); }

void TWinControl::RemoveControl(TControl* c)
{
    // Removes every entry of c; a control that is not in the list leaves it unchanged.
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
}

void TWinControl::Restack(TControl* c)
{
    // Only graphic controls are restacked; windowed ones keep Qt's order.
    if (c->IsWindowed())
        return;
    // Graphic controls stay under every windowed sibling.
    QWidget* lowestWindowed = nullptr;
    // Qt lists children from bottom to top, so the first windowed sibling found is the lowest one.
    for (QObject* o : ClientWidget()->children()) {
        auto* sib = dynamic_cast<TControl*>(o);
        if (sib && sib != c && sib->IsWindowed()) {
            lowestWindowed = sib;
            break;
        }
    }
    if (lowestWindowed)
        c->stackUnder(lowestWindowed);
    // A form also restacks its overlay after any such move.
    if (auto* form = dynamic_cast<TCustomForm*>(this))
        form->RestackOverlay();
}

TControl* TWinControl::FindChildControl(const std::string& name) const
{
    // The search is depth first in list order: a direct child is checked before its own children,
    // and case is ignored.
    for (TControl* c : controls_) {
        if (strcasecmp(c->Name.c_str(), name.c_str()) == 0)
            return c;
        if (auto* wc = dynamic_cast<TWinControl*>(c))
            if (TControl* found = wc->FindChildControl(name))
                return found;
    }
    return nullptr;
}

// A control can take focus only when it and all its parents are visible, it is enabled, and its
// focus policy takes focus.
bool TWinControl::CanFocus() const { return Showing() && Enabled() && focusPolicy() != Qt::NoFocus; }

bool TWinControl::Focused() const
{
    QWidget* f = QApplication::focusWidget();
    // Focus on an inner widget counts as focus on the control that owns it.
    return f && ControlOf(f) == this;
}

void TWinControl::SetFocus()
{
    // With a focus proxy, such as a track bar's slider, the focus goes to the proxy.
    if (QWidget* p = focusProxy())
        p->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

bool TWinControl::DispatchKey(QEvent* e)
{
    auto* ke = static_cast<QKeyEvent*>(e);
    TCustomForm* form = ParentForm();
    // Keys of any control in a form, the form itself included, go to that form's DispatchChildKey
    // along with the control. A control outside a form handles no keys.
    if (form && form != this)
        return form->DispatchChildKey(this, ke);
    if (form == this)
        return form->DispatchChildKey(this, ke);
    return false;
}

void TWinControl::AlignControls()
{
    QWidget* client = ClientWidget();
    // Children are aligned within the client widget's rectangle.
    AlignWithin(QRect(0, 0, client->width(), client->height()));
}

void TWinControl::AlignWithin(QRect area)
{
    auto place = [&](TAlign which) {
        // Within one alignment, controls take their places in list order.
        for (TControl* c : controls_) {
            if (c->Align() != which || !c->Visible())
                continue;
            // Each control's size is resolved first, because its height or width decides how much
            // of the area it takes.
            c->ResolvePendingSize();
            QRect g;
            switch (which) {
            case alTop:
                // In a 400x300 area, an alTop control 30 high gets (0,0,400,30), and the area then
                // starts at row 30.
                g = QRect(area.left(), area.top(), area.width(), c->height());
                area.setTop(area.top() + c->height());
                break;
            case alBottom:
                // QRect's bottom is the last row, so with a bottom of 299 a control 20 high is
                // placed at row 280.
                g = QRect(area.left(), area.bottom() + 1 - c->height(), area.width(), c->height());
                area.setBottom(area.bottom() - c->height());
                break;
            case alLeft:
                g = QRect(area.left(), area.top(), c->width(), area.height());
                area.setLeft(area.left() + c->width());
                break;
            case alRight:
                g = QRect(area.right() + 1 - c->width(), area.top(), c->width(), area.height());
                area.setRight(area.right() - c->width());
                break;
            // Every alClient control gets the whole remaining area: after an alTop control 30 high
            // and an alLeft control 100 wide, that area is (100,30,300,270).
            case alClient: g = area; break;
            default: break;
            }
            // When the area runs out the sizes can go negative; they are taken as 0.
            if (g.width() < 0)
                g.setWidth(0);
            if (g.height() < 0)
                g.setHeight(0);
            // Geometry is set only when it changes, so a realignment does not resize controls
            // needlessly.
            if (c->geometry() != g)
                c->setGeometry(g);
        }
    };
    // Top and bottom controls take the full width first; left and right controls then share the
    // height left between them.
    place(alTop);
    place(alBottom);
    place(alLeft);
    place(alRight);
    place(alClient);
}
