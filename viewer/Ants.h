#pragma once
// The marching-ants frame: the rectangle the user drags over the picture to choose what to
// crop, drawn straight on the main window's canvas in 5 red and 3 white pixels whose phase runs
// on from edge to edge and from one drawing to the next, so the frame seems to crawl.

#include "platform/graphics/Canvas.h"
#include "platform/system/WindowList.h"

#include <cstdint>

// Start and end corner of the frame, window client coordinates.
extern int AntsX1, AntsY1, AntsX2, AntsY2;
// Where the frame is drawn and which window repaints to erase it: the main window, set on its
// activation.
extern TCanvas* AntsCanvas;
extern HWND AntsWnd;
// The pattern's phase: one set bit, or 0 before the first pixel.
extern uint8_t AntsPhase;
// The frame with left <= right and top <= bottom, window coordinates.
extern TRect AntsRect;
// The frame in picture pixels; width and height are cleared after every main-window command.
extern int CropSelLeft, CropSelTop, CropSelWidth, CropSelHeight;

// Erases the frame and collapses it to the point (x, y).
void StartAnts(int x, int y);
// Repaints the window in a band of two pixels along the frame line only (the line and the
// pixel outside it on the left and top, the line and the pixel inside it on the right and
// bottom), so the rest of the picture does not flicker.
void EraseAnts();
// Draws the four edges, each without its last point, moving the phase on by one a pixel.
void DrawAnts();
// The rectangle with its corners exchanged as needed, so that left <= right and top <= bottom.
TRect NormalizeRect(const TRect& r);
