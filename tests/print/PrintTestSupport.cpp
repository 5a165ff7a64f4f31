/*
 * Runs a throwaway CUPS daemon for printing tests and turns printed output into pixel grids that
 * can be compared. PrivateCups builds a configuration tree inside its TempDir, starts cupsd on a
 * free loopback port, and waits until the port accepts connections. Only then does it redirect
 * both CUPS_SERVER and libcups to that server, and the destructor undoes both. Queues made with
 * lpadmin use a shell backend that copies each job to out/<name>.doc; WaitForDocument polls that
 * file and Jobs reads the queue's jobs from ipptool's CSV output. RenderPdf and Hp2xxDrawing parse
 * the PPM and PBM files of pdftoppm and hp2xx, and InkImage's methods align and score two drawings
 * against each other.
 */
#include "tests/print/PrintTestSupport.h"

#include "platform/system/Processes.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// Binding to port 0 makes the kernel pick an unused loopback port, which getsockname then reports.
// The socket is closed before returning, and the result is 0 when bind or getsockname fails.
int FreePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool Answers(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The queue's device: writes the job's document into the file its URI names.
const char* const Backend = "#!/bin/sh\n"
                            "[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"Write to a file\"'; exit 0; }\n"
                            "out=\"${DEVICE_URI#tofile:}\"\n"
                            "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
                            "mv \"$out.part\" \"$out\"\n";

// Builds a PPD with one A4 size at 600 dpi whose imageable area is inset by margin points on every
// side. For example, margin 12 gives "12 12 583.28 829.89" (595.28 − 12 and 841.89 − 12). The
// cupsFilter2 line names "-" as the program for PDF, so no conversion program is listed for PDF
// jobs.
std::string MarginPpd(int margin)
{
    std::ostringstream s;
    s << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n*PCFileName: \"MARGIN.PPD\"\n*Manufacturer: \"Test\"\n"
         "*Product: \"(Margin)\"\n*ModelName: \"Margin Test\"\n*ShortNickName: \"Margin Test\"\n"
         "*NickName: \"Margin Test\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
         "*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n"
         "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
         "*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 -\"\n"
         "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: A4\n*PageSize A4/A4: \"<</PageSize[595.28 841.89]>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
         "*DefaultPageRegion: A4\n*PageRegion A4/A4: \"<</PageSize[595.28 841.89]>>setpagedevice\"\n"
         "*CloseUI: *PageRegion\n*DefaultImageableArea: A4\n"
      << "*ImageableArea A4/A4: \"" << margin << " " << margin << " " << 595.28 - margin << " " << 841.89 - margin
      << "\"\n"
      << "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595.28 841.89\"\n"
         "*OpenUI *Resolution/Resolution: PickOne\n*DefaultResolution: 600dpi\n"
         "*Resolution 600dpi/600 DPI: \"\"\n*CloseUI: *Resolution\n";
    return s.str();
}

// Splits on commas that lie outside double quotes and drops the quote characters themselves, so
// a,"b,c",d gives a | b,c | d. An empty line gives one empty field, and a doubled quote just
// toggles quoting twice and disappears.
std::vector<std::string> SplitCsvLine(const std::string& line)
{
    std::vector<std::string> fields;
    std::string cur;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            fields.push_back(cur);
            cur.clear();
        } else
            cur += c;
    }
    fields.push_back(cur);
    return fields;
}

} // namespace

