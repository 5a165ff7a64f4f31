#include "platform/ui/Forms.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/QtSupport.h"
#include "platform/graphics/ScreenMetrics.h"
#include "platform/ui/Automation.h"
#include "platform/ui/CloseSignals.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Threads.h"
#include "platform/ui/WindowRegistration.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <strings.h>
#include <typeinfo>

TApplication* Application = new TApplication;
TScreen* Screen = new TScreen;

namespace {

std::vector<TCustomForm*>& AllForms()
{
    static std::vector<TCustomForm*> forms;
    return forms;
}

// The client area of a form: the form's colour under its controls; mouse events go to the form.
class FormClient : public QWidget {
public:
    FormClient(TCustomForm* form) : QWidget(form), form_(form) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent* e) override { form_->PaintClient(this, e->rect()); }
    void mousePressEvent(QMouseEvent* e) override { form_->DispatchMouse(e, this); }
    void mouseReleaseEvent(QMouseEvent* e) override { form_->DispatchMouse(e, this); }
    void mouseMoveEvent(QMouseEvent* e) override { form_->DispatchMouse(e, this); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { form_->DispatchMouse(e, this); }

private:
    TCustomForm* form_;
};

// What the form's own canvas drew: above the graphic controls, below the windowed ones.
class FormOverlay : public QWidget {
public:
    FormOverlay(TCustomForm* form, QWidget* parent) : QWidget(parent), form_(form)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* e) override { form_->PaintOverlay(this, e->rect()); }

private:
    TCustomForm* form_;
};

// Wakes the event loop for synchronised calls and Terminate.
class Waker : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            CheckSynchronize();
            return true;
        }
        return QObject::event(e);
    }
};

Waker* TheWaker()
{
    static Waker* waker = new Waker;
    return waker;
}

void WakeEventLoop()
{
    if (QCoreApplication::instance())
        QCoreApplication::postEvent(TheWaker(), new QEvent(QEvent::User));
}

std::string DemangledClassName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string full = status == 0 && name ? std::string(name.get()) : std::string(type.name());
    // The window class is the bare class name ("TViewForm"), without namespaces.
    size_t colon = full.rfind("::");
    return colon == std::string::npos ? full : full.substr(colon + 2);
}

void ForEachControl(TWinControl* root, const std::function<bool(TControl*)>& fn, bool& stop)
{
    for (int i = 0; i < root->ControlCount() && !stop; ++i) {
        TControl* c = root->Controls(i);
        if (fn(c)) {
            stop = true;
            return;
        }
        if (auto* wc = dynamic_cast<TWinControl*>(c))
            ForEachControl(wc, fn, stop);
    }
}

TControl* FindControlBy(TWinControl* root, const std::function<bool(TControl*)>& pred)
{
    TControl* found = nullptr;
    bool stop = false;
    ForEachControl(
        root,
        [&](TControl* c) {
            if (pred(c)) {
                found = c;
                return true;
            }
            return false;
        },
        stop);
    return found;
}

// The modal forms that run, the innermost last.
std::vector<TCustomForm*>& ModalForms()
{
    static std::vector<TCustomForm*> forms;
    return forms;
}

// What a window turned off by a modal form does not take: the mouse, keys, drops, hints and the
// window manager's close button. It still paints, and its timers and messages go on.
bool IsInputEvent(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::ToolTip:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    case QEvent::Close: return e->spontaneous();
    default: return false;
    }
}

// Installed on the application while a modal form runs: input for a form it turned off goes
// nowhere, as for a disabled window.
class ModalInputFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (!IsInputEvent(e) || !watched->isWidgetType())
            return false;
        auto* form = dynamic_cast<TCustomForm*>(static_cast<QWidget*>(watched)->window());
        if (!form || !form->DisabledByModal())
            return false;
        // A close request refused: left accepted, the toolkit would hide the window all the
        // same, under the modal form that still waits for it.
        if (e->type() == QEvent::Close)
            e->ignore();
        return true;
    }
};

ModalInputFilter* TheModalInputFilter()
{
    static ModalInputFilter* filter = new ModalInputFilter;
    return filter;
}

// A maximised window fills the screen's work area. A window manager makes it so; on a display
// without one nothing would, and a borderless form (the slide show's backdrop) takes that area
// itself, which is where a manager puts it too.
void FillWorkArea(TCustomForm* form)
{
    if (form->BorderStyle() != bsNone || QGuiApplication::platformName() == "offscreen")
        return;
    if (QScreen* screen = form->screen())
        form->setGeometry(screen->availableGeometry());
}

