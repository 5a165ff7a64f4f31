// Temporary: entry points whose implementation is still being written.
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/RasterDevice.h"

// Every entry point below that cannot answer with a constant calls this, so its caller gets an
// EInvalidGraphicOperation exception. [[noreturn]] lets the stubs that return a value compile
// without a return statement.
[[noreturn]] static void NotYet() { throw EInvalidGraphicOperation("Not implemented yet"); }

// pfDevice counts as 32 bits, and any format not listed, such as pfCustom, gives 0.
int PixelFormatBits(TPixelFormat f) { switch (f) { case pf1bit: return 1; case pf4bit: return 4; case pf8bit: return 8; case pf15bit: return 15; case pf16bit: return 16; case pf24bit: return 24; case pfDevice: case pf32bit: return 32; default: return 0; } }
// The reverse of PixelFormatBits for the seven DIB depths; any other count, 0 included, gives
// pfCustom. Because 32 maps to pf32bit, pfDevice never comes back from here.
TPixelFormat BitsToPixelFormat(int b) { switch (b) { case 1: return pf1bit; case 4: return pf4bit; case 8: return pf8bit; case 15: return pf15bit; case 16: return pf16bit; case 24: return pf24bit; case 32: return pf32bit; default: return pfCustom; } }
// The bits of a row are rounded up to whole 32-bit words and returned as bytes, so every row ends
// on a 4-byte boundary; 15-bit pixels take 16 bits. Example: w = 5 at 24 bits is 120 bits, (120 +
// 31) / 32 = 4 words, 16 bytes; w = 3 at 1 bit is (3 + 31) / 32 = 1 word, 4 bytes. The 64-bit
// width keeps w * bits from overflowing for wide images.
int64_t DibRowBytes(int64_t w, int bits) { return ((w * (bits == 15 ? 16 : bits) + 31) / 32) * 4; }
// A bitmap can be constructed and destroyed, but most of its members throw, so it cannot be sized,
// loaded or drawn.
TBitmap::TBitmap() {}
TBitmap::~TBitmap() {}
void TBitmap::Draw(TCanvas&, const TRect&) { NotYet(); }
void TBitmap::SetWidth(int) { NotYet(); }
void TBitmap::SetHeight(int) { NotYet(); }
void TBitmap::SetSize(int, int) { NotYet(); }
void TBitmap::LoadFromStream(TStream&) { NotYet(); }
void TBitmap::SaveToStream(TStream&) { NotYet(); }
void TBitmap::SetPalette(HPALETTE) { NotYet(); }
// Transparent answers false without throwing, so code that only asks about transparency goes on
// running.
bool TBitmap::Transparent() const { return false; }
void TBitmap::SetTransparent(bool) { NotYet(); }
void TBitmap::Assign(const TPersistent*) { NotYet(); }
void TBitmap::SetPixelFormat(TPixelFormat) { NotYet(); }
// Both ScanLine overloads throw, so no row of pixels can be reached through them.
uint8_t* TBitmap::ScanLine(int) { NotYet(); }
const uint8_t* TBitmap::ScanLine(int) const { NotYet(); }
std::vector<TRGBQuad> TBitmap::ColorTable() const { NotYet(); }
TColor TBitmap::GetPixelColor(int, int) const { NotYet(); }
void TBitmap::SetPixelColor(int, int, TColor) { NotYet(); }
uint32_t TBitmap::GetPixelValue(int, int) const { NotYet(); }
void TBitmap::SetPixelValue(int, int, uint32_t) { NotYet(); }
uint32_t TBitmap::ColorToPixelValue(TColor) const { NotYet(); }
TColor TBitmap::PixelValueToColor(uint32_t) const { NotYet(); }
// Canvas throws as well, so a bitmap's own canvas cannot be reached either.
TCanvas& TBitmap::Canvas() { NotYet(); }
// Monochrome answers false without throwing, like Transparent above.
bool TBitmap::Monochrome() const { return false; }
void TBitmap::SetMonochrome(bool) { NotYet(); }
void TBitmap::SetTransparentMode(TTransparentMode) { NotYet(); }
TColor TBitmap::TransparentColor() const { NotYet(); }
void TBitmap::SetTransparentColor(TColor) { NotYet(); }
std::unique_ptr<TBitmap> TBitmap::CreateMask(TColor) const { NotYet(); }
void TBitmap::Mask(TColor) { NotYet(); }
const TBitmap& TBitmap::MaskHandle() { NotYet(); }
void TBitmap::Swap(TBitmap&) { NotYet(); }
// Changed and AssignTo pass straight to the base classes, so change notification and the base
// class's assignment behave as in TGraphic and TPersistent.
void TBitmap::Changed(TObject* s) { TGraphic::Changed(s); }
void TBitmap::AssignTo(TPersistent& d) const { TPersistent::AssignTo(d); }
void ReadBmp(TStream&, TBitmap&) { NotYet(); }
void ReadDib(const uint8_t*, int64_t, TBitmap&, int64_t) { NotYet(); }
void WriteBmp(TStream&, const TBitmap&) { NotYet(); }
std::vector<uint8_t> WriteDib(const TBitmap&) { NotYet(); }
void RegisterStandardGraphicFormats() { NotYet(); }

