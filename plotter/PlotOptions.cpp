/*
 * Builds the plot-options dialog in code, with four mode panels (resize, plotter, pen palette,
 * scale) and an offset panel shared by the first two. OptionMode picks the panel that FormActivate
 * shows, and the window takes that panel's size. The shared PlotOptionFields record is written
 * back by StoreFields and shown again by ShowFields, while syncing_ keeps the edits' change events
 * from feeding it back during a load. Ok and Plot check every field, set the plot globals and mark
 * an output pass pending; ShowPlotOptions runs that pass after the modal window returns. Port,
 * speed, pens and colour are read from settings on activation and stored on close.
 */
#include "plotter/PlotOptions.h"

#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/system/Ports.h"
#include "plotter/Plotters.h"
#include "plotter/ReplacingFile.h"
#include "viewer/Helpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace PlotOptions {
TFormVariable<TOptionForm> OptionForm;
}

using namespace PlotOptions;

namespace {

// The window's design palette, which Restore brings back.
constexpr TColor kDesignPens[6] = {clBlack, clRed, clGreen, clYellow, clBlue, clFuchsia};

// The sheet widths the percentage is computed against (two of them differ from the paper table
// of the replay).
double TargetPaperWidth(const std::string& format)
{
    // Every other format, A4 and "A>" included, falls through to the last width.
    if (format == "A3")
        return 16808;
    if (format == "A2")
        return 23772;
    if (format == "A1")
        return 33617;
    if (format == "A0")
        return 47544;
    return 11886;
}

// Clamped to the int range before the cast, so 3e9 becomes INT_MAX instead of overflowing the
// conversion.
int RoundToInt(double v) { return int(std::clamp<double>(std::nearbyint(v), INT_MIN, INT_MAX)); }

// A scaled width for the choice of sheet: any width past the largest sheet chooses "A>", so a
// percentage typed far beyond every sheet (1e20) picks that too instead of failing in the
// rounding while it is typed; Ok then refuses it.
int64_t RoundWidth(double v) { return std::isnan(v) ? 0 : Round(std::clamp(v, -1e18, 1e18)); }

// Returned so that a caller can style it, as Panel does with its bold title.
TLabel* Label(TWinControl* parent, const std::string& caption, int left, int top)
{
    TLabel* l = new TLabel(parent);
    l->SetCaption(caption);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

// Edits are always 21 pixels high.
TEdit* Edit(TWinControl* parent, const std::string& name, const std::string& text, int left, int top, int width)
{
    TEdit* e = new TEdit(parent);
    e->Name = name;
    e->SetBounds(left, top, width, 21);
    e->SetText(text);
    return e;
}

// Buttons are always 75 by 25 pixels.
TButton* Button(TWinControl* parent, const std::string& name, const std::string& caption, int left, int top,
                TNotifyEvent onClick)
{
    TButton* b = new TButton(parent);
    b->Name = name;
    b->SetCaption(caption);
    b->SetBounds(left, top, 75, 25);
    b->OnClick = std::move(onClick);
    return b;
}

// Each mode panel starts hidden at the origin; FormActivate shows the one OptionMode picks and
// sizes the window to it.
TPanel* Panel(TWinControl* parent, const std::string& name, const std::string& title, int width, int height)
{
    TPanel* p = new TPanel(parent);
    p->Name = name;
    p->SetBounds(0, 0, width, height);
    p->SetVisible(false);
    Label(p, title, 8, 6)->Font().SetStyle(fsBold);
    return p;
}

// Used for radio buttons and check boxes, always 17 pixels high.
template <class T>
T* Named(T* control, const std::string& name, const std::string& caption, int left, int top, int width)
{
    control->Name = name;
    control->SetCaption(caption);
    control->SetBounds(left, top, width, 17);
    return control;
}

} // namespace

// The locale's separator is tried first, then '.', with the global separator put back afterwards:
// "12.5" under a ',' locale fails once and then reads 12.5. Text neither reading accepts gives 0,
// which OkBtnClick refuses as a percentage and Button6Click turns into 1 : 1.
double ReadRealText(const std::string& text)
{
    double v = 0;
    if (TryStrToFloat(text, v))
        return v;
    const char saved = DecimalSeparator;
    DecimalSeparator = '.';
    const bool ok = TryStrToFloat(text, v);
    DecimalSeparator = saved;
    return ok ? v : 0;
}

// Steps one place through the six-colour cycle, aqua wrapping to black; a colour outside the cycle
// is returned unchanged.
TColor NextPenColor(TColor color)
{
    static const TColor cycle[] = {clBlack, clBlue, clGreen, clRed, clFuchsia, clAqua};
    for (size_t i = 0; i < 6; ++i)
        if (color == cycle[i])
            return cycle[(i + 1) % 6];
    return color;
}

TOptionForm::TOptionForm()
{
    Name = "OptionForm";
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);
    SetClientWidth(360);
    SetClientHeight(250);
    // Wraps a member handler as an event bound to this window.
    auto on = [this](void (TOptionForm::*handler)(TObject*)) { return std::bind_front(handler, this); };

