#pragma once
// Plays an enhanced metafile onto a canvas, its frame stretched over a rectangle in the
// canvas's logical coordinates. Records that are damaged or unknown are skipped; the rest of
// the picture is still drawn.

#include "platform/graphics/Canvas.h"
#include "platform/graphics/EmfFormat.h"

// frame, when given, replaces the header's frame (0.01 mm): a picture whose size was changed.
void PlayEmf(const EmfDocument& doc, TCanvas& canvas, const TRect& dest, const TRect* frame = nullptr);

// The transform from reference-device pixels of the metafile to dest (exposed for tests).
TXForm EmfReferenceToDest(const EmfHeader& header, const TRect& dest);
