#include "installer/InstallForm.h"

#include "installer/ArcExcept.h"
#include "installer/ArcUtils.h"
#include "installer/Pif.h"
#include "installer/Regs.h"
#include "installer/Utill.h"
#include "installer/WinInfo.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Shell.h"
#include "viewer/Helpers.h"

#include <QTimer>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

std::string ProgramName;
std::string RunAfterFile;
bool AbortRequested = false;
TInstallForm* InstallForm = nullptr;

namespace {

const char* const LogBookName = "LogBook.log";
const char* const UninstallerName = "Vacatrix.exe";

// Which shortcuts a "LogBook.log" digit asks for.
struct TShortcutPlan {
    bool GroupFolder; // Programs + "/" + ProgramName + "/" + link
    bool ProgramsTop; // Programs + "/" + link
    bool Desktop;     // Desktop + "/" + link, made after the group folder's
};

constexpr TShortcutPlan ShortcutPlans[10] = {
    {false, false, false}, // 0
    {false, false, true},  // 1
    {true, false, false},  // 2
    {true, false, true},   // 3
    {false, true, false},  // 4
    {false, true, false},  // 5
    {false, false, true},  // 6
    {true, false, false},  // 7
    {true, false, true},   // 8
    {false, false, false}, // 9
};

// Why a member failed, in the words of the error that stopped it: the archive reader's own text
// for its errors, and for a file error its message with the system's reason. The component
// reports the failure while it handles the error, so the error is still at hand.
std::string FailureReason(TArcErrorClass Class, int Code)
{
    if (Class == ecArchive) {
        if (std::string text = ArcText(Code); !text.empty())
            return text;
    }
    if (std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            // Not an error with a text: the code below has to do.
        }
    }
    return "error " + std::to_string(Code);
}

} // namespace

std::string ProgramNameOf(const std::string& DisplayName)
{
    size_t end = DisplayName.find_first_of(" -_.");
    return DisplayName.substr(0, end);
}

TInstallForm::TInstallForm()
{
    Name = "InstallForm";
    SetCaption("Label");
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    SetClientWidth(289);
    SetClientHeight(70);

    Label1 = new TLabel(this);
    Label1->Name = "Label1";
    Label1->SetLeft(8);
    Label1->SetTop(4);
    Label1->SetCaption("Label1");
    Edit1 = new TEdit(this);
    Edit1->Name = "Edit1";
    Edit1->SetBounds(8, 20, 225, 21);
    Edit1->SetColor(clBtnFace);
    BrowseBtn = new TButton(this);
    BrowseBtn->Name = "BrowseBtn";
    BrowseBtn->SetBounds(232, 20, 49, 21);
    BrowseBtn->SetCaption("Browse");
    InstallBtn = new TButton(this);
    InstallBtn->Name = "InstallBtn";
    InstallBtn->SetBounds(8, 44, 60, 25);
    InstallBtn->SetCaption("Install");
    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetBounds(72, 47, 209, 20);
    Panel1->SetBevelInner(bvLowered);
    Panel1->SetCaption("");
    ProgressBar = new TLabel(Panel1);
    ProgressBar->Name = "ProgressBar";
    ProgressBar->SetAutoSize(false);
    ProgressBar->SetBounds(4, 3, 0, 13);
    ProgressBar->Font().SetColor(clNavy);
    ProgressBar->SetCaption(std::string(67, 'I'));

    ArcUnZipper1.SetExtractOptions(eoCreateDirs | eoRestorePath);
    ArcUnZipper1.OnArchiveItemProgress = std::bind_front(&TInstallForm::ArcUnZipper1ArchiveItemProgress, this);
    // A member that fails is skipped by the component; it is remembered with its reason for the
    // report at the end, so the user learns which files are missing and why.
    ArcUnZipper1.OnProcessItemFailure = [this](TArcObject*, TArcArchiveItem* Item, TArcProcessType,
                                               TArcErrorClass Class, int Code) {
        FailedMembers.push_back({Item ? Item->StoredName() : std::string(), FailureReason(Class, Code)});
    };

    SetupFile = ParamStr(0);
    OnActivate = std::bind_front(&TInstallForm::FormActivate, this);
    OnCloseQuery = std::bind_front(&TInstallForm::FormCloseQuery, this);
    InstallBtn->OnClick = std::bind_front(&TInstallForm::InstallBtnClick, this);
    BrowseBtn->OnClick = std::bind_front(&TInstallForm::BrowseBtnClick, this);
}

