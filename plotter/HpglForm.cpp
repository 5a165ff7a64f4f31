#include "plotter/HpglForm.h"

#include "dxf/DxfView.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileUtils.h"
#include "platform/base/Streams.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Clipboard.h"
#include "plotter/Emf2Plt.h"
#include "plotter/Monitor.h"
#include "plotter/Plotters.h"
#include "plotter/Plt2Dxf.h"
#include "plotter/ReplacingFile.h"
#include "printing/Printers.h"
#include "viewer/GraphConv.h"
#include "viewer/Helpers.h"
#include "viewer/Main.h"

#include <cerrno>
#include <cmath>
#include <ctime>

TFormVariable<THpglForm> HpglForm;

std::shared_ptr<TMetafile> CadMetafile;
std::string CadMetafileComment;
std::string LastGoodFile;
std::string LastFileDate;
int32_t ViewerCancelled = 0;
int32_t MeasureStep = 0;
TMeasurePoint MeasureFirstPoint;

namespace {

// The drawing metafile's size.
constexpr int CadWidth = 2048;
constexpr int CadHeight = 1454;

const char* const OpenFilter =
    "All (*.plt;*.hpg;*.000;*.dxf;*.wmf;*.emf;*.wpg)|*.plt;*.hpg;*.000;*.dxf;*.wmf;*.emf;*.wpg|"
    "Pltfiles (*.plt;*.hpg;*.000)|*.plt;*.hpg;*.000|Dxffiles (*.dxf)|*.dxf|"
    "Metafiles (*.wmf;*.emf;*.wpg)|*.wmf;*.emf;*.wpg";

// Kinds of the open file by CurrentExt: raster pictures go back to the main window, metafiles
// are shown as they are, drawings through the drawing panel, everything else is HPGL.
bool IsRaster(const std::string& k) { return k == ".BMP" || k == ".ICO" || k == ".JPG" || k == ".GIF"; }
bool IsMetafileKind(const std::string& k) { return k == ".WMF" || k == ".EMF" || k == ".WPG"; }
bool IsDrawing(const std::string& k) { return k == ".DXF"; }
bool IsHpgl(const std::string& k) { return !IsRaster(k) && !IsMetafileKind(k) && !IsDrawing(k); }

int RoundInt(double v) { return int(Round(std::clamp(v, -2e9, 2e9))); }

std::string Fixed(double v, int digits) { return FloatToStrF(v, ffFixed, 8, digits); }

TLabel* BarLabel(TWinControl* parent, const std::string& name, const std::string& caption, int left)
{
    TLabel* l = new TLabel(parent);
    l->Name = name;
    l->SetCaption(caption);
    l->SetLeft(left);
    l->SetTop(2);
    return l;
}

// The picture on the zoom panel.
TPicture& Shown(TMonitor* monitor) { return monitor->PictureControl->Picture(); }

} // namespace

void FileDateText(const std::string& path, std::string& text)
{
    std::time_t age = path.empty() ? -1 : FileAge(path);
    text = age < 0 ? std::string() : DateTimeToStr(age);
}

void ShortPath(const std::string& path, std::string& text)
{
    text = GetShortName(path);
    if (text.empty())
        text = path;
}

THpglForm::THpglForm()
{
    Name = "HpglForm";
    SetCaption("Cad  Viewer:");
    Font().SetName("MS Sans Serif");
    Font().SetHeight(-11);
    SetBounds(448, 113, 557, 431);
    BuildComponents();
    BuildMenu();
    OnClose = std::bind_front(&THpglForm::FormClose, this);
    OnResize = std::bind_front(&THpglForm::FormResize, this);
    OnKeyDown = std::bind_front(&THpglForm::FormKeyDown, this);
    OnDropFiles = std::bind_front(&THpglForm::WMDropFiles, this);
    KeyPreview = true;
}

THpglForm::~THpglForm() = default;

