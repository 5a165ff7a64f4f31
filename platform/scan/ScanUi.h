#pragma once
// Internal: what a scan needs a person for, its messages and the choice of a source. The scan
// core (the five TWAIN calls, the page assembly) has no windows of its own, so that a program
// that only scans starts without loading a GUI library. The scan library with windows
// (platform_scan, on Qt Widgets) installs its message box and its "Select Source" dialog when it
// is linked into a program. A program linked to the core alone writes the messages on standard
// error, and cannot let the user choose a source: it says so there too.

#include <atomic>
#include <string>
#include <vector>

struct TScanSource {
    std::string Name; // SANE's device name, "test:0"
    std::string Vendor;
    std::string Model;
    // The listed text: vendor and model with the device name, which tells equal models apart.
    std::string Caption() const;
};

// A scan under way on a thread of its own, as the one waiting for it sees it.
struct TScanProgress {
    // How much of the page has come, 0 to 100; -1 while nobody knows (a hand scanner's page).
    std::atomic<int> Percent{0};
    // Set by the one waiting: the scan stops at its next read and gives no picture.
    std::atomic<bool> Cancel{false};
    // Set by the scan when it has ended, whatever way it ended.
    std::atomic<bool> Done{false};
};

struct TScanUi {
    // Shows a message about a scan that gave no picture (caption "Scanner", an error icon).
    void (*Tell)(const std::string& text);
    // Lets the user choose one of the sources, entry `current` highlighted (a valid index, or 0
    // for an empty list). Returns the index chosen, or -1 when the choice was cancelled.
    int (*SelectSource)(const std::vector<TScanSource>& sources, int current);
    // Waits until the scan of that source has ended (progress.Done). With windows, the scan's
    // window shows its progress and a Cancel that sets progress.Cancel; the program's other
    // windows keep painting meanwhile and take no input.
    void (*Wait)(TScanProgress& progress, const TScanSource& source);
};

// Installs the windows' part (once, before main; it lives as long as the program).
void InstallScanUi(const TScanUi* ui);
// The installed part, or the core's own on standard error.
const TScanUi& ScanUi();
