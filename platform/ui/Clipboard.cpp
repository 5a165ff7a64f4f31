/*
 * Maps a Windows-style clipboard with numbered formats onto the Qt system clipboard. Writers open
 * the clipboard and Put format data into a pending list. The outermost Close commits that list as
 * one QMimeData holding each format's MIME type, plus a record of the order in which the formats
 * were put. Readers go through the current QMimeData: data committed here reports that order,
 * while another program's data is mapped back from its MIME types, and a PNG is turned into a BMP
 * file. Assign and AssignTo move graphics in and out through these formats, and run-time format
 * names live in a mutex-guarded pair of maps.
 */
#include "platform/ui/Clipboard.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Streams.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PngWriter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>

namespace {

constexpr const char* kBmpMime = "image/bmp";
constexpr const char* kEmfMime = "image/x-emf";
constexpr const char* kWmfMime = "image/x-wmf";
constexpr const char* kGifMime = "image/gif";
// What most other programs offer a picture as; read as the bitmap Windows would make of it.
constexpr const char* kPngMime = "image/png";
// The largest picture taken from another program's PNG: 256 MB of 32-bit pixels.
constexpr qint64 kMaxPngPixels = qint64(64) * 1024 * 1024;
// Our own record of the order the formats were put on the clipboard.
constexpr const char* kOrderMime = "application/x-morvantis-clipboard-order";

// Guards both name maps, which are function statics so that they exist whenever a registration
// runs.
std::mutex formatMutex;
std::map<std::string, unsigned>& NameToFormat()
{
    static std::map<std::string, unsigned> m;
    return m;
}
std::map<unsigned, std::string>& FormatToName()
{
    static std::map<unsigned, std::string> m;
    return m;
}

// Builds the MIME type for a registered format name using Qt's application/x-qt-windows-mime
// naming.
QString RegisteredMime(const std::string& name)
{
    return QString("application/x-qt-windows-mime;value=\"%1\"").arg(QString::fromStdString(name));
}

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

std::vector<uint8_t> Vector(const QByteArray& a)
{
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(a.constData()),
                                reinterpret_cast<const uint8_t*>(a.constData()) + a.size());
}

// A bitmap offered by another program: its BMP, or the bitmap made of its PNG.
bool HasBitmap(const QMimeData* m) { return m->hasFormat(kBmpMime) || m->hasFormat(kPngMime); }

// Makes sure the application, and with it the Qt clipboard, exists before asking for the current
// data, which may be null.
const QMimeData* Current()
{
    Application->Initialize();
    return QGuiApplication::clipboard()->mimeData();
}

std::vector<uint8_t> SaveGraphic(TGraphic& g)
{
    TMemoryStream ms;
    g.SaveToStream(ms);
    return ms.Bytes();
}

// An EMF file opens with a header record of type 1 and has the signature " EMF" at byte 40; any
// other bytes are treated as a WMF.
bool IsEmfBytes(const std::vector<uint8_t>& b)
{
    return b.size() >= 44 && b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == 0 && b[40] == ' ' && b[41] == 'E' &&
           b[42] == 'M' && b[43] == 'F';
}

} // namespace

std::vector<uint8_t> PngToBitmapFile(const std::vector<uint8_t>& png)
{
    QByteArray data = Bytes(png);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Qt's allocation limit is given in megabytes: 64 M pixels times 4 bytes is 256.
    reader.setAllocationLimit(int(kMaxPngPixels * 4 / (1024 * 1024)));
    // The size is read from the header before any pixels are decoded; an invalid, empty or
    // oversized picture, or one that fails to decode, gives an empty vector.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPngPixels)
        return {};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    // Transparent parts lie on white, as on the page the picture came from. The blend works on
    // the picture's own levels (16 bits a sample when the PNG has them) and rounds once, to the
    // nearest 8-bit level: rounding each sample to 8 bits first puts antialiased edges off by
    // one.
    const bool deep = image.depth() == 64 || image.format() == QImage::Format_Grayscale16;
    image = image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    // unit is the divisor that brings the sum in blend down to one 8-bit level: 255 for 8-bit
    // samples, 65535 times 257 for 16-bit ones.
    const uint64_t full = deep ? 65535 : 255, unit = full * (full / 255); // one 8-bit level, times full
    TBitmap bmp;
    bmp.NewImage(image.width(), image.height(), pf24bit, nullptr, true);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        uint8_t* out = bmp.ScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            uint64_t r, g, b, a;
            if (deep) {
                const QRgba64 p = reinterpret_cast<const QRgba64*>(in)[x];
                r = p.red(), g = p.green(), b = p.blue(), a = p.alpha();
            } else {
                const QRgb p = reinterpret_cast<const QRgb*>(in)[x];
                r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
            }
            // Composites over white: c*a + full*(full-a) is the blended level times full, and
            // adding unit/2 rounds to nearest. Example for 8-bit black at alpha 128: (0 + 255*127
            // + 127) / 255 = 127; alpha 0 gives 255, pure white.
            const auto blend = [&](uint64_t c) { return uint8_t((c * a + full * (full - a) + unit / 2) / unit); };
            // Samples go out blue, green, red, the byte order of a 24-bit bitmap row.
            out[3 * x] = blend(b);
            out[3 * x + 1] = blend(g);
            out[3 * x + 2] = blend(r);
        }
    }
    return SaveGraphic(bmp);
}

