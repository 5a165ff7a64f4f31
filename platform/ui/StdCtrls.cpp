/*
 * Implements the standard controls declared in StdCtrls.h. Button, check box, radio button, edit,
 * combo box and list box each own a Qt widget child that fills the control's rectangle, receives
 * forwarded events and takes focus for it. Each of them reports user actions through Guarded into
 * Click or Change. TControlItems holds the strings of combo and list boxes and calls its OnChange
 * hook after every change, and the owning control rebuilds its Qt list from it. Labels and group
 * boxes paint on the canvas; an auto-sized label marks its size as pending and measures it later,
 * in MeasurePendingSize.
 */
#include "platform/ui/StdCtrls.h"

#include "platform/base/Exceptions.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <strings.h>

// Each lone "&" is dropped and "&&" becomes "&": "&&Save &As" gives "&Save As", and a trailing "&"
// vanishes.
std::string StripHotkey(const std::string& caption)
{
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

// fromStdString reads the bytes as UTF-8.
static QString QStr(const std::string& s) { return QString::fromStdString(s); }

// Only "1", "true", "checked", "yes" and "-1" count as true, after trimming and lowercasing, so "
// TRUE " is true. Anything else, including "0", "unchecked" and an empty string, is false.
static bool AutomationBool(const std::string& value)
{
    std::string v = LowerCase(Trim(value));
    return v == "1" || v == "true" || v == "checked" || v == "yes" || v == "-1";
}

// ---------------------------------------------------------------------------------------------
// TControlItems

const std::string& TControlItems::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[size_t(index)];
}

void TControlItems::SetString(int index, const std::string& s)
{
    (void)(*this)[index];
    // The discarded lookup above throws EListError for a bad index before anything changes, so a
    // failed set fires no OnChange.
    items_[size_t(index)] = s;
    Changed();
}

// Returns the new item's index: with 3 items, Add returns 3.
int TControlItems::Add(const std::string& s)
{
    items_.push_back(s);
    Changed();
    return Count() - 1;
}

void TControlItems::Insert(int index, const std::string& s)
{
    // Unlike the other checks, index == Count() is allowed and appends: with 3 items index 3
    // inserts at the end, and 4 throws.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, s);
    Changed();
}

void TControlItems::Delete(int index)
{
    (void)(*this)[index];
    items_.erase(items_.begin() + index);
    Changed();
}

void TControlItems::Clear()
{
    // OnChange fires even when the list was already empty, so the control rebuilds anyway.
    items_.clear();
    Changed();
}

int TControlItems::IndexOf(const std::string& s) const
{
    // Returns the first match with strcasecmp's byte-wise case folding ("ABC" finds "abc"), or -1
    // when there is none.
    for (size_t i = 0; i < items_.size(); ++i)
        if (strcasecmp(items_[i].c_str(), s.c_str()) == 0)
            return int(i);
    return -1;
}

void TControlItems::Assign(const TStringList& list)
{
    // The whole list is replaced with a single OnChange, so the control rebuilds once rather than
    // once per item.
    items_.assign(list.begin(), list.end());
    Changed();
}

void TControlItems::Assign(const std::vector<std::string>& list)
{
    items_ = list;
    Changed();
}

void TControlItems::AddStrings(const TStringList& list)
{
    items_.insert(items_.end(), list.begin(), list.end());
    Changed();
}

void TControlItems::LoadFromFile(const std::string& fileName)
{
    // The file is read into a temporary list first, and the items are replaced only after that
    // load returns.
    TStringList l;
    l.LoadFromFile(fileName);
    Assign(l);
}

void TControlItems::SaveToFile(const std::string& fileName) const
{
    // TStringList does the file writing and its line endings, so the items are copied into one.
    TStringList l;
    for (const std::string& s : items_)
        l.Add(s);
    l.SaveToFile(fileName);
}

std::string TControlItems::Text() const
{
    std::string t;
    // Every item, the last included, ends with CR LF: {"a","b"} gives "a\r\nb\r\n", and no items
    // give "".
    for (const std::string& s : items_)
        t += s + "\r\n";
    return t;
}

void TControlItems::SetText(const std::string& text)
{
    TStringList l;
    l.SetText(text);
    Assign(l);
}

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TWinControl* AParent) : TGraphicControl(AParent) { resize(65, 13); }

