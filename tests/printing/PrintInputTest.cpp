// The print window and its print list driven by real clicks on a private X server, printing to
// queues of the private CUPS server: a stopped queue holds the job and the window says so with
// the queue's state message; a queue that refuses jobs, is gone or whose print service is out
// of reach gives its error and the window its title back; a double click into a folder of the
// print list shows that folder's files at once, and "Add -->" adds the file clicked there; keys
// typed into the options window stay there across the relayout, and a number typed into one
// of its fields is not rewritten under the caret: the copies printed are the copies typed,
// held to the field's range, an erased margin is not filled in before the next digit, and a
// zoom below its range prints at 1 %; a slow scan shows its progress and can be cancelled; a
// failed save names the file chosen; "Printer Select" in the options window, which stays on
// top, opens its dialog above it, where a click on OK reaches it, and so does the message of a
// scan from there that fails; a page scanned from the print window's menu is what the main
// window shows after "Exit Print" from that menu.

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "tests/print/PrintTestSupport.h"
#include "tests/printing/PrintWindowFixture.h"
#include "tests/support/XInput.h"
#include "viewer/Helpers.h"

#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>

#include <cstring>
#include <dirent.h>

using namespace testsupport;

namespace {

const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(460 + getpid() % 200));

class PrintInput : public PrintWindowTest {
protected:
    void SetUp() override
    {
        if (!xinput::DisplayEnvironment::Running())
            GTEST_SKIP() << "no Xvfb or xdotool";
        // The queues exist before the printer list is first made, which is once a program.
        static const bool queues = SharedCups().Ok() && SharedCups().AddQueue("Held", false) &&
                                   SharedCups().AddQueue("Refusing", false) && SharedCups().AddQueue("Gone", false);
        haveQueues = queues;
        PrintWindowTest::SetUp();
        // The dialogs wait for the clicks below, not for answers from a script.
        unsetenv("MORVANTIS_AUTOMATION");
    }
    void TearDown() override
    {
        if (!xinput::DisplayEnvironment::Running())
            return;
        form->Hide();
        options->Hide();
        // A test that sends nothing leaves its output file in the one printer object.
        SharedPrinter()->OutputFile.clear();
        PrintWindowTest::TearDown();
    }

    // The print window on the screen with a black 300 x 200 picture from the main window.
    void ShowPrintWindow()
    {
        TBitmap b;
        b.NewImage(300, 200, pf24bit, nullptr, true);
        b.Canvas().Brush().SetColor(clBlack);
        b.Canvas().FillRect(Rect(0, 0, 300, 200));
        ViewForm->Image1->Picture().SetGraphic(&b);
        CurrentExt = PictureExt = ".BMP";
        form->Show();
        ASSERT_TRUE(xinput::WaitUntil([this] {
            return form->windowHandle() && form->windowHandle()->isExposed() &&
                   form->PrintImage->Picture().Width() == 300;
        }));
    }

    static void Cups(const std::vector<std::string>& argv)
    {
        RunResult r = testsupport::Run(argv, {"CUPS_SERVER=" + SharedCups().Server()});
        ASSERT_EQ(r.ExitCode, 0) << argv[0] << ": " << r.Output;
    }

    // "Menu", "Print" and the message box that follows, answered with OK; its text. The
    // relayout that showing the window started comes first: it reads the printer, and for a
    // printer that is gone by then it says so in a message box of its own, before the menu is
    // clicked or not at all. That message, answered with OK, goes to *before when given.
    std::string PrintByMenu(std::string* before = nullptr)
    {
        std::string message;
        auto shownBox = [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->windowHandle() && box->windowHandle()->isExposed() ? box : nullptr;
        };
        xinput::InputScript script;
        script.Then(
            "the relayout done or its message", [&] { return shownBox() || !form->Timer1->Enabled(); },
            [&] {
                if (QMessageBox* box = shownBox()) {
                    if (before)
                        *before = box->text().toStdString();
                    xinput::Click(xinput::Centre(xinput::ButtonOf(box, "OK")));
                }
            });
        script.Then(
            "no message box", [] { return QApplication::activeModalWidget() == nullptr; }, [] {});
        script.ClickMenuBar(form, "Menu").ClickMenu("Print").ClickModal("OK", &message);
        EXPECT_EQ(script.Run(), "");
        return message;
    }

