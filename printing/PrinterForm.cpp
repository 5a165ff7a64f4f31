#include "printing/PrinterForm.h"

#include "dxf/DxfView.h"
#include "gif/GifPicture.h"
#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "platform/scan/Twain.h"
#include "platform/ui/StdCtrls.h"
#include "plotter/Emf2Plt.h"
#include "plotter/Plotters.h"
#include "printing/Printers.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/Main.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

TFormVariable<TPrinterForm> PrinterForm;
bool CopyToPrinter = false;
bool ListCancel = false;
TBitmap* PrintJobBitmap = nullptr;

namespace {

// Where a placement puts the picture: column and row 0, 1, 2 (left/top, centre, right/bottom);
// the tenth radio stretches it between the margins.
struct TPlacement {
    int Column = 1, Row = 1;
    bool Fit = false;
};

TPlacement CheckedPlacement(TPrinterOptions& o)
{
    TRadioButton* radios[3][3] = {{o.TopLeft1, o.TopCenter1, o.TopRight1},
                                  {o.CenterLeft1, o.Center1, o.CenterRight1},
                                  {o.BottomLeft1, o.BottomCenter1, o.BottomRight1}};
    TPlacement p;
    if (o.fit1->Checked()) {
        p.Fit = true;
        return p;
    }
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (radios[row][col]->Checked()) {
                p.Column = col;
                p.Row = row;
            }
    return p;
}

int RoundInt(long double value) { return int(Round(double(value))); }

// The ranges of the copies and zoom fields' arrows, which a typed number keeps to as well: the
// printer's count of copies is 16 bits and would wrap, and a zoom of 0 or below prints nothing.
constexpr int MaxCopies = 1000;
constexpr int MinZoom = 1, MaxZoom = 32767;

// The copies a field's text asks for: 0 or not a number is one copy.
int CopiesOf(const std::string& text)
{
    int copies = 0;
    if (!TryStrToInt(text, copies) || copies == 0)
        return 1;
    return std::clamp(copies, 1, MaxCopies);
}

// A margin field's millimetres, no less than the printing offset; not a number raises the
// class library's conversion error.
int MarginOf(TEdit* field, int offset) { return std::max(StrToInt(field->Text()), offset); }

// The place of size on a side of length whose margin is margin; centred positions are halved
// by the caller's rule (rounded on the preview, cut toward zero on paper).
int Place(int index, int length, int size, int margin, int centred)
{
    if (index == 0)
        return margin;
    if (index == 1)
        return centred;
    return length - size - margin;
}

std::string PrinterName()
{
    TPrinter* printer = SharedPrinter();
    return printer->DeviceList()[size_t(printer->CurrentDeviceIndex())].Name;
}

// The folder of the picture last opened (the main window's open dialog names it, also for the
// print window's own opens and drops), where the print window's file questions open; the
// current folder when that folder is gone.
std::string PictureFolder()
{
    const std::string folder = ViewForm ? ExtractFileDir(ViewForm->OpenDialog1->FileName) : std::string();
    return !folder.empty() && DirectoryExists(folder) ? folder : GetCurrentDir();
}

bool NoScanner(const std::string& text) { return text.empty() || text == "0"; }

bool IsPlotFile(const std::string& ext) { return ext == ".PLT" || ext == ".HPG" || ext == ".000" || ext == ".PRN"; }

std::string TempFolder() { return GetWinDir() + "/Temp/"; }

// The drawing metafile's description: the time, " - " and the date.
std::string DrawingDescription()
{
    std::string stamp = DateTimeToStr(std::time(nullptr));
    size_t blank = stamp.find(' ');
    return blank == std::string::npos ? stamp : stamp.substr(blank + 1) + " - " + stamp.substr(0, blank);
}

} // namespace