namespace {

// A missing factory, or one that makes nothing, gives null instead of a graphic.
std::unique_ptr<TGraphic> LoadGraphic(const TGraphicFactory& factory, const std::vector<uint8_t>& bytes)
{
    if (!factory)
        return nullptr;
    std::unique_ptr<TGraphic> g = factory();
    if (!g)
        return nullptr;
    TReadOnlyMemoryStream ms(bytes.data(), int64_t(bytes.size()));
    g->LoadFromStream(ms);
    return g;
}

} // namespace

// Names match case-insensitively, so "gif image" after "GIF Image" returns the first number and
// keeps the first spelling. New numbers count up from 0xC000 in order of registration: the first
// name gets 0xC000, the second 0xC001.
unsigned RegisterClipboardFormat(const std::string& name)
{
    std::lock_guard<std::mutex> lock(formatMutex);
    for (auto& [n, f] : NameToFormat())
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return f;
    unsigned f = 0xC000 + unsigned(NameToFormat().size());
    NameToFormat()[name] = f;
    FormatToName()[f] = name;
    return f;
}

std::string ClipboardFormatName(unsigned format)
{
    std::lock_guard<std::mutex> lock(formatMutex);
    auto it = FormatToName().find(format);
    return it == FormatToName().end() ? std::string() : it->second;
}

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

void TClipboard::Open()
{
    // Opens nest, and only the outermost Open starts a fresh pending list.
    if (openCount_++ == 0)
        pending_.clear();
}

void TClipboard::Close()
{
    if (openCount_ == 0)
        return;
    // Only the outermost Close commits, and only when something is pending; a Close without an
    // Open is ignored.
    if (--openCount_ == 0 && !pending_.empty())
        Commit();
}

void TClipboard::Clear()
{
    pending_.clear();
    // While the clipboard is open, clearing only drops what is pending; otherwise the system
    // clipboard is emptied at once.
    if (openCount_ == 0) {
        Application->Initialize();
        QGuiApplication::clipboard()->clear();
    }
}

void TClipboard::Put(unsigned format, const std::vector<uint8_t>& data)
{
    // Put brackets itself with Open and Close, so a Put outside Open commits immediately, while
    // inside an outer Open it only collects.
    Open();
    // Putting a format again replaces its data and keeps its first place in the order.
    for (auto& p : pending_)
        if (p.first == format) {
            p.second = data;
            Close();
            return;
        }
    pending_.push_back({format, data});
    Close();
}

