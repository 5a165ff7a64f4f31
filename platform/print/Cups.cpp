/*
 * Drives CUPS printing through the client library opened at run time: every needed function is
 * looked up once, and if any is missing the public calls give empty results or an error naming the
 * reason. Destinations and DestInfo hold one query's destination list and one destination's
 * details and free them on destruction; a destination found in a list is valid only while that
 * list lives. SubmitJob creates a job with copies, orientation and collation options and streams
 * the spooled file to it, cancelling the job on any failure. HeldReason and Unreachable ask the
 * server directly with IPP requests to explain a job that is not printing or a server that does
 * not answer.
 */
#include "platform/print/Cups.h"

#include "platform/base/SharedLibrary.h"

#include <cups/cups.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace cups {

namespace {

// The CUPS client library, opened when a printer is first asked for.
#define MORVANTIS_CUPS_FUNCTIONS(X)                                                                                    \
    X(cupsGetDests2)                                                                                                   \
    X(cupsFreeDests)                                                                                                   \
    X(cupsCopyDestInfo)                                                                                                \
    X(cupsFreeDestInfo)                                                                                                \
    X(cupsLastError)                                                                                                   \
    X(cupsServer)                                                                                                      \
    X(cupsLastErrorString)                                                                                             \
    X(cupsGetDestMediaDefault)                                                                                         \
    X(cupsFindDestDefault)                                                                                             \
    X(ippGetResolution)                                                                                                \
    X(cupsAddOption)                                                                                                   \
    X(cupsFreeOptions)                                                                                                 \
    X(cupsCreateDestJob)                                                                                               \
    X(cupsCancelDestJob)                                                                                               \
    X(cupsStartDestDocument)                                                                                           \
    X(cupsWriteRequestData)                                                                                            \
    X(cupsFinishDestDocument)                                                                                          \
    X(ippNewRequest)                                                                                                   \
    X(ippAddString)                                                                                                    \
    X(ippAddStrings)                                                                                                   \
    X(ippAddInteger)                                                                                                   \
    X(cupsDoRequest)                                                                                                   \
    X(ippFindAttribute)                                                                                                \
    X(ippGetCount)                                                                                                     \
    X(ippGetInteger)                                                                                                   \
    X(ippGetString)                                                                                                    \
    X(ippDelete)

struct TCupsApi {
// One pointer per listed function, typed from the library's own declaration.
#define MORVANTIS_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    MORVANTIS_CUPS_FUNCTIONS(MORVANTIS_CUPS_POINTER)
#undef MORVANTIS_CUPS_POINTER
    std::string error;
};

TSharedLibrary& CupsLibrary()
{
    // A function-local static, opened on first use and shared by every later lookup.
    static TSharedLibrary library({"libcups.so.2", "libcups.so"});
    return library;
}

// Every function the spooler calls, or null with the reason in `error`.
const TCupsApi& Api()
{
    // Initialised once, on the first call; later calls return the same result.
    static const TCupsApi api = [] {
        TCupsApi a;
        bool complete = true;
// The lookup sits on the left of &&, so every name is still looked up after one has failed, and
// complete records whether all were found.
#define MORVANTIS_CUPS_FIND(name)                                                                                      \
    complete = (a.name = CupsLibrary().Function<decltype(::name)>(#name)) != nullptr && complete;
        MORVANTIS_CUPS_FUNCTIONS(MORVANTIS_CUPS_FIND)
#undef MORVANTIS_CUPS_FIND
        if (!complete) {
            // A fresh object keeps every pointer null, so a partly loaded library is treated as
            // not loaded at all.
            TCupsApi missing;
            missing.error = "CUPS is not available: " + CupsLibrary().Error();
            return missing;
        }
        return a;
    }();
    return api;
}

bool Loaded() { return Api().error.empty(); }

// The destination list of one query, freed with it.
struct Destinations {
    cups_dest_t* dests = nullptr;
    int count = 0;
    // Without the library the list stays empty with count 0, so lookups simply find nothing.
    Destinations()
    {
        if (Loaded())
            count = Api().cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    }
    ~Destinations()
    {
        if (dests)
            Api().cupsFreeDests(count, dests);
    }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;

    // An instance is a saved option set on a queue, named "queue/instance"; a plain queue is just
    // its name.
    static std::string NameOf(const cups_dest_t& d)
    {
        std::string name = d.name ? d.name : "";
        if (d.instance && *d.instance)
            name += std::string("/") + d.instance;
        return name;
    }
    cups_dest_t* Find(const std::string& name)
    {
        for (int i = 0; i < count; ++i)
            if (NameOf(dests[i]) == name)
                return &dests[i];
        return nullptr;
    }
};

struct DestInfo {
    cups_dinfo_t* info;
    // A null info means the details could not be fetched, or the library is missing.
    explicit DestInfo(cups_dest_t* dest) : info(Loaded() ? Api().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest) : nullptr) {}
    ~DestInfo()
    {
        if (info)
            Api().cupsFreeDestInfo(info);
    }
    DestInfo(const DestInfo&) = delete;
    DestInfo& operator=(const DestInfo&) = delete;
};

std::string LastError(const char* what)
{
    if (!Loaded())
        return std::string(what) + ": " + Api().error;
    // The text of the last CUPS error on this thread, added only when there is any.
    const char* text = Api().cupsLastErrorString();
    return std::string(what) + (text && *text ? std::string(": ") + text : std::string());
}

} // namespace

std::vector<std::string> DestinationNames()
{
    Destinations list;
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i)
        names.push_back(Destinations::NameOf(list.dests[i]));
    return names;
}

