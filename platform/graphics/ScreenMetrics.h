#pragma once
// The screen the programs run on: size, colour depth and resolution. MORVANTIS_SCREEN=WxHxD
// (for example 1024x768x24) overrides it; otherwise Qt's primary screen is used when a
// QGuiApplication exists (in programs linked to the text library), else 1024 x 768 x 32.
// Pixels per inch are always 96.

struct TScreenMetrics {
    int Width = 1024;
    int Height = 768;
    int Depth = 32; // bits per pixel
    int PixelsPerInch = 96;
};

// Read fresh on every call (the override and the application may appear later).
TScreenMetrics GetScreenMetrics();
int ScreenWidth();
int ScreenHeight();
int ScreenDepth();
int ScreenPixelsPerInch();
// Parses "WxHxD"; false (metrics unchanged) for anything else or sizes outside 1..65535 and
// depths other than 1, 4, 8, 15, 16, 24, 32.
bool ParseScreenOverride(const char* text, TScreenMetrics& metrics);