    RezizePanel = Panel(this, "RezizePanel", "Resize", 360, 249);
    Label(RezizePanel, "FileName:", 16, 32);
    Edit2 = Edit(RezizePanel, "Edit2", "*.plt", 80, 28, 200);
    FormatBtn = Named(new TRadioButton(RezizePanel), "FormatBtn", "Resize Form A4 To A0", 16, 62, 210);
    PercentBtn = Named(new TRadioButton(RezizePanel), "PercentBtn", "Scale This Format x", 16, 88, 140);
    PercentBtn->SetChecked(true);
    Edit1 = Edit(RezizePanel, "Edit1", "100", 160, 86, 50);
    Label(RezizePanel, "%", 214, 90);
    // Both Format buttons, this one and Button3, run Button11Click.
    Button11 = Button(RezizePanel, "Button11", "Format", 260, 58, on(&TOptionForm::Button11Click));
    ColorBtn1 = Named(new TCheckBox(RezizePanel), "ColorBtn1", "Color", 16, 112, 80);
    ColorBtn1->SetChecked(true);
    PenColorBtn1 = Button(RezizePanel, "PenColorBtn1", "Pen Color", 16, 212, on(&TOptionForm::PenColorBtn1Click));
    // Ok and Plot stand above Cancel, right of the offset panel that both panels show.
    OkBtn = Button(RezizePanel, "OkBtn", "Ok", 272, 180, on(&TOptionForm::OkBtnClick));
    // Both Cancel buttons run Button8Click.
    Button10 = Button(RezizePanel, "Button10", "Cancel", 272, 212, on(&TOptionForm::Button8Click));

