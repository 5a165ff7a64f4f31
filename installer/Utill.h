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
// Opens the plain file Folder + Relative (folders separated by "/") for reading, found from a
// descriptor of Folder one name at a time and never through a link, so that a folder of the
// install moved away and replaced by a link leads nowhere; in the emulated tree names are found
// without regard to case. -1 when a name on the way is missing or is a link, or the file is no
// plain file. Otherwise Parent gets a descriptor of the folder that holds the file and Name its
// name there; the caller closes both descriptors.
int OpenInstalledFile(const std::string& Folder, const std::string& Relative, int& Parent, std::string& Name);
