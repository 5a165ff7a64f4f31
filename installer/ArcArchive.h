#pragma once
// The generic archive: a list of items read from an archive file, extraction of items by
// wildcard mask, and the notifications a component turns into events.

#include "installer/ArcExcept.h"
#include "platform/base/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Common base of everything that can be the sender of an archive event.
class TArcObject {
public:
    virtual ~TArcObject() = default;
};

// What an archive operation does to an item.
enum TArcProcessType : uint8_t { ptExtract = 2, ptAdd = 4 };

// Extraction options: create missing folders, keep the stored folder path.
enum : uint8_t { eoCreateDirs = 1, eoRestorePath = 2 };
using TArcExtractOptions = uint8_t;

enum TArcArchiveStatus : uint8_t { asInvalid = 0, asIdle = 1, asBusy = 2 };

class TArcArchiveItem : public TArcObject {
public:
    uint8_t State = 0;        // 1 once loaded from an archive
    std::string DiskFileName; // the stored name with "\" between folders
    int32_t FCompressedSize = 0;
    std::string FStoredName; // as stored, "/" between folders
    uint16_t LastModTime = 0;
    uint16_t LastModDate = 0;
    bool Mark = false;
    int32_t FUncompressedSize = 0;

    virtual int64_t CompressedSize() const { return FCompressedSize; }
    virtual std::string StoredName() const { return FStoredName; }
    virtual int64_t UncompressedSize() const { return FUncompressedSize; }
    virtual void SetCompressedSize(int64_t v) { FCompressedSize = int32_t(v); }
    virtual void SetStoredName(const std::string& v) { FStoredName = v; }
    virtual void SetUncompressedSize(int64_t v) { FUncompressedSize = int32_t(v); }
};

// Serialises loading and single-item work of one archive between threads.
class TArcPadLock {
public:
    void Lock();
    void Unlock();

private:
    std::recursive_mutex section_;
    int count_ = 0;
};

using TArcItemFailureHandler =
    std::function<void(TArcArchiveItem* Item, TArcProcessType ProcessType, TArcErrorClass ErrorClass, int ErrorCode)>;
using TArcProgressHandler = std::function<void(uint8_t Progress, bool& Abort)>;
using TArcItemProgressHandler = std::function<void(TArcArchiveItem* Item, uint8_t Progress, bool& Abort)>;
using TArcConfirmItemHandler = std::function<void(TArcArchiveItem* Item, TArcProcessType ProcessType, bool& Confirm)>;
using TArcConfirmOverwriteHandler = std::function<void(std::string& Name, bool& Confirm)>;
using TArcConfirmSaveHandler = std::function<void(bool& Confirm)>;
using TArcNotifyHandler = std::function<void()>;

class TArcArchive : public TArcObject {
public:
    // Opens FileName with the open mode Mode (EFOpenError / EFCreateError pass on).
    TArcArchive(const std::string& FileName, unsigned Mode);
    // Works on a stream that the archive takes over.
    TArcArchive(std::unique_ptr<TStream> Stream, const std::string& FileName, unsigned Mode);
    ~TArcArchive() override;

    std::string ArchiveFileName;
    TArcArchiveItem* CurrentItem = nullptr;
    TArcExtractOptions ExtractOptions = 0;
    bool Dirty = false;
    std::vector<std::unique_ptr<TArcArchiveItem>> Items;
    unsigned OpenMode = fmOpenRead;

    TArcItemFailureHandler OnItemFailure;
    TArcProgressHandler OnArchiveProgress;
    TArcItemProgressHandler OnItemProgress;
    TArcConfirmItemHandler OnConfirmItem;
    TArcConfirmOverwriteHandler OnConfirmOverwrite;
    TArcConfirmSaveHandler OnConfirmSave;
    TArcNotifyHandler OnLoad;
    // The route a member's decompressor reports its progress through.
    TArcProgressHandler ProgressRoute;
    TArcNotifyHandler OnSave;

    TArcPadLock Lock;
    uint8_t Status = asIdle;
    // The open archive file; a disk change of a spanned set replaces it.
    std::unique_ptr<TStream> Stream;

    const std::string& BaseFolder() const { return baseFolder_; }
    // One trailing "/" removed; a folder that is not empty and does not exist raises
    // EArcNoSuchDirectory.
    void AssignBaseFolder(const std::string& Folder);

    void LoadDirectory();
    int ItemCount() const { return int(Items.size()); }
    void ExtractByMask(const std::string& Mask);
    void ExtractItemAt(int Index, const std::string& Name);
    void RequireValid() const;
    void BeginBusy();
    void EndBusy();
    void SaveIfDirty();

    virtual void NotifyItemFailure(TArcArchiveItem* Item, TArcProcessType ProcessType, TArcErrorClass ErrorClass,
                                   int ErrorCode);
    virtual void NotifyArchiveProgress(uint8_t Progress, bool& Abort);
    virtual void NotifyItemProgress(TArcArchiveItem* Item, uint8_t Progress, bool& Abort);
    virtual void NotifyConfirmItem(TArcArchiveItem* Item, TArcProcessType ProcessType, bool& Confirm);
    virtual void NotifyConfirmSave(bool& Confirm);
    virtual void NotifyLoad();
    virtual void NotifyCurrentItemProgress(uint8_t Progress, bool& Abort);
    virtual void NotifySave();
    virtual void ExtractItem(int Index, const std::string& Name) = 0;
    virtual void LoadArchive() = 0;
    // The reader never changes an archive, so there is never anything to save.
    virtual void SaveArchive() {}
    virtual void RequestLastDisk(bool& Abort) = 0;
    virtual void RequestNthDisk(int DiskNumber, bool& Abort) = 0;

private:
    void Init();
    std::string baseFolder_;
};

// The folder of the running program.
std::string ProgramFolder();
