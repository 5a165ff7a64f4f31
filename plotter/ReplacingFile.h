#pragma once
// A file written under a temporary name beside its target and renamed onto the target only
// when it is complete, so that a failed or cancelled write never leaves a half-written file in
// place of the user's old one. Failures raise the run time's EInOutError with the Windows code,
// naming the target and the system's reason.

#include <cstdint>
#include <string>

class TReplacingFile {
public:
    // target is taken relative to the current folder; a name with wildcards, an empty name or
    // a folder is refused (123, 5), as a missing folder is (3).
    explicit TReplacingFile(const std::string& target);
    // Without Commit the temporary file is removed.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Appends (buffered).
    void Write(const std::string& bytes);
    // Overwrites bytes already written, at their offset from the file's start.
    void WriteAt(int64_t offset, const std::string& bytes);
    // Puts the complete file in the target's place.
    void Commit();
    const std::string& Target() const { return target_; }

private:
    void Flush();
    // At offset, or appended when offset is negative.
    void WriteFd(const char* data, size_t size, int64_t offset);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    std::string buffer_;
};

// EInOutError with the Windows code of the failure and a text that names the file and the
// system's reason: what ("Cannot save", "Cannot open", "Cannot read"), a blank and the path,
// then a line feed, a carriage return and the reason.
[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, const std::string& reason, int code);
// The same for the errno value error: its text is the reason.
[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int error);
// Refuses a name that is no file name to write to: an empty one, or one with wildcards ("*.plt",
// the resize panel's first value), before anything is written (EInOutError 123).
void CheckFileName(const std::string& target);
// The Windows code of an errno value.
int InOutErrorCode(int error);
