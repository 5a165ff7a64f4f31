// The PDF driver: each page is a raster of the printable area at device resolution (our own
// drawing code), placed on a PDF page of the paper's size. Qt's PDF writer does the encoding
// only; every page is drawn losslessly and only its inked part is embedded, so a page that is
// mostly white costs little.

#include "platform/print/PageWriter.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/QtSupport.h"
#include "platform/graphics/RasterDevice.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstring>
#include <optional>

namespace {

// The smallest rectangle holding every pixel that is not white; empty for a white page.
TRect InkBounds(const TBitmap& page)
{
    TRect box{page.Width(), page.Height(), 0, 0};
    for (int y = 0; y < page.Height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(page.ScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < page.Width(); ++x)
            if ((row[x] & 0x00FFFFFFu) != 0x00FFFFFFu) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        box.Left = std::min(box.Left, first);
        box.Right = std::max(box.Right, last + 1);
        box.Top = std::min(box.Top, y);
        box.Bottom = y + 1;
    }
    return box.IsEmpty() ? TRect{} : box;
}

class PdfWriter : public TPageWriter {
public:
    PdfWriter(const TPageGeometry& geometry, const std::string& title, const std::string& path)
        : geometry_(geometry), title_(title), path_(path)
    {
    }

    TCanvasDevice* StartPage() override
    {
        page_.emplace();
        page_->NewImage(geometry_.Width, geometry_.Height, pfDevice, nullptr, true);
        device_.emplace(*page_);
        return &*device_;
    }

    bool EndPage(std::string& error) override
    {
        if (!page_)
            return true;
        bool ok = Begin(error);
        if (ok) {
            if (pages_ > 0 && !writer_->newPage()) {
                error = "Cannot add a page to " + path_;
                ok = false;
            } else {
                Place(*page_);
            }
            ++pages_;
        }
        device_.reset();
        page_.reset();
        return ok;
    }

    bool Finish(std::string& error) override
    {
        // A job without pages still makes a document of one empty page.
        if (!Begin(error))
            return false;
        painter_.reset();
        writer_.reset();
        return true;
    }

    std::string Format() const override { return "application/pdf"; }

private:
    bool Begin(std::string& error)
    {
        if (painter_)
            return true;
        EnsureGuiApplication();
        writer_ = std::make_unique<QPdfWriter>(QString::fromStdString(path_));
        writer_->setCreator(QStringLiteral("Morvantis"));
        writer_->setTitle(QString::fromStdString(title_));
        writer_->setResolution(geometry_.DpiX);
        QSizeF mm(geometry_.PhysicalWidth * 25.4 / geometry_.DpiX, geometry_.PhysicalHeight * 25.4 / geometry_.DpiY);
        writer_->setPageLayout(QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) {
            painter_.reset();
            writer_.reset();
            error = "Cannot write " + path_;
            return false;
        }
        painter_->setRenderHint(QPainter::LosslessImageRendering, true);
        return true;
    }

    // The page's inked part at its place on the paper; the writer counts in horizontal pixels.
    void Place(const TBitmap& page)
    {
        TRect ink = InkBounds(page);
        if (ink.IsEmpty())
            return;
        QImage image(ink.Width(), ink.Height(), QImage::Format_RGB32);
        for (int y = 0; y < ink.Height(); ++y)
            std::memcpy(image.scanLine(y), page.ScanLine(ink.Top + y) + size_t(ink.Left) * 4, size_t(ink.Width()) * 4);
        double sy = double(geometry_.DpiX) / geometry_.DpiY;
        QRectF target(geometry_.OffsetX + ink.Left, (geometry_.OffsetY + ink.Top) * sy, ink.Width(), ink.Height() * sy);
        painter_->drawImage(target, image);
    }

    TPageGeometry geometry_;
    std::string title_;
    std::string path_;
    std::optional<TBitmap> page_;
    std::optional<TRasterDevice> device_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    int pages_ = 0;
};

} // namespace

std::unique_ptr<TPageWriter> NewPdfWriter(const TPageGeometry& geometry, const std::string& title,
                                          const std::string& path)
{
    return std::make_unique<PdfWriter>(geometry, title, path);
}
