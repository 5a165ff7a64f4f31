// Forms on the offscreen platform: modal runs with their Ok answer, closing, activation, keys,
// programmatic changes firing their events, menus.

#include "UiTestSupport.h"

#include "platform/graphics/Fonts.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <memory>

using uitest::RunUntil;
using uitest::Script;

// Tests the form layer: modal runs, closing, activation, keys, events fired by changes made in
// code, layout, menus, dialogs, dropping files and dragging a window. TOptionsForm is a small
// Ok/Cancel window that several tests reuse; its public Ok and Activations fields are read after
// ShowModal returns. ShowModal does not return until the form closes, so the tests act inside the
// modal run from QTimer single-shots. Script objects answer windows in place of a person and log
// each window they were asked about. The tests read that log.
static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace {

// An option window in the system's style: Ok / Cancel set a public answer and close.
class TOptionsForm : public TForm {
public:
    // The names "OptionsForm", "Edit1", "Button1" and the captions are what Script lines and their
    // log match against, so renaming any of them changes what a script reaches.
    TOptionsForm()
    {
        Name = "OptionsForm";
        SetCaption("Options");
        SetBorderStyle(bsSingle);
        SetPosition(poScreenCenter);
        SetClientWidth(200);
        SetClientHeight(80);
        Edit1 = new TEdit(this);
        Edit1->Name = "Edit1";
        Button1 = new TButton(this);
        Button1->Name = "Button1";
        Button1->SetCaption("Ok");
        // bind_front fixes the member function to this form, so the button's handler takes only
        // the sender.
        Button1->OnClick = std::bind_front(&TOptionsForm::Button1Click, this);
        Button2 = new TButton(this);
        Button2->Name = "Button2";
        Button2->SetCaption("Cancel");
        Button2->OnClick = std::bind_front(&TOptionsForm::Button2Click, this);
        Button2->SetLeft(100);
        // Ok is cleared on every activation, so each modal run starts with no answer, and a click
        // made before activation would be overwritten.
        OnActivate = [this](TObject*) {
            Ok = false;
            ++Activations;
        };
    }
    void Button1Click(TObject*)
    {
        // Ok is set before Close because a plain Close on a modal form gives mrCancel. The field
        // is the only record that Ok was pressed.
        Ok = true;
        Close();
    }
    void Button2Click(TObject*)
    {
        Ok = false;
        Close();
    }
    TEdit* Edit1;
    TButton* Button1;
    TButton* Button2;
    bool Ok = false;
    int Activations = 0;
};

// Calls back whenever the watched widget is shown.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* watched, std::function<void()> shown) : shown_(std::move(shown))
    {
        // The watcher must live no longer than the watched widget, or that widget would keep
        // filtering through a destroyed object.
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            shown_();
        // Returning false lets the Show event reach the widget as well. The watcher only observes.
        return false;
    }

private:
    std::function<void()> shown_;
};

} // namespace

TEST(Forms, ModalFormReturnsItsOkWhenTheUserPressesOk)
{
    TOptionsForm form;
    // The person presses Ok once the window is there (after its activation reset the answer).
    TNotifyEvent activate = form.OnActivate;
    // The wrapper runs the original handler first, so its reset of Ok comes before the click. The
    // 10 ms timer fires inside ShowModal's own loop.
    form.OnActivate = [&](TObject* s) {
        activate(s);
        QTimer::singleShot(10, [&] { form.Button1->Click(); });
    };
    TModalResult r = form.ShowModal();
    EXPECT_EQ(r, mrCancel); // Close on a modal form answers mrCancel; the form's Ok tells
    EXPECT_TRUE(form.Ok);
    EXPECT_FALSE(form.Visible());
    EXPECT_GE(form.Activations, 1);
}

TEST(Forms, ModalResultOfAButton)
{
    TOptionsForm form;
    // With a ModalResult on the button and its OnClick removed, the click does not call Close
    // (which would give mrCancel). The button's value becomes ShowModal's result.
    form.Button2->ModalResult = mrYes;
    form.Button2->OnClick = nullptr;
    QTimer::singleShot(20, [&] { form.Button2->Click(); });
    EXPECT_EQ(form.ShowModal(), mrYes);
}

