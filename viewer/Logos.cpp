// The boot logos of the Windows 95 family: the start-up, shut-down and reboot screens are
// bitmaps under ".sys" names, made from the picture on show; an existing logo is kept under the
// next free numbered name and can be put back once.

#include "platform/base/FileUtils.h"
#include "platform/base/Streams.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialogs.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/Main.h"

#include <cctype>
#include <memory>

namespace {

// The file each logo item makes, without ".sys": the start-up logo lies on drive C:, the
// other two in the Windows folder.
std::string LogoBase(const TViewForm& form, TObject* Sender)
{
    if (Sender == form.StartUpLogo1)
        return MorvantisRoot() + "/Logo";
    if (Sender == form.ShutDownLogo1)
        return GetWindowsDir() + "/Logos";
    return GetWindowsDir() + "/Logow";
}

// The smallest number n from 1 upward for which base + n + ".sys" does not exist.
std::string FreeBackupName(const std::string& base)
{
    for (int n = 1; n < 100000; ++n) {
        std::string name = base + IntToStr(n);
        if (!FileExists(name + ".sys"))
            return name;
    }
    throw EInOutError("No free name for a copy of " + base + ".sys", 183);
}

// Windows reads a logo as 256 colours of which 236 are important, with a marker in the
// colour table; the logo is patched in place.
void PatchLogoHeader(const std::string& sysFile)
{
    TFileStream f(sysFile, fmOpenReadWrite);
    if (f.Size() < 67)
        throw EInOutError("Not a boot logo: " + sysFile, 13);
    const uint8_t important[2] = {236, 0};
    f.Seek(50, soFromBeginning);
    if (f.Write(important, 2) != 2)
        throw EInOutError("Cannot write " + sysFile, 29);
    const uint8_t marker = 2;
    f.Seek(66, soFromBeginning);
    if (f.Write(&marker, 1) != 1)
        throw EInOutError("Cannot write " + sysFile, 29);
}

} // namespace

void TViewForm::MakeLogo(TObject* Sender)
{
    // A logo is an 8-bit bitmap.
    if (CurrentExt != ".BMP")
        ConvertToBitmap(Image1);
    Clipboard().Assign(&Image1->Picture());
    auto* shown = dynamic_cast<TBitmap*>(Image1->Picture().Graphic());
    if (PicturePixelFormat != pf8bit || !shown || shown->PixelFormat() != pf8bit)
        ConvertPixelFormat(Image1, pf8bit);
    PicturePixelFormat = pf8bit;

    // Windows 95 and 98 show the logo stretched over the screen from 320 x 400 pixels: any
    // other picture is centred on a screen-sized bitmap of its corner colour and shrunk.
    if (Win32Platform() == VER_PLATFORM_WIN32_WINDOWS) {
        if (Image1->Picture().Width() > Screen->Width() || Image1->Picture().Height() > Screen->Height())
            ResizeBitmap(Image1, Width(), Height());
        int w = Image1->Picture().Width(), h = Image1->Picture().Height();
        if (w != 320 && h != 400) {
            auto* picture = dynamic_cast<TBitmap*>(Image1->Picture().Graphic());
            auto screen = std::make_unique<TBitmap>();
            screen->OnProgress = std::bind_front(&TViewForm::Image1Progress, this);
            screen->NewImage(Screen->Width(), Screen->Height(), PicturePixelFormat,
                             picture ? picture->Palette() : nullptr, false);
            TColor corner = picture ? picture->GetPixelColor(1, 1) : clBlack;
            SetColor(corner);
            TCanvas& c = screen->Canvas();
            c.Brush().SetColor(corner);
            c.Brush().SetStyle(bsSolid);
            c.FillRect(Rect(0, 0, Screen->Width(), Screen->Height()));
            c.Draw((Screen->Width() - w) / 2, (Screen->Height() - h) / 2, Image1->Picture().Graphic());
            screen->OnProgress = nullptr;
            Image1->Picture().SetGraphic(std::move(screen));
            CurrentExt = ".BMP";
            PictureExt = ".BMP";
            ResizeBitmap(Image1, 300, 400);
            ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
        }
    }

    std::string base = LogoBase(*this, Sender);
    std::string sys = ResolvePathCase(base + ".sys");
    SetBounds(0, 0, Screen->Width(), Screen->Height());

    // An existing logo is kept under the next free number; the move never replaces a file.
    std::string backup;
    if (FileExists(sys)) {
        backup = FreeBackupName(base);
        if (!MoveFile(sys, backup + ".sys"))
            throw EInOutError("Cannot rename " + sys, GetLastFileError());
        LogoSysFile = backup;
        ShowMessage("Your " + base + ".sys will look like this." + "\n\r\n\r" + "Old " + base + ".sys renamed as " +
                    "\n\r" + LogoSysFile + ".sys.");
        Undo1->SetCaption("Undo SystemLogo");
        Undo1->SetVisible(true);
    } else {
        ShowMessage("Your " + base + ".sys will look like this.");
    }

    // Written whole under another name and renamed into place; a bitmap named like the logo
    // with ".bmp" stays as it was. When the logo cannot be written the old one comes back.
    bool written = WriteReplacing(base + ".sys", [&](TStream& out) { SavePictureTo(Image1, out); });
    if (!written) {
        if (!backup.empty() && RenameFile(backup + ".sys", base + ".sys")) {
            LogoSysFile.clear();
            Undo1->SetVisible(false);
        }
        return;
    }
    if (FileExists(IncludeTrailingPathDelimiter(CurrentFolder) + "Logo.sys"))
        PatchLogoHeader(ResolvePathCase(base + ".sys"));
}

void TViewForm::UndoLogo()
{
    // The backup is base + number; without it the new logo stays, as nothing could replace it.
    std::string base = LogoSysFile;
    while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back())))
        base.pop_back();
    std::string backup = ResolvePathCase(LogoSysFile + ".sys");
    if (!LogoSysFile.empty() && base != LogoSysFile && FileExists(backup)) {
        // The new logo goes and the old one is moved back, byte for byte.
        DelFile(ResolvePathCase(base + ".sys"));
        if (MoveFile(backup, base + ".sys"))
            LogoSysFile.clear();
    }
    Undo1->SetVisible(false);
}
