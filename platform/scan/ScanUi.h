#pragma once
// Internal: what a scan needs a person for, its messages and the choice of a source. The scan
// core (the five TWAIN calls, the page assembly) has no windows of its own, so that a program
// that only scans starts without loading a GUI library. The scan library with windows
// (platform_scan, on Qt Widgets) installs its message box and its "Select Source" dialog when it
// is linked into a program. A program linked to the core alone writes the messages on standard
// error, and cannot let the user choose a source: it says so there too.

#include <string>
#include <vector>

struct TScanSource {
    std::string Name; // SANE's device name, "test:0"
    std::string Vendor;
    std::string Model;
    // The listed text: vendor and model with the device name, which tells equal models apart.
    std::string Caption() const;
};

struct TScanUi {
    // Shows a message about a scan that gave no picture (caption "Scanner", an error icon).
    void (*Tell)(const std::string& text);
    // Lets the user choose one of the sources, entry `current` highlighted (a valid index, or 0
    // for an empty list). Returns the index chosen, or -1 when the choice was cancelled.
    int (*SelectSource)(const std::vector<TScanSource>& sources, int current);
};

// Installs the windows' part (once, before main; it lives as long as the program).
void InstallScanUi(const TScanUi* ui);
// The installed part, or the core's own on standard error.
const TScanUi& ScanUi();