// The form whose OnActivate ran last and whose OnDeactivate has not run since: the active form
// as the program sees it, whichever way the activation came.
TCustomForm*& ActiveFormOfProgram()
{
    static TCustomForm* form = nullptr;
    return form;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(nullptr)
{
    if (AOwner)
        AOwner->InsertComponent(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    client_ = new FormClient(this);
    client_->setFocusPolicy(Qt::NoFocus);
    TWinControl::SetVisible(false);
    SetColor(clBtnFace);
    AllForms().push_back(this);
    ApplyWindowFlags();
    resize(320, 240);
    LayoutClient();
}

TCustomForm::~TCustomForm()
{
    if (OnDestroy)
        Guarded([this] { OnDestroy(this); });
    auto& forms = AllForms();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    auto& modal = ModalForms();
    modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
    if (ActiveFormOfProgram() == this)
        ActiveFormOfProgram() = nullptr;
    if (handle_)
        UnregisterFormWindow(handle_);
    if (Application->MainForm() == this)
        Application->mainForm_ = nullptr;
}

void TCustomForm::DoCreate()
{
    Register();
    if (OnCreate)
        Guarded([this] { OnCreate(this); });
}

void TCustomForm::Register()
{
    if (handle_)
        return;
    std::string cls = DemangledClassName(typeid(*this));
    handle_ = RegisterFormWindow(cls, Caption(), [this](unsigned msg) -> intptr_t {
        if (msg == WM_CLOSE)
            Guarded([this] { Close(); });
        return 0;
    });
}

void TCustomForm::SetCaption(const std::string& value)
{
    TControl::SetCaption(value);
    setWindowTitle(QString::fromStdString(value));
    if (handle_)
        SetFormWindowCaption(handle_, value);
}

void TCustomForm::SetColor(TColor value)
{
    TControl::SetColor(value);
    if (client_)
        client_->update();
}

QWidget* TCustomForm::ClientWidget() { return client_; }

int TCustomForm::ClientWidth() const { return width(); }

int TCustomForm::ClientHeight() const
{
    return height() - (menuBar_ && !menuBar_->isHidden() ? menuBar_->sizeHint().height() : 0);
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    QRect frame = frameGeometry();
    int dw = frame.width() - width(), dh = frame.height() - height();
    if (borderStyle_ != bsSizeable && borderStyle_ != bsSizeToolWin && borderStyle_ != bsNone) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    move(ALeft, ATop);
    resize(std::max(1, AWidth - dw), std::max(1, AHeight - dh));
    if (borderStyle_ != bsSizeable && borderStyle_ != bsSizeToolWin && borderStyle_ != bsNone)
        setFixedSize(size());
    LayoutClient();
}

void TCustomForm::LayoutClient()
{
    int mh = 0;
    if (menuBar_) {
        mh = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, width(), mh);
    }
    client_->setGeometry(0, mh, width(), std::max(0, height() - mh));
    if (overlay_)
        overlay_->setGeometry(0, 0, client_->width(), client_->height());
    AlignControls();
}

void TCustomForm::resizeEvent(QResizeEvent* e)
{
    LayoutClient();
    needsPaint_ = true;
    TControl::resizeEvent(e);
}

void TCustomForm::ApplyWindowFlags()
{
    bool wasVisible = isVisible();
    const bool wasActive = wasVisible && (ActiveFormOfProgram() == this || isActiveWindow());
    // A modal form that belongs to another is its dialog for the window system: transient for
    // it, which keeps it above it.
    Qt::WindowFlags f = owned_ ? Qt::Dialog : Qt::Window;
    if (borderStyle_ == bsNone) {
        f |= Qt::FramelessWindowHint;
    } else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderIcons_ & biSystemMenu) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (borderStyle_ != bsDialog) {
                if (borderIcons_ & biMinimize)
                    f |= Qt::WindowMinimizeButtonHint;
                if (borderIcons_ & biMaximize)
                    f |= Qt::WindowMaximizeButtonHint;
            }
        }
        if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin)
            f |= Qt::Tool;
        if (borderStyle_ != bsSizeable && borderStyle_ != bsSizeToolWin)
            f |= Qt::MSWindowsFixedSizeDialogHint;
        // A window that names none of the functions of its title bar is offered all of them by
        // the window manager, minimise and maximise included. A form without border icons keeps
        // the close of its title bar, which closes it as Alt+F4 does on the system's platform.
        if (!(f & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)))
            f |= Qt::WindowCloseButtonHint;
    }
    if (StaysOnTop())
        f |= Qt::WindowStaysOnTopHint;
    // New flags take a new window: Qt hides the old one and the form shows the new one at once.
    // The form itself stays shown, as a class-library form whose window is made again for a new
    // style: its OnHide and OnShow do not run.
    const bool remaking = remakingWindow_;
    remakingWindow_ = true;
    setWindowFlags(f);
    if (borderStyle_ != bsSizeable && borderStyle_ != bsSizeToolWin && borderStyle_ != bsNone)
        setFixedSize(size());
    else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (wasVisible)
        QWidget::show();
    // The new window of the active form takes the keyboard again: the old one took it along.
    if (wasActive && isVisible())
        activateWindow();
    remakingWindow_ = remaking;
}

void TCustomForm::SetBorderStyle(TBorderStyle value)
{
    borderStyle_ = value;
    ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons value)
{
    borderIcons_ = value;
    ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle value)
{
    if (value == formStyle_)
        return;
    formStyle_ = value;
    ApplyWindowFlags();
}

void TCustomForm::SetWindowState(TWindowState value)
{
    windowState_ = value;
    if (!isVisible())
        return;
    if (value == wsMaximized) {
        FillWorkArea(this);
        showMaximized();
    } else if (value == wsMinimized)
        showMinimized();
    else
        showNormal();
    LayoutClient();
}

void TCustomForm::SetMenu(TMainMenu* value)
{
    menu_ = value;
    if (value) {
        if (!menuBar_)
            menuBar_ = new QMenuBar(this);
        value->AttachMenuBar(menuBar_);
        menuBar_->show();
    } else if (menuBar_) {
        delete menuBar_;
        menuBar_ = nullptr;
    }
    LayoutClient();
}