int PenModeToRop2(TPenMode) { NotYet(); }
TXForm CombineTransform(const TXForm&, const TXForm&) { NotYet(); }
// Constructing a clip region from a rectangle throws, as do all the region operations below.
TClipRegion::TClipRegion(const TRect&) { NotYet(); }
TRect TClipRegion::Bounds() const { NotYet(); }
bool TClipRegion::Contains(int, int) const { NotYet(); }
void TClipRegion::Intersect(const TRect&) { NotYet(); }
void TClipRegion::Intersect(const TClipRegion&) { NotYet(); }
void TClipRegion::Exclude(const TRect&) { NotYet(); }
void TClipRegion::Union(const TRect&) { NotYet(); }
void TClipRegion::Offset(int, int) { NotYet(); }
// These are TCanvasDevice's defaults. TRasterDevice overrides DeviceCaps, GetPixel and FloodFill,
// but inherits PolyBezier, TextExtent and TextMetrics from here.
int TCanvasDevice::DeviceCaps(int) const { NotYet(); }
void TCanvasDevice::PolyBezier(const TDrawState&, const TPoint*, int) { NotYet(); }
TSize TCanvasDevice::TextExtent(const TDrawState&, const std::string&) { NotYet(); }
TTextMetric TCanvasDevice::TextMetrics(const TDrawState&) { NotYet(); }
TColor TCanvasDevice::GetPixel(const TDrawState&, int, int) { NotYet(); }
void TCanvasDevice::FloodFill(const TDrawState&, int, int, TColor, TFillStyle) { NotYet(); }
// Tells the one OnChange listener, if one is set, with this object as sender. Unlike the setters
// below, it does not throw.
void TGraphicsObject::Changed() { if (OnChange) OnChange(this); }
void TPen::SetColor(TColor) { NotYet(); }
void TPen::SetWidth(int) { NotYet(); }
void TPen::SetStyle(TPenStyle) { NotYet(); }
void TPen::SetMode(TPenMode) { NotYet(); }
void TPen::Assign(const TPersistent*) { NotYet(); }
void TBrush::SetColor(TColor) { NotYet(); }
void TBrush::SetStyle(TBrushStyle) { NotYet(); }
void TBrush::SetBitmap(const TBitmap*) { NotYet(); }
void TBrush::Assign(const TPersistent*) { NotYet(); }
void TFont::SetName(const std::string&) { NotYet(); }
void TFont::SetHeight(int) { NotYet(); }
int TFont::Size() const { NotYet(); }
void TFont::SetSize(int) { NotYet(); }
void TFont::SetColor(TColor) { NotYet(); }
void TFont::SetStyle(TFontStyles) { NotYet(); }
void TFont::SetCharset(BYTE) { NotYet(); }
void TFont::SetPitch(TFontPitch) { NotYet(); }
void TFont::SetOrientation(int) { NotYet(); }
void TFont::Assign(const TPersistent*) { NotYet(); }
TLogFont TFont::ToLogFont(double) const { NotYet(); }
// Defined here as an empty type, so that the nested TSavedState is complete in the file where
// TCanvas's constructors and destructor are defined.
struct TCanvas::TSavedState {};
TCanvas::TCanvas() {}
// Both device constructors ignore their argument. The unique_ptr version still destroys the device
// it was handed when its parameter goes out of scope.
TCanvas::TCanvas(TCanvasDevice*) {}
TCanvas::TCanvas(std::unique_ptr<TCanvasDevice>) {}
TCanvas::~TCanvas() {}
// Handle returns device_ as stored without throwing, while both SetDevice overloads throw.
TCanvasDevice* TCanvas::Handle() { return device_; }
void TCanvas::SetDevice(TCanvasDevice*) { NotYet(); }
void TCanvas::SetDevice(std::unique_ptr<TCanvasDevice>) { NotYet(); }
// Every drawing, text and pixel call of TCanvas below throws, so any drawing through a canvas ends
// in the exception.
void TCanvas::MoveTo(int, int) { NotYet(); }
void TCanvas::LineTo(int, int) { NotYet(); }
void TCanvas::Polyline(const TPoint*, int) { NotYet(); }
void TCanvas::Polygon(const TPoint*, int) { NotYet(); }
void TCanvas::PolyPolygon(const TPoint*, const int*, int) { NotYet(); }
void TCanvas::PolyBezier(const TPoint*, int) { NotYet(); }
void TCanvas::PolyBezierTo(const TPoint*, int) { NotYet(); }
void TCanvas::Rectangle(int, int, int, int) { NotYet(); }
void TCanvas::RoundRect(int, int, int, int, int, int) { NotYet(); }
void TCanvas::Ellipse(int, int, int, int) { NotYet(); }
void TCanvas::Arc(int, int, int, int, int, int, int, int) { NotYet(); }
void TCanvas::Chord(int, int, int, int, int, int, int, int) { NotYet(); }
void TCanvas::Pie(int, int, int, int, int, int, int, int) { NotYet(); }
void TCanvas::TextOut(int, int, const std::string&) { NotYet(); }
void TCanvas::TextRect(const TRect&, int, int, const std::string&) { NotYet(); }
void TCanvas::ExtTextOut(int, int, unsigned, const TRect*, const std::string&, const int*) { NotYet(); }
TSize TCanvas::TextExtent(const std::string&) { NotYet(); }
TTextMetric TCanvas::TextMetrics() { NotYet(); }
void TCanvas::FillRect(const TRect&) { NotYet(); }
void TCanvas::FrameRect(const TRect&) { NotYet(); }
void TCanvas::DrawFocusRect(const TRect&) { NotYet(); }
void TCanvas::InvertRect(const TRect&) { NotYet(); }
void TCanvas::FloodFill(int, int, TColor, TFillStyle) { NotYet(); }
TColor TCanvas::Pixel(int, int) { NotYet(); }
void TCanvas::SetPixel(int, int, TColor) { NotYet(); }
void TCanvas::Draw(int, int, TGraphic*) { NotYet(); }
void TCanvas::StretchDraw(const TRect&, TGraphic*) { NotYet(); }
void TCanvas::CopyRect(const TRect&, TCanvas&, const TRect&) { NotYet(); }
// The setters that return the previous value throw before changing anything, so no text,
// background, mode or mapping state is stored.
unsigned TCanvas::SetTextAlign(unsigned) { NotYet(); }
TColor TCanvas::SetTextColor(TColor) { NotYet(); }
TColor TCanvas::SetBkColor(TColor) { NotYet(); }
int TCanvas::SetBkMode(int) { NotYet(); }
int TCanvas::SetROP2(int) { NotYet(); }
int TCanvas::ROP2() const { NotYet(); }
int TCanvas::SetPolyFillMode(int) { NotYet(); }
int TCanvas::SetStretchBltMode(int) { NotYet(); }
int TCanvas::SetArcDirection(int) { NotYet(); }
int TCanvas::SetMapMode(int) { NotYet(); }
void TCanvas::SetWindowOrg(int, int) { NotYet(); }
void TCanvas::SetWindowExt(int, int) { NotYet(); }
void TCanvas::SetViewportOrg(int, int) { NotYet(); }
void TCanvas::SetViewportExt(int, int) { NotYet(); }
void TCanvas::OffsetWindowOrg(int, int) { NotYet(); }
void TCanvas::OffsetViewportOrg(int, int) { NotYet(); }
void TCanvas::ScaleWindowExt(int, int, int, int) { NotYet(); }
void TCanvas::ScaleViewportExt(int, int, int, int) { NotYet(); }
void TCanvas::SetWorldTransform(const TXForm&) { NotYet(); }
void TCanvas::ModifyWorldTransform(const TXForm&, int) { NotYet(); }
TPoint TCanvas::LPtoDP(TPoint) const { NotYet(); }
TPoint TCanvas::DPtoLP(TPoint) const { NotYet(); }
TRect TCanvas::LPtoDP(const TRect&) const { NotYet(); }
// Saving, restoring and clipping throw as well, so there is no state stack or clip rectangle to
// query.
int TCanvas::SaveDC() { NotYet(); }
bool TCanvas::RestoreDC(int) { NotYet(); }
TRect TCanvas::ClipRect() { NotYet(); }
void TCanvas::IntersectClipRect(int, int, int, int) { NotYet(); }
void TCanvas::ExcludeClipRect(int, int, int, int) { NotYet(); }
void TCanvas::SelectClipRect(const TRect*) { NotYet(); }
void TCanvas::SelectClipRegion(const TClipRegion*, int) { NotYet(); }
bool TCanvas::TryLock() { NotYet(); }
void TCanvas::Changing() { NotYet(); }
void TCanvas::Changed() { NotYet(); }
TDrawState TCanvas::DrawState() { NotYet(); }
double TCanvas::LengthScale() const { NotYet(); }
void TCanvas::RequireDevice() { NotYet(); }
// The free blit functions throw before reading either canvas, so a null source pointer makes no
// difference to the outcome.
bool BitBlt(TCanvas&, int, int, int, int, TCanvas*, int, int, DWORD) { NotYet(); }
bool StretchBlt(TCanvas&, int, int, int, int, TCanvas*, int, int, int, int, DWORD) { NotYet(); }
bool PatBlt(TCanvas&, int, int, int, int, DWORD) { NotYet(); }
bool MaskBlt(TCanvas&, int, int, int, int, TCanvas*, int, int, const TBitmap&, int, int, DWORD) { NotYet(); }
bool StretchDIBits(TCanvas&, int, int, int, int, const TBitmap&, int, int, int, int, DWORD) { NotYet(); }
int GetDeviceCaps(TCanvas&, int) { NotYet(); }

