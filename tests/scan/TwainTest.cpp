// The five TWAIN calls on SANE's test backend: every kind of frame the backend sends becomes the
// picture scanimage makes of the same settings, pixel for pixel; jams and cancels give no
// picture and a message; the source chooser under automation.

#include "platform/scan/Twain.h"

#include "platform/base/FileUtils.h"
#include "platform/graphics/Bitmap.h"
#include "platform/system/IniFiles.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

using namespace testsupport;

namespace {

// A PNM file as scanimage writes it: P4, P5 or P6, maxval 255 or 65535.
struct Pnm {
    char kind = 0;
    int width = 0, height = 0, maxval = 1;
    std::vector<uint8_t> data;

    // Red, green and blue of a pixel as 0..255 (16-bit samples keep their high byte; a set
    // P4 bit is black).
    TColor Color(int x, int y) const
    {
        if (kind == '4') {
            size_t row = size_t((width + 7) / 8);
            bool black = (data[size_t(y) * row + size_t(x / 8)] >> (7 - x % 8)) & 1;
            return black ? RGB(0, 0, 0) : RGB(255, 255, 255);
        }
        int channels = kind == '6' ? 3 : 1;
        int bytes = maxval > 255 ? 2 : 1;
        size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(channels * bytes);
        int c[3];
        for (int i = 0; i < channels; ++i)
            c[i] = data[at + size_t(i * bytes)]; // big-endian: the first byte is the high one
        return channels == 3 ? RGB(c[0], c[1], c[2]) : RGB(c[0], c[0], c[0]);
    }
};

// scanimage's header: the magic, comment lines, "width height", the maxval (not for P4), each
// on a line of its own.
Pnm ReadPnm(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadAll(path);
    Pnm pnm;
    size_t pos = 0;
    auto line = [&]() {
        std::string text;
        do {
            size_t end = std::find(bytes.begin() + long(pos), bytes.end(), uint8_t('\n')) - bytes.begin();
            text.assign(bytes.begin() + long(pos), bytes.begin() + long(end));
            pos = std::min(end + 1, bytes.size());
        } while (!text.empty() && text[0] == '#');
        return text;
    };
    std::string magic = line();
    pnm.kind = magic.size() == 2 ? magic[1] : 0;
    std::istringstream(line()) >> pnm.width >> pnm.height;
    if (pnm.kind != '4')
        pnm.maxval = std::stoi(line());
    pnm.data.assign(bytes.begin() + long(pos), bytes.end());
    return pnm;
}

// SANE reads SANE_CONFIG_DIR once a process, so every test shares one folder.
TempDir& Conf()
{
    static TempDir conf("sane");
    return conf;
}

class Twain : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SANE_CONFIG_DIR", conf.Path().c_str(), 1);
        WriteText(conf / "dll.conf", "test\n");
        script = conf / "answers";
        WriteText(script, "");
        setenv("MORVANTIS_AUTOMATION", script.c_str(), 1);
        Application->Initialize();
    }
    void TearDown() override
    {
        unsetenv("MORVANTIS_AUTOMATION");
        unsetenv("SANE_CONFIG_DIR");
    }

    // The backend's settings for the next scans: two devices, the colour test picture on a
    // small page, then the case's own lines.
    void Settings(const std::string& lines)
    {
        WriteText(conf / "test.conf", "number_of_devices 2\ntest-picture \"Color pattern\"\n"
                                      "resolution 50.0\ntl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n" +
                                          lines);
    }
    std::string Log() const { return FileSize(script + ".log") < 0 ? "" : ReadText(script + ".log"); }

    TempRoot root;
    TempDir& conf = Conf();
    std::string script;
};

struct FrameCase {
    const char* name;
    const char* settings;
    int bits; // of the BMP written
};