    // "Options" from the print window's menu bar, then a click into one of its fields once the
    // options window is active, and the field focused.
    void ClickIntoField(xinput::InputScript& script, TEdit* field) const
    {
        TPrinterOptions* o = options;
        TPrinterForm* f = form;
        script.Then(
            "no relayout pending", [f] { return !f->Timer1->Enabled(); }, [] {});
        script.ClickMenuBar(form, "Options");
        script.Then(
            "the options window active",
            [o] { return o->windowHandle() && o->windowHandle()->isExposed() && o->Active(); },
            [field] { xinput::Click(xinput::Centre(field)); });
        script.Then(
            "the field focused", [field] { return field->Focused(); }, [] {});
    }

    // Waits until the keys typed into the field have come (its text ends with the last one typed,
    // or is empty when they erased it), then for the relayout that they start a second later.
    void AfterTheRelayout(xinput::InputScript& script, TEdit* field, const std::string& last) const
    {
        TPrinterForm* f = form;
        script.Then(
            "the keys in the field and the relayout started",
            [f, field, last] {
                const std::string t = field->Text();
                return (last.empty() ? t.empty() : t.ends_with(last)) && f->Timer1->Enabled();
            },
            [] {});
        script.Then(
            "the relayout done", [f] { return !f->Timer1->Enabled(); }, [] {});
    }

    // The screen as the test sees it, kept under that name in the folder that PRINT_INPUT_SHOTS
    // names, when it names one.
    static void Shot(const std::string& name)
    {
        if (const char* folder = std::getenv("PRINT_INPUT_SHOTS"))
            xinput::GrabScreen(std::string(folder) + "/" + name);
    }

    bool haveQueues = false;
};

} // namespace

TEST_F(PrintInput, AStoppedQueueHoldsTheJobAndTheWindowSaysWhy)
{
    REQUIRE_CUPS();
    ASSERT_TRUE(haveQueues);
    Cups({"cupsdisable", "-r", "Out of paper", "Held"});
    SharedPrinter()->SelectDevice("Held", "", "CUPS:", nullptr);
    ShowPrintWindow();
    size_t before = SharedCups().Jobs("Held").size();
    EXPECT_EQ(PrintByMenu(), "The print job is held: the printer Held is stopped (Out of paper).");
    EXPECT_EQ(SharedCups().Jobs("Held").size(), before + 1);
    EXPECT_EQ(form->Caption(), "Printer.");
}

TEST_F(PrintInput, AFailedPrintGivesTheWindowItsTitleBack)
{
    REQUIRE_CUPS();
    struct Case {
        const char* queue;
        std::vector<std::string> after; // what happens to the queue once it is chosen
        const char* error;              // a part of the error shown
    } cases[] = {
        {"Refusing", {"cupsreject", "-r", "Closed for the night", "Refusing"}, "The print job cannot be created"},
        {"Gone", {"lpadmin", "-x", "Gone"}, "Printer selected is not valid."},
        // The print service stopped: the queue is out of reach, not gone.
        {"Held", {}, "The print service cannot be reached ("},
    };
    ASSERT_TRUE(haveQueues);
    ShowPrintWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        SharedPrinter()->SelectDevice(c.queue, "", "CUPS:", nullptr);
        if (c.after.empty())
            SharedCups().SetReachable(false);
        else
            Cups(c.after);
        std::string shown = form->Caption();
        std::string before;
        std::string message = PrintByMenu(&before);
        SharedCups().SetReachable(true);
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
        // A message of the relayout before the print names the same fault.
        if (!before.empty()) {
            EXPECT_NE(before.find(c.error), std::string::npos) << before;
        }
        EXPECT_EQ(form->Caption(), shown);
    }
}

namespace {

// The entry of a list box shown with that text, and its centre on the screen.
QListWidgetItem* Entry(TListBox* box, const std::string& text)
{
    auto* list = box->findChild<QListWidget*>();
    if (!list || !list->isVisible())
        return nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QString::fromStdString(text))
            return list->item(i);
    return nullptr;
}

QPoint EntryCentre(TListBox* box, const std::string& text)
{
    auto* list = box->findChild<QListWidget*>();
    return list->viewport()->mapToGlobal(list->visualItemRect(Entry(box, text)).center());
}

} // namespace