void THpglForm::BuildComponents()
{
    auto click = [this](TObject* s) { Menu1Click(s); };
    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetAlign(alTop);
    Panel1->SetHeight(18);

    Menu1 = BarLabel(Panel1, "Menu1", "Menu", 8);
    Menu1->OnClick = click;
    Redraw1 = BarLabel(Panel1, "Redraw1", "", 8);
    Redraw1->SetVisible(false);
    Redraw1->OnClick = click;
    GaugeLabel = BarLabel(Panel1, "GaugeLabel", "100%", 51);
    GaugeLabel->SetAlignment(taCenter);
    GaugeLabel->SetColor(clNavy);
    GaugeLabel->Font().SetColor(clWhite);
    GaugeLabel->SetVisible(false);
    Measure1 = BarLabel(Panel1, "Measure1", "X = 00000 m/m.  Y = 00000 m/m.    Z = 00000 m/m.", 51);
    Measure1->SetVisible(false);
    Measure1->OnClick = click;

    DxfView = new TDxfView(this);
    DxfView->Name = "DxfView";
    DxfView->SetBounds(0, 0, 28, 28);
    DxfView->SetVisible(false);

    Monitor1 = new TMonitor(this);
    Monitor1->Name = "Monitor1";
    Monitor1->SetAlign(alClient);
    Monitor1->SetBevelInner(bvNone);
    Monitor1->SetBevelOuter(bvNone);
    Monitor1->SetColor(clGray);
    Monitor1->ZoomFactor = 1.25;
    Monitor1->OnMouseDown = std::bind_front(&THpglForm::FormMouseDown, this);
    Monitor1->OnMouseMove = std::bind_front(&THpglForm::FormMouseMove, this);

    PrinterSetupDialog = new TPrinterSetupDialog(this);
    Timer1 = new TTimer(this);
    Timer1->SetInterval(250);
    Timer1->SetOnTimer(std::bind_front(&THpglForm::Timer1Timer, this));
}

void THpglForm::BuildMenu()
{
    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->Name = "PopupMenu1";
    // An item chosen from the pop-up runs once the click on "Menu" is finished, as the class
    // library dispatches menu commands after the menu's own loop.
    auto click = [this](TObject* s) {
        if (inPopup_)
            chosen_ = s;
        else
            Menu1Click(s);
    };
    TMenuItem* root = PopupMenu1->Items();
    auto item = [&](TMenuItem* parent, const std::string& name, const std::string& caption) {
        return parent->AddItem(caption, click, name);
    };
    Open1 = item(root, "Open1", "Open");
    Export1 = item(root, "Export1", "Save As...");
    Export1->SetEnabled(false);
    Hpg1 = item(Export1, "Hpg1", "Hpg");
    Hpg1->SetVisible(false);
    Dxf1 = item(Export1, "Dxf1", "Dxf");
    Dxf1->SetVisible(false);
    Wmf1 = item(Export1, "Wmf1", "Emf / Wmf");
    ReSize1 = item(root, "ReSize1", "ReSize");
    Print1 = item(root, "Print1", "Print");
    Plot1 = item(root, "Plot1", "Plot");
    Scale1 = item(root, "Scale1", "Scale");
    for (TMenuItem* m : {ReSize1, Print1, Plot1, Scale1})
        m->SetEnabled(false);
    Options1 = item(root, "Options1", "Options");
    PenColor1 = item(Options1, "PenColor1", "PenColor");
    PenColor1->SetEnabled(false);
    Exit1 = item(root, "Exit1", "Exit (Cad View)");
    Exit2 = item(root, "Exit2", "Close (All)");
    // A sub-menu item's click reaches its parent first in no case: parents only open.
    Export1->OnClick = nullptr;
    Options1->OnClick = nullptr;
}

std::string THpglForm::OpenFile() const { return ViewForm->OpenDialog1->FileName; }

void THpglForm::SetOpenFile(const std::string& path) { ViewForm->OpenDialog1->FileName = path; }

void THpglForm::Reported(const std::function<void()>& step)
{
    try {
        step();
    } catch (const EAbort&) {
    } catch (const std::exception&) {
        Application->HandleException(std::current_exception());
    }
}

// --- Activation, close, size, keys -----------------------------------------------------------

void THpglForm::Activate()
{
    // A dialog of this window that closes activates it again; the work of the activation (a
    // new drawing, the pending file loaded again) belongs to each showing only once.
    if (!activated_) {
        activated_ = true;
        FormActivate(this);
    }
    TForm::Activate();
}

