#pragma once
// Forms, the application object and the screen.
//
// A program block in the class library's shape:
//     Application->Initialize(argc, argv);
//     Application->CreateForm(ViewForm);        // TViewForm* ViewForm; the first is MainForm
//     Application->CreateForm(PrinterForm);
//     Application->Run();                       // until the main form closes
// CreateForm constructs the form and then fires OnCreate (a form made with new instead calls
// DoCreate itself when it wants OnCreate). Forms start hidden; Run shows the main form.
// A form kept in a TFormVariable (`TFormVariable<TPrinterForm> PrinterForm;`) other than the
// main form is constructed when the program first uses it: windows a session never opens cost
// its start nothing, and the main window appears without waiting for them.
//
// Escaping exceptions: every event handler runs guarded; an exception that leaves one goes to
// Application->HandleException, which shows its message in a message box (with a full stop
// added, as the class library does) and carries on; EAbort is silent.
//
// Each form registers itself, with its class name and caption, in the window list that other
// processes of the system search (FindWindow); a WM_CLOSE sent there closes the form. The
// application has such a window too, with the title as its text; WM_CLOSE to it closes the main
// form.

#include "platform/ui/Controls.h"

#include <QPointer>

#include <exception>
#include <string>
#include <vector>

class TMainMenu;
class QMenuBar;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                       mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
// Full paths of files dropped on a form that accepts drops, in the order dropped.
using TDropFilesEvent = std::function<void(TObject* Sender, const std::vector<std::string>& Files)>;
using THitTestEvent = std::function<void(TObject* Sender, TWMNCHitTest& Message)>;

// Message box flags and answers (Windows' MessageBox).
constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
                   MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10,
                   MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                   MB_ICONINFORMATION = 0x40, MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
                   MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000,
                   MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

class TCustomForm : public TWinControl {
public:
    // A top-level window, hidden until shown. AOwner only owns it (it is freed with AOwner).
    explicit TCustomForm(TComponent* AOwner = nullptr);
    ~TCustomForm() override;
    std::string ClassName() const override { return "TForm"; }

    void SetCaption(const std::string& value) override;
    void SetVisible(bool value) override;
    void SetColor(TColor value) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    QWidget* ClientWidget() override;

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle value);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons value);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle value);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState value);
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* value);
    // Keys reach the form's OnKeyDown/OnKeyPress before the focused control's.
    bool KeyPreview = false;

    // Shows the form and makes it the active window.
    void Show();
    // Closes as the class library does: OnCloseQuery, then OnClose with caHide (caFree for
    // Release-like handlers); the main form's close ends the application; a modal form's close
    // sets ModalResult mrCancel.
    void Close();
    // Shows the form modally until ModalResult is set (a button with ModalResult, or Close);
    // returns it. The forms that are visible when it starts take no input until it ends; forms
    // shown from it later take input as usual. The form gets its activation when it shows,
    // also where the window system gives it no focus. While it runs it belongs to the form that
    // opened it (ModalOwner): the window system keeps it above that form, also when that form
    // stays on top. When it ends, that form is the active one again, its OnActivate run,
    // before ShowModal returns. With automation, a scripted answer keyed for this form answers
    // it (see Automation.h).
    TModalResult ShowModal();
    TModalResult ModalResult = mrNone;
    // Automation for a window that is not modal (a program's only window): takes an answer
    // keyed for this form as ShowModal does and runs its steps, leaving the form open. Does
    // nothing without automation or without such an answer. Call it once the form is active.
    void RunScript();
    bool Modal() const { return modal_; }
    // True while a modal form keeps this one from input (it was visible when that form went
    // modal).
    bool DisabledByModal() const { return disabledByModal_; }
    // Frees the form once the current event is handled.
    void Release();
    bool Active() const;
    // The form a modal window (a modal form, a message box, a common dialog) opened now belongs
    // to: the active form, else the innermost modal form that runs, else the main form when it
    // is shown; null when none of them is shown. except is never the answer.
    static TCustomForm* ModalOwner(const TCustomForm* except = nullptr);
    // The form stays above the other windows: by its own style, or as the modal window of a
    // form that does.
    bool StaysOnTop() const;
    // A modal window that belonged to this form has closed: the form becomes the active window
    // again, its OnActivate run now (once; the window system's own activation, when it follows,
    // adds nothing), so that the code that opened the window goes on after it.
    void TakeBackActivation();
    void BringToFront();
    void SetFocus() override;
    // Makes the window system's window of a hidden form ahead of its first showing, which then
    // only maps it.
    void PrepareWindow();

    // Drop acceptance for files (WM_DROPFILES); dropped files reach OnDropFiles.
    void DragAcceptFiles(bool accept);

    // Repainting parts of the form's own canvas: InvalidateRect marks an area (erase clears what
    // the canvas drew there), ValidateRect takes an area out again, UpdateWindow repaints the
    // marked area now. A null rectangle is the whole client area.
    void InvalidateRect(const TRect* r, bool erase);
    void ValidateRect(const TRect* r);
    void UpdateWindow();

    // The registered window (0 before the first CreateForm/Show).
    HWND Handle() const override { return handle_; }
    // Fires OnCreate and registers the window; CreateForm calls it.
    void DoCreate();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TDropFilesEvent OnDropFiles;
    // WM_NCHITTEST after the class library's own answer (HTCLIENT in the client area).
    THitTestEvent OnNcHitTest;

    virtual void Activate();
    virtual void Deactivate();
    void Paint() override;
    virtual bool CloseQuery();

    // Used by the controls.
    int HitTest(QPoint globalPos);
    void StartCaptionDrag(QPoint globalPos);
    bool CaptionDragging() const { return dragging_; }
    void CaptionDragTo(QPoint globalPos);
    void EndCaptionDrag() { dragging_ = false; }
    void RestackOverlay();
    bool DispatchChildKey(TWinControl* target, QKeyEvent* e);
    void PaintOverlay(QWidget* overlay, const QRect& area);
    void PaintClient(QWidget* client, const QRect& area);
    // Presses a button found by name or caption (automation): the pointer moves onto it, then
    // it is clicked. With no button of that name or caption, an item of the menu bar of that
    // Name or caption path is chosen; false when nothing fits.
    bool PressButton(const std::string& nameOrCaption);
    // Chooses an item of the form's menu bar as a person does, by Name or caption path.
    bool ChooseMenuItem(const std::string& nameOrPath);