TEST_F(PrintInput, TheFileListFollowsADoubleClickIntoAFolderAndAddTakesTheFileClicked)
{
    const std::string top = dir / "pictures";
    ForceDirectories(top + "/holiday");
    for (const std::string& name : {top + "/top.bmp", top + "/holiday/beach.bmp", top + "/holiday/hills.bmp"}) {
        TBitmap b;
        b.SetSize(4, 4);
        b.SaveToFile(name);
    }
    options->DirectoryListBox1->SetDirectory(top);
    ShowPrintWindow();
    xinput::InputScript script;
    script.ClickMenuBar(form, "Options").ClickButton("PrinterOptions", "Print From List");
    script.Then(
        "\"holiday\" in the folder list", [this] { return Entry(options->DirectoryListBox1, "holiday") != nullptr; },
        [this] { xinput::DoubleClick(EntryCentre(options->DirectoryListBox1, "holiday")); });
    script.Then(
        "\"hills.bmp\" in the file list", [this] { return Entry(options->FileListBox1, "hills.bmp") != nullptr; },
        [this] { xinput::Click(EntryCentre(options->FileListBox1, "hills.bmp")); });
    script.Then(
        "\"hills.bmp\" selected",
        [this] {
            QListWidgetItem* e = Entry(options->FileListBox1, "hills.bmp");
            return e && e->isSelected();
        },
        [] {});
    script.ClickButton("PrinterOptions", "Add -->");
    EXPECT_EQ(script.Run(20000, [this] { return options->ListBox1->Items().Count() > 0; }), "");
    // The old folder's file is gone from the list at once; the new folder's files are there.
    EXPECT_EQ(Entry(options->FileListBox1, "top.bmp"), nullptr);
    EXPECT_NE(Entry(options->FileListBox1, "beach.bmp"), nullptr);
    ASSERT_EQ(options->ListBox1->Items().Count(), 1);
    EXPECT_EQ(options->ListBox1->Items()[0], top + "/holiday/hills.bmp");
    EXPECT_EQ(options->ListBox2->Items()[0], "hills.bmp");
    EXPECT_EQ(options->Label7->Caption(), "1 files selected.");
}

// A margin typed into the options window, the relayout a second later, then more digits and
// Enter: every key stays in the options window, and nothing is printed.
TEST_F(PrintInput, KeysTypedIntoTheOptionsWindowStayThereAcrossTheRelayout)
{
    ShowPrintWindow();
    const std::string pdf = dir / "enter.pdf";
    SharedPrinter()->OutputFile = pdf;
    TEdit* margin = options->LeftMargin1;
    xinput::InputScript script;
    ClickIntoField(script, margin);
    script.Then("typing", {}, [] { xinput::Key({"ctrl+a"}) && xinput::Type("2"); });
    // The change starts the relayout; it runs a second later.
    script.Then(
        "the margin typed", [this, margin] { return margin->Text() == "2" && form->Timer1->Enabled(); }, [] {});
    script.Then(
        "the relayout done", [this] { return !form->Timer1->Enabled(); },
        [] { xinput::Type("5") && xinput::Key({"Return"}); });
    script.Then(
        "the keys taken",
        [&] { return margin->Text() == "25" || FileExists(pdf) || !options->Visible() || !options->Active(); }, [] {});
    EXPECT_EQ(script.Run(), "");
    // The relayout of the second change, and with it the Enter, have come and gone.
    EXPECT_TRUE(xinput::WaitUntil([this] { return !form->Timer1->Enabled(); }));
    QApplication::processEvents();
    EXPECT_EQ(margin->Text(), "25");
    EXPECT_FALSE(FileExists(pdf));
    EXPECT_TRUE(options->Visible());
    EXPECT_TRUE(options->Active());
    EXPECT_EQ(form->Caption(), "Printer");
}

// Copies typed as people change a number: the field keeps what is typed while the caret is in
// it (an emptied field does not read "1" again before the next digit), and the job has the
// copies typed, held to the 1 to 1000 of the field's arrows instead of wrapping at 16 bits.
TEST_F(PrintInput, TheCopiesTypedAreTheCopiesPrinted)
{
    REQUIRE_CUPS();
    struct Case {
        std::vector<std::string> keys; // before the digits
        const char* digits;
        const char* typed; // the field before the print
        int copies;        // of the job
        const char* shown; // the field after the print
    } cases[] = {
        {{"End", "BackSpace"}, "5", "5", 5, "5"},
        {{"ctrl+a", "minus"}, "1", "-1", 1, "1"},
        {{"ctrl+a"}, "1001", "1001", 1000, "1000"},
        {{"ctrl+a"}, "70000", "70000", 1000, "1000"},
    };
    SharedPrinter()->SelectDevice("Office", "", "CUPS:", nullptr);
    ShowPrintWindow();
    TEdit* copies = options->Copys1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = SharedCups().Jobs("Office").size();
        std::string typed;
        xinput::InputScript script;
        ClickIntoField(script, copies);
        script.Then("typing", {}, [&] { xinput::Key(c.keys) && xinput::Type(c.digits); });
        script.Then(
            "the keys in the field",
            [&] {
                const std::string t = copies->Text();
                return t.size() >= std::strlen(c.typed) && t.ends_with(std::string(c.digits).back());
            },
            [&] {
                typed = copies->Text();
                Shot(std::string("copies") + c.typed + ".png");
            });
        script.ClickButton("PrinterOptions", "Print");
        form->SetCaption("Printer");
        EXPECT_EQ(script.Run(20000, [this] { return !form->PrintRunning() && form->Caption() == "Printer."; }), "");
        EXPECT_EQ(typed, c.typed);
        std::vector<PrivateCups::Job> jobs = SharedCups().Jobs("Office");
        ASSERT_EQ(jobs.size(), before + 1);
        EXPECT_EQ(jobs.back().Copies, c.copies);
        EXPECT_EQ(copies->Text(), c.shown);
    }
}