void THpglForm::FormActivate(TObject*)
{
    DragAcceptFiles(true);
    try {
        std::string width = ReadSetting("Width");
        if (!width.empty()) {
            SetBounds(StrToInt(ReadSetting("Left")), StrToInt(ReadSetting("Top")), StrToInt(width),
                      StrToInt(ReadSetting("Height")));
        } else {
            int w = RoundInt(Screen->Width() * 0.5);
            SetBounds(RoundInt((Screen->Width() - w) * 0.5), RoundInt((Screen->Height() - Height()) * 0.5), w,
                      Height());
        }
    } catch (const Exception&) {
        // A setting that is not a number leaves the window where it is.
    }
    ViewerOpened = -1;
    DxfView->ReaderIdle = -1;
    PltToDxfIdle = 1;
    HpglIdle = -1;
    PlotScale = 1;
    NewPlotSteps();
    CadMetafile = std::make_shared<TMetafile>();
    CadMetafile->SetWidth(CadWidth);
    CadMetafile->SetHeight(CadHeight);
    convertedCopy_.clear();
    // With nothing to show, nothing is open: the kind of the picture the main window showed
    // (a bitmap, say) would send this window back at its first refresh.
    if (!PlotFilePending && !IsMetafile)
        CurrentExt.clear();
    Menu1Click(this);
    if (PlotFilePending || IsMetafile) {
        CurrentExt = KindOf(OpenFile());
        DoDisable();
        DoEnable();
    } else {
        SetOpenFile("");
    }
    if (PlotFilePending) {
        RunFile();
    } else if (IsMetafile) {
        Shown(Monitor1).Assign(&ViewForm->Image1->Picture());
        Monitor1->ZoomToFit();
    }
    Menu1Click(this);
}

void THpglForm::FormClose(TObject*, TCloseAction&)
{
    // Running loads stop at their next step.
    ViewerOpened = -1;
    PltToDxfIdle = 1;
    DxfView->ReaderIdle = -1;
    HpglIdle = -1;
    StoreSetting("Width", IntToStr(Width()));
    StoreSetting("Height", IntToStr(Height()));
    StoreSetting("Left", IntToStr(Left()));
    StoreSetting("Top", IntToStr(Top()));
    StoreSetting("Moved", "0");
    CadMetafile.reset();
    FreeHpglCommands();
    PlotFilePending = false;
    // The main window shows what this window leaves on the clipboard.
    IsMetafile = true;
    activated_ = false;
    MeasureStep = 0;
}

void THpglForm::FormResize(TObject*)
{
    if (ParamStr(1) == "UnInstall")
        return;
    if (ClientWidth() < 315)
        SetClientWidth(315);
    int height = RoundInt(ClientWidth() * 0.71) + Panel1->Height() + 30;
    if (ClientHeight() != height)
        SetClientHeight(height);
}

void THpglForm::FormKeyDown(TObject*, WORD& Key, TShiftState)
{
    if (Key == VK_SPACE) {
        CloseAll = true;
        Close();
    }
}

// --- Menu1Click: prologue, commands, epilogue --------------------------------------------------

void THpglForm::Prologue(TObject* Sender)
{
    if (Sender == Menu1) {
        inPopup_ = true;
        chosen_ = nullptr;
        PopupMenu1->Popup(Left() + Panel1->Left() + 3, Top() + Height() + Panel1->Height() - ClientHeight() - 4);
        inPopup_ = false;
    }
    ViewerBounds = TViewerBounds{Left(), Top(), ClientWidth(), ClientHeight()};
    CentreMessageForm();
    PlotDriverMissing = 0;
    Screen->SetCursor(crHourGlass);
    Monitor1->Ready = 0;
    std::string now = DateTimeToStr(std::time(nullptr));
    size_t blank = now.find(' ');
    CadMetafileComment = blank == std::string::npos ? now : now.substr(blank + 1) + " - " + now.substr(0, blank);
    ViewForm->OpenDialog1->InitialDir = ReadSetting("OpenPlt");
    ViewForm->OpenDialog1->Filter = OpenFilter;
    TPicture& picture = Shown(Monitor1);
    if (picture.Width() > CadWidth || picture.Height() > CadHeight) {
        // A larger picture is drawn again at the drawing's size.
        FitRatioX = (long double)CadWidth / picture.Width();
        FitRatioY = (long double)CadHeight / picture.Height();
        FitFactor = FitRatioX <= FitRatioY ? FitRatioX : FitRatioY;
        ResizeMetafile(Monitor1->PictureControl, RoundInt(double(picture.Width() * FitFactor)),
                       RoundInt(double(picture.Height() * FitFactor)));
    }
}