TLabel* NewLabel(TWinControl* parent, const std::string& name, const std::string& caption, int left, int top)
{
    // With AutoSize on, the caption only marks the size pending; the label is measured later,
    // after it is placed.
    TLabel* l = new TLabel(parent);
    l->Name = name;
    l->SetCaption(caption);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

void TLabel::SetCaption(const std::string& value)
{
    // A new caption can change the auto size.
    TControl::SetCaption(value);
    AdjustSize();
}

void TLabel::SetAlignment(TAlignment value)
{
    alignment_ = value;
    Invalidate();
}

void TLabel::SetLayout(TTextLayout value)
{
    layout_ = value;
    Invalidate();
}

void TLabel::SetAutoSize(bool value)
{
    autoSize_ = value;
    AdjustSize();
}

void TLabel::SetTransparent(bool value)
{
    transparent_ = value;
    Invalidate();
}

void TLabel::SetWordWrap(bool value)
{
    wordWrap_ = value;
    AdjustSize();
}

void TLabel::FontChanged()
{
    // The font changes both the measured size and the drawing.
    AdjustSize();
    Invalidate();
}

std::vector<std::string> TLabel::Lines() const
{
    // Accelerator marks are stripped first, then the text is split at '\n'. "a\n\nb" gives
    // {"a","","b"}, a trailing newline adds a last empty line, and an empty caption still gives
    // one empty line.
    std::string text = DisplayLineBreaks(ShowAccelChar ? StripHotkey(Caption()) : Caption());
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

void TLabel::AdjustSize()
{
    // The pending flag keeps a run of changes from queuing more than one measurement; word-wrapped
    // or fixed-size labels are never measured.
    if (autoSize_ && !wordWrap_ && !sizePending_) {
        sizePending_ = true;
        // While the window holds its updates nothing is drawn, and a caption that changes
        // many times meanwhile is measured once: the form settles pending sizes before it
        // draws again (and a question for the size settles it at once, as always).
        if (updatesEnabled())
            QTimer::singleShot(0, this, [this] { ResolvePendingSize(); });
    }
    // Repaints in every case, including labels that are not auto-sized.
    Invalidate();
}

void TLabel::MeasurePendingSize()
{
    // Cleared first so a change made after this point can queue a new measurement.
    sizePending_ = false;
    // Turning AutoSize off or WordWrap on after queuing leaves the size as it stands.
    if (!autoSize_ || wordWrap_)
        return;
    TLogFont lf = const_cast<TLabel*>(this)->Font().ToLogFont();
    int w = 0, h = 0;
    // Width is the widest non-empty line and height is the sum of the line heights. Empty lines
    // are measured as " " so they add height but no width: for {"ab",""}, w is the width of "ab"
    // and h is the height of "ab" plus the height of " ".
    for (const std::string& line : Lines()) {
        TSize s = GetTextExtent(lf, line.empty() ? std::string(" ") : line);
        w = std::max(w, line.empty() ? 0 : s.cx);
        h += s.cy;
    }
    // An auto-sized label keeps its left edge; a right-justified one its right edge.
    int left = Left();
    // Left 100, Width 80 and a new width of 50 give left 130, so the right edge stays at 180.
    if (alignment_ == taRightJustify)
        left += Width() - w;
    // Bounds are set only on a real change, so an unchanged size causes no resize.
    if (w != Width() || h != Height())
        SetBounds(left, Top(), w, h);
    Invalidate();
}

void TLabel::Paint()
{
    TCanvas& c = Canvas();
    c.Font().Assign(&Font());
    c.Brush().SetStyle(bsClear);
    TLogFont lf = Font().ToLogFont();
    std::vector<std::string> lines = Lines();
    // Every line is given the height of " ", and the block is placed as a whole: Height 40 with
    // two 13-pixel lines centres at y = 7. Text taller than the label gives a negative y.
    int lineHeight = GetTextExtent(lf, " ").cy;
    int total = lineHeight * int(lines.size());
    int y = 0;
    if (layout_ == tlCenter)
        y = (Height() - total) / 2;
    else if (layout_ == tlBottom)
        y = Height() - total;
    // A disabled label draws in the grey-text colour instead of its font colour.
    if (!Enabled())
        c.Font().SetColor(clGrayText);
    for (const std::string& line : lines) {
        // Horizontal alignment is worked out per line from that line's own width.
        int w = GetTextExtent(lf, line).cx;
        int x = 0;
        if (alignment_ == taCenter)
            x = (Width() - w) / 2;
        else if (alignment_ == taRightJustify)
            x = Width() - w;
        c.TextOut(x, y, line);
        y += lineHeight;
    }
}

// ---------------------------------------------------------------------------------------------
// TButton

TButton::TButton(TWinControl* AParent) : TButtonControl(AParent)
{
    button_ = new QPushButton(this);
    // Keeps Qt from making the button the default one when it takes focus.
    button_->setAutoDefault(false);
    Forward(button_);
    setFocusProxy(button_);
    // A press goes through Click, so ModalResult reaches the form before OnClick.
    QObject::connect(button_, &QPushButton::clicked, this, [this] { Guarded([this] { Click(); }); });
    resize(75, 25);
    // The inner widget covers the whole control; resizeEvent keeps it that way.
    button_->setGeometry(rect());
    FontChanged();
}

void TButton::SetCaption(const std::string& value)
{
    TControl::SetCaption(value);
    button_->setText(QStr(value));
}

void TButton::SetEnabled(bool value) { TControl::SetEnabled(value); }

void TButton::Click()
{
    // Without a parent form, only OnClick fires.
    if (ModalResult != 0)
        if (TCustomForm* form = ParentForm())
            form->ModalResult = ModalResult;
    TControl::Click();
}

bool TButton::SetAutomationValue(const std::string&)
{
    // The value is ignored: any value presses the button.
    Click();
    return true;
}

void TButton::resizeEvent(QResizeEvent* e)
{
    button_->setGeometry(rect());
    TControl::resizeEvent(e);
}

void TButton::FontChanged() { ApplyQtFont(button_); }

// ---------------------------------------------------------------------------------------------
// TCheckBox

TCheckBox::TCheckBox(TWinControl* AParent) : TButtonControl(AParent)
{
    box_ = new QCheckBox(this);
    Forward(box_);
    setFocusProxy(box_);
    QObject::connect(box_, &QCheckBox::clicked, this, [this](bool checked) {
        Guarded([this, checked] {
            // The user's click: the state follows the box, then OnClick as for a set.
            state_ = checked ? cbChecked : cbUnchecked;
            Click();
        });
    });
    resize(97, 17);
    box_->setGeometry(rect());
    FontChanged();
}

void TCheckBox::SetCaption(const std::string& value)
{
    TControl::SetCaption(value);
    box_->setText(QStr(value));
}

void TCheckBox::SetEnabled(bool value) { TControl::SetEnabled(value); }

void TCheckBox::SetState(TCheckBoxState value)
{
    if (value == state_)
        return;
    state_ = value;
    box_->setTristate(value == cbGrayed || AllowGrayed);
    // setCheckState does not emit clicked, so the constructor's handler does not run and OnClick
    // fires once, below. The box is tristate whenever the state is grayed or AllowGrayed is set.
    box_->setCheckState(value == cbChecked ? Qt::Checked : value == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    Click();
}

bool TCheckBox::SetAutomationValue(const std::string& value)
{
    // On a grayed box, false still counts as a change to cbUnchecked and fires OnClick.
    SetChecked(AutomationBool(value));
    return true;
}

void TCheckBox::resizeEvent(QResizeEvent* e)
{
    box_->setGeometry(rect());
    TControl::resizeEvent(e);
}

void TCheckBox::FontChanged() { ApplyQtFont(box_); }

// ---------------------------------------------------------------------------------------------
// TRadioButton

TRadioButton::TRadioButton(TWinControl* AParent) : TButtonControl(AParent)
{
    radio_ = new QRadioButton(this);
    // Each radio button sits in its own widget, so the parent control keeps them exclusive.
    radio_->setAutoExclusive(false);
    Forward(radio_);
    setFocusProxy(radio_);
    QObject::connect(radio_, &QRadioButton::clicked, this, [this] {
        Guarded([this] {
            // Qt has already toggled the button. Restoring checked_ keeps a click on a checked
            // button from unchecking it; on an unchecked one, SetChecked then checks it and clears
            // its siblings.
            radio_->setChecked(checked_);
            SetChecked(true);
        });
    });
    resize(113, 17);
    radio_->setGeometry(rect());
    FontChanged();
}

void TRadioButton::SetCaption(const std::string& value)
{
    TControl::SetCaption(value);
    radio_->setText(QStr(value));
}

void TRadioButton::SetEnabled(bool value) { TControl::SetEnabled(value); }

void TRadioButton::SetChecked(bool value)
{
    // Setting the same value does nothing, and unchecking fires no OnClick.
    if (value == checked_)
        return;
    checked_ = value;
    radio_->setChecked(value);
    if (!value)
        return;
    // Siblings are cleared directly rather than through SetChecked, so they fire no OnClick. Only
    // radio buttons of the same Parent are affected, and other controls fail the dynamic_cast.
    if (TWinControl* p = Parent())
        for (int i = 0; i < p->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(p->Controls(i)); other && other != this && other->checked_) {
                other->checked_ = false;
                other->radio_->setChecked(false);
            }
    Click();
}

bool TRadioButton::SetAutomationValue(const std::string& value)
{
    // False on a checked radio button unchecks it without OnClick.
    SetChecked(AutomationBool(value));
    return true;
}

void TRadioButton::resizeEvent(QResizeEvent* e)
{
    radio_->setGeometry(rect());
    TControl::resizeEvent(e);
}

void TRadioButton::FontChanged() { ApplyQtFont(radio_); }

// ---------------------------------------------------------------------------------------------
// TEdit

TEdit::TEdit(TWinControl* AParent) : TWinControl(AParent)
{
    edit_ = new QLineEdit(this);
    Forward(edit_);
    setFocusProxy(edit_);
    // textChanged also fires for setText, so a programmatic change fires OnChange too. SetText
    // then resets Modified, leaving it true only after typing.
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this] {
        Modified = true;
        Guarded([this] { Change(); });
    });
    resize(121, 21);
    edit_->setGeometry(rect());
    SetColor(clWindow);
    FontChanged();
}

std::string TEdit::Text() const { return edit_->text().toStdString(); }

void TEdit::SetText(const std::string& value)
{
    // Equal text is not set again, so no OnChange fires.
    if (value == Text())
        return;
    edit_->setText(QStr(value));
    // Reset after setText because the textChanged handler has just set it to true.
    Modified = false;
}

void TEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TEdit::SetColor(TColor value)
{
    TControl::SetColor(value);
    QPalette pal = edit_->palette();
    // Base is the palette role for the entry area's background.
    pal.setColor(QPalette::Base, QtColor(value));
    edit_->setPalette(pal);
}

void TEdit::SetEnabled(bool value) { TControl::SetEnabled(value); }
bool TEdit::ReadOnly() const { return edit_->isReadOnly(); }
void TEdit::SetReadOnly(bool value) { edit_->setReadOnly(value); }
// 32767 is QLineEdit's default limit and is reported as 0, meaning no limit. SetMaxLength(0) or
// SetMaxLength(-5) store 32767 and read back 0.
int TEdit::MaxLength() const { return edit_->maxLength() == 32767 ? 0 : edit_->maxLength(); }
void TEdit::SetMaxLength(int value) { edit_->setMaxLength(value > 0 ? value : 32767); }
void TEdit::SelectAll() { edit_->selectAll(); }

void TEdit::resizeEvent(QResizeEvent* e)
{
    edit_->setGeometry(rect());
    TControl::resizeEvent(e);
}

void TEdit::FontChanged()
{
    ApplyQtFont(edit_);
    SetColor(Color());
}

// ---------------------------------------------------------------------------------------------
// TComboBox

TComboBox::TComboBox(TWinControl* AParent) : TWinControl(AParent)
{
    combo_ = new QComboBox(this);
    combo_->setEditable(true);
    // NoInsert stops Enter from adding typed text to the list, so the items come only from items_.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    Forward(combo_);
    setFocusProxy(combo_);
    items_.OnChange = [this] { ItemsChanged(); };
    // activated is emitted only for a user's choice, which fires OnChange and then OnClick.
    QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        Guarded([this] {
            Change();
            Click();
        });
    });
    QObject::connect(combo_, &QComboBox::editTextChanged, this, [this](const QString&) {
        // Edit text also changes during rebuilds and programmatic sets; the updating_ guard and
        // the focus test limit OnChange to typing.
        if (!updating_ && combo_->lineEdit() && combo_->lineEdit()->hasFocus())
            Guarded([this] { Change(); });
    });
    resize(145, 21);
    combo_->setGeometry(rect());
    FontChanged();
}

