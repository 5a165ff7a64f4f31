#include "platform/scan/ScanUi.h"

#include "platform/base/SysUtils.h"

#include <chrono>
#include <cstdio>
#include <thread>

std::string TScanSource::Caption() const
{
    std::string text = Trim(Vendor + " " + Model);
    return text.empty() ? Name : text + " (" + Name + ")";
}

namespace {

// The core's own: what would be in the message box goes to standard error, with the box's
// caption before it, so that it is never lost.
void TellOnStandardError(const std::string& text) { std::fprintf(stderr, "Scanner: %s\n", text.c_str()); }

int NoSourceChoice(const std::vector<TScanSource>&, int)
{
    TellOnStandardError("No source can be chosen: this program has no windows.");
    return -1;
}

// Without windows nobody can cancel: the scan runs to its end.
void WaitForTheEnd(TScanProgress& progress, const TScanSource&)
{
    while (!progress.Done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

constexpr TScanUi kCoreUi{TellOnStandardError, NoSourceChoice, WaitForTheEnd};

// Constant-initialised: it is set before main by the scan library with windows, and read
// afterwards.
const TScanUi* installedUi = nullptr;

} // namespace

void InstallScanUi(const TScanUi* ui) { installedUi = ui; }

const TScanUi& ScanUi() { return installedUi ? *installedUi : kCoreUi; }