void TClipboard::Commit()
{
    Application->Initialize();
    auto* mime = new QMimeData;
    QStringList order;
    for (const auto& [format, data] : pending_) {
        // The order list gets every pending format, before the switch decides which MIME types it
        // is stored under.
        order << QString::number(format);
        switch (format) {
        case CF_BITMAP:
        case CF_DIB: {
            mime->setData(kBmpMime, Bytes(data));
            // Other programs read PNG; the system itself only ever reads the BMP above.
            try {
                TBitmap bmp;
                TReadOnlyMemoryStream ms(data.data(), int64_t(data.size()));
                bmp.LoadFromStream(ms);
                std::vector<uint8_t> png = EncodePng(bmp);
                mime->setData("image/png",
                              QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
            } catch (...) {
                // The PNG is only a courtesy to other programs; the BMP is on the clipboard.
            }
            break;
        }
        case CF_ENHMETAFILE: mime->setData(kEmfMime, Bytes(data)); break;
        case CF_METAFILEPICT: mime->setData(kWmfMime, Bytes(data)); break;
        case CF_TEXT: mime->setText(QString::fromStdString(std::string(data.begin(), data.end()))); break;
        default: {
            std::string name = ClipboardFormatName(format);
            if (name.empty())
                break;
            mime->setData(RegisteredMime(name), Bytes(data));
            // A registered GIF also goes out under image/gif, the type other programs read.
            if (strcasecmp(name.c_str(), "GIF Image") == 0)
                mime->setData(kGifMime, Bytes(data));
        }
        }
    }
    mime->setData(kOrderMime, order.join(',').toUtf8());
    // The Qt clipboard takes ownership of mime and drops what it held before.
    QGuiApplication::clipboard()->setMimeData(mime);
    pending_.clear();
}

std::vector<unsigned> TClipboard::Formats() const
{
    std::vector<unsigned> out;
    const QMimeData* m = Current();
    if (!m)
        return out;
    // Data committed here is reported exactly as it was put, in that order; the mapping below
    // applies only to other programs' data.
    if (m->hasFormat(kOrderMime)) {
        for (const QString& s : QString::fromUtf8(m->data(kOrderMime)).split(',', Qt::SkipEmptyParts))
            out.push_back(s.toUInt());
        return out;
    }
    // Another program's data: the formats it maps to.
    if (HasBitmap(m))
        out.push_back(CF_BITMAP);
    if (m->hasFormat(kEmfMime))
        out.push_back(CF_ENHMETAFILE);
    if (m->hasFormat(kWmfMime))
        out.push_back(CF_METAFILEPICT);
    // Only names registered in this process can be recognised among another program's MIME types.
    std::lock_guard<std::mutex> lock(formatMutex);
    for (auto& [f, name] : FormatToName())
        if (m->hasFormat(RegisteredMime(name)))
            out.push_back(f);
    if (m->hasText())
        out.push_back(CF_TEXT);
    return out;
}

bool TClipboard::HasFormat(unsigned format) const
{
    const QMimeData* m = Current();
    if (!m)
        return false;
    switch (format) {
    case CF_BITMAP:
    case CF_DIB: return HasBitmap(m);
    // Windows offers either metafile kind for the other as well.
    case CF_ENHMETAFILE:
    case CF_METAFILEPICT: return m->hasFormat(kEmfMime) || m->hasFormat(kWmfMime);
    case CF_TEXT: return m->hasText();
    // CF_PICTURE asks whether any offered format can become a picture: a bitmap, a metafile, or a
    // format with a graphic class of its own.
    case CF_PICTURE:
        for (unsigned f : Formats())
            if (f == CF_BITMAP || f == CF_DIB || f == CF_ENHMETAFILE || f == CF_METAFILEPICT ||
                TPicture::SupportsClipboardFormat(f))
                return true;
        return false;
    default: {
        std::string name = ClipboardFormatName(format);
        return !name.empty() && m->hasFormat(RegisteredMime(name));
    }
    }
}

void TClipboard::SetAsHandle(unsigned format, const std::vector<uint8_t>& data) { Put(format, data); }

std::vector<uint8_t> TClipboard::GetAsHandle(unsigned format) const
{
    const QMimeData* m = Current();
    if (!m)
        return {};
    switch (format) {
    case CF_BITMAP:
    case CF_DIB:
        // A BMP is returned as it is; a PNG is converted only when no BMP is offered, and a failed
        // conversion gives an empty result.
        if (m->hasFormat(kBmpMime))
            return Vector(m->data(kBmpMime));
        return m->hasFormat(kPngMime) ? PngToBitmapFile(Vector(m->data(kPngMime))) : std::vector<uint8_t>();
    // Each metafile kind falls back to the other's bytes; when neither is offered the result is
    // empty.
    case CF_ENHMETAFILE: return Vector(m->hasFormat(kEmfMime) ? m->data(kEmfMime) : m->data(kWmfMime));
    case CF_METAFILEPICT: return Vector(m->hasFormat(kWmfMime) ? m->data(kWmfMime) : m->data(kEmfMime));
    // Text comes back as UTF-8 bytes without a terminating NUL.
    case CF_TEXT: return Vector(m->text().toUtf8());
    default: {
        std::string name = ClipboardFormatName(format);
        return name.empty() ? std::vector<uint8_t>() : Vector(m->data(RegisteredMime(name)));
    }
    }
}

std::string TClipboard::AsText() const
{
    const QMimeData* m = Current();
    return m ? m->text().toStdString() : std::string();
}

void TClipboard::SetAsText(const std::string& text) { Put(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end())); }