TEST(Forms, ScriptedModalAnswerSetsFieldsAndPressesAButton)
{
    TOptionsForm form;
    // A line reads "window name => field=value; button caption". When ShowModal starts, the script
    // finds "Options", sets Edit1 to "150" and presses Ok, so no timer is needed.
    Script script("Options => Edit1=150; Ok\n");
    form.ShowModal();
    EXPECT_TRUE(form.Ok);
    EXPECT_EQ(form.Edit1->Text(), "150");
    EXPECT_NE(script.Log().find("kind=Form\tcaption=Options\tname=OptionsForm"), std::string::npos) << script.Log();

    // An answer for another window is left for it; this one runs as usual (here a person
    // presses Cancel).
    Script other("Resize => Button1\n");
    QTimer::singleShot(50, [&] { form.Button2->Click(); });
    form.ShowModal();
    EXPECT_FALSE(form.Ok);
    EXPECT_NE(other.Log().find(
                  "caption=Options\tname=OptionsForm\ttext=\tbuttons=Button1,Button2\tanswer=(modal)\tsource=default"),
              std::string::npos)
        << other.Log();
}

namespace {

// A press of the left button on the form's client area, as the window system hands it on.
void PressOn(TForm& form)
{
    QWidget* client = form.ClientWidget();
    // (5, 5) is in client coordinates. mapToGlobal gives the matching screen point, which the
    // event also carries.
    QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, client->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the event at once, so the caller can check the press counters right after
    // PressOn returns.
    QCoreApplication::sendEvent(client, &press);
    // The release carries Qt::NoButton because no button is still held once it is let go.
    QMouseEvent release(QEvent::MouseButtonRelease, at, client->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(client, &release);
}

} // namespace

TEST(Forms, AModalFormTurnsOffTheWindowsThatAreUpButNotThoseItShowsLater)
{
    TForm before, later;
    int beforePresses = 0, laterPresses = 0;
    before.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++beforePresses; };
    later.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++laterPresses; };
    before.Show();
    TOptionsForm modal;
    bool disabledInside = false, laterDisabled = true;
    modal.OnActivate = [&](TObject*) {
        // All of this runs from inside the modal run, so "before" was already up when the modal
        // form started, while "later" is shown only afterwards.
        QTimer::singleShot(10, [&] {
            later.Show();
            PressOn(before);
            PressOn(later);
            disabledInside = before.DisabledByModal();
            laterDisabled = later.DisabledByModal();
            modal.Close();
        });
    };
    modal.ShowModal();
    EXPECT_TRUE(disabledInside);
    EXPECT_FALSE(laterDisabled);
    // The press on "before" was dropped while the modal form ran; the press on "later" went
    // through.
    EXPECT_EQ(beforePresses, 0);
    EXPECT_EQ(laterPresses, 1);
    // Once the modal form ends, the window takes input again.
    EXPECT_FALSE(before.DisabledByModal());
    PressOn(before);
    EXPECT_EQ(beforePresses, 1);
}

TEST(Forms, AModalFormIsActivatedOnceWhetherOrNotTheWindowSystemActivatesIt)
{
    // The loop runs once with the window system's activation and once with NoActivation holding it
    // back. Either way the form must be activated exactly once, neither missed nor doubled.
    for (bool windowSystemActivates : {true, false}) {
        TOptionsForm form;
        std::unique_ptr<uitest::NoActivation> none;
        if (!windowSystemActivates)
            none = std::make_unique<uitest::NoActivation>(&form);
        // The 200 ms leave the activation time to arrive before the click ends the run.
        QTimer::singleShot(200, [&] { form.Button1->Click(); });
        form.ShowModal();
        EXPECT_EQ(form.Activations, 1) << windowSystemActivates;
    }
}