void TInstallForm::FormActivate(TObject*)
{
    // Once installing has started its folder is fixed; an activation meanwhile (a message box
    // of another program, a switch back) leaves the window as the install road keeps it.
    if (!installing_) {
        ProgramName = ProgramNameOf(ExtractFileName(GetDisplayName(SetupFile)));
        // A folder the user typed or chose stays; the proposal is renewed only while the field
        // still holds the one made before.
        const std::string proposal = ProgramFilesFolder() + "/" + ProgramName + "/";
        if (Edit1->Text() == proposal_)
            Edit1->SetText(proposal);
        proposal_ = proposal;
        SetCaption("Install: " + ProgramName);
        Label1->SetCaption("Install to: " + Edit1->Text() + " ?");
    }
    // Under automation the window takes its clicks from the script once it is up.
    if (!scriptStarted_) {
        scriptStarted_ = true;
        QTimer::singleShot(0, this, [this] { RunScript(); });
    }
}

void TInstallForm::FormCloseQuery(TObject*, bool& CanClose)
{
    // Closing while the archive is unpacked would leave a half-written member: the close
    // becomes an abort, and the window closes once the install road has stopped.
    if (installing_) {
        closeRequested_ = true;
        CanClose = false;
        if (extracting_) {
            AbortRequested = true;
            return;
        }
        // Elsewhere on the road a message waits for the user (a signal or another program asks
        // the setup to close): the program ends, as it would when closed, so the message and
        // any later one are answered as cancelled, and the road runs to its end without waiting.
        Application->Terminate();
    }
}

void TInstallForm::InstallBtnClick(TObject*)
{
    const std::string state = InstallBtn->Caption();
    if (state == "Install") {
        if (ProgramName.empty()) {
            Application->MessageBox("The name of the setup file names no program.", Caption(), MB_OK | MB_ICONERROR);
            return;
        }
        if (Trim(Edit1->Text()).empty()) {
            Application->MessageBox("Choose a folder to install to.", Caption(), MB_OK | MB_ICONERROR);
            return;
        }
        BrowseBtn->SetEnabled(false);
        AbortRequested = false;
        Panel1->SetCaption("");
        Label1->SetCaption("Install to: ");
        // A typed relative folder is taken from the current one, so the uninstall log and the
        // uninstall entry hold full paths.
        std::string folder = IncludeTrailingPathDelimiter(ExpandFileName(Edit1->Text()));
        Edit1->SetText(folder);
        int error = 0;
        if (!DirectoryExists(folder) && !ForceDirectories(folder))
            error = errno;
        if (!DirectoryExists(folder)) {
            // The window stays usable: another folder can be typed or chosen.
            BrowseBtn->SetEnabled(true);
            Label1->SetCaption("Install to: " + folder + " ?");
            Application->MessageBox("Cannot create the folder " + folder +
                                        (error ? ": " + std::string(std::strerror(error)) + "." : "."),
                                    Caption(), MB_OK | MB_ICONERROR);
            return;
        }
        // Below the emulated root names ignore case: the folder is the one there, as it is spelt
        // there, so the reader finds it and the uninstall log names it.
        folder = ResolvePathCase(folder);
        Edit1->SetText(folder);
        folder_ = folder;
        installing_ = true;
        closeRequested_ = false;
        try {
            Unzip();
        } catch (...) {
            installing_ = false;
            if (closeRequested_)
                Close();
            throw;
        }
        installing_ = false;
        if (closeRequested_) {
            if (AbortRequested && InstallBtn->Caption() != "Exit")
                Application->MessageBox("Installation Interruption.", Caption(), MB_OK | MB_ICONWARNING);
            Close();
        }
    } else if (state == "Abort") {
        AbortRequested = true;
    } else if (state == "Exit") {
        Close();
    }
}

void TInstallForm::BrowseBtnClick(TObject*)
{
    std::string folder = ChooseFolder();
    // The return to this window activates it, which resets the folder field; that comes
    // first, then the chosen folder.
    Application->ProcessMessages();
    if (folder.empty())
        return;
    Edit1->SetText(folder + ProgramName);
    Label1->SetCaption("Install to: " + Edit1->Text() + " ?");
}

