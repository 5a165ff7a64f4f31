#pragma once
// Controls of the class library on Qt widgets.
//
// Every control is a QWidget and a TComponent. A control is made with its parent control,
// which owns it (Qt parent); forms are made without one:
//     Image1 = new TImage(this);  Image1->Name = "Image1";  Image1->SetAlign(alClient);
// Properties are getter/setter pairs (Width() / SetWidth(w)); events are std::function members
// (see Component.h) and virtual notifications (Click, Resize, Paint, MouseDown, ...).
//
// Painting: a control that draws itself paints through a retained canvas, a backing bitmap
// (32 bits) that Canvas() draws into at any time and that paintEvent only copies to the
// screen. A canvas asked for before the control has painted gets its backing when something
// first draws on it, as a window's device context is only taken then. Invalidate/Repaint/a
// resize clear the backing and run Paint (which fires OnPaint) again. Controls of the "graphic" kind (labels, images, paint boxes, shapes, bevels, speed
// buttons) are transparent where they draw nothing and always stack below the windowed
// controls (panels, buttons, edits, ...) of the same parent, as in the class library.
//
// Coordinates of mouse events are client coordinates of the control that receives them.

#include "platform/base/Types.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/RasterDevice.h"
#include "platform/system/WindowList.h"
#include "platform/ui/Component.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWinControl;
class TCustomForm;
class TForm;
class TPopupMenu;
class QImage;

// Shift state: a set of the keys and buttons held.
enum TShiftStateItem : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
struct TShiftState {
    unsigned Bits = 0;
    TShiftState() = default;
    TShiftState(TShiftStateItem i) : Bits(i) {}
    bool Contains(TShiftStateItem i) const { return (Bits & i) != 0; }
    bool Empty() const { return Bits == 0; }
    TShiftState& operator|=(TShiftStateItem i)
    {
        Bits |= i;
        return *this;
    }
    friend bool operator==(const TShiftState&, const TShiftState&) = default;
};
inline TShiftState operator|(TShiftState s, TShiftStateItem i)
{
    s.Bits |= i;
    return s;
}

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key is a virtual key code; setting it to 0 swallows the key.
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// Virtual key codes (letters and digits are their upper-case characters).
enum : WORD {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_PRINT = 0x2A,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91
};

// Cursors of the class library.
using TCursor = int;
// The hidden cursor (-1) is crHidden here: crNone names the GIF codec's "no colour reduction".
constexpr TCursor crDefault = 0, crHidden = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12,
                  crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18,
                  crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22, crSize = -22;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Non-client hit-test answers (a form's OnNcHitTest).
constexpr int HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2;

// The hit-test message: the point in screen coordinates and the answer.
struct TWMNCHitTest {
    int XPos = 0;
    int YPos = 0;
    int Result = HTCLIENT;
};

namespace ui_detail {
// Constructed before a control's QWidget: makes sure the Qt application exists.
struct TApplicationGuard {
    TApplicationGuard();
};
} // namespace ui_detail

class TControl : private ui_detail::TApplicationGuard, public QWidget, public TComponent {
public:
    // AParent owns the control and shows it (nullptr: a top-level window, for forms).
    explicit TControl(TWinControl* AParent);
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* AParent);
    // The form the control sits on (itself for a form), or nullptr.
    TCustomForm* ParentForm() const;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Bounds(Left(), Top(), Width(), Height()); }
    virtual int ClientWidth() const
    {
        ResolvePendingSize();
        return width();
    }
    virtual int ClientHeight() const
    {
        ResolvePendingSize();
        return height();
    }
    // A control whose size follows its content (an auto-sized label) measures it when its
    // size is next asked for, when it is aligned, or at the next turn of the message loop,
    // whichever comes first; this settles it now.
    void ResolvePendingSize() const
    {
        if (sizePending_)
            const_cast<TControl*>(this)->MeasurePendingSize();
    }
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    // Where client coordinates start inside the widget (a form's menu bar moves it down).
    virtual QWidget* ClientWidget() { return this; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent visible.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool value);

    const std::string& Caption() const { return caption_; }
    virtual void SetCaption(const std::string& value);
    // The class library names the same property Text on edit-like controls.
    virtual std::string Text() const { return caption_; }
    virtual void SetText(const std::string& value) { SetCaption(value); }

    TColor Color() const { return color_; }
    virtual void SetColor(TColor value);
    TFont& Font() { return *font_; }
    // The control follows its parent's font / colour until its own is set.
    bool ParentFont = true;
    bool ParentColor = true;
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    TPopupMenu* PopupMenu = nullptr; // opened on a right click when set

    // The retained canvas.
    virtual TCanvas& Canvas();
    // Marks the control for repainting (Paint runs again on the next paint).
    void Invalidate();
    void Repaint();
    void Refresh() { Repaint(); }
    // Runs pending repaints of this control now.
    void Update();
    // A control that may grow far beyond the screen (a zoomed drawing) keeps only the part of
    // itself that its parents let show, at any size; the parts that come into view are painted
    // again. Other controls keep all of themselves up to a size too large for memory.
    void SetBackingOfVisiblePartOnly(bool value);
    void BringToFront();
    void SendToBack();
    // True for windowed controls (they stack above the graphic ones).
    virtual bool IsWindowed() const { return true; }

    // Answers an automation step "Name=value" (text, check state, position); false when the
    // control takes no value.
    virtual bool SetAutomationValue(const std::string& value);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnResize;

    // Notifications that fire the events; component classes override them.
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Resize();
    // Draws the control into its retained canvas (the default draws nothing).
    virtual void Paint() {}

    // Lays out the aligned children (called on every size change).
    virtual void AlignControls() {}

    // Runs fn and hands an escaping exception to the application's handler (Qt cannot carry
    // exceptions through its event loop).
    static void Guarded(const std::function<void()>& fn);
    // Mouse events of the control's widgets go through here; source is the widget that got
    // the event. True when the event was used up (a caption drag).
    bool DispatchMouse(QEvent* e, QWidget* source);