TPrinterForm::TPrinterForm()
{
    Name = "PrinterForm";
    SetCaption("Printer");
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(poScreenCenter);
    Font().SetName("MS Sans Serif");
    SetClientWidth(336);
    SetClientHeight(402);
    KeyPreview = true;

    Panel2 = new TPanel(this);
    Panel2->Name = "Panel2";
    Panel2->SetAlign(alClient);
    Panel2->SetColor(clWhite);
    Panel2->SetBevelOuter(bvNone);

    PrintImage = new TImage(Panel2);
    PrintImage->Name = "PrintImage";
    PrintImage->SetStretch(true);
    PrintImage->OnProgress = std::bind_front(&TPrinterForm::PrintImageProgress, this);

    // The margin marks: thin gray lines along the left and top margins.
    auto mark = [this](const std::string& name, int width, int height) {
        TImage* m = new TImage(Panel2);
        m->Name = name;
        m->SetStretch(true);
        m->SetBounds(0, 0, width, height);
        TBitmap line;
        line.SetSize(3, 3);
        line.Canvas().Brush().SetColor(clGray);
        line.Canvas().FillRect(Rect(0, 0, 3, 3));
        m->Picture().SetGraphic(&line);
        m->SetVisible(false);
        return m;
    };
    Ml = mark("Ml", 3, 100);
    Mt = mark("Mt", 100, 3);

    PrinterCanvas = new TImage(this);
    PrinterCanvas->Name = "PrinterCanvas";
    PrinterCanvas->SetVisible(false);

    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetBounds(0, 0, 185, 73);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->SetVisible(false);
    Label2 = new TLabel(Panel1);
    Label2->Name = "Label2";
    Label2->SetAutoSize(false);
    Label2->SetAlignment(taCenter);
    Label2->SetBounds(4, 4, 177, 20);
    Label2->ParentFont = false;
    Label2->Font().SetColor(clRed);
    Label2->Font().SetStyle(fsBold);
    Label2->Font().SetHeight(-16);
    Label2->SetCaption("Wait");
    Label1 = new TLabel(Panel1);
    Label1->Name = "Label1";
    Label1->SetAutoSize(false);
    Label1->SetAlignment(taCenter);
    Label1->SetBounds(4, 28, 177, 13);
    Label1->SetCaption("Convert Picture To Printeble Format.");
    Panel3 = new TPanel(Panel1);
    Panel3->Name = "Panel3";
    Panel3->SetBounds(56, 46, 73, 21);
    Panel3->ParentFont = false;
    Panel3->Font().SetColor(clBlue);
    Panel3->SetCaption("0%");

    DxfView = new TDxfView(this);
    DxfView->Name = "DxfView";
    DxfView->SetVisible(false);

    PrinterSetupDialog1 = new TPrinterSetupDialog(this);
    PrinterSetupDialog1->Name = "PrinterSetupDialog1";

    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = std::bind_front(&TPrinterForm::Timer1Timer, this);
    Timer2 = new TTimer(this);
    Timer2->Name = "Timer2";
    Timer2->SetEnabled(false);
    Timer2->SetInterval(250);
    Timer2->OnTimer = std::bind_front(&TPrinterForm::Timer2Timer, this);

    MainMenu1 = new TMainMenu(this);
    MainMenu1->Name = "MainMenu1";
    TMenuItem* root = MainMenu1->Items();
    Menu1 = root->AddItem("Menu", {}, "Menu1");
    Print1 = Menu1->AddItem("Print", std::bind_front(&TPrinterForm::PrintBtnClick, this), "Print1");
    PrinterSelect1 =
        Menu1->AddItem("Printer Select", std::bind_front(&TPrinterForm::Printer1Click, this), "PrinterSelect1");
    ScannerSelect1 =
        Menu1->AddItem("Scanner Select", std::bind_front(&TPrinterForm::GetScanner, this), "ScannerSelect1");
    Aquire1 = Menu1->AddItem("Aquire", std::bind_front(&TPrinterForm::AquireBtnClick, this), "Aquire1");
    OpenPicture1 =
        Menu1->AddItem("Open Picture", std::bind_front(&TPrinterForm::OpenPicture1Click, this), "OpenPicture1");
    SavePicture1 = Menu1->AddItem("Save Picture", std::bind_front(&TPrinterForm::Button5Click, this), "SavePicture1");
    ExitPrint1 = Menu1->AddItem("Exit Print", std::bind_front(&TPrinterForm::ExitBtnClick, this), "ExitPrint1");
    Close1 = Menu1->AddItem("Close", std::bind_front(&TPrinterForm::ExitBtnClick, this), "Close1");
    Options2 = root->AddItem("Options", std::bind_front(&TPrinterForm::Options2Click, this), "Options2");
    P1 = root->AddItem("Cancel List Printing", {}, "P1");
    Cancel1 = P1->AddItem("Cancel List Printing", std::bind_front(&TPrinterForm::Cancel1Click, this), "Cancel1");
    P1->SetVisible(false);
    SetMenu(MainMenu1);

    OnActivate = std::bind_front(&TPrinterForm::FormActivate, this);
    OnClose = std::bind_front(&TPrinterForm::FormClose, this);
    OnCloseQuery = std::bind_front(&TPrinterForm::FormCloseQuery, this);
    OnKeyDown = std::bind_front(&TPrinterForm::FormKeyDown, this);
    OnDropFiles = std::bind_front(&TPrinterForm::WMDropFiles, this);
}

TPrinterForm::~TPrinterForm()
{
    if (PrinterForm == this)
        PrinterForm = nullptr;
}

TPrinterOptions& TPrinterForm::Options()
{
    // The program makes the options window right after this one; a print window made on its
    // own gets one the first time it needs it.
    if (!PrinterOptions)
        PrinterOptions = new TPrinterOptions();
    return *PrinterOptions;
}

void TPrinterForm::SetAquireEnabled(bool enabled)
{
    Aquire1->SetEnabled(enabled);
    Options().Button4->SetEnabled(enabled);
}

// --- Activation and closing

