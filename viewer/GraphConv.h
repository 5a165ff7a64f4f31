#pragma once
// The picture operations (unit GraphConv) and the state that the main, print and plotter
// windows share with them. Every operation builds its result in a new graphic, saves it to a
// fixed file of the Temp folder under the Windows folder, clears the image's picture and loads
// it back from that file, so the picture holds exactly what a file of that kind holds and the
// file stays behind for the next step. Failures of the class library reach the caller.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Colors.h"

#include <memory>
#include <string>

class TGifPicture;
class TImage;
class TMetafile;

// The kind of graphic the picture holds now (".BMP", ".EMF", ".WMF", ".WPG", ".JPG", ".GIF",
// ".ICO", ".TIF"); every operation sets it to the kind it produced.
extern std::string PictureExt;
// Colour depth the picture is to keep; the operations work in 24 bits and return to it.
extern TPixelFormat PicturePixelFormat;
// The picture on show is a GIF animation of more than two frames.
extern bool AnimatedPicture;
// The picture on show is a GIF with a transparent colour.
extern bool TransparentGif;
// The next GIF or JPEG conversion runs without its option window.
extern bool QuietConvert;
// The GIF picture being loaded or converted, while it lives.
extern TGifPicture* GifPicture;
// Bytes saved by the last GIF optimising, 0 when nothing was saved.
extern long GifSavedBytes;
// The border rectangle FindCropRect found, in picture pixels.
extern int CropTop;
extern int CropLeft;
extern int CropWidth;
extern int CropHeight;

// True while an operation lets the message loop run (after its option window, between the
// rows of a rotation). No other command, key, timer step or close may run meanwhile; a
// nested operation returns at once without touching the picture.
bool PictureOperationBusy();
// Holds that busy mark while it lives: around an option window or a run of the message loop
// inside an operation.
class TPictureOperationGuard {
public:
    TPictureOperationGuard();
    ~TPictureOperationGuard();
    TPictureOperationGuard(const TPictureOperationGuard&) = delete;
    TPictureOperationGuard& operator=(const TPictureOperationGuard&) = delete;
};

// The Windows folder, without a trailing delimiter.
std::string GetWinDir();

// Any kind of picture into a bitmap; PictureExt becomes ".BMP".
void ConvertToBitmap(TImage* Image);
// Renders the picture into 8 bits through a 24-bit bitmap.
void ConvertTo8Bit(TImage* Image);
// Renders the picture into 4 bits.
void ConvertTo4Bit(TImage* Image);
// Copies a JPEG graphic into a bitmap.
void JpegToBitmap(TImage* Image);
// Copies a GIF or TIFF graphic into a bitmap.
void GraphicToBitmap(TImage* Image);

// Re-encodes the picture at the given depth (1, 4, 8, 24 bits or the kept PicturePixelFormat).
void ConvertPixelFormat(TImage* Image, TPixelFormat Format);
// Turns the picture gray and keeps its depth.
void MakeGrayscale(TImage* Image);

// Asks the new size in the resize window and resizes as a metafile or a bitmap.
void ResizePicture(TImage* Image);
// Stretches the picture into a bitmap of that size.
void ResizeBitmap(TImage* Image, int Width, int Height);
// Redraws the picture stretched into a new enhanced metafile; PictureExt becomes ".EMF".
void ResizeMetafile(TImage* Image, int Width, int Height);
// Draws the picture into an enhanced metafile; PictureExt becomes ".EMF".
void ConvertToMetafile(TImage* Image);
// The same operation under the name the main window's save command uses.
void SaveAsMetafile(TImage* Image);
// The picture drawn into a metafile of its whole size, for a Windows metafile: the box of
// that format ends after the last pixel, so the one pixel less of ConvertToMetafile would cut
// the last column and row. The image keeps its picture.
std::unique_ptr<TMetafile> WholePictureMetafile(TImage* Image);

// Cuts the rectangle out of the picture. PictureExt becomes ".BMP": the picture holds a bitmap.
void CropPicture(TImage* Image, int Width, int Height, int Left, int Top);
// Whether the picture has a uniform border worth cropping; fills CropTop, CropLeft,
// CropWidth and CropHeight.
bool FindCropRect(TImage* Image);

// "Horizontal" mirrors left to right; any other text turns the picture upside down.
void FlipPicture(TImage* Image, const std::string& Direction);

// Asks angle and border colour in the rotate window and rotates by that many degrees.
void RotatePicture(TImage* Image);
// The rotation itself once angle and border colour are known: counter-clockwise on the screen
// by Angle degrees (its absolute value modulo 360), the uncovered corners in Border.
void RotatePictureBy(TImage* Image, int Angle, TColor Border);
// The size of a w x h picture turned by the angle (0 to 359): the bounding box, each side
// rounded to nearest with halves to even. EConvertError when it does not fit an integer.
TSize RotatedSize(int Width, int Height, int Angle);