    PlotPanel = Panel(this, "PlotPanel", "To Plotter", 360, 249);
    FormatBtns1 = Named(new TRadioButton(PlotPanel), "FormatBtns1", "Plot Form A4 To A0", 16, 32, 210);
    PercentBtn1 = Named(new TRadioButton(PlotPanel), "PercentBtn1", "Scale This Format x", 16, 58, 140);
    PercentBtn1->SetChecked(true);
    Edit3 = Edit(PlotPanel, "Edit3", "100", 160, 56, 50);
    Label(PlotPanel, "%", 214, 60);
    Button3 = Button(PlotPanel, "Button3", "Format", 260, 28, on(&TOptionForm::Button11Click));
    ColorBtn = Named(new TCheckBox(PlotPanel), "ColorBtn", "Color", 16, 84, 80);
    ColorBtn->SetChecked(true);
    Label(PlotPanel, "PlotSpeed", 8, 140);
    Edit5 = Edit(PlotPanel, "Edit5", "30", 58, 136, 36);
    UpDown2 = new TUpDown(PlotPanel);
    UpDown2->Name = "UpDown2";
    UpDown2->SetMin(1);
    UpDown2->SetMax(99);
    UpDown2->SetPosition(30);
    // The speed edit shows the up-down's position, kept within 1 to 99.
    UpDown2->SetAssociate(Edit5);
    Label(PlotPanel, "Port", 8, 170);
    Edit4 = Edit(PlotPanel, "Edit4", "Lpt1", 58, 166, 40);
    // Its arrows step through the port names (UpDown1Click); it shows no number in the edit.
    UpDown1 = new TUpDown(PlotPanel);
    UpDown1->Name = "UpDown1";
    UpDown1->SetBounds(98, 166, 17, 21);
    UpDown1->OnClick = std::bind_front(&TOptionForm::UpDown1Click, this);
    PenColorBtn = Button(PlotPanel, "PenColorBtn", "Pen Color", 16, 212, on(&TOptionForm::PenColorBtn1Click));
    // Plot shares OkBtnClick with Ok; the handler tells them apart by Sender.
    PlotBtn = Button(PlotPanel, "PlotBtn", "Plot", 272, 180, on(&TOptionForm::OkBtnClick));
    Button8 = Button(PlotPanel, "Button8", "Cancel", 272, 212, on(&TOptionForm::Button8Click));

    PalletPanel = Panel(this, "PalletPanel", "Pen Color Pallet", 193, 185);
    for (int i = 0; i < 6; ++i) {
        Label(PalletPanel, "Pen" + IntToStr(i + 1), 16, 30 + 22 * i);
        P[i] = new TPanel(PalletPanel);
        P[i]->Name = "P" + IntToStr(i + 1);
        P[i]->SetCaption("");
        P[i]->SetBounds(56, 27 + 22 * i, 40, 18);
        P[i]->SetCursor(crHandPoint);
        P[i]->SetColor(kDesignPens[i]);
        // All six swatches share P1Click, which finds the clicked one by Sender.
        P[i]->OnClick = on(&TOptionForm::P1Click);
    }
    Button4 = Button(PalletPanel, "Button4", "Restore", 108, 118, on(&TOptionForm::Button4Click));
    OkBtn2 = Button(PalletPanel, "OkBtn2", "OK", 108, 150, on(&TOptionForm::OkBtn2Click));

    ScalePanel = Panel(this, "ScalePanel", "Scale", 193, 145);
    Edit8 = Edit(ScalePanel, "Edit8", "1", 12, 40, 44);
    Label(ScalePanel, "m/m = ", 60, 44);
    Edit9 = Edit(ScalePanel, "Edit9", "1", 100, 40, 44);
    Label(ScalePanel, "m/m.", 148, 44);
    Button6 = Button(ScalePanel, "Button6", "Ok", 12, 104, on(&TOptionForm::Button6Click));
    // Ok and Cancel share Button6Click; only Ok's Sender applies the ratio.
    Button7 = Button(ScalePanel, "Button7", "Cancel", 100, 104, on(&TOptionForm::Button6Click));

    // A child of the window, not of either mode panel, so one panel serves both; FormActivate
    // brings it in front of them.
    OffsetPanel = new TPanel(this);
    OffsetPanel->Name = "OffsetPanel";
    OffsetPanel->SetCaption("");
    OffsetPanel->SetBounds(120, 136, 121, 97);
    OffsetPanel->SetVisible(false);
    Label(OffsetPanel, "Offset X", 8, 10);
    Edit6 = Edit(OffsetPanel, "Edit6", "0", 52, 6, 36);
    Label(OffsetPanel, "m/m.", 92, 10);
    Label(OffsetPanel, "Offset Y", 8, 38);
    Edit7 = Edit(OffsetPanel, "Edit7", "0", 52, 34, 36);
    Label(OffsetPanel, "m/m.", 92, 38);
    // The offsets are editable only while PaperCenter is unchecked, which FormatBtnClick keeps.
    Edit6->SetEnabled(false);
    Edit7->SetEnabled(false);
    PaperCenter = Named(new TCheckBox(OffsetPanel), "PaperCenter", "PaperCenter", 8, 68, 100);
    PaperCenter->SetChecked(true);