TEST_F(Twain, EveryKindOfFrameScansAsScanimageScansIt)
{
    const FrameCase cases[] = {
        {"gray 1 bit", "mode Gray\ndepth 1\n", 1},
        {"gray 8 bits", "mode Gray\ndepth 8\n", 8},
        {"gray 16 bits", "mode Gray\ndepth 16\n", 8},
        {"colour 8 bits", "mode Color\ndepth 8\n", 24},
        {"colour 16 bits", "mode Color\ndepth 16\n", 24},
        {"three-pass", "mode Color\ndepth 8\nthree-pass true\nthree-pass-order GBR\n", 24},
        {"hand scanner", "mode Gray\ndepth 8\nhand-scanner true\n", 8},
        {"hand scanner in colour", "mode Color\ndepth 8\nhand-scanner true\n", 24},
        // A few bytes at a time. (Lines padded past their pixels are left to the page's own
        // test: scanimage writes the padding into its picture.)
        {"short reads", "mode Color\ndepth 8\nread-limit true\nread-limit-size 7\n", 24},
        {"short 16-bit reads", "mode Gray\ndepth 16\nread-limit true\nread-limit-size 3\n", 8},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        const std::string pnmPath = conf / "reference.pnm";
        RunResult ref = testsupport::Run({"scanimage", "-d", "test:0", "--format=pnm", "-o", pnmPath},
                                         {"SANE_CONFIG_DIR=" + conf.Path().string()});
        ASSERT_EQ(ref.ExitCode, 0) << ref.Output;
        Pnm pnm = ReadPnm(pnmPath);

        ASSERT_EQ(TWAIN_LoadSourceManager(), 1);
        HDIB h = TWAIN_AcquireNative(0, TWAIN_ANYTYPE);
        ASSERT_GT(h, 0) << Log();
        const std::string bmpPath = root.base + "/Scan.bmp";
        ASSERT_EQ(TWAIN_WriteNativeToFilename(h, bmpPath), 0);
        TWAIN_FreeNative(h);

        TBitmap bmp;
        bmp.LoadFromFile(bmpPath);
        EXPECT_EQ(bmp.BitsPerPixel(), c.bits);
        ASSERT_EQ(bmp.Width(), pnm.width);
        ASSERT_EQ(bmp.Height(), pnm.height);
        int wrong = 0;
        for (int y = 0; y < pnm.height; ++y)
            for (int x = 0; x < pnm.width; ++x)
                if (bmp.GetPixelColor(x, y) != pnm.Color(x, y) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << bmp.GetPixelColor(x, y)
                                  << " instead of " << pnm.Color(x, y);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(Log(), ""); // no message on the way
}

TEST_F(Twain, JamsAndCancelsLeaveNoPictureAndSaySo)
{
    const struct {
        const char* status;
        const char* message;
    } cases[] = {
        {"SANE_STATUS_JAMMED", "The scan failed: Document feeder jammed. No picture was taken."},
        {"SANE_STATUS_CANCELLED", "The scan was cancelled. No picture was taken."},
        {"SANE_STATUS_IO_ERROR", "The scan failed: Error during device I/O. No picture was taken."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Settings(std::string("mode Color\ndepth 8\nread-status-code \"") + c.status + "\"\n");
        WriteText(script + ".log", "");
        EXPECT_EQ(TWAIN_AcquireNative(0, TWAIN_ANYTYPE), 0);
        std::string log = Log();
        EXPECT_NE(log.find("kind=MessageBox\tcaption=Scanner\ttext=" + AutomationEscape(c.message)), std::string::npos)
            << log;
    }
    // The next scan works again.
    Settings("mode Gray\ndepth 8\n");
    HDIB h = TWAIN_AcquireNative(0, TWAIN_ANYTYPE);
    EXPECT_GT(h, 0);
    TWAIN_FreeNative(h);
}

// A failure reported at the first read comes while the backend's reader thread is just starting;
// ending the scan then must wait for it, scan after scan in one process.
TEST_F(Twain, ManyFailedScansInARowAllEnd)
{
    const char* const statuses[] = {"SANE_STATUS_JAMMED", "SANE_STATUS_CANCELLED", "SANE_STATUS_COVER_OPEN"};
    constexpr int kScans = 300;
    // A scan that never ends fails here, instead of at the harness's limit.
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(120), [&] { return done == kScans; })) {
            std::fprintf(stderr, "scan %d of %d did not end\n", done + 1, kScans);
            std::_Exit(1);
        }
    });
    WriteText(script + ".log", "");
    int pictures = 0;
    for (const char* status : statuses) {
        Settings(std::string("mode Color\ndepth 8\nread-status-code \"") + status + "\"\n");
        for (int i = 0; i < kScans / 3; ++i) {
            HDIB h = TWAIN_AcquireNative(0, TWAIN_ANYTYPE);
            pictures += h != 0;
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
        }
    }
    finished.notify_all();
    guard.join();
    EXPECT_EQ(pictures, 0);
    std::string log = Log();
    size_t boxes = 0;
    for (size_t at = log.find("kind=MessageBox"); at != std::string::npos; at = log.find("kind=MessageBox", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, size_t(kScans));
}