void THpglForm::Menu1Click(TObject* Sender)
{
    Prologue(Sender);
    TObject* chosen = Sender == Menu1 ? chosen_ : nullptr;
    chosen_ = nullptr;

    if (Sender == ReSize1 || Sender == Plot1) {
        DoDisable();
        Redraw1->SetVisible(false);
        Reported([&] {
            // The steps of the plot on show went with a load that was cancelled or failed since:
            // it is read again, so that the pass writes the plot the window shows.
            if (HpglFileName != OpenFile() && FileExists(OpenFile()))
                PlotHpglFile(OpenFile(), OptionForm->Canvas());
            ShowPlotOptions(Sender == ReSize1 ? 1 : 2);
        });
        Redraw1->SetVisible(true);
        DoEnable();
        if (Sender == ReSize1 && ResizeRequested != 0) {
            // The written plot is opened in place of the old one; a name that is no file of
            // the open file's folder (a port) leaves the window as it is.
            std::string written = OptionForm->Edit2->Text();
            if (written.empty() || written[0] != '/')
                written = ExtractFilePath(OpenFile()) + written;
            if (FileExists(written)) {
                SetOpenFile(written);
                CurrentExt = KindOf(OpenFile());
                PlotScale = 1;
                RunFile();
            }
            ResizeRequested = 0;
        }
    }
    if (Sender == PenColor1)
        Reported([] { ShowPlotOptions(3); });
    if (Sender == Scale1)
        Reported([] { ShowPlotOptions(4); });
    if (Sender == Open1 && ViewForm->OpenDialog1->Execute()) {
        CurrentExt = KindOf(OpenFile());
        PlotScale = 1;
        if (!IsRaster(CurrentExt))
            RunFile();
    }
    if (Sender == Measure1) {
        MeasureStep = 1;
        Screen->SetCursor(crCross);
        Measure1->SetCaption("First Point");
        Monitor1->Ready = -1;
        // The cross stays for the measurement: no epilogue.
        return;
    }
    if (Sender == Dxf1)
        ExportDxf();
    if (Sender == Wmf1)
        ExportMetafile();
    CloseAll = true;
    if (Sender == Exit2)
        Close();
    if (Sender == Exit1) {
        if (TGraphic* graphic = Shown(Monitor1).Graphic())
            Clipboard().Assign(graphic);
        CloseAll = false;
        Close();
    }
    if (IsRaster(CurrentExt)) {
        CloseAll = false;
        Close();
    }
    if (Sender == Redraw1 && Redraw1->Caption() == "Cancel")
        CancelRun();
    if (Sender == Hpg1)
        ExportHpgl();
    if (Sender == Print1)
        PrintPicture();
    Epilogue();

    if (chosen)
        Menu1Click(chosen);
}

void THpglForm::Epilogue()
{
    ViewerPrintIdle = -1;
    if (DxfView->IsEmpty != 0) {
        // A drawing that lists nothing is not shown.
        SetOpenFile(LastGoodFile);
        CurrentExt = KindOf(LastGoodFile);
        DxfView->IsEmpty = 0;
    }
    ShowCaption();
    std::string file = OpenFile();
    if (!file.empty() && FileExists(file)) {
        std::string folder = IncludeTrailingPathDelimiter(ExtractFileDir(ExpandFileName(file)));
        if (folder != GetWinDir() + "/Temp/")
            StoreSetting("OpenPlt", folder);
        SetCurrentDir(folder);
    }
    if (HpglUnknownCommand != 0) {
        if (!convertedCopy_.empty() && file == convertedCopy_) {
            // The converted copy still holds what the loader cannot read: converting it again
            // would never end.
            HpglUnknownCommand = 0;
            ShowMessage("Can not Load " + ExtractFileName(file));
            BackToLastGood();
        } else {
            RunFile();
            HpglUnknownCommand = 0;
        }
        Menu1Click(this);
    }
    PltToDxfProgress.clear();
    DxfView->ProgressText.clear();
    HpglProgress.clear();
    PlotFactor = 1;
    Screen->SetCursor(crDefault);
    Monitor1->Ready = -1;
    Application->ProcessMessages();
}