TEST(Forms, CloseRunsCloseQueryAndOnClose)
{
    TForm form;
    form.SetCaption("Closer");
    form.Show();
    bool allow = false;
    int closes = 0;
    form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = allow; };
    form.OnClose = [&](TObject*, TCloseAction& action) {
        ++closes;
        action = caHide;
    };
    // OnCloseQuery leaves canClose false, so the form stays up and OnClose is never reached.
    form.Close();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(closes, 0);
    allow = true;
    form.Close();
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(closes, 1);

    form.Show();
    // caNone cancels the close from inside OnClose, even though OnCloseQuery now allows it.
    form.OnClose = [&](TObject*, TCloseAction& action) { action = caNone; };
    form.Close();
    EXPECT_TRUE(form.Visible());
}

TEST(Forms, AShownFormWhoseStyleOrBorderChangesStaysShownWithoutOnHideOrOnShow)
{
    TForm form;
    std::vector<std::string> fired;
    form.OnShow = [&](TObject*) { fired.push_back("show"); };
    form.OnHide = [&](TObject*) { fired.push_back("hide"); };
    form.Show();
    EXPECT_EQ(fired, std::vector<std::string>{"show"});
    fired.clear();
    // Each change makes the form's window again.
    form.SetFormStyle(fsStayOnTop);
    form.SetBorderStyle(bsNone);
    form.SetBorderIcons(0);
    form.SetFormStyle(fsNormal);
    EXPECT_TRUE(form.Visible());
    // gtest evaluates the streamed message only when the check fails, so front() is called only
    // when fired is non-empty.
    EXPECT_TRUE(fired.empty()) << fired.front();
    // Hidden and shown by the program, the form fires both again.
    form.Hide();
    form.Show();
    EXPECT_EQ(fired, (std::vector<std::string>{"hide", "show"}));
}

TEST(Forms, AFormsControlsShowAfterItsWindowIsMappedAndWithItAfterwards)
{
    TForm form;
    auto* panel = new TPanel(&form);
    auto* label = new TLabel(panel);
    auto* hidden = new TButton(&form);
    hidden->SetVisible(false);
    // Whether the form's window was up when the panel was shown, every time it was.
    std::vector<bool> windowUpAtShow;
    // Each entry records whether the form's window was already visible when the panel got its Show
    // event. The expected {true} means the panel is shown after the window is mapped, not before.
    ShowWatcher watcher(panel,
                        [&] { windowUpAtShow.push_back(form.windowHandle() && form.windowHandle()->isVisible()); });
    form.Show();
    EXPECT_EQ(windowUpAtShow, std::vector<bool>{true});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    // Hidden and shown again, the controls come and go with the window.
    form.Hide();
    EXPECT_FALSE(panel->isVisible());
    form.Show();
    EXPECT_EQ(windowUpAtShow.size(), 2u);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    hidden->SetVisible(true);
    // A control hidden in code stays hidden across the form's Show, and appears once it is made
    // visible itself.
    EXPECT_TRUE(hidden->isVisible());
}

