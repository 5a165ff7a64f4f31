#pragma once
// The setup's only window: it proposes an install folder, unpacks the zip archive appended to
// the setup's own program file into it, and then runs the install road: the shortcuts that the
// package's "LogBook.log" asks for, the DLLs into the System folder, the uninstall log, the
// uninstaller into the Windows folder with its uninstall entry and ".ulg" file type, and the
// file to run last.

#include "installer/ArcUnZipper.h"
#include "platform/base/Classes.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"

#include <chrono>
#include <string>
#include <vector>

// The program name taken from the setup's file name: it names the install folder, the
// Start-menu group, the uninstall log and the uninstall entry.
extern std::string ProgramName;
// Full path of the file to start when installing ends; empty when none.
extern std::string RunAfterFile;
// Set by the Abort button, cleared when installing starts.
extern bool AbortRequested;

// The characters of a display name up to the first blank, "-", "_" or ".".
std::string ProgramNameOf(const std::string& DisplayName);

class TInstallForm : public TForm {
public:
    TInstallForm();
    std::string ClassName() const override { return "TInstallForm"; }

    void FormActivate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void InstallBtnClick(TObject* Sender);
    void BrowseBtnClick(TObject* Sender);
    void ArcUnZipper1ArchiveItemProgress(TArcObject* Sender, TArcArchiveItem* Item, uint8_t Progress, bool& Abort);
    void Unzip();
    // A stored member name as the relative path that extraction writes; empty for a folder.
    static void ConvertStr(std::string& Name);
    void SetIcons();

    TLabel* Label1;
    TEdit* Edit1;
    TButton* BrowseBtn;
    TButton* InstallBtn;
    TPanel* Panel1;
    TLabel* ProgressBar;
    // Every path installed (saved as the uninstall log) and the lines of "LogBook.log".
    TStringList ItemBook;
    TStringList LogBook;
    TArcUnZipper ArcUnZipper1;

    // The setup's own program file, which carries the archive.
    std::string SetupFile;
    // The members that could not be extracted in the last install: stored name and why.
    struct TFailedMember {
        std::string Name;
        std::string Reason;
    };
    std::vector<TFailedMember> FailedMembers;

private:
    void ShowInterrupted();
    void ReportFailedMembers(const std::string& heading);
    // The number of file members the last extraction wrote (LogBook.log aside).
    int InstalledMembers();
    void KeepRunBits();
    // The install folder, with a trailing "/", fixed when Install is pressed.
    std::string folder_;
    // The folder last proposed; the field takes a new proposal only while it still holds this.
    std::string proposal_;
    bool installing_ = false;
    // The archive's members are being written (a close then becomes an abort).
    bool extracting_ = false;
    bool closeRequested_ = false;
    bool scriptStarted_ = false;
    // While members are written the window goes to the screen at most once a display frame:
    // its label and bar take every member's values, the screen shows the latest of them.
    bool paced_ = false;
    std::chrono::steady_clock::time_point lastFrame_{};
};

extern TInstallForm* InstallForm;