// Every TRasterDevice method, Size included, throws. Only Raster, defined inline in the header,
// gives something back: the address of the bound bitmap.
TSize TRasterDevice::Size() const { NotYet(); }
int TRasterDevice::DeviceCaps(int) const { NotYet(); }
void TRasterDevice::Polyline(const TDrawState&, const TPoint*, int) { NotYet(); }
void TRasterDevice::PolyPolygon(const TDrawState&, const TPoint*, const int*, int) { NotYet(); }
void TRasterDevice::Rectangle(const TDrawState&, const TRect&) { NotYet(); }
void TRasterDevice::RoundRect(const TDrawState&, const TRect&, int, int) { NotYet(); }
void TRasterDevice::Ellipse(const TDrawState&, const TRect&) { NotYet(); }
void TRasterDevice::ArcShape(const TDrawState&, TArcKind, const TRect&, TPoint, TPoint) { NotYet(); }
void TRasterDevice::TextOut(const TDrawState&, int, int, unsigned, const TRect*, const std::string&, const int*) { NotYet(); }
void TRasterDevice::FillRect(const TDrawState&, const TRect&) { NotYet(); }
TColor TRasterDevice::GetPixel(const TDrawState&, int, int) { NotYet(); }
void TRasterDevice::SetPixel(const TDrawState&, int, int, TColor) { NotYet(); }
void TRasterDevice::StretchBlt(const TDrawState&, const TRect&, const TBitmap*, const TRect&, DWORD, TColor, const TBitmap*, TPoint, DWORD) { NotYet(); }
void TRasterDevice::FloodFill(const TDrawState&, int, int, TColor, TFillStyle) { NotYet(); }

