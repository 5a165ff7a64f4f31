#include "viewer/Bmp2Tiff.h"

#include "platform/ui/ExtCtrls.h"

void WriteTiffToStream(TStream&, const TBitmap&) {}
void WriteTiffToFile(const std::string&, const TBitmap&) {}
void SaveAsTiff(TImage*, const std::string&) {}