    // Five controls share FormatBtnClick.
    for (TControl* c : std::initializer_list<TControl*>{FormatBtn, PercentBtn, FormatBtns1, PercentBtn1, PaperCenter})
        c->OnClick = on(&TOptionForm::FormatBtnClick);
    // Both percentage edits run Edit1Change, which copies each into the other.
    Edit1->OnChange = on(&TOptionForm::Edit1Change);
    Edit3->OnChange = on(&TOptionForm::Edit1Change);
    ColorBtn->OnClick = on(&TOptionForm::ColorBtnClick);
    ColorBtn1->OnClick = on(&TOptionForm::ColorBtnClick);
    OnActivate = on(&TOptionForm::FormActivate);
    OnClose = std::bind_front(&TOptionForm::FormClose, this);
}

void TOptionForm::ShowFields()
{
    // With syncing_ set, the change events that SetText raises neither mirror the edits nor store
    // half-loaded fields.
    syncing_ = true;
    Edit1->SetText(PlotOptionFields.Edit1);
    // One stored percentage fills both panels' edits.
    Edit3->SetText(PlotOptionFields.Edit1);
    Edit6->SetText(PlotOptionFields.Edit6);
    Edit7->SetText(PlotOptionFields.Edit7);
    Edit8->SetText(PlotOptionFields.Edit8);
    Edit9->SetText(PlotOptionFields.Edit9);
    ColorBtn->SetChecked(PlotOptionFields.ColorBtn);
    ColorBtn1->SetChecked(PlotOptionFields.ColorBtn);
    for (int i = 0; i < 6; ++i)
        P[i]->SetColor(PlotOptionFields.PenPanels[size_t(i)]);
    syncing_ = false;
}

void TOptionForm::StoreFields()
{
    // Only Edit1 and ColorBtn are stored, since their twins hold the same values.
    if (syncing_)
        return;
    PlotOptionFields.Edit1 = Edit1->Text();
    PlotOptionFields.Edit6 = Edit6->Text();
    PlotOptionFields.Edit7 = Edit7->Text();
    PlotOptionFields.Edit8 = Edit8->Text();
    PlotOptionFields.Edit9 = Edit9->Text();
    PlotOptionFields.ColorBtn = ColorBtn->Checked();
    for (int i = 0; i < 6; ++i)
        PlotOptionFields.PenPanels[size_t(i)] = P[i]->Color();
}

void TOptionForm::FormActivate(TObject*)
{
    // The stored fields go in first; settings found under "Port" then overwrite speed, pens and
    // colour.
    ShowFields();
    SourcePaperFormat = PaperFormat;
    try {
        const std::string port = ReadSetting("Port");
        if (!port.empty()) {
            Edit4->SetText(port);
            UpDown2->SetPosition(StrToInt(ReadSetting("Speed")));
            for (int i = 0; i < 6; ++i)
                P[i]->SetColor(TColor(StrToInt(ReadSetting("Pen" + IntToStr(i + 1)))));
            const bool color = ReadSetting("Color") == "1";
            ColorBtn->SetChecked(color);
            ColorBtn1->SetChecked(color);
        }
    } catch (const EConvertError&) {
    }
    // The palette shown is copied into PlotPens whether or not settings were read.
    PenColors();

    TPanel* panels[] = {RezizePanel, PlotPanel, PalletPanel, ScalePanel};
    for (TPanel* p : panels)
        p->SetVisible(false);
    // Modes 1 to 4 pick resize, plotter, palette and scale; any other value shows the resize
    // panel.
    TPanel* shown = OptionMode >= 1 && OptionMode <= 4 ? panels[OptionMode - 1] : RezizePanel;
    shown->SetVisible(true);
    SetClientWidth(shown->Width());
    SetClientHeight(shown->Height());
    OffsetPanel->SetVisible(shown == RezizePanel || shown == PlotPanel);
    if (OffsetPanel->Visible())
        OffsetPanel->BringToFront();

    SetLeft(RoundToInt((ViewerBounds.ClientWidth - Width()) * 0.5) + ViewerBounds.Left);
    SetTop(RoundToInt((ViewerBounds.ClientHeight - Height()) * 0.5) + ViewerBounds.Top);

    // "A>" has no paper entry, so the plot's largest X stands in as its width.
    SourcePaperWidth = SourcePaperFormat == "A>" ? double(PlotMaxX) : PaperWidth(SourcePaperFormat);
    PaperCheck();
}

