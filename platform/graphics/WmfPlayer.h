#pragma once
// Plays a Windows metafile onto a canvas: the picture's window (the placeable box, or the
// window the records set) is stretched over a rectangle in the canvas's logical coordinates.

#include "platform/graphics/Canvas.h"
#include "platform/graphics/WmfFormat.h"

struct WmfPictureFrame {
    TPoint Org; // window origin, metafile units
    TSize Ext;  // window extent, metafile units
    int UnitsPerInch = 96;
};

// The picture's frame: the placeable header's box and units per inch; for a plain metafile the
// first window origin and extent, with units per inch from its mapping mode (screen pixels for
// MM_TEXT and the free modes). False when a plain metafile sets no window.
bool WmfFrame(const WmfDocument& doc, int screenPixelsPerInch, WmfPictureFrame& frame);

void PlayWmf(const WmfDocument& doc, const WmfPictureFrame& frame, TCanvas& canvas, const TRect& dest);
