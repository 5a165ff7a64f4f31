#pragma once
// The spooler's use of CUPS: the destinations, the default one, the paper of a destination and
// the sending of one document as a job. The client finds its server as CUPS always does
// (CUPS_SERVER, client.conf, the local socket).

#include <functional>
#include <string>
#include <vector>

namespace cups {

// "name" or "name/instance" of every destination; empty when no server answers.
std::vector<std::string> DestinationNames();
// Where the print server was looked for ("localhost:631", "/run/cups/cups.sock") when it does
// not answer; empty when it answers (or when there is no CUPS client library at all, which
// lists no destinations).
std::string Unreachable();
// The default destination, or empty.
std::string DefaultDestination();

// A destination's default paper: size and margins in hundredths of a millimetre, and the
// resolution. False when the destination says nothing about its paper.
struct TMedia {
    int Width = 0, Length = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int DpiX = 0, DpiY = 0; // 0 when the destination names no resolution
};
bool DefaultMedia(const std::string& destination, TMedia& media);

struct TJobRequest {
    std::string Destination;
    std::string Title;    // job-name
    std::string FileName; // the document to send
    std::string Format;   // its MIME type
    int Copies = 1;
    bool Landscape = false; // orientation-requested
    bool Collate = true;    // multiple-document-handling when copies > 1
};
// Sends the document as one job; keepGoing is asked between blocks of data, and false cancels
// the job. The job id (> 0), or 0 with error set.
int SubmitJob(const TJobRequest& request, const std::function<bool()>& keepGoing, std::string& error);

// Why a job the server took waits instead of printing: empty when it is on its way. A stopped
// queue holds its jobs (the text then names the queue and its state message, "Out of paper"),
// and a job can be held by its own hold setting.
std::string HeldReason(const std::string& destination, int jobId);

} // namespace cups