// In format mode the percentage is target over source width: A3's 16808 over a source of 11886
// gives 141.4, written as 141.
void TOptionForm::PaperCheck()
{
    if ((FormatBtn->Checked() || FormatBtns1->Checked()) && PaperFormat != "A>" && SourcePaperWidth > 0)
        Edit1->SetText(IntToStr(Round(TargetPaperWidth(PaperFormat) / SourcePaperWidth * 100)));
    const double factor = ReadRealText(Edit1->Text()) * 0.01;
    if (PercentBtn->Checked()) {
        // In percent mode the sheet is chosen from the scaled plot width: 10000 units at 150 %
        // asks for 15000.
        ChoosePaperFormat(RoundWidth((double(PlotMaxX) - PlotMinX) * factor), 0);
        CalcPlotScale();
    }
    FormatBtns1->SetCaption("Plot From " + SourcePaperFormat + " To " + PaperFormat);
    FormatBtn->SetCaption("Resize Form " + SourcePaperFormat + " To " + PaperFormat);
    const double sheet = PlotCanvasWidth * UnitsPerPixel;
    // Each offset is half the space the scaled plot leaves on the sheet, times 0.025: a sheet of
    // 12000 and a plot of 10000 at 100 % give 1000 · 0.025 = 25.
    Edit6->SetText(IntToStr(RoundToInt((sheet - (double(PlotMaxX) - PlotMinX) * factor) * 0.5 * 0.025)));
    Edit7->SetText(IntToStr(RoundToInt((sheet * PaperRatio - (double(PlotMaxY) - PlotMinY) * factor) * 0.5 * 0.025)));
    PaperCenter->SetChecked(true);
    StoreFields();
}

void TOptionForm::PenColors()
{
    for (int i = 0; i < 6; ++i)
        PlotPens[size_t(i + 1)] = P[i]->Color();
    StoreFields();
}

void TOptionForm::Button11Click(TObject*)
{
    // Steps A4 → A0 → A1 → A2 → A3 → A4; an empty format counts as A4, so it goes to A0, and any
    // other last character, as in "A>", goes to A4.
    const char last = PaperFormat.empty() ? '4' : PaperFormat.back();
    const char* next = last == '0'   ? "A1"
                       : last == '1' ? "A2"
                       : last == '2' ? "A3"
                       : last == '3' ? "A4"
                       : last == '4' ? "A0"
                                     : "A4";
    StoreSetting("FormatSize", next);
    PaperFormat = next;
    CalcPlotScale();
    PaperCheck();
}

void TOptionForm::FormatBtnClick(TObject* Sender)
{
    // Each choice is copied to its twin on the other panel, so both panels always agree whichever
    // is shown.
    if (Sender == FormatBtn && FormatBtn->Checked())
        FormatBtns1->SetChecked(true);
    else if (Sender == FormatBtns1 && FormatBtns1->Checked())
        FormatBtn->SetChecked(true);
    else if (Sender == PercentBtn && PercentBtn->Checked())
        PercentBtn1->SetChecked(true);
    else if (Sender == PercentBtn1 && PercentBtn1->Checked())
        PercentBtn->SetChecked(true);
    // Offsets and percentage are enabled only for the modes that use them.
    Edit6->SetEnabled(!PaperCenter->Checked());
    Edit7->SetEnabled(!PaperCenter->Checked());
    Edit1->SetEnabled(PercentBtn->Checked());
    Edit3->SetEnabled(PercentBtn1->Checked());
}