void TComboBox::ItemsChanged()
{
    // updating_ mutes editTextChanged while the Qt list is rebuilt.
    updating_ = true;
    QString text = combo_->currentText();
    int index = combo_->currentIndex();
    combo_->clear();
    std::vector<std::string> items = items_.Items();
    // Only the copy is sorted; items_ keeps its order, so item numbers and combo positions can
    // differ.
    if (Sorted)
        std::sort(items.begin(), items.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& s : items)
        combo_->addItem(QStr(s));
    // The index is kept by position if it is still in range: index 4 with the list shrunk to 3
    // items becomes -1.
    combo_->setCurrentIndex(index < combo_->count() ? index : -1);
    // Clearing wiped the typed text; editable styles get it back.
    if (style_ != csDropDownList && combo_->isEditable())
        combo_->setEditText(text);
    updating_ = false;
}

int TComboBox::ItemIndex() const { return combo_->currentIndex(); }

void TComboBox::SetItemIndex(int value)
{
    updating_ = true;
    // An out-of-range value clears the selection. setCurrentIndex emits no activated, so nothing
    // fires.
    combo_->setCurrentIndex(value >= 0 && value < combo_->count() ? value : -1);
    updating_ = false;
}

std::string TComboBox::Text() const { return combo_->currentText().toStdString(); }

