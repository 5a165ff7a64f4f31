// The main form shown by the message loop at the start (as a program started normally shows it)
// is activated once, before it is first painted, whether or not the window system gives it the
// focus: the viewer does its start-up work in its activation.

#include "UiTestSupport.h"

#include "platform/ui/ExtCtrls.h"

#include <QTimer>

namespace {

class NormalStart : public uitest::UiEnvironment {
public:
    void SetUp() override
    {
        setenv("MORVANTIS_SHOWCMD", "1", 1); // SW_SHOWNORMAL
        uitest::UiEnvironment::SetUp();
    }
};

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new NormalStart);

class TMainWindow : public TForm {
public:
    TMainWindow()
    {
        SetClientWidth(200);
        SetClientHeight(100);
        Box = new TPaintBox(this);
        Box->SetAlign(alClient);
        Box->OnPaint = [this](TObject*) { ++paints; };
        OnActivate = [this](TObject*) {
            ++activations;
            if (paintsBeforeActivation < 0)
                paintsBeforeActivation = paints;
        };
    }
    TPaintBox* Box;
    int paints = 0;
    int activations = 0;
    int paintsBeforeActivation = -1;
};

TMainWindow* MainWindow = nullptr;

} // namespace

TEST(MainForm, IsActivatedOnceBeforeItIsFirstPaintedWhenTheLoopShowsIt)
{
    Application->CreateForm(MainWindow);
    ASSERT_EQ(Application->MainForm(), MainWindow);
    EXPECT_EQ(MainWindow->activations, 0);
    // The window system gives it no focus of its own: the activation still comes, once.
    uitest::NoActivation none(MainWindow);
    int activationsWhileShown = -1, paintsWhileShown = -1;
    QTimer::singleShot(300, [&] {
        activationsWhileShown = MainWindow->activations;
        paintsWhileShown = MainWindow->paints;
        MainWindow->Close();
    });
    Application->Run(); // returns once the main form closed
    EXPECT_EQ(activationsWhileShown, 1);
    EXPECT_EQ(MainWindow->paintsBeforeActivation, 0);
    EXPECT_GE(paintsWhileShown, 1);
}
