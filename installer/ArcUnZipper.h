/*
 * Three layers build the component: TArcCustomZipBrowser opens the archive and raises events,
 * TArcCustomUnZipper adds extraction settings and password prompts, and TArcUnZipper adds a fixed
 * version property. Events are plain std::function fields. Set the handlers and options before
 * SetFileName, so that the events raised while the directory loads reach them. The archive pointer
 * and the items it hands out belong to the current archive and are replaced whenever the file name
 * changes.
 */
#pragma once
// The unzip component a window places on itself: it owns one zip archive, opens it when its
// FileName is set, forwards the archive's notifications as its own events and extracts
// members by mask into its base directory.

#include "installer/ArcZipArchive.h"

#include <functional>
#include <memory>
#include <string>

class TArcBaseComponent : public TArcObject {};

using TArcArchiveProgressEvent = std::function<void(TArcObject* Sender, uint8_t Progress, bool& Abort)>;
using TArcArchiveItemProgressEvent =
    std::function<void(TArcObject* Sender, TArcArchiveItem* Item, uint8_t Progress, bool& Abort)>;
using TArcNotifyEvent = std::function<void(TArcObject* Sender)>;
using TArcConfirmOverwriteEvent = std::function<void(std::string& Name, bool& Confirm)>;
using TArcArchiveItemConfirmEvent =
    std::function<void(TArcObject* Sender, TArcArchiveItem* Item, TArcProcessType ProcessType, bool& Confirm)>;
using TArcArchiveEvent = std::function<void(TArcObject* Sender)>;
using TArcNeedPasswordEvent = std::function<void(TArcObject* Sender, std::string& NewPassword)>;
using TArcArchiveItemFailureEvent = std::function<void(
    TArcObject* Sender, TArcArchiveItem* Item, TArcProcessType ProcessType, TArcErrorClass ErrorClass, int ErrorCode)>;
using TArcRequestDiskEvent = TArcRequestDiskHandler;
using TArcRequestNthDiskEvent = TArcRequestNthDiskHandler;

class TArcCustomZipBrowser : public TArcBaseComponent {
public:
    TArcCustomZipBrowser() = default;
    ~TArcCustomZipBrowser() override;

    // Each handler may be empty; the Fire methods then use defaults (continue, confirm).
    TArcArchiveProgressEvent OnArchiveProgress;
    TArcArchiveItemProgressEvent OnArchiveItemProgress;
    TArcNotifyEvent OnChange;
    TArcArchiveItemConfirmEvent OnConfirmProcessItem;
    TArcArchiveEvent OnLoad;
    TArcArchiveItemFailureEvent OnProcessItemFailure;

    const std::string& FileName() const { return fileName_; }
    // Setting the same name again closes the archive and opens it anew.
    void SetFileName(const std::string& Name) { ApplyFileName(Name); }
    const std::string& BaseDirectory() const { return baseDirectory_; }
    void SetBaseDirectory(const std::string& Folder) { ApplyBaseDirectory(Folder); }
    // The disk handlers are copied into the archive, so change them only through the setters.
    const TArcRequestDiskEvent& OnRequestLastDisk() const { return onRequestLastDisk_; }
    void SetOnRequestLastDisk(TArcRequestDiskEvent e);
    const TArcRequestNthDiskEvent& OnRequestNthDisk() const { return onRequestNthDisk_; }
    void SetOnRequestNthDisk(TArcRequestNthDiskEvent e);

    // With no archive open, the count is 0 and ItemAt returns nullptr.
    int ItemCount() const { return archive_ ? archive_->ItemCount() : 0; }
    TArcArchiveItem* ItemAt(int Index) const { return archive_ ? archive_->ItemAt(Index) : nullptr; }
    // A non-owning pointer that becomes invalid when FileName is set again.
    TArcZipArchive* Archive() const { return archive_.get(); }

    virtual void FireArchiveItemProgress(TArcArchiveItem* Item, uint8_t Progress, bool& Abort);
    virtual void FireArchiveProgress(uint8_t Progress, bool& Abort);
    virtual void FireChange();
    virtual void FireConfirmProcessItem(TArcArchiveItem* Item, TArcProcessType ProcessType, bool& Confirm);
    virtual void FireLoad();
    virtual void FireProcessItemFailure(TArcArchiveItem* Item, TArcProcessType ProcessType, TArcErrorClass ErrorClass,
                                        int ErrorCode);
    virtual void InitArchive();
    // Opens the archive named Name; a missing file is created empty and not loaded.
    virtual void ApplyFileName(const std::string& Name);

protected:
    void ApplyBaseDirectory(const std::string& Folder);
    void DropArchive();

    // Null when no name is set, or in the unzipper when the named file does not exist.
    std::unique_ptr<TArcZipArchive> archive_;
    // Once an archive is open, this holds the folder as the archive reports it back.
    std::string baseDirectory_;
    std::string fileName_;
    TArcRequestDiskEvent onRequestLastDisk_;
    TArcRequestNthDiskEvent onRequestNthDisk_;
};

class TArcCustomUnZipper : public TArcCustomZipBrowser {
public:
    TArcCustomUnZipper() = default;

    // The handler gets the name by reference and may change it; Confirm starts true.
    TArcConfirmOverwriteEvent OnConfirmOverwrite;
    TArcNeedPasswordEvent OnNeedPassword;

    TArcExtractOptions ExtractOptions() const { return extractOptions_; }
    void SetExtractOptions(TArcExtractOptions v);
    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& v);
    uint8_t PasswordRetries() const { return passwordRetries_; }
    void SetPasswordRetries(uint8_t v);

    // Extracts every member whose stored name matches Mask; EArcNoArchive without an archive.
    void ExtractMatching(const std::string& Mask);

    void InitArchive() override;
    // Opens and loads the archive named Name; a missing file leaves the component without one.
    void ApplyFileName(const std::string& Name) override;
    virtual void FireConfirmOverwrite(std::string& Name, bool& Confirm);
    virtual void FireNeedPassword(std::string& NewPassword);

private:
    // The defaults are eoCreateDirs and three password retries; InitArchive copies them into each
    // new archive.
    TArcExtractOptions extractOptions_ = eoCreateDirs;
    std::string password_;
    uint8_t passwordRetries_ = 3;
};

class TArcUnZipper : public TArcCustomUnZipper {
public:
    // Always "1.04".
    std::string Version() const { return "1.04"; }
    // The version cannot be changed; the given value is ignored.
    void SetVersion(const std::string&) {}
};