protected:
    // The colour the backing starts from: the control's colour for opaque controls; the
    // transparency key for graphic controls.
    virtual bool Opaque() const { return false; }
    // The colour the backing is cleared to before Paint: the control's colour for opaque
    // controls, the transparency key otherwise.
    virtual TColor BackingColor() const;
    // The part of the client area that Paint covers with opaque pixels, whatever was there
    // before; RenderBacking leaves it uncleared. Empty by default.
    virtual QRect OpaqueArea() const { return QRect(); }
    // The part of the client area whose screen copy is opaque, whatever lies below: all of an
    // opaque control, OpaqueArea otherwise. Qt draws nothing below it.
    virtual QRect ScreenOpaqueArea() const { return Opaque() ? QRect(0, 0, width(), height()) : OpaqueArea(); }
    // True while Paint draws nothing of its own: a control that is not drawn on then needs no
    // backing to show (nothing shows, the controls below show through).
    virtual bool PaintsNothing() const { return false; }
    // True when Paint would only cover all of the control with one colour (returned in
    // colour): until something asks for its canvas, the screen is then filled with it directly,
    // with no backing image made, cleared and copied.
    virtual bool PlainColour(TColor& colour) const { return false; }
    // For a control that only its own Paint draws on: when all it shows can be drawn on the
    // screen straight from what it holds (an image's opaque bitmap at its own size), draws the
    // area of target and returns true; no backing is made, cleared and painted then, and no
    // screen copy kept.
    virtual bool PaintWithoutBacking(QWidget* target, const QRect& area) { return false; }
    // Clears the backing to the start colour and runs Paint.
    void RenderBacking();
    // Called after the font changed.
    virtual void FontChanged();
    // Called once the retained canvas exists (a form then shows what it draws).
    virtual void BackingCreated() {}
    // Schedules the copy of the backing to the screen.
    virtual void UpdateScreen() { update(); }
    // Keys: the parent form's preview, the control's own key events, then Qt's handling.
    virtual bool DispatchKey(QEvent* e);
    // Whether a key Qt delivers here is this control's to dispatch.
    bool TakesKey() const;
    // False for controls whose inner Qt widget reports its own clicks (buttons, boxes).
    virtual bool ClickOnRelease() const { return true; }
    // Installs the mouse, key and focus forwarding on an inner Qt widget.
    void Forward(QWidget* inner);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Copies the backing (when there is one) to the screen.
    void PaintBacking(QWidget* target, const QRect& area);
    // The screen copy of the backing; the default makes clTransparentKey transparent for
    // graphic controls.
    virtual QImage ScreenImage();
    // The Qt font for the control's TFont.
    QFont QtFont() const;
    void ApplyQtFont(QWidget* w) const;

    // The backing covers backingRect_ (client coordinates): the whole control, or for a control
    // too large to hold in memory (a zoomed drawing) only its visible part; the canvas's
    // viewport origin maps client coordinates onto it.
    std::unique_ptr<TBitmap> backing_;
    QRect backingRect_;
    std::unique_ptr<TCanvas> canvas_;
    std::unique_ptr<QImage> screenImage_;
    bool backingDirty_ = true;  // the screen copy must be rebuilt
    bool backingBlank_ = false; // the backing holds only blankColor_: nothing was drawn since
    TColor blankColor_ = clNone;
    bool needsPaint_ = true;      // Paint must run before the next copy
    bool withoutBacking_ = false; // PaintWithoutBacking drew the control last
    bool rendering_ = false;      // RenderBacking runs
    bool copying_ = false;        // PaintBacking runs: the screen copy follows the rendering
    // Set by a control that put off measuring its content; MeasurePendingSize clears it.
    bool sizePending_ = false;
    virtual void MeasurePendingSize() { sizePending_ = false; }