void TPrinterForm::FormActivate(TObject*)
{
    ScannerText = ReadSetting("Twain");
    if (NoScanner(ScannerText))
        SetAquireEnabled(false);
    if (!Activated) {
        Activated = true;
        savedPicture_.clear();
        DragAcceptFiles(true);
        CloseAll = true;
        if (CopyToPrinter) {
            AquireBtnClick(this);
            // A scan that brought no picture (cancelled, failed) still leaves the window laid
            // out for the printer, with its printer and paper named, as a scan that came does.
            if (!PrintImage->Picture().Graphic()) {
                Options().Zoom1->SetText("100");
                Options().Center1->SetChecked(true);
                Zoom1Change(this);
            }
            return;
        }
        if (!AnimatedPicture && ViewForm)
            PrintImage->Picture().Assign(&ViewForm->Image1->Picture());
        Options().Zoom1->SetText("100");
        Options().Center1->SetChecked(true);
        PrintImage->Hide();
        CurrentExt = PictureExt;
        Zoom1Change(this);
    }
}

void TPrinterForm::FormCloseQuery(TObject*, bool& CanClose)
{
    // A print under way runs to its end first (its job cannot be left half sent); the window
    // closes when it is done, and a list being printed stops after the current file.
    if (printRunning_) {
        CanClose = false;
        closeAfterPrint_ = true;
        ListCancel = true;
    }
}

void TPrinterForm::FormClose(TObject*, TCloseAction&)
{
    DragAcceptFiles(false);
    CopyToPrinter = false;
    Activated = false;
    Timer1->SetEnabled(false);
    // A print-list window never made was never shown: there is nothing to close.
    if (PrinterOptions.Made())
        PrinterOptions->Close();
    if (ViewForm)
        ViewForm->Image1->Picture().Assign(&PrintImage->Picture());
    // The main window takes the kind of the picture back from PictureExt when its command
    // ends; it is the kind of the preview it now shows.
    PictureExt = CurrentExt;
}

void TPrinterForm::ExitBtnClick(TObject* Sender)
{
    if (Sender == ExitPrint1)
        CloseAll = false;
    if (PrinterOptions.Made())
        PrinterOptions->Close();
    Close();
}

void TPrinterForm::FormKeyDown(TObject*, WORD& Key, TShiftState)
{
    if (Key == VK_SPACE) {
        CloseAll = true;
        Close();
    } else if (Key == VK_RETURN) {
        PrintBtnClick(this);
    }
}

void TPrinterForm::Options2Click(TObject*) { Options().Show(); }

void TPrinterForm::OkBtnClick(TObject*)
{
    Options().Close();
    UpDateForm();
}

// --- Layout

void TPrinterForm::Zoom1Change(TObject*)
{
    TickCount = 0;
    Timer1->SetEnabled(true);
}

bool TPrinterForm::Typing(TEdit* field) { return field->Focused() && Options().Visible(); }

bool TPrinterForm::HalfTyped()
{
    TPrinterOptions& o = Options();
    int margin = 0;
    double zoom = 0;
    return (Typing(o.LeftMargin1) && !TryStrToInt(o.LeftMargin1->Text(), margin)) ||
           (Typing(o.TopMargin1) && !TryStrToInt(o.TopMargin1->Text(), margin)) ||
           (Typing(o.Zoom1) && !TryStrToFloat(o.Zoom1->Text(), zoom));
}

void TPrinterForm::ClampMargins()
{
    TPrinterOptions& o = Options();
    int offsetX = 0, offsetY = 0;
    SharedPrinter()->GetPrintOffsetMM(offsetX, offsetY);
    for (auto [field, offset] : {std::pair{o.LeftMargin1, offsetX}, std::pair{o.TopMargin1, offsetY}}) {
        const int mm = MarginOf(field, offset);
        // What is typed stays as typed until the field is left; the layout takes the margin
        // it will become.
        if (!Typing(field))
            field->SetText(IntToStr(mm));
    }
}

void TPrinterForm::TakeMargins()
{
    try {
        ClampMargins();
    } catch (const EConvertError&) {
        for (TEdit* field : {Options().LeftMargin1, Options().TopMargin1})
            if (!Typing(field))
                field->SetText("10");
    }
}

void TPrinterForm::DeviceMargins(int& left, int& top)
{
    TPrinterOptions& o = Options();
    int offsetX = 0, offsetY = 0, resX = 0, resY = 0;
    SharedPrinter()->GetPrintOffsetMM(offsetX, offsetY);
    SharedPrinter()->GetResolution(resX, resY);
    // The fields count from the paper's edge, the pixels from the printable area's corner.
    left = RoundInt((MarginOf(o.LeftMargin1, offsetX) - offsetX) / 25.4L * resX);
    top = RoundInt((MarginOf(o.TopMargin1, offsetY) - offsetY) / 25.4L * resY);
}