// On any failure it returns early with error_ set and ok_ still false, leaving the client's server
// untouched. The order matters: the configuration files name the folders and the backend, cupsd
// reads them when it starts, and the client is switched only once the server answers.
PrivateCups::PrivateCups()
{
    // Checked before anything is created, so a machine without CUPS only gets an error message.
    if (!HaveTool("lpadmin") || !std::filesystem::exists("/usr/sbin/cupsd")) {
        error_ = "cupsd or lpadmin is not installed";
        return;
    }
    const std::string d = dir_.Path().string();
    // These are the folders cups-files.conf points at; bin/backend sits under ServerBin, where the
    // server looks for the tofile backend.
    for (const char* sub : {"/spool", "/cache", "/state", "/log", "/tmp", "/out", "/ppd", "/bin/backend"})
        std::filesystem::create_directories(d + sub);
    // The server runs its backends as another user: the folders must be open to it.
    for (const char* sub : {"", "/out"})
        ::chmod((d + sub).c_str(), 0777);
    // ServerBin is moved into the temporary folder so the extra backend can live there. The stock
    // filter, daemon, cgi-bin and notifier folders are linked back in from /usr/lib/cups so those
    // still resolve.
    for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier"})
        std::filesystem::create_directory_symlink(std::string("/usr/lib/cups/") + sub, d + "/bin/" + sub);
    WriteText(d + "/bin/backend/tofile", Backend);
    ::chmod((d + "/bin/backend/tofile").c_str(), geteuid() == 0 ? 0700 : 0755);

    // The one port chosen here goes into both the Listen line and server_, so the configuration
    // and the client agree.
    int port = FreePort();
    server_ = "127.0.0.1:" + std::to_string(port);
    // Listens only on the loopback address and allows every operation without authentication. Job
    // attributes are made visible to all requesters, which lets Jobs read names and copies through
    // ipptool.
    WriteText(d + "/cupsd.conf", "Listen " + server_ +
                                     "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                                     "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                                     "  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
    // Every path the server writes to is inside d, so the system's own CUPS state is never used.
    WriteText(d + "/cups-files.conf", "ServerRoot " + d + "\nServerBin " + d + "/bin\nRequestRoot " + d +
                                          "/spool\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nTempDir " + d +
                                          "/tmp\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                                          "/log/access_log\nPageLog " + d + "/log/page_log\nPrintcap " + d +
                                          "/printcap\nFileDevice Yes\nSystemGroup root\n");
    int err = 0;
    // -f keeps cupsd in the foreground, so the TProcess handle tracks the daemon itself; -c and -s
    // name the two configuration files.
    cupsd_ = TProcess::Start("/usr/sbin/cupsd", {"-f", "-c", d + "/cupsd.conf", "-s", d + "/cups-files.conf"}, SW_HIDE,
                             d, err);
    if (!cupsd_) {
        error_ = "cupsd did not start";
        return;
    }
    // Polls up to 200 times at 50 ms, about ten seconds, and stops early if cupsd exits.
    for (int i = 0; i < 200 && !Answers(port) && cupsd_->Running(); ++i)
        Sleep(50);
    // Checked once more after the loop, because the loop also ends when cupsd dies. The error log
    // is appended to say why.
    if (!Answers(port)) {
        error_ = "cupsd does not answer: " + ReadText(d + "/log/error_log");
        return;
    }
    // The previous value is remembered so the destructor can put it back, or unset the variable if
    // there was none.
    if (const char* old = std::getenv("CUPS_SERVER")) {
        oldServer_ = old;
        hadOldServer_ = true;
    }
    ::setenv("CUPS_SERVER", server_.c_str(), 1);
    // The environment variable reaches programs started later, while cupsSetServer switches the
    // server used by libcups in this process.
    cupsSetServer(server_.c_str());
    ok_ = true;
}

// Gives cupsd up to 10000 ms to exit after Terminate. cupsSetServer(nullptr) makes libcups fall
// back to its default lookup, which now sees the restored CUPS_SERVER.
PrivateCups::~PrivateCups()
{
    if (cupsd_ && cupsd_->Running()) {
        cupsd_->Terminate();
        cupsd_->WaitForExit(10000);
    }
    if (hadOldServer_)
        ::setenv("CUPS_SERVER", oldServer_.c_str(), 1);
    else
        ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

// Unreachable means a port that was free at the moment FreePort chose it. Only this process's
// client moves; cupsd keeps running, and AddQueue is unaffected because it passes server_ to
// lpadmin explicitly.
void PrivateCups::SetReachable(bool reachable)
{
    const std::string server = reachable ? server_ : "127.0.0.1:" + std::to_string(FreePort());
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(server.c_str());
}

// The same path is written into the queue's tofile: URI, and the backend strips the tofile: prefix
// to get it back.
std::string PrivateCups::DocumentFile(const std::string& name) const
{
    return (dir_.Path() / "out" / (name + ".doc")).string();
}

// -E enables the queue and makes it accept jobs. A negative marginPoints means no PPD, leaving a
// raw queue. Returns false when either lpadmin call fails; a failed -d still leaves the queue
// created.
bool PrivateCups::AddQueue(const std::string& name, bool makeDefault, int marginPoints)
{
    std::vector<std::string> argv = {"lpadmin", "-p", name, "-E", "-v", "tofile:" + DocumentFile(name)};
    if (marginPoints >= 0) {
        // The PPD is stored beside the configuration as <name>.ppd before lpadmin copies it in
        // with -P.
        std::string ppd = (dir_.Path() / (name + ".ppd")).string();
        WriteText(ppd, MarginPpd(marginPoints));
        argv.push_back("-P");
        argv.push_back(ppd);
    }
    // CUPS_SERVER is passed explicitly so lpadmin reaches this server even while
    // SetReachable(false) is in effect.
    std::vector<std::string> env = {"CUPS_SERVER=" + server_};
    if (Run(argv, env).ExitCode != 0)
        return false;
    if (makeDefault && Run({"lpadmin", "-d", name}, env).ExitCode != 0)
        return false;
    return true;
}

// Polls up to 200 times at 50 ms, about ten seconds. The backend writes to a .part file and
// renames it, so a non-empty document file is a finished one.
bool PrivateCups::WaitForDocument(const std::string& name) const
{
    for (int i = 0; i < 200; ++i) {
        if (FileSize(DocumentFile(name)) > 0)
            return true;
        Sleep(50);
    }
    return false;
}

std::vector<PrivateCups::Job> PrivateCups::Jobs(const std::string& queue) const
{
    std::string test = (dir_.Path() / "jobs.test").string();
    // The test file is rewritten on each call. It asks Get-Jobs for all jobs, including finished
    // ones, with four attributes; ipptool fills in $uri from the command line and $user itself.
    WriteText(test, "{\n NAME \"jobs\"\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n ATTR keyword which-jobs all\n"
                    " ATTR keyword requested-attributes job-id,job-name,copies,orientation-requested\n"
                    " STATUS successful-ok\n DISPLAY job-id\n DISPLAY job-name\n DISPLAY copies\n"
                    " DISPLAY orientation-requested\n}\n");
    // With -c, ipptool prints a CSV header line and then one row per job, with the DISPLAY
    // attributes in their listed order.
    RunResult r = Run({"ipptool", "-c", "ipp://" + server_ + "/printers/" + queue, test});
    std::vector<Job> jobs;
    std::istringstream lines(r.Output);
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f = SplitCsvLine(line);
        // Rows with fewer than four fields or no job id are skipped, so status or blank lines
        // never become jobs.
        if (f.size() < 4 || f[0].empty())
            continue;
        Job j;
        j.Id = std::atoi(f[0].c_str());
        j.Name = f[1];
        // atoi gives 0 for an empty field, which Job uses to mean "not given". The orientation
        // keywords map to IPP's enum values: 3 for portrait, 4 for landscape.
        j.Copies = std::atoi(f[2].c_str());
        // ipptool shows the enum's keyword.
        j.Orientation = f[3] == "portrait" ? 3 : f[3] == "landscape" ? 4 : std::atoi(f[3].c_str());
        jobs.push_back(j);
    }
    return jobs;
}

// Created on the first call and destroyed with the other statics at exit, which stops cupsd. The
// queues are added only when the server came up, and AddQueue's results are not checked here.
PrivateCups& SharedCups()
{
    static std::unique_ptr<PrivateCups> cups;
    if (!cups) {
        cups = std::make_unique<PrivateCups>();
        if (cups->Ok()) {
            cups->AddQueue("Office", true);
            cups->AddQueue("Margins", false, 12);
        }
    }
    return *cups;
}

// Packs the three bytes high to low, so a pixel (10, 20, 30) gives 0x0A141E. Coordinates outside
// the page read as white.
uint32_t RenderedPage::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return 0xFFFFFF;
    const uint8_t* p = &Rgb[(size_t(y) * Width + x) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

RenderedPage::Box RenderedPage::DarkBounds(int limit) const
{
    // The box starts inverted (Left = Width, Right = 0), so the first dark pixel sets all four
    // sides. Right stays 0 only when no pixel was dark.
    Box b{Width, Height, 0, 0};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const uint8_t* p = &Rgb[(size_t(y) * Width + x) * 3];
            // All three channels must be below limit, so pure red (255, 0, 0) does not count as
            // dark.
            if (p[0] < limit && p[1] < limit && p[2] < limit) {
                b.Left = std::min(b.Left, x);
                b.Top = std::min(b.Top, y);
                b.Right = std::max(b.Right, x + 1);
                b.Bottom = std::max(b.Bottom, y + 1);
            }
        }
    return b.Right == 0 ? Box{} : b;
}

RenderedPage RenderPdf(const std::string& pdf, int dpi, int page)
{
    RenderedPage result;
    TempDir out("pdftoppm");
    std::string prefix = out / "page";
    // -f and -l name the same page, and -singlefile makes pdftoppm write prefix.ppm without a
    // page-number suffix.
    RunResult r = Run({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
                       "-singlefile", pdf, prefix});
    if (r.ExitCode != 0)
        return result;
    std::vector<uint8_t> bytes = ReadAll(prefix + ".ppm");
    // P6 <width> <height> <maxval> and one blank, then the pixels.
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream s(head);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    // The header is read from at most the first 64 bytes. Only maxval 255 is accepted, so each
    // sample is exactly one byte.
    s >> magic >> w >> h >> maxval;
    if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255)
        return result;
    // tellg stops on the single whitespace byte after maxval, and +1 skips it. For "P6\n827
    // 1169\n255\n", tellg is 15 and the pixels start at 16.
    size_t start = size_t(s.tellg()) + 1;
    // The file must hold w × h × 3 pixel bytes after the header, or the page is returned empty.
    if (bytes.size() < start + size_t(w) * h * 3)
        return result;
    result.Width = w;
    result.Height = h;
    result.Rgb.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + size_t(w) * h * 3));
    return result;
}