void TOptionForm::Edit1Change(TObject* Sender)
{
    if (syncing_)
        return;
    if (Sender == Edit1)
        Edit3->SetText(Edit1->Text());
    else
        Edit1->SetText(Edit3->Text());
    PaperCheck();
}

void TOptionForm::UpDown1Click(TObject*, TUDBtnType)
{
    static const char* ports[] = {"Lpt1", "Lpt2", "Com1", "Com2", "Com3", "Com4"};
    const std::string now = Edit4->Text();
    std::string next = "Lpt1";
    // An unknown name moves to Lpt1, and Com4 wraps to Lpt1.
    for (size_t i = 0; i < 6; ++i)
        if (now == ports[i])
            next = ports[(i + 1) % 6];
    Edit4->SetText(next);
}

void TOptionForm::ColorBtnClick(TObject* Sender)
{
    TCheckBox* clicked = Sender == ColorBtn1 ? ColorBtn1 : ColorBtn;
    TCheckBox* other = clicked == ColorBtn ? ColorBtn1 : ColorBtn;
    // The twin is set only when it differs, so a click it might raise finds the boxes equal and
    // changes nothing.
    if (other->Checked() != clicked->Checked())
        other->SetChecked(clicked->Checked());
    // -1 means colour and 0 black.
    PlotInColor = clicked->Checked() ? -1 : 0;
    const char* caption = clicked->Checked() ? "Color" : "Black";
    ColorBtn->SetCaption(caption);
    ColorBtn1->SetCaption(caption);
    StoreFields();
}

void TOptionForm::PenColorBtn1Click(TObject*)
{
    PalletPanel->SetVisible(true);
    PalletPanel->BringToFront();
}

void TOptionForm::OkBtn2Click(TObject*)
{
    PalletPanel->SetVisible(false);
    // Opened from a resize or plotter panel, OK only hides the palette; in palette mode it closes
    // the window.
    if (!RezizePanel->Visible() && !PlotPanel->Visible())
        Close();
}

void TOptionForm::P1Click(TObject* Sender)
{
    for (TPanel* p : P)
        if (p == Sender)
            p->SetColor(NextPenColor(p->Color()));
    PenColors();
}

void TOptionForm::Button4Click(TObject*)
{
    for (int i = 0; i < 6; ++i)
        P[i]->SetColor(kDesignPens[i]);
    PenColors();
}

void TOptionForm::OkBtnClick(TObject* Sender)
{
    // OkBtn means resizing to a file; PlotBtn means plotting to Edit4's port or file.
    const bool fromOk = Sender == OkBtn;
    // Everything is read before anything changes: a field that cannot be used leaves the
    // window as it was and nothing pending.
    const int speed = StrToInt(Edit5->Text());
    const double factor = ReadRealText(Edit1->Text()) * 0.01;
    if (!(factor > 0))
        throw EConvertError("'" + Edit1->Text() + "' is not a valid percentage");
    const int offsetX = StrToInt(Edit6->Text());
    const int offsetY = StrToInt(Edit7->Text());
    // The output pass multiplies the offsets by the factor again, so that they come out as
    // entered.
    const int passOffsetX = RoundToInt(offsetX / factor), passOffsetY = RoundToInt(offsetY / factor);
    // A plot scaled past what a plotter can address would come back with its numbers wrapped.
    if (!OutputFitsPlotter(factor, passOffsetX, passOffsetY))
        throw EConvertError("At " + Edit1->Text() + " % the plot leaves the plotter's coordinates, " +
                            IntToStr(PlotterMinUnits) + " to " + IntToStr(PlotterMaxUnits) + " units");
    // A target that is no file name ("*.plt" left in) is refused while the window is open.
    const std::string target = fromOk ? Edit2->Text() : Edit4->Text();
    if (!IsPortName(target))
        CheckFileName(target);

    RezizePanel->SetVisible(false);
    PlotPanel->SetVisible(false);
    // Only the resize panel asks for a resize after the pass.
    if (fromOk)
        ResizeRequested = -1;
    PlotSpeed = speed;
    PlotFactor = factor;
    Edit6->SetText(IntToStr(passOffsetX));
    Edit7->SetText(IntToStr(passOffsetY));
    StoreFields();
    PlotTarget = target;
    Screen->SetCursor(crHourGlass);
    // -1 is what ShowPlotOptions looks for once the modal window returns.
    PlotOutputPending = -1;
    Close();
}