void TPrinterForm::Timer1Timer(TObject*)
{
    // A print under way keeps the printer's orientation and its own geometry; the relayout
    // waits for the next tick after it.
    if (printRunning_)
        return;
    ++TickCount;
    if (TickCount != 1 || relayoutRunning_)
        return;
    // A field erased or half typed ("", "-") has no number to lay out from yet: the next key
    // or leaving the field starts the relayout again, instead of a fallback written under the
    // caret that the next key would add to.
    if (HalfTyped()) {
        Timer1->SetEnabled(false);
        TickCount = 0;
        return;
    }
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(relayoutRunning_);

    TPrinterOptions& o = Options();
    // The print window takes the focus back for its keys, but not from the options window
    // while the user works in it: what is typed there after the pause belongs there, and the
    // print window would take Enter for Print and Space for Close.
    if (!o.Active())
        SetFocus();
    ZoomWidth = PrintImage->Picture().Width();
    ZoomHeight = PrintImage->Picture().Height();
    TakeMargins();
    UpDateForm();

    int aw = ClientWidth() - 2 * LeftMargin;
    int ah = ClientHeight() - 2 * TopMargin;
    if (ScreenDepth > 15) {
        aw = RoundInt(aw * 0.88L);
        ah = RoundInt(ah * 0.88L);
    }
    const int pictureWidth = PrintImage->Picture().Width();
    const int pictureHeight = PrintImage->Picture().Height();
    // An empty picture has nothing to fit (and no size to divide by).
    if (pictureWidth > 0 && pictureHeight > 0 && (aw < PrintImage->Width() || ah < PrintImage->Height())) {
        TPrinter* printer = SharedPrinter();
        // 1.1111111111111112 is 10/9: it undoes the preview's 0.9.
        long double zx = (printer->PageWidthPx() - 2 * LeftMargin / ScreenFactor * 1.1111111111111112L) / pictureWidth;
        long double zy = (printer->PageHeightPx() - 2 * TopMargin / ScreenFactor * 1.1111111111111112L) / pictureHeight;
        long double z = zy < zx ? zy : zx;
        const int zoom = ScreenDepth > 15 ? RoundInt(z * 0.88L * 100) : RoundInt(z * 100);
        o.Zoom1->SetText(IntToStr(std::clamp(zoom, MinZoom, MaxZoom)));
        // The zoom that fits replaces what is being typed as a whole: the next key replaces it
        // in turn instead of adding digits to it.
        if (Typing(o.Zoom1))
            o.Zoom1->SelectAll();
    }
    UpDateForm();
    Timer1->SetEnabled(false);
    TickCount = 0;
}

void TPrinterForm::UpDateForm()
{
    TPrinterOptions& o = Options();
    TPrinter* printer = SharedPrinter();
    Panel1->Hide();
    Panel3->SetCaption("0%");
    o.Label1->SetCaption("Printer = " + PrinterName());

    // A true-colour bitmap on a palette screen is shown through 8 bits.
    if (CurrentExt == ".BMP" && ScreenDepth < 15) {
        auto* bitmap = dynamic_cast<TBitmap*>(PrintImage->Picture().Graphic());
        if (bitmap && bitmap->BitsPerPixel() > 8) {
            Converting = true;
            try {
                ConvertPixelFormat(PrintImage, pf8bit);
            } catch (...) {
                Converting = false;
                throw;
            }
            CurrentExt = ".JPG";
            Converting = false;
        }
    }

    ClampMargins();

    if (o.Automatic->Checked())
        printer->SetPageOrientation(ZoomWidth > ZoomHeight ? poLandscape : poPortrait);
    else if (o.Landscape->Checked())
        printer->SetPageOrientation(poLandscape);
    else if (o.Portrait->Checked())
        printer->SetPageOrientation(poPortrait);
    o.PaperPosition->SetCaption(printer->PageOrientation() == poLandscape ? "Paper Orientation = Landscape"
                                                                          : "Paper Orientation = Portrait");

    PageWidth = printer->PageWidthPx();
    PageHeight = printer->PageHeightPx();
    ScreenFactor = 1;
    const int screenWidth = Screen->Width(), screenHeight = Screen->Height();
    if (screenWidth < PageWidth || screenHeight < PageHeight) {
        FitRatioX = (long double)screenWidth / PageWidth;
        FitRatioY = (long double)screenHeight / PageHeight;
        ScreenFactor = FitRatioY < FitRatioX ? FitRatioY : FitRatioX;
    }
    if (ScreenFactor < 1) {
        PageWidth = RoundInt(PageWidth * ScreenFactor);
        PageHeight = RoundInt(PageHeight * ScreenFactor);
    }

    SetClientWidth(RoundInt(PageWidth * 0.9L));
    SetClientHeight(RoundInt(PageHeight * 0.9L));
    SetLeft(RoundInt((screenWidth - Width()) * 0.5L));
    SetTop(RoundInt((screenHeight - Height()) * 0.5L));

    Calc();

    DeviceMargins(LeftMargin, TopMargin);
    if (ScreenFactor < 1) {
        ZoomWidth = RoundInt(ZoomWidth * ScreenFactor);
        ZoomHeight = RoundInt(ZoomHeight * ScreenFactor);
        LeftMargin = RoundInt(LeftMargin * ScreenFactor * 0.9L);
        TopMargin = RoundInt(TopMargin * ScreenFactor * 0.9L);
    }

    const int pw = Panel2->Width(), ph = Panel2->Height();
    int iw = RoundInt(ZoomWidth * 0.9L), ih = RoundInt(ZoomHeight * 0.9L);
    const TPlacement place = CheckedPlacement(o);
    if (place.Fit) {
        o.Zoom1->SetEnabled(false);
        iw = std::max(0, pw - 2 * LeftMargin);
        ih = std::max(0, ph - 2 * TopMargin);
        int left = LeftMargin, top = TopMargin;
        if (ScreenDepth > 15) {
            iw = RoundInt(iw * 0.87L);
            ih = RoundInt(ih * 0.87L);
            left = RoundInt((pw - iw) * 0.5L);
            top = RoundInt((ph - ih) * 0.5L);
        }
        PrintImage->SetBounds(left, top, iw, ih);
    } else {
        o.Zoom1->SetEnabled(true);
        PrintImage->SetBounds(Place(place.Column, pw, iw, LeftMargin, RoundInt((pw - iw) * 0.5L)),
                              Place(place.Row, ph, ih, TopMargin, RoundInt((ph - ih) * 0.5L)), iw, ih);
    }

    const bool noMarks = place.Fit || (place.Column == 1 && place.Row == 1);
    Ml->SetVisible(!noMarks && LeftMargin > 0);
    Mt->SetVisible(!noMarks && TopMargin > 0);
    const int markHeight = ph - 2 * TopMargin, markWidth = pw - 2 * LeftMargin;
    Ml->SetBounds(LeftMargin, RoundInt((ph - markHeight) * 0.5L), 3, markHeight > 0 ? markHeight : 0);
    Mt->SetBounds(RoundInt((pw - markWidth) * 0.5L), TopMargin, markWidth > 0 ? markWidth : 0, 3);

    CentreWaitBox();
    PrintImage->Show();
}