void THpglForm::ShowCaption()
{
    std::string name = ExtractFileName(OpenFile());
    if (IsMetafileKind(CurrentExt) || IsDrawing(CurrentExt)) {
        SetCaption("Cad Viewer:  File = " + name + ".");
        return;
    }
    std::string size = PaperFormat.empty() ? std::string() : "  PlotSize = " + PaperFormat + ":";
    SetCaption("Cad Viewer:" + size + "  File = " + name + ".");
}

void THpglForm::BackToLastGood()
{
    // What the loader met in the file given up on does not concern the one shown.
    HpglUnknownCommand = 0;
    SetOpenFile(LastGoodFile);
    CurrentExt = KindOf(LastGoodFile);
    if (IsHpgl(CurrentExt) && !LastGoodFile.empty() && LastGoodFile != HpglFileName) {
        // The paper format in the caption is that of the plot on show.
        HpglFileName.clear();
    }
}

void THpglForm::CancelRun()
{
    HpglIdle = -1;
    DxfView->ReaderIdle = -1;
    PltToDxfIdle = 1;
    ViewerOpened = -1;
    ViewerCancelled = -1;
    SetOpenFile(LastGoodFile);
    CurrentExt = KindOf(LastGoodFile);
    DoDisable();
    DoEnable();
}

// --- Showing a file ----------------------------------------------------------------------------

void THpglForm::RunFile()
{
    DoDisable();
    std::string date;
    FileDateText(OpenFile(), date);
    if (date != LastFileDate) {
        // A changed file is read again. The last good file stays: it is what the window falls
        // back to when this file fails, and what the zoom panel still shows.
        HpglFileName.clear();
    }
    LastFileDate = date;

    std::string file = OpenFile();
    const std::string kind = CurrentExt;
    try {
        if (kind == ".WPG") {
            ViewForm->Wpg2Wmf();
            std::string emf = GetWinDir() + "/Temp/Temp.emf";
            if (FileExists(emf)) {
                Monitor1->LoadPicture(emf);
                LastGoodFile = file;
            } else {
                BackToLastGood();
            }
            Menu1Click(this);
        } else if (kind == ".WMF" || kind == ".EMF") {
            Monitor1->LoadPicture(file);
            LastGoodFile = file;
        } else if (!IsRaster(kind)) {
            const bool hpgl = IsHpgl(kind);
            if (hpgl) {
                bool converted = false;
                std::string loaded = TestFile(file, [this, &converted] {
                    converted = true;
                    DoDisable();
                    Redraw1->SetCaption("Wait");
                    SetCaption("Cad  Viewer:  Load: " + ExtractFileName(OpenFile()));
                    Application->ProcessMessages();
                });
                // The load that follows can be cancelled.
                Redraw1->SetCaption("Cancel");
                if (converted)
                    convertedCopy_ = loaded;
                file = loaded;
                if (file.empty()) {
                    // "Can not Load" was shown: the window stays with what it showed.
                    BackToLastGood();
                } else {
                    SetOpenFile(file);
                }
            }
            if (!file.empty()) {
                // The metafile stays alive to the end of the load even when the window closes
                // meanwhile.
                std::shared_ptr<TMetafile> metafile = CadMetafile;
                if (!metafile)
                    throw EAbort("");
                PlotCanvasWidth = metafile->Width();
                {
                    TMetafileCanvas canvas(*metafile, nullptr, "Morvantis.exe", CadMetafileComment);
                    if (ViewerCancelled == 0) {
                        if (hpgl)
                            PlotHpglFile(file, canvas);
                        else
                            DxfView->LoadFile(file, CadWidth, CadHeight, &canvas);
                    }
                }
                // A plot stopped at a command outside the loader's dialect is converted by the
                // refresh that follows; it is shown only then.
                bool drawn = ViewerCancelled == 0 && DxfView->IsEmpty == 0 && !(hpgl && HpglUnknownCommand != 0);
                if (drawn && CadMetafile == metafile) {
                    LastGoodFile = file;
                    std::string cad = GetWinDir() + "/Temp/Cad.emf";
                    metafile->SaveToFile(cad);
                    // The zoom panel shows the file just written. Its records are still in
                    // memory, exactly as the file holds them: the panel's picture takes them
                    // over rather than reading and decoding the file again, and the metafile
                    // keeps only its size for the next drawing, so the drawing is held once.
                    auto written = std::make_unique<TMetafile>();
                    written->Assign(metafile.get());
                    metafile->Clear();
                    metafile->SetWidth(CadWidth);
                    metafile->SetHeight(CadHeight);
                    Monitor1->LoadPicture(cad, std::move(written));
                    if (hpgl && PlotOutputPending == 0 && (PlotMaxX > 47544 || PlotMaxY > 33644))
                        ShowMessage("                Warning!\n\r\n\rPlotterFormat bigger then A0.");
                }
            }
        }
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        // The failure is told, and the window goes back to what it shows.
        HpglIdle = -1;
        ShowMessage("Can not Load " + ExtractFileName(file) + "\n\r" + e.what());
        BackToLastGood();
    }
    CurrentExt = KindOf(OpenFile());
    DoEnable();
    ViewerCancelled = 0;
    Menu1Click(this);
}