void TComboBox::SetText(const std::string& value)
{
    updating_ = true;
    if (combo_->isEditable()) {
        combo_->setEditText(QStr(value));
    } else {
        // findText matches exactly and case-sensitively; no match gives -1, which clears the
        // selection.
        int i = combo_->findText(QStr(value));
        combo_->setCurrentIndex(i);
    }
    updating_ = false;
}

void TComboBox::SetStyle(TComboBoxStyle value)
{
    style_ = value;
    // csDropDownList and the owner-draw styles are not editable.
    combo_->setEditable(value == csDropDown || value == csSimple);
    if (combo_->isEditable())
        combo_->setInsertPolicy(QComboBox::NoInsert);
}

void TComboBox::SetEnabled(bool value) { TControl::SetEnabled(value); }

void TComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

bool TComboBox::SetAutomationValue(const std::string& value)
{
    int i = -1;
    // "#2" selects index 2. A lone "#" is looked up as text. "#x" gives -1 and falls through to
    // SetText("#x"). An out-of-range number clears the selection.
    if (value.size() > 1 && value[0] == '#')
        i = StrToIntDef(value.substr(1), -1);
    else
        i = items_.IndexOf(value);
    if (i >= 0) {
        SetItemIndex(i);
    } else {
        SetText(value);
    }
    // OnChange and OnClick fire whatever was matched, and the value is always accepted.
    Change();
    Click();
    return true;
}

