#pragma once
// What the printing tests share: a private CUPS server and the rendering of PDF documents.
//
// PrivateCups starts its own cupsd on 127.0.0.1 at a free port, with its own configuration,
// spool and state folders under a temporary folder, and points this process's CUPS client at
// it (CUPS_SERVER). Queues are raw: their device is a small backend that writes each job's
// document into a file. The server stops, and the client's old server comes back, when the
// object goes. No system cupsd is touched.

#include "tests/support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TProcess;

namespace testsupport {

class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // False (with Error saying why) when the server could not be started.
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    // "127.0.0.1:port"
    const std::string& Server() const { return server_; }

    // A raw queue whose jobs land in DocumentFile(name). With margins (in points), the queue
    // gets a description of an A4 sheet with that unprintable border, at 600 dpi.
    bool AddQueue(const std::string& name, bool makeDefault, int marginPoints = -1);
    std::string DocumentFile(const std::string& name) const;
    // Waits until the queue has written a document (true) or a few seconds passed.
    bool WaitForDocument(const std::string& name) const;

    struct Job {
        int Id = 0;
        std::string Name;
        int Copies = 0;
        int Orientation = 0; // orientation-requested, 0 when not given
    };
    // Points this process's CUPS client at a port nobody listens on, as when the print service
    // has stopped (away), or back at this server.
    void SetReachable(bool reachable);

    // Every job of the queue, asked with ipptool.
    std::vector<Job> Jobs(const std::string& queue) const;

private:
    TempDir dir_{"cups"};
    std::unique_ptr<TProcess> cupsd_;
    std::string server_;
    std::string oldServer_;
    bool hadOldServer_ = false;
    bool ok_ = false;
    std::string error_;
};

// One server for a whole test program (starting cupsd is the slow part), stopped when the
// program ends: the raw queue "Office", the default, and "Margins" (12 points all round).
PrivateCups& SharedCups();
#define REQUIRE_CUPS()                                                                                                 \
    if (!testsupport::SharedCups().Ok())                                                                               \
    GTEST_SKIP() << "no private CUPS server: " << testsupport::SharedCups().Error()

// A page rendered by pdftoppm: RGB bytes, rows top-down.
struct RenderedPage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
    bool Ok() const { return Width > 0 && Height > 0; }
    // Red, green, blue of a pixel, packed as 0xRRGGBB; 0xFFFFFF outside the page.
    uint32_t At(int x, int y) const;
    // The smallest rectangle (left, top, right, bottom exclusive) of pixels darker than limit
    // in every channel; all zero when there is none.
    struct Box {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    Box DarkBounds(int limit = 128) const;
};
// Renders page (1-based) of a PDF at dpi; an empty page when pdftoppm fails.
RenderedPage RenderPdf(const std::string& pdf, int dpi, int page = 1);
// Number of pages pdfinfo reports; -1 when it cannot read the file.
int PdfPageCount(const std::string& pdf);

// A one-bit picture for comparing drawings: ink or paper.
struct InkImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Ink; // 1 = ink, rows top-down
    bool Ok() const { return Width > 0 && Height > 0; }
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < Width && y < Height && Ink[size_t(y) * Width + x]; }
    int Count() const;
    // The ink pixels that touch paper (the outlines of filled areas).
    InkImage Edges() const;
    // The same picture moved so that its ink's top-left corner is where other's is.
    InkImage AlignedTo(const InkImage& other) const;
    RenderedPage::Box Bounds() const;
};
// Share (0 to 1) of a's ink that has ink of b within radius pixels.
double InkCoverage(const InkImage& a, const InkImage& b, int radius);
// The dark pixels of a rendered page.
InkImage InkOf(const RenderedPage& page, int limit = 128);
// What hp2xx draws of a plot file with the given options (output mode and file are added);
// an empty image when hp2xx fails.
InkImage Hp2xxDrawing(const std::string& file, const std::vector<std::string>& options);
// HPGL rendered by hp2xx at its true size, 254 dpi (one pixel for 4 plotter units), over the
// plotter range 0..widthUnits x 0..heightUnits; an empty image when hp2xx fails.
InkImage RenderHpgl(const std::string& file, int widthUnits, int heightUnits);

} // namespace testsupport