// A margin erased or half typed, a pause in which the relayout runs, then the rest: the field
// reads what was typed (no "10" or printing offset put in under the caret, nor into the other
// margin); leaving the field puts it right.
TEST_F(PrintInput, AMarginBeingTypedIsNotRewrittenUnderTheCaret)
{
    REQUIRE_CUPS();
    ASSERT_TRUE(haveQueues);
    struct Case {
        const char* printer; // "Margins" leaves 4 mm unprintable all round
        std::vector<std::string> first;
        const char* pause; // the field during the pause
        const char* then;  // typed after the pause
        const char* typed; // the field after it
        const char* left;  // the field once it is left
    } cases[] = {
        {"PDF file", {"ctrl+a", "BackSpace"}, "", "8", "8", "8"},
        {"Margins", {"ctrl+a", "1"}, "1", "2", "12", "12"},
        {"Margins", {"ctrl+a", "2"}, "2", "", "2", "4"},
    };
    ShowPrintWindow();
    TEdit* margin = options->LeftMargin1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + c.typed);
        SharedPrinter()->SelectDevice(c.printer, "", c.printer == std::string("PDF file") ? "FILE:" : "CUPS:", nullptr);
        options->LeftMargin1->SetText("5");
        options->TopMargin1->SetText("5");
        std::string typed, other;
        xinput::InputScript script;
        ClickIntoField(script, margin);
        script.Then("typing", {}, [&] { xinput::Key(c.first); });
        AfterTheRelayout(script, margin, c.pause);
        if (*c.then) {
            script.Then("the rest", {}, [&] { xinput::Type(c.then); });
            AfterTheRelayout(script, margin, std::string(1, std::string(c.then).back()));
        }
        script.Then("leaving the field", {}, [&] {
            typed = margin->Text();
            other = options->TopMargin1->Text();
            Shot(std::string("margin-") + c.printer + "-" + c.typed + ".png");
            xinput::Click(xinput::Centre(options->Copys1));
        });
        script.Then(
            "the relayout of leaving started", [this] { return form->Timer1->Enabled(); }, [] {});
        script.Then(
            "the relayout done", [this] { return !form->Timer1->Enabled(); }, [] {});
        EXPECT_EQ(script.Run(), "");
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(other, "5");
        EXPECT_EQ(margin->Text(), c.left);
        options->Hide();
    }
}

// A margin erased and still empty when Print is clicked prints as the relayout puts such a field
// right, both margins at 10 mm, instead of stopping the print with a conversion error.
TEST_F(PrintInput, AMarginLeftEmptyPrintsAtTheRelayoutsTenMillimetres)
{
    ShowPrintWindow();
    options->TopLeft1->SetChecked(true);
    const std::string pdf = dir / "empty-margin.pdf";
    SharedPrinter()->OutputFile = pdf;
    TEdit* margin = options->LeftMargin1;
    xinput::InputScript script;
    ClickIntoField(script, margin);
    script.Then("erasing", {}, [] { xinput::Key({"ctrl+a", "BackSpace"}); });
    AfterTheRelayout(script, margin, "");
    script.ClickButton("PrinterOptions", "Print");
    EXPECT_EQ(script.Run(20000, [&] { return !form->PrintRunning() && FileExists(pdf); }), "");
    EXPECT_EQ(margin->Text(), "10");
    EXPECT_EQ(options->TopMargin1->Text(), "10");
    // 10 mm at 300 dpi.
    RenderedPage::Box b = RenderPdf(pdf, 300).DarkBounds();
    EXPECT_EQ(b.Left, 118);
    EXPECT_EQ(b.Top, 118);
}

