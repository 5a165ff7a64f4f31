#include "viewer/Main.h"

#include "dxf/DxfReadAhead.h"
#include "gif/GifPainter.h"
#include "gif/GifPicture.h"
#include "platform/base/CommandLine.h"
#include "platform/base/FileUtils.h"
#include "platform/base/Masks.h"
#include "platform/base/SysUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Bmp.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Jpeg.h"
#include "platform/graphics/Metafile.h"
#include "platform/scan/Twain.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Processes.h"
#include "platform/system/Registry.h"
#include "platform/system/Resources.h"
#include "platform/system/WindowList.h"
#include "platform/system/WindowsInstall.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Threads.h"
#include "plotter/HpglForm.h"
#include "printing/PrinterForm.h"
#include "viewer/Ants.h"
#include "viewer/Associations.h"
#include "viewer/BGForm.h"
#include "viewer/Bmp2Tiff.h"
#include "viewer/Embedded.h"
#include "viewer/Fit.h"
#include "viewer/GifJpgConv.h"
#include "viewer/GifUnit.h"
#include "viewer/GraphConv.h"
#include "viewer/JpgUnit.h"
#include "viewer/ResizeUnit.h"
#include "viewer/RotateUnit.h"
#include "viewer/RunF.h"
#include "viewer/TickClock.h"
#include "viewer/Wallpaper.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

TViewForm* ViewForm = nullptr;

std::string CurrentFileName;
std::string CurrentExt;
int ScreenDepth = 32;
long double FitRatioX = 0;
long double FitRatioY = 0;
long double FitFactor = 100;
bool CloseAll = false;
bool PlotFilePending = false;
bool IsMetafile = false;
std::string PrinterDriverDir;
std::string LogoSysFile;
bool SlideShowOn = false;

namespace {

// A close that arrived inside a picture operation; the command closes the window at its end.
bool CloseAfterOperation = false;

std::string TempDir() { return GetWindowsDir() + "/Temp/"; }

const char* BitCountText(int bits)
{
    switch (bits) {
    case 1: return "1 Bit Black/White";
    case 4: return "4 Bit 16 Colors";
    case 8: return "8 Bit 256 Colors";
    case 15: return "15 Bit True Colors";
    case 16: return "16 Bit True Colors";
    case 24: return "24 Bit True Colors";
    case 32: return "32 Bit True Colors";
    default: return nullptr;
    }
}

bool IsPlotKind(const std::string& kind)
{
    return kind == ".DXF" || kind == ".PLT" || kind == ".000" || kind == ".HPG";
}

} // namespace

void SavePictureTo(TImage* image, TStream& stream)
{
    if (TGraphic* graphic = image->Picture().Graphic())
        graphic->SaveToStream(stream);
}

std::string KindOf(const std::string& fileName) { return UpperCase(ExtractFileExt(fileName)).substr(0, 4); }

namespace {

// The kind the main window opens and describes a file as: ".jpeg" is registered as a JPEG
// picture beside ".jpg", but its first four characters name no kind, so it opens as ".JPG".
std::string ShownKindOf(const std::string& fileName)
{
    return UpperCase(ExtractFileExt(fileName)) == ".JPEG" ? ".JPG" : KindOf(fileName);
}

} // namespace

// --- TFolderList

void TFolderList::SetDirectory(const std::string& dir)
{
    directory_ = ExcludeTrailingPathDelimiter(dir);
    items_.clear();
    for (const std::string& name : ListFiles(IncludeTrailingPathDelimiter(directory_) + "*", faAnyFile & ~faDirectory))
        if (MatchesMaskList(name, Mask))
            items_.push_back(name);
    // A file list box shows its entries sorted without regard to case.
    std::sort(items_.begin(), items_.end(),
              [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

int TFolderList::IndexOf(const std::string& name) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i], name))
            return int(i);
    return -1;
}

// --- TViewForm

TViewForm::TViewForm()
{
    Name = "ViewForm";
    SetCaption("Morvantis");
    SetBorderStyle(bsNone);
    SetBorderIcons(0);
    SetColor(clGray);
    SetPosition(poScreenCenter);
    Font().SetName("MS Sans Serif");
    SetClientWidth(395);
    SetClientHeight(238);
    KeyPreview = true;

    BuildPictureArea();
    BuildMenuBarAndSplash();
    BuildGauge();
    BuildDialogs();
    BuildMenus();
    BuildTimers();

    OnClose = std::bind_front(&TViewForm::FormClose, this);
    OnKeyDown = std::bind_front(&TViewForm::FormKeyDown, this);
    OnDropFiles = std::bind_front(&TViewForm::WMDropFiles, this);
    OnNcHitTest = std::bind_front(&TViewForm::NcHitTest, this);
    // Start-up runs when the window is shown, first and again after the print or plotter
    // window hid it; focus coming back from the program's own dialogs is no new start.
    OnShow = [this](TObject*) { startupPending_ = true; };
}

// The picture over its white backdrop, and the JPEG copy for small screens; the mouse works
// alike on all of them.
void TViewForm::BuildPictureArea()
{
    ClientArea = new TPaintBox(this);
    ClientArea->Name = "ClientArea";
    ClientArea->SetAlign(alClient);
    ClientArea->SetColor(clWhite);
    ClientArea->OnPaint = [this](TObject*) {
        TCanvas& c = ClientArea->Canvas();
        c.Brush().SetColor(clWhite);
        c.Brush().SetStyle(bsSolid);
        c.FillRect(ClientArea->ClientRect());
    };

    Image2 = new TImage(this);
    Image2->Name = "Image2";
    Image2->SetAlign(alClient);
    Image2->SetStretch(true);
    Image2->SetVisible(false);

    Image1 = new TImage(this);
    Image1->Name = "Image1";
    Image1->SetAlign(alClient);
    Image1->SetCenter(true);
    Image1->SetStretch(true);
    Image1->OnProgress = std::bind_front(&TViewForm::Image1Progress, this);

    for (TControl* c : std::initializer_list<TControl*>{Image1, Image2, ClientArea}) {
        c->OnMouseDown = std::bind_front(&TViewForm::FormMouseDown, this);
        c->OnMouseMove = std::bind_front(&TViewForm::FormMouseMove, this);
    }
    OnMouseDown = std::bind_front(&TViewForm::FormMouseDown, this);
    OnMouseMove = std::bind_front(&TViewForm::FormMouseMove, this);
}

// The menu bar shown before the first picture, and the splash over it.
void TViewForm::BuildMenuBarAndSplash()
{
    Panel1 = new TPanel(this);
    Panel1->Name = "Panel1";
    Panel1->SetAlign(alTop);
    Panel1->SetHeight(20);
    Label1 = new TLabel(Panel1);
    Label1->Name = "Label1";
    Label1->SetCaption("  Menu");
    Label1->SetBounds(0, 3, 60, 14);
    Label1->OnClick = std::bind_front(&TViewForm::Label1Click, this);

    Panel2 = new TPanel(this);
    Panel2->Name = "Panel2";
    Panel2->SetBounds(0, 0, 395, 240);
    Panel2->SetBevelOuter(bvNone);
    Panel2->OnClick = std::bind_front(&TViewForm::Label1Click, this);
    Image3 = new TImage(Panel2);
    Image3->Name = "Image3";
    Image3->SetAlign(alClient);
    Image3->SetStretch(true);
    Image3->OnClick = std::bind_front(&TViewForm::Label1Click, this);
    Label2 = new TLabel(Panel2);
    Label2->Name = "Label2";
    Label2->SetAutoSize(false);
    Label2->SetAlignment(taCenter);
    Label2->SetTransparent(true);
    Label2->SetBounds(0, 200, 395, 20);
    Label2->Font().SetColor(clWhite);
    Label2->OnClick = std::bind_front(&TViewForm::Label1Click, this);
    BuildSplash();
}

// The pie that shows how far a picture has loaded.
void TViewForm::BuildGauge()
{
    Panel3 = new TPanel(this);
    Panel3->Name = "Panel3";
    Panel3->SetBounds(0, 0, 36, 36);
    Panel3->SetColor(clGreen);
    Panel3->Font().SetStyle(fsBold);
    Panel3->SetVisible(false);
    Gauge = new TGauge(Panel3);
    Gauge->Name = "Gauge";
    Gauge->SetBounds(2, 2, 32, 32);
    Gauge->SetKind(gkPie);
    Gauge->SetForeColor(clNavy);
}

// The Open and Save dialogs with their filters; the print and plotter windows use them too.
void TViewForm::BuildDialogs()
{
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->Filter =
        "All (*.bmp;*.ico;*.emf;*.wmf;*.wpg;*.gif;*.jpg;*.plt;*.hpg;*.000;*.dxf;*.tif)|"
        "*.bmp;*.ico;*.emf;*.wmf;*.wpg;*.gif;*.jpg;*.plt;*.hpg;*.000;*.dxf;*.tif|"
        "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|MetaFiles (*.emf;*.wmf;*.wpg)|*.emf;*.wmf;*.wpg|"
        "GifFiles (*.gif)|*.gif|JPegFiles (*.jpg)|*.jpg|PltFiles(*.plt;*.hpg;*.000)|*.plt;*.hpg;*.000|"
        "DxfFiles(*.dxf)|*.dxf|TiffFiles(*.tif)|*.tif";
    OpenDialog1->Title = "Open Picture";
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->Filter = "All (*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg;*.plt;*.hpg;*.000;*.dxf)|"
                          "*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg;*.plt;*.hpg;*.000;*.dxf|"
                          "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
                          "Metafiles (*.wmf)|*.wmf|Giffiles (*.gif)|*.gif|JPegfiles (*.jpg)|*.jpg|"
                          "PltFiles(*.plt;*.hpg;*.000)|*.plt;*.hpg;*.000|DxfFiles(*.dxf)|*.dxf";
    SaveDialog1->Title = "Save Picture As...";
}