void TCustomForm::SetVisible(bool value)
{
    if (value) {
        Register();
        if (!isVisible())
            activatedSinceShow_ = false;
        if (!shownOnce_) {
            shownOnce_ = true;
            if (position_ == poScreenCenter || position_ == poDesktopCenter) {
                SetBounds((ScreenWidth() - Width()) / 2, (ScreenHeight() - Height()) / 2, Width(), Height());
            } else if ((position_ == poMainFormCenter || position_ == poOwnerFormCenter) && Application->MainForm() &&
                       Application->MainForm() != this) {
                TCustomForm* m = Application->MainForm();
                SetBounds(m->Left() + (m->Width() - Width()) / 2, m->Top() + (m->Height() - Height()) / 2, Width(),
                          Height());
            }
        }
        // Qt shows a window's child widgets before it maps the window, and the first of them to
        // show starts the accessibility bridge, which connects to the session bus (or starts
        // one) first. So the first time a window shows, its client area with the controls on
        // it is shown right after the window has been mapped, before anything is painted: the
        // window appears without waiting for the bridge, and its first picture is the same.
        if (windowState_ == wsMaximized && !isVisible())
            FillWorkArea(this);
        const bool clientAfterMap = !testAttribute(Qt::WA_WState_Created) && !client_->isHidden();
        if (clientAfterMap)
            client_->hide();
        TControl::SetVisible(true);
        if (clientAfterMap) {
            client_->show();
            // Shown with its window from now on, as before.
            client_->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        }
        if (windowState_ == wsMaximized)
            showMaximized();
        else if (windowState_ == wsMinimized)
            showMinimized();
        LayoutClient();
        BringToFront();
        // Hidden while active and shown again before the window system told the toolkit that
        // it lost the focus, the window is still the toolkit's active one, and no activation
        // comes: the form takes it itself.
        if (isActiveWindow() && ActiveFormOfProgram() != this)
            WindowActivated();
    } else {
        const bool wasActive = isVisible() && (ActiveFormOfProgram() == this || isActiveWindow());
        TControl::SetVisible(false);
        // As on the system's platform, hiding the active form passes the activation on to
        // another form of the program (the innermost modal form, else the main form), also on a
        // display where nobody else would give it the keyboard.
        if (wasActive)
            if (TCustomForm* next = ModalOwner(this))
                next->TakeBackActivation();
    }
}

void TCustomForm::Show()
{
    SetVisible(true);
    BringToFront();
}

// The offscreen platform has no stacking of windows (and says so on every raise).
static bool CanRaiseWindows() { return QGuiApplication::platformName() != "offscreen"; }

void TCustomForm::PrepareWindow()
{
    if (!testAttribute(Qt::WA_WState_Created))
        winId();
}

void TCustomForm::BringToFront()
{
    if (CanRaiseWindows())
        raise();
    activateWindow();
}

