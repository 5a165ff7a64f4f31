#pragma once
// The shell's link object as far as the setup uses it: a shortcut file in the shell link
// format (header, link information with the target's local path, Unicode string data).
// Paths are host paths; inside the file they appear in Windows form ("C:\..." under the
// emulated installation, "Z:\..." elsewhere), as a Windows shell would find them.

#include <string>

struct TShellLink {
    std::string Path;             // the target
    std::string Description;      // empty: none
    std::string WorkingDirectory; // empty: none
};

// The bytes of a shortcut to Link.Path. The header takes the target's attributes, times and
// size when the target exists.
std::string ShellLinkBytes(const TShellLink& Link);
// Writes the shortcut file (through a new file renamed over an old one); false when it cannot
// be written.
bool SaveShellLink(const TShellLink& Link, const std::string& LinkPath);