void TInstallForm::ShowInterrupted()
{
    ProgressBar->SetWidth(0);
    Panel1->SetCaption("Installation Interruption.");
    InstallBtn->SetCaption("Install");
    BrowseBtn->SetEnabled(true);
    Label1->SetCaption("Install to: " + folder_ + " ?");
}

void TInstallForm::ArcUnZipper1ArchiveItemProgress(TArcObject*, TArcArchiveItem* Item, uint8_t Progress, bool& Abort)
{
    if (AbortRequested) {
        Abort = true;
        ShowInterrupted();
        return;
    }
    InstallBtn->SetCaption("Abort");
    BrowseBtn->SetEnabled(false);
    std::string name = Item ? Item->StoredName() : std::string();
    size_t cut = name.find_last_of("\\:");
    Label1->SetCaption("Install: " + (cut == std::string::npos ? name : name.substr(cut + 1)));
    ProgressBar->SetWidth(2 * int(Progress));
    // The messages are processed at every report; the window is drawn only when a frame of the
    // display has passed since it was last drawn, the rest of the time its updates wait.
    const auto now = std::chrono::steady_clock::now();
    const bool frame = !paced_ || now - lastFrame_ >= std::chrono::milliseconds(15);
    if (frame && paced_) {
        lastFrame_ = now;
        setUpdatesEnabled(true);
    }
    Application->ProcessMessages();
    if (frame && paced_)
        setUpdatesEnabled(false);
}

void TInstallForm::ConvertStr(std::string& Name)
{
    // Reduced as extraction reduces it; what ends in a separator then is a folder entry
    // ("Docs/", or "Docs\" from a Windows archiver), and folders are not listed.
    Name = ReduceMemberName(Name);
    if (!Name.empty() && Name.back() == '/')
        Name.clear();
}

namespace {

// Adds run bits to an open regular file: those given, or with none given one for each read
// bit, so whoever may read the program may start it.
void AddRunBits(int fd, unsigned runBits = 0)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const unsigned mode = unsigned(st.st_mode) & 07777;
    ::fchmod(fd, mode | (runBits ? runBits & 0111 : (mode & 0444) >> 2));
}

// The same for a file of the install: found inside the install folder without following a
// link, so that the bits go to no file outside it.
void AddInstalledRunBits(const std::string& folder, const std::string& relative, unsigned runBits = 0)
{
    int parent = -1;
    std::string name;
    const int fd = OpenInstalledFile(folder, relative, parent, name);
    if (fd < 0)
        return;
    AddRunBits(fd, runBits);
    ::close(fd);
    ::close(parent);
}

// What a failed shell start means, for the user.
std::string ShellErrorText(int code)
{
    switch (code) {
    case SE_ERR_FNF: return "the file was not found.";
    case SE_ERR_PNF: return "the path was not found.";
    case SE_ERR_ACCESSDENIED: return "access is denied.";
    case SE_ERR_OOM: return "there is not enough memory.";
    case SE_ERR_NOASSOC: return "no program is associated with the file.";
    default: return "error " + std::to_string(code) + ".";
    }
}

// A member named as a DOS or Windows program or batch file.
bool IsDosProgramName(const std::string& name)
{
    const std::string ext = UpperCase(ExtractFileExt(name));
    return ext == ".EXE" || ext == ".COM" || ext == ".BAT";
}

} // namespace

void TInstallForm::KeepRunBits()
{
    // Zip members made on a Unix host carry their mode; programs keep their run bits, as
    // a Windows program file is runnable wherever it is written. A DOS or Windows archiver
    // stores no mode at all: there the programs are known by their extension.
    for (int i = 0; i < ArcUnZipper1.ItemCount(); ++i) {
        auto* item = dynamic_cast<TArcZipItem*>(ArcUnZipper1.ItemAt(i));
        if (!item)
            continue;
        std::string name = item->StoredName();
        ConvertStr(name);
        if (name.empty())
            continue;
        unsigned runBits = 0;
        if ((item->Header.VersionMadeBy >> 8) == 3) {
            runBits = (item->Header.ExternalAttributes >> 16) & 0111;
            if (!runBits)
                continue;
        } else if (!IsDosProgramName(name)) {
            continue;
        }
        AddInstalledRunBits(folder_, name, runBits);
    }
}

