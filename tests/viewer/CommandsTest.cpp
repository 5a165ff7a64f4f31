// The main window's commands: the menus as each kind of picture leaves them, saving in every
// kind onto new and existing files (checked by outside tools), Undo, copy and paste of a
// metafile, and Edit's copy in the Temp folder.

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Clipboard.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/Helpers.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ranges>
#include <tuple>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Each test opens pictures in the viewer's main window, with the Temp folder under the windows
// directory in place; Temp() names files there.
class Commands : public ViewerWindow {
protected:
    void SetUp() override
    {
        ViewerWindow::SetUp();
        // Undo.bmp, ClipBrd.emf and Edit's copy are expected in this folder.
        ForceDirectories(GetWindowsDir() + "/Temp");
    }

    static std::string Temp(const std::string& name) { return GetWindowsDir() + "/Temp/" + name; }

    // A picture of that kind made by ImageMagick (40 x 30, red left, blue right), or a bitmap.
    std::string Picture(const std::string& name)
    {
        std::string path = dir / name;
        if (EndsText(".bmp", name)) {
            Halves(name);
        } else if (EndsText(".emf", name)) {
            TMetafile mf;
            mf.SetWidth(40);
            mf.SetHeight(30);
            {
                TMetafileCanvas canvas(mf, nullptr);
                canvas.Brush().SetColor(clRed);
                canvas.FillRect(Rect(0, 0, 20, 30));
                canvas.Brush().SetColor(clBlue);
                canvas.FillRect(Rect(20, 0, 40, 30));
            }
            mf.SaveToFile(path);
        } else {
            // The two 20 x 30 tiles, red then blue, are joined side by side by +append into 40 x
            // 30.
            EXPECT_EQ(testsupport::Run({"convert", "-size", "20x30", "xc:red", "xc:blue", "+append", path}).ExitCode,
                      0);
        }
        return path;
    }

    // Calls the form's Desktop1Click with the item as the sender, as every command in these tests
    // is run.
    static void Click(TMenuItem* item) { ViewForm->Desktop1Click(item); }
    // Reads a pixel of the shown bitmap with the top byte masked off.
    static TColor At(int x, int y) { return ViewForm->Image1->Picture().Bitmap().Canvas().Pixel(x, y) & 0xFFFFFF; }
};

// What an outside tool makes of a saved file: "" when it reads it as the kind it should be.
using TChecker = std::function<std::string(const std::string&)>;

// identify prints the format, width and height. A 40 x 30 picture of the kind gives "", and
// anything else gives the tool's output for the failure message.
std::string Identify(const std::string& path, const std::string& kind)
{
    RunResult r = testsupport::Run({"identify", "-format", "%m %w %h", path});
    // ImageMagick names the BMP of a 40-byte info header "BMP3".
    bool fits = r.ExitCode == 0 && (r.Output == kind + " 40 30" || r.Output == kind + "3 40 30");
    return fits ? "" : "identify: " + r.Output;
}

// Returns "" when the tool exits 0 and the expected text appears anywhere in its output.
std::string Tool(const std::vector<std::string>& argv, const std::string& expect)
{
    RunResult r = Run(argv);
    return r.ExitCode == 0 && r.Output.find(expect) != std::string::npos ? "" : argv[0] + ": " + r.Output;
}

std::string IsEmfFile(const std::string& path)
{
    std::vector<uint8_t> b = ReadAll(path);
    // Record type 1 comes first and the signature " EMF" sits at bytes 40 to 43.
    bool emf = b.size() > 44 && b[0] == 1 && b[40] == ' ' && b[41] == 'E' && b[42] == 'M' && b[43] == 'F';
    return emf ? "" : "no EMF header";
}