void TPrinterForm::CentreWaitBox()
{
    Panel1->SetBounds(RoundInt((ClientWidth() - Panel1->Width()) * 0.5L),
                      RoundInt((ClientHeight() - Panel1->Height()) * 0.5L), Panel1->Width(), Panel1->Height());
    Panel1->BringToFront();
}

void TPrinterForm::Calc()
{
    TPrinterOptions& o = Options();
    try {
        const double typed = StrToFloat(o.Zoom1->Text());
        ZoomPercent = std::clamp<long double>(typed, MinZoom, MaxZoom);
        // Outside its range the field shows the zoom used, once the user has left it.
        if (ZoomPercent != typed && !Typing(o.Zoom1))
            o.Zoom1->SetText(IntToStr(int(ZoomPercent)));
        ZoomWidth = RoundInt(PrintImage->Picture().Width() * ZoomPercent * 0.01L);
        ZoomHeight = RoundInt(PrintImage->Picture().Height() * ZoomPercent * 0.01L);
        TPrinter* printer = SharedPrinter();
        o.Label1->SetCaption("Printer = " + PrinterName());
        int mmW = 0, mmH = 0, resX = 0, resY = 0;
        printer->GetPhysPageSizeMM(mmW, mmH);
        printer->GetResolution(resX, resY);
        o.Label2->SetCaption("Paper = " + IntToStr(mmW) + " x " + IntToStr(mmH) + " m/m. " + IntToStr(resX) + " x " +
                             IntToStr(resY) + " Dpi");
        o.Label10->SetCaption(IntToStr(RoundInt((long double)ZoomWidth / resX * 25.4L)) + " x " +
                              IntToStr(RoundInt((long double)ZoomHeight / resY * 25.4L)) + " m/m.");
    } catch (const Exception&) {
        // A zoom field that is not a number keeps the old sizes and texts.
    }
}

// --- Printing