void TComboBox::resizeEvent(QResizeEvent* e)
{
    combo_->setGeometry(rect());
    TControl::resizeEvent(e);
}

void TComboBox::FontChanged() { ApplyQtFont(combo_); }

// ---------------------------------------------------------------------------------------------
// TListBox

TListBox::TListBox(TWinControl* AParent) : TWinControl(AParent)
{
    list_ = new QListWidget(this);
    Forward(list_);
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setMouseTracking(true);
    setFocusProxy(list_);
    items_.OnChange = [this] { ItemsChanged(); };
    // itemClicked is emitted only for the user's clicks, so programmatic selection fires no
    // OnClick.
    QObject::connect(list_, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem*) { Guarded([this] { Click(); }); });
    resize(121, 97);
    list_->setGeometry(rect());
    SetColor(clWindow);
    FontChanged();
}

void TListBox::ItemsChanged()
{
    updating_ = true;
    // The current row is kept by position; NoUpdate restores it without touching the selection.
    int index = list_->currentRow();
    list_->clear();
    for (const std::string& s : items_)
        list_->addItem(QStr(s));
    if (sorted_)
        list_->sortItems();
    if (index >= 0 && index < list_->count())
        list_->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    updating_ = false;
}

int TListBox::ItemIndex() const
{
    ReadPendingItems();
    // In single selection the current row may not be selected, so the first selected row is
    // reported instead, or -1 when none is.
    if (multiSelect_)
        return list_->currentRow();
    auto sel = list_->selectedItems();
    return sel.isEmpty() ? -1 : list_->row(sel.front());
}