// A Windows metafile with its placeable header, read by the format's description: the key, the
// header's checksum, the standard header, its size in words and the end-of-file record.
std::string IsWmfFile(const std::string& path)
{
    std::vector<uint8_t> b = ReadAll(path);
    // Indexes are not checked here; the size test on the next line guards them.
    auto word = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    // The smallest file accepted is a 22-byte placeable header, an 18-byte standard header and a
    // 6-byte final record.
    if (b.size() < 22 + 18 + 6 || word(0) != 0xCDD7 || word(2) != 0x9AC6)
        return "no placeable header";
    uint32_t sum = 0;
    // The checksum is the XOR of the ten words at bytes 0 to 19, and it is stored at 20.
    for (size_t i = 0; i < 10; ++i)
        sum ^= word(2 * i);
    if (sum != word(20))
        return "placeable checksum";
    // The standard header at 22 must hold the type, header size and version words.
    if (word(22) != 1 || word(24) != 9 || word(26) != 0x300)
        return "standard header";
    // The size in words, at 28 to 31, covers everything after the placeable header. A 1000-byte
    // file must give (1000 - 22) / 2 = 489.
    if ((word(28) | word(30) << 16) * 2 != b.size() - 22)
        return "size in words";
    const std::vector<uint8_t> eof = {3, 0, 0, 0, 0, 0};
    // The last 6 bytes must be a 3-word record with function 0.
    return std::equal(eof.begin(), eof.end(), b.end() - 6) ? "" : "no end-of-file record";
}

} // namespace

TEST_F(Commands, TheMenusAtStartHoldEveryItemInOrder)
{
    std::vector<std::string> captions;
    for (int i = 0; i < ViewForm->PopupMenu1->Items()->Count(); ++i)
        captions.push_back(ViewForm->PopupMenu1->Items()->Items(i)->Caption());
    // Captions are compared exactly, spelling and spacing included.
    EXPECT_EQ(captions, (std::vector<std::string>{"&Open",
                                                  "Next Picture       -->",
                                                  "Prev Picture      <--",
                                                  "Slide Show         S",
                                                  "Copy",
                                                  "Paste",
                                                  "Edit",
                                                  "Acquire",
                                                  "CadView",
                                                  "Print",
                                                  "Set as Walpaper",
                                                  "Save as",
                                                  "Save Animation",
                                                  "Crop",
                                                  "Crop to fit",
                                                  "Resize",
                                                  "Optimize  ( gif )",
                                                  "Convert",
                                                  "Flip",
                                                  "Rotate",
                                                  "Info",
                                                  "Undo ...",
                                                  "Move",
                                                  "&Close  ( Space )"}));
    std::vector<std::string> saveAs;
    for (int i = 0; i < ViewForm->N8->Count(); ++i)
        saveAs.push_back(ViewForm->N8->Items(i)->Caption());
    EXPECT_EQ(saveAs, (std::vector<std::string>{"Bmp", "Wmf", "Emf", "Jpg", "Gif", "Tif", "SystemLogo.sys"}));
    std::vector<std::string> shortMenu;
    for (int i = 0; i < ViewForm->PopupMenu2->Items()->Count(); ++i)
        shortMenu.push_back(ViewForm->PopupMenu2->Items()->Items(i)->Caption());
    EXPECT_EQ(shortMenu,
              (std::vector<std::string>{"&Open", "Paste", "Print", "Aquire", "CadView", "&Close  ( Space )"}));

    // No picture is open yet, so these items start disabled.
    EXPECT_FALSE(ViewForm->Paste1->Enabled());
    EXPECT_FALSE(ViewForm->N4->Enabled());
    EXPECT_FALSE(ViewForm->Crop1->Enabled());
    // These items start hidden.
    for (TMenuItem* hidden : {ViewForm->Logosys1, ViewForm->N9, ViewForm->Undo1, ViewForm->BitCount1, ViewForm->Color1,
                              ViewForm->FileSize1})
        EXPECT_FALSE(hidden->Visible()) << hidden->Name;
}

