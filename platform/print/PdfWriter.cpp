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

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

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
    PdfWriter(const TPageGeometry& geometry, const std::string& title, const std::string& path, int copies,
              bool collate)
        : geometry_(geometry), title_(title), path_(path), copies_(std::max(1, copies)), collate_(collate)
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
            const TPlaced placed = Place(*page_);
            // Uncollated copies of a page follow one another; collated ones come as whole sets
            // when the document is finished, so the page is kept for them.
            const int now = collate_ ? 1 : copies_;
            for (int i = 0; i < now && ok; ++i)
                ok = Draw(placed, error);
            if (collate_ && copies_ > 1)
                kept_.push_back(placed);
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
        for (int copy = 1; copy < copies_; ++copy)
            for (const TPlaced& placed : kept_)
                if (!Draw(placed, error))
                    return false;
        kept_.clear();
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

    // A page's inked part and its place on the paper; an empty image for a white page.
    struct TPlaced {
        QImage Image;
        QRectF Target;
    };

    // The writer counts in horizontal pixels.
    TPlaced Place(const TBitmap& page) const
    {
        TRect ink = InkBounds(page);
        if (ink.IsEmpty())
            return {};
        QImage image(ink.Width(), ink.Height(), QImage::Format_RGB32);
        for (int y = 0; y < ink.Height(); ++y)
            std::memcpy(image.scanLine(y), page.ScanLine(ink.Top + y) + size_t(ink.Left) * 4, size_t(ink.Width()) * 4);
        double sy = double(geometry_.DpiX) / geometry_.DpiY;
        return {image, QRectF(geometry_.OffsetX + ink.Left, (geometry_.OffsetY + ink.Top) * sy, ink.Width(),
                              ink.Height() * sy)};
    }

    // One page of the document. The same image drawn again is stored in the file once.
    bool Draw(const TPlaced& placed, std::string& error)
    {
        if (pages_ > 0 && !writer_->newPage()) {
            error = "Cannot add a page to " + path_;
            return false;
        }
        ++pages_;
        if (!placed.Image.isNull())
            painter_->drawImage(placed.Target, placed.Image);
        return true;
    }

    TPageGeometry geometry_;
    std::string title_;
    std::string path_;
    std::optional<TBitmap> page_;
    std::optional<TRasterDevice> device_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    int pages_ = 0;
    int copies_;
    bool collate_;
    std::vector<TPlaced> kept_; // the pages of a collated document, for its further copies
};

} // namespace

std::unique_ptr<TPageWriter> NewPdfWriter(const TPageGeometry& geometry, const std::string& title,
                                          const std::string& path, int copies, bool collate)
{
    return std::make_unique<PdfWriter>(geometry, title, path, copies, collate);
}