std::string Unreachable()
{
    // Without the library this reports nothing, because there is no server question to ask.
    if (!Loaded())
        return {};
    // The lightest question the server answers: any answer, an error included, shows it is there.
    ipp_t* response = Api().cupsDoRequest(CUPS_HTTP_DEFAULT, Api().ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    // cupsDoRequest frees the request it is given; only the response is deleted here.
    if (response) {
        Api().ippDelete(response);
        return {};
    }
    const ipp_status_t status = Api().cupsLastError();
    // Only a service-unavailable error counts as unreachable; any other error still came from a
    // server.
    if (status != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return {};
    // The library's own text for a refused connection is only what its socket call left
    // behind; where the service was looked for says more.
    const char* server = Api().cupsServer();
    return server && *server ? server : "no answer";
}

std::string DefaultDestination()
{
    Destinations list;
    for (int i = 0; i < list.count; ++i)
        if (list.dests[i].is_default)
            return Destinations::NameOf(list.dests[i]);
    return {};
}

bool DefaultMedia(const std::string& destination, TMedia& media)
{
    Destinations list;
    cups_dest_t* dest = list.Find(destination);
    if (!dest)
        return false;
    DestInfo info(dest);
    if (!info.info)
        return false;
    cups_size_t size{};
    // A media size without a positive width and length is rejected; CUPS gives sizes in hundredths
    // of a millimetre.
    if (!Api().cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info.info, 0, &size) || size.width <= 0 ||
        size.length <= 0)
        return false;
    media.Width = size.width;
    media.Length = size.length;
    media.Left = size.left;
    media.Top = size.top;
    media.Right = size.right;
    media.Bottom = size.bottom;
    media.DpiX = media.DpiY = 0;
    if (ipp_attribute_t* res = Api().cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info.info, "printer-resolution")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = Api().ippGetResolution(res, 0, &y, &units);
        // Dots per centimetre become dots per inch, rounded: 118 per cm gives 118 * 2.54 + 0.5 =
        // 300.22, so 300 dpi.
        if (units == IPP_RES_PER_CM) {
            x = int(x * 2.54 + 0.5);
            y = int(y * 2.54 + 0.5);
        }
        // A resolution outside 1-9600 on either axis is ignored, leaving DpiX and DpiY at 0.
        if (x > 0 && y > 0 && x <= 9600 && y <= 9600) {
            media.DpiX = x;
            media.DpiY = y;
        }
    }
    return true;
}

// Returns the new job's id, or 0 with error set; the file is closed on every return by its
// unique_ptr.
int SubmitJob(const TJobRequest& request, const std::function<bool()>& keepGoing, std::string& error)
{
    if (!Loaded()) {
        error = Api().error;
        return 0;
    }
    Destinations list;
    cups_dest_t* dest = list.Find(request.Destination);
    if (!dest) {
        error = "The printer " + request.Destination + " is not available";
        return 0;
    }
    DestInfo info(dest);
    if (!info.info) {
        error = LastError("The printer cannot be reached");
        return 0;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(request.FileName.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "Cannot read the spooled document " + request.FileName;
        return 0;
    }

    cups_option_t* options = nullptr;
    int count = 0;
    // A copy count below 1 is sent as 1.
    count =
        Api().cupsAddOption("copies", std::to_string(request.Copies < 1 ? 1 : request.Copies).c_str(), count, &options);
    // IPP orientation values: 4 is landscape, 3 portrait.
    count = Api().cupsAddOption("orientation-requested", request.Landscape ? "4" : "3", count, &options);
    // Collation matters only with more than one copy.
    if (request.Copies > 1)
        count = Api().cupsAddOption("multiple-document-handling",
                                    request.Collate ? "separate-documents-collated-copies"
                                                    : "separate-documents-uncollated-copies",
                                    count, &options);
    int jobId = 0;
    ipp_status_t status =
        Api().cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info.info, &jobId, request.Title.c_str(), count, options);
    Api().cupsFreeOptions(count, options);
    // IPP statuses above the successful range are errors; a missing job id also counts as failure.
    if (status > IPP_STATUS_OK_CONFLICTING || jobId <= 0) {
        error = LastError("The print job cannot be created");
        return 0;
    }

    // Every failure after the job exists cancels it, so no half-sent job is left queued.
    auto cancel = [&](const std::string& why) {
        Api().cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, jobId);
        error = why;
        return 0;
    };
    // The final argument marks this as the job's last document.
    if (Api().cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info.info, jobId, request.Title.c_str(),
                                    request.Format.c_str(), 0, nullptr, 1) != HTTP_STATUS_CONTINUE)
        return cancel(LastError("The document cannot be sent"));
    char buffer[65536];
    size_t got;
    // The file is sent in 64 KiB pieces, and keepGoing is asked after each one, so cancelling
    // takes effect within one piece.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (Api().cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, got) != HTTP_STATUS_CONTINUE) {
            // The open document is finished before the job is cancelled, closing the request that
            // is in progress.
            Api().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info.info);
            return cancel(LastError("The document cannot be sent"));
        }
        if (keepGoing && !keepGoing()) {
            Api().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info.info);
            return cancel("The print job was cancelled");
        }
    }
    // fread returning 0 also ends the loop on a read error, which is checked here so a truncated
    // file is not sent as complete.
    if (std::ferror(file.get())) {
        Api().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info.info);
        return cancel("Cannot read the spooled document " + request.FileName);
    }
    if (Api().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info.info) > IPP_STATUS_OK_CONFLICTING)
        return cancel(LastError("The printer did not accept the document"));
    return jobId;
}