TEST(Forms, ProgrammaticChangesFireTheirEvents)
{
    TForm form;
    std::vector<std::string> fired;
    auto* check = new TCheckBox(&form);
    check->OnClick = [&](TObject*) { fired.push_back("check"); };
    auto* r1 = new TRadioButton(&form);
    auto* r2 = new TRadioButton(&form);
    r1->OnClick = [&](TObject*) { fired.push_back("r1"); };
    r2->OnClick = [&](TObject*) { fired.push_back("r2"); };
    auto* edit = new TEdit(&form);
    edit->OnChange = [&](TObject*) { fired.push_back("edit:" + edit->Text()); };
    auto* bar = new TTrackBar(&form);
    bar->SetMax(100);
    bar->OnChange = [&](TObject*) { fired.push_back("bar:" + std::to_string(bar->Position())); };
    auto* group = new TRadioGroup(&form);
    group->Items().Add("One");
    group->Items().Add("Two");
    group->OnClick = [&](TObject*) { fired.push_back("group:" + std::to_string(group->ItemIndex())); };

    struct Step {
        std::function<void()> act;
        std::vector<std::string> expect;
    };
    // Each step starts with an empty list, so a step expects only its own events. Setting a value
    // the control already has fires nothing. The two radio buttons share the form, so checking r2
    // unchecks r1. Position 500 is clamped to Max 100, and the event reports 100.
    const Step steps[] = {
        {[&] { check->SetChecked(true); }, {"check"}},  {[&] { check->SetChecked(true); }, {}}, // unchanged: no event
        {[&] { check->SetChecked(false); }, {"check"}}, {[&] { r1->SetChecked(true); }, {"r1"}},
        {[&] { r2->SetChecked(true); }, {"r2"}}, // unchecks r1 without its event
        {[&] { r2->SetChecked(false); }, {}},     // unchecking fires nothing
        {[&] { edit->SetText("90"); }, {"edit:90"}},    {[&] { edit->SetText("90"); }, {}},
        {[&] { bar->SetPosition(90); }, {"bar:90"}},    {[&] { bar->SetPosition(500); }, {"bar:100"}},
        {[&] { group->SetItemIndex(1); }, {"group:1"}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        fired.clear();
        steps[i].act();
        EXPECT_EQ(fired, steps[i].expect) << "step " << i;
    }
    EXPECT_FALSE(r1->Checked());
}

TEST(Forms, EditChangeHandlerMayRewriteTheText)
{
    // The rotate window normalises its angle inside the change handler.
    TForm form;
    auto* edit = new TEdit(&form);
    int calls = 0;
    edit->OnChange = [&](TObject*) {
        ++calls;
        // Traced with "450": abs(450) % 360 = 90, so the handler sets "90". If that fires the
        // handler again, it finds 90 and sets the same text, and an unchanged text fires nothing
        // (see the steps above). So the calls stay within the bound.
        int v = std::abs(std::atoi(edit->Text().c_str())) % 360;
        edit->SetText(std::to_string(v));
    };
    edit->SetText("450");
    EXPECT_EQ(edit->Text(), "90");
    EXPECT_LE(calls, 3);
}

TEST(Forms, KeysReachTheFormThroughKeyPreviewAndEnterPressesTheDefaultButton)
{
    TOptionsForm form;
    form.Show();
    std::vector<WORD> keys;
    // With KeyPreview on, the form's OnKeyDown sees keys sent to its controls, with the form
    // itself as the sender.
    form.KeyPreview = true;
    form.OnKeyDown = [&](TObject* sender, WORD& key, TShiftState) {
        EXPECT_EQ(sender, &form);
        keys.push_back(key);
    };
    form.Edit1->SetFocus();
    // The queued focus change is processed first, so the keys that follow arrive at a focused
    // edit.
    Application->ProcessMessages();
    int presses = 0;
    form.Button1->Default = true;
    form.Button1->OnClick = [&](TObject*) { ++presses; };
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // The keys go to the edit's focus proxy, the Qt widget that takes keyboard focus on the edit's
    // behalf.
    QCoreApplication::sendEvent(form.Edit1->focusProxy(), &right);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(form.Edit1->focusProxy(), &enter);
    // Right only reaches the form. Return reaches the form and then presses Button1, because it is
    // the Default button.
    EXPECT_EQ(keys, (std::vector<WORD>{VK_RIGHT, VK_RETURN}));
    EXPECT_EQ(presses, 1);

    // A handler that zeroes the key swallows it.
    form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) { key = 0; };
    QKeyEvent enter2(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(form.Edit1->focusProxy(), &enter2);
    // A zeroed Return never reaches the default button, so the count stays at 1.
    EXPECT_EQ(presses, 1);
}

TEST(Forms, AlignedControlsFillTheClientArea)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetClientWidth(395);
    form.SetClientHeight(240);
    auto* bar = new TPanel(&form);
    bar->SetHeight(20);
    bar->SetAlign(alTop);
    auto* image = new TImage(&form);
    image->SetAlign(alClient);
    EXPECT_EQ(form.ClientWidth(), 395);
    EXPECT_EQ(form.ClientHeight(), 240);
    // Taking Rect as left, top, right, bottom: the alTop panel spans the full width with its
    // height of 20, and the alClient image fills the rest, from y 20 to 240.
    EXPECT_EQ(bar->BoundsRect(), Rect(0, 0, 395, 20));
    EXPECT_EQ(image->BoundsRect(), Rect(0, 20, 395, 240));
    form.SetClientWidth(500);
    // Changing the client width lays the controls out again, so the image follows to 500.
    EXPECT_EQ(image->Width(), 500);
}

