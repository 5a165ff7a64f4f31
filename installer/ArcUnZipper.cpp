/*
 * Wraps one zip archive object and turns its callbacks into this component's events. Setting a
 * file name saves and closes any open archive, builds a new one, wires its callbacks to the
 * virtual Fire methods and loads its directory. Each setter stores its value in a field, so it
 * survives the archive being replaced, and also pushes it to the live archive if there is one. The
 * unzipper layer adds extract options, password and overwrite handling, and it does not create a
 * missing archive.
 */
#include "installer/ArcUnZipper.h"

#include "installer/ArcExtract.h"

#include <sys/stat.h>

TArcCustomZipBrowser::~TArcCustomZipBrowser() = default;

void TArcCustomZipBrowser::SetOnRequestLastDisk(TArcRequestDiskEvent e)
{
    // Kept in a field so that InitArchive can copy it into any archive opened later.
    onRequestLastDisk_ = std::move(e);
    if (archive_)
        archive_->OnRequestLastDisk = onRequestLastDisk_;
}

void TArcCustomZipBrowser::SetOnRequestNthDisk(TArcRequestNthDiskEvent e)
{
    onRequestNthDisk_ = std::move(e);
    if (archive_)
        archive_->OnRequestNthDisk = onRequestNthDisk_;
}

void TArcCustomZipBrowser::FireArchiveItemProgress(TArcArchiveItem* Item, uint8_t Progress, bool& Abort)
{
    // Abort is cleared before the handler runs, so with no handler the operation goes on.
    Abort = false;
    if (OnArchiveItemProgress)
        OnArchiveItemProgress(this, Item, Progress, Abort);
}

void TArcCustomZipBrowser::FireArchiveProgress(uint8_t Progress, bool& Abort)
{
    Abort = false;
    if (OnArchiveProgress)
        OnArchiveProgress(this, Progress, Abort);
}

void TArcCustomZipBrowser::FireChange()
{
    if (OnChange)
        OnChange(this);
}

void TArcCustomZipBrowser::FireConfirmProcessItem(TArcArchiveItem* Item, TArcProcessType ProcessType, bool& Confirm)
{
    // Confirm starts true, so with no handler every item is processed.
    Confirm = true;
    if (OnConfirmProcessItem)
        OnConfirmProcessItem(this, Item, ProcessType, Confirm);
}

void TArcCustomZipBrowser::FireLoad()
{
    if (OnLoad)
        OnLoad(this);
}