namespace {

// The answer to one IPP request for some attributes of a printer or a job, freed with it.
struct IppAnswer {
    ipp_t* response = nullptr;
    // A positive jobId addresses the job by job-uri; otherwise the URI is taken as a printer-uri.
    IppAnswer(ipp_op_t operation, const std::string& uri, int jobId, const std::vector<const char*>& names)
    {
        ipp_t* request = Api().ippNewRequest(operation);
        Api().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, jobId > 0 ? "job-uri" : "printer-uri", nullptr,
                           uri.c_str());
        Api().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(names.size()),
                            nullptr, names.data());
        response = Api().cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"); // frees the request
    }
    ~IppAnswer()
    {
        if (response)
            Api().ippDelete(response);
    }
    IppAnswer(const IppAnswer&) = delete;
    IppAnswer& operator=(const IppAnswer&) = delete;

    int Integer(const char* name) const
    {
        ipp_attribute_t* a = response ? Api().ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr;
        // Returns 0 when there was no response or the attribute is absent.
        return a ? Api().ippGetInteger(a, 0) : 0;
    }
    // Every value, joined by ", ".
    std::string Text(const char* name) const
    {
        // Empty values are skipped, so "a", "" and "b" give "a, b".
        ipp_attribute_t* a = response ? Api().ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr;
        std::string text;
        for (int i = 0; a && i < Api().ippGetCount(a); ++i) {
            const char* v = Api().ippGetString(a, i, nullptr);
            if (v && *v)
                text += (text.empty() ? "" : ", ") + std::string(v);
        }
        return text;
    }
};

std::string PrinterUri(const std::string& destination)
{
    // "name/instance" names a queue with saved options; the queue is the name.
    std::string queue = destination.substr(0, destination.find('/'));
    return "ipp://localhost/printers/" + queue;
}

} // namespace

std::string HeldReason(const std::string& destination, int jobId)
{
    if (!Loaded() || jobId <= 0)
        return {};
    // Only the queue part is named in the messages, without any instance.
    std::string queue = destination.substr(0, destination.find('/'));
    IppAnswer job(IPP_OP_GET_JOB_ATTRIBUTES, "ipp://localhost/jobs/" + std::to_string(jobId), jobId,
                  {"job-state", "job-state-reasons"});
    const int jobState = job.Integer("job-state");
    // A held job is reported with its reasons, such as "The print job is held on the printer
    // Office (job-hold-until-specified)."
    if (jobState == IPP_JSTATE_HELD) {
        std::string reasons = job.Text("job-state-reasons");
        return "The print job is held on the printer " + queue + (reasons.empty() ? "" : " (" + reasons + ")") + ".";
    }
    // Only a pending job can be waiting on a stopped printer; any other state, or no answer,
    // reports nothing.
    if (jobState != IPP_JSTATE_PENDING)
        return {};
    IppAnswer printer(IPP_OP_GET_PRINTER_ATTRIBUTES, PrinterUri(destination), 0,
                      {"printer-state", "printer-state-message"});
    if (printer.Integer("printer-state") != IPP_PSTATE_STOPPED)
        return {};
    std::string message = printer.Text("printer-state-message");
    return "The print job is held: the printer " + queue + " is stopped" +
           (message.empty() ? "" : " (" + message + ")") + ".";
}

} // namespace cups
