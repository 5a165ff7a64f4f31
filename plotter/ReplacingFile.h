#pragma once
// A file written under a temporary name beside its target and renamed onto the target only
// when it is complete, so that a failed or cancelled write never leaves a half-written file in
// place of the user's old one. Failures raise the run time's EInOutError with the Windows code.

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

// EInOutError "I/O error <code>".
[[noreturn]] void RaiseInOutError(int code);
// The Windows code of an errno value.
int InOutErrorCode(int error);
