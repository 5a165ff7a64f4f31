#include "platform/scan/Twain.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SharedLibrary.h"
#include "platform/base/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/scan/BackendThreads.h"
#include "platform/scan/ScanPage.h"
#include "platform/scan/ScanUi.h"
#include "platform/system/IniFiles.h"

#include <sane/sane.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The scanned pictures that callers hold by handle.
std::map<HDIB, std::unique_ptr<TBitmap>>& Pictures()
{
    static std::map<HDIB, std::unique_ptr<TBitmap>> pictures;
    return pictures;
}
HDIB lastHandle = 0;

// SANE, opened when a scanner is first asked for.
#define MORVANTIS_SANE_FUNCTIONS(X)                                                                                    \
    X(sane_init)                                                                                                       \
    X(sane_exit)                                                                                                       \
    X(sane_get_devices)                                                                                                \
    X(sane_open)                                                                                                       \
    X(sane_close)                                                                                                      \
    X(sane_start)                                                                                                      \
    X(sane_get_parameters)                                                                                             \
    X(sane_read)                                                                                                       \
    X(sane_cancel)                                                                                                     \
    X(sane_strstatus)

struct TSaneApi {
#define MORVANTIS_SANE_POINTER(name) decltype(&::name) name = nullptr;
    MORVANTIS_SANE_FUNCTIONS(MORVANTIS_SANE_POINTER)
#undef MORVANTIS_SANE_POINTER
    bool complete = false;
};

const TSaneApi& Sane()
{
    static const TSaneApi api = [] {
        static TSharedLibrary library({"libsane.so.1", "libsane.so"});
        TSaneApi a;
        a.complete = true;
#define MORVANTIS_SANE_FIND(name)                                                                                      \
    a.complete = (a.name = library.Function<decltype(::name)>(#name)) != nullptr && a.complete;
        MORVANTIS_SANE_FUNCTIONS(MORVANTIS_SANE_FIND)
#undef MORVANTIS_SANE_FIND
        return a;
    }();
    return api;
}

// SANE for the length of one call: backends read their configuration when SANE starts, and
// no scanner stays claimed after the call.
class TSaneSession {
public:
    TSaneSession() : ok_(Sane().complete && Sane().sane_init(nullptr, nullptr) == SANE_STATUS_GOOD) {}
    ~TSaneSession()
    {
        if (ok_)
            Sane().sane_exit();
    }
    TSaneSession(const TSaneSession&) = delete;
    TSaneSession& operator=(const TSaneSession&) = delete;
    bool Ok() const { return ok_; }

    std::vector<TScanSource> Sources() const
    {
        std::vector<TScanSource> sources;
        const SANE_Device** list = nullptr;
        if (Sane().sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
            return sources;
        for (; *list; ++list) {
            const SANE_Device& d = **list;
            sources.push_back({d.name ? d.name : "", d.vendor ? d.vendor : "", d.model ? d.model : ""});
        }
        return sources;
    }

private:
    bool ok_;
};

// Where the chosen source is kept, as Windows' source manager keeps it.
const char* const kSection = "TWAIN";
const char* const kDefaultSource = "Default Source";

// A SANE call that failed during a scan.
class EScanStatus : public EScanError {
public:
    explicit EScanStatus(SANE_Status status)
        : EScanError(status == SANE_STATUS_CANCELLED
                         ? std::string("The scan was cancelled.")
                         : std::string("The scan failed: ") + Sane().sane_strstatus(status) + ".")
    {
    }
};

void Check(SANE_Status status)
{
    if (status != SANE_STATUS_GOOD)
        throw EScanStatus(status);
}

void Tell(const std::string& text) { ScanUi().Tell(text); }

// The user's Cancel, seen by the scan between two reads.
class EScanCancelled : public EScanError {
public:
    EScanCancelled() : EScanError("The scan was cancelled.") {}
};

void CheckCancel(const TScanProgress& progress)
{
    if (progress.Cancel.load())
        throw EScanCancelled();
}

// One page from an open device: its frames (three for a three-pass scanner) read to their end,
// however the backend portions them. How much has come goes to progress, and a Cancel set
// there ends the scan at its next read.
std::unique_ptr<TBitmap> ScanPage(SANE_Handle device, TBackendThreads& readers, TScanProgress& progress)
{
    TScanPage page;
    std::vector<uint8_t> buffer(64 * 1024);
    for (int frame = 0;; ++frame) {
        if (frame == 3)
            throw EScanError("The scanner sent frames that do not make one picture.");
        CheckCancel(progress);
        readers.BeforeStart();
        SANE_Status started = Sane().sane_start(device);
        readers.AfterStart();
        Check(started);
        SANE_Parameters parameters{};
        Check(Sane().sane_get_parameters(device, &parameters));
        page.BeginFrame(parameters);
        // The frame's size, when the backend knows it: once all of it has come, its reader is
        // let end by itself before the read that meets the end.
        const uint64_t size = parameters.lines > 0 && parameters.bytes_per_line > 0
                                  ? uint64_t(parameters.lines) * uint64_t(parameters.bytes_per_line)
                                  : 0;
        // A three-pass scan's planes are each a third of the page.
        const bool plane = parameters.format == SANE_FRAME_RED || parameters.format == SANE_FRAME_GREEN ||
                           parameters.format == SANE_FRAME_BLUE;
        const int passes = plane ? 3 : 1;
        uint64_t received = 0;
        auto tell = [&] {
            if (size == 0)
                progress.Percent = -1;
            else
                progress.Percent =
                    int((std::min(frame, passes - 1) * 100 + std::min(received, size) * 100 / size) / uint64_t(passes));
        };
        tell();
        // A blocking backend has no reason to answer with nothing again and again; one that
        // does is stuck.
        int empty = 0;
        for (;;) {
            CheckCancel(progress);
            if (size > 0 && received >= size)
                readers.AwaitEnd();
            SANE_Int length = 0;
            SANE_Status status = Sane().sane_read(device, buffer.data(), SANE_Int(buffer.size()), &length);
            if (status == SANE_STATUS_EOF)
                break;
            Check(status);
            if (length <= 0) {
                if (++empty > 100000)
                    throw EScanError("The scanner stopped sending the picture.");
                continue;
            }
            empty = 0;
            const size_t count = size_t(std::min<SANE_Int>(length, SANE_Int(buffer.size())));
            received += count;
            page.Append(buffer.data(), count);
            tell();
        }
        if (parameters.last_frame)
            break;
    }
    return page.Picture();
}

} // namespace

int TWAIN_SelectImageSource(HWND)
{
    TSaneSession sane;
    if (!sane.Ok())
        return 0;
    std::vector<TScanSource> sources = sane.Sources();
    const std::string chosen = GetProfileString(kSection, kDefaultSource, "");
    int current = -1;
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].Name == chosen)
            current = int(i);
    int choice = ScanUi().SelectSource(sources, current < 0 ? 0 : current);
    if (choice < 0)
        return 0;
    WriteProfileString(kSection, kDefaultSource, sources[size_t(choice)].Name);
    return 1;
}