// A zoom of 0 or below typed into the options window prints the picture at the smallest zoom
// of the field's range, 1 %, instead of a blank page, and the size text is no negative size.
TEST_F(PrintInput, AZoomTypedBelowItsRangePrintsAtTheLeast)
{
    ShowPrintWindow();
    TEdit* zoom = options->Zoom1;
    struct Case {
        std::vector<std::string> keys; // before the digit
        const char* digit;
    } cases[] = {{{"ctrl+a", "minus"}, "3"}, {{"ctrl+a"}, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digit);
        const std::string pdf = dir / (std::string("zoom") + c.digit + ".pdf");
        SharedPrinter()->OutputFile = pdf;
        std::string size;
        xinput::InputScript script;
        ClickIntoField(script, zoom);
        script.Then("typing", {}, [&] { xinput::Key(c.keys) && xinput::Type(c.digit); });
        AfterTheRelayout(script, zoom, c.digit);
        script.Then("the size shown", {}, [&] {
            size = options->Label10->Caption();
            Shot(std::string("zoom") + c.digit + ".png");
        });
        script.ClickButton("PrinterOptions", "Print");
        EXPECT_EQ(script.Run(20000, [&] { return !form->PrintRunning() && FileExists(pdf); }), "");
        EXPECT_EQ(size, "0 x 0 m/m.");
        EXPECT_EQ(zoom->Text(), "1");
        // 300 x 200 pixels at 1 %: 3 x 2 on the page.
        RenderedPage::Box b = RenderPdf(pdf, 300).DarkBounds();
        EXPECT_NEAR(b.Right - b.Left, 3, 1);
        EXPECT_NEAR(b.Bottom - b.Top, 2, 1);
    }
}

// A zoom typed too large for the page: the relayout puts in the zoom that fits, selected, so
// that a digit typed then replaces it instead of being added to it.
TEST_F(PrintInput, TheZoomThatFitsIsReplacedByTheNextKey)
{
    ShowPrintWindow();
    TEdit* zoom = options->Zoom1;
    std::string fitted;
    xinput::InputScript script;
    ClickIntoField(script, zoom);
    // 300 x 200 pixels at 2000 % are far larger than the page.
    script.Then("typing", {}, [] { xinput::Key({"ctrl+a"}) && xinput::Type("2000"); });
    AfterTheRelayout(script, zoom, "0");
    script.Then("the zoom that fits", {}, [&] {
        fitted = zoom->Text();
        Shot("zoom-fitted.png");
        xinput::Type("5");
    });
    AfterTheRelayout(script, zoom, "5");
    EXPECT_EQ(script.Run(), "");
    EXPECT_LT(StrToIntDef(fitted, 2000), 2000);
    EXPECT_EQ(zoom->Text(), "5");
}

namespace {

// SANE reads SANE_CONFIG_DIR once a process, so every scan of these tests shares one folder.
TempDir& SaneConf()
{
    static TempDir conf("sane");
    return conf;
}

// The threads of this process that carry its own name, as every thread does that is not
// Qt's: a backend's reader among them.
int ThreadCount()
{
    const std::string own = ReadText("/proc/self/comm");
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                n += ReadText(std::string("/proc/self/task/") + e->d_name + "/comm") == own;
        closedir(d);
    }
    return n;
}

// Paint events that reach a window.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Count;
        return false;
    }
    int Count = 0;
};

} // namespace

