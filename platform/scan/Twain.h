#pragma once
// The TWAIN helper library's five calls, standing on SANE.
//
// The source manager is libsane: its device list is the list of sources. The chosen source is
// kept as Windows' source manager keeps it, in win.ini ([TWAIN] "Default Source", the SANE
// device name), so it stays chosen for later runs and other processes; without a choice the
// first device SANE lists is the source. Each call starts SANE for its own work and ends it
// again, so nothing holds a scanner between calls.
//
// An acquisition scans one page with the device's current settings (SANE's backends keep their
// own defaults; the test backend reads them from test.conf) and holds the page as a DIB in
// memory until TWAIN_FreeNative. Gray frames become 1-bit (black and white) or 8-bit gray
// pictures, colour frames (one RGB frame, or red, green and blue frames of a three-pass
// scanner) 24-bit ones; 16-bit samples keep their high byte. A hand scanner's page, of unknown
// length, is read to its end. While the device scans, on a thread of its own, the source's
// window shows how much has come, with a Cancel, and the program's windows keep painting (see
// ScanUi.h). A scan that fails part way gives no picture at all, and a message box says what
// happened (in a program linked to the scan core alone, which has no windows, the message goes
// to standard error); one the user cancelled gives no picture and no message.

#include "platform/system/WindowList.h"

#include <cstdint>
#include <string>

// A scanned picture held by the helper library; 0 is none.
using HDIB = intptr_t;

// Pixel-type masks of TWAIN_AcquireNative; the system asks for any type.
constexpr unsigned TWAIN_ANYTYPE = 0;

// Lets the user choose the source in the "Select Source" dialog. Returns 1 when one was chosen
// (it becomes the default source), 0 when the dialog was cancelled or SANE cannot start (and in
// a program without windows, which says so on standard error).
int TWAIN_SelectImageSource(HWND hwndApp);
// 1 when the source manager (the SANE library) can be loaded, else 0; no backend is started.
int TWAIN_LoadSourceManager();
// Scans one page from the default source. Returns the picture's handle, or 0 when nothing was
// acquired (no source, the scanner refused, a jam: the user has been told; or the user's
// Cancel). 0 also while another acquisition runs.
// pixelTypes is accepted for the library's signature; every type is taken.
HDIB TWAIN_AcquireNative(HWND hwndApp, unsigned pixelTypes);
// Writes the picture as a BMP file (40-byte header). The file is written under another name and
// renamed over the path only when complete. 0 on success, -2 when the file cannot be written,
// -4 for a handle that holds no picture.
int TWAIN_WriteNativeToFilename(HDIB hdib, const std::string& fileName);
// Frees the picture; a handle of 0 or one already freed is ignored.
void TWAIN_FreeNative(HDIB hdib);
