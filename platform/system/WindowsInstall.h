#pragma once
// The emulated Windows installation: one folder shared by all programs of this system, playing
// drive "C:" of a Windows machine.
//
//   $MORVANTIS_ROOT (default ${XDG_DATA_HOME:-$HOME/.local/share}/morvantis), mode 0700
//     WINDOWS/            the Windows folder: Temp/, SYSTEM/ (also the printer driver folder),
//                         win.ini, system.ini, Desktop/, Start Menu/Programs/
//     Program Files/
//     registry/           user.reg (HKEY_CURRENT_USER), system.reg (HKEY_LOCAL_MACHINE)
//     instances/          the top-level windows of running programs (WindowList.h)
//     identity.ini        which Windows this installation plays (below)
//
// The folder is created and seeded on first use by any program. Seeded values: the "Shell
// Folders" of the user ("Desktop", "Programs", "Start Menu", "My Pictures" when the user has an
// XDG pictures folder), "ProgramFilesDir", "ProductName" of the platform family and the
// "App Paths" entry of "mspaint.exe" (a picture editor found on the machine, else xdg-open).
//
// Identity: identity.ini in the root,
//     [Windows]
//     Family=95            ("95" for the Windows 95 family, "NT" for the NT family)
//     ProductName=Microsoft Windows 98
// Without the file the installation plays Windows 98. The file is read on every process start
// (its ProductName is written into the registry key of its family then) and by Win32Platform().
// Tests write it before starting a program, or call SetWindowsIdentity.

#include <string>

// The root folder, created and seeded when it is not yet; without a trailing "/".
// Raises EInOutError when the folder cannot be created.
std::string MorvantisRoot();
// The Windows folder, without a trailing "/" (GetWindowsDirectory of Windows).
std::string GetWindowsDirectory();
// The system folder "WINDOWS/SYSTEM".
std::string GetSystemDirectory();
// The printer driver folder of the local machine (the system folder here).
std::string GetPrinterDriverDirectory();
// The Windows folder's "Temp", created when missing; without a trailing "/".
std::string GetTempDirectory();

// Platform ids of the Windows version information.
enum : int { VER_PLATFORM_WIN32s = 0, VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2 };
int Win32Platform();
std::string WindowsProductName();
// Writes identity.ini and the registry's "ProductName" of the family.
void SetWindowsIdentity(int platform, const std::string& productName);

// Windows-form paths (shortcut files hold them): a host path below the root is "C:\...", any
// other host path "Z:\...". The reverse maps "C:\..." below the root, "Z:\..." and other
// drive letters to the host's "/...".
std::string HostPathToWindows(const std::string& hostPath);
std::string WindowsPathToHost(const std::string& windowsPath);
