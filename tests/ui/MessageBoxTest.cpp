// Message boxes under automation: scripted answers, the logged texts, defaults, keyed answers,
// answers shared with a child process, and the application's default exception handler.

#include "UiTestSupport.h"

#include "platform/base/Exceptions.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/wait.h>

using uitest::Script;

// Checks message boxes under automation. A Script supplies answers, and its Log records each box's
// kind, caption, text, buttons, answer and the source of that answer. The tests cover scripted
// answers taken in order, defaults once no answer is left, answers keyed to a caption, answers
// that fit no button, answers used up across a fork, exceptions reaching the application handler,
// line-break handling, and a box shown to a person standing above stay-on-top windows.
static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

TEST(MessageBox, ScriptAnswersYesThenNoAndLogsTheExactText)
{
    Script script("Yes\nNo\n");
    // The "\n\r" pairs stay in the logged text, escaped as \n and \r, so the log shows exactly
    // what the caller passed.
    const std::string question = std::string("Wavefile a.bmp exsists !") + "\n\r\n\r" + "Overwrite ?";
    EXPECT_EQ(MessageDlg(question, mtConfirmation, mbYes | mbNo, 0), mrYes);
    // This box takes the script's second line, so it answers No, given here as the
    // MessageBox-style IDNO.
    EXPECT_EQ(Application->MessageBox(question, "Confirm", MB_YESNO | MB_ICONQUESTION), IDNO);

    std::string log = script.Log();
    EXPECT_NE(log.find("kind=MessageDlg\tcaption=Confirm\ttext=Wavefile a.bmp exsists !\\n\\r\\n\\rOverwrite ?"
                       "\tbuttons=Yes,No\tanswer=Yes\tsource=script"),
              std::string::npos)
        << log;
    // The expected text goes through AutomationEscape, so this match follows whatever escaping the
    // log uses.
    EXPECT_NE(log.find("kind=MessageBox\tcaption=Confirm\ttext=" + AutomationEscape(question) +
                       "\tbuttons=Yes,No\tanswer=No\tsource=script"),
              std::string::npos)
        << log;
}

