#include "viewer/GraphConv.h"

#include "platform/ui/ExtCtrls.h"
#include "viewer/Helpers.h"

std::string PictureExt;
TPixelFormat PicturePixelFormat = pf8bit;
bool AnimatedPicture = false;
bool TransparentGif = false;
bool QuietConvert = false;
TGifPicture* GifPicture = nullptr;
long GifSavedBytes = 0;
int CropTop = 0;
int CropLeft = 0;
int CropWidth = 0;
int CropHeight = 0;

bool PictureOperationBusy() { return false; }
std::string GetWinDir() { return GetWindowsDir(); }
void ConvertToBitmap(TImage*) {}
void ConvertTo8Bit(TImage*) {}
void ConvertTo4Bit(TImage*) {}
void JpegToBitmap(TImage*) {}
void GraphicToBitmap(TImage*) {}
void ConvertPixelFormat(TImage*, TPixelFormat) {}
void MakeGrayscale(TImage*) {}
void ResizePicture(TImage*) {}
void ResizeBitmap(TImage*, int, int) {}
void ResizeMetafile(TImage*, int, int) {}
void ConvertToMetafile(TImage*) {}
void SaveAsMetafile(TImage* Image) { ConvertToMetafile(Image); }
void CropPicture(TImage*, int, int, int, int) {}
bool FindCropRect(TImage*) { return false; }
void FlipPicture(TImage*, const std::string&) {}
void RotatePicture(TImage*) {}
void RotatePictureBy(TImage*, int, TColor) {}
TSize RotatedSize(int Width, int Height, int) { return {Width, Height}; }