// A slow scan (SANE's test backend, pacing its data) shows the source's progress while the
// print window keeps painting; a click on the print window meanwhile does nothing, and Cancel
// stops the device and leaves the preview as it was, without a message.
TEST_F(PrintInput, AScanShowsItsProgressAndCancelStopsIt)
{
    if (!HaveTool("scanimage"))
        GTEST_SKIP() << "scanimage is missing";
    TempDir& conf = SaneConf();
    setenv("SANE_CONFIG_DIR", conf.Path().c_str(), 1);
    WriteText(conf / "dll.conf", "test\n");
    // 945 x 1181 colour pixels, a fifth of a second after each buffer the backend sends: about
    // a dozen seconds for the page.
    WriteText(conf / "test.conf", "mode Color\ndepth 8\ntest-picture \"Color pattern\"\nresolution 300.0\n"
                                  "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\nread-delay true\n"
                                  "read-delay-duration 200000\n");
    StoreSetting("Twain", "1");
    const std::string scanFile = GetWinDir() + "/Temp/Scan.bmp";
    ShowPrintWindow();
    const int threads = ThreadCount();
    PaintCounter paints;
    form->installEventFilter(&paints);
    auto bar = [] {
        QWidget* w = xinput::ShownWindow("Scanner");
        return w ? w->findChild<QProgressBar*>() : nullptr;
    };
    int firstValue = -1;
    int paintsBefore = 0;
    xinput::InputScript script;
    script.ClickMenuBar(form, "Menu").ClickMenu("Aquire");
    script.Then(
        "the scan's progress", [&] { return bar() && bar()->value() > 0; },
        [&] {
            firstValue = bar()->value();
            paintsBefore = paints.Count;
            form->update();
            // A click on the print window while the scan runs.
            QMenuBar* menu = form->findChild<QMenuBar*>();
            for (QAction* a : menu->actions())
                if (xinput::Plain(a->text()) == "Options")
                    xinput::Click(xinput::Centre(menu, menu->actionGeometry(a)));
        });
    script.Then(
        "the progress moving on and the print window painted",
        [&] { return bar() && bar()->value() > firstValue && paints.Count > paintsBefore; },
        [&] { xinput::GrabScreen(dir / "scanning.png"); });
    script.ClickButton("Scanner", "Cancel");
    EXPECT_EQ(script.Run(30000, [] { return xinput::ShownWindow("Scanner") == nullptr; }), "");
    form->removeEventFilter(&paints);
    unsetenv("SANE_CONFIG_DIR");
    EXPECT_LT(firstValue, 100);
    // No message, no scan file, the preview as it was; the click made meanwhile is gone.
    EXPECT_TRUE(xinput::WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(FileExists(scanFile));
    EXPECT_EQ(form->PrintImage->Picture().Width(), 300);
    EXPECT_FALSE(options->Visible());
    // The device is stopped: the backend's reader is gone with the scan.
    EXPECT_EQ(ThreadCount(), threads);
}

// "Save Picture" over an existing file whose name leaves no room for the save's own file
// beside it: the message names the chosen file and the system's reason, the old file stays,
// and the save dialog, from which the main window takes its last save folder, names nothing.
TEST_F(PrintInput, AFailedSaveNamesTheChosenFileAndTheReason)
{
    ShowPrintWindow();
    const std::string name = std::string(248, 'p') + ".bmp";
    const std::string target = dir / name;
    WriteText(target, "old");
    // The picture last opened lies in the test's folder: the dialog opens there.
    ViewForm->OpenDialog1->FileName = dir / "black.bmp";
    std::string message;
    xinput::InputScript script;
    script.ClickMenuBar(form, "Menu").ClickMenu("Save Picture");
    script.Then(
        "the save dialog",
        [] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return d && d->windowHandle() && d->windowHandle()->isExposed() && d->focusWidget();
        },
        [&] { xinput::Key({"ctrl+a"}) && xinput::Type(name) && xinput::Key({"Return"}); });
    script.ClickModal("Yes");
    script.Then(
        "the message",
        [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->text().startsWith("Cannot save ") && box->windowHandle()->isExposed();
        },
        [&] { xinput::GrabScreen(dir / "failed-save.png"); });
    script.ClickModal("OK", &message);
    EXPECT_EQ(script.Run(60000), "");
    EXPECT_EQ(message, "Cannot save " + target + "\nFile name too long");
    EXPECT_TRUE(ReadText(target) == "old");
    EXPECT_EQ(ViewForm->SaveDialog1->FileName, "");
}

TEST_F(PrintInput, PrinterSelectInTheOptionsWindowOpensItsDialogAboveItAndTakesAClickOnOk)
{
    if (!xinput::DisplayEnvironment::Managed())
        GTEST_SKIP() << "no window manager";
    ShowPrintWindow();
    bool above = false;
    xinput::InputScript script;
    script.ClickMenuBar(form, "Options").ClickButton("PrinterOptions", "Printer Select");
    script.Then(
        "\"OK\" in \"Print Setup\"",
        [] { return xinput::ButtonOf(xinput::ShownWindow("Print Setup"), "OK") != nullptr; },
        [&] {
            QWidget* dialog = xinput::ShownWindow("Print Setup");
            above = xinput::StackedAbove(dialog, options);
            if (const char* keep = std::getenv("PRINT_SETUP_PNG"))
                xinput::GrabScreen(keep);
            xinput::Click(xinput::Centre(xinput::ButtonOf(dialog, "OK")));
        });
    EXPECT_EQ(script.Run(20000, [this] { return !xinput::ShownWindow("Print Setup") && !options->DisabledByModal(); }),
              "");
    EXPECT_TRUE(above) << "the window manager stacks the dialog under the options window";
}

