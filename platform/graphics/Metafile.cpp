/*
 * Holds a metafile picture as at most one parsed document, EMF or WMF, shared by pointer, beside a
 * size in hundredths of a millimetre, a placeable WMF's units per inch and the Enhanced flag that
 * picks the save format. LoadFromStream sniffs the bytes, parses them, takes the size from the
 * document's frame and leaves the stream just past the bytes the picture uses. SaveToStream writes
 * held EMF bytes as they are, and otherwise converts by playback: a WMF onto a TMetafileCanvas to
 * get EMF, an EMF into a WMF recorder wrapped in a placeable header. TMetafileCanvas records
 * through an EmfRecorder and hands its result back through SetEmfBytes when finished.
 */
#include "platform/graphics/Metafile.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/EmfPlayer.h"
#include "platform/graphics/EmfRecorder.h"
#include "platform/graphics/ScreenMetrics.h"
#include "platform/graphics/WmfPlayer.h"
#include "platform/graphics/WmfRecorder.h"

namespace {

// The one message for every invalid-metafile exception thrown here, EMetafileSizeUnknown included.
const char* const kInvalidMetafile = "Metafile is not valid";

// a * b / c rounded to the nearest, halves away from zero (the run time's MulDiv).
int MulDiv(int64_t a, int64_t b, int64_t c)
{
    // A zero divisor yields -1 instead of dividing; SetWidth and SetHeight pass the screen's
    // pixels per inch here as the divisor.
    if (c == 0)
        return -1;
    int64_t n = a * b;
    // Rounds the magnitude and restores the sign afterwards, so halves go away from zero:
    // MulDiv(-5, 1, 2) gives q = (5 + 1) / 2 = 3 and then -3; MulDiv(2540, 96, 2540) gives (243840
    // + 1270) / 2540 = 96.
    int64_t q = (std::abs(n) + std::abs(c) / 2) / std::abs(c);
    int64_t r = ((n < 0) != (c < 0)) ? -q : q;
    // The product is formed in 64 bits, so two 32-bit inputs cannot overflow it; only the final
    // quotient is clamped into int range.
    return int(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Takes everything from the current position to the end; a position at or past the end gives an
// empty vector without reading.
std::vector<uint8_t> ReadRest(TStream& stream)
{
    int64_t pos = stream.Position();
    int64_t size = stream.Size();
    int64_t left = size > pos ? size - pos : 0;
    // The size is checked before the vector is allocated, so an oversized stream costs no memory.
    if (uint64_t(left) > kMaxMetafileBytes)
        throw EInvalidGraphic(kInvalidMetafile);
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    if (left)
        stream.ReadBuffer(bytes.data(), left);
    return bytes;
}

} // namespace

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

bool TMetafile::Empty() const { return !emf_ && !wmf_; }

// Hundredths of a millimetre to screen pixels, 2540 of them to the inch: an mmWidth_ of 2540 at 96
// pixels per inch is 96 pixels.
int TMetafile::Width() const { return MulDiv(mmWidth_, ScreenPixelsPerInch(), 2540); }
int TMetafile::Height() const { return MulDiv(mmHeight_, ScreenPixelsPerInch(), 2540); }

// The inverse of Width, rounded so a pixel size reads back unchanged: 100 px at 96 ppi stores
// 254000 / 96 = 2645.8, rounded to 2646, and 2646 * 96 / 2540 = 100.01 reads back as 100.
void TMetafile::SetWidth(int value) { SetMMWidth(MulDiv(value, 2540, ScreenPixelsPerInch())); }
void TMetafile::SetHeight(int value) { SetMMHeight(MulDiv(value, 2540, ScreenPixelsPerInch())); }

void TMetafile::SetMMWidth(int value)
{
    // An unchanged value returns before Changed, so setting the same size twice notifies once.
    if (value == mmWidth_)
        return;
    mmWidth_ = value;
    Changed(this);
}

void TMetafile::SetMMHeight(int value)
{
    if (value == mmHeight_)
        return;
    mmHeight_ = value;
    Changed(this);
}

void TMetafile::SetEnhanced(bool value)
{
    if (value == enhanced_)
        return;
    enhanced_ = value;
    Changed(this);
}

void TMetafile::SetInch(int value)
{
    if (value == inch_)
        return;
    inch_ = value;
    Changed(this);
}

std::string TMetafile::CreatedBy() const { return emf_ ? emf_->Header.CreatedBy : std::string(); }
std::string TMetafile::Description() const { return emf_ ? emf_->Header.Description : std::string(); }

// Empties the picture and puts Enhanced back to its default of true, notifying even when it was
// already empty.
void TMetafile::Clear()
{
    emf_.reset();
    wmf_.reset();
    mmWidth_ = mmHeight_ = 0;
    inch_ = 0;
    enhanced_ = true;
    Changed(this);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    if (emf_) {
        // The recorded frame spans the rectangle whatever size the picture was given since.
        PlayEmf(*emf_, canvas, rect);
    } else if (wmf_) {
        WmfPictureFrame frame;
        // A WMF needs its frame worked out from the screen resolution before playing; when
        // WmfFrame cannot find one, nothing is drawn.
        if (WmfFrame(*wmf_, ScreenPixelsPerInch(), frame))
            PlayWmf(*wmf_, frame, canvas, rect);
    }
}

// The bytes are parsed into a fresh document before any member is touched, so a parse failure
// throws with the current picture intact.
void TMetafile::SetEmfBytes(std::vector<uint8_t> bytes)
{
    auto doc = std::make_shared<EmfDocument>();
    std::string error;
    if (!ParseEmf(std::move(bytes), *doc, error))
        throw EInvalidGraphic(kInvalidMetafile);
    // The size follows the EMF header's frame; the Enhanced flag is left as it was.
    mmWidth_ = doc->Header.Frame.Right - doc->Header.Frame.Left;
    mmHeight_ = doc->Header.Frame.Bottom - doc->Header.Frame.Top;
    emf_ = std::move(doc);
    wmf_.reset();
    inch_ = 0;
    Changed(this);
}

// start is kept so the stream can be repositioned to the end of the bytes the picture actually
// uses, leaving any following data for the next reader.
void TMetafile::LoadFromStream(TStream& stream)
{
    int64_t start = stream.Position();
    // All remaining bytes are read first; the format is then chosen from their content, not from a
    // file extension.
    std::vector<uint8_t> bytes = ReadRest(stream);
    std::string error;
    // The EMF test comes first; anything that looks like neither format throws at the end.
    if (LooksLikeEmf(bytes.data(), bytes.size())) {
        auto doc = std::make_shared<EmfDocument>();
        if (!ParseEmf(std::move(bytes), *doc, error) || doc->Records.size() < 1)
            throw EInvalidGraphic(kInvalidMetafile);
        // The header's own byte count decides how much the EMF uses when it is non-zero and within
        // what was read; otherwise all bytes read count.
        uint64_t used =
            doc->Header.Bytes && doc->Header.Bytes <= doc->Bytes.size() ? doc->Header.Bytes : doc->Bytes.size();
        stream.SetPosition(start + int64_t(used));
        mmWidth_ = doc->Header.Frame.Width();
        mmHeight_ = doc->Header.Frame.Height();
        if (mmWidth_ <= 0 || mmHeight_ <= 0) {
            // No frame: the bounds of the drawing in reference pixels stand for it.
            const EmfHeader& h = doc->Header;
            // Micrometres per reference pixel from the header's device size; a zero device size
            // falls back to 264.58, one 96th of an inch in micrometres.
            double umX = h.Device.cx > 0 ? double(h.Micrometers.cx) / h.Device.cx : 264.58;
            double umY = h.Device.cy > 0 ? double(h.Micrometers.cy) / h.Device.cy : 264.58;
            // Bounds are inclusive pixels, hence the +1; dividing micrometres by 10 gives
            // hundredths of a millimetre, so bounds 0..99 at 264.58 give 100 * 264.58 / 10 = 2646.
            mmWidth_ = int(std::lround((double(h.Bounds.Right) - h.Bounds.Left + 1) * umX / 10));
            mmHeight_ = int(std::lround((double(h.Bounds.Bottom) - h.Bounds.Top + 1) * umY / 10));
            if (mmWidth_ <= 0 || mmHeight_ <= 0)
                throw EInvalidGraphic(kInvalidMetafile);
        }
        emf_ = std::move(doc);
        wmf_.reset();
        inch_ = 0;
        enhanced_ = true;
    } else if (LooksLikeWmf(bytes.data(), bytes.size())) {
        auto doc = std::make_shared<WmfDocument>();
        if (!ParseWmf(std::move(bytes), *doc, error))
            throw EInvalidGraphic(kInvalidMetafile);
        WmfPictureFrame frame;
        // A WMF whose size cannot be found gets its own exception type, still with the common
        // message.
        if (!WmfFrame(*doc, ScreenPixelsPerInch(), frame))
            throw EMetafileSizeUnknown(kInvalidMetafile);
        // Frame extents in units per inch become hundredths of a millimetre: an extent of 1440 at
        // 1440 units per inch is 2540, one inch.
        mmWidth_ = MulDiv(frame.Ext.cx, 2540, frame.UnitsPerInch);
        mmHeight_ = MulDiv(frame.Ext.cy, 2540, frame.UnitsPerInch);
        // Only a placeable WMF records its units per inch; a plain one keeps 0.
        inch_ = doc->Placeable.Present ? frame.UnitsPerInch : 0;
        // The picture ends after its last record; with no records the whole byte count is taken.
        size_t used = doc->Records.empty() ? doc->Bytes.size() : doc->Records.back().Offset + doc->Records.back().Size;
        stream.SetPosition(start + int64_t(used));
        wmf_ = std::move(doc);
        emf_.reset();
        enhanced_ = false;
    } else {
        throw EInvalidGraphic(kInvalidMetafile);
    }
    Changed(this);
}

// Called from SaveToStream only when the picture is Enhanced but holds a WMF, so wmf_ is set here.
std::vector<uint8_t> TMetafile::EmfBytesForSave() const
{
    // A Windows metafile becomes enhanced by recording its playback.
    TMetafile copy;
    // The copy gets this picture's size, so the recorder in MakeRecorder sizes the recording from
    // it.
    copy.SetMMWidth(mmWidth_);
    copy.SetMMHeight(mmHeight_);
    {
        // The canvas lives only in this block: its destructor finishes the recording and stores it
        // in copy, which must happen before copy.emf_ is read below.
        TMetafileCanvas canvas(copy, nullptr);
        WmfPictureFrame frame;
        if (WmfFrame(*wmf_, ScreenPixelsPerInch(), frame))
            PlayWmf(*wmf_, frame, canvas, Rect(0, 0, Width(), Height()));
    }
    // A recording that produced no document returns empty, which SaveToStream turns into an
    // exception.
    return copy.emf_ ? copy.emf_->Bytes : std::vector<uint8_t>();
}

std::vector<uint8_t> TMetafile::WmfBytesForSave() const
{
    // Without a placeable inch the box is written in 1440 units per inch.
    int inch = inch_ > 0 ? inch_ : 1440;
    // The default box is the size at that resolution: 2540 hundredths of a millimetre at 1440
    // units per inch give 1440.
    int boxW = MulDiv(mmWidth_, inch, 2540), boxH = MulDiv(mmHeight_, inch, 2540);
    std::vector<uint8_t> body;
    if (wmf_) {
        // The records as they were, without their old placeable header.
        const auto& b = wmf_->Bytes;
        size_t end = wmf_->Records.empty() ? b.size() : wmf_->Records.back().Offset + wmf_->Records.back().Size;
        // Copies from HeaderOffset to the end of the last record, dropping any old placeable
        // header since a new one is written below.
        body.assign(b.begin() + wmf_->HeaderOffset, b.begin() + end);
        // The old box is kept when converting it back gives exactly the current size, so a picture
        // saved unchanged keeps its box instead of a rounded one.
        if (wmf_->Placeable.Present && wmf_->Placeable.Inch == inch) {
            // Keep the original box where the size did not change.
            const TRect& box = wmf_->Placeable.Box;
            // Both sides must round to the current size; one resized side makes both use the
            // computed box.
            if (MulDiv(std::abs(box.Right - box.Left), 2540, inch) == mmWidth_ &&
                MulDiv(std::abs(box.Bottom - box.Top), 2540, inch) == mmHeight_) {
                boxW = std::abs(box.Right - box.Left);
                boxH = std::abs(box.Bottom - box.Top);
            }
        }
        if (!wmf_->Placeable.Present) {
            // A plain metafile's box is its window: keep its units.
            WmfPictureFrame frame;
            // A plain WMF's window extent and units replace the computed box, so the written
            // header describes the records' own coordinates.
            if (WmfFrame(*wmf_, ScreenPixelsPerInch(), frame)) {
                inch = frame.UnitsPerInch;
                boxW = frame.Ext.cx;
                boxH = frame.Ext.cy;
            }
        }
    } else if (emf_) {
        // Keep the box within the format's 16-bit coordinates.
        while ((boxW > 32767 || boxH > 32767) && inch > 1) {
            // Halving the resolution halves the box: 100000 hundredths of a millimetre at 1440
            // give 56693, too large; at 720 they give 28346, which fits.
            inch /= 2;
            boxW = MulDiv(mmWidth_, inch, 2540);
            boxH = MulDiv(mmHeight_, inch, 2540);
        }
        // The EMF is played into a WMF recorder sized to the box.
        body = RecordWmf(TSize{boxW, boxH}, [this](TCanvas& c, const TRect& r) { PlayEmf(*emf_, c, r); });
    }
    // No body, no header: an empty result lets SaveToStream throw.
    if (body.empty())
        return body;
    ByteWriter w;
    // The placeable header is 22 bytes: key, handle, four 16-bit box sides, units per inch,
    // reserved word and checksum.
    w.u32(kWmfPlaceableKey);                       // Key
    w.u16(0);                                      // HWmf
    w.i16(0);                                      // BoundingBox.Left
    w.i16(0);                                      // BoundingBox.Top
    // The box sides are 16-bit fields, so they are clamped into 0..32767.
    w.i16(int16_t(std::clamp(boxW, 0, 32767)));    // BoundingBox.Right
    w.i16(int16_t(std::clamp(boxH, 0, 32767)));    // BoundingBox.Bottom
    w.u16(uint16_t(inch));                         // Inch
    w.u32(0);                                      // Reserved
    // The checksum is taken over the bytes already written, so it must come after every header
    // field before it.
    w.u16(WmfPlaceableChecksum(w.bytes().data())); // Checksum
    w.raw(body.data(), body.size());
    // The header comes first, followed by the records.
    return std::move(w.bytes());
}

void TMetafile::SaveToStream(TStream& stream)
{
    // An empty metafile writes nothing and does not throw.
    if (Empty())
        return;
    // Only an Enhanced picture that holds EMF writes its bytes directly, cut to the header's byte
    // count when that is non-zero and smaller than the data.
    if (enhanced_ && emf_) {
        // The bytes as loaded or recorded, written from where they are; a size given since
        // only changes how large the picture is drawn by default.
        const size_t n =
            emf_->Header.Bytes ? std::min<size_t>(emf_->Bytes.size(), emf_->Header.Bytes) : emf_->Bytes.size();
        if (n == 0)
            throw EInvalidGraphic(kInvalidMetafile);
        stream.WriteBuffer(emf_->Bytes.data(), int64_t(n));
        return;
    }
    // Every other combination converts: Enhanced with a WMF records it as EMF, not Enhanced writes
    // a placeable WMF from either document.
    std::vector<uint8_t> bytes = enhanced_ ? EmfBytesForSave() : WmfBytesForSave();
    if (bytes.empty())
        throw EInvalidGraphic(kInvalidMetafile);
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TMetafile::Assign(const TPersistent* Source)
{
    // A null source empties this picture.
    if (!Source) {
        Clear();
        return;
    }
    // Another metafile shares its documents, which are held as const and so are never changed
    // through either picture.
    if (auto* m = dynamic_cast<const TMetafile*>(Source)) {
        if (m == this)
            return;
        // Every field is copied, so the copy saves in the same format at the same size.
        emf_ = m->emf_;
        wmf_ = m->wmf_;
        mmWidth_ = m->mmWidth_;
        mmHeight_ = m->mmHeight_;
        inch_ = m->inch_;
        enhanced_ = m->enhanced_;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TMetafile::AssignTo(TPersistent& Dest) const { TGraphic::AssignTo(Dest); }

// ---- TMetafileCanvas ----

namespace {

// The recording's reference: pixel size, physical size in millimetres and pixels per inch.
struct Reference {
    TSize pixels;
    TSize millimetres;
    int ppi;
};

Reference ReferenceOf(TCanvasDevice* device)
{
    // A reference device is used only when it reports positive pixel sizes and resolution;
    // otherwise the screen is.
    if (device) {
        Reference r{{device->DeviceCaps(HORZRES), device->DeviceCaps(VERTRES)},
                    {device->DeviceCaps(HORZSIZE), device->DeviceCaps(VERTSIZE)},
                    device->DeviceCaps(LOGPIXELSX)};
        // The millimetre sizes are not checked, only pixels and resolution.
        if (r.pixels.cx > 0 && r.pixels.cy > 0 && r.ppi > 0)
            return r;
    }
    TScreenMetrics s = GetScreenMetrics();
    // A screen reporting no resolution is taken as 96 pixels per inch.
    int ppi = s.PixelsPerInch > 0 ? s.PixelsPerInch : 96;
    // Millimetres from pixels as pixels * 25.4 / ppi: 1920 pixels at 96 ppi give 1920 * 254 / 960
    // = 508.
    return Reference{{s.Width, s.Height}, {MulDiv(s.Width, 254, ppi * 10), MulDiv(s.Height, 254, ppi * 10)}, ppi};
}

std::unique_ptr<EmfRecorder> MakeRecorder(TMetafile& metafile, TCanvasDevice* reference)
{
    Reference ref = ReferenceOf(reference);
    // The recording takes the metafile's pixel size when both sides are positive, else the
    // reference's full pixel size.
    TSize size =
        metafile.Width() > 0 && metafile.Height() > 0 ? TSize{metafile.Width(), metafile.Height()} : ref.pixels;
    return std::make_unique<EmfRecorder>(size, ref.pixels, ref.millimetres, ref.ppi);
}

} // namespace

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, TCanvasDevice* referenceDevice)
    : TMetafileCanvas(metafile, referenceDevice, std::string(), std::string())
{
}

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, TCanvasDevice* referenceDevice, const std::string& createdBy,
                                 const std::string& description)
    : TCanvas(MakeRecorder(metafile, referenceDevice)), metafile_(&metafile), createdBy_(createdBy),
      description_(description)
{
    // The canvas's device is the recorder made in the initialiser, so the concrete type is kept
    // for Finish.
    recorder_ = static_cast<EmfRecorder*>(Device());
}

TMetafileCanvas::~TMetafileCanvas()
{
    // Finish throws EInvalidGraphic when the recording does not parse; the destructor swallows
    // Exception so destruction never throws.
    try {
        Finish();
    } catch (const Exception&) {
        // A destructor cannot report; the metafile keeps its previous picture.
    }
}

void TMetafileCanvas::Finish()
{
    // Repeated calls do nothing, so an explicit Finish followed by destruction hands the recording
    // over once.
    if (finished_)
        return;
    // The flag is set before the work, so a Finish that throws is not repeated by the destructor.
    finished_ = true;
    TRect frame;
    // A positive metafile size becomes the recording's frame; otherwise an empty rectangle is
    // passed and the recorder decides.
    if (metafile_->MMWidth() > 0 && metafile_->MMHeight() > 0)
        frame = TRect{0, 0, metafile_->MMWidth(), metafile_->MMHeight()};
    // The Enhanced flag is read before SetEmfBytes and set again after it, so taking the recording
    // keeps the save format the metafile had.
    bool enhanced = metafile_->Enhanced();
    metafile_->SetEmfBytes(recorder_->Finish(frame, createdBy_, description_));
    metafile_->SetEnhanced(enhanced);
}

void RegisterMetafileFormats()
{
    // One factory serves both file extensions and both clipboard formats.
    auto make = [] { return std::make_unique<TMetafile>(); };
    TPicture::RegisterFileFormat("emf", "Enhanced Metafiles", make);
    TPicture::RegisterFileFormat("wmf", "Metafiles", make);
    TPicture::RegisterClipboardFormat(CF_ENHMETAFILE, make);
    TPicture::RegisterClipboardFormat(CF_METAFILEPICT, make);
}