TEST_F(Commands, EachKindOfPictureShowsItsItems)
{
    fs::copy_file(Fixture("metafile/shapes.emf"), dir.Path() / "shapes.emf");
    ASSERT_EQ(
        testsupport::Run({"convert", "-size", "40x30", "xc:red", "xc:blue", "-loop", "0", dir / "two.gif"}).ExitCode,
        0);
    // A three-frame animation. Unlike two.gif, it hides Copy, Convert and Crop to fit and shows
    // the Color1 item.
    ASSERT_EQ(
        testsupport::Run({"convert", "-size", "40x30", "xc:red", "xc:lime", "xc:blue", "-loop", "0", dir / "three.gif"})
            .ExitCode,
        0);
    struct Case {
        std::string file;
        bool copy, convert, gif, optimize, animation, cropToFit;
    } cases[] = {
        // file              Copy   Convert Gif    Optimize Animation Crop to fit
        {Picture("p.bmp"), true, true, false, false, false, true},
        {Bitmap("p8.bmp", 40, 30, pf8bit), true, true, true, false, false, true},
        {Picture("p.jpg"), true, true, false, false, false, true},
        {dir / "two.gif", true, true, true, true, false, true},
        {dir / "three.gif", false, false, true, true, true, false},
        {dir / "shapes.emf", true, true, true, false, false, false}, // kept at 8 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Open(c.file);
        EXPECT_EQ(ViewForm->Copy1->Visible(), c.copy);
        EXPECT_EQ(ViewForm->Convert1->Visible(), c.convert);
        EXPECT_EQ(ViewForm->N8->Visible(), c.convert);
        EXPECT_EQ(ViewForm->Gif1->Visible(), c.gif);
        EXPECT_EQ(ViewForm->Optimize1->Visible(), c.optimize);
        EXPECT_EQ(ViewForm->Color1->Visible(), c.animation);
        EXPECT_EQ(ViewForm->Croptofit1->Visible(), c.cropToFit);
        EXPECT_TRUE(ViewForm->N4->Enabled());
        EXPECT_FALSE(ViewForm->Undo1->Visible());
        // Running the popup's handler sets Crop's state again, and with nothing dragged it stays
        // disabled.
        ViewForm->PopupMenu1Popup(ViewForm->PopupMenu1);
        EXPECT_FALSE(ViewForm->Crop1->Enabled()); // no selection dragged
    }
}

