#pragma once
// Track bar, progress bar and up-down arrows.
//
// Setting Position fires OnChange (track bar) as a user's move does; an up-down control's
// Position follows and updates its associated edit (Associate), whose text change fires the
// edit's OnChange.

#include "platform/ui/StdCtrls.h"

class QSlider;
class QProgressBar;
class QToolButton;

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TWinControl* AParent);
    std::string ClassName() const override { return "TTrackBar"; }
    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    int Position() const { return position_; }
    // Clamped to Min..Max; fires OnChange when it changes.
    void SetPosition(int value);
    int Frequency() const { return frequency_; }
    void SetFrequency(int value);
    int LineSize = 1;
    int PageSize = 2;
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation value);
    TTickStyle TickStyle = tsAuto;
    TTickMark TickMarks = tmBottomRight;
    TNotifyEvent OnChange;
    virtual void Changed();
    bool SetAutomationValue(const std::string& value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Sync();
    QSlider* slider_;
    int min_ = 0, max_ = 10, position_ = 0, frequency_ = 1;
    TTrackBarOrientation orientation_ = trHorizontal;
    bool syncing_ = false;
};

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TWinControl* AParent);
    std::string ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    int Position() const { return position_; }
    void SetPosition(int value);
    int Step = 10;
    void StepIt() { SetPosition(position_ + Step); }
    void StepBy(int delta) { SetPosition(position_ + delta); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Sync();
    QProgressBar* bar_;
    int min_ = 0, max_ = 100, position_ = 0;
};

enum TUDBtnType { btNext, btPrev };
enum TUDOrientation { udHorizontal, udVertical };
enum TUDAlignButton { udLeft, udRight };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TUpDown : public TWinControl {
public:
    explicit TUpDown(TWinControl* AParent);
    std::string ClassName() const override { return "TUpDown"; }
    int Min() const { return min_; }
    void SetMin(int value) { min_ = value; }
    int Max() const { return max_; }
    void SetMax(int value) { max_ = value; }
    int Position() const;
    // Clamped to Min..Max; an associated edit shows it.
    void SetPosition(int value);
    int Increment = 1;
    bool Wrap = false;
    // Thousands separators in the associated edit's text.
    bool Thousands = true;
    bool ArrowKeys = true;
    TUDOrientation Orientation() const { return orientation_; }
    void SetOrientation(TUDOrientation value);
    TWinControl* Associate() const { return associate_; }
    // The up-down moves beside the control (AlignButton) and writes its position there.
    void SetAssociate(TWinControl* value);
    TUDAlignButton AlignButton = udRight;
    TUDClickEvent OnClick;
    TUDChangingEvent OnChanging;
    // An arrow press: OnChanging may refuse; Position steps by Increment; OnClick.
    virtual void ClickButton(TUDBtnType button);
    bool SetAutomationValue(const std::string& value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowPosition();
    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0, max_ = 100, position_ = 0;
    TUDOrientation orientation_ = udVertical;
    TWinControl* associate_ = nullptr;
};