int PdfPageCount(const std::string& pdf)
{
    RunResult r = Run({"pdfinfo", pdf});
    if (r.ExitCode != 0)
        return -1;
    size_t pos = r.Output.find("Pages:");
    // atoi skips the spaces after "Pages:"; output without that label gives -1.
    return pos == std::string::npos ? -1 : std::atoi(r.Output.c_str() + pos + 6);
}

// Images made by this file hold only 0 or 1, so the sum is the number of ink pixels.
int InkImage::Count() const
{
    int n = 0;
    for (uint8_t v : Ink)
        n += v;
    return n;
}

// An ink pixel is cleared when all four of its neighbours are ink. At reads outside the image as
// paper, so ink on the border is always kept. Reading from *this while writing into the copy means
// cleared pixels never affect later tests. A filled 3×3 square keeps its 8 outer pixels and loses
// the centre.
InkImage InkImage::Edges() const
{
    InkImage e = *this;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (At(x, y) && At(x - 1, y) && At(x + 1, y) && At(x, y - 1) && At(x, y + 1))
                e.Ink[size_t(y) * Width + x] = 0;
    return e;
}

RenderedPage::Box InkImage::Bounds() const
{
    RenderedPage::Box b{Width, Height, 0, 0};
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (At(x, y)) {
                b.Left = std::min(b.Left, x);
                b.Top = std::min(b.Top, y);
                b.Right = std::max(b.Right, x + 1);
                b.Bottom = std::max(b.Bottom, y + 1);
            }
    return b.Right == 0 ? RenderedPage::Box{} : b;
}