void THpglForm::DoDisable()
{
    DragAcceptFiles(false);
    Redraw1->SetVisible(false);
    Menu1->SetVisible(false);
    Measure1->SetVisible(false);
    Hpg1->SetVisible(false);
    for (TMenuItem* m : {Scale1, PenColor1, Plot1, Dxf1, ReSize1, Print1, Export1})
        m->SetEnabled(false);
    if (IsHpgl(CurrentExt)) {
        Redraw1->SetCaption("Cancel");
        Redraw1->SetVisible(true);
    }
    Application->ProcessMessages();
}

void THpglForm::DoEnable()
{
    const std::string& k = CurrentExt;
    Menu1->SetVisible(true);
    Dxf1->SetVisible(false);
    Options1->SetVisible(false);
    Export1->SetEnabled(k == ".WPG");
    if (!IsMetafileKind(k)) {
        Measure1->SetCaption("Measure");
        Measure1->SetVisible(true);
        Export1->SetEnabled(true);
    }
    if (IsHpgl(k)) {
        Monitor1->ButtonBar->SetVisible(true);
        for (TMenuItem* m : {Scale1, PenColor1, Plot1, ReSize1})
            m->SetEnabled(true);
        Hpg1->SetVisible(false);
        Dxf1->SetVisible(true);
        Dxf1->SetEnabled(true);
        Options1->SetVisible(true);
    }
    Print1->SetEnabled(!k.empty());
    Redraw1->SetVisible(false);
    DragAcceptFiles(true);
    if (FileExists(PrinterDriverDir + "/Hpplot.drv")) {
        Hpg1->SetVisible(true);
        Dxf1->SetVisible(true);
        Options1->SetVisible(true);
        Export1->SetEnabled(true);
        Wmf1->SetEnabled(k != ".WMF" && k != ".EMF");
        Hpg1->SetEnabled(IsMetafileKind(k) || IsDrawing(k));
    }
    if (Visible())
        SetFocus();
}

void THpglForm::WMDropFiles(TObject*, const std::vector<std::string>& Files)
{
    SetOpenFile("");
    if (!Files.empty()) {
        std::string path;
        ShortPath(Files.front(), path);
        SetOpenFile(path);
        CurrentExt = KindOf(path);
    }
    if (IsRaster(CurrentExt)) {
        CloseAll = false;
        Close();
        return;
    }
    PlotScale = 1;
    Menu1Click(this);
    if (!OpenFile().empty())
        RunFile();
    Menu1Click(this);
}

// --- Mouse: units under the pointer and measuring ------------------------------------------------

void THpglForm::FormMouseMove(TObject*, TShiftState, int X, int Y)
{
    if (Monitor1->Ready != 0 && Monitor1->BandValid != 0) {
        // A drag zooms: it ends a measurement.
        Measure1->SetCaption("Measure");
        MeasureStep = 0;
        Application->ProcessMessages();
    }
    const std::string& k = CurrentExt;
    if (IsMetafileKind(k)) {
        Monitor1->PixelLabel->SetCaption(Monitor1->PixelText);
        Monitor1->ZoomLabel->SetCaption(Monitor1->ZoomText);
    } else if (IsHpgl(k)) {
        int height = Monitor1->PictureControl->Height();
        Monitor1->PixelLabel->SetCaption("PlotUnit: X= " + IntToStr(RoundInt(X * UnitsPerPixel)) +
                                         "  Y= " + IntToStr(RoundInt((height - Y - 1) * UnitsPerPixel)));
        Monitor1->ZoomLabel->SetCaption(ScaleText);
    } else {
        DxfView->DisplayRatio = Monitor1->DisplayScale;
        double ratio = DxfView->DisplayRatio != 0 ? DxfView->DisplayRatio : 1;
        DxfView->PixelToWorld(TPoint{RoundInt(X / ratio), RoundInt(Y / ratio)}, DxfView->WorldPoint.x,
                              DxfView->WorldPoint.y);
        Monitor1->PixelLabel->SetCaption("DrawUnit: X= " + Fixed(DxfView->WorldPoint.x, 3) +
                                         "  Y= " + Fixed(DxfView->WorldPoint.y, 3));
        Monitor1->ZoomLabel->SetCaption("");
    }
    if (HpglIdle != 0) {
        // Plot units under the pointer and measured distances follow the shown size.
        PlotCanvasWidth = Monitor1->PictureControl->Width();
        CalcPlotScale();
    }
}