// The source manager is the SANE library with all it offers; its backends are started only for
// a scan or the choice of a source, since starting them may look for devices on every bus.
int TWAIN_LoadSourceManager() { return Sane().complete ? 1 : 0; }

HDIB TWAIN_AcquireNative(HWND, unsigned)
{
    // One scan at a time: the progress window lets messages through while one runs.
    static bool scanning = false;
    if (scanning)
        return 0;
    struct Running {
        Running() { scanning = true; }
        ~Running() { scanning = false; }
    } running;
    TSaneSession sane;
    if (!sane.Ok())
        return 0;
    std::string name = GetProfileString(kSection, kDefaultSource, "");
    TScanSource source{name, "", ""};
    if (name.empty()) {
        std::vector<TScanSource> sources = sane.Sources();
        if (sources.empty()) {
            Tell("No scanner is available.");
            return 0;
        }
        source = sources.front();
        name = source.Name;
    }
    SANE_Handle device = nullptr;
    SANE_Status status = Sane().sane_open(name.c_str(), &device);
    if (status != SANE_STATUS_GOOD) {
        Tell("The scanner " + name + " cannot be opened: " + Sane().sane_strstatus(status) + ".");
        return 0;
    }
    TBackendThreads::PrepareCancel();
    // The scan runs beside the program's own thread, which meanwhile shows its progress and
    // keeps the windows painting; only the scan's thread calls the device until it is done.
    TBackendThreads readers;
    TScanProgress progress;
    std::unique_ptr<TBitmap> picture;
    std::string failure;
    bool cancelled = false;
    std::thread scan([&] {
        try {
            picture = ScanPage(device, readers, progress);
        } catch (const EScanCancelled&) {
            cancelled = true;
        } catch (const Exception& e) {
            // A backend that ends the scan on its own Cancel says so with its status.
            cancelled = progress.Cancel.load();
            failure = e.Message();
        } catch (const std::bad_alloc&) {
            failure = "The scan is larger than this program can hold.";
        } catch (const std::exception& e) {
            failure = std::string("The scan failed: ") + e.what() + ".";
        }
        // Ends the scan on the device whether it finished or not; a reader still at work is
        // first let come to a place where ending it is safe.
        readers.Settle();
        Sane().sane_cancel(device);
        progress.Done = true;
    });
    ScanUi().Wait(progress, source);
    scan.join();
    Sane().sane_close(device);
    // A scan the user cancelled gives no picture and needs no message, as a cancelled
    // acquisition.
    if (cancelled)
        return 0;
    if (!picture) {
        Tell(failure + " No picture was taken.");
        return 0;
    }
    HDIB handle = ++lastHandle;
    Pictures()[handle] = std::move(picture);
    return handle;
}

int TWAIN_WriteNativeToFilename(HDIB hdib, const std::string& fileName)
{
    auto it = Pictures().find(hdib);
    if (it == Pictures().end())
        return -4;
    if (fileName.empty())
        return -2;
    const std::string target = ResolvePathCase(fileName);
    const std::string part = target + ".part";
    try {
        TFileStream stream(part, fmCreate);
        WriteBmp(stream, *it->second);
    } catch (const Exception&) {
        DeleteFile(part);
        return -2;
    }
    if (std::rename(part.c_str(), target.c_str()) != 0) {
        DeleteFile(part);
        return -2;
    }
    return 0;
}

void TWAIN_FreeNative(HDIB hdib) { Pictures().erase(hdib); }