void TCustomForm::SetFocus()
{
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

bool TCustomForm::Active() const { return isActiveWindow(); }

TCustomForm* TCustomForm::ModalOwner(const TCustomForm* except)
{
    auto usable = [except](TCustomForm* f) { return f && f != except && f->isVisible(); };
    for (TCustomForm* f : {ActiveFormOfProgram(), dynamic_cast<TCustomForm*>(QApplication::activeWindow())})
        if (usable(f) && !f->disabledByModal_)
            return f;
    const auto& modal = ModalForms();
    for (auto it = modal.rbegin(); it != modal.rend(); ++it)
        if (usable(*it))
            return *it;
    TCustomForm* main = Application->MainForm();
    return usable(main) ? main : nullptr;
}

bool TCustomForm::StaysOnTop() const { return formStyle_ == fsStayOnTop || ownerOnTop_; }

void TCustomForm::TakeBackActivation()
{
    if (!isVisible() || disabledByModal_)
        return;
    BringToFront();
    // Its own OnActivate opened the window that closed: that activation goes on.
    if (activating_) {
        ActiveFormOfProgram() = this;
        return;
    }
    WindowActivated();
}

void TCustomForm::BelongTo(TCustomForm* owner)
{
    const bool owned = owner != nullptr, onTop = owner && owner->StaysOnTop();
    if (owned != owned_ || onTop != ownerOnTop_) {
        owned_ = owned;
        ownerOnTop_ = onTop;
        ApplyWindowFlags();
    }
    if (owner) {
        PrepareWindow();
        owner->PrepareWindow();
        windowHandle()->setTransientParent(owner->windowHandle());
    } else if (QWindow* window = windowHandle()) {
        window->setTransientParent(nullptr);
    }
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        Guarded([&] { OnCloseQuery(this, canClose); });
    return canClose;
}

void TCustomForm::Close()
{
    if (modal_) {
        ModalResult = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    if (OnClose)
        Guarded([&] { OnClose(this, action); });
    if (action == caNone)
        return;
    if (Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case caHide: Hide(); break;
    case caMinimize: showMinimized(); break;
    case caFree: Release(); break;
    default: break;
    }
}

void TCustomForm::Release()
{
    QTimer::singleShot(0, [this] { delete this; });
}

void TCustomForm::CloseModal()
{
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        if (OnClose)
            Guarded([&] { OnClose(this, action); });
    }
    if (action == caNone)
        ModalResult = mrNone;
    else if (action == caFree)
        Release();
}

TModalResult TCustomForm::ShowModal()
{
    if (Visible())
        throw EInvalidOperation("Cannot make a visible window modal");
    ModalResult = mrNone;
    // The form that opened this one, found before this one is shown and the others turned off.
    QPointer<TCustomForm> owner = ModalOwner(this);
    modal_ = true;
    // The windows that are up now take no input until this form ends; a window this form shows
    // later (an options window, a list) takes input as usual.
    std::vector<QPointer<TCustomForm>> disabled;
    for (TCustomForm* f : AllForms())
        if (f != this && f->isVisible() && !f->disabledByModal_) {
            f->disabledByModal_ = true;
            disabled.emplace_back(f);
        }
    if (ModalForms().empty() && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(TheModalInputFilter());
    ModalForms().push_back(this);
    // Undone once the form ends, also when an exception leaves the loop.
    struct Ending {
        TCustomForm* form;
        std::vector<QPointer<TCustomForm>> disabled;
        bool done = false;
        void Run()
        {
            if (done)
                return;
            done = true;
            auto& modal = ModalForms();
            modal.erase(std::remove(modal.begin(), modal.end(), form), modal.end());
            if (modal.empty() && QCoreApplication::instance())
                QCoreApplication::instance()->removeEventFilter(TheModalInputFilter());
            for (QPointer<TCustomForm>& f : disabled)
                if (f)
                    f->disabledByModal_ = false;
            form->modal_ = false;
        }
        ~Ending() { Run(); }
    } ending{this, std::move(disabled)};
    // Undone once the form is hidden (or an exception ended it), for a later modeless showing.
    struct Belonging {
        TCustomForm* form;
        ~Belonging() { form->BelongTo(nullptr); }
    } belonging{this};
    BelongTo(owner);
    Show();
    // A form shown modally is the active window, whether or not the window system gives it the
    // focus: its activation comes now, before the messages run and the window is first painted
    // (a plotter window takes its size and loads its drawing there, so it is not drawn at its
    // old size first), and the window system's own, should it follow, adds nothing.
    if (!activatedSinceShow_ && isVisible())
        WindowActivated();
    Application->ProcessMessages();
    if (AutomationActive())
        RunModalScript();
    while (ModalResult == mrNone) {
        Application->HandleMessage();
        if (Application->Terminated())
            ModalResult = mrCancel;
        else if (ModalResult != mrNone)
            CloseModal();
    }
    // The other windows take input again before this one goes, so that one of them can take the
    // activation.
    ending.Run();
    TControl::SetVisible(false);
    // As on the system's platform, the form that opened this one is active again before the
    // code after ShowModal runs: its OnActivate cannot come later and undo what that code does.
    if (owner)
        owner->TakeBackActivation();
    return ModalResult;
}

bool TCustomForm::PressButton(const std::string& nameOrCaption)
{
    auto fits = [&](TControl* c) {
        return strcasecmp(c->Name.c_str(), nameOrCaption.c_str()) == 0 ||
               (!c->Caption().empty() && (c->Caption() == nameOrCaption || StripHotkey(c->Caption()) == nameOrCaption));
    };
    // A button before a label of the same caption ("Rotate" beside its "Rotate" button).
    TControl* c = FindControlBy(this, [&](TControl* c) { return c->IsWindowed() && fits(c); });
    if (!c)
        c = FindControlBy(this, fits);
    if (!c)
        return ChooseMenuItem(nameOrCaption);
    // As a person's press: the pointer comes onto the button before it is clicked.
    Guarded([c] { c->MouseMove(TShiftState(), c->Width() / 2, c->Height() / 2); });
    Guarded([c] { c->Click(); });
    return true;
}

// An item of the form's menu bar that a person could choose now: visible and enabled, under
// visible and enabled entries, named by its Name or by its caption path from the bar ("Menu/Print",
// with or without the '&' marks).
static TMenuItem* FindMenuChoice(TMenuItem* parent, const std::string& path, const std::string& raw,
                                 const std::string& wanted)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (!item->Visible() || !item->Enabled() || item->IsLine())
            continue;
        std::string itemPath = path + StripMenuHotkey(item->Caption());
        std::string itemRaw = raw + item->Caption();
        if (item->Count() > 0) {
            if (TMenuItem* found = FindMenuChoice(item, itemPath + "/", itemRaw + "/", wanted))
                return found;
        } else if (itemPath == wanted || itemRaw == wanted || strcasecmp(item->Name.c_str(), wanted.c_str()) == 0) {
            return item;
        }
    }
    return nullptr;
}

bool TCustomForm::ChooseMenuItem(const std::string& nameOrPath)
{
    TMenuItem* item = menu_ ? FindMenuChoice(menu_->Items(), "", "", nameOrPath) : nullptr;
    if (!item)
        return false;
    Guarded([item] { item->Click(); });
    return true;
}

TModalResult TCustomForm::RunModalScript()
{
    std::string steps;
    if (!TakeScript(steps))
        return mrNone;
    RunScriptSteps(steps);
    if (ModalResult == mrNone) {
        Close();
        if (ModalResult != mrNone)
            CloseModal();
        if (ModalResult == mrNone)
            ModalResult = mrCancel; // an automated run never waits for a person
    }
    return ModalResult;
}

void TCustomForm::RunScript()
{
    std::string steps;
    if (AutomationActive() && TakeScript(steps))
        RunScriptSteps(steps);
}

