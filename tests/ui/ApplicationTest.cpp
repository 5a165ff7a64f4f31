// The program block's shape: CreateForm makes the first form the main form and fires OnCreate;
// WM_CLOSE sent to the application's window (as a newer instance does) closes the main form,
// which ends the message loop. The program runs as one started hidden (a helper program), so
// its main form stays hidden.

#include "UiTestSupport.h"

#include "platform/system/WindowList.h"

#include <QTimer>

namespace {
class HiddenStart : public uitest::UiEnvironment {
public:
    void SetUp() override
    {
        setenv("MORVANTIS_SHOWCMD", "0", 1); // SW_HIDE
        uitest::UiEnvironment::SetUp();
    }
};
} // namespace

static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new HiddenStart);

namespace {
class TMainWindow : public TForm {
public:
    TMainWindow()
    {
        SetCaption("Main window");
        OnCreate = [this](TObject*) { ++created; };
        OnClose = [this](TObject*, TCloseAction&) { ++closed; };
    }
    int created = 0;
    int closed = 0;
};
class TSecondWindow : public TForm {};
} // namespace

TMainWindow* MainWindow = nullptr;
TSecondWindow* SecondWindow = nullptr;

TEST(Application, WmCloseToTheApplicationWindowEndsTheMessageLoop)
{
    Application->CreateForm(MainWindow);
    Application->CreateForm(SecondWindow);
    EXPECT_EQ(Application->MainForm(), MainWindow);
    EXPECT_EQ(MainWindow->created, 1);
    EXPECT_FALSE(SecondWindow->Visible());

    // A newer instance hides its own application window's text while it looks for ours.
    HWND app = FindWindow("", Application->Title());
    ASSERT_EQ(app, Application->Handle());
    bool shownDuringRun = true;
    QTimer::singleShot(20, [app, &shownDuringRun] {
        shownDuringRun = MainWindow->Visible();
        intptr_t result = 0;
        SendMessageTimeout(app, WM_CLOSE, 0, "", 2000, &result);
    });
    Application->Run(); // returns once the main form closed
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(shownDuringRun);
    EXPECT_EQ(MainWindow->closed, 1);
    EXPECT_EQ(FindWindow("TMainWindow", "Main window"), MainWindow->Handle());
}

namespace {
class TLaterWindow : public TForm {
public:
    TLaterWindow()
    {
        SetCaption("Later window");
        ++made;
        OnCreate = [](TObject*) { ++createdEvents; };
    }
    static inline int made = 0;
    static inline int createdEvents = 0;
};
} // namespace

TFormVariable<TLaterWindow> LaterWindow;

TEST(Application, FormsAfterTheMainFormAreMadeOnFirstUse)
{
    ASSERT_NE(Application->MainForm(), nullptr); // made by the test above
    Application->CreateForm(LaterWindow);
    EXPECT_TRUE(bool(LaterWindow)); // declared: the program may count on it
    EXPECT_EQ(TLaterWindow::made, 0);
    EXPECT_EQ(LaterWindow.Made(), nullptr);
    EXPECT_FALSE(LaterWindow == Application->MainForm());
    EXPECT_EQ(FindWindow("TLaterWindow", "Later window"), 0);
    EXPECT_EQ(TLaterWindow::made, 0);

    // The first use makes it, fires OnCreate and registers its window, once.
    EXPECT_EQ(LaterWindow->Caption(), "Later window");
    TCustomForm* asForm = LaterWindow;
    EXPECT_EQ(asForm, LaterWindow.Made());
    EXPECT_EQ(TLaterWindow::made, 1);
    EXPECT_EQ(TLaterWindow::createdEvents, 1);
    EXPECT_EQ(FindWindow("TLaterWindow", "Later window"), LaterWindow->Handle());

    // A form that goes clears its variable; nothing is made again.
    LaterWindow = nullptr;
    EXPECT_FALSE(bool(LaterWindow));
    EXPECT_EQ(LaterWindow.Get(), nullptr);
    EXPECT_EQ(TLaterWindow::made, 1);
}