// Move mode and plot files on the slow timer; the selection frame and the slide show on the
// fast one.
void TViewForm::BuildTimers()
{
    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1000);
    Timer1->SetOnTimer(std::bind_front(&TViewForm::Timer1Timer, this));
    Timer2 = new TTimer(this);
    Timer2->SetInterval(100);
    Timer2->SetOnTimer(std::bind_front(&TViewForm::Timer2Timer, this));
}

std::unique_ptr<TBitmap> DrawSplash()
{
    // A dusk sky with the program's name.
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(395, 240);
    // The sky's rows are filled straight into the bitmap's pixels (blue, green, red).
    for (int y = 0; y < 240; ++y) {
        const uint8_t r = uint8_t(20 + y * 180 / 240), g = uint8_t(30 + y * 90 / 240), b = uint8_t(110 - y * 50 / 240);
        uint8_t* row = bmp->ScanLine(y);
        for (int x = 0; x < 395; ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    TCanvas& c = bmp->Canvas();
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("Times New Roman");
    c.Font().SetHeight(-48);
    c.Font().SetStyle(fsBold | fsItalic);
    c.Font().SetColor(RGB(255, 230, 150));
    int w = c.TextWidth("Morvantis");
    c.TextOut((395 - w) / 2, 70, "Morvantis");
    c.Font().SetHeight(-13);
    c.Font().SetStyle(0);
    c.Font().SetColor(clWhite);
    const char* line = "Pictures, plots and drawings";
    c.TextOut((395 - c.TextWidth(line)) / 2, 140, line);
    return bmp;
}

void TViewForm::BuildSplash()
{
    // The program carries the splash drawn when it was built (its fonts cost the start
    // several milliseconds), and shows it from where it lies in the program's file; without
    // it the splash is drawn here.
    std::unique_ptr<TBitmap> bmp;
    if (TResourceData splash = FindResourceData("Splash")) {
        try {
            bmp = std::make_unique<TBitmap>();
            bmp->LoadFromResidentMemory(splash.Data, splash.Size);
        } catch (const Exception&) {
            bmp.reset();
        }
    }
    if (!bmp)
        bmp = DrawSplash();
    Image3->Picture().SetGraphic(std::move(bmp));
}

void TViewForm::BuildMenus()
{
    auto click = std::bind_front(&TViewForm::Desktop1Click, this);
    auto add = [&](TMenuItem* parent, const std::string& caption, const std::string& name) {
        return parent->AddItem(caption, click, name);
    };

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->Name = "PopupMenu1";
    PopupMenu1->OnPopup = std::bind_front(&TViewForm::PopupMenu1Popup, this);
    TMenuItem* m = PopupMenu1->Items();
    N2 = add(m, "&Open", "N2");
    NextPicture1 = add(m, "Next Picture       -->", "NextPicture1");
    PrevPicture1 = add(m, "Prev Picture      <--", "PrevPicture1");
    SlideShow1 = add(m, "Slide Show         S", "SlideShow1");
    Copy1 = add(m, "Copy", "Copy1");
    Paste1 = add(m, "Paste", "Paste1");
    Paste1->SetEnabled(false);
    SendtoPaint1 = add(m, "Edit", "SendtoPaint1");
    Acquire2 = m->AddItem("Acquire", {}, "Acquire2");
    Device1 = add(Acquire2, "Acquire", "Device1");
    CopytoPrinter1 = add(Acquire2, "Copy to Printer", "CopytoPrinter1");
    ScannerSelect2 =
        Acquire2->AddItem("Scanner Select", std::bind_front(&TViewForm::GetScanner, this), "ScannerSelect2");
    CadView2 = add(m, "CadView", "CadView2");
    Print1 = add(m, "Print", "Print1");
    N4 = m->AddItem("Set as Walpaper", {}, "N4");
    N4->SetEnabled(false);
    N5 = add(N4, "Screen Center", "N5");
    N6 = add(N4, "Set as Tilling", "N6");
    N7 = add(N4, "Stretch", "N7");
    N8 = m->AddItem("Save as", {}, "N8");
    Bmp1 = add(N8, "Bmp", "Bmp1");
    Wmf1 = add(N8, "Wmf", "Wmf1");
    Emf1 = add(N8, "Emf", "Emf1");
    Jpg1 = add(N8, "Jpg", "Jpg1");
    Gif1 = add(N8, "Gif", "Gif1");
    Tif1 = add(N8, "Tif", "Tif1");
    Logosys1 = N8->AddItem("SystemLogo.sys", {}, "Logosys1");
    Logosys1->SetVisible(false);
    StartUpLogo1 = add(Logosys1, "StartUp Logo", "StartUpLogo1");
    ShutDownLogo1 = add(Logosys1, "ShutDown Logo", "ShutDownLogo1");
    ReBootLogo1 = add(Logosys1, "ReBoot Logo", "ReBootLogo1");
    N9 = add(m, "Save Animation", "N9");
    N9->SetVisible(false);
    Crop1 = add(m, "Crop", "Crop1");
    Crop1->SetEnabled(false);
    Croptofit1 = add(m, "Crop to fit", "Croptofit1");
    Resize1 = add(m, "Resize", "Resize1");
    Optimize1 = add(m, "Optimize  ( gif )", "Optimize1");
    Convert1 = m->AddItem("Convert", {}, "Convert1");
    N1BitBlackWhite1 = add(Convert1, "1 Bit Black/White", "N1BitBlackWhite1");
    N4Bit16color1 = add(Convert1, "4 Bit 16 color", "N4Bit16color1");
    N8Bit256color1 = add(Convert1, "8 Bit 256 color", "N8Bit256color1");
    N24BitTrueColor1 = add(Convert1, "24 Bit true color", "N24BitTrueColor1");
    Grayscale1 = add(Convert1, "Grayscale", "Grayscale1");
    Mirror1 = m->AddItem("Flip", {}, "Mirror1");
    Horizontal1 = add(Mirror1, "Horizontal", "Horizontal1");
    Vertikal1 = add(Mirror1, "Vertikal", "Vertikal1");
    Rotate1 = add(m, "Rotate", "Rotate1");
    Info1 = m->AddItem("Info", {}, "Info1");
    Format1 = add(Info1, "Format", "Format1");
    BitCount1 = add(Info1, "", "BitCount1");
    Color1 = add(Info1, "", "Color1");
    FileSize1 = add(Info1, "", "FileSize1");
    DeviceCaps1 = add(Info1, "", "DeviceCaps1");
    BitCount1->SetVisible(false);
    Color1->SetVisible(false);
    FileSize1->SetVisible(false);
    Undo1 = add(m, "Undo ...", "Undo1");
    Undo1->SetVisible(false);
    Move1 = add(m, "Move", "Move1");
    N3 = add(m, "&Close  ( Space )", "N3");

    PopupMenu2 = new TPopupMenu(this);
    PopupMenu2->Name = "PopupMenu2";
    TMenuItem* s = PopupMenu2->Items();
    M2 = add(s, "&Open", "M2");
    Paste2 = add(s, "Paste", "Paste2");
    Print2 = add(s, "Print", "Print2");
    Aquire1 = add(s, "Aquire", "Aquire1");
    Device2 = add(Aquire1, "Aquire", "Device2");
    CopytoPrinter2 = add(Aquire1, "Copy to Printer", "CopytoPrinter2");
    ScannerSelect1 =
        Aquire1->AddItem("Scanner Select", std::bind_front(&TViewForm::GetScanner, this), "ScannerSelect1");
    CadView1 = add(s, "CadView", "CadView1");
    M3 = add(s, "&Close  ( Space )", "M3");
}

void TViewForm::Activate()
{
    if (startupPending_ && !RunAndWaitBusy()) {
        startupPending_ = false;
        Guarded([this] { FormActivate(this); });
    }
    TForm::Activate();
}

HWND TViewForm::RunOnce()
{
    std::string moved = ReadSetting("Moved");
    if (!moved.empty())
        WindowMoved = moved != "0";
    std::string title = Application->Title();
    SetWindowCaption(Application->Handle(), "X");
    HWND found = 0;
    // Only windows of this system are asked, and never one of this process.
    for (const TWindowEntry& w : EnumWindows()) {
        if (w.Pid != getpid() && SameText(w.Caption, title)) {
            found = w.Handle;
            break;
        }
    }
    if (found) {
        intptr_t answer = 0;
        SendMessageTimeout(found, WM_CLOSE, 0, "", 5000, &answer);
    }
    SetWindowCaption(Application->Handle(), title);
    return found;
}

void TViewForm::FormActivate(TObject*)
{
    // An older instance closes; a window the user placed goes back to its stored place.
    if (RunOnce()) {
        Panel2->SetVisible(false);
        if (WindowMoved) {
            std::string l = ReadSetting("MovedL"), t = ReadSetting("MovedT");
            if (!l.empty())
                SetLeft(StrToIntDef(l, Left()));
            if (!t.empty())
                SetTop(StrToIntDef(t, Top()));
        }
    }
    // The file types and the uninstall entry are written on every activation; the uninstall
    // switch undoes them and ends the program.
    bool restore = ParamCount() >= 1 && ParamStr(1) == "UnInstall";
    {
        // Each extension reads and writes some thirty values: the registry is locked once for
        // all of them.
        TRegistryBatch batch;
        for (const char* ext : AssociatedExtensions)
            RegisterFileType(ext, "", restore);
        WriteUninstallEntry();
    }
    if (restore) {
        // Ends without closing the window: closing would store "Moved" in the settings just
        // removed.
        RunUninstall();
        Application->Terminate();
        return;
    }
    // Every intermediate picture lives in the Temp folder.
    if (!DirectoryExists(GetWindowsDir() + "/Temp"))
        ForceDirectories(GetWindowsDir() + "/Temp");
    // The wallpaper as it is now is what its undo puts back.
    WallpaperSettings(OldWallpaper, OldWallpaperStyle, OldTileWallpaper, 2);
    // No picture is shrunk yet; the operations keep 8 bits until a picture says otherwise.
    FitFactor = 100;
    PicturePixelFormat = pf8bit;
    ScreenDepth = Screen->Depth();
    // The command line: several parameters are one path with single blanks. A relative name is
    // meant from the folder the program started in, whichever folder is current by now, and is
    // kept as a full path: opening a picture moves into its folder. It is opened at the first
    // start-up only: taken again when the main window comes back from the plotter window, a
    // plot would open the plotter window again, and the drawing handed back would never show.
    if (ParamCount() > 0 && !commandLineTaken_) {
        commandLineTaken_ = true;
        std::string name;
        for (int i = 1; i <= ParamCount(); ++i)
            name += ParamStr(i) + " ";
        name.pop_back();
        CurrentFileName = name.empty() ? name : ExpandStartupFileName(name);
    }
    // Dropped files open; the selection frame draws on this window.
    DragAcceptFiles(true);
    AntsCanvas = &Canvas();
    AntsWnd = Handle();
    // The first start is remembered and applies the wallpaper once more.
    if (ReadSetting("FirstTime").empty()) {
        StoreSetting("FirstTime", "1");
        WallpaperSettings(OldWallpaper, OldWallpaperStyle, OldTileWallpaper, 1);
    }
    // The plotter driver is installed where it is missing, except on Windows XP.
    // The whole folder: a long root must not cut it, or the driver is never found there.
    PrinterDriverDir = ExcludeTrailingPathDelimiter(GetPrinterDriverDirectory());
    std::string windowsName = GetWindowsName();
    Label2->SetCaption(windowsName);
    if (!FileExists(PrinterDriverDir + "/Hpplot.drv") && windowsName != "Microsoft Windows XP")
        SetPrinterDrv();
    // Back to the splash size, centred; opening a picture sizes the window for it.
    SetClientWidth(395);
    SetClientHeight(240);
    SetLeft((Screen->Width() - Width()) / 2);
    SetTop((Screen->Height() - Height()) / 2);
    if (!CurrentFileName.empty() && FileExists(CurrentFileName))
        CheckFile();
    SelectionEnabled = true;
}

void TViewForm::FormClose(TObject*, TCloseAction& Action)
{
    // A close asked for inside a picture operation waits for its end: the operation still uses
    // the picture and its temp files. The command that runs it closes the window afterwards. An
    // options window or a message of the operation that waits for the user is answered as
    // cancelled, so the operation ends now (a second start's close request, a signal).
    if (PictureOperationBusy()) {
        Action = caNone;
        CloseAfterOperation = true;
        Application->CancelWaiting();
        return;
    }
    // An animation stops while the message loop still runs: its painter waits for steps on
    // this thread and would keep the program from ending.
    Image1->Picture().SetGraphic(nullptr);
    DelFile(UndoFile);
    for (const char* name : {"Temp.gif", "Temp.bmp", "Temp.jpg", "Temp.emf", "Temp.plt", "ClipBrd.bmp", "ClipBrd.emf",
                             "ClipBrd.gif", "Optimize.gif", "Scan.bmp", "Cad.emf"})
        DelFile(TempDir() + name);
    StoreSetting("Moved", "0");
    // A slide show that is still running, or whose end could not put the screen saver back,
    // leaves no "None" behind.
    try {
        RestoreScreenSaver();
    } catch (const Exception&) {
        // A System.ini that cannot be written keeps its value; the program ends all the same.
    }
}

void TViewForm::DelFile(const std::string& Name) { ::DelFile(Name); }

void TViewForm::SetPrinterDrv()
{
    ExtractResource("Hpplot", PrinterDriverDir + "/Hpplot.drv");
    if (!DirectoryExists(PrinterDriverDir))
        return;
    WriteProfileString("PrinterPorts", std::string("HP 7475A"), std::string("HPPLOT,FILE:,15,45"));
    WriteProfileString("Devices", std::string("HP 7475A"), std::string("HPPLOT,FILE:"));
    for (const char* section : {"PrinterPorts", "Devices"})
        for (const TWindowEntry& w : EnumWindows()) {
            intptr_t answer = 0;
            SendMessageTimeout(w.Handle, WM_WININICHANGE, 0, section, 1000, &answer);
        }
}

// --- Opening and showing

void TViewForm::MenuVisible()
{
    Crop1->SetEnabled(false);
    Optimize1->SetVisible(CurrentExt == ".GIF");
}

void TViewForm::CheckFile()
{
    Undo1->SetVisible(false);
    pictureScaled_ = false;
    CurrentFolder = ExtractFilePath(CurrentFileName);
    if (!CurrentFolder.empty() && !SetCurrentDir(CurrentFolder))
        throw EInOutError("I/O error " + IntToStr(GetLastFileError()), GetLastFileError());
    CurrentExt = ShownKindOf(CurrentFileName);
    PictureExt = CurrentExt;
    OpenDialog1->FileName = CurrentFileName;
    MenuVisible();
    PlotFilePending = false;
    // A drawing read ahead for an earlier opening is not kept for later ones.
    if (CurrentExt != ".DXF")
        DropDxfReadAhead();
    IsMetafile = CurrentExt == ".EMF" || CurrentExt == ".WMF" || CurrentExt == ".WPG";
    // Viewing never changes the file: no read-only attribute is taken away here.

    const std::string& k = CurrentExt;
    // A picture that could not be shown (an empty, cut or mislabelled file, a folder, a file
    // that may not be read) leaves the previous one on show, and the Info menu describing it.
    bool loaded = true;
    if (k == ".BMP" || k == ".WMF" || k == ".EMF" || k == ".WPG" || k == ".ICO" || k == ".JPG") {
        ShowPic();
        loaded = pictureScaled_;
    } else if (k == ".TIF") {
        ShowTif();
        loaded = pictureScaled_;
    } else if (k == ".GIF")
        ShowGif();
    else if (IsPlotKind(k)) {
        PlotFilePending = true;
        ShowCadPending = true;
        Timer1->SetEnabled(true);
        // The plotter window is made now, with its window on the screen's side, while the tick
        // is awaited, instead of when the tick opens it: the tick then only shows it, under the
        // hourglass it shows from its first step, whose look is read now as well.
        HpglForm->PrepareWindow();
        Screen->PrepareCursor(crHourGlass);
        // A drawing is read in that second, beside this thread; the plotter window's load
        // takes it when the file is still as it was.
        if (k == ".DXF")
            DxfReadAhead(CurrentFileName);
    }

    LogoSysFile.clear();
    if (CurrentExt == ".SYS") {
        // A boot logo is a bitmap under another name: it is read as one where it lies, so the
        // user's file is never renamed.
        LogoSysFile = CurrentFileName;
        CurrentFileName = ChangeFileExt(CurrentFileName, ".bmp");
        CurrentExt = ".BMP";
        try {
            auto bmp = std::make_unique<TBitmap>();
            bmp->LoadFromFile(LogoSysFile);
            int w = bmp->Width(), h = bmp->Height();
            Image1->Picture().SetGraphic(std::move(bmp));
            AnimatedPicture = false;
            ScalePic(w, h);
        } catch (const Exception&) {
            // An unreadable logo leaves the previous picture on show, as any unreadable bitmap.
        }
        if (pictureScaled_)
            FileInfo(LogoSysFile);
    } else if (loaded) {
        FileInfo(CurrentFileName);
    }
    DelFile(UndoFile);
    PictureShown = true;
}

void TViewForm::ShowPic()
{
    std::string jpegCut;
    try {
        if (CurrentExt == ".JPG") {
            auto jpg = std::make_unique<TJPEGImage>();
            jpg->OnProgress = std::bind_front(&TViewForm::Image1Progress, this);
            jpg->LoadFromFile(CurrentFileName);
            // Decoded here, with its progress shown, rather than in the middle of a paint.
            jpg->DIBNeeded();
            jpg->OnProgress = nullptr;
            jpegCut = jpg->CutWarning();
            PicturePixelFormat = jpg->PixelFormat() == jf8Bit ? pf8bit : pf24bit;
            Image1->Picture().SetGraphic(std::move(jpg));
        } else if (CurrentExt != ".WPG") {
            Image1->Picture().LoadFromFile(CurrentFileName);
        } else {
            Wpg2Wmf();
            std::string emf = TempDir() + "Temp.emf";
            if (FileExists(emf)) {
                CurrentExt = ".EMF";
                Image1->Picture().LoadFromFile(emf);
                FitFactor = 100;
                int w = Image1->Picture().Width(), h = Image1->Picture().Height();
                TFit fit = FitToScreen(w, h, Screen->Width(), Screen->Height());
                if (fit.Fitted) {
                    FitRatioX = fit.RatioX;
                    FitRatioY = fit.RatioY;
                    FitFactor = fit.Factor;
                }
                // A drawing larger than the screen is redrawn at the fitted size over the
                // converter's file.
                if (FitFactor < 100)
                    ResizeMetafile(Image1, fit.Width, fit.Height);
                FileInfo(emf);
            } else {
                // The converter made nothing of it (it said so): the previous picture stays as
                // it was, and so does what the Info menu says of it.
                return;
            }
        }
        AnimatedPicture = false;
        ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
        // A metafile whose records stop early shows what was read, and the user hears that the
        // file is damaged, as the class library reports an invalid metafile.
        if (auto* mf = dynamic_cast<TMetafile*>(Image1->Picture().Graphic());
            mf && ((mf->Emf() && mf->Emf()->Truncated) || (mf->Wmf() && mf->Wmf()->Truncated)))
            Application->ShowException(std::make_exception_ptr(EInvalidGraphic("Metafile is not valid")));
        // So does a JPEG file that ends early, with the library's warning.
        if (!jpegCut.empty())
            Application->ShowException(std::make_exception_ptr(EJPEG(jpegCut)));
    } catch (const EIconImagesNotShown&) {
        // An icon of PNG images only is a picture the user expects to see: they hear that it
        // cannot be shown, and the previous picture stays.
        Application->ShowException(std::current_exception());
    } catch (const EMetafileSizeUnknown&) {
        // So is a well-formed metafile that does not tell its size, and a JPEG picture with
        // more pixels than are decoded, refused from its header at once.
        Application->ShowException(std::current_exception());
    } catch (const EJPEGTooLarge&) {
        Application->ShowException(std::current_exception());
    } catch (const Exception&) {
        // An unreadable picture leaves the previous one on show.
    }
}

void TViewForm::ShowGif()
{
    // A GIF that cannot be read raises the codec's error to the caller.
    std::unique_ptr<TGifPicture> gif = std::make_unique<TGifPicture>();
    GifPicture = gif.get();
    // What the codec could not read in a damaged file reaches its warning event; the user is
    // told once the part that was read is on show. Copies of the picture share the list.
    auto warnings = std::make_shared<std::vector<std::string>>();
    gif->OnCodecWarning = [warnings](TObject*, int, const std::string& message) {
        if (std::find(warnings->begin(), warnings->end(), message) == warnings->end())
            warnings->push_back(message);
    };
    try {
        gif->LoadFromFile(CurrentFileName);
        AnimatedPicture = gif->FrameCount() > 2;
        if (TBitmap* first = gif->FirstFrameBitmap())
            PicturePixelFormat = first->PixelFormat();
        int w = gif->Width(), h = gif->Height();
        // The window takes a copy: this picture holds the first frame's bitmap now, and a
        // picture with that cached bitmap shows it instead of starting its animation.
        Image1->Picture().Assign(gif.get());
        GifPicture = nullptr;
        ScalePic(w, h);
        if (!warnings->empty()) {
            std::string text;
            for (const std::string& w : *warnings)
                text += (text.empty() ? "" : "\n\r") + w;
            ShowMessage(text);
        }
    } catch (...) {
        GifPicture = nullptr;
        throw;
    }
}

void TViewForm::ShowTif()
{
    std::string result = TempDir() + "Temp.bmp";
    std::string program = TempDir() + "Rastovo.exe";
    DelFile(result);
    // Only a converter written just now is run: a file left behind by someone else is not ours.
    bool written = ExtractResource("Rastovo", program);
    // The converter joins its parameters with blanks; passed as one quoted argument the path
    // arrives exactly, runs of blanks and quotes included.
    std::string params = CurrentFileName;
    try {
        if (written)
            RunAndWait(program, QuoteArgument(params), SW_HIDE, true);
        if (FileExists(result)) {
            Image1->Picture().LoadFromFile(result);
            // The Info menu tells the depth of the bitmap the converter made of the TIFF.
            if (auto* bitmap = dynamic_cast<TBitmap*>(Image1->Picture().Graphic()))
                PicturePixelFormat = bitmap->PixelFormat();
            AnimatedPicture = false;
            ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
        } else {
            ShowMessage(params + "\n\r" + "Unknow Tiff Format!!");
        }
    } catch (const Exception&) {
        // A result bitmap that cannot be loaded leaves the previous picture on show, silently.
    }
    DelFile(program);
}

void TViewForm::Wpg2Wmf()
{
    std::string result = TempDir() + "Temp.emf";
    std::string program = TempDir() + "Wpg.exe";
    DelFile(result);
    // Only a converter written just now is run: a file left behind by someone else is not ours.
    bool written = ExtractResource("WPG", program);
    // Host paths may hold blanks where Windows' short names held none: each is quoted.
    std::string params =
        "-p " + QuoteArgument(GetShortName(OpenDialog1->FileName)) + " " + QuoteArgument(GetShortName(result));
    if (written) {
        RunAndWait(program, params, SW_HIDE, true);
        DelFile(program);
    }
    if (FileExists(result))
        CurrentExt = ".EMF";
    else
        ShowMessage("Unknow File Format!!");
}

void TViewForm::ShowCad()
{
    try {
        AnimatedPicture = false;
        Hide();
        HpglForm->ShowModal();
        if (CloseAll) {
            Close();
            return;
        }
        Show();
        CurrentFileName = OpenDialog1->FileName;
        if (CurrentExt == ".BMP" || CurrentExt == ".ICO" || CurrentExt == ".JPG" || CurrentExt == ".GIF") {
            CheckFile();
        } else {
            // The plotter window left its drawing on the clipboard as a metafile.
            CurrentExt = ".EMF";
            Image1->Picture().Assign(&Clipboard());
            CurrentFileName = GetWinDir() + "/Temp/Cad.emf";
            Image1->Picture().SaveToFile(CurrentFileName);
            ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
            FileInfo(CurrentFileName);
            Clipboard().Clear();
        }
    } catch (const Exception&) {
        Show();
    }
}

void TViewForm::ScalePic(int Width, int Height)
{
    pictureScaled_ = true;
    shownFile_ = CurrentFileName;
    FindInFolder();
    ShowMenusForPicture();
    if (!CurrentFileName.empty() && CurrentFileName != UndoSource) {
        BaseName = ExtractFileName(CurrentFileName);
        BaseName.resize(BaseName.size() - ExtractFileExt(BaseName).size());
        EditName = BaseName;
        std::replace(EditName.begin(), EditName.end(), ' ', '_');
    }
    FitWindow(Width, Height);
    // The Info menu tells the picture's own size, not the fitted one.
    Format1->SetCaption("Format = " + IntToStr(Width) + " x " + IntToStr(Height) + "  (" + LowerCase(CurrentExt) + ")");
    TBitmap* bitmap = dynamic_cast<TBitmap*>(Image1->Picture().Graphic());
    if (CurrentExt == ".BMP" && bitmap)
        PicturePixelFormat = bitmap->PixelFormat();
    ShowPicture(bitmap);
    Application->ProcessMessages();
    int pictureWidth = Width, pictureHeight = Height;
    // Cutting borders is offered for pictures shown whole that have a border to cut.
    Croptofit1->SetVisible(false);
    if (CurrentExt != ".WMF" && CurrentExt != ".EMF" && CurrentExt != ".WPG" && CurrentExt != ".TIF" &&
        !AnimatedPicture && pictureWidth <= Screen->Width() && pictureHeight <= Screen->Height() &&
        FindCropRect(Image1))
        Croptofit1->SetVisible(true);
    SetFocus();
}

void TViewForm::FindInFolder()
{
    // Next, previous and the slide show walk the pictures of the shown file's folder.
    FileListBox.SetDirectory(ExtractFilePath(CurrentFileName));
    int found = FileListBox.IndexOf(ExtractFileName(CurrentFileName));
    if (found >= 0)
        ListIndex = found;
    if (SlideShowOn)
        ++ListIndex;
    if (ListIndex > FileListBox.Count() - 1)
        ListIndex = 0;
}

void TViewForm::ShowMenusForPicture()
{
    Panel1->SetVisible(false);
    Panel2->SetVisible(false);
    Image1->SetVisible(false);
    Image2->SetVisible(false);
    N4->SetEnabled(true);
    if (AnimatedPicture)
        Color1->SetCaption("Animation");
    // An animation can only be resized, optimised and saved as one.
    for (TMenuItem* item : {Copy1, Print1, Rotate1, N8, Convert1, N4, Mirror1, Crop1, Croptofit1})
        item->SetVisible(!AnimatedPicture);
    ClientArea->SetVisible(!AnimatedPicture);
    TransparentGif = CurrentExt == ".GIF";
    if (!AnimatedPicture) {
        Image1->SetTransparent(TransparentGif);
        Image2->SetTransparent(TransparentGif);
    }
}

void TViewForm::FitWindow(int Width, int Height)
{
    // A picture larger than the screen is shrunk to fit, halves rounded to even.
    TFit fit = FitToScreen(Width, Height, Screen->Width(), Screen->Height());
    FitFactor = fit.Factor;
    if (fit.Fitted) {
        FitRatioX = fit.RatioX;
        FitRatioY = fit.RatioY;
    }
    // Metafiles draw on white; a picture of a few pixels gets a black window of 50 x 50.
    SetColor(CurrentExt == ".WMF" || CurrentExt == ".EMF" ? clWhite : clBackground);
    if (fit.Width > 5 || fit.Height > 5) {
        SetClientWidth(fit.Width);
        SetClientHeight(fit.Height);
    } else {
        SetClientWidth(50);
        SetClientHeight(50);
        SetColor(clBlack);
    }
    // A window the user placed stays where it was put; any other is centred.
    if (WindowMoved) {
        StoreSetting("Moved", "1");
        std::string l = ReadSetting("MovedL"), t = ReadSetting("MovedT");
        if (!l.empty())
            SetLeft(StrToIntDef(l, Left()));
        if (!t.empty())
            SetTop(StrToIntDef(t, Top()));
    } else {
        SetLeft(int(Round((Screen->Width() - this->Width()) * 0.5)));
        SetTop(int(Round((Screen->Height() - this->Height()) * 0.5)));
    }
}

void TViewForm::ShowPicture(TBitmap* bitmap)
{
    // A true-colour bitmap on a screen of fewer than 15 bits shows through a JPEG copy.
    if (CurrentExt == ".BMP" && bitmap && ScreenDepth < 15 && PixelFormatBits(PicturePixelFormat) > 8) {
        try {
            std::string name = TempDir() + "Temps.jpg";
            {
                TJPEGImage jpg;
                jpg.OnProgress = std::bind_front(&TViewForm::Image1Progress, this);
                jpg.SetCompressionQuality(90);
                jpg.SetPerformance(jpBestQuality);
                jpg.Assign(bitmap);
                jpg.SaveToFile(name);
            }
            Image2->Picture().LoadFromFile(name);
            DelFile(name);
            Image2->SetVisible(true);
            return;
        } catch (const Exception&) {
            // Without the copy the bitmap itself is shown.
        }
    }
    Image2->Picture().SetGraphic(nullptr);
    Image1->SetVisible(true);
    Image2->SetVisible(false);
}

void TViewForm::FileInfo(const std::string& Name)
{
    int n = ScreenDepth;
    if (n > 15)
        DeviceCaps1->SetCaption("Screen = True Colors (" + IntToStr(n) + " Bit)");
    else if (n == 8)
        DeviceCaps1->SetCaption("Screen = 256 Colors (" + IntToStr(n) + " Bit)");
    else if (n < 8)
        DeviceCaps1->SetCaption("Screen = 16 Colors (" + IntToStr(n) + " Bit)");
    std::string kind = ShownKindOf(Name);
    if (!LogoSysFile.empty() && Name == LogoSysFile)
        kind = ".BMP"; // a boot logo is read as the bitmap it is
    Format1->SetCaption("Format = " + IntToStr(Image1->Picture().Width()) + " x " +
                        IntToStr(Image1->Picture().Height()) + "  (" + LowerCase(kind) + ")");
    int64_t size = FileSizeOf(Name);
    if (size != 0)
        FileSize1->SetVisible(true);
    Color1->SetVisible(AnimatedPicture);
    Optimize1->SetVisible(kind == ".GIF");
    // GIF, TIFF and JPEG pictures tell the depth they were shown in.
    BitCount1->SetVisible(false);
    if (kind == ".GIF" || kind == ".TIF" || kind == ".JPG") {
        if (const char* text = BitCountText(PixelFormatBits(PicturePixelFormat)))
            BitCount1->SetCaption(text);
        BitCount1->SetVisible(true);
    }
    if (kind == ".BMP")
        BitmapFileInfo(Name, size);
    EnableConversions();
    FileSize1->SetCaption(FileSizeText(size));
    if (GetWindowsName() == "Microsoft Windows 98")
        Logosys1->SetVisible(true);
}

void TViewForm::BitmapFileInfo(const std::string& Name, int64_t& size)
{
    // A bitmap's own headers tell its depth, size, colours used and file size.
    std::optional<TBmpFacts> facts;
    try {
        TFileStream f(Name, fmOpenRead | fmShareDenyNone);
        facts = ReadBmpFacts(f);
    } catch (const Exception&) {
        // A file that cannot be read tells nothing more than its name did.
    }
    if (!facts)
        return;
    const char* text = BitCountText(facts->BitCount);
    if (text)
        PicturePixelFormat = BitsToPixelFormat(facts->BitCount);
    Format1->SetCaption("Format = " + IntToStr(facts->Width) + " x " + IntToStr(facts->Height) + "  (.bmp)");
    if (facts->ColorsUsed != 0) {
        Color1->SetCaption("Colors Used " + IntToStr(facts->ColorsUsed));
        Color1->SetVisible(true);
        BitCount1->SetVisible(true);
    }
    if (text) {
        BitCount1->SetCaption(text);
        BitCount1->SetVisible(true);
    }
    if (facts->FileSize != 0) {
        FileSize1->SetVisible(true);
        size = facts->FileSize;
    }
}

void TViewForm::EnableConversions()
{
    // Conversions to the depth the picture already has, or more, are disabled.
    for (TMenuItem* item : {N1BitBlackWhite1, N4Bit16color1, N8Bit256color1, N24BitTrueColor1, Convert1})
        item->SetEnabled(true);
    int bits = PixelFormatBits(PicturePixelFormat);
    switch (bits) {
    case 1: Convert1->SetEnabled(false); break;
    case 4:
        N4Bit16color1->SetEnabled(false);
        N8Bit256color1->SetEnabled(false);
        N24BitTrueColor1->SetEnabled(false);
        break;
    case 8:
        N8Bit256color1->SetEnabled(false);
        N24BitTrueColor1->SetEnabled(false);
        break;
    case 15:
    case 16:
    case 24: N24BitTrueColor1->SetEnabled(false); break;
    default: break;
    }
    // GIF holds at most 8 bits.
    Gif1->SetVisible(bits == 1 || bits == 4 || bits == 8);
}

std::string TViewForm::FileSizeText(int64_t size)
{
    if (size / 1048576.0 > 1)
        return "Filesize " + FloatToStrF(size / 1048576.0, ffFixed, 15, 3) + " MB";
    if (size / 1024.0 > 1)
        return "Filesize " + FloatToStrF(size / 1024.0, ffFixed, 15, 3) + " KB";
    return "Filesize " + IntToStr(size) + " Bytes";
}

void TViewForm::WMDropFiles(TObject*, const std::vector<std::string>& Files)
{
    if (Files.empty())
        return;
    CurrentFileName = Files.front();
    CurrentFolder = ExtractFilePath(CurrentFileName);
    SetCurrentDir(CurrentFolder);
    CopyToPrinter = false;
    CheckFile();
}

void TViewForm::OpenFile()
{
    CopyToPrinter = false;
    if (OpenDialog1->Execute()) {
        WindowMoved = false;
        CurrentFileName = OpenDialog1->FileName;
        CheckFile();
        Undo1->SetVisible(false);
        N9->SetVisible(false);
    }
}

// --- Commands

void TViewForm::PopupMenu1Popup(TObject*)
{
    Crop1->SetEnabled(CropSelWidth > 2 && CropSelHeight > 2);
    EndSlideShow();
}

void TViewForm::EndSlideShow()
{
    if (!SlideShowOn)
        return;
    SlideShowOn = false;
    // While the show runs the position is the picture its next step shows; once it ends, Next
    // and Previous go to the neighbours of the picture on show.
    if (int shown = FileListBox.IndexOf(ExtractFileName(shownFile_)); shown >= 0)
        ListIndex = shown;
}

void TViewForm::StartSlideShow()
{
    SlideShowOn = true;
    SlideTicks = 0;
    SetFormStyle(fsStayOnTop);
    BGForm->Show();
    BringToFront();
    // From the folder's last picture the show goes on with its first.
    ++ListIndex;
    if (ListIndex > FileListBox.Count() - 1)
        ListIndex = 0;
}

void TViewForm::NextPicture(int step)
{
    if (FileListBox.Count() == 0)
        return;
    int n = FileListBox.Count();
    if (step > 0) {
        if (ListIndex + 1 == n)
            ListIndex = -1;
    } else if (ListIndex == 0) {
        ListIndex = n;
    }
    int index = ListIndex + step;
    if (index < 0 || index >= n)
        return;
    CurrentFileName = IncludeTrailingPathDelimiter(FileListBox.Directory()) + FileListBox.Items(index);
    // The walk moves on even when the picture cannot be shown (showing it would set the index
    // again): the next step goes past a broken file instead of reopening it.
    ListIndex = index;
    CheckFile();
}

void TViewForm::Desktop1Click(TObject* Sender)
{
    // A helper program or a picture operation that lets the message loop run must end first:
    // its result is read when it returns.
    if (RunAndWaitBusy() || PictureOperationBusy())
        return;
    BeginCommand();
    try {
        PrepareDialogs();
        RunCommand(Sender);
        RememberFolders();
    } catch (const std::exception&) {
        // A failing command ends without a message: the picture operations report nothing
        // themselves, and the steps below put the window back in order.
    }
    EndCommand();
    if (CloseAfterOperation && !PictureOperationBusy()) {
        CloseAfterOperation = false;
        Close();
    }
}

void TViewForm::BeginCommand()
{
    StartAnts(0, 0);
    SelectionEnabled = false;
    PictureShown = false;
    Gauge->SetProgress(0);
    Panel3->SetLeft(int(Round((ClientWidth() - Panel3->Width()) * 0.5)));
    Panel3->SetTop(int(Round((ClientHeight() - Panel3->Height()) * 0.5)));
    Application->ProcessMessages();
    PictureExt = CurrentExt;
}

void TViewForm::PrepareDialogs()
{
    std::string openPic = ReadSetting("OpenPic");
    if (openPic.empty())
        openPic = ExtractFilePath(ParamStr(0)) + "Demo";
    OpenDialog1->Title = "Open Picture";
    OpenDialog1->InitialDir = openPic;
    std::string savePic = ReadSetting("SavePic");
    if (savePic.empty())
        ReadRegString(RegRootShellFolders, "", "My Pictures", savePic);
    SaveDialog1->Title = "Save Picture As...";
    SaveDialog1->InitialDir = savePic;
}

void TViewForm::RunCommand(TObject* Sender)
{
    // Every row is tested, in this order: a command's own effects may make a later row true.
    if (Sender == M3 || Sender == N3) {
        StoreSetting("Moved", "0");
        Close();
    }
    if (Sender == SendtoPaint1)
        EditInPaint();
    // Acquiring needs a chosen scanner.
    std::string twain = ReadSetting("Twain");
    if (twain.empty() || twain == "0")
        for (TMenuItem* item : {Device1, Device2, CopytoPrinter1, CopytoPrinter2})
            item->SetEnabled(false);
    Screen->SetCursor(crHourGlass);
    if (Sender == SlideShow1)
        StartSlideShow();
    if (Sender == NextPicture1)
        NextPicture(1);
    if (Sender == PrevPicture1)
        NextPicture(-1);
    if (Sender == CadView1 || Sender == CadView2)
        ShowCad();
    if (Sender == M2 || Sender == N2)
        OpenFile();
    if (Sender == N5 || Sender == N6 || Sender == N7)
        SetWallpaper(Sender);
    if (Sender == Undo1 && Undo1->Caption() == "Undo WallPaper")
        UndoWallpaper();
    if (Sender == N9)
        SaveAnimation();
    // "Undo SystemLogo" puts the old boot logo back, then reopens the picture below when an
    // operation left a copy of it.
    const bool logoUndone = Sender == Undo1 && Undo1->Caption() == "Undo SystemLogo";
    if (logoUndone)
        UndoLogo();
    if (Sender == StartUpLogo1 || Sender == ShutDownLogo1 || Sender == ReBootLogo1)
        MakeLogo(Sender);
    if (Sender == Bmp1 || Sender == Wmf1 || Sender == Emf1 || Sender == Jpg1 || Sender == Gif1 || Sender == Tif1)
        SavePictureAs(Sender);
    if (Sender == Move1) {
        Timer1->SetEnabled(true);
        Timer1Timer(Timer1);
    }
    if (Sender == Croptofit1) {
        Undo1->SetCaption("Undo Crop to fit");
        SetUndo();
        CropPicture(Image1, CropWidth, CropHeight, CropLeft, CropTop);
        OperationTail();
    }
    if (Sender == Crop1) {
        Undo1->SetCaption("Undo Crop");
        SetUndo();
        CropPicture(Image1, CropSelWidth, CropSelHeight, CropSelLeft, CropSelTop);
        OperationTail();
    }
    if (Sender == Resize1 && AnimatedPicture) {
        Undo1->SetCaption("Undo Resize");
        SetUndo();
        ResizeAnimation(Image1);
        N9->SetVisible(true);
        ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
        FileInfo(TempName());
    }
    if (Sender == Resize1 && !AnimatedPicture) {
        Undo1->SetCaption("Undo Resize");
        SetUndo();
        ResizePicture(Image1);
        OperationTail();
        Undo1->SetVisible(ResizeForm->Changed);
    }
    if (Sender == Optimize1)
        OptimizeCommand();
    if (Sender == Grayscale1 || Sender == N1BitBlackWhite1 || Sender == N4Bit16color1 || Sender == N8Bit256color1 ||
        Sender == N24BitTrueColor1) {
        Undo1->SetCaption("Undo Convert");
        SetUndo();
        if (Sender == Grayscale1) {
            MakeGrayscale(Image1);
            N4Bit16color1->SetEnabled(true);
        } else {
            ConvertPixelFormat(Image1, Sender == N1BitBlackWhite1 ? pf1bit
                                       : Sender == N4Bit16color1  ? pf4bit
                                       : Sender == N8Bit256color1 ? pf8bit
                                                                  : pf24bit);
        }
        FileInfo(TempDir() + "Temp.bmp");
        ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
    }
    if (Sender == Undo1 && Undo1->Caption() != "Undo WallPaper") {
        Clipboard().Clear();
        // No logo command makes an undo copy: after the logo's own undo the picture is
        // reopened only from a copy an operation left, and the logo's undo says nothing of a
        // copy that was never made.
        if (!logoUndone || FileExists(UndoSource)) {
            CurrentFileName = UndoSource;
            // An undo that cannot bring the picture back says why; the picture on show stays.
            bool undone = false;
            try {
                CheckFile();
                undone = pictureScaled_;
            } catch (const std::exception&) {
            }
            if (!undone)
                ShowMessage("Cannot undo" + std::string("\n\r") + UndoSource + "\n\r" +
                            (FileExists(UndoSource) ? "The file cannot be read." : "The file no longer exists."));
        }
    }
    if (Sender == Device1 || Sender == Device2)
        AcquireFile();
    if (Sender == Print1 || Sender == Print2 || Sender == CopytoPrinter1 || Sender == CopytoPrinter2)
        PrintPicture(Sender == CopytoPrinter1 || Sender == CopytoPrinter2);
    if (Sender == Horizontal1 || Sender == Vertikal1) {
        Undo1->SetCaption("Undo Flip");
        SetUndo();
        FlipPicture(Image1, Sender == Horizontal1 ? "Horizontal" : "Vertikal");
        // A flipped GIF becomes a GIF again, without asking.
        QuietConvert = true;
        if (CurrentExt == ".GIF")
            ConvertToGif(Image1);
        FileInfo(TempName());
        ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
    }
    if (Sender == Copy1) {
        // Icons go as a 16-colour bitmap.
        if (CurrentExt == ".ICO")
            ConvertTo4Bit(Image1);
        Clipboard().Assign(&Image1->Picture());
    }
    if (Sender == Paste1 || Sender == Paste2)
        PastePicture();
    if (Sender == Rotate1) {
        Undo1->SetCaption("Undo Rotate");
        SetUndo();
        RotatePicture(Image1);
        OperationTail();
        Undo1->SetVisible(RotateForm->Ok);
    }
}

void TViewForm::RememberFolders()
{
    std::string temp = TempDir();
    const std::string& saved = SaveDialog1->FileName;
    if (CurrentFileName != UndoSource && saved != UndoSource && !saved.empty() && FileExists(saved) &&
        ExtractFilePath(saved) != temp)
        StoreSetting("SavePic", ExcludeTrailingPathDelimiter(ExtractFilePath(saved)));
    if (!CurrentFileName.empty() && FileExists(CurrentFileName) && IncludeTrailingPathDelimiter(CurrentFolder) != temp)
        StoreSetting("OpenPic", ExcludeTrailingPathDelimiter(CurrentFolder));
}

void TViewForm::EndCommand()
{
    Screen->SetCursor(crDefault);
    Panel3->SetVisible(false);
    QuietConvert = false;
    SelectionEnabled = !AnimatedPicture;
    PictureShown = true;
    CropSelWidth = 0;
    CropSelHeight = 0;
    CurrentExt = PictureExt;
}

std::string TViewForm::TempName() const { return TempDir() + "Temp" + LowerCase(PictureExt); }

void TViewForm::OperationTail()
{
    // A GIF comes back as a GIF, without asking.
    QuietConvert = true;
    if (CurrentExt == ".GIF")
        ConvertToGif(Image1);
    ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
    FileInfo(TempName());
}

void TViewForm::SetUndo()
{
    DelFile(UndoFile);
    Undo1->SetVisible(true);
    if (UndoSource.empty() && CurrentFileName == shownFile_ && FileExists(CurrentFileName)) {
        // The first operation since the start undoes to the file on disk; when that file is
        // gone, or is not the one on show (it could not be opened), Undo keeps a copy of its
        // own, as after every later operation.
        UndoSource = CurrentFileName;
        return;
    }
    UndoSource = TempDir() + "Undo" + LowerCase(CurrentExt);
    UndoFile = UndoSource;
    Image1->Picture().SaveToFile(UndoFile);
}

bool TViewForm::SaveCheck()
{
    const std::string& name = SaveDialog1->FileName;
    CurrentExt = KindOf(name);
    if (!FileExists(name))
        return true;
    // The old file stays until the new one is complete: the writers replace it then.
    return MessageDlg("Wavefile " + ExtractFileName(name) + " exsists !" + "\n\r\n\r" + "Overwrite ?", mtConfirmation,
                      mbYes | mbNo, 0) == mrYes;
}

namespace {

// The file a save writes before it is renamed over the user's file. It keeps the system's
// reason of the first write that failed, which the stream's own error does not tell.
class TSaveStream : public TFileStream {
public:
    using TFileStream::TFileStream;
    int64_t Write(const void* buffer, int64_t count) override
    {
        errno = 0;
        const int64_t done = TFileStream::Write(buffer, count);
        if (done < count && error_ == 0)
            error_ = errno != 0 ? errno : EIO;
        return done;
    }
    void SetSize(int64_t newSize) override
    {
        try {
            TFileStream::SetSize(newSize);
        } catch (const Exception&) {
            if (error_ == 0)
                error_ = errno != 0 ? errno : EIO;
            throw;
        }
    }
    int Error() const { return error_; }

private:
    int error_ = 0;
};

} // namespace

bool TViewForm::WriteReplacing(const std::string& target, const std::function<void(TStream&)>& write)
{
    // Written beside the target under another name, keeping the extension, and renamed over it
    // only when complete, so a failed write leaves the old file as it was. The user hears of
    // the file they chose, with the system's reason ("No space left on device"), never of the
    // temporary name.
    std::string path = ResolvePathCase(target);
    std::string temp = ExtractFilePath(path) + "~" + IntToStr(getpid()) + "-" + ExtractFileName(path);
    std::string failure;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        failure = std::strerror(errno);
    } else {
        ::close(fd);
        try {
            int error = 0;
            int64_t size = 0;
            {
                TSaveStream stream(temp, fmOpenReadWrite);
                try {
                    write(stream);
                } catch (const std::exception& e) {
                    failure = stream.Error() != 0 ? std::strerror(stream.Error()) : e.what();
                }
                error = stream.Error();
                size = stream.Size();
            }
            if (failure.empty() && error != 0)
                failure = std::strerror(error);
            else if (failure.empty() && size <= 0)
                failure = "Nothing was written.";
            else if (failure.empty() && std::rename(temp.c_str(), path.c_str()) != 0)
                failure = std::strerror(errno);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (failure.empty())
        return true;
    DelFile(temp);
    ShowMessage("Cannot save " + target + "\n\r" + failure);
    return false;
}

bool TViewForm::MoveOnto(const std::string& tempFile, const std::string& target)
{
    bool moved = WriteReplacing(target, [&](TStream& out) {
        TFileStream in(tempFile, fmOpenRead | fmShareDenyNone);
        out.CopyFrom(in, 0);
    });
    if (moved)
        DelFile(tempFile);
    return moved;
}

void TViewForm::SavePictureAs(TObject* Sender)
{
    struct TSaveKind {
        TMenuItem* item;
        const char* ext;
        const char* filter;
    };
    const TSaveKind kinds[] = {
        {Bmp1, "bmp", "Bitmaps (*.bmp)|*.bmp"},
        {Wmf1, "wmf", "MetaFile (*.wmf;*.emf)|*.wmf;*.emf"},
        {Emf1, "emf", "MetaFile (*.wmf;*.emf)|*.wmf;*.emf"},
        {Jpg1, "jpg", "JpgFile (*.jpg)|*.jpg"},
        {Gif1, "gif", "GifFile (*.gif)|*.gif"},
        {Tif1, "tif", "TifFile (*.tif)|*.tif"},
    };
    const TSaveKind* kind = nullptr;
    for (const TSaveKind& k : kinds)
        if (k.item == Sender)
            kind = &k;
    if (!kind)
        return;
    SaveDialog1->DefaultExt = kind->ext;
    SaveDialog1->Filter = kind->filter;
    SaveDialog1->FileName = BaseName + "." + kind->ext;
    if (!SaveDialog1->Execute())
        return;
    std::string target = SaveDialog1->FileName;
    const std::string kindNow = CurrentExt;
    auto saveDirectly = [&] {
        if (SaveCheck())
            WriteReplacing(target, [&](TStream& out) { SavePictureTo(Image1, out); });
    };
    auto moveTemp = [&](const char* name) {
        if (SaveCheck())
            MoveOnto(TempDir() + name, target);
    };
    if (Sender == Bmp1) {
        if (kindNow == ".BMP") {
            saveDirectly();
        } else {
            ConvertToBitmap(Image1);
            moveTemp("Temp.bmp");
        }
    } else if (Sender == Wmf1 || Sender == Emf1) {
        // A ".wmf" name asks for a Windows metafile: the picture's metafile is written in that
        // form, with its placeable header, whichever form it holds; a raster picture's is drawn
        // from the picture at its whole size, not from the enhanced one it becomes on show.
        std::unique_ptr<TMetafile> whole;
        auto saveWindowsMetafile = [&] {
            if (SaveCheck())
                WriteReplacing(target, [&](TStream& out) {
                    auto* metafile = whole ? whole.get() : dynamic_cast<TMetafile*>(Image1->Picture().Graphic());
                    if (!metafile)
                        throw EInvalidGraphic("The picture holds no metafile");
                    TMetafile windows;
                    windows.Assign(metafile);
                    windows.SetEnhanced(false);
                    windows.SaveToStream(out);
                });
        };
        const bool windowsMetafile = SameText(ExtractFileExt(target), ".wmf");
        if (kindNow == ".WMF" || kindNow == ".EMF") {
            if (windowsMetafile)
                saveWindowsMetafile();
            else
                saveDirectly();
        } else if (kindNow == ".BMP" || kindNow == ".GIF" || kindNow == ".TIF" || kindNow == ".ICO" ||
                   kindNow == ".JPG") {
            if (windowsMetafile)
                whole = WholePictureMetafile(Image1);
            if (kindNow == ".JPG")
                SaveAsMetafile(Image1);
            else
                ConvertToMetafile(Image1);
            if (windowsMetafile)
                saveWindowsMetafile();
            else
                moveTemp("Temp.emf");
        }
    } else if (Sender == Jpg1) {
        // Pictures of other kinds become JPEG through the JPEG conversions, which leave
        // Temp.jpg when the JPEG window was confirmed; an icon is rendered without asking. A
        // Temp.jpg of an earlier command never stands in for this one's.
        if (kindNow == ".JPG") {
            saveDirectly();
        } else {
            DelFile(TempDir() + "Temp.jpg");
            if (kindNow == ".BMP" || kindNow == ".TIF")
                ConvertToJpeg(Image1);
            else if (kindNow == ".WMF" || kindNow == ".EMF")
                RenderToJpegAsked(Image1);
            else if (kindNow == ".GIF")
                AssignToJpeg(Image1);
            else if (kindNow == ".ICO")
                RenderToJpeg(Image1);
            if ((JpgForm->Ok || kindNow == ".ICO") && FileExists(TempDir() + "Temp.jpg"))
                moveTemp("Temp.jpg");
        }
    } else if (Sender == Gif1) {
        // Likewise through the GIF conversions and the GIF window.
        if (kindNow == ".GIF") {
            saveDirectly();
        } else {
            DelFile(TempDir() + "Temp.gif");
            if (kindNow == ".BMP" || kindNow == ".TIF")
                ConvertToGif(Image1);
            else if (kindNow == ".WMF" || kindNow == ".EMF")
                ConvertTo8BitGif(Image1);
            else if (kindNow == ".JPG")
                ConvertCopyToGif(Image1);
            else if (kindNow == ".ICO")
                ConvertTo4BitGif(Image1);
            if (GifForm->Ok && FileExists(TempDir() + "Temp.gif"))
                moveTemp("Temp.gif");
        }
    } else if (Sender == Tif1) {
        if (kindNow != ".BMP")
            ConvertToBitmap(Image1);
        if (SaveCheck())
            WriteReplacing(target, [&](TStream& out) {
                auto* bitmap = dynamic_cast<TBitmap*>(Image1->Picture().Graphic());
                if (!bitmap)
                    throw EInvalidGraphic("The picture holds no bitmap");
                WriteTiffToStream(out, *bitmap);
            });
        StoreSetting("SavePic", ExcludeTrailingPathDelimiter(ExtractFilePath(target)));
        return;
    }
    Undo1->SetVisible(false);
    ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
    FileInfo(target);
    StoreSetting("SavePic", ExcludeTrailingPathDelimiter(ExtractFilePath(target)));
}

void TViewForm::SaveAnimation()
{
    SaveDialog1->DefaultExt = "gif";
    SaveDialog1->FileName = BaseName + "-1.gif";
    if (!SaveDialog1->Execute())
        return;
    std::string target = SaveDialog1->FileName;
    // A file of that name is replaced only when the user says so, as by every other save.
    if (SaveCheck())
        WriteReplacing(target, [&](TStream& out) { SavePictureTo(Image1, out); });
    StoreSetting("SavePic", ExcludeTrailingPathDelimiter(ExtractFilePath(target)));
}

void TViewForm::OptimizeCommand()
{
    SaveDialog1->FileName = BaseName + "-1.gif";
    OptimizeGif(Image1, CurrentFileName, false);
    if (GifSavedBytes < 1) {
        ShowMessage("Optimized by 0 bytes");
        return;
    }
    if (MessageDlg("Optimized by " + IntToStr(GifSavedBytes) + " bytes" + "\r" + "Do you wish to save this file",
                   mtConfirmation, mbYes | mbNo, 0) != mrYes ||
        !SaveDialog1->Execute())
        return;
    // A file of that name is replaced only when the user says so, as by every other save; a
    // move that fails is reported with its reason.
    std::string target = SaveDialog1->FileName;
    if (SaveCheck())
        MoveOnto(TempDir() + "Optimize.gif", target);
    StoreSetting("SavePic", ExcludeTrailingPathDelimiter(ExtractFilePath(target)));
}

void TViewForm::PastePicture()
{
    std::string tmp = TempDir() + "ClipBrd.tmp";
    Image1->Picture().Assign(&Clipboard());
    Image1->Picture().SaveToFile(tmp);
    AnimatedPicture = false;
    // A metafile is known by its clipboard format, everything else by its first bytes.
    std::string kind = ".BMP";
    if (Clipboard().HasFormat(CF_METAFILEPICT) || Clipboard().HasFormat(CF_ENHMETAFILE)) {
        kind = ".EMF";
    } else {
        uint8_t head[3] = {};
        try {
            TFileStream f(tmp, fmOpenRead | fmShareDenyNone);
            f.Read(head, 3);
        } catch (const Exception&) {
            // Nothing could be saved: the picture stays a bitmap by name.
        }
        if (head[0] == 'G' && head[1] == 'I')
            kind = ".GIF";
    }
    CurrentFileName = TempDir() + "ClipBrd" + LowerCase(kind);
    // The paste before this one is replaced.
    DelFile(CurrentFileName);
    RenameFile(tmp, CurrentFileName);
    // The pasted picture is shown as what it is, not as the kind shown before it (a GIF would
    // make its corner colour transparent).
    PictureExt = kind;
    CurrentExt = kind;
    ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
    FileInfo(CurrentFileName);
    Clipboard().Clear();
    Undo1->SetVisible(false);
}

void TViewForm::EditInPaint()
{
    if (CurrentExt != ".BMP")
        ConvertToBitmap(Image1);
    // The editor gets a copy of its own in the Temp folder: the user's folder is never written.
    std::string copy = TempDir() + EditName + ".bmp";
    DelFile(copy);
    Image1->Picture().SaveToFile(copy);
    // A machine without a picture editor has nothing to start: the user hears so.
    if (!RunAndWait("mspaint.exe", QuoteArgument(copy), SW_SHOWNORMAL, false))
        ShowMessage("No picture editor could be started (mspaint.exe).");
}

void TViewForm::PrintPicture(bool copyToPrinter)
{
    // "Copy to Printer" hands the print window an empty picture to scan into.
    CopyToPrinter = copyToPrinter;
    if (copyToPrinter)
        Image1->Picture().SetGraphic(nullptr);
    Hide();
    PrinterForm->ShowModal();
    if (CloseAll) {
        Close();
        return;
    }
    Show();
    ScalePic(Image1->Picture().Width(), Image1->Picture().Height());
}

void TViewForm::GetScanner(TObject*)
{
    std::string source = IntToStr(TWAIN_SelectImageSource(Handle()));
    if (source != "0") {
        StoreSetting("Twain", source);
        for (TMenuItem* item : {Device1, Device2, CopytoPrinter1, CopytoPrinter2})
            item->SetEnabled(true);
    } else {
        ShowMessage(" No scanner found. ");
    }
}

void TViewForm::AcquireFile()
{
    std::string twain = ReadSetting("Twain");
    if (twain.empty() || twain == "0") {
        GetScanner(this);
        // Cancel in the source selection means no scan at all, not a scan of the first device.
        twain = ReadSetting("Twain");
        if (twain.empty() || twain == "0")
            return;
    }
    std::string target = TempDir() + "Scan.bmp";
    bool written = false;
    if (TWAIN_LoadSourceManager() > 0) {
        HDIB picture = TWAIN_AcquireNative(Handle(), TWAIN_ANYTYPE);
        if (picture > 0) {
            written = TWAIN_WriteNativeToFilename(picture, target) == 0;
            TWAIN_FreeNative(picture);
        }
    }
    // Only a scan this command wrote becomes the picture: after a jam or a cancelled scan an
    // older scan file must not take the shown picture's place.
    if (!written)
        return;
    CurrentFileName = target;
    CopyToPrinter = true;
    CheckFile();
}

// --- Keys, mouse and timers

void TViewForm::FormKeyDown(TObject*, WORD& Key, TShiftState)
{
    // Keys wait for a helper program or a picture operation that lets the message loop run.
    if (RunAndWaitBusy() || PictureOperationBusy())
        return;
    if (Key == VK_SPACE) {
        StoreSetting("Moved", "0");
        Close();
    }
    if (Key == 'S') {
        StartSlideShow();
    } else {
        EndSlideShow();
    }
    int step = (Key == VK_RIGHT || Key == VK_UP) ? 1 : (Key == VK_LEFT || Key == VK_DOWN) ? -1 : 0;
    if (step != 0 && !KeyGuard) {
        // The guard goes down on every way out, also when opening the picture fails.
        KeyGuard = true;
        struct TRelease {
            bool& guard;
            ~TRelease() { guard = false; }
        } release{KeyGuard};
        NextPicture(step);
        // At most one picture per key, with 250 ms between one opening and the next; keys that
        // arrive meanwhile find the guard set.
        uint32_t until = ViewerTickCount() + 250;
        while (int32_t(until - ViewerTickCount()) > 0 && !Application->Terminated())
            Application->ProcessMessages();
    }
}

void TViewForm::FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int X, int Y)
{
    TPoint p = ClientPoint(Sender, X, Y);
    Screen->SetCursor(crDefault);
    if (SlideShowOn) {
        // A click during the show only ends it.
        StartAnts(p.X, p.Y);
        EndSlideShow();
        return;
    }
    if (Button == mbLeft && SelectionEnabled) {
        Screen->SetCursor(crCross);
        StartAnts(p.X, p.Y);
    }
    if (Button == mbRight && PictureShown && !Panel1->Visible()) {
        PopupMenu1->Popup(MouseScreenX, MouseScreenY);
        Screen->SetCursor(crDefault);
    }
}

TPoint TViewForm::ClientPoint(TObject* Sender, int X, int Y)
{
    TPoint p = Point(X, Y);
    if (auto* c = dynamic_cast<TControl*>(Sender); c && c != this)
        p = ScreenToClient(c->ClientToScreen(p));
    return p;
}

void TViewForm::FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y)
{
    TPoint p = ClientPoint(Sender, X, Y);
    MouseScreenX = p.X + Left();
    MouseScreenY = p.Y + Top();
    Paste1->SetEnabled(!Undo1->Visible() && Clipboard().HasFormat(CF_PICTURE));
    if (Shift.Contains(ssLeft) && SelectionEnabled)
        DragSelection(p.X, p.Y);
}

void TViewForm::DragSelection(int X, int Y)
{
    X = std::clamp(X, 0, ClientArea->Width());
    Y = std::clamp(Y, 0, ClientArea->Height());
    EraseAnts();
    AntsX2 = X;
    AntsY2 = Y;
    DrawAnts();
    AntsRect = NormalizeRect(Rect(AntsX1, AntsY1, AntsX2, AntsY2));
    // 100 marks a picture shown unshrunk: its scale is 1.
    if (FitFactor >= 1)
        FitFactor = 1;
    CropSelLeft = int(Round(double(AntsRect.Left / FitFactor)));
    CropSelTop = int(Round(double(AntsRect.Top / FitFactor)));
    CropSelWidth = int(Round(double((AntsRect.Right - AntsRect.Left) / FitFactor)));
    CropSelHeight = int(Round(double((AntsRect.Bottom - AntsRect.Top) / FitFactor)));
}

void TViewForm::Label1Click(TObject*)
{
    Paste2->SetEnabled(Clipboard().HasFormat(CF_PICTURE));
    Panel2->SetVisible(false);
    PopupMenu2->Popup(Panel1->Left() + Left(), Panel1->Top() + Top() + Panel1->Height());
}

void TViewForm::NcHitTest(TObject*, TWMNCHitTest& Message)
{
    Message.Result = HitTestMode == "Client" ? HTCAPTION : HTCLIENT;
}

void TViewForm::Timer1Timer(TObject*)
{
    // A picture operation that lets the message loop run ends first; the next tick goes on.
    if (PictureOperationBusy())
        return;
    ++MoveTicks;
    if (ShowCadPending && MoveTicks == 1) {
        ShowCadPending = false;
        Timer1->SetEnabled(false);
        MoveTicks = 0;
        ShowCad();
    } else {
        HitTestMode = "Client";
    }
    if (MoveTicks == 5) {
        MoveTicks = 0;
        HitTestMode.clear();
        StoreSetting("Moved", "1");
        StoreSetting("MovedL", IntToStr(Left()));
        StoreSetting("MovedT", IntToStr(Top()));
        WindowMoved = true;
        Timer1->SetEnabled(false);
    }
}

void TViewForm::Timer2Timer(TObject*)
{
    // A picture operation that lets the message loop run ends first; the next tick goes on.
    if (PictureOperationBusy())
        return;
    if (SelectionEnabled)
        DrawAnts();
    ++SlideTicks;
    try {
        TrackScreenSaver();
    } catch (const Exception&) {
        // Nothing seen this tick; the saved screen saver stays.
    }
    if (SlideTicks >= 50 && SlideShowOn) {
        SlideTicks = 0;
        try {
            Screen->SetCursor(crDefault);
            // No screen saver while the show runs (a System.ini that cannot be written does not
            // hold the show up); the pointer waits in the bottom-left corner.
            try {
                ScreenSaverOff();
            } catch (const Exception&) {
                // The next step tries again.
            }
            SetCursorPos(0, Screen->Width());
        } catch (...) {
            // The pointer and the screen saver do not hold the show up.
        }
        const int count = FileListBox.Count(), slide = ListIndex;
        if (count > 0 && slide >= 0 && slide < count) {
            try {
                std::string next = IncludeTrailingPathDelimiter(FileListBox.Directory()) + FileListBox.Items(slide);
                if (next != CurrentFileName) {
                    CurrentFileName = next;
                    if (FileExists(CurrentFileName))
                        CheckFile();
                }
            } catch (...) {
                // A picture that cannot be shown is skipped; the show goes on with the next.
            }
            // Showing a slide moves the position on; one that could not be shown must not hold
            // the show on itself.
            if (SlideShowOn && ListIndex == slide && count > 1)
                ListIndex = (slide + 1) % count;
        }
    }
    if (!SlideShowOn && FormStyle() != fsNormal) {
        // Each step of the end on its own: a System.ini that cannot be written still lets the
        // window and the backdrop go back.
        try {
            RestoreScreenSaver();
        } catch (...) {
            // Tried again when the show ends next and when the program closes.
        }
        try {
            SetFormStyle(fsNormal);
            BGForm->Hide();
        } catch (...) {
            // Ending the show must not fail: the next tick tries again.
        }
    }
}

void TViewForm::Image1Progress(TObject*, TProgressStage Stage, BYTE PercentDone, bool, const TRect&, const std::string&)
{
    if (SlideShowOn)
        return;
    // The gauge tells how far a picture has loaded or converted. A frame that a playing
    // animation renders to show it (a two-frame GIF plays, yet is no animation to the menus)
    // belongs to a picture that is on show already: no gauge over it, and no message loop run
    // from inside the painting step.
    if (auto* gif = dynamic_cast<TGifPicture*>(Image1->Picture().Graphic()))
        if (TGifPainter* painter = gif->DrawPainter(); painter && painter->InStep())
            return;
    Panel3->SetLeft(int(Round((ClientWidth() - Panel3->Width()) * 0.5)));
    Panel3->SetTop(int(Round((ClientHeight() - Panel3->Height()) * 0.5)));
    const bool wasVisible = Panel3->Visible();
    Panel3->SetVisible(!AnimatedPicture && PercentDone < 100);
    Gauge->SetProgress(PercentDone);
    // The gauge is brought to the screen at the start, at the end, when it appears or goes, and
    // otherwise at most every few tens of milliseconds and a few percent: a decoder reports every
    // percent, and painting each one costs more than the decoding of it.
    static BYTE shownPercent = 0;
    static DWORD shownAt = 0;
    const DWORD now = GetTickCount();
    const bool due = PercentDone >= shownPercent + 2 && now - shownAt >= 40;
    if (Stage != psRunning || PercentDone >= 100 || PercentDone < shownPercent || wasVisible != Panel3->Visible() ||
        due) {
        shownPercent = PercentDone;
        shownAt = now;
        Application->ProcessMessages();
    }
}