bool TCustomForm::TakeScript(std::string& steps)
{
    TAutomationRequest req;
    req.Kind = "Form";
    req.Caption = Caption();
    req.Name = Name;
    req.KeyedOnly = true;
    req.Default = "(modal)";
    bool stop = false;
    ForEachControl(
        this,
        [&](TControl* c) {
            if (dynamic_cast<TButton*>(c))
                req.Buttons.push_back(c->Name.empty() ? c->Caption() : c->Name);
            return false;
        },
        stop);
    TAutomationAnswer ans = AutomationAnswer(req);
    steps = ans.Value;
    return ans.FromScript;
}

void TCustomForm::RunScriptSteps(const std::string& steps)
{
    size_t start = 0;
    while (start <= steps.size() && ModalResult == mrNone && !Application->Terminated()) {
        size_t semi = steps.find(';', start);
        std::string step = Trim(steps.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        start = semi == std::string::npos ? steps.size() + 1 : semi + 1;
        if (step.empty())
            continue;
        size_t eq = step.find('=');
        size_t at = step.find('@');
        if (eq != std::string::npos) {
            std::string name = Trim(step.substr(0, eq));
            std::string value = step.substr(eq + 1);
            if (TControl* c = FindChildControl(name))
                Guarded([&] { c->SetAutomationValue(value); });
            else if (strcasecmp(name.c_str(), "Drop") == 0)
                DropScriptFiles(value);
        } else if (at != std::string::npos) {
            ClickScriptPoint(Trim(step.substr(0, at)), step.substr(at + 1));
        } else if (strcasecmp(step.c_str(), "Close") == 0) {
            Close();
        } else {
            PressButton(step);
        }
        Application->ProcessMessages();
        if (ModalResult != mrNone && modal_) {
            CloseModal();
        }
    }
}

void TCustomForm::DropScriptFiles(const std::string& paths)
{
    // As files dropped by a person: only on a form that takes drops at that moment.
    std::vector<std::string> files;
    for (const std::string& p : SplitString(paths, '|'))
        if (!Trim(p).empty())
            files.push_back(Trim(p));
    if (acceptDrops() && !files.empty() && OnDropFiles)
        Guarded([&] { OnDropFiles(this, files); });
}

void TCustomForm::ClickScriptPoint(const std::string& name, const std::string& point)
{
    TControl* c = FindChildControl(name);
    int x = 0, y = 0;
    if (!c || std::sscanf(point.c_str(), "%d,%d", &x, &y) != 2)
        return;
    // As a person's click: the pointer comes there, the left button goes down and up.
    Guarded([&] { c->MouseMove(TShiftState(), x, y); });
    Guarded([&] { c->MouseDown(mbLeft, ssLeft, x, y); });
    Guarded([&] { c->MouseUp(mbLeft, TShiftState(), x, y); });
}

void TCustomForm::Activate()
{
    if (OnActivate)
        OnActivate(this);
}

void TCustomForm::Deactivate()
{
    if (OnDeactivate)
        OnDeactivate(this);
}

void TCustomForm::Paint()
{
    if (OnPaint)
        OnPaint(this);
}

namespace {

// Settles the pending sizes of the controls inside parent, at every depth.
void ResolvePendingSizes(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        c->ResolvePendingSize();
        if (auto* w = dynamic_cast<TWinControl*>(c))
            ResolvePendingSizes(w);
    }
}

} // namespace

bool TCustomForm::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate: WindowActivated(); break;
    case QEvent::WindowDeactivate: WindowDeactivated(); break;
    case QEvent::UpdateRequest:
        // The window is about to be drawn: controls that put off measuring their content
        // while its updates were held take their sizes first.
        ResolvePendingSizes(this);
        break;
    default: break;
    }
    return TWinControl::event(e);
}

void TCustomForm::WindowActivated()
{
    // A window turned off by a modal form is not activated: the modal form is, as a click on a
    // disabled window brings up the window that holds it.
    if (disabledByModal_) {
        if (!ModalForms().empty() && ModalForms().back()->isVisible())
            ModalForms().back()->BringToFront();
        return;
    }
    activatedSinceShow_ = true;
    // The window system's activation of a form that was given its activation already.
    TCustomForm*& active = ActiveFormOfProgram();
    if (active == this)
        return;
    // The form active before loses the activation first, whether or not the window system
    // has told it yet; its own deactivation then adds nothing.
    if (active)
        active->WindowDeactivated();
    active = this;
    activating_ = true;
    Guarded([this] { Activate(); });
    activating_ = false;
}

void TCustomForm::WindowDeactivated()
{
    if (ActiveFormOfProgram() != this)
        return;
    ActiveFormOfProgram() = nullptr;
    Guarded([this] { Deactivate(); });
}

void TApplication::StartDueFontReader()
{
    if (!fontReaderDue_)
        return;
    fontReaderDue_ = false;
    StartReadingFonts();
}

namespace {

// Runs a task when a window of the window system is shown, and goes with the window if that
// never comes. Qt sends the window its show event once the widget has placed it, just before it
// asks for the map.
class TWindowShowWatch : public QObject {
public:
    TWindowShowWatch(QWindow* window, std::function<void()> task) : QObject(window), task_(std::move(task))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            deleteLater();
            if (auto task = std::move(task_))
                task();
        }
        return false;
    }

private:
    std::function<void()> task_;
};

} // namespace

