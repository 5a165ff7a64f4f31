/*
 * Implements the graphic base class's file and change handling, the picture container, and a
 * process-wide registry of graphic classes keyed by file extension and by clipboard format. A
 * graphic's changes go through Changed, which marks it modified and raises OnChange. A picture
 * hooks its graphic's OnChange and OnProgress so that both reach the picture's own events. The
 * registry is two function-local vectors guarded by one mutex, and lookups return a copy of the
 * factory, so callers build graphics outside the lock.
 */
#include "platform/graphics/Graphic.h"

#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cctype>
#include <mutex>

// ---- TGraphic ----

void TGraphic::LoadFromFile(const std::string& fileName)
{
    // Other readers may still open the file while it loads, but no one may write to it.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

void TGraphic::SetTransparent(bool value)
{
    // Only a real change raises OnChange, so setting the same value leaves Modified as it was.
    if (value != transparent_) {
        transparent_ = value;
        Changed(this);
    }
}

void TGraphic::SetModified(bool value)
{
    // True goes through Changed, so OnChange fires as it does for an edit; false only clears the
    // flag and raises no event.
    if (value)
        Changed(this);
    else
        modified_ = false;
}

void TGraphic::Changed(TObject* Sender)
{
    // The event's sender is always this graphic, whatever Sender was passed.
    modified_ = true;
    if (OnChange)
        OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, BYTE PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg)
{
    if (OnProgress)
        OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

// ---- format registry ----

namespace {

struct TFileFormat {
    std::string ext; // lower case, no dot
    std::string description;
    TGraphicFactory factory;
};

struct TClipboardFormat {
    unsigned format;
    TGraphicFactory factory;
};

// One lock guards both vectors. The vectors are function-local statics, so they exist at the first
// registration whatever the order of static initialisation.
std::mutex registryLock;
std::vector<TFileFormat>& FileFormats()
{
    static std::vector<TFileFormat> formats;
    return formats;
}
std::vector<TClipboardFormat>& ClipboardFormats()
{
    static std::vector<TClipboardFormat> formats;
    return formats;
}

// Only one leading dot is removed; for example, ".JPG" becomes "jpg".
std::string NormalExt(std::string ext)
{
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The extension of a file name with its dot, as written ("" when there is none).
std::string FileExtOf(const std::string& fileName)
{
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "dir.v1/file" has no extension, while
    // "a/b.Bmp" gives ".Bmp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return fileName.substr(dot);
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& ext, const std::string& description, TGraphicFactory factory)
{
    std::lock_guard<std::mutex> guard(registryLock);
    std::string key = NormalExt(ext);
    auto& formats = FileFormats();
    // Registering an extension again keeps its place in the list, so GraphicFilter keeps the order
    // of first registration.
    for (TFileFormat& f : formats)
        if (f.ext == key) {
            f.description = description;
            f.factory = std::move(factory);
            return;
        }
    formats.push_back(TFileFormat{key, description, std::move(factory)});
}

void TPicture::UnregisterFileFormats()
{
    std::lock_guard<std::mutex> guard(registryLock);
    FileFormats().clear();
    ClipboardFormats().clear();
}

TGraphicFactory TPicture::FindFileFormat(const std::string& ext)
{
    std::lock_guard<std::mutex> guard(registryLock);
    std::string key = NormalExt(ext);
    for (const TFileFormat& f : FileFormats())
        if (f.ext == key)
            return f.factory;
    return TGraphicFactory();
}

std::string TPicture::GraphicFilter()
{
    std::lock_guard<std::mutex> guard(registryLock);
    std::string filter;
    for (const TFileFormat& f : FileFormats()) {
        if (!filter.empty())
            filter += "|";
        // For example, ("bmp", "Bitmaps") adds "Bitmaps (*.bmp)|*.bmp".
        filter += f.description + " (*." + f.ext + ")|*." + f.ext;
    }
    return filter;
}

void TPicture::RegisterClipboardFormat(unsigned format, TGraphicFactory factory)
{
    std::lock_guard<std::mutex> guard(registryLock);
    for (TClipboardFormat& f : ClipboardFormats())
        if (f.format == format) {
            f.factory = std::move(factory);
            return;
        }
    ClipboardFormats().push_back(TClipboardFormat{format, std::move(factory)});
}

TGraphicFactory TPicture::FindClipboardFormat(unsigned format)
{
    std::lock_guard<std::mutex> guard(registryLock);
    for (const TClipboardFormat& f : ClipboardFormats())
        if (f.format == format)
            return f.factory;
    return TGraphicFactory();
}

bool TPicture::SupportsClipboardFormat(unsigned format) { return bool(FindClipboardFormat(format)); }

// ---- TPicture ----

TPicture::~TPicture() = default;

void TPicture::Hook()
{
    if (!graphic_)
        return;
    // The picture re-raises a change with itself as sender, while progress keeps the graphic's own
    // sender.
    graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
    graphic_->OnProgress = [this](TObject* sender, TProgressStage stage, BYTE percent, bool redraw, const TRect& r,
                                  const std::string& msg) {
        if (OnProgress)
            OnProgress(sender, stage, percent, redraw, r, msg);
    };
}

void TPicture::Changed(TObject* Sender)
{
    if (OnChange)
        OnChange(this);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> value)
{
    // The old graphic is destroyed here, and a null value leaves the picture empty; OnChange fires
    // in either case.
    graphic_ = std::move(value);
    Hook();
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* value)
{
    if (value == graphic_.get())
        return;
    if (value == nullptr) {
        SetGraphic(std::unique_ptr<TGraphic>());
        return;
    }
    // A copy of the same class: found through the registry by class name is not possible in
    // general, so known classes are created directly and others through their file format.
    std::unique_ptr<TGraphic> copy;
    // A bitmap is created directly. For any other class, each registered factory is called under
    // the lock, and the first product whose ClassName equals value's is used.
    if (dynamic_cast<TBitmap*>(value) != nullptr)
        copy = std::make_unique<TBitmap>();
    else {
        std::lock_guard<std::mutex> guard(registryLock);
        for (const TFileFormat& f : FileFormats()) {
            std::unique_ptr<TGraphic> candidate = f.factory();
            if (candidate && candidate->ClassName() == value->ClassName()) {
                copy = std::move(candidate);
                break;
            }
        }
    }
    if (!copy)
        AssignError(value);
    // The picture holds a copy, and value stays with the caller.
    copy->Assign(value);
    SetGraphic(std::move(copy));
}

TBitmap& TPicture::Bitmap()
{
    // Replacing a graphic of another class raises OnChange before the new bitmap is returned.
    TBitmap* bitmap = dynamic_cast<TBitmap*>(graphic_.get());
    if (bitmap == nullptr) {
        SetGraphic(std::make_unique<TBitmap>());
        bitmap = static_cast<TBitmap*>(graphic_.get());
    }
    return *bitmap;
}

void TPicture::SetBitmap(TBitmap* value) { SetGraphic(static_cast<TGraphic*>(value)); }

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::LoadFromFile(const std::string& fileName)
{
    // The extension keeps its dot and case; FindFileFormat normalises it, and the error message
    // shows it as written.
    std::string ext = FileExtOf(fileName);
    TGraphicFactory factory = FindFileFormat(ext);
    if (!factory)
        throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    std::unique_ptr<TGraphic> graphic = factory();
    // Only OnProgress is attached before loading, so changes made during the load raise no picture
    // OnChange. If LoadFromFile throws, the new graphic is destroyed and the old one stays.
    graphic->OnProgress = [this](TObject* sender, TProgressStage stage, BYTE percent, bool redraw, const TRect& r,
                                 const std::string& msg) {
        if (OnProgress)
            OnProgress(sender, stage, percent, redraw, r, msg);
    };
    graphic->LoadFromFile(fileName);
    SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName)
{
    if (graphic_)
        graphic_->SaveToFile(fileName);
}

void TPicture::Assign(const TPersistent* Source)
{
    if (Source == nullptr) {
        SetGraphic(std::unique_ptr<TGraphic>());
        return;
    }
    // Another picture's graphic is copied, not shared, and an empty source picture clears this
    // one.
    if (auto* picture = dynamic_cast<const TPicture*>(Source)) {
        SetGraphic(picture->Graphic());
        return;
    }
    if (auto* graphic = dynamic_cast<const TGraphic*>(Source)) {
        SetGraphic(const_cast<TGraphic*>(graphic));
        return;
    }
    TPersistent::Assign(Source);
}

void TPicture::AssignTo(TPersistent& Dest) const
{
    // Only a graphic destination receives the held graphic through its own Assign; an empty
    // picture or any other destination goes to the base class.
    if (graphic_ && dynamic_cast<TGraphic*>(&Dest) != nullptr) {
        Dest.Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}
