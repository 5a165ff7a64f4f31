/*
 * Implements the generic archive's control flow. Construction takes a stream, routes decompressor
 * progress to the current item and sets the base folder to the program's folder. Loading and
 * single-item extraction run between BeginBusy and EndBusy, which hold the archive's recursive
 * lock and mark it busy. The Notify methods turn each step into optional handler calls, resetting
 * the confirm or abort flag before each call.
 */
#include "installer/ArcArchive.h"

#include "installer/ArcUtils.h"

#include <climits>
#include <unistd.h>

// count_ counts the locks taken, so that Unlock never releases more than were taken.
void TArcPadLock::Lock()
{
    section_.lock();
    ++count_;
}

void TArcPadLock::Unlock()
{
    // An Unlock with no lock counted is ignored instead of unlocking the mutex.
    if (count_ > 0) {
        --count_;
        section_.unlock();
    }
}

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    // readlink does not terminate the text, so one byte is kept back and n gives the length; a
    // failure yields an empty folder.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    std::string path(buf, size_t(n));
    size_t p = path.rfind('/');
    // "/opt/app/setup" gives "/opt/app", while "/setup" gives "/" because its only slash is at
    // position 0.
    return p == std::string::npos || p == 0 ? std::string("/") : path.substr(0, p);
}

TArcArchive::TArcArchive(const std::string& FileName, unsigned Mode)
    : ArchiveFileName(FileName), OpenMode(Mode), Stream(std::make_unique<TFileStream>(FileName, Mode))
{
    Init();
}

TArcArchive::TArcArchive(std::unique_ptr<TStream> stream, const std::string& FileName, unsigned Mode)
    : ArchiveFileName(FileName), OpenMode(Mode), Stream(std::move(stream))
{
    Init();
}

void TArcArchive::Init()
{
    // The route captures this, so decompressor progress is reported against whatever CurrentItem
    // is when it fires.
    ProgressRoute = [this](uint8_t progress, bool& abort) { NotifyCurrentItemProgress(progress, abort); };
    AssignBaseFolder(ProgramFolder());
}

TArcArchive::~TArcArchive() = default;

void TArcArchive::AssignBaseFolder(const std::string& Folder)
{
    std::string f = Folder;
    // "/data/" becomes "/data" but "/" stays; an empty folder is accepted without any check.
    if (f.size() > 1 && f.back() == '/')
        f.pop_back();
    if (!f.empty() && !FolderExists(f))
        throw EArcNoSuchDirectory();
    baseFolder_ = f;
}

void TArcArchive::LoadDirectory()
{
    BeginBusy();
    // Status becomes idle only when LoadArchive succeeds; on failure OnLoad still fires and the
    // lock is released before the exception passes on.
    try {
        LoadArchive();
        Status = asIdle;
    } catch (...) {
        NotifyLoad();
        EndBusy();
        throw;
    }
    NotifyLoad();
    EndBusy();
}

void TArcArchive::RequireValid() const
{
    if (Status == asInvalid)
        throw EArcNoArchive();
}

void TArcArchive::BeginBusy()
{
    Lock.Lock();
    Status = asBusy;
}

void TArcArchive::EndBusy()
{
    // Only a busy status returns to idle, so an invalid status set during the work is kept.
    if (Status == asBusy)
        Status = asIdle;
    Lock.Unlock();
}

void TArcArchive::SaveIfDirty()
{
    // A declining confirm handler leaves Dirty set, so the save is offered again next time.
    if (Status == asInvalid || !Dirty)
        return;
    BeginBusy();
    bool confirm = true;
    NotifyConfirmSave(confirm);
    if (confirm) {
        SaveArchive();
        Dirty = false;
        NotifySave();
    }
    EndBusy();
}

void TArcArchive::ExtractByMask(const std::string& Mask)
{
    RequireValid();
    int n = ItemCount();
    if (n == 0)
        return;
    bool abort = false;
    for (int i = 0; i < n; ++i) {
        if (StoredNameMatches(Items[size_t(i)]->StoredName(), Mask))
            ExtractItemAt(i, std::string());
        // Progress is reported after every item, matched or not; an abort stops at once, so the
        // final 100 comes only after the whole loop.
        NotifyArchiveProgress(uint8_t(PercentOf(i + 1, n)), abort);
        if (abort)
            throw EArcUserAbort();
    }
    NotifyArchiveProgress(100, abort);
}

void TArcArchive::ExtractItemAt(int Index, const std::string& Name)
{
    RequireValid();
    if (Index < 0 || Index >= ItemCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    TArcArchiveItem* item = Items[size_t(Index)].get();
    // SaveIfDirty takes and releases the lock itself, so it runs before this method's own
    // BeginBusy.
    if (item->State != 1)
        SaveIfDirty();
    BeginBusy();
    bool confirm = true;
    NotifyConfirmItem(item, ptExtract, confirm);
    if (!confirm) {
        EndBusy();
        return;
    }
    std::string name = Name.empty() ? item->StoredName() : Name;
    CurrentItem = item;
    try {
        // A failure is reported to OnItemFailure and not rethrown; only an exception from that
        // handler passes on, after the lock is released.
        ExtractItem(Index, name);
    } catch (const std::exception& e) {
        TArcErrorClass cls;
        int code;
        ErrorClassOf(e, cls, code);
        try {
            NotifyItemFailure(item, ptExtract, cls, code);
        } catch (...) {
            EndBusy();
            throw;
        }
    }
    EndBusy();
}

void TArcArchive::NotifyItemFailure(TArcArchiveItem* Item, TArcProcessType ProcessType, TArcErrorClass ErrorClass,
                                    int ErrorCode)
{
    if (OnItemFailure)
        OnItemFailure(Item, ProcessType, ErrorClass, ErrorCode);
}

void TArcArchive::NotifyArchiveProgress(uint8_t Progress, bool& Abort)
{
    // Abort is cleared first, so a handler that leaves it alone lets the work go on.
    Abort = false;
    if (OnArchiveProgress)
        OnArchiveProgress(Progress, Abort);
}

void TArcArchive::NotifyItemProgress(TArcArchiveItem* Item, uint8_t Progress, bool& Abort)
{
    Abort = false;
    if (OnItemProgress)
        OnItemProgress(Item, Progress, Abort);
}

void TArcArchive::NotifyConfirmItem(TArcArchiveItem* Item, TArcProcessType ProcessType, bool& Confirm)
{
    Confirm = true;
    if (OnConfirmItem)
        OnConfirmItem(Item, ProcessType, Confirm);
}

void TArcArchive::NotifyConfirmSave(bool& Confirm)
{
    Confirm = true;
    if (OnConfirmSave)
        OnConfirmSave(Confirm);
}

void TArcArchive::NotifyLoad()
{
    if (OnLoad)
        OnLoad();
}

void TArcArchive::NotifyCurrentItemProgress(uint8_t Progress, bool& Abort)
{
    Abort = false;
    NotifyItemProgress(CurrentItem, Progress, Abort);
}

void TArcArchive::NotifySave()
{
    if (OnSave)
        OnSave();
}
