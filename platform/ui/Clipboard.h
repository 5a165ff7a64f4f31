#pragma once
// The clipboard, shared with other programs through Qt.
//
// Format numbers: the standard ones of Graphic.h (CF_BITMAP, CF_DIB, CF_METAFILEPICT,
// CF_ENHMETAFILE) and registered names (RegisterClipboardFormat("GIF Image") -> a number from
// 0xC000 up, the same number for the same name in this process). On the system clipboard a
// bitmap is "image/bmp" (a BMP file; also "image/png" for other programs), an enhanced metafile
// "image/x-emf", a Windows metafile "image/x-wmf", a registered format its own type
// "application/x-qt-windows-mime;value="<name>"" and, for "GIF Image", also "image/gif".
// Another program's picture offered only as "image/png" is the bitmap Windows would make of it:
// a 24-bit bitmap, transparent parts on white.
//
// Pictures: Assign(graphic) puts a graphic on the clipboard in its own format (a bitmap, a
// metafile, a GIF with a bitmap of its first frame before it) and, for any other graphic, as a
// bitmap of it. A picture takes the clipboard's picture with picture.Assign(&Clipboard()): the
// first format on it that the picture container knows, in the order they were put there.

#include "platform/graphics/Graphic.h"
#include "platform/ui/Component.h"

#include <cstdint>
#include <string>
#include <vector>

// A pseudo format: "any picture the picture container can take".
constexpr unsigned CF_PICTURE = 0xFFFE;
constexpr unsigned CF_TEXT = 1;

unsigned RegisterClipboardFormat(const std::string& name);
// A PNG file's picture as a BMP file (24 bits, transparency on white); empty when it is no PNG
// that can be read, or a picture of more than 64 million pixels.
std::vector<uint8_t> PngToBitmapFile(const std::vector<uint8_t>& png);
// The registered name of a format, or empty.
std::string ClipboardFormatName(unsigned format);

class TClipboard : public TPersistent {
public:
    std::string ClassName() const override { return "TClipboard"; }
    // Several Assign/SetAsHandle calls between Open and Close make one clipboard content.
    void Open();
    void Close();
    void Clear();
    bool HasFormat(unsigned format) const;
    // The formats on the clipboard, in the order they were put there (standard and registered
    // numbers; other programs' data appears as the formats it maps to).
    std::vector<unsigned> Formats() const;

    // Raw data of a format (a registered format's bytes, a BMP file for CF_BITMAP/CF_DIB, the
    // metafile file for the metafile formats).
    void SetAsHandle(unsigned format, const std::vector<uint8_t>& data);
    std::vector<uint8_t> GetAsHandle(unsigned format) const;

    std::string AsText() const;
    void SetAsText(const std::string& text);

    // A graphic or a picture onto the clipboard; EConvertError for other objects.
    void Assign(const TPersistent* Source) override;

protected:
    // Into a TPicture (or a graphic of the matching class): EInvalidGraphic "Unsupported
    // clipboard format" when nothing fits.
    void AssignTo(TPersistent& Dest) const override;

private:
    void Put(unsigned format, const std::vector<uint8_t>& data);
    void Commit();
    int openCount_ = 0;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> pending_;
};

// The process-wide clipboard (needs the application's Initialize).
TClipboard& Clipboard();
