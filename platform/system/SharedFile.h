#pragma once
// Files that several processes of this system read and change: a lock on the file's folder
// serialises them, readers see whole files only, and a change is written to a new file that is
// renamed over the old one, so the file is complete at every moment.

#include "platform/base/FileUtils.h" // ReadWholeFile

#include <string>

class TFolderLock {
public:
    // exclusive for changes, shared for reading. Waits for the lock; a folder that cannot be
    // opened gives no lock (Locked() false), which callers treat as a failed operation.
    TFolderLock(const std::string& folder, bool exclusive);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool Locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes contents to a new file beside path, flushes it (unless durable is false: files that
// die with their process need no trip to the disk) and puts it in the place of path in one
// step, so that path names the old file or the new one at every moment; the old file's mode is
// kept (new files get `mode`). False when any step fails; the old file is then untouched.
bool ReplaceFile(const std::string& path, const std::string& contents, unsigned mode = 0644, bool durable = true);
// The same for size bytes at data.
bool ReplaceFileBytes(const std::string& path, const void* data, size_t size, unsigned mode = 0644,
                      bool durable = true);