TEST(Forms, PopupMenuAnsweredByScriptClicksTheItemWithItself)
{
    TForm form;
    auto* menu = new TPopupMenu(&form);
    menu->Name = "PopupMenu1";
    TObject* sender = nullptr;
    auto handler = [&](TObject* s) { sender = s; };
    // AddItem takes the caption, the handler and the item's name. The script names items by
    // caption without the "&", and a submenu item by its path ("Save as/Bmp").
    TMenuItem* open = menu->Items()->AddItem("&Open", handler, "N2");
    TMenuItem* saveAs = menu->Items()->AddItem("Save as");
    TMenuItem* bmp = saveAs->AddItem("Bmp", handler, "Bmp1");
    TMenuItem* hidden = menu->Items()->AddItem("Save Animation", handler, "N9");
    hidden->SetVisible(false);
    bool popped = false;
    menu->OnPopup = [&](TObject*) { popped = true; };

    // Each line answers one Popup call, in order. The handler receives the clicked item as its
    // sender.
    Script script("PopupMenu1 => Save as/Bmp\nPopupMenu1 => Open\nPopupMenu1 => Save Animation\n");
    menu->Popup(10, 20);
    EXPECT_TRUE(popped);
    EXPECT_EQ(sender, bmp);
    menu->Popup(10, 20);
    EXPECT_EQ(sender, open);
    sender = nullptr;
    menu->Popup(10, 20); // a hidden item cannot be chosen
    EXPECT_EQ(sender, nullptr);
    std::string log = script.Log();
    // The logged buttons list only the visible items that can be chosen, by path. "Save as"
    // appears only as "Save as/Bmp", and the hidden "Save Animation" is absent.
    EXPECT_NE(log.find("kind=Popup\tcaption=Popup\tname=PopupMenu1\ttext=\tbuttons=Open,Save as/Bmp\t"),
              std::string::npos)
        << log;
}

TEST(Forms, FilterStringsSplitIntoEntries)
{
    // The filter alternates description and masks, separated by "|". A masks field splits at ";"
    // into separate masks.
    auto entries = ParseFilter("Bitmaps (*.bmp)|*.bmp|MetaFile (*.wmf;*.emf)|*.wmf;*.emf");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Description, "Bitmaps (*.bmp)");
    EXPECT_EQ(entries[0].Masks, (std::vector<std::string>{"*.bmp"}));
    EXPECT_EQ(entries[1].Masks, (std::vector<std::string>{"*.wmf", "*.emf"}));

    // The first line answers the first Execute with a path, so Execute returns true and FileName
    // takes it. "Cancel" answers the second, which returns false.
    Script script("/tmp/x/picture.bmp\nCancel\n");
    TSaveDialog dlg;
    dlg.Filter = "Bitmaps (*.bmp)|*.bmp";
    dlg.Title = "Save Picture As...";
    dlg.InitialDir = "/tmp/x";
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName, "/tmp/x/picture.bmp");
    EXPECT_FALSE(dlg.Execute());
    EXPECT_NE(
        script.Log().find("kind=SaveDialog\tcaption=Save Picture As...\ttext=\tbuttons=Open/Save,Cancel\t"
                          "title=Save Picture As...\tfilter=Bitmaps (*.bmp)|*.bmp\tfilterindex=1\tinitialdir=/tmp/x"),
        std::string::npos)
        << script.Log();
}

TEST(Forms, WindowCanvasReportsTheScreenAndScreenFollowsTheOverride)
{
    // The value is width x height x bits per pixel: 1024, 768 and 8. BITSPIXEL times PLANES gives
    // 8.
    setenv("MORVANTIS_SCREEN", "1024x768x8", 1);
    TForm form;
    EXPECT_EQ(GetDeviceCaps(form.Canvas(), BITSPIXEL) * GetDeviceCaps(form.Canvas(), PLANES), 8);
    EXPECT_EQ(Screen->Width(), 1024);
    EXPECT_EQ(Screen->Height(), 768);
    setenv("MORVANTIS_SCREEN", "800x600x24", 1);
    // The same canvas reports 24 once the variable changes, so the value is read again when asked.
    EXPECT_EQ(GetDeviceCaps(form.Canvas(), BITSPIXEL), 24);
    // Removing the variable keeps the made-up screen from reaching later tests.
    unsetenv("MORVANTIS_SCREEN");
}