private:
    friend class TWinControl;
    friend class TControlCanvas;
    QRect WantedBackingRect();
    void EnsureBacking();
    // Makes the canvas, still without its backing.
    void MakeCanvas();
    // Tells Qt whether the control paints every one of its pixels (ScreenOpaqueArea covers it).
    void UpdateOpaque();
    void BackingChanged();

    TWinControl* parent_ = nullptr;
    TAlign align_ = alNone;
    bool visible_ = true;
    bool visiblePartOnly_ = false;
    bool enabled_ = true;
    std::string caption_;
    TColor color_ = clBtnFace;
    std::unique_ptr<TFont> font_;
    TCursor cursor_ = crDefault;
    std::string hint_;
    bool showHint_ = false;
    bool pressedLeft_ = false;
    bool captionDrag_ = false;
    QPoint dragOffset_;
};

// A control that draws on its parent (label, image, paint box, ...).
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TWinControl* AParent);
    std::string ClassName() const override { return "TGraphicControl"; }
    bool IsWindowed() const override { return false; }
};

// A control that can hold other controls and take the focus.
class TWinControl : public TControl {
public:
    explicit TWinControl(TWinControl* AParent);
    // The children outlive this part of the object (Qt frees them afterwards): they forget it.
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int i) const { return controls_.at(size_t(i)); }
    // The child or grandchild of that name (case ignored), or nullptr.
    TControl* FindChildControl(const std::string& name) const;

    bool CanFocus() const;
    bool Focused() const;
    virtual void SetFocus();
    int TabOrder = 0;
    bool TabStop = true;

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(char& Key);

    // The identity that window calls take (a form's registered window, else the control).
    virtual HWND Handle() const { return HWND(this); }
    void AlignControls() override;
    // Places the aligned children inside area (client coordinates): top, bottom, left, right,
    // then client, each in the order the children were made.
    void AlignWithin(QRect area);

    // Keeps graphic children under the windowed ones.
    void Restack(TControl* c);

protected:
    friend class TControl;
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    bool DispatchKey(QEvent* e) override;

private:
    std::vector<TControl*> controls_;
};

// A windowed control that draws itself through its retained canvas (panels and the like).
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TWinControl* AParent);
    std::string ClassName() const override { return "TCustomControl"; }

protected:
    bool Opaque() const override { return true; }
};

// The control (or its inner widget's control) of a Qt widget, or nullptr.
TControl* ControlOf(QObject* widget);
// The control for a window handle of this process (a form's registered handle or a control's
// own), or nullptr.
TWinControl* FindControl(HWND handle);

// The device of a window's canvas: the raster of its backing, answering the device queries as
// the screen does (BITSPIXEL is the screen's depth, with the MORVANTIS_SCREEN override).
class TWindowDevice : public TRasterDevice {
public:
    using TRasterDevice::TRasterDevice;
    int DeviceCaps(int index) const override;
};

// Qt key to virtual key code (0 for keys without one) and the shift state of an event.
WORD VirtualKeyOf(int qtKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
// Windows line breaks (CR LF and LF CR, also lone CR or LF) to single LF breaks, for display.
std::string DisplayLineBreaks(const std::string& text);
// A class-library colour as a Qt colour (system colours resolved).
QColor QtColor(TColor color);
// The Qt cursor shape of a class-library cursor.
Qt::CursorShape QtCursorShape(TCursor cursor);
// True while a control copies its backing to the screen. Qt paints only from the event loop,
// so nothing may process events or repaint synchronously inside a paint: ProcessMessages then
// returns at once and Repaint and Update only schedule the paint.
bool PaintInProgress();
// The backing colour that stands for "nothing drawn" in graphic controls and form overlays.
constexpr TColor clTransparentKey = TColor(0x00563412);
// A 32-bit DIB as a Qt image; pixels of keyColor become transparent unless keyColor is clNone.
// The pixels of `reuse` (taken, left empty) are written over when its size and format fit.
QImage DibToQImage(const TBitmap& bitmap, TColor keyColor = clNone, QImage* reuse = nullptr);
// The bitmap as a premultiplied image, opaque inside `shown` and transparent outside it.
QImage DibToQImage(const TBitmap& bitmap, const QRect& shown, QImage* reuse = nullptr);
