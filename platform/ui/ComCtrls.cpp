/*
 * Wraps Qt widgets as the track bar, progress bar and up-down controls. Each control holds its own
 * range and position, clamps every new position to that range, and pushes the values into its
 * inner Qt widget through Sync or ShowPosition. User input comes back through Qt signals, run
 * under Guarded so that an exception reaches the application's handler rather than the event loop.
 * A track bar raises a flag while Sync writes the slider, so the valueChanged this provokes is not
 * taken as a user move. An up-down control reads and writes its position as text in the associated
 * edit, so that text is the value it steps from.
 */
#include "platform/ui/ComCtrls.h"

#include "platform/base/SysUtils.h"

#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TTrackBar

TTrackBar::TTrackBar(TWinControl* AParent) : TWinControl(AParent)
{
    slider_ = new QSlider(Qt::Horizontal, this);
    // Forward routes the slider's mouse and key events through this control's event filter, and
    // the focus proxy sends SetFocus on to the slider.
    Forward(slider_);
    setFocusProxy(slider_);
    slider_->setTickPosition(QSlider::TicksBelow);
    // Without the syncing_ check, the setRange and setValue calls in Sync would come back here and
    // call SetPosition, and so OnChange, a second time.
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (syncing_)
            return;
        Guarded([this, v] { SetPosition(v); });
    });
    resize(150, 45);
    // The slider fills the whole control, and resizeEvent keeps it that way.
    slider_->setGeometry(rect());
    Sync();
}

void TTrackBar::Sync()
{
    syncing_ = true;
    slider_->setRange(min_, max_);
    slider_->setValue(position_);
    slider_->setTickInterval(frequency_);
    slider_->setSingleStep(LineSize);
    slider_->setPageStep(PageSize);
    slider_->setOrientation(orientation_ == trHorizontal ? Qt::Horizontal : Qt::Vertical);
    syncing_ = false;
}

void TTrackBar::SetMin(int value)
{
    min_ = value;
    // Max is raised to meet a larger Min, and the position is clamped again: with a range of 0..10
    // at 3, SetMin(5) moves the position to 5 and fires OnChange.
    if (max_ < min_)
        max_ = min_;
    SetPosition(position_);
    Sync();
}

void TTrackBar::SetMax(int value)
{
    max_ = value;
    if (min_ > max_)
        min_ = max_;
    SetPosition(position_);
    Sync();
}

void TTrackBar::SetPosition(int value)
{
    // A value outside the range is clamped first, so 12 with Max 10 becomes 10. Setting the
    // current position again does nothing and fires no OnChange.
    value = std::clamp(value, min_, max_);
    if (value == position_)
        return;
    position_ = value;
    Sync();
    Changed();
}

void TTrackBar::SetFrequency(int value)
{
    frequency_ = value;
    Sync();
}

void TTrackBar::SetOrientation(TTrackBarOrientation value)
{
    orientation_ = value;
    Sync();
}

void TTrackBar::Changed()
{
    if (OnChange)
        OnChange(this);
}

bool TTrackBar::SetAutomationValue(const std::string& value)
{
    // Automation text is trimmed and read as an integer, then clamped like any other position.
    SetPosition(StrToInt(Trim(value)));
    return true;
}