void TCustomForm::showEvent(QShowEvent* e)
{
    // The font reader starts when the main form's window is about to be mapped, after the form
    // has been laid out and its window placed: started sooner, its work slowed theirs down.
    // Without a window of the window system yet, it starts here.
    if (Application && Application->MainForm() == this && Application->fontReaderDue_) {
        if (QWindow* window = windowHandle())
            new TWindowShowWatch(window, [] { Application->StartDueFontReader(); });
        else
            Application->StartDueFontReader();
    }
    if (!e->spontaneous() && !remakingWindow_ && OnShow)
        Guarded([this] { OnShow(this); });
    TWinControl::showEvent(e);
}

void TCustomForm::hideEvent(QHideEvent* e)
{
    if (!e->spontaneous() && !remakingWindow_ && OnHide)
        Guarded([this] { OnHide(this); });
    // A hidden form is no longer the active one; shown again, it is activated anew.
    if (!e->spontaneous() && !remakingWindow_)
        WindowDeactivated();
    TWinControl::hideEvent(e);
}

void TCustomForm::closeEvent(QCloseEvent* e)
{
    // The form decides itself whether and how it goes (OnCloseQuery, OnClose).
    e->ignore();
    Guarded([this] { Close(); });
}

void TCustomForm::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void TCustomForm::dragEnterEvent(QDragEnterEvent* e)
{
    if (acceptDrops() && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TCustomForm::dropEvent(QDropEvent* e)
{
    std::vector<std::string> files;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    if (files.empty())
        return;
    e->acceptProposedAction();
    if (OnDropFiles)
        Guarded([&] { OnDropFiles(this, files); });
}

int TCustomForm::HitTest(QPoint globalPos)
{
    TWMNCHitTest m;
    m.XPos = globalPos.x();
    m.YPos = globalPos.y();
    m.Result = HTCLIENT;
    if (OnNcHitTest)
        Guarded([&] { OnNcHitTest(this, m); });
    return m.Result;
}

void TCustomForm::StartCaptionDrag(QPoint globalPos)
{
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    dragOffset_ = globalPos - frameGeometry().topLeft();
}

void TCustomForm::CaptionDragTo(QPoint globalPos)
{
    QPoint p = globalPos - dragOffset_;
    move(p);
}

void TCustomForm::RestackOverlay()
{
    if (!overlay_)
        return;
    QWidget* lowestWindowed = nullptr;
    for (QObject* o : client_->children()) {
        auto* c = dynamic_cast<TControl*>(o);
        if (c && c->IsWindowed()) {
            lowestWindowed = c;
            break;
        }
    }
    if (lowestWindowed)
        overlay_->stackUnder(lowestWindowed);
    else
        overlay_->raise();
}

void TCustomForm::PaintClient(QWidget* client, const QRect& area)
{
    QPainter p(client);
    p.fillRect(area, QtColor(Color()));
}

void TCustomForm::PaintOverlay(QWidget* overlay, const QRect& area)
{
    FlushInvalid();
    PaintBacking(overlay, area);
}

void TCustomForm::FlushInvalid()
{
    if (invalid_.empty() || !backing_) {
        invalid_.clear();
        valid_.clear();
        return;
    }
    QRegion region;
    for (const TRect& r : invalid_)
        region += QRect(r.Left, r.Top, r.Width(), r.Height());
    for (const TRect& r : valid_)
        region -= QRect(r.Left, r.Top, r.Width(), r.Height());
    invalid_.clear();
    valid_.clear();
    if (region.isEmpty())
        return;
    TCanvas& c = *canvas_;
    TColor saved = c.Brush().Color();
    TBrushStyle savedStyle = c.Brush().Style();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clTransparentKey);
    for (const QRect& r : region)
        c.FillRect(Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
    c.Brush().SetColor(saved);
    c.Brush().SetStyle(savedStyle);
    if (OnPaint)
        Guarded([this] { Paint(); });
}

void TCustomForm::InvalidateRect(const TRect* r, bool)
{
    if (!r) {
        Invalidate();
        if (overlay_)
            overlay_->update();
        return;
    }
    invalid_.push_back(*r);
    if (overlay_)
        overlay_->update();
}

void TCustomForm::ValidateRect(const TRect* r)
{
    if (!r) {
        invalid_.clear();
        return;
    }
    valid_.push_back(*r);
}

void TCustomForm::UpdateWindow()
{
    FlushInvalid();
    if (overlay_)
        overlay_->repaint();
    client_->repaint();
}

void TCustomForm::BackingCreated()
{
    if (overlay_)
        return;
    overlay_ = new FormOverlay(this, client_);
    overlay_->setGeometry(0, 0, client_->width(), client_->height());
    overlay_->show();
    RestackOverlay();
}

void TCustomForm::UpdateScreen()
{
    if (overlay_)
        overlay_->update();
}

void TCustomForm::KeyToForm(WORD& key, TShiftState shift, QKeyEvent* e)
{
    if (e->type() == QEvent::KeyPress)
        Guarded([&] { KeyDown(key, shift); });
    else
        Guarded([&] { KeyUp(key, shift); });
}

static char KeyCharOf(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return '\r';
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    default: break;
    }
    QByteArray t = e->text().toLatin1();
    if (t.size() == 1 && t[0] != 0)
        return t[0];
    return 0;
}

bool TCustomForm::DispatchChildKey(TWinControl* target, QKeyEvent* e)
{
    WORD key = VirtualKeyOf(e->key());
    TShiftState shift = ShiftStateOf(e->modifiers(), QApplication::mouseButtons());
    if (key == 0 && e->text().isEmpty())
        return false;
    if (key != 0) {
        if (KeyPreview && target != this) {
            KeyToForm(key, shift, e);
            if (key == 0)
                return true;
        }
        if (e->type() == QEvent::KeyPress)
            Guarded([&] { target->KeyDown(key, shift); });
        else
            Guarded([&] { target->KeyUp(key, shift); });
        if (key == 0)
            return true;
    }
    if (e->type() != QEvent::KeyPress)
        return false;
    char ch = KeyCharOf(e);
    if (ch) {
        if (KeyPreview && target != this) {
            Guarded([&] { KeyPress(ch); });
            if (ch == 0)
                return true;
        }
        Guarded([&] { target->KeyPress(ch); });
        if (ch == 0)
            return true;
    }
    // Enter presses the focused button or else the default button; Escape the cancel button.
    if (key == VK_RETURN || key == VK_ESCAPE) {
        if (key == VK_RETURN)
            if (auto* b = dynamic_cast<TButton*>(target)) {
                Guarded([b] { b->Click(); });
                return true;
            }
        TControl* b = FindControlBy(this, [&](TControl* c) {
            auto* btn = dynamic_cast<TButton*>(c);
            return btn && btn->Showing() && btn->Enabled() && (key == VK_RETURN ? btn->Default : btn->Cancel);
        });
        if (b) {
            Guarded([b] { b->Click(); });
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication() : TComponent(nullptr) {}

void TApplication::Initialize(int argc, char** argv)
{
    if (initialized_)
        return;
    initialized_ = true;
    // Text measured before the program block ran may have made the graphics layer's own
    // application, which cannot carry widgets; it gives way to the real one.
    if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        IsPrivateGuiApplication())
        delete QCoreApplication::instance();
    // Read first: it takes its variable out of the environment, and nothing may change the
    // environment once the font reader runs (the font configuration reads it, and getenv
    // meeting a setenv or unsetenv of another thread can crash).
    const int show = StartupShow();
    // The font configuration is read on a thread of its own once the application object and the
    // program's forms exist, while the main window is shown (see Run); the first font waits for
    // it. Only a program's own start does that: tests (which make the application without a
    // command line) go on setting environment variables.
    readFontsAtRun_ = argc > 0 && argv;
    if (!QCoreApplication::instance()) {
        static int qtArgc = 1;
        static char name[] = "Morvantis";
        static char* qtArgv[] = {name, nullptr};
        if (argc > 0 && argv) {
            static int keptArgc = argc;
            new QApplication(keptArgc, argv);
        } else {
            new QApplication(qtArgc, qtArgv);
        }
    }
    SetMainThread();
    InstallHooks();
    Register();
    showCommand_ = show;
    // A program (not a test, which makes the application without a command line) closes on
    // SIGTERM, SIGHUP and SIGINT as on a close request to its application window.
    if (argc > 0 && argv)
        InstallCloseSignals([this] {
            TControl::Guarded([this] {
                if (mainForm_)
                    mainForm_->Close();
                else
                    Terminate();
            });
        });
}

void TApplication::InstallHooks()
{
    // The waker must live on this (the UI) thread, whose event loop delivers what is posted to it.
    TheWaker()->moveToThread(QCoreApplication::instance()->thread());
    SetSynchronizeWakeup(WakeEventLoop);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, TheWaker(), [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive && OnActivate)
                TControl::Guarded([this] { OnActivate(this); });
            else if (s != Qt::ApplicationActive && OnDeactivate)
                TControl::Guarded([this] { OnDeactivate(this); });
        });
    }
}

