// The scan's messages in the application's message box, the source choice in the "Select
// Source" dialog, and the source's progress window while it scans. It installs itself before
// main in every program linked to platform_scan; the scan core reaches it through ScanUi.h.

#include "platform/scan/ScanUi.h"

#include "platform/scan/SourceDialog.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace {

void Tell(const std::string& text) { Application->MessageBox(text, "Scanner", MB_OK | MB_ICONERROR); }

// The source's window while it scans: its progress and a Cancel. Escape and the title bar's
// close button cancel too; the window itself goes only when the scan has ended.
class TProgressWindow : public QDialog {
public:
    TProgressWindow(TScanProgress& progress, const TScanSource& source, QWidget* owner)
        : QDialog(owner), progress_(progress)
    {
        setWindowTitle("Scanner");
        setWindowModality(Qt::ApplicationModal);
        // A small box of a fixed size, with a close button only.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        label_ = new QLabel(QString::fromStdString("Scanning from " + source.Caption() + "..."), this);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 100);
        cancel_ = new QPushButton("Cancel", this);
        QObject::connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel_);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label_);
        layout->addWidget(bar_);
        layout->addLayout(buttons);
        bar_->setMinimumWidth(300);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Follow(); });
        timer_.start();
        Follow();
    }

    void reject() override
    {
        // The scan stops at its next read; the window waits for that.
        progress_.Cancel = true;
        cancel_->setEnabled(false);
        label_->setText("Cancelling...");
    }

private:
    void Follow()
    {
        if (progress_.Done.load()) {
            timer_.stop();
            accept();
            return;
        }
        const int percent = progress_.Percent.load();
        if (percent < 0) {
            bar_->setRange(0, 0);
        } else {
            bar_->setRange(0, 100);
            bar_->setValue(percent);
        }
    }

    TScanProgress& progress_;
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QTimer timer_;
};

void WaitWithProgress(TScanProgress& progress, const TScanSource& source)
{
    if (progress.Done.load())
        return;
    Application->Initialize();
    // The window belongs to the form the scan was asked from, as a message box does. A form
    // that stays on top (the print options window) is active again once it is gone, so that a
    // message about the scan stands above it too instead of under it; any other form keeps
    // the activation the window system gives back.
    TCustomForm* asker = TCustomForm::ModalOwner();
    std::optional<TModalOwner> onTop;
    if (asker && asker->StaysOnTop())
        onTop.emplace();
    TProgressWindow window(progress, source, asker);
    if (onTop)
        onTop->Place(&window);
    TCursor saved = Screen->Cursor();
    Screen->SetCursor(crDefault);
    // The window's own loop keeps every window of the program painting; the others take no
    // input while it is up, so a click on them does not wait to run when the scan is done.
    while (!progress.Done.load())
        window.exec();
    Screen->SetCursor(saved);
}

constexpr TScanUi kQtUi{Tell, SelectSourceDialog, WaitWithProgress};

struct Installer {
    Installer() { InstallScanUi(&kQtUi); }
} installer;

} // namespace

// Referenced by name from the link line of every program linked to platform_scan, so that this
// file (and with it the windows' part) is part of the program though nothing calls into it.
extern "C" const int morvantis_scan_ui = 1;