void THpglForm::FormMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    if (Monitor1->Ready == 0 || Monitor1->BandValid != 0 || Button != mbLeft || !Measure1->Visible())
        return;
    ++MeasureStep;
    Measure1->SetCaption("First Point");
    const bool hpgl = IsHpgl(CurrentExt);
    if (MeasureStep == 2) {
        Measure1->SetCaption("Second Point.");
        if (hpgl)
            MeasureFirstPoint = TMeasurePoint{double(X), double(Y)};
        else
            MeasureFirstPoint = TMeasurePoint{DxfView->WorldPoint.x, DxfView->WorldPoint.y};
    }
    if (MeasureStep == 3) {
        double dx, dy;
        if (hpgl) {
            dx = std::fabs(X - MeasureFirstPoint.x) * UnitsPerPixel * 0.025 * PlotScale;
            dy = std::fabs(Y - MeasureFirstPoint.y) * UnitsPerPixel * 0.025 * PlotScale;
        } else {
            dx = std::fabs(DxfView->WorldPoint.x - MeasureFirstPoint.x);
            dy = std::fabs(DxfView->WorldPoint.y - MeasureFirstPoint.y);
        }
        double z = std::sqrt(dx * dx + dy * dy);
        Measure1->SetCaption("X = " + Fixed(dx, 1) + " m/m.  " + "Y = " + Fixed(dy, 1) + " m/m.  " +
                             "Z = " + Fixed(z, 1) + " m/m.");
        MeasureStep = 0;
    }
}

// --- Progress ------------------------------------------------------------------------------------

void THpglForm::Timer1Timer(TObject*)
{
    if (PlotOutputPending != 0)
        Redraw1->SetCaption("");
    // The plot-file converter runs: the window waits for it.
    if (Redraw1->Caption() == "Wait")
        return;
    bool idle =
        HpglIdle != 0 && DxfView->ReaderIdle != 0 && PltToDxfIdle != 0 && ViewerPrintIdle != 0 && ViewerOpened != 0;
    GaugeLabel->SetVisible(!idle);
    std::string text = GaugeLabel->Caption();
    if (ViewerPrintIdle == 0)
        text = "   Printing in progress   ";
    if (HpglIdle == 0)
        text = "   " + HpglProgress + "   ";
    if (PltToDxfIdle == 0)
        text = "   " + PltToDxfProgress + "   ";
    if (DxfView->ReaderIdle == 0)
        text = "   " + DxfView->ProgressText + "   ";
    GaugeLabel->SetCaption(text);
}

// --- Exports and printing ------------------------------------------------------------------------

bool THpglForm::AskExportFile(const std::string& ext, const std::string& filter)
{
    TSaveDialog* dialog = ViewForm->SaveDialog1;
    std::string name = OpenFile();
    ChangeExt(name, ext);
    dialog->FileName = name;
    dialog->Filter = filter;
    if (!dialog->Execute())
        return false;
    // SaveCheck takes the chosen file's kind as CurrentExt; the open file keeps its own.
    std::string kept = CurrentExt;
    bool allowed = ViewForm->SaveCheck();
    CurrentExt = kept;
    return allowed;
}