void TInstallForm::ReportFailedMembers(const std::string& heading)
{
    if (FailedMembers.empty())
        return;
    std::string text = heading + "\n\nThese files could not be installed:";
    for (const TFailedMember& member : FailedMembers)
        text += "\n" + member.Name + ": " + member.Reason;
    Application->MessageBox(text, Caption(), MB_OK | MB_ICONWARNING);
}

int TInstallForm::InstalledMembers()
{
    std::set<std::string> failed;
    for (const TFailedMember& member : FailedMembers)
        failed.insert(member.Name);
    int count = 0;
    for (int i = 0; i < ArcUnZipper1.ItemCount(); ++i) {
        const std::string stored = ArcUnZipper1.ItemAt(i)->StoredName();
        std::string name = stored;
        ConvertStr(name);
        if (!name.empty() && !SameText(name, LogBookName) && !failed.count(stored))
            ++count;
    }
    return count;
}

void TInstallForm::Unzip()
{
    const std::string& folder = folder_;
    ItemBook.Clear();
    RunAfterFile.clear();
    FailedMembers.clear();

    ArcUnZipper1.SetFileName(SetupFile);
    for (int i = 0; i < ArcUnZipper1.ItemCount(); ++i) {
        std::string name = ArcUnZipper1.ItemAt(i)->StoredName();
        ConvertStr(name);
        if (!name.empty())
            ItemBook.Add(folder + name);
    }
    ArcUnZipper1.SetBaseDirectory(folder);
    // The pace of the screen holds while the members are written, not a moment longer.
    auto endPace = [this] {
        paced_ = false;
        setUpdatesEnabled(true); // and the latest values go to the screen
    };
    paced_ = true;
    lastFrame_ = {};
    extracting_ = true;
    try {
        ArcUnZipper1.ExtractMatching("*.*");
        extracting_ = false;
    } catch (...) {
        extracting_ = false;
        endPace();
        // An error inside the extraction (an abort among them) ends the road silently.
        if (AbortRequested)
            ShowInterrupted();
        return;
    }
    endPace();
    if (AbortRequested) {
        ShowInterrupted();
        return;
    }
    KeepRunBits();

    // Members failed and none is there: nothing was installed, so nothing is made of the road
    // (no shortcut, log or registration) and the window offers Install again.
    if (!FailedMembers.empty() && InstalledMembers() == 0) {
        DeleteIfExists(folder + LogBookName);
        ShowInterrupted();
        ReportFailedMembers("Nothing was installed.");
        return;
    }

    if (FileExists(folder + LogBookName)) {
        LogBook.Clear();
        LogBook.LoadFromFile(ResolvePathCase(folder + LogBookName));
        // A line that cannot be made ends the road with its message, and the window goes back
        // to Install, from where the user can install again, choose another folder or close.
        try {
            SetIcons();
        } catch (const Exception& e) {
            ShowInterrupted();
            Application->MessageBox(e.Message(), Caption(), MB_OK | MB_ICONERROR);
            return;
        }
    }

    // An install in which a member could not be written is no complete one: the window says it
    // was interrupted and offers Install again (once the disk has room, say), and the list says
    // why each member is missing. The road goes on with what is there, so that it gets its
    // shortcuts and the uninstaller can remove it.
    const bool interrupted = !FailedMembers.empty();
    if (interrupted) {
        ShowInterrupted();
    } else {
        ProgressBar->SetWidth(0);
        Panel1->SetCaption("Installation Complete.");
        InstallBtn->SetCaption("Exit");
        BrowseBtn->SetEnabled(true);
    }
    InstallBtn->SetFocus();
    Application->ProcessMessages();
    ReportFailedMembers("Installation Interruption.");

    DeleteIfExists(folder + LogBookName);

    // DLLs go to the System folder ("*.DLL" and any longer extension that begins so).
    // Each is found inside the install folder without following a link: one whose folder was
    // moved away and replaced by a link is no file of the install, and nothing outside is copied
    // or deleted.
    for (int i = 0; i < ItemBook.Count(); ++i) {
        const std::string path = ItemBook[i];
        if (UpperCase(ExtractFileExt(path)).substr(0, 4) != ".DLL")
            continue;
        int parent = -1;
        std::string name;
        const int fd = OpenInstalledFile(folder, path.substr(folder.size()), parent, name);
        if (fd < 0)
            continue; // a member that failed is reported already; there is nothing to move
        const std::string moved = SystemFolder() + "/" + ExtractFileName(path);
        try {
            // The file opened, by its descriptor's own name, not by its path again.
            CopyFileBlocks("/proc/self/fd/" + std::to_string(fd), moved);
        } catch (...) {
            ::close(fd);
            ::close(parent);
            throw;
        }
        ::unlinkat(parent, name.c_str(), 0);
        ::close(fd);
        ::close(parent);
        ItemBook.SetString(i, moved);
    }

    const std::string log = folder + ProgramName + ".ulg";
    const std::string programs = ProgramsFolder() + "/" + ProgramName;
    try {
        ItemBook.Add(log);
        if (FileExists(folder + UninstallerName)) {
            const std::string link = programs + "/UnInstall.lnk";
            ItemBook.Add(link);
            WriteFileNoFollow(log, ItemBook.Text());
            if (!DirectoryExists(programs))
                ForceDirectories(programs);
            MakeShortcut(log, link);
        }
    } catch (...) {
        // The uninstall log is a convenience; the install goes on without it.
    }

    if (FileExists(folder + UninstallerName)) {
        const std::string uninstaller = GetWindowsDir() + "/" + UninstallerName;
        CopyFileBlocks(folder + UninstallerName, uninstaller);
        DeleteIfExists(folder + UninstallerName);
        // The uninstall entry and the ".ulg" type start it: it is made runnable whatever mode
        // its archive gave it, as the run-last file is.
        AddInstalledRunBits(GetWindowsDir(), UninstallerName);
        RegisterUninstall(uninstaller + " " + log, ProgramName);
        std::string value = "UlgFile";
        RegistryString(HKEY_CLASSES_ROOT, RegOpWrite, ".ulg", value, "");
        value = uninstaller + " %1";
        RegistryString(HKEY_CLASSES_ROOT, RegOpWrite, "UlgFile\\Shell\\Open\\Command", value, "");
        value = uninstaller + ",0";
        RegistryString(HKEY_CLASSES_ROOT, RegOpWrite, "UlgFile\\DefaultIcon", value, "");
    }

    if (!RunAfterFile.empty()) {
        // The run-last file is started, whatever mode its archive gave it; one that still
        // cannot be started is reported instead of closing without a word.
        AddInstalledRunBits(folder, RunAfterFile.substr(folder.size()));
        const int started = ShellExecute("Open", RunAfterFile, "", "", SW_SHOWNORMAL);
        if (started <= 32)
            Application->MessageBox("Cannot start " + RunAfterFile + ": " + ShellErrorText(started), Caption(),
                                    MB_OK | MB_ICONWARNING);
        installing_ = false;
        Close();
    }
}