TEST(Forms, DroppedFilesReachTheHandlerWithFullPaths)
{
    TForm form;
    form.Show();
    std::vector<std::string> got;
    form.OnDropFiles = [&](TObject*, const std::vector<std::string>& files) { got = files; };
    // Without DragAcceptFiles(true) the form is not expected to accept the drag. With it, the
    // entering drag is accepted and the local file URLs reach OnDropFiles as full paths, with the
    // space in "a b" restored.
    form.DragAcceptFiles(true);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a b/one.bmp"), QUrl::fromLocalFile("/tmp/two.gif")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a b/one.bmp", "/tmp/two.gif"}));
}

TEST(Forms, CaptionAnswerOfTheHitTestDragsABorderlessWindow)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 100, 200, 150);
    auto* image = new TImage(&form);
    image->SetAlign(alClient);
    bool moveMode = true;
    int downs = 0;
    image->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    // Answering HTCAPTION makes a press on the image act like a press on a title bar, so the drag
    // moves the window. The move of (30, 20) takes it from (100, 100) to (130, 120), and the image
    // never sees the press.
    form.OnNcHitTest = [&](TObject*, TWMNCHitTest& m) {
        if (moveMode)
            m.Result = HTCAPTION;
    };
    form.Show();
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QPoint local = image->mapFromGlobal(global);
        QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(image, &e);
    };
    QPoint start = image->mapToGlobal(QPoint(50, 50));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(30, 20), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(form.Left(), 130);
    EXPECT_EQ(form.Top(), 120);
    EXPECT_EQ(downs, 0); // the drag is not a click on the picture

    moveMode = false;
    // With the hit test left unanswered, the press reaches the image's OnMouseDown.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    EXPECT_EQ(downs, 1);
}

TEST(Forms, ChildrenFollowTheParentsColourAndFontUntilTheirOwnIsSet)
{
    TForm form;
    auto* panel = new TPanel(&form);
    auto* plain = new TLabel(panel);
    auto* own = new TLabel(panel);
    own->SetColor(clRed);
    own->Font().SetColor(clNavy);
    panel->SetColor(clGreen);
    // The changes to "own" come before the panel's. It keeps red, and because its font was
    // touched, it does not take the bold style. "plain" takes both green and bold.
    panel->Font().SetStyle(fsBold);
    EXPECT_EQ(plain->Color(), clGreen);
    EXPECT_EQ(own->Color(), clRed);
    EXPECT_EQ(plain->Font().Style(), TFontStyles(fsBold));
    EXPECT_EQ(own->Font().Style(), TFontStyles(0));
    EXPECT_TRUE(plain->ParentColor);
}

namespace {
// A panel component of its own, as the plotter's zoom panel: it overrides the resize
// notification and the painting, and keeps the panel's own look underneath.
class TZoomPanel : public TCustomPanel {
public:
    explicit TZoomPanel(TWinControl* AParent) : TCustomPanel(AParent) {}
    // The override counts first and then calls the base, which the test expects to fire OnResize,
    // so both counters stay equal.
    void Resize() override
    {
        ++resizes;
        TCustomPanel::Resize();
    }
    void Paint() override
    {
        // The base paints first, so the panel's own look lies under whatever OnPaint draws.
        TCustomPanel::Paint();
        ++paints;
        if (OnPaint)
            OnPaint(this);
    }
    TNotifyEvent OnPaint;
    int resizes = 0;
    int paints = 0;
};
} // namespace

TEST(Forms, PanelSubclassesOverrideResizeAndPaint)
{
    TForm form;
    form.SetClientWidth(300);
    form.SetClientHeight(200);
    auto* panel = new TZoomPanel(&form);
    int onResize = 0, onPaint = 0;
    panel->OnResize = [&](TObject*) { ++onResize; };
    panel->OnPaint = [&](TObject*) { ++onPaint; };
    panel->SetAlign(alClient);
    form.Show();
    // The queued paints and resizes run here, before the counts are read.
    Application->ProcessMessages();
    EXPECT_GE(panel->resizes, 1);
    EXPECT_EQ(panel->resizes, onResize);
    EXPECT_GE(onPaint, 1);
    EXPECT_EQ(panel->BoundsRect(), Rect(0, 0, 300, 200));
}