void TApplication::Register()
{
    if (handle_)
        return;
    handle_ = RegisterFormWindow("TApplication", Title(), [this](unsigned msg) -> intptr_t {
        if (msg == WM_CLOSE && mainForm_)
            TControl::Guarded([this] { mainForm_->Close(); });
        return 0;
    });
}

void TApplication::FormCreated(TCustomForm* form)
{
    if (!mainForm_)
        mainForm_ = form;
    form->DoCreate();
}

void TApplication::Run()
{
    // While the main form is shown, the font reader reads the font configuration and fills the
    // toolkit's font database: the program ends through the loop below, which waits for it. It
    // starts once the main form's window has been made, just before the window is mapped (see
    // TCustomForm::showEvent), or after the show at the latest: run beside the making of the
    // application object, the forms or the window (none of which needs fonts), its file and
    // memory work held theirs up by more than it saved.
    ApplicationReadyForFonts();
    fontReaderDue_ = readFontsAtRun_;
    if (mainForm_ && ShowMainForm && showCommand_ != 0) {
        if (showCommand_ == 2 || showCommand_ == 6 || showCommand_ == 7)
            mainForm_->SetWindowState(wsMinimized);
        else if (showCommand_ == 3)
            mainForm_->SetWindowState(wsMaximized);
        mainForm_->Show();
        // The show commands that activate a window make the main form the active window at
        // once, whether or not the window system gives it the focus: its activation comes
        // before the messages run and before it is first painted (the viewer does its start-up
        // work there, as on Windows, where showing the window activates it), and the window
        // system's own, should it follow, adds nothing.
        const bool activates = showCommand_ != 4 && showCommand_ != 6 && showCommand_ != 7 && showCommand_ != 8;
        if (activates && !mainForm_->activatedSinceShow_ && mainForm_->isVisible())
            mainForm_->WindowActivated();
    }
    StartDueFontReader();
    while (!terminated_)
        HandleMessage();
    // The font reader may still be filling the toolkit's font database: it is done before the
    // toolkit goes with the program's end.
    WaitForFonts();
}

