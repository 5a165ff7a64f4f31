#pragma once
// Standard controls: label, button, check box, radio button, edit, combo box, list box, group
// box. The input controls wrap Qt's own widgets; labels and group boxes draw through their
// retained canvas.
//
// Programmatic changes fire events as in the class library: setting Checked fires OnClick
// (a radio button only when it becomes checked), setting an edit's Text fires OnChange when the
// text changes; setting ItemIndex of a combo or list box fires nothing.

#include "platform/base/Classes.h"
#include "platform/ui/Controls.h"

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QCheckBox;
class QRadioButton;
class QLineEdit;
class QComboBox;
class QListWidget;

// The items of a list-like control; every change reaches the control.
class TControlItems {
public:
    int Count() const { return int(items_.size()); }
    const std::string& operator[](int index) const; // EListError "List index out of bounds (n)"
    const std::string& Strings(int index) const { return (*this)[index]; }
    void SetString(int index, const std::string& s);
    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear();
    // Without regard to case, as the class library's lists.
    int IndexOf(const std::string& s) const;
    void Assign(const TStringList& list);
    void Assign(const std::vector<std::string>& list);
    void AddStrings(const TStringList& list);
    // Lines of a text file (CR LF, LF or CR); saving ends every line with CR LF.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    // Lines joined with CR LF; setting splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(const std::string& text);
    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

    // The control's hook.
    std::function<void()> OnChange;

private:
    void Changed()
    {
        if (OnChange)
            OnChange();
    }
    std::vector<std::string> items_;
};

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TWinControl* AParent);
    std::string ClassName() const override { return "TLabel"; }
    void SetCaption(const std::string& value) override;
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    // "&" marks an accelerator (shown without the "&") unless ShowAccelChar is false.
    bool ShowAccelChar = true;
    void Paint() override;

protected:
    bool Opaque() const override { return !transparent_; }
    void FontChanged() override;
    void MeasurePendingSize() override;

private:
    // Auto-sizing measures the text when the size is next needed (see ResolvePendingSize):
    // setting font, caption and alignment in turn measures once, and a window made at start
    // shows before its labels' fonts are loaded.
    void AdjustSize();
    std::vector<std::string> Lines() const;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool autoSize_ = true;
    bool transparent_ = false;
    bool wordWrap_ = false;
};

// A named label at (left, top), sized to its caption: the way a window's set-up places one.
TLabel* NewLabel(TWinControl* parent, const std::string& name, const std::string& caption, int left, int top);

class TButtonControl : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::string ClassName() const override { return "TButtonControl"; }

protected:
    bool ClickOnRelease() const override { return false; }
};

class TButton : public TButtonControl {
public:
    explicit TButton(TWinControl* AParent);
    std::string ClassName() const override { return "TButton"; }
    void SetCaption(const std::string& value) override;
    void SetEnabled(bool value) override;
    // Sets the form's ModalResult first, then fires OnClick.
    void Click() override;
    int ModalResult = 0;  // a TModalResult (mrOk, ...); 0 leaves the form open
    bool Default = false; // Enter presses it
    bool Cancel = false;  // Escape presses it
    bool SetAutomationValue(const std::string& value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void FontChanged() override;
    QPushButton* button_;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(TWinControl* AParent);
    std::string ClassName() const override { return "TCheckBox"; }
    void SetCaption(const std::string& value) override;
    void SetEnabled(bool value) override;
    bool Checked() const { return state_ == cbChecked; }
    // Fires OnClick when the state changes.
    void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState value);
    bool AllowGrayed = false;
    // "1"/"0" (also "true"/"false", "checked"/"unchecked").
    bool SetAutomationValue(const std::string& value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void FontChanged() override;

private:
    QCheckBox* box_;
    TCheckBoxState state_ = cbUnchecked;
};

class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TWinControl* AParent);
    std::string ClassName() const override { return "TRadioButton"; }
    void SetCaption(const std::string& value) override;
    void SetEnabled(bool value) override;
    bool Checked() const { return checked_; }
    // Checking unchecks the radio buttons of the same parent and fires OnClick.
    void SetChecked(bool value);
    bool SetAutomationValue(const std::string& value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void FontChanged() override;

private:
    QRadioButton* radio_;
    bool checked_ = false;
};

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TEdit : public TWinControl {
public:
    explicit TEdit(TWinControl* AParent);
    std::string ClassName() const override { return "TEdit"; }
    std::string Text() const override;
    // Fires OnChange when the text changes.
    void SetText(const std::string& value) override;
    void SetColor(TColor value) override;
    void SetEnabled(bool value) override;
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    int MaxLength() const;
    void SetMaxLength(int value);
    void SelectAll();
    bool Modified = false;
    TNotifyEvent OnChange;
    virtual void Change();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void FontChanged() override;
    QLineEdit* edit_;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TWinControl* AParent);
    std::string ClassName() const override { return "TComboBox"; }
    TControlItems& Items() { return items_; }
    int ItemIndex() const;
    void SetItemIndex(int value);
    std::string Text() const override;
    void SetText(const std::string& value) override;
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle value);
    void SetEnabled(bool value) override;
    bool Sorted = false;
    int DropDownCount = 8;
    // A user's choice or typing.
    TNotifyEvent OnChange;
    virtual void Change();
    // An item's text selects it; an index "#n" selects by number.
    bool SetAutomationValue(const std::string& value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void FontChanged() override;
    // OnClick comes with a choice, not with every press on the box.
    bool ClickOnRelease() const override { return false; }
    void ItemsChanged();
    QComboBox* combo_;
    TControlItems items_;
    TComboBoxStyle style_ = csDropDown;
    bool updating_ = false;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TWinControl* AParent);
    std::string ClassName() const override { return "TListBox"; }
    TControlItems& Items()
    {
        ReadPendingItems();
        return items_;
    }
    int ItemIndex() const;
    void SetItemIndex(int value);
    bool Selected(int index) const;
    void SetSelected(int index, bool value);
    int SelCount() const;
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    bool ExtendedSelect = true;
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    void Clear() { items_.Clear(); }
    void SetColor(TColor value) override;
    void SetEnabled(bool value) override;
    // An item's text selects it.
    bool SetAutomationValue(const std::string& value) override;

protected:
    // A list of what is on disk reads it when it is first looked at (shown, or its items asked
    // for), not when it is set up: a window made at start and never opened reads nothing.
    virtual void ReadPendingItems() {}
    void ReadPendingItems() const { const_cast<TListBox*>(this)->ReadPendingItems(); }
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void FontChanged() override;
    bool ClickOnRelease() const override { return false; }
    virtual void ItemsChanged();
    QListWidget* list_;
    TControlItems items_;
    bool multiSelect_ = false;
    bool sorted_ = false;
    bool updating_ = false;
};

class TGroupBox : public TCustomControl {
public:
    explicit TGroupBox(TWinControl* AParent);
    std::string ClassName() const override { return "TGroupBox"; }
    void Paint() override;
};

// Removes the "&" accelerator marks of a caption ("&&" stands for "&").
std::string StripHotkey(const std::string& caption);