TEST(MessageBox, CaptionsButtonsAndDefaults)
{
    struct Case {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* caption;
        const char* buttonList;
        int defaultResult;
    };
    // With no answer, each row's default is its first button, for example Yes for Yes,No,Cancel
    // and Abort for Abort,Retry,Ignore.
    const Case cases[] = {
        {mtWarning, mbOK, "Warning", "OK", mrOk},
        {mtError, mbOK | mbCancel, "Error", "OK,Cancel", mrOk},
        {mtInformation, mbOK, "Information", "OK", mrOk},
        {mtConfirmation, mbYes | mbNo | mbCancel, "Confirm", "Yes,No,Cancel", mrYes},
        {mtConfirmation, mbAbort | mbRetry | mbIgnore, "Confirm", "Abort,Retry,Ignore", mrAbort},
    };
    for (const Case& c : cases) {
        Script script(""); // nothing to answer: every box takes its default
        EXPECT_EQ(MessageDlg("Text", c.type, c.buttons, 0), c.defaultResult) << c.caption;
        std::string log = script.Log();
        EXPECT_NE(log.find(std::string("caption=") + c.caption + "\ttext=Text\tbuttons=" + c.buttonList),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("source=default"), std::string::npos) << log;
    }
    Script script("");
    // MB_DEFBUTTON2 makes the second button the default, so an empty script gives IDNO here.
    EXPECT_EQ(Application->MessageBox("Second", "Cap", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
    ShowMessage("Hello");
    std::string log = script.Log();
    // ShowMessage takes no caption, and the log shows the application title in its place.
    EXPECT_NE(log.find("kind=ShowMessage\tcaption=" + Application->Title() + "\ttext=Hello\tbuttons=OK"),
              std::string::npos)
        << log;
}

TEST(MessageBox, KeyedAndInvalidAnswers)
{
    // The "caption => answer" form ties an answer to one caption, and only the box with that
    // caption uses it.
    Script script("Other caption => Yes\n");
    // The next answer is meant for another caption: this box takes its default and leaves it.
    EXPECT_EQ(MessageDlg("First", mtConfirmation, mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(Application->MessageBox("Second", "Other caption", MB_YESNO), IDYES);
    EXPECT_NE(script.Log().find("text=Second\tbuttons=Yes,No\tanswer=Yes\tsource=script"), std::string::npos);

    // Retry matches none of the box's buttons, so the box takes its default, and the log records
    // source=invalid(Retry).
    Script invalid("Retry\n");
    EXPECT_EQ(MessageDlg("Third", mtConfirmation, mbYes | mbNo, 0), mrYes);
    EXPECT_NE(invalid.Log().find("source=invalid(Retry)"), std::string::npos) << invalid.Log();
}

TEST(MessageBox, AnswersAreSharedWithChildProcessesInOrder)
{
    Script script("No\nYes\nCancel\n");
    // After the fork both processes read the same script. The child must use up No and Yes first,
    // so that the parent's box gets Cancel.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child answers its two boxes from the same script, then the parent takes the rest.
        int a = MessageDlg("child 1", mtConfirmation, mbYes | mbNo, 0);
        int b = MessageDlg("child 2", mtConfirmation, mbYes | mbNo, 0);
        // _exit ends the child without running the test framework's teardown or atexit handlers.
        _exit(a == mrNo && b == mrYes ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(MessageDlg("parent", mtConfirmation, mbYes | mbNo | mbCancel, 0), mrCancel);
    std::string log = script.Log();
    size_t c1 = log.find("text=child 1"), c2 = log.find("text=child 2"), p = log.find("text=parent");
    ASSERT_NE(p, std::string::npos) << log;
    // If either child entry is missing, its position is npos, so these order checks fail as well.
    EXPECT_LT(c1, c2);
    EXPECT_LT(c2, p);
}

TEST(MessageBox, EscapedExceptionsReachTheApplicationHandler)
{
    Script script("");
    // Guarded runs the lambda and passes any exception it throws to the application handler. The
    // log shows a full stop added to each message, and no box at all for EAbort.
    TControl::Guarded([] { throw EConvertError("'abc' is not a valid integer value"); });
    TControl::Guarded([] { throw EAbort("Operation aborted"); });
    TControl::Guarded([] { throw Exception("Printing in progress"); });
    std::string log = script.Log();
    EXPECT_NE(log.find("caption=" + Application->Title() + "\ttext='abc' is not a valid integer value.\tbuttons=OK"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Operation aborted"), std::string::npos);
    EXPECT_NE(log.find("text=Printing in progress.\t"), std::string::npos) << log;
}

TEST(MessageBox, LineBreaksShowAsOneBreak)
{
    struct Case {
        std::string in, out;
    };
    // "\n\r", "\r\n" and a lone "\r" each become one "\n", so "\n\r\n\r" gives two breaks.
    const Case cases[] = {
        {"a\n\rb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\n\r\n\rb", "a\n\nb"}, {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},   {"\n\r", "\n"},     {"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayLineBreaks(c.in), c.out);
}

TEST(MessageBox, ABoxShownToAPersonStaysAboveStayOnTopWindows)
{
    // Without a script the box waits for a person; a timer looks at it and presses Enter.
    unsetenv("MORVANTIS_AUTOMATION");
    TForm top;
    top.SetFormStyle(fsStayOnTop);
    top.Show();
    bool onTop = false, seen = false;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        seen = box != nullptr;
        if (box) {
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // Both a queued accept and a click on the default button are sent, so the box closes
            // whether or not it is a QMessageBox.
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
            if (auto* mb = qobject_cast<QMessageBox*>(box); mb && mb->defaultButton())
                mb->defaultButton()->click();
        }
    });
    // This call returns only once the timer has closed the box, so seen and onTop are already set.
    Application->MessageBox("The file could not be read.", "Rastovo", MB_OK);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(onTop);
}
