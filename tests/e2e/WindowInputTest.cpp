// Windows of Morvantis driven as a person drives them: clicks, drags and keys sent to a private X
// server with xdotool, and what the windows then draw read back from the screen (import).

#include "platform/base/FileUtils.h"
#include "platform/system/IniFiles.h"
#include "platform/system/Processes.h"
#include "platform/system/Registry.h"
#include "platform/system/WindowList.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

struct Geometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// A screenshot in 8-bit RGB, read from the binary PPM that import writes.
struct Shot {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    bool Valid() const { return Width > 0 && Height > 0 && Rgb.size() == size_t(Width) * size_t(Height) * 3; }
    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= Width || y >= Height)
            return 0xFFFFFFFF;
        const uint8_t* p = &Rgb[(size_t(y) * size_t(Width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Pixels of this colour inside the rectangle.
    int Count(int left, int top, int right, int bottom, uint32_t colour) const
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += At(x, y) == colour;
        return n;
    }
};

Shot ReadPpm(const std::string& path)
{
    Shot s;
    std::vector<uint8_t> bytes = ReadAll(path);
    // "P6", width, height, maximum value, one white-space byte, then the pixels.
    size_t pos = 0;
    auto field = [&]() -> long {
        while (pos < bytes.size() && (isspace(bytes[pos]) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        long v = 0;
        while (pos < bytes.size() && isdigit(bytes[pos]))
            v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6')
        return s;
    pos = 2;
    long w = field(), h = field(), max = field();
    ++pos;
    if (w <= 0 || h <= 0 || w > 10000 || h > 10000 || max != 255 || bytes.size() - pos < size_t(w * h * 3))
        return s;
    s.Width = int(w);
    s.Height = int(h);
    s.Rgb.assign(bytes.begin() + long(pos), bytes.begin() + long(pos) + w * h * 3);
    return s;
}

// A square plot of 100 x 70 mm at 40 plotter units a millimetre.
const char* const SquarePlot = "IN;SP1;PU0,0;PD4000,0,4000,2800,0,2800,0,0;PU;SP0;";

// The zoom panel's five 22-pixel buttons, right on the bar 30 pixels high at the plotter
// window's bottom; from the right Redraw (0), Prev. Zoom (1), Zoom In (2), Zoom Out (3) and
// Zoom Window (4).
struct ZoomButtons {
    int Top, Right;
    explicit ZoomButtons(const Geometry& g) : Top(g.Y + g.Height - 26), Right(g.X + g.Width - 30) {}
    int Count(const Shot& s, int i, uint32_t colour) const
    {
        return s.Count(Right - 22 * i, Top, Right - 22 * i + 22, Top + 22, colour);
    }
    std::vector<std::string> Centre(int i) const
    {
        return {std::to_string(Right - 22 * i + 11), std::to_string(Top + 11)};
    }
};

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "xprop", "xwininfo"})
            if (!HaveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
        x_ = std::make_unique<XServer>(600 + getpid() % 200, Manager());
        ASSERT_FALSE(x_->Display().empty());
        dir_ = root_.base;
        WriteText(Script(), "");
        setenv("MORVANTIS_AUTOMATION", Script().c_str(), 1);
        setenv("MORVANTIS_SCREEN", "1024x768x24", 1);
        MorvantisRoot();
    }

    // The window manager of the display; a bare server for the tests of that road.
    virtual WindowManager Manager() const { return WindowManager::Openbox; }

    void TearDown() override
    {
        for (auto& p : running_)
            if (p->Running()) {
                p->Terminate();
                // A viewer still closing after that (on a busy machine) is stopped outright: it
                // must not write into the emulated installation while the fixture removes it.
                if (!p->WaitForExit(5000)) {
                    ::kill(p->Pid(), SIGKILL);
                    p->WaitForExit(5000);
                }
            }
        unsetenv("MORVANTIS_AUTOMATION");
    }

    std::string Script() const { return (dir_ / "script").string(); }
    std::string Log() const { return FileSize(Script() + ".log") < 0 ? std::string() : ReadText(Script() + ".log"); }

    // The viewer on the private display.
    TProcess& Start(const std::vector<std::string>& args)
    {
        setenv("DISPLAY", x_->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        int error = 0;
        auto p = TProcess::Start(BinPath("Morvantis"), args, SW_SHOWNORMAL, dir_.string(), error);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EXPECT_TRUE(p) << "error " << error;
        running_.push_back(std::move(p));
        return *running_.back();
    }

    // The viewer on a plot of the square, until the plotter window shows it; its window, or
    // nothing when it did not come.
    std::string StartOnSquarePlot()
    {
        std::string plot = (dir_ / "sq.plt").string();
        WriteText(plot, SquarePlot);
        Start({plot});
        std::string plotter = WaitForWindow("PlotSize = A4:  File = sq.plt");
        if (!plotter.empty())
            Settle();
        return plotter;
    }

    std::string X(const std::vector<std::string>& args) const
    {
        RunOptions options;
        options.Env = {"DISPLAY=" + x_->Display()};
        options.KeepErrors = false;
        return RunWith(args, options).Output;
    }
    void Xdo(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        X(argv);
    }

    // The first shown window whose name matches the pattern, once there is one; empty after
    // about thirty seconds (a safety stop, not a measurement: a first start on a busy machine
    // can take more than ten).
    std::string WaitForWindow(const std::string& pattern, int tenths = 300) const
    {
        for (int i = 0; i < tenths; ++i) {
            std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", pattern}));
            std::string id;
            if (ids >> id)
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }
    bool WaitUntilGone(const std::string& pattern) const
    {
        for (int i = 0; i < 100; ++i) {
            if (X({"xdotool", "search", "--onlyvisible", "--name", pattern}).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The window's place on the screen and its size. Under the window manager the window sits
    // inside a frame: its absolute place is asked for, not its place in its parent.
    Geometry GeometryOf(const std::string& id) const
    {
        Geometry g;
        std::istringstream lines(X({"xwininfo", "-id", id}));
        for (std::string line; std::getline(lines, line);) {
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string key = line.substr(0, colon);
            key.erase(0, key.find_first_not_of(' '));
            int value = std::atoi(line.c_str() + colon + 1);
            if (key == "Absolute upper-left X")
                g.X = value;
            else if (key == "Absolute upper-left Y")
                g.Y = value;
            else if (key == "Width")
                g.Width = value;
            else if (key == "Height")
                g.Height = value;
        }
        return g;
    }
    // Up to tenths tenths of a second until the main window has the size of the picture it
    // opened: the picture is on show then.
    bool WaitForMainWindowSize(int width, int height, int tenths) const
    {
        for (int i = 0; i < tenths; ++i) {
            Geometry g = GeometryOf(WaitForWindow("^Morvantis$"));
            if (g.Width == width && g.Height == height)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // A left click at a point of the window.
    void Click(const std::string& id, int x, int y, const std::string& button = "1") const
    {
        Geometry g = GeometryOf(id);
        Xdo({"mousemove", std::to_string(g.X + x), std::to_string(g.Y + y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Xdo({"click", button});
        Settle();
    }
    // Lets the program handle what was sent.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }
    // The whole screen; `name` keeps a PNG copy beside it for a person to look at.
    Shot Screen(const std::string& name) const
    {
        std::string ppm = (dir_ / (name + ".ppm")).string();
        X({"import", "-window", "root", "-depth", "8", "ppm:" + ppm});
        if (const char* keep = std::getenv("MORVANTIS_KEEP_SHOTS"))
            X({"convert", ppm, std::string(keep) + "/" + name + ".png"});
        return ReadPpm(ppm);
    }

    // The viewer on a red picture of 200 x 100 with its Rotate window open, waiting for a
    // person; null when the window did not come.
    TProcess* StartWithRotateWindowOpen()
    {
        const std::string red = (dir_ / "red.bmp").string();
        if (testsupport::Run({"convert", "-size", "200x100", "xc:red", "BMP3:" + red}).ExitCode != 0)
            return nullptr;
        WriteText(Script(), "PopupMenu1 => Rotate\n");
        TProcess& p = Start({red});
        const std::string main = WaitForWindow("^Morvantis$");
        std::string rotate;
        for (int i = 0; i < 10 && rotate.empty() && !main.empty(); ++i) {
            Click(main, 20, 20, "3");
            rotate = WaitForWindow("^Rotate Picture$", 10);
        }
        if (rotate.empty())
            return nullptr;
        Settle();
        return &p;
    }
    // The viewer closed as its Close command closes it, without anyone answering its Rotate
    // window: a normal end, the window off the screen, none of its windows in the window list.
    void ExpectClosedCleanly(TProcess& p) const
    {
        ASSERT_TRUE(p.WaitForExit(15000)) << Log();
        EXPECT_EQ(p.ExitCode(), 0);
        EXPECT_TRUE(WaitUntilGone("^Rotate Picture$"));
        for (const TWindowEntry& w : EnumWindows())
            EXPECT_NE(w.Pid, p.Pid()) << w.ClassName;
    }

    // Four pictures of their own sizes and colours; after a slide show that ended at once and
    // after one that showed the next picture, Right and Left go to the neighbours of the
    // picture on show, each key sent once the show has ended.
    void WalkAfterSlideShows()
    {
        struct Slide {
            const char* name;
            int width, height;
            const char* colour;
            uint32_t rgb;
        };
        const Slide slides[] = {{"A.bmp", 120, 80, "red", 0xFF0000},
                                {"B.bmp", 140, 90, "lime", 0x00FF00},
                                {"C.bmp", 160, 100, "blue", 0x0000FF},
                                {"D.bmp", 180, 110, "yellow", 0xFFFF00}};
        fs::create_directories(dir_ / "show");
        for (const Slide& s : slides)
            ASSERT_EQ(testsupport::Run({"convert", "-size", std::to_string(s.width) + "x" + std::to_string(s.height),
                                        std::string("xc:") + s.colour, "BMP3:" + (dir_ / "show" / s.name).string()})
                          .ExitCode,
                      0);
        Start({(dir_ / "show" / "A.bmp").string()});
        // The picture on show: the window has its size and, seen on the screen, its colour.
        auto showing = [this](const Slide& s, int tenths) {
            if (!WaitForMainWindowSize(s.width, s.height, tenths))
                return false;
            Settle();
            Geometry g = GeometryOf(WaitForWindow("^Morvantis$"));
            Shot shot = Screen(std::string("walk-") + s.name);
            return shot.Valid() && shot.Count(g.X, g.Y, g.X + g.Width, g.Y + g.Height, s.rgb) == s.width * s.height;
        };
        auto ended = [this] { return WaitUntilGone("^BGForm$"); };
        ASSERT_TRUE(showing(slides[0], 300)) << Log();

        // "S" and Escape long before the first step: the show ends on the picture it started
        // from. (The window is made again to stay on top for the show: a key sent while the
        // old one is still there goes with it.)
        Xdo({"mousemove", "512", "384"});
        Settle();
        Xdo({"key", "s"});
        ASSERT_FALSE(WaitForWindow("^BGForm$", 50).empty()) << Log();
        Settle();
        Xdo({"key", "Escape"});
        ASSERT_TRUE(ended()) << Log();
        Xdo({"key", "Right"});
        EXPECT_TRUE(showing(slides[1], 30)) << "Right after a show that ended at once";

        // "S" again, until its first step shows the next picture, then Escape.
        Xdo({"mousemove", "512", "384"});
        Settle();
        Xdo({"key", "s"});
        ASSERT_FALSE(WaitForWindow("^BGForm$", 50).empty()) << Log();
        ASSERT_TRUE(WaitForMainWindowSize(slides[2].width, slides[2].height, 150)) << Log();
        Xdo({"key", "Escape"});
        ASSERT_TRUE(ended()) << Log();
        Settle();
        Xdo({"key", "Right"});
        EXPECT_TRUE(showing(slides[3], 30)) << "Right after a show step";
        Settle();
        Xdo({"key", "Left"});
        EXPECT_TRUE(showing(slides[2], 30)) << "Left after a show step";
    }

    TempRoot root_;
    fs::path dir_;
    std::unique_ptr<XServer> x_;
    std::vector<std::unique_ptr<TProcess>> running_;
};

// The bare X server: no window manager places, stacks or activates the windows, and the first
// window mapped stays in front.
class BareWindowInput : public WindowInput {
protected:
    WindowManager Manager() const override { return WindowManager::None; }
};

} // namespace

TEST_F(WindowInput, PrintOptionsTakeClicksAndKeysWhileThePrintWindowIsModal)
{
    // A red picture printed to the "PDF file" printer; the popup's Print opens the print window.
    std::string picture = (dir_ / "red.bmp").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "200x100", "xc:red", "BMP3:" + picture}).ExitCode, 0);
    std::string pdf = (dir_ / "out.pdf").string();
    WriteText(Script(), "PopupMenu1 => Print\nPrint To File => " + pdf + "\n");
    TProcess& p = Start({picture});
    std::string main = WaitForWindow("^Morvantis$");
    ASSERT_FALSE(main.empty());
    // A right click on the picture pops the menu up once the picture shows: the window has the
    // picture's size then.
    ASSERT_TRUE(WaitForMainWindowSize(200, 100, 300)) << Log();
    std::string printer;
    for (int i = 0; i < 10 && printer.empty(); ++i) {
        Click(main, 20, 20, "3");
        printer = WaitForWindow("^Printer$", 10);
    }
    ASSERT_FALSE(printer.empty()) << Log();
    // "Options" in the print window's menu bar.
    Click(printer, 80, 8);
    std::string options = WaitForWindow("^PrinterOptions$");
    ASSERT_FALSE(options.empty());
    // "TopLeft"; each change focuses the print window at the relayout (within a second), so
    // the margin is typed after it, into a field clicked first.
    Click(options, 19, 36);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Click(options, 100, 148);
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "9"});
    Settle();
    Screen("print-options");
    // "Print" of the options window prints with them.
    Click(options, 44, 334);
    for (int i = 0; i < 100 && FileSize(pdf) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(FileSize(pdf), 0) << Log();
    // "Ok" closes the options window.
    Click(options, 264, 302);
    EXPECT_TRUE(WaitUntilGone("^PrinterOptions$"));
    EXPECT_TRUE(p.Running());

    // The page at 1 pixel a millimetre (25.4 dpi): the picture at the top left, 9 mm from the
    // left edge and 5 mm from the top.
    ASSERT_EQ(testsupport::Run({"pdftoppm", "-r", "25.4", "-singlefile", pdf, (dir_ / "page").string()}).ExitCode, 0);
    Shot page = ReadPpm((dir_ / "page.ppm").string());
    ASSERT_TRUE(page.Valid());
    int left = page.Width, top = page.Height;
    for (int y = 0; y < page.Height; ++y)
        for (int x = 0; x < page.Width; ++x) {
            uint32_t c = page.At(x, y);
            if ((c >> 16) > 200 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
    EXPECT_NEAR(left, 9, 1);
    EXPECT_NEAR(top, 5, 1);
}

TEST_F(WindowInput, ADrawingDroppedOnThePrintWindowPrintsAndStaysForTheMainWindow)
{
    if (testsupport::Run({"/usr/bin/python3", "-c", "import ezdxf"}).ExitCode != 0)
        GTEST_SKIP() << "ezdxf is not installed";
    std::string picture = (dir_ / "red.bmp").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "200x100", "xc:red", "BMP3:" + picture}).ExitCode, 0);
    // An R12 drawing from ezdxf: a frame of 100 x 50 with a line and a circle in it.
    std::string drawing = (dir_ / "part.dxf").string();
    ASSERT_EQ(testsupport::Run({"/usr/bin/python3", "-c",
                                "import sys, ezdxf\n"
                                "d = ezdxf.new('R12'); m = d.modelspace()\n"
                                "m.add_line((0, 0), (100, 50)); m.add_circle((50, 25), 20)\n"
                                "m.add_polyline2d([(0, 0), (100, 0), (100, 50), (0, 50)], close=True)\n"
                                "d.saveas(sys.argv[1])\n",
                                drawing})
                  .ExitCode,
              0);
    // The popup's Print opens the print window; the drawing is dropped on it, printed to the
    // "PDF file" printer and the window left with "Exit Print", back to the main window.
    std::string pdf = (dir_ / "drawing.pdf").string();
    WriteText(Script(), "PopupMenu1 => Print\nPrinter => Drop=" + drawing +
                            "; Menu/Print; Menu/Exit Print\nPrint To File => " + pdf + "\n");
    TProcess& p = Start({picture});
    std::string main = WaitForWindow("^Morvantis$");
    ASSERT_FALSE(main.empty());
    // A right click on the picture pops the menu up once the picture shows: the window has the
    // picture's size then (a slow start takes longer than the clicks below would wait).
    ASSERT_TRUE(WaitForMainWindowSize(200, 100, 300)) << Log();
    for (int i = 0; i < 10 && Log().find("kind=Popup") == std::string::npos; ++i) {
        Click(main, 20, 20, "3");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    for (int i = 0; i < 200 && FileSize(pdf) <= 0 && p.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(FileSize(pdf), 0) << Log();
    EXPECT_NE(Log().find("answer=Drop=" + drawing + "; Menu/Print; Menu/Exit Print\tsource=script"), std::string::npos)
        << Log();
    // Back in the main window, the drawing's metafile stays in the Temp folder while the program
    // runs.
    ASSERT_FALSE(WaitForWindow("^Morvantis$").empty()) << Log();
    EXPECT_TRUE(p.Running());
    std::vector<uint8_t> emf = ReadAll(GetWindowsDirectory() + "/Temp/Temp.emf");
    ASSERT_GT(emf.size(), 44u);
    EXPECT_EQ(std::string(emf.begin() + 40, emf.begin() + 44), " EMF");

    // A landscape page with the drawing's dark lines and nothing of the red picture; the lines
    // are one printer pixel wide, so the page is read at the printer's 300 dpi.
    ASSERT_EQ(testsupport::Run({"pdftoppm", "-r", "300", "-singlefile", pdf, (dir_ / "page").string()}).ExitCode, 0);
    Shot page = ReadPpm((dir_ / "page.ppm").string());
    ASSERT_TRUE(page.Valid());
    EXPECT_GT(page.Width, page.Height);
    int dark = 0, red = 0;
    for (int y = 0; y < page.Height; ++y)
        for (int x = 0; x < page.Width; ++x) {
            uint32_t c = page.At(x, y);
            int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
            dark += r < 100 && g < 100 && b < 100;
            red += r > 200 && g < 80 && b < 80;
        }
    EXPECT_GT(dark, 1000);
    EXPECT_EQ(red, 0);
}

TEST_F(BareWindowInput, APlotterWindowTheWindowSystemDoesNotActivateStillLoadsItsDrawing)
{
    // The display claims a window manager that activates windows on request, and none does:
    // the program's requests for the focus go unanswered. The test focuses the main window
    // itself; the plotter window that its start-up shows modally never gets the focus.
    X({"xprop", "-root", "-f", "_NET_SUPPORTED", "32a", "-set", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"});
    std::string plot = (dir_ / "sq.plt").string();
    WriteText(plot, SquarePlot);
    TProcess& p = Start({plot});
    std::string main = WaitForWindow("^Morvantis$");
    ASSERT_FALSE(main.empty());
    Xdo({"windowfocus", main});
    // The drawing is loaded at the window's activation; its caption then names the paper.
    std::string plotter = WaitForWindow("PlotSize = A4:  File = sq.plt");
    Shot shot = Screen("plotter-unfocused");
    ASSERT_FALSE(plotter.empty()) << Log();
    EXPECT_TRUE(p.Running());
    // The square's black outline is on the sheet.
    Geometry g = GeometryOf(plotter);
    ASSERT_TRUE(shot.Valid());
    EXPECT_GT(shot.Count(g.X, g.Y, g.X + g.Width, g.Y + g.Height - 30, 0x000000), 100);
}

TEST_F(WindowInput, ExitCadViewFromACommandLinePlotShowsTheDrawingInTheMainWindow)
{
    // Started on a plot, as a double click in a file manager starts the viewer; the popup menu
    // waits for the keys below, not for an answer from a script.
    unsetenv("MORVANTIS_AUTOMATION");
    std::string plotter = StartOnSquarePlot();
    setenv("MORVANTIS_AUTOMATION", Script().c_str(), 1);
    ASSERT_FALSE(plotter.empty());
    TProcess& p = *running_.back();
    // "Menu" on the window's bar, then "Exit (Cad View)", the item above the last, by the keys.
    Click(plotter, 20, 9);
    Settle();
    Xdo({"key", "--delay", "100", "Up", "Up", "Return"});
    // The main window shows the drawing handed back, and the plotter window does not come back
    // (the main window's timer would bring it within a second).
    std::string main = WaitForWindow("^Morvantis$");
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(WaitUntilGone("Cad Viewer"));
    EXPECT_EQ(WaitForWindow("Cad Viewer", 40), "");
    EXPECT_TRUE(p.Running());
    Shot shot = Screen("exit-cad-view");
    ASSERT_TRUE(shot.Valid());
    // The square's black outline, now in the main window.
    Geometry g = GeometryOf(main);
    EXPECT_GT(g.Width, 300);
    EXPECT_GT(shot.Count(g.X, g.Y, g.X + g.Width, g.Y + g.Height, 0x000000), 100);
}

TEST_F(WindowInput, TheZoomPanelsDisabledButtonsShowTheirGlyphsEngraved)
{
    std::string plotter = StartOnSquarePlot();
    ASSERT_FALSE(plotter.empty()) << Log();
    Shot shot = Screen("zoom-buttons");
    ASSERT_TRUE(shot.Valid());
    const ZoomButtons buttons(GeometryOf(plotter));
    // At the start only Zoom In and Zoom Out take clicks; the others draw no black, only the
    // shadow grey.
    auto black = [&](int i) { return buttons.Count(shot, i, 0x000000); };
    auto grey = [&](int i) { return buttons.Count(shot, i, 0x808080); };
    for (int disabled : {0, 1, 4}) {
        EXPECT_EQ(black(disabled), 0) << disabled;
        EXPECT_GT(grey(disabled), 10) << disabled;
    }
    for (int enabled : {2, 3})
        EXPECT_GT(black(enabled), 10) << enabled;
}

TEST_F(WindowInput, OneClickOnZoomWindowZoomsToTheBandJustDragged)
{
    std::string plotter = StartOnSquarePlot();
    ASSERT_FALSE(plotter.empty()) << Log();
    Geometry g = GeometryOf(plotter);
    const ZoomButtons buttons(g);
    auto black = [&](const Shot& s, int i) { return buttons.Count(s, i, 0x000000); };
    // The fitted square sits in the panel's lower left corner, about 170 pixels wide; the band
    // is dragged across its right edge, by small moves with the left button held, as a hand
    // drags it.
    const int x0 = g.X + 100, y0 = g.Y + g.Height - 90;
    Xdo({"mousemove", std::to_string(x0), std::to_string(y0)});
    Settle();
    Xdo({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        Xdo({"mousemove", std::to_string(x0 + 20 * step), std::to_string(y0 + 8 * step)});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Xdo({"mouseup", "1"});
    Settle();
    Shot dragged = Screen("zoom-band");
    ASSERT_TRUE(dragged.Valid());
    // The band enabled Zoom Window; nothing has enabled Prev. Zoom yet.
    EXPECT_GT(black(dragged, 4), 10);
    EXPECT_EQ(black(dragged, 1), 0);
    std::vector<std::string> at = buttons.Centre(4);
    Xdo({"mousemove", at[0], at[1]});
    Settle();
    Xdo({"click", "1"});
    Settle();
    Shot zoomed = Screen("zoom-window");
    ASSERT_TRUE(zoomed.Valid());
    // The first click zoomed: Prev. Zoom takes clicks, Zoom Window none, and the band's contents
    // fill the panel: the square's right edge, some 120 pixels high before, now runs from the
    // panel's top to its bottom.
    EXPECT_GT(black(zoomed, 1), 10);
    EXPECT_EQ(black(zoomed, 4), 0);
    auto tallestEdge = [&](const Shot& s) {
        int most = 0;
        for (int x = g.X; x < g.X + g.Width; ++x)
            most = std::max(most, s.Count(x, g.Y + 30, x + 1, g.Y + g.Height - 32, 0x000000));
        return most;
    };
    EXPECT_LT(tallestEdge(dragged), 150);
    EXPECT_GT(tallestEdge(zoomed), 250);
}

TEST_F(WindowInput, TheRotateWindowShowsItsWholeLabelAndRotatesByTheTypedAngle)
{
    ASSERT_TRUE(StartWithRotateWindowOpen()) << Log();
    const std::string main = WaitForWindow("^Morvantis$"), rotate = WaitForWindow("^Rotate Picture$");
    Shot shot = Screen("rotate");
    ASSERT_TRUE(shot.Valid());
    // "Or --->" ends before the background swatch (its teal inside, after a one-pixel frame):
    // the arrow's tip is not cut by the swatch.
    Geometry g = GeometryOf(rotate);
    int lastText = 0, teal = 0;
    for (int x = 138; x < g.Width && !teal; ++x)
        for (int y = 40; y < 60; ++y) {
            uint32_t c = shot.At(g.X + x, g.Y + y);
            if (c == 0x008080)
                teal = x;
            else if (c == 0x000000)
                lastText = x;
        }
    EXPECT_GT(lastText, 160);
    EXPECT_GE(teal - lastText, 3) << "text to " << lastText << ", swatch from " << teal;
    // Typed into the angle field, Enter rotates: the 200 x 100 picture stands 100 x 200.
    Click(rotate, 80, 18);
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "90"});
    Xdo({"key", "Return"});
    EXPECT_TRUE(WaitUntilGone("^Rotate Picture$"));
    bool turned = false;
    for (int i = 0; i < 50 && !turned; ++i) {
        Geometry m = GeometryOf(main);
        turned = m.Width == 100 && m.Height == 200;
        if (!turned)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(turned);
}

TEST_F(WindowInput, ASlideShowFromACommandLinePictureShowsTheNextPictureAtItsFirstStep)
{
    // Three pictures of their own sizes: the main window takes the size of the one it shows.
    fs::create_directories(dir_ / "show");
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"A.bmp", "120x80"}, {"B.bmp", "140x90"}, {"C.bmp", "160x100"}};
    for (const auto& [name, size] : pictures)
        ASSERT_EQ(
            testsupport::Run({"convert", "-size", size, "xc:red", "BMP3:" + (dir_ / "show" / name).string()}).ExitCode,
            0);
    // From the first picture the show goes on with the second; from the last it wraps to the
    // first.
    struct Case {
        const char* start;
        std::string startSize;
        std::vector<std::pair<std::string, int>> expected;
    };
    const Case cases[] = {{"A.bmp", "120x80", {{"140x90", 1}, {"160x100", 2}}},
                          {"C.bmp", "160x100", {{"120x80", 1}, {"140x90", 2}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        TProcess& viewer = Start({(dir_ / "show" / c.start).string()});
        // Putting the window on top for the show makes its window again: the id changes, and
        // for a moment the new window has no size yet, which is no picture.
        auto size = [this] {
            std::string id = WaitForWindow("^Morvantis$", 10);
            if (id.empty())
                return std::string();
            Geometry g = GeometryOf(id);
            if (g.Width <= 0 || g.Height <= 0)
                return std::string();
            return std::to_string(g.Width) + "x" + std::to_string(g.Height);
        };
        std::string last;
        for (int i = 0; i < 100 && last != c.startSize; ++i) {
            last = size();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(last, c.startSize) << Log();
        // "S" with the pointer over the window (the keys go where the pointer is) starts the
        // show.
        const std::string centre[] = {"512", "384"};
        Xdo({"mousemove", centre[0], centre[1]});
        Settle();
        Xdo({"key", "s"});
        // Every step of the show puts the pointer in the screen's bottom-left corner before it
        // opens the next picture: the test counts the steps by bringing it back each time, and
        // notes at which step each new picture appears.
        // The window takes a new picture's width and height one after the other: a size counts
        // once two looks in a row find it, at the step where it was first seen.
        std::vector<std::pair<std::string, int>> shown;
        std::string pending;
        int pendingStep = 0;
        int steps = 0;
        for (int i = 0; i < 600 && shown.size() < 2 && steps < 4; ++i) {
            std::string now = size();
            std::istringstream where(X({"xdotool", "getmouselocation", "--shell"}));
            int px = -1, py = -1;
            for (std::string line; std::getline(where, line);) {
                if (line.rfind("X=", 0) == 0)
                    px = std::atoi(line.c_str() + 2);
                else if (line.rfind("Y=", 0) == 0)
                    py = std::atoi(line.c_str() + 2);
            }
            if (px == 0 && py == 767) {
                ++steps;
                Xdo({"mousemove", centre[0], centre[1]});
            }
            if (!now.empty() && now == pending && now != last) {
                shown.emplace_back(now, pendingStep);
                last = now;
            } else if (now != pending) {
                pending = now;
                pendingStep = steps;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Xdo({"key", "Escape"});
        // The show does not open the command line's picture again.
        EXPECT_EQ(shown, c.expected) << Log();
        viewer.Terminate();
        EXPECT_TRUE(viewer.WaitForExit(10000));
    }
}

TEST_F(WindowInput, AfterASlideShowNextAndPreviousGoToTheNeighboursOfThePictureOnShow) { WalkAfterSlideShows(); }

TEST_F(BareWindowInput, AfterASlideShowTheArrowKeysWorkAtOnceAndGoToTheNeighboursOfThePictureOnShow)
{
    WalkAfterSlideShows();
}

TEST_F(BareWindowInput, AfterASlideShowTheMainWindowTakesTheKeysAndTheBackdropCoveredTheScreen)
{
    fs::create_directories(dir_ / "show");
    for (const auto& [name, size] : {std::pair{"A.bmp", "120x80"}, std::pair{"B.bmp", "140x90"}})
        ASSERT_EQ(
            testsupport::Run({"convert", "-size", size, "xc:red", "BMP3:" + (dir_ / "show" / name).string()}).ExitCode,
            0);
    Start({(dir_ / "show" / "A.bmp").string()});
    ASSERT_TRUE(WaitForMainWindowSize(120, 80, 100)) << Log();
    // "S" with the pointer over the window starts the show: the black backdrop covers the
    // whole screen, a maximised window also without a window manager to maximise it.
    Xdo({"mousemove", "512", "384"});
    Settle();
    Xdo({"key", "s"});
    const std::string backdrop = WaitForWindow("^BGForm$");
    ASSERT_FALSE(backdrop.empty()) << Log();
    Geometry b;
    for (int i = 0; i < 50 && b.Width != 1024; ++i) {
        Settle();
        b = GeometryOf(backdrop);
    }
    EXPECT_EQ(b.X, 0);
    EXPECT_EQ(b.Y, 0);
    EXPECT_EQ(b.Width, 1024);
    EXPECT_EQ(b.Height, 768);
    Screen("slide-show");
    // Escape ends it; then the keys reach the main window wherever the pointer is: it has the
    // keyboard focus, not the screen's root, and "S" starts the show again.
    Xdo({"key", "Escape"});
    ASSERT_TRUE(WaitUntilGone("^BGForm$")) << Log();
    Xdo({"mousemove", "5", "5"});
    std::string focus, main;
    for (int i = 0; i < 50 && (focus.empty() || focus != main); ++i) {
        Settle();
        main = WaitForWindow("^Morvantis$");
        focus = X({"xdotool", "getwindowfocus"});
        focus.erase(focus.find_last_not_of("\n") + 1);
    }
    EXPECT_EQ(focus, main);
    Xdo({"key", "s"});
    EXPECT_FALSE(WaitForWindow("^BGForm$", 50).empty()) << "a key after the show does nothing";
    Xdo({"key", "Escape"});
}

TEST_F(WindowInput, EndedBySigtermDuringASlideShowTheViewerPutsTheScreenSaverBackAndCleansUp)
{
    fs::create_directories(dir_ / "show");
    for (const auto& [name, size] : {std::pair{"A.bmp", "120x80"}, std::pair{"B.bmp", "140x90"}})
        ASSERT_EQ(
            testsupport::Run({"convert", "-size", size, "xc:red", "BMP3:" + (dir_ / "show" / name).string()}).ExitCode,
            0);
    WritePrivateProfileString("boot", std::string("SCRNSAVE.EXE"), std::string("/x/ssaver.scr"), "system.ini");
    const std::string temp = GetWindowsDirectory() + "/Temp/";
    ForceDirectories(temp);
    for (const char* name : {"Temp.bmp", "Cad.emf", "Scan.bmp"})
        WriteText(temp + name, "x");
    auto saver = [] { return GetPrivateProfileString("boot", "SCRNSAVE.EXE", "", "system.ini"); };
    TProcess& p = Start({(dir_ / "show" / "A.bmp").string()});
    // The picture on show, then "S" with the pointer over it.
    ASSERT_TRUE(WaitForMainWindowSize(120, 80, 100)) << Log();
    Xdo({"mousemove", "512", "384"});
    Settle();
    Xdo({"key", "s"});
    // The show's first step turns the screen saver off.
    for (int i = 0; i < 200 && saver() != "None"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(saver(), "None") << Log();

    ASSERT_EQ(::kill(p.Pid(), SIGTERM), 0);
    ASSERT_TRUE(p.WaitForExit(10000));
    // Closed as on a close request: a normal end, the screen saver back in both places, the
    // temp files gone, no window left in the window list, "Moved" stored.
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_EQ(saver(), "/x/ssaver.scr");
    TRegistry desktop(HKEY_CURRENT_USER);
    ASSERT_TRUE(desktop.OpenKeyReadOnly("\\Control Panel\\Desktop"));
    EXPECT_EQ(desktop.ReadString("SCRNSAVE.EXE"), "/x/ssaver.scr");
    TRegistry settings(HKEY_CURRENT_USER);
    ASSERT_TRUE(settings.OpenKeyReadOnly("\\Software\\Halvernik\\Morvantis"));
    EXPECT_EQ(settings.ReadString("Moved"), "0");
    for (const char* name : {"Temp.bmp", "Cad.emf", "Scan.bmp"})
        EXPECT_FALSE(FileExists(temp + name)) << name;
    for (const TWindowEntry& w : EnumWindows())
        EXPECT_NE(w.Pid, p.Pid()) << w.ClassName;
}

TEST_F(WindowInput, SigtermWhileAMessageWaitsAnswersItAndClosesTheViewer)
{
    // A drawing the WPG converter makes nothing of: the viewer says so in a message box that
    // waits for a person (no automation answers it).
    WriteText((dir_ / "broken.wpg").string(), "not a WordPerfect graphic");
    const std::string temp = GetWindowsDirectory() + "/Temp/";
    ForceDirectories(temp);
    WriteText(temp + "Scan.bmp", "x");
    unsetenv("MORVANTIS_AUTOMATION");
    TProcess& p = Start({(dir_ / "broken.wpg").string()});
    // The main window and the message box above it, both named after the program.
    auto windows = [this] {
        std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", "^Morvantis$"}));
        int n = 0;
        for (std::string id; ids >> id;)
            ++n;
        return n;
    };
    for (int i = 0; i < 150 && windows() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(windows(), 2);
    Settle();
    ASSERT_TRUE(p.Running());

    ASSERT_EQ(::kill(p.Pid(), SIGTERM), 0);
    // Ended as on a close request, without anyone answering the message: a normal end, the
    // temp files gone, "Moved" stored, no window left in the window list.
    ASSERT_TRUE(p.WaitForExit(10000));
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_FALSE(FileExists(temp + "Scan.bmp"));
    TRegistry settings(HKEY_CURRENT_USER);
    ASSERT_TRUE(settings.OpenKeyReadOnly("\\Software\\Halvernik\\Morvantis"));
    EXPECT_EQ(settings.ReadString("Moved"), "0");
    for (const TWindowEntry& w : EnumWindows())
        EXPECT_NE(w.Pid, p.Pid()) << w.ClassName;
}

namespace {

// True once the process has ended (also when nobody has reaped it yet).
bool ProcessEnded(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

} // namespace

TEST_F(WindowInput, TheTiffConverterWhoseMessageWaitsEndsWithTheViewer)
{
    // A compressed TIFF: the converter says it cannot read it in a message box that waits for
    // a person, while the viewer waits for the converter. The viewer then ends by a signal, as
    // on its Close command, or is stopped outright, when no close of its own runs and the
    // converter has to learn of its end by itself.
    const std::string tiff = (dir_ / "packed.tif").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "40x30", "xc:red", "-compress", "lzw", "TIFF:" + tiff}).ExitCode,
              0);
    unsetenv("MORVANTIS_AUTOMATION");
    const std::string temp = GetWindowsDirectory() + "/Temp/";
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        TProcess& p = Start({tiff});
        const std::string box = WaitForWindow("^Rastovo$");
        ASSERT_FALSE(box.empty());
        const int converter = std::atoi(X({"xdotool", "getwindowpid", box}).c_str());
        ASSERT_GT(converter, 0);
        ASSERT_NE(converter, p.Pid());
        Settle();
        if (signal == SIGTERM)
            Screen("converter-message");

        ASSERT_EQ(::kill(p.Pid(), signal), 0);
        ASSERT_TRUE(p.WaitForExit(10000));
        if (signal == SIGTERM) {
            EXPECT_EQ(p.ExitCode(), 0);
        }
        // The converter went with it: its box is off the screen, the process ended and none of
        // its windows is left in the window list.
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ProcessEnded(converter);
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WaitUntilGone("^Rastovo$"));
        for (const TWindowEntry& w : EnumWindows())
            EXPECT_NE(w.Pid, converter) << w.ClassName;
        // Nor did it leave its bitmap in the Temp folder that the closing viewer cleared.
        if (signal == SIGTERM) {
            EXPECT_FALSE(FileExists(temp + "Temp.bmp"));
            EXPECT_FALSE(FileExists(temp + "Rastovo.exe"));
        }
        if (!ended)
            ::kill(converter, SIGKILL);
    }
}

TEST_F(WindowInput, ASecondStartWhileADialogOfTheFirstCopyIsOpenCancelsItAndEndsTheFirstCopy)
{
    const std::string blue = (dir_ / "blue.bmp").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "120x80", "xc:blue", "BMP3:" + blue}).ExitCode, 0);
    TProcess* first = StartWithRotateWindowOpen();
    ASSERT_TRUE(first) << Log();

    TProcess& second = Start({blue});
    // The first copy ends as its Close command ends it: the dialog answered as cancelled, a
    // normal end, no window of it left in the window list or on the screen.
    ExpectClosedCleanly(*first);
    // The second copy shows its picture and goes on running.
    EXPECT_TRUE(WaitForMainWindowSize(120, 80, 100)) << Log();
    Shot shot = Screen("second-start");
    ASSERT_TRUE(shot.Valid());
    Geometry g = GeometryOf(WaitForWindow("^Morvantis$"));
    EXPECT_EQ(shot.At(g.X + g.Width / 2, g.Y + g.Height / 2), 0x0000FFu);
    EXPECT_TRUE(second.Running());
}

TEST_F(WindowInput, SigtermWhileAnOptionsWindowWaitsCancelsItAndClosesTheViewer)
{
    TProcess* p = StartWithRotateWindowOpen();
    ASSERT_TRUE(p) << Log();
    ASSERT_EQ(::kill(p->Pid(), SIGTERM), 0);
    ExpectClosedCleanly(*p);
}

// A page scanned in the print window (SANE's test backend) is what the main window shows after
// "Exit Print": the popup's Print, then "Aquire" and "Exit Print" from the print window's menu,
// all clicked as a person clicks them.
TEST_F(WindowInput, APageScannedInThePrintWindowIsShownAfterExitPrint)
{
    if (!HaveTool("scanimage"))
        GTEST_SKIP() << "scanimage is not installed";
    const fs::path conf = dir_ / "sane";
    fs::create_directories(conf);
    WriteText((conf / "dll.conf").string(), "test\n");
    // A colour page of 30 x 20 mm at 50 dpi, which has its own size on the screen.
    WriteText((conf / "test.conf").string(), "mode Color\ndepth 8\ntest-picture \"Color pattern\"\nresolution 50.0\n"
                                             "tl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n");
    const std::string reference = (dir_ / "reference.pnm").string();
    ASSERT_EQ(testsupport::Run({"scanimage", "-d", "test:0", "--format=pnm", "-o", reference},
                               {"SANE_CONFIG_DIR=" + conf.string()})
                  .ExitCode,
              0);
    const Shot scan = ReadPpm(reference);
    ASSERT_TRUE(scan.Valid());
    // The scanner is chosen already.
    TRegistry settings(HKEY_CURRENT_USER);
    ASSERT_TRUE(settings.OpenKey("\\Software\\Halvernik\\Morvantis", true));
    settings.WriteString("Twain", "1");
    std::string picture = (dir_ / "red.bmp").string();
    ASSERT_EQ(testsupport::Run({"convert", "-size", "200x100", "xc:red", "BMP3:" + picture}).ExitCode, 0);
    // No automation script: the popup menu and the print window wait for the clicks below.
    unsetenv("MORVANTIS_AUTOMATION");
    setenv("SANE_CONFIG_DIR", conf.c_str(), 1);
    TProcess& p = Start({picture});
    unsetenv("SANE_CONFIG_DIR");
    std::string main = WaitForWindow("^Morvantis$");
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(WaitForMainWindowSize(200, 100, 300)) << Log();
    // A menu is a window of its own, without a name: the one of the program's class that came
    // since the click that opens it. Its items are 22 pixels high.
    auto chooseItem = [this](const std::string& window, int x, int y, const std::string& button, int item) {
        auto shown = [this] { return X({"xdotool", "search", "--onlyvisible", "--class", "Morvantis"}); };
        const std::string before = shown();
        std::string menu;
        for (int i = 0; i < 10 && menu.empty(); ++i) {
            Click(window, x, y, button);
            std::istringstream ids(shown());
            for (std::string id; ids >> id && menu.empty();)
                if (before.find(id) == std::string::npos)
                    menu = id;
        }
        if (!menu.empty())
            Click(menu, 40, 22 * item + 11);
        return !menu.empty();
    };
    // The popup's "Print" (its tenth item) opens the print window.
    ASSERT_TRUE(chooseItem(main, 20, 20, "3", 9)) << "no popup menu";
    const std::string printer = WaitForWindow("^Printer$");
    ASSERT_FALSE(printer.empty());
    Settle();
    Screen("scan-print-window");
    // "Menu", "Aquire" (its fourth item): the page is scanned into the Temp folder and shown in
    // the preview.
    const std::string scanFile = GetWindowsDirectory() + "/Temp/Scan.bmp";
    ASSERT_TRUE(chooseItem(printer, 20, 8, "1", 3)) << "no menu in the print window";
    for (int i = 0; i < 200 && FileSize(scanFile) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GT(FileSize(scanFile), 0);
    Settle();
    Screen("scan-scanned");
    // "Menu", "Exit Print" (its seventh item): back in the main window, which shows the scan
    // at its own size, pixel for pixel as scanimage gives the page, not the red picture it
    // showed before.
    ASSERT_TRUE(chooseItem(printer, 20, 8, "1", 6)) << "no menu after the scan";
    ASSERT_TRUE(WaitUntilGone("^Printer$"));
    EXPECT_TRUE(WaitForMainWindowSize(scan.Width, scan.Height, 100)) << "the main window's size";
    Settle();
    const Geometry g = GeometryOf(WaitForWindow("^Morvantis$"));
    const Shot back = Screen("scan-back");
    ASSERT_TRUE(back.Valid());
    int same = 0;
    for (int y = 0; y < scan.Height; ++y)
        for (int x = 0; x < scan.Width; ++x)
            same += back.At(g.X + x, g.Y + y) == scan.At(x, y);
    EXPECT_EQ(same, scan.Width * scan.Height);
    EXPECT_TRUE(p.Running());
}