TEST_F(Commands, EverySaveKindWritesNewFilesAndAsksBeforeReplacingOne)
{
    struct Case {
        const char* source;
        // A pointer to member, so each case reads the item from the ViewForm that is current when
        // it runs.
        TMenuItem* TViewForm::*item;
        const char* ext;
        TChecker check;
    } cases[] = {
        {"bmp", &TViewForm::Bmp1, "bmp", [](const std::string& p) { return Identify(p, "BMP"); }},
        {"jpg", &TViewForm::Bmp1, "bmp", [](const std::string& p) { return Identify(p, "BMP"); }},
        {"bmp", &TViewForm::Emf1, "emf", IsEmfFile},
        {"bmp", &TViewForm::Wmf1, "wmf", IsWmfFile},
        {"emf", &TViewForm::Wmf1, "wmf", IsWmfFile},
        {"bmp", &TViewForm::Tif1, "tif",
         [](const std::string& p) {
             return Tool({"tiffinfo", p}, "Image Width: 40");
         }},
        {"jpg", &TViewForm::Jpg1, "jpg",
         [](const std::string& p) {
             return Tool({"djpeg", "-pnm", p}, "P6\n40 30\n");
         }},
        {"gif", &TViewForm::Gif1, "gif",
         [](const std::string& p) {
             return Tool({"giftext", p}, "Width = 40");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " as " + c.ext);
        // n makes every case's names distinct. Case 3 uses src3.bmp, new3.emf and old3.emf.
        std::string source = Picture(std::string("src") + std::to_string(++n) + "." + c.source);
        std::string fresh = dir / ("new" + std::to_string(n) + "." + c.ext);
        std::string old = dir / ("old" + std::to_string(n) + "." + c.ext);
        // Renaming onto a name this long fails: its temporary name beside it is too long.
        std::string longName = dir / (std::string(248, 'x') + std::to_string(n) + "." + c.ext);
        // Answers are queued before the picture is opened. Dialogs use them in order: the file
        // name for the Save dialog, then the reply to the overwrite question.
        auto save = [&](const std::string& answers) {
            Answer(answers);
            Open(source);
            Click(ViewForm->*c.item);
        };

        // A new name gets no overwrite question, so only the name is answered.
        save(fresh + "\n");
        EXPECT_EQ(c.check(fresh), "");

        WriteText(old, "the old file");
        // "No" to the overwrite question keeps the old file, and the question with the file name
        // is logged.
        save(old + "\nNo\n");
        EXPECT_EQ(ReadText(old), "the old file");
        EXPECT_NE(Log().find("text=" +
                             AutomationEscape("Wavefile " + ExtractFileName(old) + " exsists !\n\r\n\rOverwrite ?")),
                  std::string::npos)
            << Log();

        WriteText(longName, "the old file");
        // "Yes" with a rename that fails keeps the old content and logs "Cannot save".
        save(longName + "\nYes\n");
        EXPECT_EQ(ReadText(longName), "the old file");
        EXPECT_NE(Log().find("text=Cannot save"), std::string::npos) << Log();

        // "Yes" replaces the file, and the SavePic setting remembers the folder.
        save(old + "\nYes\n");
        EXPECT_EQ(c.check(old), "");
        EXPECT_EQ(ReadSetting("SavePic"), dir.Path().string());
        // No file starting with "~" may remain after any of the four saves of the case.
        for (const std::string& name : fs::directory_iterator(dir.Path()) |
                                           std::views::transform([](auto& e) { return e.path().filename().string(); }))
            EXPECT_NE(name[0], '~') << "a temporary file was left: " << name;
    }
}

TEST_F(Commands, AWindowsMetafileOfARasterPictureCoversTheWholePicture)
{
    // The placeable header's box, the window's extent and the bitmap's place, read from the
    // file by the format's description.
    struct TWmfBox {
        int boxWidth = 0, boxHeight = 0, inch = 0;
        int windowWidth = 0, windowHeight = 0;
        int bitmapWidth = 0, bitmapHeight = 0;
    };
    auto read = [](const std::string& path) {
        std::vector<uint8_t> b = ReadAll(path);
        // Words are read as signed 16-bit values, and reads past the end give 0.
        auto word = [&](size_t at) { return at + 1 < b.size() ? int(int16_t(b[at] | b[at + 1] << 8)) : 0; };
        TWmfBox box;
        // The placeable header's box is left, top, right and bottom at 6 to 12, and the units per
        // inch are at 14.
        box.boxWidth = word(10) - word(6);
        box.boxHeight = word(12) - word(8);
        // The mask undoes the sign extension for values above 32767.
        box.inch = word(14) & 0xFFFF;
        // Records start after the two headers. Each has a 32-bit size in words, then a 16-bit
        // function, with parameters from at + 6.
        for (size_t at = 22 + 18; at + 6 <= b.size();) {
            size_t words = size_t(uint16_t(word(at))) | size_t(uint16_t(word(at + 2))) << 16;
            int function = word(at + 4) & 0xFFFF;
            if (function == 0x020C) { // SETWINDOWEXT: y, x
                box.windowHeight = word(at + 6);
                box.windowWidth = word(at + 8);
            } else if (function == 0x0F43) { // STRETCHDIB: rop, usage, source, then destination
                // The 4-byte rop, the usage word and four source words come first, so the
                // destination height sits 14 bytes into the parameters.
                box.bitmapHeight = word(at + 6 + 14);
                box.bitmapWidth = word(at + 6 + 16);
            } else if (function == 0x0B41) { // DIBSTRETCHBLT: rop, source, then destination
                // With no usage word, the destination height sits 12 bytes in.
                box.bitmapHeight = word(at + 6 + 12);
                box.bitmapWidth = word(at + 6 + 14);
            }
            // The end-of-file record has function 0. A size below 3 words would not move the
            // position past the record, so the walk stops there too.
            if (words < 3 || function == 0)
                break;
            at += words * 2;
        }
        return box;
    };
    for (const char* source : {"p.bmp", "p.jpg", "p.gif"}) {
        SCOPED_TRACE(source);
        std::string target = dir / (std::string(source) + ".wmf");
        Answer(target + "\n");
        Open(Picture(source));
        Click(ViewForm->Wmf1);
        ASSERT_EQ(IsWmfFile(target), "");
        // 40 x 30 pixels at 96 to the inch, in the box's units.
        TWmfBox box = read(target);
        ASSERT_GT(box.inch, 0);
        // With 1440 units per inch, for example, this gives MulDiv(40, 1440, 96) = 600.
        EXPECT_EQ(box.boxWidth, MulDiv(40, box.inch, 96));
        EXPECT_EQ(box.boxHeight, MulDiv(30, box.inch, 96));
        // The window extent and the stretched bitmap's destination both equal the box, so the
        // bitmap fills the whole picture.
        EXPECT_EQ(box.windowWidth, box.boxWidth);
        EXPECT_EQ(box.windowHeight, box.boxHeight);
        EXPECT_EQ(box.bitmapWidth, box.boxWidth);
        EXPECT_EQ(box.bitmapHeight, box.boxHeight);
        // Opened again it shows its last column, blue, and its last row.
        Open(target);
        ASSERT_EQ(ViewForm->Image1->Picture().Width(), 40);
        ASSERT_EQ(ViewForm->Image1->Picture().Height(), 30);
        TBitmap shown;
        // The reopened metafile is drawn into a 40 x 30, 24-bit bitmap so its corners can be
        // sampled.
        shown.SetPixelFormat(pf24bit);
        shown.SetSize(40, 30);
        shown.Canvas().Draw(0, 0, ViewForm->Image1->Picture().Graphic());
        // The left corners must be red and the right corners blue, with the strong channel above
        // 200 and the other below 60.
        for (const auto& [x, y, blue] : {std::tuple{0, 0, false}, {39, 0, true}, {39, 29, true}, {0, 29, false}}) {
            const TColor c = shown.Canvas().Pixel(x, y);
            EXPECT_GT(blue ? GetBValue(c) : GetRValue(c), 200) << x << "," << y << " " << std::hex << c;
            EXPECT_LT(blue ? GetRValue(c) : GetBValue(c), 60) << x << "," << y << " " << std::hex << c;
        }
    }
}

TEST_F(Commands, AFailedSaveNamesTheUsersFileWithTheSystemsReason)
{
    // Files larger than this cannot be written (the process limit stands in for a full disk:
    // the writes fail the same way, with the system's own reason).
    struct FileLimit {
        // The old limit and signal handler are saved on construction and restored in the
        // destructor.
        rlimit old{};
        void (*oldHandler)(int) = nullptr;
        explicit FileLimit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &old);
            // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending
            // the test process.
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            small.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileLimit()
        {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    struct Case {
        const char* source;
        TMenuItem* TViewForm::*item;
        const char* target; // in the test's folder
        bool limited;       // written under the file size limit
        int reason;         // errno of the failure
    } cases[] = {
        {"p.bmp", &TViewForm::Bmp1, "gone/out.bmp", false, ENOENT}, {"p.bmp", &TViewForm::Bmp1, "out.bmp", true, EFBIG},
        {"p.jpg", &TViewForm::Bmp1, "gone/out.bmp", false, ENOENT}, // through Temp.bmp
        {"p.bmp", &TViewForm::Emf1, "gone/out.emf", false, ENOENT}, // through Temp.emf
        {"p.bmp", &TViewForm::Tif1, "gone/out.tif", false, ENOENT}, {"p.bmp", &TViewForm::Tif1, "out.tif", true, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        std::string source = Picture(c.source);
        std::string target = dir / c.target;
        Answer(target + "\n");
        Open(source);
        {
            // The optional puts the limit in force only for the click. Its destructor restores the
            // limit before the checks.
            std::optional<FileLimit> limit;
            if (c.limited)
                limit.emplace(1000);
            Click(ViewForm->*c.item);
        }
        EXPECT_FALSE(FileExists(target));
        // The message names the user's target, then "\n\r" and the system's text for the errno;
        // the tab ends the text in the log.
        EXPECT_NE(
            Log().find("text=" + AutomationEscape("Cannot save " + target + "\n\r" + std::strerror(c.reason)) + "\t"),
            std::string::npos)
            << Log();
        // No "~" in the log means the temporary name is never shown to the user.
        EXPECT_EQ(Log().find("~"), std::string::npos) << Log();
        for (const auto& e : fs::directory_iterator(dir.Path()))
            EXPECT_NE(e.path().filename().string()[0], '~') << "a temporary file was left: " << e.path();
        // The log is removed so the next case cannot match this case's text.
        fs::remove(Script() + ".log");
    }
}

TEST_F(Commands, SavingAJpegAsGifWithTheGifWindowCancelledWritesNothing)
{
    std::string jpg = Picture("p.jpg");
    // The answers are the Save dialog's name, then Cancel in the GIF options window.
    Answer(dir / "p.gif" + "\nGifForm => Cancel\n");
    Open(jpg);
    Click(ViewForm->Gif1);
    EXPECT_FALSE(FileExists(dir / "p.gif"));
}

TEST_F(Commands, UndoReopensTheFileAfterTheFirstOperationAndTheTempCopyAfterTheNext)
{
    std::string file = Picture("p.bmp");
    Open(file);
    // A horizontal flip swaps the halves, so (0,0) turns from red to blue.
    Click(ViewForm->Horizontal1);
    EXPECT_EQ(ViewForm->Undo1->Caption(), "Undo Flip");
    EXPECT_TRUE(ViewForm->Undo1->Visible());
    EXPECT_EQ(At(0, 0), clBlue);
    // After one operation, Undo reopens the original file and is hidden again.
    Click(ViewForm->Undo1);
    EXPECT_EQ(CurrentFileName, file);
    EXPECT_EQ(At(0, 0), clRed);
    EXPECT_FALSE(ViewForm->Undo1->Visible());

    // Before the second operation, the picture as it stood is kept in Undo.bmp, and Undo opens
    // that copy.
    Click(ViewForm->Horizontal1); // blue on the left, kept as the undo copy below
    Click(ViewForm->Vertikal1);
    EXPECT_EQ(ViewForm->UndoSource, Temp("Undo.bmp"));
    Click(ViewForm->Undo1);
    EXPECT_EQ(CurrentFileName, Temp("Undo.bmp"));
    EXPECT_EQ(At(0, 0), clBlue);
    EXPECT_FALSE(FileExists(Temp("Undo.bmp"))); // opening a file drops the undo copy
}

TEST_F(Commands, UndoAfterTheFileOnShowWasDeletedRestoresItsOwnCopyOrSaysWhyItCannot)
{
    // Deleted before the first operation: Undo keeps a copy of its own.
    std::string file = Picture("p.bmp");
    Open(file);
    // The file is gone before any operation, so Undo must rely on a copy of its own.
    fs::remove(file);
    Click(ViewForm->Horizontal1);
    EXPECT_EQ(At(0, 0), clBlue);
    Click(ViewForm->Undo1);
    EXPECT_EQ(At(0, 0), clRed);
    // No "kind=" entry means no message box was logged.
    EXPECT_EQ(Log().find("kind="), std::string::npos) << Log();

    // A file that could not be opened is not the picture on show: Undo keeps a copy of that.
    std::string broken = dir / "r.bmp";
    WriteText(broken, "BM but no bitmap");
    // The Undo source is cleared so that this case starts without the earlier undo state.
    ViewForm->UndoSource.clear();
    Open(Picture("p.bmp"));
    // The broken file fails to open, and p.bmp stays on show.
    Open(broken);
    Click(ViewForm->Horizontal1);
    EXPECT_EQ(At(0, 0), clBlue);
    Click(ViewForm->Undo1);
    EXPECT_EQ(At(0, 0), clRed);
    EXPECT_EQ(Log().find("kind="), std::string::npos) << Log();

    // Deleted after it: Undo cannot bring it back and says so; the picture stays as it is.
    file = Picture("q.bmp");
    ViewForm->UndoSource.clear();
    Open(file);
    Click(ViewForm->Horizontal1);
    // After one operation, the Undo source is the file itself, so deleting it leaves nothing to
    // reopen.
    EXPECT_EQ(ViewForm->UndoSource, file);
    fs::remove(file);
    Click(ViewForm->Undo1);
    EXPECT_EQ(At(0, 0), clBlue);
    EXPECT_NE(Log().find("text=" + AutomationEscape("Cannot undo\n\r" + file + "\n\rThe file no longer exists.")),
              std::string::npos)
        << Log();
}

TEST_F(Commands, OptimizeAndSaveAnimationAskBeforeReplacingAFileAndReportAFailedSave)
{
    // Three frames of which two are the same: the optimiser makes the file smaller.
    std::string gif = dir / "anim.gif";
    ASSERT_EQ(
        testsupport::Run({"convert", "-size", "40x30", "xc:red", "xc:red", "xc:blue", "-loop", "0", gif}).ExitCode, 0);
    const std::string before = "the old file";
    struct Case {
        TMenuItem* TViewForm::*item;
        std::string answers; // before the Save dialog's answer
    } cases[] = {{&TViewForm::Optimize1, "Yes\n"}, {&TViewForm::N9, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.empty() ? "Save Animation" : "Optimize");
        std::string old = dir / "old.gif";
        WriteText(old, before);
        Open(gif);
        // The overwrite question is answered "No" here and "Yes" in the next step.
        Answer(c.answers + old + "\nNo\n");
        Click(ViewForm->*c.item);
        EXPECT_EQ(ReadText(old), before);
        EXPECT_NE(Log().find("text=" + AutomationEscape("Wavefile old.gif exsists !\n\r\n\rOverwrite ?")),
                  std::string::npos)
            << Log();

        Open(gif);
        Answer(c.answers + old + "\nYes\n");
        Click(ViewForm->*c.item);
        EXPECT_EQ(Tool({"giftext", old}, "Width = 40"), "");

        // A folder that does not exist: the user hears of it.
        std::string gone = dir / "gone/new.gif";
        Open(gif);
        Answer(c.answers + gone + "\n");
        Click(ViewForm->*c.item);
        EXPECT_FALSE(FileExists(gone));
        EXPECT_NE(Log().find("text=" + AutomationEscape("Cannot save " + gone + "\n\r" + std::strerror(ENOENT))),
                  std::string::npos)
            << Log();
        fs::remove(Script() + ".log");
    }
}

TEST_F(Commands, EditWithoutAPictureEditorSaysSo)
{
    {
        // The block closes the registry key before the click reads it.
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mspaint.exe", true));
        reg.WriteString("", dir / "no editor here");
    }
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The App Paths entry names a missing file, and PATH holds only the test folder, so a search
    // by name finds nothing either. PATH is restored straight after the click.
    setenv("PATH", dir.Path().c_str(), 1);
    Open(Picture("p.bmp"));
    Click(ViewForm->SendtoPaint1);
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(Log().find("text=No picture editor could be started (mspaint.exe)."), std::string::npos) << Log();
}

TEST_F(Commands, CopyAndPasteOfAMetafileGiveTheClipboardEmf)
{
    fs::copy_file(Fixture("metafile/shapes.emf"), dir.Path() / "shapes.emf");
    Open(dir / "shapes.emf");
    // The width is kept to compare with the pasted picture.
    int w = ViewForm->Image1->Picture().Width();
    Click(ViewForm->Copy1);
    EXPECT_TRUE(Clipboard().HasFormat(CF_ENHMETAFILE));
    Open(Picture("p.bmp"));
    // The paste writes the clipboard's metafile to ClipBrd.emf in Temp and opens that file.
    Click(ViewForm->Paste1);
    EXPECT_EQ(CurrentFileName, Temp("ClipBrd.emf"));
    EXPECT_EQ(CurrentExt, ".EMF");
    EXPECT_EQ(IsEmfFile(CurrentFileName), "");
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), w);
    EXPECT_FALSE(Clipboard().HasFormat(CF_PICTURE)); // emptied after the paste
}

TEST_F(Commands, EditHandsTheEditorACopyInTheTempFolder)
{
    // The picture editor that "App Paths" names writes its argument where the test can see it.
    std::string editor = dir / "editor.sh";
    // The script writes its first argument into "edited".
    WriteText(editor, "#!/bin/sh\necho \"$1\" > '" + dir / "edited" + "'\n");
    // owner_all makes the script executable.
    fs::permissions(editor, fs::perms::owner_all);
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mspaint.exe", true));
        reg.WriteString("", editor);
    }
    fs::create_directories(dir.Path() / "my pictures");
    std::string jpg = dir / "my pictures/holiday photo.jpg";
    EXPECT_EQ(testsupport::Run({"convert", "-size", "40x30", "xc:red", jpg}).ExitCode, 0);
    Open(jpg);
    Click(ViewForm->SendtoPaint1);
    // The copy goes to Temp with spaces turned into underscores and a .bmp extension: "holiday
    // photo.jpg" becomes "holiday_photo.bmp".
    std::string copy = Temp("holiday_photo.bmp");
    EXPECT_EQ(Identify(copy, "BMP"), "");
    // The editor runs on its own, so the test waits up to 100 * 50 ms, which is 5 s.
    for (int i = 0; i < 100 && !FileExists(dir / "edited"); ++i)
        Sleep(50);
    EXPECT_EQ(Trim(ReadText(dir / "edited")), copy);
    // Nothing is written beside the original.
    EXPECT_FALSE(FileExists(dir / "my pictures/holiday_photo.bmp"));
}