void TPrinterForm::PrintBtnClick(TObject*)
{
    TPrinter* printer = SharedPrinter();
    // One print at a time: the one under way lets messages through, and another must not take
    // its copy, its bitmap or its job.
    if (printRunning_ || printer->Printing())
        throw EPrinter("Printing in progress");
    // An empty preview (a scan that never came) has nothing to print.
    if (!PrintImage->Picture().Graphic())
        return;
    // A print that fails part way (the queue refuses the job, the server is gone) gives the
    // window back the title it had, not "Copy to Spooler." or "Printing In Progress.".
    struct Running {
        TPrinterForm* form;
        std::string caption;
        bool done = false;
        explicit Running(TPrinterForm* f) : form(f), caption(f->Caption()) { form->printRunning_ = true; }
        ~Running()
        {
            if (!done)
                form->SetCaption(caption);
            delete PrintJobBitmap;
            PrintJobBitmap = nullptr;
            form->printRunning_ = false;
            form->closeAfterPrint_ = false;
            form->Panel1->Hide();
        }
    } running(this);
    TPrinterOptions& o = Options();

    o.Close();
    delete PrinterCanvas;
    PrinterCanvas = new TImage(this);
    PrinterCanvas->SetVisible(false);
    PrinterCanvas->Picture().Assign(&PrintImage->Picture());

    CentreWaitBox();
    Panel1->Show();
    Label1->SetCaption("Copy to Spooler.");
    SetCaption("Copy to Spooler.");
    Panel3->SetCaption("0%");
    Application->ProcessMessages();

    // The conversions take the kind from PictureExt and leave ".BMP" there; only the print
    // copy changes, so the kind of the preview picture is put back afterwards.
    PictureExt = CurrentExt;
    bool converted = true;
    try {
        if (CurrentExt == ".EMF" || CurrentExt == ".WMF")
            ConvertTo8Bit(PrinterCanvas);
        if (CurrentExt != ".BMP")
            ConvertToBitmap(PrinterCanvas);
        converted = dynamic_cast<TBitmap*>(PrinterCanvas->Picture().Graphic()) != nullptr;
    } catch (const Exception&) {
        converted = false;
    }
    PictureExt = CurrentExt;
    if (!converted) {
        PrintImage->Picture().SetGraphic(nullptr);
        Panel1->Hide();
        SetCaption("Printer");
        running.done = true;
        ShowMessage("Unknown Picture Format");
        return;
    }

    Panel1->Hide();
    Copys1Exit(this);

    // A margin field left empty prints as the relayout would have put it right.
    TakeMargins();
    // This print's own geometry: a relayout that runs while it prints does not move it.
    int mL = 0, mT = 0;
    DeviceMargins(mL, mT);
    LeftMargin = mL;
    TopMargin = mT;
    const int W = printer->PageWidthPx(), H = printer->PageHeightPx();
    PageWidth = W;
    PageHeight = H;
    Calc();
    const int zw = ZoomWidth, zh = ZoomHeight;
    const TPlacement place = CheckedPlacement(o);

    TBitmap& source = PrinterCanvas->Picture().Bitmap();
    PrintJobBitmap = new TBitmap;
    PrintJobBitmap->OnProgress = std::bind_front(&TPrinterForm::PrintImageProgress, this);
    PrintJobBitmap->Assign(&source);
    int bw = zw, bh = zh;
    if (place.Fit) {
        bw = W - 2 * mL;
        bh = H - 2 * mT;
        if (ScreenDepth > 15) {
            bw = RoundInt(bw * 0.87L);
            bh = RoundInt(bh * 0.87L);
        }
    }
    if (bw < 0)
        bw = 0;
    if (bh < 0)
        bh = 0;
    PrintJobBitmap->SetSize(bw, bh);
    PrintJobBitmap->Canvas().StretchDraw(Rect(0, 0, bw, bh), &source);

    SetCaption("Printing In Progress.");
    Label1->SetCaption("Printing In Progress.");
    Application->ProcessMessages();

    int X = 0, Y = 0;
    if (place.Fit) {
        X = (W - bw) / 2;
        Y = mT;
    } else {
        X = Place(place.Column, W, zw, mL, (W - zw) / 2);
        Y = Place(place.Row, H, zh, mT, (H - zh) / 2);
    }
    // A printer on "FILE:" asks for its file in the picture's folder.
    printer->OutputFolder = PictureFolder();
    printer->StartJob();
    try {
        printer->PrintBitmap(printer->JobCanvas().Handle(), X, Y, *PrintJobBitmap);
    } catch (...) {
        printer->FinishJob();
        throw;
    }
    printer->FinishJob();
    SetCaption("Printer.");
    Panel1->Hide();
    running.done = true;
    // A close asked for while the job ran happens now that it is done.
    printRunning_ = false;
    // A stopped queue takes the job and holds it: the user hears of it now, not never.
    if (!printer->JobNotice().empty())
        ShowMessage(printer->JobNotice());
    if (closeAfterPrint_) {
        closeAfterPrint_ = false;
        Close();
    }
}

void TPrinterForm::Printer1Click(TObject*)
{
    Copys1Exit(this);
    if (PrinterSetupDialog1->Execute()) {
        PageWidth = SharedPrinter()->PageWidthPx();
        PageHeight = SharedPrinter()->PageHeightPx();
        Zoom1Change(this);
    }
}

void TPrinterForm::Copys1Change(TObject* Sender)
{
    TPrinterOptions& o = Options();
    // While the user types, the field keeps what is typed: a "1" put back into the emptied
    // field with the caret after it would make the next digit ten times the copies.
    if (Typing(o.Copys1)) {
        SharedPrinter()->SetCopyCount(WORD(CopiesOf(o.Copys1->Text())));
        return;
    }
    Copys1Exit(Sender);
}

void TPrinterForm::Copys1Exit(TObject*)
{
    TPrinterOptions& o = Options();
    const int copies = CopiesOf(o.Copys1->Text());
    o.Copys1->SetText(IntToStr(copies));
    SharedPrinter()->SetCopyCount(WORD(copies));
}

