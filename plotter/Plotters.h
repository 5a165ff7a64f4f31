#pragma once
// Unit Plotters: the HPGL loader of the plotter viewer, the plot steps it fills, the paper
// formats, the replay of the steps on any canvas and the output pass that sends a loaded plot
// again as HPGL, scaled and shifted, to a plotter port or a file. The state here is shared by
// the plotter window, its options window and the print window: one copy for the process.
//
// The loader keeps a narrow dialect (IN, PG, SP, PD, PU, VS); a file with anything else is
// marked with HpglUnknownCommand so that the plotter window has it converted first. Plotter
// units are those of HPGL: 40 to the millimetre.

#include "platform/graphics/Canvas.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One step of a loaded plot. For kind 'P' x holds the pen's colour (0x00BBGGRR) and y is 0.
struct PlotStep {
    int32_t x = 0;
    int32_t y = 0;
    char kind = 'U'; // 'U' move with the pen up, 'D' draw to (x, y), 'P' pen colour
    friend bool operator==(const PlotStep&, const PlotStep&) = default;
};

// The options window's fields that the loader and the replay read and write. The options
// window shows these values and writes its edits back into them.
struct TPlotOptionFields {
    std::string Edit1 = "100";            // percentage of the output pass
    std::string Edit6 = "0", Edit7 = "0"; // offsets in millimetres, x and y
    std::string Edit8 = "1", Edit9 = "1"; // the two numbers of the drawing scale
    bool ColorBtn = true;                 // "Color": pens in colour, else all black
    // The colour panels P1 to P6 (pens 1 to 6), as the window is designed.
    std::array<TColor, 6> PenPanels = {clBlack, clRed, clGreen, clYellow, clBlue, clFuchsia};
};
extern TPlotOptionFields PlotOptionFields;

// The steps of the file named by HpglFileName.
extern std::vector<PlotStep> PlotSteps;
extern std::string HpglFileName;
// 0 while a load scans a file, -1 otherwise; -1 written from outside stops a running scan.
extern int32_t HpglIdle;
extern std::string HpglProgress;
// -1 when the last load met a command (or a parameter) outside the dialect.
extern int32_t HpglUnknownCommand;
// -1 when the last load read only the first HpglMaxBytes of a longer file (reported to the user).
extern int32_t HpglFileCut;
extern int32_t PlotMaxX, PlotMaxY, PlotMinX, PlotMinY;
extern int32_t PlotOffsetX, PlotOffsetY;
extern int32_t PlotCanvasWidth, PlotCanvasHeight;
extern double UnitsPerPixel;
extern std::string PaperFormat;
extern double PlotScale;
extern double PlotFactor;
extern int32_t PlotSpeed;
extern int32_t PlotOutputPending;
extern std::string PlotTarget;
extern int32_t PlotInColor;
extern std::array<TColor, 7> PlotPens;
extern std::string ScaleText;
extern int32_t ViewerOpened;
extern int32_t ViewerPrintIdle;
extern int32_t ResizeRequested;
struct TViewerBounds {
    int32_t Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
};
extern TViewerBounds ViewerBounds;
extern uint8_t OptionMode;
extern std::string SourcePaperFormat;
extern double SourcePaperWidth;

// The most of a file the loader reads.
constexpr int64_t HpglMaxBytes = 1023999;
// The coordinates a plotter takes: HP-GL/2's whole numbers, -2^30 to 2^30 - 1 plotter units.
constexpr int32_t PlotterMinUnits = -1073741824, PlotterMaxUnits = 1073741823;
// Height-to-width ratio of the sheets.
constexpr double PaperRatio = 0.7076;

// Lets the user interface run during a load (the message loop by default); tests replace it.
extern std::function<void()> PlotMessagePump;

// Loads (or, for the file already loaded, only replays) the HPGL file and draws it on canvas.
// With PlotOutputPending set and the loaded file, this is the output pass to PlotTarget.
// Raises EInOutError when the file cannot be read or the target cannot be written, and
// EConvertError for an offset field that is not a whole number; the flags are idle again then.
void PlotHpglFile(const std::string& path, TCanvas& canvas);
// Whether an output pass over the loaded steps at factor, with the offset fields it reads
// (millimetres, already divided by the factor), writes only coordinates a plotter takes.
bool OutputFitsPlotter(double factor, int32_t offsetX, int32_t offsetY);
// Empties PlotSteps.
void FreeHpglCommands();
// A new, empty step list: the next load reads its file again.
void NewPlotSteps();

// Width in plotter units of a paper format ("A>" is the plot's own width; anything unknown A4).
double PaperWidth(const std::string& format);
// UnitsPerPixel and PlotCanvasHeight for PaperFormat and PlotCanvasWidth. A canvas without
// width gives 0 units per pixel, which the replay takes as "nothing to draw".
void CalcPlotScale();
// The smallest of A4 to A0 (or "A>") that holds a drawing whose largest point is (x, y).
void ChoosePaperFormat(int64_t x, int64_t y);
// Replays PlotSteps on the canvas, the sheet's width over PlotCanvasWidth, y upwards.
void RedrawHpgl(TCanvas& canvas);
// Shows the options window with one of its panels (1 resize, 2 plot, 3 pen palette, 4 scale)
// and runs the output pass it left pending onto the window's canvas. A pass that fails raises
// its error and leaves nothing pending (PlotOutputPending and ResizeRequested are 0).
void ShowPlotOptions(uint8_t mode);
// The pen number the output pass writes for a colour; 0 when the colour has none.
char PenDigitOfColor(TColor color);