TEST_F(Commands, NextAndPreviousDoNothingWithoutPictures)
{
    EXPECT_EQ(ViewForm->FileListBox.Count(), 0);
    Click(ViewForm->NextPicture1);
    Click(ViewForm->PrevPicture1);
    EXPECT_EQ(CurrentFileName, "");
}

TEST_F(Commands, WithoutAScannerTheAcquireItemsAreDisabledAndSelectingSaysSo)
{
    // SANE's configuration is pointed at this folder, and its empty dll.conf loads no backends.
    setenv("SANE_CONFIG_DIR", dir.Path().c_str(), 1); // no backends: no source
    WriteText(dir / "dll.conf", "");
    // "Cancel" and "OK" are used in order by the dialogs that the two scanner steps show.
    Answer("Cancel\nOK\n");
    Click(ViewForm->Aquire1);
    EXPECT_FALSE(ViewForm->Device1->Enabled());
    EXPECT_FALSE(ViewForm->CopytoPrinter2->Enabled());
    ViewForm->GetScanner(ViewForm->ScannerSelect1);
    EXPECT_NE(Log().find("text= No scanner found. "), std::string::npos) << Log();
    // No Twain setting is saved.
    EXPECT_EQ(ReadSetting("Twain"), "");
    unsetenv("SANE_CONFIG_DIR");
}