// The shift is the difference between the two Bounds' top-left corners. For example, mine at (5,
// 7) and theirs at (2, 3) give dx −3 and dy −4, moving (5, 7) to (2, 3). The result has other's
// size, and ink shifted outside it is dropped.
InkImage InkImage::AlignedTo(const InkImage& other) const
{
    RenderedPage::Box mine = Bounds(), theirs = other.Bounds();
    int dx = theirs.Left - mine.Left, dy = theirs.Top - mine.Top;
    InkImage moved;
    moved.Width = other.Width;
    moved.Height = other.Height;
    moved.Ink.assign(size_t(moved.Width) * moved.Height, 0);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (At(x, y) && x + dx >= 0 && y + dy >= 0 && x + dx < moved.Width && y + dy < moved.Height)
                moved.Ink[size_t(y + dy) * moved.Width + x + dx] = 1;
    return moved;
}

// Each ink pixel of a looks for any ink of b in a (2·radius + 1)² window, stopping at the first
// hit; radius 1 is a 3×3 window. The score is not symmetric, and it is 0 when a has no ink.
double InkCoverage(const InkImage& a, const InkImage& b, int radius)
{
    int total = 0, near = 0;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x) {
            if (!a.At(x, y))
                continue;
            ++total;
            bool found = false;
            for (int v = -radius; v <= radius && !found; ++v)
                for (int u = -radius; u <= radius && !found; ++u)
                    found = b.At(x + u, y + v);
            near += found;
        }
    return total ? double(near) / total : 0.0;
}

