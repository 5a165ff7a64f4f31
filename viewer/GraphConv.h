#pragma once
// State of the picture operations that the main, print and plotter windows share.

#include "platform/graphics/Bitmap.h"

#include <string>

class TGifPicture;

// The kind the last operation produced (".BMP", ".GIF", ...).
extern std::string PictureExt;
// Colour depth of the picture on show.
extern TPixelFormat PicturePixelFormat;
// The picture on show is a GIF animation of more than two frames.
extern bool AnimatedPicture;
// The picture on show is a GIF, drawn transparently.
extern bool TransparentGif;
extern bool QuietConvert;
// The GIF picture being loaded or converted, while it lives.
extern TGifPicture* GifPicture;
extern long GifSavedBytes;