void TListBox::SetItemIndex(int value)
{
    ReadPendingItems();
    // An out-of-range value, -1 included, clears both the current row and the selection.
    if (value < 0 || value >= list_->count()) {
        list_->setCurrentRow(-1);
        list_->clearSelection();
        return;
    }
    // In multi-select the current row moves but the selection stays as it is.
    if (multiSelect_)
        list_->setCurrentRow(value, QItemSelectionModel::NoUpdate);
    else
        list_->setCurrentRow(value);
}

bool TListBox::Selected(int index) const
{
    ReadPendingItems();
    if (index < 0 || index >= list_->count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return list_->item(index)->isSelected();
}

void TListBox::SetSelected(int index, bool value)
{
    ReadPendingItems();
    if (index < 0 || index >= list_->count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    // In single selection, selecting an item first clears the others; deselecting leaves the rest
    // alone.
    if (!multiSelect_ && value)
        list_->clearSelection();
    list_->item(index)->setSelected(value);
}

int TListBox::SelCount() const
{
    ReadPendingItems();
    // Single selection reports -1, not 0 or 1.
    return multiSelect_ ? int(list_->selectedItems().size()) : -1;
}

void TListBox::SetMultiSelect(bool value)
{
    multiSelect_ = value;
    // ExtendedSelect is read only here, so changing it later needs another call to SetMultiSelect.
    list_->setSelectionMode(
        value ? (ExtendedSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::MultiSelection)
              : QAbstractItemView::SingleSelection);
}

void TListBox::SetSorted(bool value)
{
    sorted_ = value;
    // items_ itself is reordered through Assign, so its indexes match the rows, and a single
    // OnChange rebuilds the list. Setting false keeps the current order.
    if (value) {
        std::vector<std::string> items = items_.Items();
        std::sort(items.begin(), items.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        items_.Assign(items);
    }
}

void TListBox::SetColor(TColor value)
{
    TControl::SetColor(value);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, QtColor(value));
    list_->setPalette(pal);
}

void TListBox::SetEnabled(bool value) { TControl::SetEnabled(value); }

bool TListBox::SetAutomationValue(const std::string& value)
{
    ReadPendingItems();
    int i = items_.IndexOf(value);
    // Unknown text changes nothing and reports failure.
    if (i < 0)
        return false;
    // Multi-select adds the item to the selection and makes it current; single selection selects
    // it through SetItemIndex.
    if (multiSelect_)
        SetSelected(i, true);
    SetItemIndex(i);
    Click();
    return true;
}

void TListBox::showEvent(QShowEvent* e)
{
    // Items still pending are read before the list first appears.
    ReadPendingItems();
    TWinControl::showEvent(e);
}

void TListBox::resizeEvent(QResizeEvent* e)
{
    list_->setGeometry(rect());
    TControl::resizeEvent(e);
}

void TListBox::FontChanged()
{
    ApplyQtFont(list_);
    SetColor(Color());
}

// ---------------------------------------------------------------------------------------------
// TGroupBox

TGroupBox::TGroupBox(TWinControl* AParent) : TCustomControl(AParent)
{
    // A group box never takes focus itself.
    setFocusPolicy(Qt::NoFocus);
    resize(185, 105);
}

void TGroupBox::Paint()
{
    TCanvas& c = Canvas();
    c.Font().Assign(&Font());
    TLogFont lf = Font().ToLogFont();
    int th = GetTextExtent(lf, "0").cy;
    // The frame's top sits at half the text height so the caption straddles it: a text height of
    // 14 puts the top at 7.
    TRect r = Rect(0, th / 2, Width(), Height());
    c.Brush().SetStyle(bsClear);
    c.Pen().SetColor(clBtnShadow);
    // The shadow rectangle and the highlight rectangle, offset by one pixel, draw an etched line.
    c.Rectangle(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
    c.Pen().SetColor(clBtnHighlight);
    c.Rectangle(r.Left + 1, r.Top + 1, r.Right, r.Bottom);
    std::string text = StripHotkey(Caption());
    if (!text.empty()) {
        // A solid brush in the control's colour blanks the frame behind the caption at x = 8.
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(Color());
        c.TextOut(8, 0, text);
    }
}