void TArcCustomZipBrowser::FireProcessItemFailure(TArcArchiveItem* Item, TArcProcessType ProcessType,
                                                  TArcErrorClass ErrorClass, int ErrorCode)
{
    if (OnProcessItemFailure)
        OnProcessItemFailure(this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TArcCustomZipBrowser::InitArchive()
{
    if (!archive_)
        return;
    TArcZipArchive& a = *archive_;
    // The archive's callbacks go through the virtual Fire methods, so overrides in subclasses take
    // effect. The user event fields are read at call time, so those handlers may be changed while
    // the archive is open.
    a.OnArchiveProgress = [this](uint8_t p, bool& abort) { FireArchiveProgress(p, abort); };
    a.OnItemProgress = [this](TArcArchiveItem* item, uint8_t p, bool& abort) {
        FireArchiveItemProgress(item, p, abort);
    };
    a.OnConfirmItem = [this](TArcArchiveItem* item, TArcProcessType t, bool& c) { FireConfirmProcessItem(item, t, c); };
    a.OnLoad = [this] { FireLoad(); };
    a.OnItemFailure = [this](TArcArchiveItem* item, TArcProcessType t, TArcErrorClass cls, int code) {
        FireProcessItemFailure(item, t, cls, code);
    };
    a.OnRequestLastDisk = onRequestLastDisk_;
    a.OnRequestNthDisk = onRequestNthDisk_;
    // The stored folder is applied to the new archive. Without this, a folder set before any
    // archive existed would be lost.
    ApplyBaseDirectory(baseDirectory_);
}

void TArcCustomZipBrowser::ApplyBaseDirectory(const std::string& Folder)
{
    // With no archive the raw folder is kept; InitArchive applies it to the next one. With an
    // archive, the stored value is read back from the archive after it has been applied.
    if (!archive_) {
        baseDirectory_ = Folder;
        return;
    }
    archive_->AssignBaseFolder(Folder);
    baseDirectory_ = archive_->BaseFolder();
}

void TArcCustomZipBrowser::DropArchive()
{
    if (!archive_)
        return;
    try {
        archive_->SaveIfDirty();
    } catch (...) {
        // A failed save must not keep the old archive open.
    }
    archive_.reset();
}

void TArcCustomZipBrowser::ApplyFileName(const std::string& Name)
{
    fileName_ = Name;
    // The old archive is saved if needed and closed before the new one is built. fileName_ is
    // already set even if the open then throws.
    DropArchive();
    if (!Name.empty()) {
        struct stat st;
        // If stat succeeds, the path exists and is opened for reading. Otherwise a new archive is
        // created and no directory is loaded. InitArchive runs before LoadDirectory, so load and
        // progress events reach the handlers.
        if (::stat(Name.c_str(), &st) == 0) {
            archive_ = std::make_unique<TArcZipArchive>(Name, fmOpenRead | fmShareDenyNone);
            InitArchive();
            archive_->LoadDirectory();
        } else {
            archive_ = std::make_unique<TArcZipArchive>(Name, fmCreate);
            InitArchive();
        }
    }
    // Fires even for an empty Name, which leaves the component without an archive.
    FireChange();
}

void TArcCustomUnZipper::SetExtractOptions(TArcExtractOptions v)
{
    extractOptions_ = v;
    if (archive_)
        archive_->ExtractOptions = v;
}

void TArcCustomUnZipper::SetPassword(const std::string& v)
{
    password_ = v;
    if (archive_)
        archive_->Password = v;
}

void TArcCustomUnZipper::SetPasswordRetries(uint8_t v)
{
    passwordRetries_ = v;
    if (archive_)
        archive_->PasswordRetries = v;
}

void TArcCustomUnZipper::ExtractMatching(const std::string& Mask)
{
    if (!archive_)
        throw EArcNoArchive();
    archive_->ExtractByMask(Mask);
}

void TArcCustomUnZipper::InitArchive()
{
    // The shared events and the base folder are wired first; the unzip settings are added on top.
    TArcCustomZipBrowser::InitArchive();
    if (!archive_)
        return;
    TArcZipArchive& a = *archive_;
    a.ExtractOptions = extractOptions_;
    a.ExtractHandler = ExtractMember;
    a.OnConfirmOverwrite = [this](std::string& name, bool& confirm) { FireConfirmOverwrite(name, confirm); };
    a.OnNeedPassword = [this](std::string& password) { FireNeedPassword(password); };
    a.Password = password_;
    a.PasswordRetries = passwordRetries_;
}

void TArcCustomUnZipper::ApplyFileName(const std::string& Name)
{
    fileName_ = Name;
    DropArchive();
    struct stat st;
    // Unlike the browser, a missing file leaves archive_ null, and ExtractMatching then throws
    // EArcNoArchive.
    if (!Name.empty() && ::stat(Name.c_str(), &st) == 0) {
        archive_ = std::make_unique<TArcZipArchive>(Name, fmOpenRead | fmShareDenyNone);
        InitArchive();
        archive_->LoadDirectory();
    }
    FireChange();
}

void TArcCustomUnZipper::FireConfirmOverwrite(std::string& Name, bool& Confirm)
{
    // Defaults to overwriting when no handler is set.
    Confirm = true;
    if (OnConfirmOverwrite)
        OnConfirmOverwrite(Name, Confirm);
}

void TArcCustomUnZipper::FireNeedPassword(std::string& NewPassword)
{
    // With no handler the password stays as it is.
    if (!OnNeedPassword)
        return;
    OnNeedPassword(this, NewPassword);
    // The new password is stored in the field and pushed to the archive, so the next attempt uses
    // it.
    SetPassword(NewPassword);
}