void TOptionForm::Button8Click(TObject*)
{
    // Cancel puts back the format read at activation, undoing the Format button's steps in this
    // window, though not the "FormatSize" setting they stored.
    PaperFormat = SourcePaperFormat;
    Close();
}

void TOptionForm::Button6Click(TObject* Sender)
{
    // With a and b read, PlotScale is b / a: 1 and 2 give 2, Edit1 "200" and, as a / b = 0.5 is
    // below 0.999, "Scale = 1 : 0.5"; 2 and 1 give 0.5, "50" and "Scale = 2 : 1". A zero on either
    // side resets both to 1 : 1.
    if (Sender == Button6) {
        double a = ReadRealText(Edit8->Text()), b = ReadRealText(Edit9->Text());
        if (a == 0 || b == 0) {
            PlotScale = 1;
            Edit8->SetText("1");
            Edit9->SetText("1");
            a = b = 1;
        } else {
            PlotScale = 1 / (a / b);
        }
        Edit1->SetText(FloatToStr(PlotScale * 100));
        double r = a / b, s = 1;
        if (r < 0.999) {
            s = r;
            r = 1;
        }
        ScaleText = "Scale = " + FloatToStrF(r, ffGeneral, 3, 2) + " : " + FloatToStrF(s, ffGeneral, 3, 2);
        StoreFields();
    }
    ScalePanel->SetVisible(false);
    Close();
}

void TOptionForm::FormClose(TObject*, TCloseAction&)
{
    // Errors while storing are swallowed, so closing the window never fails on them.
    try {
        StoreSetting("Port", Edit4->Text());
        StoreSetting("Speed", Edit5->Text());
        // The pens are stored from PlotPens slots 1 to 6, which PenColors keeps equal to the
        // swatches.
        for (int i = 1; i <= 6; ++i)
            StoreSetting("Pen" + IntToStr(i), IntToStr(PlotPens[size_t(i)]));
        StoreSetting("Color", ColorBtn->Checked() ? "1" : "0");
    } catch (const Exception&) {
    }
}

void ShowPlotOptions(uint8_t mode)
{
    OptionMode = mode;
    // The window is made on the first call and reused after that.
    if (!OptionForm)
        OptionForm = new TOptionForm();
    OptionForm->ShowModal();
    // Only Ok or Plot leaves a pass pending; Cancel and the palette and scale panels return here.
    if (PlotOutputPending == 0)
        return;
    try {
        // A pass over a plot that is not there would write nothing and say nothing.
        if (!FileExists(HpglFileName))
            RaiseFileError("Cannot open", HpglFileName.empty() ? std::string("the plot") : HpglFileName, ENOENT);
        // The replay at the pass's end draws on the window, which is no longer shown.
        PlotHpglFile(HpglFileName, OptionForm->Canvas());
    } catch (...) {
        // A pass that failed leaves nothing pending and no resize to open.
        PlotOutputPending = 0;
        ResizeRequested = 0;
        throw;
    }
    // On success ResizeRequested stays as Ok set it, for the caller to act on.
    PlotOutputPending = 0;
}
