#pragma once
// Unit Monitor: the zoom panel of the plotter window. It shows one picture fitted to the space
// it has, on a canvas panel whose size and position are the zoom (up to 32760 pixels a side),
// and offers zoom in and out by ZoomFactor, zoom to a rubber band, one step back and fit
// again, with the mouse position in picture pixels and the zoom ratio as texts on its own bar.
//
// A zoomed canvas can be far larger than the screen: its controls keep only the visible part
// of themselves in memory and draw only that part, so no zoom allocates an image of the whole
// zoomed canvas.

#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"

#include <memory>
#include <string>

// Zoom states are kept as the canvas panel's bounds and the zoom ratio.
struct TMonitorState {
    int Width = 0, Height = 0, Left = 0, Top = 0;
    double Ratio = 1;
    friend bool operator==(const TMonitorState&, const TMonitorState&) = default;
};

class TMonitor : public TCustomPanel {
public:
    explicit TMonitor(TWinControl* AParent);
    std::string ClassName() const override { return "TMonitor"; }

    // The canvas panel's largest side.
    static constexpr int MaxCanvasSide = 32760;
    // The factor of one zoom step; 0 becomes 1.25 at creation.
    double ZoomFactor = 1.25;
    // Writing the colour colours the inner panel.
    void SetColor(TColor value) override;
    TNotifyEvent OnPaint;

    // -1 after every zoom text update; the plotter window sets 0 while a command runs.
    int32_t Ready = 0;
    // The current drag is more than 2 pixels wide or high.
    int32_t BandValid = 0;
    TPoint BandStart, BandEnd;
    TRect BandRect;
    int BandWidth = 0, BandHeight = 0;
    bool WindowZoomed = false;
    TMonitorState SavedState, PreviousState;
    double FitRatio = 100;
    double BaseRatio = 100;
    double DisplayScale = 1;
    double ZoomRatioX = 1, ZoomRatioY = 1;
    std::string ZoomText = "Zoom = 1 : 1";
    std::string PixelText;

    // The picture control loads the file; the canvas panel takes the picture's size; then the
    // panel lays out and fits.
    void LoadPicture(const std::string& path);
    // The same for a file that the program has just written from `written`: the picture control
    // takes that graphic, which holds what reading the file would give, instead of reading and
    // decoding the file again.
    void LoadPicture(const std::string& path, std::unique_ptr<TGraphic> written);
    // Fits the picture into the inner panel and centres it.
    void ZoomToFit();
    // The layout, two fits (a fit from a zoomed-in canvas needs a second pass), then OnResize.
    void Resize() override;
    void Paint() override;
    // The five speed buttons: Redraw, Prev. Zoom, Zoom In, Zoom Out, Zoom Window.
    void ZoomBtnClick(TObject* Sender);
    TMonitorState CurrentState() const;

    TPanel* InnerPanel;
    TPanel* CanvasPanel;
    TImage* PictureControl;
    TPaintBox* BandBox;
    TPanel* ButtonBar;
    TSpeedButton* ResetBtn;
    TSpeedButton* LastBtn;
    TSpeedButton* PlusBtn;
    TSpeedButton* MinusBtn;
    TSpeedButton* BoxBtn;
    TLabel* PixelLabel;
    TLabel* ZoomLabel;

private:
    void PictureMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void PictureMouseMove(TShiftState Shift, int X, int Y);
    void DrawBand();
    void UpdateZoomText();
    void PlaceZoomLabel();
    void Centre();
    void SetCanvas(const TMonitorState& s);
    int PictureWidth();
    int PictureHeight();
};

// The glyph of a zoom button ("Z_RESET", "Z_LAST", "Z_PLUS", "Z_MINUS", "Z_BOX"), drawn here;
// its bottom-left pixel's colour is the transparent one.
void DrawMonitorGlyph(const std::string& name, TBitmap& glyph);