void TInstallForm::SetIcons()
{
    const std::string desktop = DesktopFolder();
    const std::string programs = ProgramsFolder();
    const std::string group = programs + "/" + ProgramName;
    int number = 0;
    for (const std::string& line : LogBook) {
        ++number;
        if (Trim(line).empty())
            continue;
        if (line.back() < '0' || line.back() > '9')
            throw EConvertError(std::string(LogBookName) + ", line " + std::to_string(number) + ": \"" + line +
                                "\" does not end in a digit.");
        const int digit = line.back() - '0';
        // The path is reduced like a member name, so it and its shortcut stay inside their
        // folders whatever the line holds.
        std::string relative = line.size() >= 2 ? line.substr(0, line.size() - 2) : std::string();
        ConvertStr(relative);
        if (relative.empty())
            continue;
        const std::string target = folder_ + relative;
        // A file that is not there (a member that failed, a name the package lacks) gets no
        // shortcut and is not started.
        if (!FileExists(target))
            continue;
        if (digit > 4)
            RunAfterFile = target;
        const std::string name = ExtractFileName(target);
        const std::string link = name.substr(0, name.size() - ExtractFileExt(name).size()) + ".lnk";
        const TShortcutPlan& plan = ShortcutPlans[digit];
        if (plan.GroupFolder && !DirectoryExists(group))
            ForceDirectories(group);
        auto make = [&](const std::string& path) {
            MakeShortcut(target, path);
            ItemBook.Add(LastLinkPath);
        };
        if (plan.GroupFolder)
            make(group + "/" + link);
        if (plan.ProgramsTop)
            make(programs + "/" + link);
        if (plan.Desktop)
            make(desktop + "/" + link);
    }
}