TEST_F(Commands, PictureOperationsSetTheirUndoCaptionAndShowTheResult)
{
    struct Case {
        const char* answer; // the option window's answer, if the command asks
        TMenuItem* TViewForm::*item;
        const char* caption;
        bool undo; // "Undo ..." offered afterwards
        int w, h;
    } cases[] = {
        {"Resize => Edit2=150; GO!", &TViewForm::Resize1, "Undo Resize", true, 150, 100},
        {"Resize => Edit2=150; Cancel", &TViewForm::Resize1, "Undo Resize", false, 300, 200},
        {"Rotate Picture => Edit1=90; Rotate", &TViewForm::Rotate1, "Undo Rotate", true, 200, 300},
        {"Rotate Picture => Edit1=360; Rotate", &TViewForm::Rotate1, "Undo Rotate", false, 300, 200},
        {"", &TViewForm::Grayscale1, "Undo Convert", true, 300, 200},
        {"", &TViewForm::Vertikal1, "Undo Flip", true, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((ViewForm->*c.item)->Name + " " + c.answer);
        Answer(std::string(c.answer) + "\n");
        // Each case starts from a fresh 300 x 200 bitmap.
        Open(Bitmap("p.bmp", 300, 200, pf24bit));
        Click(ViewForm->*c.item);
        EXPECT_EQ(ViewForm->Undo1->Caption(), c.caption);
        EXPECT_EQ(ViewForm->Undo1->Visible(), c.undo);
        EXPECT_EQ(ViewForm->Image1->Picture().Width(), c.w);
        EXPECT_EQ(ViewForm->Image1->Picture().Height(), c.h);
        // The window's client width follows the picture's width.
        EXPECT_EQ(ViewForm->ClientWidth(), c.w);
        EXPECT_EQ(CurrentExt, ".BMP");
        EXPECT_FALSE(QuietConvert);
    }
}

TEST_F(Commands, CropCutsTheDraggedFrameInPicturePixels)
{
    Open(Bitmap("p.bmp", 300, 200, pf24bit));
    ViewForm->SelectionEnabled = true;
    // The drag runs up and to the left and still gives a 50 x 30 frame: 60 - 10 by 40 - 10.
    ViewForm->FormMouseDown(ViewForm, mbLeft, TShiftState(ssLeft), 60, 40);
    ViewForm->FormMouseMove(ViewForm, TShiftState(ssLeft), 10, 10);
    Click(ViewForm->Crop1);
    EXPECT_EQ(ViewForm->Undo1->Caption(), "Undo Crop");
    EXPECT_EQ(ViewForm->Image1->Picture().Width(), 50);
    EXPECT_EQ(ViewForm->Image1->Picture().Height(), 30);
    EXPECT_EQ(ViewForm->Format1->Caption(), "Format = 50 x 30  (.bmp)");
    EXPECT_EQ(CropSelWidth, 0); // the selection is gone with the command
}