protected:
    void BackingCreated() override;
    void UpdateScreen() override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void ApplyWindowFlags();
    void LayoutClient();
    void Register();
    void CloseModal();
    void FlushInvalid();
    TModalResult RunModalScript();
    bool TakeScript(std::string& steps);
    void RunScriptSteps(const std::string& steps);
    void DropScriptFiles(const std::string& paths);
    void ClickScriptPoint(const std::string& name, const std::string& point);
    void KeyToForm(WORD& key, TShiftState shift, QKeyEvent* e);
    // The form's activation and deactivation, from the window system or given without it: the
    // form that is active already is not activated again, a form that is not active is not
    // deactivated.
    void WindowActivated();
    void WindowDeactivated();
    // While a modal form runs: the form it belongs to, above which the window manager keeps it
    // (null: none).
    void BelongTo(TCustomForm* owner);

    QWidget* client_ = nullptr;
    QWidget* overlay_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    TMainMenu* menu_ = nullptr;
    TBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = fsNormal;
    TPosition position_ = poDesigned;
    TWindowState windowState_ = wsNormal;
    HWND handle_ = 0;
    bool modal_ = false;
    bool disabledByModal_ = false;
    // The window system activated the form (or its activation was given without it) since it
    // was last shown.
    bool activatedSinceShow_ = false;
    // OnActivate runs.
    bool activating_ = false;
    // As a modal form: it belongs to a form (a dialog of the window system, transient for it),
    // one that stays on top.
    bool owned_ = false;
    bool ownerOnTop_ = false;
    bool shownOnce_ = false;
    // The window is being made again for a new style or border: the form stays shown, so its
    // OnHide and OnShow do not run.
    bool remakingWindow_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
    std::vector<TRect> invalid_; // pending erase areas of the overlay
    std::vector<TRect> valid_;
    const QKeyEvent* previewed_ = nullptr;
    friend class TApplication;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner = nullptr) : TCustomForm(AOwner) {}
};

// A message box or a common dialog of the toolkit, run modally while the object lives: it
// belongs to the form that TCustomForm::ModalOwner names when the object is made. The dialog is
// made with Window() as its parent, which keeps it above that form, and Place() puts it above a
// form that stays on top; when the object goes, the form takes its activation back
// (TCustomForm::TakeBackActivation).
class TModalOwner {
public:
    TModalOwner();
    ~TModalOwner();
    TModalOwner(const TModalOwner&) = delete;
    TModalOwner& operator=(const TModalOwner&) = delete;
    // The owner's window, or null without an owner.
    QWidget* Window() const;
    void Place(QWidget* dialog) const;

private:
    QPointer<TCustomForm> owner_;
};

class TApplication;
extern TApplication* Application;

// A program's form variable whose form may be made on first use. It reads as the form
// pointer: `PrinterForm->Show()` and passing it as a form make the form first; `if (PrinterForm)`
// is true for a form that exists or is waiting to be made; comparing with a pointer and Made()
// never make it. Assigning a pointer (or nullptr) replaces whatever was waiting.
template <class T>
class TFormVariable {
public:
    TFormVariable() = default;
    TFormVariable(const TFormVariable&) = delete;
    TFormVariable& operator=(const TFormVariable&) = delete;
    TFormVariable& operator=(T* form)
    {
        form_ = form;
        make_ = nullptr;
        return *this;
    }
    T* Get()
    {
        if (!form_ && make_) {
            TMaker make = make_;
            make_ = nullptr;
            make(*this);
        }
        return form_;
    }
    T* operator->() { return Get(); }
    T& operator*() { return *Get(); }
    operator T*() { return Get(); }
    // Both forms: a const one alone would lose to the conversion to T* on a variable.
    explicit operator bool() { return form_ || make_; }
    explicit operator bool() const { return form_ || make_; }
    T* Made() const { return form_; }
    // A const and a non-const form taking the pointer as it is: anything less than an exact
    // match would be ambiguous with the built-in comparison after the conversion to T*.
    template <class U>
    bool operator==(U* other) const
    {
        return form_ == other;
    }
    template <class U>
    bool operator==(U* other)
    {
        return form_ == other;
    }
    bool operator==(std::nullptr_t) const { return !form_ && !make_; }
    // Makes the form with `make` when it is first used.
    using TMaker = void (*)(TFormVariable&);
    void MakeOnFirstUse(TMaker make)
    {
        form_ = nullptr;
        make_ = make;
    }

private:
    // Plain pointers only: the variable needs no destruction, so a form destroyed late in the
    // program's exit can still clear it.
    T* form_ = nullptr;
    TMaker make_ = nullptr;
};

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;

