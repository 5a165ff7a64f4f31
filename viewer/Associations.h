#pragma once
// The viewer's file associations and uninstall entries.

#include <string>

// The thirteen extensions the viewer opens, in the order they are registered.
extern const char* const AssociatedExtensions[13];

// Registers one extension with the program (or, when restoring, puts back what was saved for
// it). An empty icon is the program's own. Registry errors are swallowed.
void RegisterFileType(const std::string& ext, const std::string& icon, bool restore);
// Saves the association of ext when it is not the program's.
void SaveOldAssociation(const std::string& ext);
// The uninstall entry under "Morvantis".
void WriteUninstallEntry();
// The uninstall branch: opens the uninstall log through the shell, removes the uninstall entry,
// the settings and the desktop shortcut.
void RunUninstall();
