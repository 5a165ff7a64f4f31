#pragma once
// Inside the spooler: what a printer driver does with the pages of a job. A writer makes the
// device each page is drawn on and turns the finished pages into one document file.

#include "platform/print/Spooler.h"

#include <memory>
#include <string>

class TPageWriter {
public:
    virtual ~TPageWriter() = default;
    // The device of a new page (valid until EndPage).
    virtual TCanvasDevice* StartPage() = 0;
    virtual bool EndPage(std::string& error) = 0;
    // Completes the document in the file the writer was made for.
    virtual bool Finish(std::string& error) = 0;
    // MIME type of the document.
    virtual std::string Format() const = 0;
};

// Raster pages at device resolution, encoded as PDF into path, holding copies of the document:
// collated as whole sets one after the other, else each page's copies together.
std::unique_ptr<TPageWriter> NewPdfWriter(const TPageGeometry& geometry, const std::string& title,
                                          const std::string& path, int copies = 1, bool collate = true);

// The plotter's HPGL (PlotterDevice.h) into path.
std::unique_ptr<TPageWriter> NewPlotterWriter(const TPageGeometry& geometry, const std::string& path);

// The state of one job on a printer context.
class TPrintJob {
public:
    std::unique_ptr<TPageWriter> Writer;
    std::string SpoolFile; // where the writer writes
    std::string Output;    // the file the document goes to; empty: the CUPS destination
    std::string DocName;
    TCanvasDevice* Page = nullptr;
    int Id = 0;
};
