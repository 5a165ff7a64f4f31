// The file dialog on a private X server under its window manager, driven by real keys: typing
// the path of a folder that holds a named pipe, or "/proc/" (whose kmsg blocks a reader until
// the kernel writes), lists it and the dialog still answers Escape. The dialog tells a file's
// type by its name: it never opens an entry to read what it holds.

#include "UiTestSupport.h"

#include "platform/ui/Dialogs.h"
#include "tests/support/XInput.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMimeDatabase>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

const auto* const display = ::testing::AddGlobalTestEnvironment(new xinput::DisplayEnvironment(820 + getpid() % 60));
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

// Set free whatever keeps the program's thread reading a file that blocks, once the dialog has
// had its time (a safety stop, not a measurement): the pipe gets a writer that goes at once, the
// kernel's log a line. Froze() tells whether it had to.
class Unblocker {
public:
    explicit Unblocker(std::string pipe) : pipe_(std::move(pipe))
    {
        thread_ = std::thread([this] {
            for (int tenths = 0; !done_; ++tenths) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (tenths < 300 || done_)
                    continue;
                froze_ = true;
                if (int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
                if (int fd = ::open("/dev/kmsg", O_WRONLY | O_NONBLOCK); fd >= 0) {
                    (void)!::write(fd, "file dialog test\n", 17);
                    ::close(fd);
                }
            }
        });
    }
    ~Unblocker()
    {
        done_ = true;
        thread_.join();
    }
    bool Froze() const { return froze_; }

private:
    std::string pipe_;
    std::atomic<bool> done_{false}, froze_{false};
    std::thread thread_;
};

QFileDialog* ShownDialog()
{
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return d && d->windowHandle() && d->windowHandle()->isExposed() && d->focusWidget() ? d : nullptr;
}

// The type the dialog's list gives the entry at path; empty while it has not been read.
std::string TypeShown(const std::string& path)
{
    QFileDialog* d = ShownDialog();
    QFileSystemModel* model = d ? d->findChild<QFileSystemModel*>() : nullptr;
    if (!model)
        return {};
    return model->index(QString::fromStdString(path), 2).data().toString().toStdString();
}

} // namespace

TEST(FileDialogInput, TypingAFolderWithEntriesThatBlockOnReadListsThemAndEscapeStillCancels)
{
    if (!xinput::DisplayEnvironment::Running())
        GTEST_SKIP() << "no Xvfb or xdotool";
    TempDir dir("fifo");
    const std::string folder = dir.Path().string();
    const std::string pipe = folder + "/pipe.bmp", pattern = folder + "/pattern";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A PNG picture under a name without an extension: by its bytes it is a PNG image.
    ASSERT_EQ(testsupport::Run({"convert", "-size", "4x4", "xc:red", "png:" + pattern}).ExitCode, 0);
    const std::vector<uint8_t> bytes = ReadAll(pattern);
    const std::string byContent =
        QMimeDatabase()
            .mimeTypeForData(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())))
            .comment()
            .toStdString();
    ASSERT_FALSE(byContent.empty());

    struct Case {
        std::string name;
        std::string typed; // into the dialog's name field
        std::string entry; // of the folder typed, whose type the list shows
    };
    std::vector<Case> cases{{"a folder with a named pipe", folder + "/", pattern}};
    // /proc/kmsg blocks its reader until the kernel logs a line; only root may open it.
    if (int fd = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK); fd >= 0) {
        ::close(fd);
        cases.push_back({"/proc, read by root", "/proc/", "/proc/kmsg"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSaveDialog dialog;
        dialog.Title = "Print To File";
        dialog.InitialDir = folder;
        bool chosen = true, returned = false;
        std::string type;
        Unblocker unblocker(pipe);
        // Opened from a timer of its own, as the script's timer does not fire inside its own step.
        QTimer::singleShot(0, [&] {
            chosen = dialog.Execute();
            returned = true;
        });
        xinput::InputScript script;
        script.Then(
            "the dialog", [] { return ShownDialog() != nullptr; }, [&] { xinput::Type(c.typed); });
        script.Then(
            "the type of " + c.entry, [&] { return !(type = TypeShown(c.entry)).empty(); },
            [] { xinput::Key({"Escape"}); });
        // Escape closed the list of names the field offers, or the dialog when none was open.
        script.Then(
            "the dialog without a list of names",
            [&] { return returned || (ShownDialog() && !QApplication::activePopupWidget()); },
            [&] {
                if (!returned)
                    xinput::Click(xinput::Centre(xinput::ButtonOf(ShownDialog(), "Cancel")));
            });
        EXPECT_EQ(script.Run(60000, [&] { return returned; }), "");
        EXPECT_FALSE(unblocker.Froze()) << "the dialog read an entry that blocks";
        EXPECT_FALSE(chosen);
        if (c.entry == pattern) {
            EXPECT_NE(type, byContent) << "the dialog read the file to tell its type";
        }
    }
}