// "Aquire" in the options window, which stays on top, on a scanner that fails, with the print
// window modal as the main window shows it: the scanner's message stands above the options
// window, where its text can be read and its OK clicked.
TEST_F(PrintInput, AFailedScanFromTheOptionsWindowSaysSoAboveIt)
{
    if (!xinput::DisplayEnvironment::Managed())
        GTEST_SKIP() << "no window manager";
    if (!HaveTool("scanimage"))
        GTEST_SKIP() << "scanimage is missing";
    TempDir& conf = SaneConf();
    setenv("SANE_CONFIG_DIR", conf.Path().c_str(), 1);
    WriteText(conf / "dll.conf", "test\n");
    StoreSetting("Twain", "1");
    TBitmap b;
    b.NewImage(300, 200, pf24bit, nullptr, true);
    ViewForm->Image1->Picture().SetGraphic(&b);
    CurrentExt = PictureExt = ".BMP";
    const std::vector<std::string> statuses{"SANE_STATUS_JAMMED", "SANE_STATUS_COVER_OPEN"};
    std::vector<std::string> messages(statuses.size());
    std::vector<bool> above(statuses.size(), false);
    auto box = [] {
        auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return b && b->windowHandle() && b->windowHandle()->isExposed() && xinput::ButtonOf(b, "OK") ? b : nullptr;
    };
    // The script runs inside the print window's modal loop, which a timer starts.
    bool modalEnded = false;
    QTimer::singleShot(0, [&] {
        form->ShowModal();
        modalEnded = true;
    });
    xinput::InputScript script;
    for (size_t i = 0; i < statuses.size(); ++i) {
        script.Then(
            "the print window and no message",
            [&] { return form->windowHandle() && form->windowHandle()->isExposed() && !box(); },
            [&, i] {
                WriteText(conf / "test.conf", "mode Color\ndepth 8\nresolution 50.0\nbr_x 30.0\nbr_y 20.0\n"
                                              "read-status-code \"" +
                                                  statuses[i] + "\"\n");
            });
        script.ClickMenuBar(form, "Options").ClickButton("PrinterOptions", "Aquire");
        script.Then(
            "the scanner's message", [&] { return box() != nullptr; },
            [&, i] {
                above[i] = xinput::StackedAbove(box(), options);
                if (const char* keep = std::getenv("SCAN_MESSAGE_PNG"))
                    xinput::GrabScreen(std::string(keep) + "-" + statuses[i] + ".png");
            });
        script.ClickModal("OK", &messages[i]);
    }
    script.Then(
        "the message gone", [&] { return !box(); }, [&] { form->ModalResult = mrCancel; });
    EXPECT_EQ(script.Run(60000, [&] { return modalEnded; }), "");
    unsetenv("SANE_CONFIG_DIR");
    for (size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE(statuses[i]);
        EXPECT_NE(messages[i].find("No picture was taken."), std::string::npos) << messages[i];
        EXPECT_TRUE(above[i]) << "the message opens under the options window";
    }
    EXPECT_EQ(form->PrintImage->Picture().Width(), 300);
}

namespace {

QMessageBox* ShownBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->windowHandle() && box->windowHandle()->isExposed() ? box : nullptr;
}

QFileDialog* ShownFileDialog()
{
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return d && d->windowHandle() && d->windowHandle()->isExposed() && d->focusWidget() ? d : nullptr;
}

} // namespace

