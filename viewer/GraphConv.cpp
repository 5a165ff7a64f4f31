#include "viewer/GraphConv.h"

std::string PictureExt;
TPixelFormat PicturePixelFormat = pf8bit;
bool AnimatedPicture = false;
bool TransparentGif = false;
bool QuietConvert = false;
TGifPicture* GifPicture = nullptr;
long GifSavedBytes = 0;