InkImage InkOf(const RenderedPage& page, int limit)
{
    InkImage ink;
    ink.Width = page.Width;
    ink.Height = page.Height;
    ink.Ink.assign(size_t(page.Width) * page.Height, 0);
    for (size_t i = 0; i < ink.Ink.size(); ++i) {
        const uint8_t* p = &page.Rgb[i * 3];
        // Any channel below limit counts as ink, which is looser than DarkBounds' all-channel
        // test: red (255, 0, 0) is ink here but not dark there.
        ink.Ink[i] = p[0] < limit || p[1] < limit || p[2] < limit ? 1 : 0;
    }
    return ink;
}

InkImage Hp2xxDrawing(const std::string& file, const std::vector<std::string>& options)
{
    InkImage ink;
    TempDir out("hp2xx");
    std::string pbm = out / "plot.pbm";
    // The caller's options go between the output mode and -f, and the plot file comes last.
    std::vector<std::string> argv = {"hp2xx", "-q", "-m", "pbm"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-f", pbm, file});
    RunResult r = Run(argv);
    std::vector<uint8_t> bytes = ReadAll(pbm);
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream s(head);
    std::string magic;
    int w = 0, h = 0;
    s >> magic >> w >> h;
    // The exit code is checked together with the header. A failed run therefore gives an empty
    // image even when an older or partial PBM was read.
    if (r.ExitCode != 0 || magic != "P4" || w <= 0 || h <= 0)
        return ink;
    // PBM P4 rows are padded to whole bytes, with the most significant bit first and 1 meaning
    // black. For width 10, rowBytes is 2, and pixel x = 9 is bit 6 of the row's second byte.
    size_t start = size_t(s.tellg()) + 1, rowBytes = size_t(w + 7) / 8;
    if (bytes.size() < start + rowBytes * h)
        return ink;
    ink.Width = w;
    ink.Height = h;
    ink.Ink.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink.Ink[size_t(y) * w + x] = (bytes[start + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    return ink;
}

InkImage RenderHpgl(const std::string& file, int widthUnits, int heightUnits)
{
    // At 254 dpi a pixel is 0.1 mm, which is 4 plotter units. The -x/-X/-y/-Y window fixes the
    // picture to 0..width by 0..height units, so widthUnits 10000 spans about 2500 pixels.
    return Hp2xxDrawing(file, {"-t", "-d", "254", "-x", "0", "-X", std::to_string(widthUnits), "-y", "0", "-Y",
                               std::to_string(heightUnits)});
}

} // namespace testsupport