// A printer on "FILE:" asks for its file: in the folder of the picture last opened, not in the
// program's own folder, and Escape there is no error (no message) and, in a list being printed,
// ends the list and takes "Cancel List Printing" from the menu bar. "Save Picture" opens in that
// folder too, and a bare name gets the picture's extension.
TEST_F(PrintInput, PrintToFileAndSavePictureOpenInThePicturesFolderAndACancelIsNoError)
{
    SharedPrinter()->OutputFile.clear();
    ShowPrintWindow();
    const std::string folder = dir / "pictures";
    ForceDirectories(folder);
    ViewForm->OpenDialog1->FileName = folder + "/black.bmp";
    const std::string a = Bitmap("a.bmp", 20, 10, pf24bit), b = Bitmap("b.bmp", 20, 10, pf24bit);
    for (const std::string& path : {a, b}) {
        options->ListBox1->Items().Add(path);
        options->ListBox2->Items().Add(ExtractFileName(path));
    }
    auto listEntryShown = [this] {
        for (QAction* a : form->findChild<QMenuBar*>()->actions())
            if (a->isVisible() && xinput::Plain(a->text()).startsWith("File File"))
                return true;
        return false;
    };
    std::vector<std::string> folders;
    bool boxShown = false, entryWhileAsked = false;
    auto escape = [&] {
        folders.push_back(ShownFileDialog()->directory().absolutePath().toStdString());
        xinput::Key({"Escape"});
    };
    xinput::InputScript script;
    // "Print" of the print window.
    script.ClickMenuBar(form, "Menu").ClickMenu("Print");
    script.Then(
        "\"Print To File\"", [] { return ShownFileDialog() != nullptr; }, escape);
    // The list of two files.
    script.ClickMenuBar(form, "Options").ClickButton("PrinterOptions", "Print From List");
    script.ClickButton("PrinterOptions", "Print List").ClickModal("Yes");
    script.Then(
        "\"Print To File\" of the list's first file", [] { return ShownFileDialog() != nullptr; },
        [&] {
            entryWhileAsked = listEntryShown();
            escape();
        });
    // Then "Save Picture" with a bare name.
    script.Then(
        "the list ended", [&] { return !ShownFileDialog() && !ShownBox() && !listEntryShown(); }, [] {});
    script.ClickMenuBar(form, "Menu").ClickMenu("Save Picture");
    script.Then(
        "\"Save Picture\"", [] { return ShownFileDialog() != nullptr; },
        [&] {
            folders.push_back(ShownFileDialog()->directory().absolutePath().toStdString());
            xinput::Key({"ctrl+a"}) && xinput::Type("bare") && xinput::Key({"Return"});
        });
    EXPECT_EQ(script.Run(40000,
                         [&] {
                             boxShown = boxShown || ShownBox();
                             return FileExists(folder + "/bare.bmp") || ShownBox();
                         }),
              "");
    EXPECT_FALSE(boxShown) << "a cancel shown as an error";
    EXPECT_TRUE(entryWhileAsked);
    EXPECT_FALSE(listEntryShown());
    EXPECT_FALSE(ListCancel);
    EXPECT_EQ(folders, std::vector<std::string>(3, folder));
    EXPECT_EQ(form->Caption(), "Printer");
    ASSERT_TRUE(FileExists(folder + "/bare.bmp"));
    // The list left its first file in the preview.
    EXPECT_EQ(testsupport::Run({"identify", "-format", "%m %w %h", folder + "/bare.bmp"}).Output, "BMP3 20 10");
    EXPECT_FALSE(FileExists(folder + "/bare"));
}

// The main window's popup "Print", then "Aquire" and "Exit Print" from the same menu of the
// print window, opened twice: the main window is shown again with the scan, which is its
// current file.
TEST_F(PrintInput, AScanChosenFromThePrintWindowsMenuIsShownAfterExitPrintFromIt)
{
    if (!HaveTool("scanimage"))
        GTEST_SKIP() << "scanimage is missing";
    TempDir& conf = SaneConf();
    setenv("SANE_CONFIG_DIR", conf.Path().c_str(), 1);
    WriteText(conf / "dll.conf", "test\n");
    // A colour page of 30 x 20 mm at 50 dpi.
    WriteText(conf / "test.conf", "mode Color\ndepth 8\ntest-picture \"Color pattern\"\nresolution 50.0\n"
                                  "tl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n");
    StoreSetting("Twain", "1");
    const std::string scanFile = GetWinDir() + "/Temp/Scan.bmp";
    const std::string red = Bitmap("red.bmp", 200, 100, pf24bit);
    // The start-up work of the main window's first activation runs before the picture opens.
    ViewForm->Label2->SetCaption("");
    ViewForm->Show();
    ASSERT_TRUE(xinput::WaitUntil([] {
        return ViewForm->windowHandle() && ViewForm->windowHandle()->isExposed() &&
               ViewForm->Label2->Caption() == GetWindowsName();
    }));
    Open(red);
    ASSERT_TRUE(xinput::WaitUntil([] { return ViewForm->Image1->Picture().Width() == 200; }));
    xinput::InputScript script;
    script.Then(
        "the picture", [] { return true; }, [] { xinput::Click(xinput::Centre(ViewForm->ClientWidget()), 3); });
    script.ClickMenu("Print");
    script.ClickMenuBar(form, "Menu").ClickMenu("Aquire");
    script.Then(
        "the scan in the preview", [&] { return FileExists(scanFile) && form->PrintImage->Picture().Width() != 200; },
        [] {});
    script.ClickMenuBar(form, "Menu").ClickMenu("Exit Print");
    EXPECT_EQ(script.Run(30000, [] { return ViewForm->Visible() && !PrinterForm->Visible(); }), "");
    unsetenv("SANE_CONFIG_DIR");
    TBitmap scan;
    scan.LoadFromFile(scanFile);
    ASSERT_GT(scan.Width(), 0);
    EXPECT_EQ(CurrentFileName, scanFile);
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), scan.Width());
    EXPECT_EQ(ViewForm->Image1->Picture().Height(), scan.Height());
}