void TTrackBar::resizeEvent(QResizeEvent* e)
{
    slider_->setGeometry(rect());
    TControl::resizeEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TProgressBar

TProgressBar::TProgressBar(TWinControl* AParent) : TWinControl(AParent)
{
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    Forward(bar_);
    setFocusPolicy(Qt::NoFocus);
    resize(150, 16);
    bar_->setGeometry(rect());
    Sync();
}

void TProgressBar::Sync()
{
    bar_->setRange(min_, max_);
    bar_->setValue(position_);
}

void TProgressBar::SetMin(int value)
{
    min_ = value;
    Sync();
}
void TProgressBar::SetMax(int value)
{
    max_ = value;
    Sync();
}
void TProgressBar::SetPosition(int value)
{
    // A progress bar has no change event, and its position is clamped when set: with Max 100, a
    // position of 95 and a Step of 10, StepIt stops at 100.
    position_ = std::clamp(value, min_, max_);
    Sync();
}

void TProgressBar::resizeEvent(QResizeEvent* e)
{
    bar_->setGeometry(rect());
    TControl::resizeEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TUpDown

TUpDown::TUpDown(TWinControl* AParent) : TWinControl(AParent)
{
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // Auto-repeat keeps firing clicked while an arrow is held, so each repeat steps the position
    // once.
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    Forward(up_);
    Forward(down_);
    setFocusPolicy(Qt::NoFocus);
    // The up arrow is btNext and the down arrow btPrev, and both go through ClickButton under
    // Guarded.
    QObject::connect(up_, &QToolButton::clicked, this, [this] { Guarded([this] { ClickButton(btNext); }); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { Guarded([this] { ClickButton(btPrev); }); });
    resize(16, 24);
}

int TUpDown::Position() const
{
    // The associated edit's text is the position as the user left it.
    if (auto* edit = dynamic_cast<TEdit*>(associate_)) {
        // Commas, dots and spaces are removed before parsing, so text shown as "1,234" reads back
        // as 1234. Text that still does not parse falls back to the stored position.
        std::string t;
        for (char c : edit->Text())
            if (c != ',' && c != '.' && c != ' ')
                t += c;
        int v = 0;
        if (TryStrToInt(t, v))
            return std::clamp(v, min_, max_);
    }
    return position_;
}

void TUpDown::SetPosition(int value)
{
    position_ = std::clamp(value, min_, max_);
    ShowPosition();
}

static std::string WithThousands(int v)
{
    // The value is widened to 64 bits before it is negated, so the most negative int also gets a
    // positive digit string.
    std::string digits = std::to_string(v < 0 ? -int64_t(v) : int64_t(v));
    std::string out;
    int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[size_t(i)];
        // A comma follows each digit that has a multiple of three digits after it: 1234567 gives
        // 1,234,567, and -1234 gives -1,234.
        if ((n - 1 - i) % 3 == 0 && i != n - 1)
            out += ',';
    }
    return v < 0 ? "-" + out : out;
}

void TUpDown::ShowPosition()
{
    if (associate_)
        associate_->SetText(Thousands ? WithThousands(position_) : std::to_string(position_));
}

void TUpDown::SetOrientation(TUDOrientation value)
{
    orientation_ = value;
    // In horizontal orientation the up button becomes the right arrow and the down button the left
    // arrow. The call resizeEvent(nullptr) lays the buttons out again without running TControl's
    // resize handling, which the null check there skips.
    up_->setArrowType(value == udVertical ? Qt::UpArrow : Qt::RightArrow);
    down_->setArrowType(value == udVertical ? Qt::DownArrow : Qt::LeftArrow);
    resizeEvent(nullptr);
}

void TUpDown::SetAssociate(TWinControl* value)
{
    associate_ = value;
    if (!value)
        return;
    // The up-down sits flush against the associate's right or left edge and takes its top and
    // height: an edit at Left 10 with Width 100 puts it at x 110 for udRight.
    int x = AlignButton == udRight ? value->Left() + value->Width() : value->Left() - Width();
    SetBounds(x, value->Top(), Width(), value->Height());
    ShowPosition();
}

void TUpDown::ClickButton(TUDBtnType button)
{
    bool allow = true;
    // OnChanging can refuse the step by clearing allow. In that case neither the position nor
    // OnClick happens.
    if (OnChanging)
        OnChanging(this, allow);
    if (!allow)
        return;
    // The step starts from the edit's text, so a value the user typed is the one that counts.
    int p = Position();
    int next = button == btNext ? p + Increment : p - Increment;
    // A step out of range jumps to the other end with Wrap, and otherwise stops at the end: at 100
    // of 0..100 with Increment 1, a next step gives 0 with Wrap and 100 without.
    if (next > max_)
        next = Wrap ? min_ : max_;
    if (next < min_)
        next = Wrap ? max_ : min_;
    SetPosition(next);
    if (OnClick)
        OnClick(this, button);
}

bool TUpDown::SetAutomationValue(const std::string& value)
{
    std::string v = LowerCase(Trim(value));
    // The words up or next and down or prev press an arrow, with OnChanging and OnClick. Any other
    // text is read as a number and set directly, without those events.
    if (v == "up" || v == "next")
        ClickButton(btNext);
    else if (v == "down" || v == "prev")
        ClickButton(btPrev);
    else
        SetPosition(StrToInt(v));
    return true;
}

void TUpDown::resizeEvent(QResizeEvent* e)
{
    if (orientation_ == udVertical) {
        up_->setGeometry(0, 0, width(), height() / 2);
        // The lower half takes the odd pixel: a height of 25 gives the up button 12 pixels and the
        // down button 13.
        down_->setGeometry(0, height() / 2, width(), height() - height() / 2);
    } else {
        // In horizontal orientation the down (left) arrow takes the left half and the up (right)
        // arrow the right half.
        down_->setGeometry(0, 0, width() / 2, height());
        up_->setGeometry(width() / 2, 0, width() - width() / 2, height());
    }
    if (e)
        TControl::resizeEvent(e);
}