void THpglForm::ExportDxf()
{
    if (!AskExportFile(".dxf", "DxfFiles (*.dxf)|*.dxf"))
        return;
    std::string target = ViewForm->SaveDialog1->FileName;
    std::string kind = CurrentExt;
    DoDisable();
    CurrentExt = kind;
    Redraw1->SetCaption("Wait ");
    Redraw1->SetVisible(true);
    SetCaption("Cad  Viewer:  Convert " + ExtractFileName(OpenFile()) + " to " + ExtractFileName(target) + ".");
    Application->ProcessMessages();
    Reported([&] {
        if (IsHpgl(kind)) {
            ConvertPltToDxf(OpenFile(), target);
        } else if (TGraphic* graphic = Shown(Monitor1).Graphic()) {
            std::string plot = GetWinDir() + "/Temp/Temp.plt";
            Emf2Plt(*graphic, plot);
            if (PlotDriverMissing == 0)
                ConvertPltToDxf(plot, target);
        }
    });
    DoEnable();
}

void THpglForm::ExportMetafile()
{
    if (!AskExportFile(".emf", "MetaFiles (*.wmf;*.emf)|*.wmf;*.emf"))
        return;
    std::string target = ViewForm->SaveDialog1->FileName;
    Reported([&] {
        if (CurrentExt == ".WPG") {
            std::string emf = GetWinDir() + "/Temp/Temp.emf";
            errno = 0;
            if (!RenameFile(emf, target))
                RaiseFileError("Cannot save", target, errno != 0 ? errno : EACCES);
            return;
        }
        TGraphic* graphic = Shown(Monitor1).Graphic();
        if (!graphic)
            return;
        // The picture keeps its own metafile form whatever the extension chosen; the old file
        // gives way only to a complete new one.
        TMemoryStream bytes;
        graphic->SaveToStream(bytes);
        TReplacingFile file(target);
        file.Write(std::string(reinterpret_cast<const char*>(bytes.Memory()), size_t(bytes.Size())));
        file.Commit();
    });
}

void THpglForm::ExportHpgl()
{
    if (!AskExportFile(".hpg", "HpgFiles (*.hpg)|*.hpg"))
        return;
    std::string target = ViewForm->SaveDialog1->FileName;
    DoDisable();
    Redraw1->SetCaption("Wait ");
    Redraw1->SetVisible(true);
    SetCaption("Cad  Viewer:  Convert " + ExtractFileName(OpenFile()) + " to " + ExtractFileName(target) + ".");
    Application->ProcessMessages();
    Reported([&] {
        if (TGraphic* graphic = Shown(Monitor1).Graphic())
            Emf2Plt(*graphic, target);
    });
    DoEnable();
}

void THpglForm::PrintPicture()
{
    TPrinter* printer = SharedPrinter();
    Reported([&] { printer->SetPageOrientation(poLandscape); });
    if (!PrinterSetupDialog->Execute())
        return;
    ViewerPrintIdle = 0;
    Screen->SetCursor(crHourGlass);
    DoDisable();
    Redraw1->SetCaption("Wait ");
    SetCaption("Cad  Viewer:  Print " + ExtractFileName(OpenFile()));
    Application->ProcessMessages();
    Reported([&] {
        PlotCanvasWidth = printer->PageWidthPx();
        printer->StartJob();
        try {
            int pageWidth = printer->PageWidthPx(), pageHeight = printer->PageHeightPx();
            TCanvas& canvas = printer->JobCanvas();
            if (IsMetafileKind(CurrentExt)) {
                if (TGraphic* graphic = Shown(Monitor1).Graphic())
                    canvas.Draw(RoundInt((pageWidth - graphic->Width()) * 0.5),
                                RoundInt((pageHeight - graphic->Height()) * 0.5), graphic);
            } else if (IsDrawing(CurrentExt)) {
                // The drawing is recorded at the page's size and the recording played onto the
                // page, as the window shows it: playing bounds the work to what covering the
                // page a fixed number of times costs, as on the screen, however many times a few
                // kilobytes of nested block references would cover it when drawn straight.
                TMetafile page;
                page.SetWidth(pageWidth);
                page.SetHeight(pageHeight);
                {
                    TMetafileCanvas recording(page, nullptr);
                    DxfView->DrawOn(pageWidth, pageHeight, &recording);
                }
                canvas.StretchDraw(Rect(0, 0, pageWidth, pageHeight), &page);
            } else {
                // Centred on the sheet, since ViewerPrintIdle is 0.
                PlotCanvasWidth = pageWidth;
                RedrawHpgl(canvas);
            }
        } catch (...) {
            // The job ends with what it has; the error is told afterwards.
            try {
                printer->FinishJob();
            } catch (const std::exception&) {
            }
            throw;
        }
        printer->FinishJob();
    });
    DoEnable();
}