void TPrinterForm::PrintImageProgress(TObject*, TProgressStage, BYTE PercentDone, bool, const TRect&,
                                      const std::string&)
{
    Panel3->SetCaption(IntToStr(PercentDone) + "%");
    if (!Converting)
        Panel1->Show();
    Application->ProcessMessages();
    if (PercentDone >= 99)
        Panel1->Hide();
}

void TPrinterForm::Timer2Timer(TObject*)
{
    if (HpglIdle == 0)
        Panel3->SetCaption("   " + HpglProgress + "   ");
    if (DxfView->ReaderIdle == 0)
        Panel3->SetCaption("   " + DxfView->ProgressText + "   ");
    Panel1->Show();
}

// --- Pictures into the window

void TPrinterForm::OpenPicture1Click(TObject*)
{
    TOpenDialog* dialog = ViewForm->OpenDialog1;
    dialog->Title = "Open Picture To Print";
    if (!Dropped && dialog->Execute())
        Dropped = true;
    if (Dropped) {
        Dropped = false;
        CurrentFileName = dialog->FileName;
        const std::string previousExt = CurrentExt;
        CurrentExt = KindOf(CurrentFileName);
        PrintImage->Hide();
        if (CurrentExt == ".GIF") {
            std::unique_ptr<TGifPicture> gif = std::make_unique<TGifPicture>();
            GifPicture = gif.get();
            struct Done {
                ~Done()
                {
                    GifPicture = nullptr;
                    CurrentFileName.clear();
                }
            } done;
            gif->LoadFromFile(CurrentFileName);
            AnimatedPicture = gif->FrameCount() > 1;
            if (!AnimatedPicture) {
                PrintImage->Picture().Assign(gif.get());
            } else {
                // The preview keeps its picture, and with it its kind.
                CurrentExt = previousExt;
                ShowMessage("Can Not Print Animations.");
            }
            PrintImage->SetWidth(gif->Width());
            PrintImage->SetHeight(gif->Height());
        } else if (IsPlotFile(CurrentExt) || CurrentExt == ".DXF") {
            Drawing();
        } else if (CurrentExt == ".WPG") {
            ViewForm->Wpg2Wmf();
            const std::string emf = TempFolder() + "Temp.emf";
            if (FileExists(emf)) {
                CurrentExt = ".EMF";
                CurrentFileName.clear();
                PrintImage->Picture().LoadFromFile(emf);
                FitFactor = 100;
                const int w = PrintImage->Picture().Width(), h = PrintImage->Picture().Height();
                if (w > 2048 || h > 1454) {
                    FitRatioX = 2048.0L / w;
                    FitRatioY = 1454.0L / h;
                    FitFactor = FitRatioY < FitRatioX ? FitRatioY : FitRatioX;
                    ResizeMetafile(PrintImage, RoundInt(w * FitFactor), RoundInt(h * FitFactor));
                }
            }
        } else if (CurrentExt == ".SYS") {
            // A boot logo is a bitmap under another name.
            TBitmap logo;
            logo.LoadFromFile(CurrentFileName);
            PrintImage->Picture().SetGraphic(&logo);
            CurrentExt = ".BMP";
            CurrentFileName.clear();
        } else if (FileExists(CurrentFileName)) {
            PrintImage->Picture().LoadFromFile(CurrentFileName);
            Options().Zoom1->SetText("100");
            Options().Center1->SetChecked(true);
        }
    }
    Calc();
    Zoom1Change(this);
}

void TPrinterForm::Drawing()
{
    TPrinter* printer = SharedPrinter();
    printer->SetPageOrientation(poLandscape);
    NewPlotSteps();
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetWidth(2048);
    metafile->SetHeight(1454);
    PlotCanvasWidth = 2048;
    struct Done {
        TPrinterForm* form;
        ~Done()
        {
            CurrentFileName.clear();
            // The steps go, and with them the loader's note of the file they came from, so
            // that the plotter window reads the file again instead of replaying nothing.
            NewPlotSteps();
            form->Timer2->SetEnabled(false);
        }
    } done{this};

    CentreWaitBox();
    Label1->SetCaption("Convert Picture To Printeble Format.");
    Timer2->SetEnabled(true);
    Application->ProcessMessages();

    const bool dxf = CurrentExt == ".DXF";
    TOpenDialog* dialog = ViewForm->OpenDialog1;
    {
        TMetafileCanvas canvas(*metafile, nullptr, "Morvantis.exe", DrawingDescription());
        if (!dxf) {
            dialog->FileName = TestFile(dialog->FileName, [this] { Panel1->Show(); });
            CurrentFileName = dialog->FileName;
            HpglFileName.clear();
            if (!CurrentFileName.empty())
                PlotHpglFile(CurrentFileName, canvas);
        } else {
            DxfView->LoadFile(CurrentFileName, 2048, 1454, &canvas);
        }
        canvas.Finish();
    }
    // The drawing panel's emptiness speaks only for a drawing it loaded.
    if ((dxf && DxfView->IsEmpty) || CurrentFileName.empty())
        return;
    const std::string emf = TempFolder() + "Temp.emf";
    metafile->SaveToFile(emf);
    PrintImage->Picture().LoadFromFile(emf);
    CurrentExt = ".EMF";
}