void TClipboard::Assign(const TPersistent* Source)
{
    // A picture stands for its graphic, and a picture holding none cannot be put on the clipboard.
    if (auto* pic = dynamic_cast<const TPicture*>(Source)) {
        Source = pic->Graphic();
        if (!Source)
            throw EConvertError("Cannot assign a nil to a TClipboard");
    }
    auto* g = const_cast<TGraphic*>(dynamic_cast<const TGraphic*>(Source));
    if (!g)
        TPersistent::Assign(Source);
    // Everything below runs inside one Open, so the final Close commits all formats together, with
    // the bitmap first.
    Open();
    try {
        pending_.clear();
        if (auto* bmp = dynamic_cast<TBitmap*>(g)) {
            Put(CF_BITMAP, SaveGraphic(*bmp));
        } else if (g->ClassName() == "TMetafile") {
            std::vector<uint8_t> bytes = SaveGraphic(*g);
            Put(IsEmfBytes(bytes) ? CF_ENHMETAFILE : CF_METAFILEPICT, bytes);
        } else {
            // A graphic with a registered format of its own (a GIF) goes in that format after a
            // bitmap of it; any other graphic as a bitmap only.
            unsigned own = 0;
            // The registered list is copied under the lock and searched after it is released, so
            // the factories run without holding formatMutex.
            std::vector<std::pair<std::string, unsigned>> registered;
            {
                std::lock_guard<std::mutex> lock(formatMutex);
                for (auto& [f, name] : FormatToName())
                    registered.push_back({name, f});
            }
            // A format counts as the graphic's own when its factory makes an object with the same
            // class name; the first match wins.
            for (auto& [name, f] : registered) {
                TGraphicFactory factory = TPicture::FindClipboardFormat(f);
                if (factory) {
                    std::unique_ptr<TGraphic> probe = factory();
                    if (probe && probe->ClassName() == g->ClassName()) {
                        own = f;
                        break;
                    }
                }
            }
            TBitmap bmp;
            bmp.Assign(g);
            Put(CF_BITMAP, SaveGraphic(bmp));
            if (own)
                Put(own, SaveGraphic(*g));
        }
    } catch (...) {
        // On failure nothing is committed: the pending formats are dropped and this call's Open is
        // undone without Commit before the exception goes on.
        pending_.clear();
        openCount_ = std::max(0, openCount_ - 1);
        throw;
    }
    Close();
}

void TClipboard::AssignTo(TPersistent& Dest) const
{
    std::unique_ptr<TGraphic> found;
    // A format with a graphic class of its own ("GIF Image") says more than the bitmap that is
    // offered beside it, so it is taken first.
    std::vector<unsigned> formats = Formats();
    // Example: formats put as CF_BITMAP and then a GIF format 0xC000 are tried as 0xC000 first,
    // then CF_BITMAP; stable_partition keeps the order within each group.
    std::stable_partition(formats.begin(), formats.end(), [](unsigned f) {
        return f != CF_BITMAP && f != CF_DIB && f != CF_ENHMETAFILE && f != CF_METAFILEPICT &&
               TPicture::SupportsClipboardFormat(f);
    });
    for (unsigned f : formats) {
        std::vector<uint8_t> bytes = GetAsHandle(f);
        if (bytes.empty())
            continue;
        if (f == CF_BITMAP || f == CF_DIB) {
            found = LoadGraphic([] { return std::make_unique<TBitmap>(); }, bytes);
        } else if (f == CF_ENHMETAFILE || f == CF_METAFILEPICT) {
            // A metafile format with no clipboard factory of its own is loaded through the file
            // format that its header shows.
            TGraphicFactory factory = TPicture::FindClipboardFormat(f);
            if (!factory)
                factory = TPicture::FindFileFormat(IsEmfBytes(bytes) ? "emf" : "wmf");
            found = LoadGraphic(factory, bytes);
        } else if (TPicture::SupportsClipboardFormat(f)) {
            found = LoadGraphic(TPicture::FindClipboardFormat(f), bytes);
        }
        // The first format that yields a graphic wins; empty or unloadable formats are skipped.
        if (found)
            break;
    }
    if (!found)
        throw EInvalidGraphic("Unsupported clipboard format");
    // A picture takes ownership of the loaded graphic, while a graphic destination copies it
    // through Assign.
    if (auto* pic = dynamic_cast<TPicture*>(&Dest)) {
        pic->SetGraphic(std::move(found));
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(&Dest)) {
        g->Assign(found.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}