// An icon reports 0 by 0 without throwing, while drawing, sizing, loading and saving throw.
TIcon::TIcon() {}
TIcon::~TIcon() {}
void TIcon::Draw(TCanvas&, const TRect&) { NotYet(); }
int TIcon::Width() const { return 0; }
int TIcon::Height() const { return 0; }
void TIcon::SetWidth(int) { NotYet(); }
void TIcon::SetHeight(int) { NotYet(); }
void TIcon::LoadFromStream(TStream&) { NotYet(); }
void TIcon::SaveToStream(TStream&) { NotYet(); }
void TIcon::Assign(const TPersistent*) { NotYet(); }
std::unique_ptr<TBitmap> TIcon::ToBitmap(TColor) const { NotYet(); }
// AssignTo hands over to TPersistent, like the bitmap's.
void TIcon::AssignTo(TPersistent& d) const { TPersistent::AssignTo(d); }

// A function-local static is built once, on the first call, and every caller gets the same object,
// so a change made through it is seen by every later caller.
TJPEGDefaults& JPEGDefaults() { static TJPEGDefaults d; return d; }
TJPEGImage::TJPEGImage() {}
TJPEGImage::~TJPEGImage() {}
void TJPEGImage::Draw(TCanvas&, const TRect&) { NotYet(); }
// A JPEG image reports itself as empty, 0 by 0 and without a palette, so queries succeed while
// Draw, loading, saving and the setters throw.
bool TJPEGImage::Empty() const { return true; }
int TJPEGImage::Width() const { return 0; }
int TJPEGImage::Height() const { return 0; }
void TJPEGImage::SetWidth(int) { NotYet(); }
void TJPEGImage::SetHeight(int) { NotYet(); }
void TJPEGImage::LoadFromStream(TStream&) { NotYet(); }
void TJPEGImage::SaveToStream(TStream&) { NotYet(); }
HPALETTE TJPEGImage::Palette() const { return nullptr; }
void TJPEGImage::Assign(const TPersistent*) { NotYet(); }
void TJPEGImage::SetCompressionQuality(int) { NotYet(); }
void TJPEGImage::SetGrayscale(bool) { NotYet(); }
void TJPEGImage::SetPerformance(TJPEGPerformance) { NotYet(); }
void TJPEGImage::SetPixelFormat(TJPEGPixelFormat) { NotYet(); }
void TJPEGImage::SetScale(TJPEGScale) { NotYet(); }
void TJPEGImage::SetSmoothing(bool) { NotYet(); }
void TJPEGImage::DIBNeeded() { NotYet(); }
void TJPEGImage::JPEGNeeded() { NotYet(); }
TBitmap& TJPEGImage::Bitmap() { NotYet(); }
void TJPEGImage::AssignTo(TPersistent& d) const { TPersistent::AssignTo(d); }
// FreeBitmap and ReadHeader do nothing rather than throw, so calls to them pass without effect.
void TJPEGImage::FreeBitmap() {}
void TJPEGImage::ReadHeader() {}

// The font functions throw too, so mapping a face, measuring text or rendering a coverage mask
// ends in the exception.
std::string MapFontFace(const std::string&, TFontPitch) { NotYet(); }
TTextMetric GetFontMetrics(const TLogFont&) { NotYet(); }
TSize GetTextExtent(const TLogFont&, const std::string&) { NotYet(); }
TTextMask RenderTextMask(const TLogFont&, const std::string&, const int*) { NotYet(); }