void TPrinterForm::WMDropFiles(TObject*, const std::vector<std::string>& Files)
{
    // The whole path is taken: a cut one could name another file.
    if (!Files.empty() && FileExists(Files.front()) && !DirectoryExists(Files.front())) {
        ViewForm->OpenDialog1->FileName = Files.front();
        Dropped = true;
    }
    Options().Zoom1->SetText("100");
    Options().Center1->SetChecked(true);
    if (Dropped)
        OpenPicture1Click(this);
}

void TPrinterForm::Button5Click(TObject*)
{
    TSaveDialog* dialog = ViewForm->SaveDialog1;
    const std::string name = "*" + LowerCase(CurrentExt);
    dialog->Title = "Save Picture";
    dialog->FileName = name;
    dialog->Filter = "File (" + name + ")|" + name;
    // A bare name gets the picture's extension, which also tells the overwrite question the
    // kind that is written; the dialog opens in the folder of the picture last opened.
    dialog->DefaultExt = LowerCase(CurrentExt.substr(CurrentExt.empty() ? 0 : 1));
    dialog->InitialDir = PictureFolder();
    bool saved = false;
    if (dialog->Execute() && ViewForm->SaveCheck())
        // Written beside the target and renamed over it when complete, so a failed save leaves
        // an old file of that name as it was; a failure names the user's file and the reason.
        saved = ViewForm->WriteReplacing(dialog->FileName, [this](TStream& out) { SavePictureTo(PrintImage, out); });
    // The main window takes its last save folder from the dialog's file: it names the last
    // picture this window saved, never one that was not written.
    if (saved)
        savedPicture_ = dialog->FileName;
    else
        dialog->FileName = savedPicture_;
}

// --- Scanning

void TPrinterForm::GetScanner(TObject*)
{
    ScannerText = IntToStr(TWAIN_SelectImageSource(Handle()));
    if (ScannerText == "0")
        ShowMessage(" No scanner found. ");
    StoreSetting("Twain", ScannerText);
    ScannerText = ReadSetting("Twain");
    if (!NoScanner(ScannerText))
        SetAquireEnabled(true);
}

void TPrinterForm::AquireBtnClick(TObject*)
{
    ScannerText = ReadSetting("Twain");
    if (NoScanner(ScannerText))
        GetScanner(this);
    if (ScannerText == "0")
        return;
    // The window is activated again when the scan's own window goes, which reads the setting
    // into the scanner text anew: the scan file's path is kept apart for the scan.
    const std::string scanFile = TempFolder() + "Scan.bmp";
    ScannerText = scanFile;
    HDIB picture = TWAIN_LoadSourceManager() > 0 ? TWAIN_AcquireNative(Handle(), 0) : 0;
    if (picture > 0) {
        // Only a scan written whole becomes the picture; an older scan file is never taken
        // for this one.
        const bool written = TWAIN_WriteNativeToFilename(picture, scanFile) == 0;
        TWAIN_FreeNative(picture);
        if (written)
            LoadScan(scanFile);
    }
}

void TPrinterForm::LoadScan(const std::string& path)
{
    PrintImage->Picture().LoadFromFile(path);
    // The preview holds a bitmap now, whatever the main window showed before; and the scan
    // is the current file, so that the main window shows the scan when it is back, as after
    // a scan of its own, and not the file it showed before.
    CurrentExt = ".BMP";
    CurrentFileName = path;
    Options().Zoom1->SetText("100");
    Options().Center1->SetChecked(true);
    Zoom1Change(this);
}

// --- The print list

void TPrinterForm::PrintList()
{
    TPrinterOptions& o = Options();
    o.Close();
    P1->SetVisible(true);
    TListBox* list = o.ListBox1;
    for (int i = 0; i < list->Items().Count(); ++i) {
        if (ListCancel)
            continue;
        const std::string path = list->Items()[i];
        o.Zoom1->SetText("100");
        CurrentFileName = path;
        CurrentExt = KindOf(path);
        P1->SetCaption("File File " + IntToStr(i + 1) + "  " + ExtractFileName(path));
        if (FileExists(path)) {
            PrintImage->Picture().LoadFromFile(path);
            Zoom1Change(this);
            try {
                PrintBtnClick(this);
            } catch (const EAbort&) {
                // A print the user cancelled (Escape in "Print To File") ends the list there,
                // as its own Cancel does.
                break;
            }
        }
    }
    P1->SetVisible(false);
    ListCancel = false;
}

void TPrinterForm::Cancel1Click(TObject*) { ListCancel = true; }
