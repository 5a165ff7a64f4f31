#include "dxf/DxfView.h"

#include "dxf/DxfReadAhead.h"
#include "dxf/DxfReader.h"
#include "platform/graphics/Canvas.h"

#include <QCloseEvent>
#include <QPointer>

#include <cmath>

TDxfView::TDxfView(TWinControl* AParent) : TCustomPanel(AParent)
{
    SetCaption("");
    SetBounds(Left(), Top(), 28, 28);
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    SetVisible(false);
    listBox_ = new TListBox(this);
    listBox_->SetMultiSelect(true);
    timer_ = new TTimer(this);
    timer_->SetInterval(500);
    timer_->SetEnabled(true);
    timer_->SetOnTimer([this](TObject* sender) { TimerTick(sender); });
    projection_ = [this](const xyz_point& p, const matrix_4x4* m, TPoint& pixel) { WorldToPixel(p, m, pixel); };
    // A panel made while another loads leaves that load's flag alone.
    if (!dxf_load_running())
        DxfIdle = -1;
}

TDxfView::~TDxfView() { *alive_ = false; }

void TDxfView::TimerTick(TObject*)
{
    ProgressText = DxfProgress;
    ReaderIdle = DxfIdle;
}

bool TDxfView::eventFilter(QObject* watched, QEvent* event)
{
    // A close of the window while the file is read waits until the load has finished.
    if (loading_ && event->type() == QEvent::Close && watched == window()) {
        event->ignore();
        closePending_ = true;
        return true;
    }
    return TCustomPanel::eventFilter(watched, event);
}

void TDxfView::LoadFile(const std::string& path, int width, int height, TCanvas* canvas)
{
    if (dxf_load_running())
        return;
    std::shared_ptr<bool> alive = alive_;
    QPointer<QWidget> top = window();
    if (top && top != this)
        top->installEventFilter(this);
    loading_ = true;
    closePending_ = false;
    std::unique_ptr<DXF_Object> loaded;
    // The names the reader skips: kept for the load only, so emptied after every load.
    TStringList skipped;
    try {
        loaded = TakeDxfReadAhead(path, &skipped);
        if (!loaded)
            loaded = std::make_unique<DXF_Object>(path, &skipped);
    } catch (...) {
        if (*alive) {
            loading_ = false;
            if (top && top != this)
                top->removeEventFilter(this);
        }
        throw;
    }
    // The panel went while its window's handlers ran during the load: the drawing goes too.
    if (!*alive)
        return;
    loading_ = false;
    if (top && top != this)
        top->removeEventFilter(this);

    maximum_ = loaded->max_extents();
    minimum_ = loaded->min_extents();
    listBox_->Clear();
    lines_.clear();
    drawing_ = std::move(loaded);
    drawing_->drop_empty();
    if (drawing_->layer_count() > 0)
        drawing_->list_contents(lines_);
    else
        drawing_.reset();
    std::vector<std::string> texts;
    for (const outline_line& l : lines_)
        texts.push_back(l.text);
    listBox_->Items().Assign(texts);
    // Exactly the entity lists are selected, the blocks' list included.
    for (int i = 0; i < int(lines_.size()); ++i)
        listBox_->SetSelected(i, lines_[size_t(i)].list != nullptr);
    IsEmpty = lines_.empty() ? -1 : 0;
    if (!lines_.empty())
        DrawOn(width, height, canvas);
    if (closePending_ && top) {
        closePending_ = false;
        top->close();
    }
}

void TDxfView::DrawOn(int width, int height, TCanvas* canvas)
{
    if (!canvas) {
        FitExtents(width, height);
        return;
    }
    canvas->Font().SetName("FF_ROMAN");
    canvas->Pen().SetWidth(1);
    canvas->Pen().SetColor(clBlack);
    canvas->Brush().SetStyle(bsClear);
    FitExtents(width, height);
    drawing_pass pass;
    for (int i = 0; i < int(lines_.size()) && i < listBox_->Items().Count(); ++i)
        if (lines_[size_t(i)].list && listBox_->Selected(i))
            lines_[size_t(i)].list->draw_all(*canvas, nullptr, projection_);
}

void TDxfView::FitExtents(int w, int h)
{
    // One usable size for both axes, so that the drawing keeps its proportions and sits at
    // least 20 pixels from the edges along the smaller side.
    const double usable = std::min(w, h) - 40;
    const double dx = maximum_.x - minimum_.x, dy = maximum_.y - minimum_.y;
    const double sx = dx == 0 ? 1.0 : usable / dx;
    const double sy = dy == 0 ? 1.0 : usable / dy;
    scaleX_ = scaleY_ = std::min(sx, sy);
    centreX_ = (maximum_.x + minimum_.x) * 0.5;
    centreY_ = (maximum_.y + minimum_.y) * 0.5;
    left_ = centreX_ - w * 0.5 / scaleX_;
    right_ = centreX_ + w * 0.5 / scaleX_;
    bottom_ = centreY_ - h * 0.5 / scaleY_;
    top_ = centreY_ + h * 0.5 / scaleY_;
}

void TDxfView::WorldToPixel(const xyz_point& point, const matrix_4x4* matrix, TPoint& pixel) const
{
    const xyz_point p = matrix ? apply_matrix(*matrix, point) : point;
    // Coordinates far outside any device are left alone, so that no canvas arithmetic overflows.
    constexpr double limit = 1073741824.0;
    const double x = (p.x - left_) * scaleX_;
    const double y = (top_ - p.y) * scaleY_;
    if (std::fabs(x) < limit)
        pixel.X = int(std::nearbyint(x));
    if (std::fabs(y) < limit)
        pixel.Y = int(std::nearbyint(y));
}

void TDxfView::PixelToWorld(TPoint pixel, double& x, double& y) const
{
    x = pixel.X / scaleX_ + left_;
    y = top_ - pixel.Y / scaleY_;
}
