// Modal windows on a private X server under its window manager, answered with real clicks: a
// modal form, a message box and a file dialog opened from a form that stays on top stand above
// it, so the click meant for them reaches them; once they close, the form that opened them is
// the active window again, its OnActivate run once, before the call that opened them returns,
// and the window manager's own activation that follows adds nothing.

#include "UiTestSupport.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/XInput.h"

#include <functional>
#include <string>

using namespace testsupport;

namespace {

// The server comes first: the application object is made on it.
const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(880 + getpid() % 100));
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

// A window that stays on top, as the install window and the print options window do; its
// button opens the case's modal window, and it counts its activations.
class TOwnerForm : public TForm {
public:
    TOwnerForm()
    {
        SetCaption("Owner");
        SetBorderStyle(bsSingle);
        SetBorderIcons(biSystemMenu);
        SetFormStyle(fsStayOnTop);
        SetBounds(212, 184, 600, 400);
        Open = new TButton(this);
        Open->SetCaption("Open");
        Open->SetBounds(10, 10, 80, 26);
        Open->OnClick = [this](TObject*) {
            Result = Opener();
            ActivationsAtReturn = Activations;
        };
        OnActivate = [this](TObject*) { ++Activations; };
    }
    TButton* Open;
    std::function<std::string()> Opener;
    std::string Result;
    int Activations = 0;
    int ActivationsAtReturn = -1;
};

// A modal form of its own, in the middle of the screen and so over its owner.
std::string OpenModalForm()
{
    TForm form;
    form.SetCaption("Modal Form");
    form.SetBorderStyle(bsDialog);
    form.SetPosition(poScreenCenter);
    form.SetClientWidth(240);
    form.SetClientHeight(100);
    auto* ok = new TButton(&form);
    ok->SetCaption("OK");
    ok->ModalResult = mrOk;
    ok->SetBounds(80, 60, 80, 26);
    return form.ShowModal() == mrOk ? "ok" : "cancel";
}

std::string OpenMessageBox()
{
    return Application->MessageBox("Go on?", "Question", MB_OKCANCEL) == IDOK ? "ok" : "cancel";
}

std::string OpenFileDialog()
{
    TOpenDialog dialog;
    dialog.Title = "Open Picture";
    return dialog.Execute() ? "chosen" : "cancel";
}

} // namespace

TEST(ModalWindows, OpenedFromAStayOnTopFormTheyStandAboveItAndGiveItsActivationBackBeforeTheyReturn)
{
    if (!xinput::DisplayEnvironment::Managed())
        GTEST_SKIP() << "no Xvfb, xdotool or window manager";
    struct Case {
        const char* name;
        std::string (*open)();
        const char* title;  // of the modal window
        const char* button; // clicked in it
        const char* result;
    } cases[] = {
        {"modal form", OpenModalForm, "Modal Form", "OK", "ok"},
        {"message box", OpenMessageBox, "Question", "OK", "ok"},
        {"file dialog", OpenFileDialog, "Open Picture", "Cancel", "cancel"},
    };
    TOwnerForm owner;
    owner.Show();
    ASSERT_TRUE(xinput::WaitUntil([&] { return owner.isActiveWindow() && owner.Activations == 1; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.Opener = c.open;
        owner.Result.clear();
        const int before = owner.Activations;
        bool above = false;
        xinput::InputScript script;
        script.ClickButton("Owner", "Open");
        script.Then(
            std::string("\"") + c.button + "\" in \"" + c.title + "\"",
            [&] { return xinput::ButtonOf(xinput::ShownWindow(c.title), c.button) != nullptr; },
            [&] {
                QWidget* modal = xinput::ShownWindow(c.title);
                above = xinput::StackedAbove(modal, &owner);
                xinput::Click(xinput::Centre(xinput::ButtonOf(modal, c.button)));
            });
        // The window manager activates the owner again on its own, once the modal window is gone.
        ASSERT_EQ(script.Run(20000, [&] { return !owner.Result.empty() && owner.isActiveWindow(); }), "");
        if (const char* keep = std::getenv("MODAL_WINDOWS_PNG"))
            xinput::GrabScreen(std::string(keep) + "-" + c.name + ".png");
        EXPECT_TRUE(above) << "the window manager stacks the modal window under its owner";
        EXPECT_EQ(owner.Result, c.result);
        EXPECT_EQ(owner.ActivationsAtReturn, before + 1);
        // Whatever the window system still sends has arrived by now; it activates nothing again.
        QApplication::processEvents(QEventLoop::AllEvents, 200);
        xinput::WaitUntil([] { return false; }, 500);
        EXPECT_EQ(owner.Activations, before + 1);
    }
    owner.Hide();
}
