#pragma once
// The main window: one picture stretched over a borderless window, every command in two
// pop-up menus, and the state that the print and plotter windows share with it.

#include "platform/graphics/Bitmap.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/Menus.h"
#include "viewer/Helpers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The pictures of one folder that match a mask, sorted as a file list box sorts them; the
// main window walks them for next, previous and the slide show.
class TFolderList {
public:
    std::string Mask = "*.bmp;*.ico;*.emf;*.wmf;*.wpg;*.gif;*.jpg;*.tif";
    void SetDirectory(const std::string& dir);
    const std::string& Directory() const { return directory_; }
    int Count() const { return int(items_.size()); }
    const std::string& Items(int i) const { return items_.at(size_t(i)); }
    int IndexOf(const std::string& name) const; // case ignored; -1 when absent

private:
    std::string directory_;
    std::vector<std::string> items_;
};

class TViewForm : public TForm {
public:
    TViewForm();
    std::string ClassName() const override { return "TViewForm"; }

    // Components
    TImage* Image1;
    TPaintBox* ClientArea;
    TImage* Image2;
    TPanel* Panel1;
    TLabel* Label1;
    TPanel* Panel2;
    TImage* Image3;
    TLabel* Label2;
    TPanel* Panel3;
    TGauge* Gauge;
    TFolderList FileListBox;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;
    TPopupMenu* PopupMenu1;
    TPopupMenu* PopupMenu2;
    TTimer* Timer1;
    TTimer* Timer2;

    // Picture menu
    TMenuItem *N2, *NextPicture1, *PrevPicture1, *SlideShow1, *Copy1, *Paste1, *SendtoPaint1, *Acquire2, *Device1,
        *CopytoPrinter1, *ScannerSelect2, *CadView2, *Print1, *N4, *N5, *N6, *N7, *N8, *Bmp1, *Wmf1, *Emf1, *Jpg1,
        *Gif1, *Tif1, *Logosys1, *StartUpLogo1, *ShutDownLogo1, *ReBootLogo1, *N9, *Crop1, *Croptofit1, *Resize1,
        *Optimize1, *Convert1, *N1BitBlackWhite1, *N4Bit16color1, *N8Bit256color1, *N24BitTrueColor1, *Grayscale1,
        *Mirror1, *Horizontal1, *Vertikal1, *Rotate1, *Info1, *Format1, *BitCount1, *Color1, *FileSize1, *DeviceCaps1,
        *Undo1, *Move1, *N3;
    // Short menu
    TMenuItem *M2, *Paste2, *Print2, *Aquire1, *Device2, *CopytoPrinter2, *ScannerSelect1, *CadView1, *M3;

    // Handlers
    void FormActivate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void WMDropFiles(TObject* Sender, const std::vector<std::string>& Files);
    void NcHitTest(TObject* Sender, TWMNCHitTest& Message);
    void Label1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Timer2Timer(TObject* Sender);
    // Ends a running slide show (a key, a click, the picture menu, the backdrop): the walk goes
    // on from the picture on show.
    void EndSlideShow();
    void Image1Progress(TObject* Sender, TProgressStage Stage, BYTE PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg);
    void Desktop1Click(TObject* Sender);
    void PopupMenu1Popup(TObject* Sender);
    void GetScanner(TObject* Sender);

    // Opening and showing
    HWND RunOnce();
    void CheckFile();
    void ShowPic();
    void ShowGif();
    void ShowTif();
    void Wpg2Wmf();
    void ShowCad();
    void ScalePic(int Width, int Height);
    void FileInfo(const std::string& Name);
    void OpenFile();
    void MenuVisible();
    void SetPrinterDrv();
    void DelFile(const std::string& Name);

    // Commands
    // After a confirmed Save dialog: true when its file may be written (it is new, or the
    // overwrite question was answered Yes). The old file stays until the new one is complete.
    bool SaveCheck();
    // Writes target through write(stream), a new file under another name beside it, and
    // renames that over target when complete; on failure the old file stays and a message box
    // names target with the system's reason.
    bool WriteReplacing(const std::string& target, const std::function<void(TStream&)>& write);
    // Prepares the one level of undo before a picture operation.
    void SetUndo();
    void AcquireFile();
    // Wallpaper and boot logos
    // Writes the picture on show as WallpaperFile, a bitmap.
    void Clip();
    // Centred (N5), tiled (N6) or stretched (N7), with "Undo WallPaper" offered.
    void SetWallpaper(TObject* Sender);
    void UndoWallpaper();
    // Makes the boot logo that the item names.
    void MakeLogo(TObject* Sender);
    void UndoLogo();

