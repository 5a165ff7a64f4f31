#pragma once
// The GIF and JPEG conversions of the picture operations, GIF optimising and the resizing of
// animations. They follow the pattern of the other operations (GraphConv.h): the result goes to
// a fixed file of the Temp folder under the Windows folder and the picture is loaded back from
// it, and they share the module state declared there.

#include <string>

class TImage;

// Asks for a transparent colour in the GIF window (unless QuietConvert), stores the picture's
// bitmap as Temp.gif, optimises that file and shows it; PictureExt becomes ".GIF".
void ConvertToGif(TImage* Image);
// ConvertTo4Bit, ConvertTo8Bit or JpegToBitmap first, then ConvertToGif.
void ConvertTo4BitGif(TImage* Image);
void ConvertTo8BitGif(TImage* Image);
void ConvertCopyToGif(TImage* Image);

// Asks for the quality in the JPEG window (unless QuietConvert, which means quality 80 and is
// cleared), stores the picture's bitmap as Temp.jpg and shows it; PictureExt becomes ".JPG".
void ConvertToJpeg(TImage* Image);
// GraphicToBitmap first, then ConvertToJpeg.
void AssignToJpeg(TImage* Image);
// Renders the picture on a bitmap and stores it as JPEG at the default quality.
void RenderToJpeg(TImage* Image);
// Always asks for the quality and stores a 24-bit rendering as JPEG.
void RenderToJpegAsked(TImage* Image);

// Optimises the GIF file two ways (without and with hiding unchanged pixels) and keeps the
// smaller result. Without SaveBack: when that is smaller than the file, GifSavedBytes tells by
// how much and the picture shows Temp/Optimize.gif. With SaveBack the result replaces the file
// and the picture shows it. A file that gives no result is left alone.
void OptimizeGif(TImage* Image, const std::string& FileName, bool SaveBack);

// Asks for the new size and the looping in the resize window and rebuilds the animated GIF at
// that scale through frame files in the Temp folder and Resize.ini, which it removes again.
void ResizeAnimation(TImage* Image);
