#pragma once
// Shortcuts through the shell's link object, and the adjustment of the program information
// file (".pif") that a Windows shell writes in place of a ".lnk" for a DOS program.

#include <string>

// The shortcut file that the last MakeShortcut produced, ".lnk" or ".pif".
extern std::string LastLinkPath;

// A shortcut to Target at LinkPath, with Target's folder as working folder; false when no
// link could be made.
bool MakeShellLink(const std::string& Target, const std::string& LinkPath, const std::string& Description);
// Makes the shortcut and sets LastLinkPath; when no ".lnk" results, the ".pif" of the same
// name is taken and patched (EInOutError 2 when there is none either).
void MakeShortcut(const std::string& Target, const std::string& LinkPath);
// Sets the three bytes of a shell-written ".pif" that make the DOS program run in a window
// and close it at the end, on the file LastLinkPath. The file is changed in place and keeps
// its length; bytes beyond its end are not written. EInOutError on a file error.
void PatchPifFile();
