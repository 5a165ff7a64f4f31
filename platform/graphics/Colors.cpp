#include "platform/graphics/Colors.h"

namespace {

// The classic Windows colour scheme, indexed by COLOR_*.
constexpr TColor kSystemColors[] = {
    RGB(192, 192, 192), // scroll bar
    RGB(0, 128, 128),   // desktop background
    RGB(0, 0, 128),     // active caption
    RGB(128, 128, 128), // inactive caption
    RGB(192, 192, 192), // menu
    RGB(255, 255, 255), // window
    RGB(0, 0, 0),       // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(255, 255, 255), // caption text
    RGB(192, 192, 192), // active border
    RGB(192, 192, 192), // inactive border
    RGB(128, 128, 128), // application work space
    RGB(0, 0, 128),     // highlight
    RGB(255, 255, 255), // highlight text
    RGB(192, 192, 192), // button face
    RGB(128, 128, 128), // button shadow
    RGB(128, 128, 128), // gray text
    RGB(0, 0, 0),       // button text
    RGB(192, 192, 192), // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(0, 0, 0),       // 3-D dark shadow
    RGB(223, 223, 223), // 3-D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
};

} // namespace

TColor GetSysColor(int index)
{
    if (index < 0 || index >= int(sizeof(kSystemColors) / sizeof(kSystemColors[0])))
        return clBlack;
    return kSystemColors[index];
}

TColor ColorToRGB(TColor color)
{
    if (color == clNone)
        return clBlack;
    if (color == clDefault)
        return clWhite;
    if (uint32_t(color) & 0x80000000u)
        return GetSysColor(int(uint32_t(color) & 0xFF));
    return TColor(uint32_t(color) & 0x00FFFFFFu);
}
