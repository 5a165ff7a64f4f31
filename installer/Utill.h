#pragma once
// File helpers of the setup and the folder chooser's entry point.

#include <string>

// Shows a new folder chooser modally (owned by the application) and returns its folder with a
// trailing "/", or empty.
std::string ChooseFolder();
// The Windows System folder, without a trailing "/".
std::string SystemFolder();
// Copies Source over Dest. Dest is replaced only by a complete copy; a failed read, a short
// write or any other failing step raises EInOutError with the Windows error code, and Dest is
// then as it was.
void CopyFileBlocks(const std::string& Source, const std::string& Dest);
// Deletes the file when it exists; a failure is ignored.
void DeleteIfExists(const std::string& Path);
// Writes Contents as the file Path (found without regard to case in the emulated tree), made
// new or emptied first. A link in its place is never followed: the write then fails, as any
// other failing step does, with EInOutError and the Windows error code.
void WriteFileNoFollow(const std::string& Path, const std::string& Contents);
