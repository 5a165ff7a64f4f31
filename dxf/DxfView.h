#pragma once
// TDxfView: the drawing panel through which the rest of the system uses DXF drawings. It stays
// hidden; it loads a file into a drawing, keeps the outline of layers and entity lists in a
// list box of its own, fits the drawing's extents into a pixel area and draws it on any canvas
// (a raster, a metafile canvas, a printer page, the plotter), maps pixels back to drawing
// coordinates and copies the reader's progress text and idle flag every 500 ms.

#include "dxf/DxfLayers.h"
#include "platform/base/Classes.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

#include <memory>
#include <string>
#include <vector>

class TDxfView : public TCustomPanel {
public:
    explicit TDxfView(TWinControl* AParent);
    ~TDxfView() override;
    std::string ClassName() const override { return "TDxfView"; }

    // Loads and lists a file and, when anything is listed, draws it on the canvas (nullptr:
    // only fits) within width x height pixels. The reader reports its own errors; an error that
    // escapes it (the file cannot be opened) leaves the panel as it was and reaches the caller.
    // While any load runs in the process, a further call does nothing. A close of the panel's
    // window asked for by the window system during the load is carried out after it.
    void LoadFile(const std::string& path, int width, int height, TCanvas* canvas);
    // Fits the drawing into the area and draws the selected entity lists; nullptr only fits.
    void DrawOn(int width, int height, TCanvas* canvas);
    // Drawing coordinates of a pixel of the last fitted area.
    void PixelToWorld(TPoint pixel, double& x, double& y) const;
    // The projection handed to every entity: nearest pixel, halves to even; a point that does
    // not fit a pixel leaves the pixel as it was.
    void WorldToPixel(const xyz_point& point, const matrix_4x4* matrix, TPoint& pixel) const;
    void TimerTick(TObject* Sender);
    void FitExtents(int width, int height);
    // True while this panel is loading a file (windows keep themselves open meanwhile).
    bool Loading() const { return loading_; }

    // Read by the print and plotter windows.
    std::string ProgressText;
    int ReaderIdle = -1;
    int IsEmpty = 0;
    double DisplayRatio = 1.0;
    struct {
        double x = 0, y = 0;
    } WorldPoint;

    // The outline of the loaded drawing; each line's layer or entity list is in Lines().
    TListBox* ListBox() const { return listBox_; }
    const std::vector<outline_line>& Lines() const { return lines_; }
    const DXF_Object* Drawing() const { return drawing_.get(); }
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }
    xyz_point Maximum() const { return maximum_; }
    xyz_point Minimum() const { return minimum_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    xyz_point maximum_{-1e10, -1e10, -1e10};
    xyz_point minimum_{1e10, 1e10, 1e10};
    double scaleX_ = 1, scaleY_ = 1;
    double left_ = 0, right_ = 0, bottom_ = 0, top_ = 0;
    double centreX_ = 0, centreY_ = 0;
    TListBox* listBox_ = nullptr;
    TTimer* timer_ = nullptr;
    std::unique_ptr<DXF_Object> drawing_;
    std::vector<outline_line> lines_;
    projection projection_;
    bool loading_ = false;
    bool closePending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