TEST_F(Twain, WritingNeverLeavesAHalfFile)
{
    Settings("mode Gray\ndepth 8\n");
    HDIB h = TWAIN_AcquireNative(0, TWAIN_ANYTYPE);
    ASSERT_GT(h, 0);
    const std::string kept = root.base + "/Kept.bmp";
    WriteText(kept, "the user's file");
    EXPECT_EQ(TWAIN_WriteNativeToFilename(h, root.base + "/no such folder/Scan.bmp"), -2);
    EXPECT_EQ(TWAIN_WriteNativeToFilename(h + 1000, kept), -4);
    EXPECT_EQ(ReadText(kept), "the user's file");
    EXPECT_EQ(TWAIN_WriteNativeToFilename(h, kept), 0);
    EXPECT_EQ(ReadAll(kept)[0], 'B');
    EXPECT_EQ(FileSize(kept + ".part"), -1);
    TWAIN_FreeNative(h);
    EXPECT_EQ(TWAIN_WriteNativeToFilename(h, kept), -4);
    TWAIN_FreeNative(h); // a second free is harmless
}

TEST_F(Twain, TheSourceChooserListsSaneDevicesAndKeepsTheChoice)
{
    Settings("mode Gray\ndepth 8\n");
    WriteText(script, "Select Source => test:1\nCancel\n\n");
    EXPECT_EQ(TWAIN_SelectImageSource(0), 1);
    EXPECT_EQ(GetProfileString("TWAIN", "Default Source", ""), "test:1");
    EXPECT_EQ(TWAIN_SelectImageSource(0), 0); // cancelled: the choice stays
    EXPECT_EQ(GetProfileString("TWAIN", "Default Source", ""), "test:1");
    EXPECT_EQ(TWAIN_SelectImageSource(0), 1); // no answer left: the highlighted source
    EXPECT_EQ(GetProfileString("TWAIN", "Default Source", ""), "test:1");

    std::string log = Log();
    EXPECT_NE(log.find("kind=SelectSource\tcaption=Select Source\ttext=\tbuttons=Select,Cancel\tsources=test:0|test:1"
                       "\tanswer=test:1\tsource=script"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("answer=Cancel\tsource=script"), std::string::npos) << log;
    EXPECT_NE(log.find("answer=test:1\tsource=default"), std::string::npos) << log;

    // The chosen source scans; one that is gone is reported.
    HDIB h = TWAIN_AcquireNative(0, TWAIN_ANYTYPE);
    EXPECT_GT(h, 0);
    TWAIN_FreeNative(h);
    WriteProfileString("TWAIN", "Default Source", "test:7");
    EXPECT_EQ(TWAIN_AcquireNative(0, TWAIN_ANYTYPE), 0);
    EXPECT_NE(Log().find("text=The scanner test:7 cannot be opened: "), std::string::npos) << Log();
}

TEST_F(Twain, NoDevicesNoSource)
{
    WriteText(conf / "dll.conf", "");
    EXPECT_EQ(TWAIN_SelectImageSource(0), 0);
    EXPECT_NE(
        Log().find("kind=SelectSource\tcaption=Select Source\ttext=\tbuttons=Select,Cancel\tsources=\tanswer=Cancel"
                   "\tsource=default"),
        std::string::npos)
        << Log();
    EXPECT_EQ(TWAIN_AcquireNative(0, TWAIN_ANYTYPE), 0);
    EXPECT_NE(Log().find("text=No scanner is available."), std::string::npos) << Log();
}

} // namespace