void TApplication::ProcessMessages()
{
    if (PaintInProgress())
        return; // a handler called from inside a paint; the event loop goes on after it
    CheckSynchronize();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    CheckSynchronize();
}

void TApplication::HandleMessage()
{
    CheckSynchronize();
    if (terminated_ || !QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    CheckSynchronize();
}

void TApplication::Terminate()
{
    terminated_ = true;
    // As the quit message does on Windows, the end takes down every loop that waits for the
    // user; modal forms see Terminated themselves.
    CancelWaiting();
}

void TApplication::CancelWaiting()
{
    // On the thread of their loops, once the handler that asks has returned to one of them.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                while (QWidget* popup = QApplication::activePopupWidget())
                    if (!popup->close())
                        break;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
                        dialog->reject();
                // The innermost first; each ends its loop as its close button would.
                const std::vector<TCustomForm*> modal = ModalForms();
                for (auto f = modal.rbegin(); f != modal.rend(); ++f)
                    (*f)->Close();
            },
            Qt::QueuedConnection);
    WakeEventLoop();
}

std::string TApplication::Title() const
{
    if (titleSet_)
        return title_;
    std::string name = ExtractFileName(ExeName());
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void TApplication::SetTitle(const std::string& value)
{
    title_ = value;
    titleSet_ = true;
    if (handle_)
        SetFormWindowCaption(handle_, value);
}

std::string TApplication::ExeName() const { return ParamStr(0); }

bool TApplication::Active() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void TApplication::HandleException(std::exception_ptr e)
{
    if (OnException) {
        OnException(this, e);
        return;
    }
    ShowException(e);
}

void TApplication::ShowException(std::exception_ptr e)
{
    std::string msg;
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        return;
    } catch (const std::exception& ex) {
        msg = ex.what();
    } catch (...) {
        msg = "Unknown exception";
    }
    // The class library ends the shown text with a full stop unless it ends in punctuation.
    if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.')
        msg += '.';
    MessageBox(msg, Title(), MB_OK | MB_ICONSTOP);
}

void TApplication::Minimize()
{
    for (TCustomForm* f : AllForms())
        if (f->isVisible())
            f->showMinimized();
}

void TApplication::Restore()
{
    for (TCustomForm* f : AllForms())
        if (f->isMinimized())
            f->showNormal();
}

void TApplication::BringToFront()
{
    if (mainForm_)
        mainForm_->BringToFront();
}

// ---------------------------------------------------------------------------------------------
// TScreen

int TScreen::Width() const { return ScreenWidth(); }
int TScreen::Height() const { return ScreenHeight(); }
int TScreen::Depth() const { return ScreenDepth(); }
int TScreen::PixelsPerInch() const { return ScreenPixelsPerInch(); }

void TScreen::SetCursor(TCursor value)
{
    cursor_ = value;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (value == crDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(QCursor(QtCursorShape(value)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(QtCursorShape(value)));
    }
}

void TScreen::PrepareCursor(TCursor value)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || value == crDefault)
        return;
    // The window system keeps a cursor once it was made for any window: one made for a window
    // of no size that is never mapped serves every later use of the same shape.
    QWindow window;
    window.resize(1, 1);
    window.create();
    window.setCursor(QCursor(QtCursorShape(value)));
}

int TScreen::FormCount() const { return int(AllForms().size()); }

TCustomForm* TScreen::Forms(int i) const { return AllForms().at(size_t(i)); }

TModalOwner::TModalOwner() : owner_(TCustomForm::ModalOwner()) {}

TModalOwner::~TModalOwner()
{
    if (owner_)
        owner_->TakeBackActivation();
}

QWidget* TModalOwner::Window() const { return owner_.data(); }

void TModalOwner::Place(QWidget* dialog) const
{
    if (owner_ && owner_->StaysOnTop())
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

TCustomForm* TScreen::ActiveForm() const
{
    QWidget* w = QApplication::activeWindow();
    return w ? dynamic_cast<TCustomForm*>(w) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Window calls on handles

void InvalidateRect(HWND wnd, const TRect* r, bool erase)
{
    if (auto* form = dynamic_cast<TCustomForm*>(FindControl(wnd)))
        form->InvalidateRect(r, erase);
    else if (TWinControl* c = FindControl(wnd))
        c->Invalidate();
}

void ValidateRect(HWND wnd, const TRect* r)
{
    if (auto* form = dynamic_cast<TCustomForm*>(FindControl(wnd)))
        form->ValidateRect(r);
}

void UpdateWindow(HWND wnd)
{
    if (auto* form = dynamic_cast<TCustomForm*>(FindControl(wnd)))
        form->UpdateWindow();
    else if (TWinControl* c = FindControl(wnd))
        c->Update();
}

bool SetCursorPos(int X, int Y)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QCursor::setPos(X, Y);
    return true;
}

bool GetCursorPos(TPoint& P)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QPoint p = QCursor::pos();
    P = Point(p.x(), p.y());
    return true;
}