TEST(Forms, AModalFormIsActivatedBeforeItIsFirstPainted)
{
    // The window takes its size on activation, as the plotter window does: it is painted at
    // that size only, never at the size it was shown with.
    for (bool windowSystemActivates : {true, false}) {
        TForm form;
        form.SetClientWidth(200);
        form.SetClientHeight(100);
        auto* panel = new TZoomPanel(&form);
        panel->SetAlign(alClient);
        std::vector<int> paintedWidths;
        panel->OnPaint = [&](TObject*) { paintedWidths.push_back(panel->Width()); };
        // The value -1 stays if activation never happened, so the check against 0 also catches a
        // missing activation.
        int paintsBeforeActivation = -1;
        form.OnActivate = [&](TObject*) {
            paintsBeforeActivation = panel->paints;
            // Each paint must see the width set here. A paint before activation would have
            // recorded 200.
            form.SetClientWidth(320);
        };
        std::unique_ptr<uitest::NoActivation> none;
        if (!windowSystemActivates)
            none = std::make_unique<uitest::NoActivation>(&form);
        // Setting ModalResult ends the modal run. The 200 ms leave time for activation and
        // painting.
        QTimer::singleShot(200, [&] { form.ModalResult = mrOk; });
        form.ShowModal();
        EXPECT_EQ(paintsBeforeActivation, 0) << windowSystemActivates;
        ASSERT_FALSE(paintedWidths.empty()) << windowSystemActivates;
        for (int w : paintedWidths)
            EXPECT_EQ(w, 320) << windowSystemActivates;
    }
}

TEST(Forms, AutoSizedLabelMeasuresItsTextWhenItsSizeIsNeeded)
{
    TForm form;
    auto textWidth = [](TLabel* l, const std::string& s) { return GetTextExtent(l->Font().ToLogFont(), s).cx; };

    // Asked for its size: measured then, for the caption it has at that moment.
    auto* asked = new TLabel(&form);
    // The bounds are 5×5 and the caption changes twice without anything asking for the size. The
    // first Width() measures the current "Hello world" and keeps Left at 10.
    asked->SetBounds(10, 10, 5, 5);
    asked->SetCaption("First");
    asked->SetCaption("Hello world");
    EXPECT_EQ(asked->Width(), textWidth(asked, "Hello world"));
    EXPECT_EQ(asked->Left(), 10);

    // Aligned: the alignment uses the measured height.
    auto* panel = new TPanel(&form);
    panel->SetBounds(0, 0, 200, 100);
    auto* top = new TLabel(panel);
    top->Font().SetSize(20);
    top->SetCaption("Top");
    top->SetAlign(alTop);
    auto* below = new TPanel(panel);
    below->SetAlign(alClient);
    // The alTop label takes the height of its measured text at size 20, and the alClient panel
    // starts right under it.
    EXPECT_EQ(below->Top() - top->Top(), GetTextExtent(top->Font().ToLogFont(), "Top").cy);

    // Left alone: measured at the next turn of the message loop.
    auto* later = new TLabel(&form);
    later->SetCaption("Later");
    later->SetAutoSize(false);
    later->SetAutoSize(true);
    Application->ProcessMessages();
    // QWidget::width() reads the size the widget already has, without Width()'s measuring on
    // demand. So only the measurement queued by turning AutoSize back on can make it match.
    EXPECT_EQ(later->QWidget::width(), textWidth(later, "Later"));

    // Not auto-sized: the bounds stay as set.
    auto* fixed = new TLabel(&form);
    fixed->SetAutoSize(false);
    fixed->SetBounds(0, 0, 7, 9);
    fixed->SetCaption("A long caption");
    Application->ProcessMessages();
    // With AutoSize off, a longer caption leaves the 7×9 bounds as set.
    EXPECT_EQ(fixed->Width(), 7);
}