    // The main window's own state
    std::string CurrentFolder;
    int ListIndex = 0;
    bool WindowMoved = false;
    std::string HitTestMode;
    bool SelectionEnabled = false;
    bool PictureShown = false;
    std::string BaseName;
    std::string EditName;
    std::string UndoFile;
    std::string UndoSource;
    bool ShowCadPending = false;
    std::string OldWallpaper;
    std::string OldTileWallpaper;
    std::string OldWallpaperStyle;
    std::string WallpaperFile;
    // WallpaperFile was written by this program, so it may delete it.
    bool WallpaperMade = false;
    int MoveTicks = 0;
    int SlideTicks = 0;
    bool KeyGuard = false;
    int MouseScreenX = 0;
    int MouseScreenY = 0;

protected:
    void Activate() override;

private:
    void BuildPictureArea();
    void BuildMenuBarAndSplash();
    void BuildGauge();
    void BuildDialogs();
    void BuildMenus();
    void BuildTimers();
    void BuildSplash();
    // The steps of showing a picture and of filling the Info menu.
    void FindInFolder();
    void ShowMenusForPicture();
    void FitWindow(int Width, int Height);
    void ShowPicture(TBitmap* bitmap);
    void BitmapFileInfo(const std::string& Name, int64_t& size);
    void EnableConversions();
    static std::string FileSizeText(int64_t size);
    // Client coordinates of the window for a mouse position on the sender.
    TPoint ClientPoint(TObject* Sender, int X, int Y);
    // The left button held: the frame's end point follows the pointer, and the selection in
    // picture pixels with it.
    void DragSelection(int X, int Y);
    void NextPicture(int step);
    // The frame around every command: before it, the command itself row by row, the folders
    // kept for the dialogs, and what runs afterwards whatever happened.
    void BeginCommand();
    void PrepareDialogs();
    void RunCommand(TObject* Sender);
    void RememberFolders();
    void EndCommand();
    // The temp file of the kind the last operation produced ("Temp.bmp", ...).
    std::string TempName() const;
    // After a crop, a still resize or a rotation: show the result.
    void OperationTail();
    void SavePictureAs(TObject* Sender);
    void SaveAnimation();
    void OptimizeCommand();
    void PastePicture();
    void EditInPaint();
    void PrintPicture(bool copyToPrinter);
    // The temp file of an operation onto target, the same way; the temp file goes afterwards.
    bool MoveOnto(const std::string& tempFile, const std::string& target);
    void StartSlideShow();
    bool startupPending_ = true;
    // Set when a picture came on show (ScalePic): an opening that did not get there leaves the
    // Info menu describing the picture still on show.
    bool pictureScaled_ = false;
    // The command line's file was taken by the first start-up.
    bool commandLineTaken_ = false;
    // The file the picture on show was last shown from (ScalePic).
    std::string shownFile_;
};

// The splash picture of the main window, 395 x 240, as the build carries it ("Splash").
std::unique_ptr<TBitmap> DrawSplash();

extern TViewForm* ViewForm;

// Shared state of the main window's unit.
extern std::string CurrentFileName;
extern std::string CurrentExt;
extern int ScreenDepth;
extern long double FitRatioX;
extern long double FitRatioY;
extern long double FitFactor;
extern bool CloseAll;
extern bool PlotFilePending;
extern bool IsMetafile;
extern std::string PrinterDriverDir;
extern std::string LogoSysFile;
extern bool SlideShowOn;

// The four-character kind of a file name: dot and upper-case extension (".BMP").
std::string KindOf(const std::string& fileName);
// The image's picture in its own format, as saving it to a file writes it; an empty picture
// writes nothing.
void SavePictureTo(TImage* image, TStream& stream);