class TApplication : public TComponent {
public:
    TApplication();
    std::string ClassName() const override { return "TApplication"; }

    // Creates the Qt application (once); argc/argv may be left out (tests). With a command line
    // the program also closes on SIGTERM, SIGHUP and SIGINT as on a close request to its
    // application window (the first of them; the next ends it at once).
    void Initialize(int argc = 0, char** argv = nullptr);
    template <class T>
    void CreateForm(T*& reference)
    {
        T* form = new T();
        reference = form;
        FormCreated(form);
    }
    // The first form is made now and becomes the main form; any other is made on first use.
    template <class T>
    void CreateForm(TFormVariable<T>& variable)
    {
        if (!mainForm_) {
            T* form = nullptr;
            CreateForm(form);
            variable = form;
            return;
        }
        variable.MakeOnFirstUse([](TFormVariable<T>& waiting) {
            T* form = nullptr;
            Application->CreateForm(form);
            waiting = form;
        });
    }
    // Shows the main form (as the start's show command says: a program started hidden keeps it
    // hidden, its message boxes still show) and handles messages until Terminate.
    void Run();
    // Handles every waiting message (input, paint, timers, synchronised calls) and returns.
    void ProcessMessages();
    // Waits for the next message and handles it.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Answers what waits for the user as cancelled, from the event loop: open menus close,
    // message boxes and dialogs end as if cancelled (Cancel, else No) and modal forms as if
    // closed. What the end of the program does to them, for a close that must not wait on
    // them; the program itself goes on.
    void CancelWaiting();

    // The program file's name without extension unless set.
    std::string Title() const;
    void SetTitle(const std::string& value);
    // Full path of the program file.
    std::string ExeName() const;
    TCustomForm* MainForm() const { return mainForm_; }
    HWND Handle() const { return handle_; }
    bool Active() const;

    // The default exception handling (OnException when set, else ShowException).
    void HandleException(std::exception_ptr e);
    void ShowException(std::exception_ptr e);
    TExceptionEvent OnException;
    // Windows' MessageBox through the application: returns IDOK, IDYES, ...
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags = MB_OK);

    void Minimize();
    void Restore();
    void BringToFront();
    bool ShowMainForm = true;
    bool ShowHint = true;
    // Fired when the program becomes the active application and when it stops being it.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // Internal: called by CreateForm.
    void FormCreated(TCustomForm* form);

private:
    friend class TCustomForm;
    void Register();
    void InstallHooks();

    bool terminated_ = false;
    bool initialized_ = false;
    bool readFontsAtRun_ = false; // a program's own start: Run has the font reader started
    bool fontReaderDue_ = false;  // Run is showing the main form: its window's show starts the reader
    void StartDueFontReader();
    int showCommand_ = 1;
    std::string title_;
    bool titleSet_ = false;
    TCustomForm* mainForm_ = nullptr;
    HWND handle_ = 0;
};

class TScreen : public TComponent {
public:
    std::string ClassName() const override { return "TScreen"; }
    // From the screen metrics, with the MORVANTIS_SCREEN override.
    int Width() const;
    int Height() const;
    int Depth() const;
    int PixelsPerInch() const;
    int DesktopWidth() const { return Width(); }
    int DesktopHeight() const { return Height(); }
    // The application-wide cursor (crDefault gives every control its own again).
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    // Reads the look of a cursor (its theme's files) ahead of its first use, on a window that
    // is never shown, so that setting it later changes the screen at once.
    void PrepareCursor(TCursor value);
    int FormCount() const;
    TCustomForm* Forms(int i) const;
    TCustomForm* ActiveForm() const;

private:
    TCursor cursor_ = crDefault;
};

extern TApplication* Application;
extern TScreen* Screen;

// Window calls on a form's handle (Handle()): the form's InvalidateRect, ValidateRect and
// UpdateWindow; for another control's handle a repaint of the control.
void InvalidateRect(HWND wnd, const TRect* r, bool erase);
void ValidateRect(HWND wnd, const TRect* r);
void UpdateWindow(HWND wnd);
// The mouse pointer in screen coordinates.
bool SetCursorPos(int X, int Y);
bool GetCursorPos(TPoint& P);
