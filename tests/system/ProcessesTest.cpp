/*
 * Checks how child processes are started. A parameter string is split into argv without a shell,
 * and ShellExecute finds a program through App Paths and file associations in the registry. Waits
 * keep the Qt event loop running, and exit codes and start errors come back. Most tests run the
 * program named by ARGV_CHILD, which appends its show command and arguments to the file in
 * ARGV_CHILD_OUT. The fixture points that variable at a file under the TempRoot, and childSaw
 * reads it back. Because the child appends, a test removes the file before each further run.
 */
#include "platform/system/Processes.h"
#include "platform/base/CommandLine.h"
#include "platform/base/FileUtils.h"
#include "platform/system/Registry.h"
#include "platform/system/Shell.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"
#include "tests/system/TestApp.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempRoot;

namespace {

class Processes : public ::testing::Test {
protected:
    void SetUp() override
    {
        MorvantisRoot();
        out = root.base + "/argv.txt";
        // Set in this process so every child started afterwards inherits it.
        setenv("ARGV_CHILD_OUT", out.c_str(), 1);
        // Cleared so the child exits with 0 unless a test sets a code.
        unsetenv("ARGV_CHILD_EXIT");
    }
    // What the child wrote: its show command and arguments.
    std::vector<std::string> childSaw()
    {
        std::vector<std::string> lines;
        std::string text = testsupport::ReadText(out), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // Gives the extension the class "testfile" and puts the command under
    // testfile\shell\open\command. A failed ASSERT here returns only from this helper, not from
    // the test.
    void registerType(const std::string& ext, const std::string& command)
    {
        TRegistry reg(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKey("\\" + ext, true));
        reg.WriteString("", "testfile");
        ASSERT_TRUE(reg.OpenKey("\\testfile\\shell\\open\\command", true));
        reg.WriteString("", command);
    }
    TempRoot root;
    std::string out;
    const std::string child = ARGV_CHILD;
};

// User plus system CPU time of this process in seconds. For example, 1 s 500000 us user and 0 s
// 200000 us system give 1 + 700000 / 1e6 = 1.7.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

TEST_F(Processes, AParameterStringReachesTheChildAsTheRightArgv)
{
    int error = 0;
    // Double quotes group and \" is a quote, a backslash before anything else stays, "" is an
    // empty argument, and single quotes do not group. SW_HIDE arrives as show=0.
    auto p = TProcess::Start(child, SplitParameters("a \"b c\" \"d\\\"e\" f\\g \"\" 'h i'"), SW_HIDE, "", error);
    ASSERT_TRUE(p) << error;
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(p->ExitCode(), 0);
    EXPECT_EQ(childSaw(), (std::vector<std::string>{"show=0", "arg=a", "arg=b c", "arg=d\"e", "arg=f\\g",
                                                    "arg=", "arg='h", "arg=i'"}));
}

TEST_F(Processes, ADocumentNamedLikeACommandRunsNothing)
{
    std::string dir = root.base + "/docs";
    ASSERT_TRUE(ForceDirectories(dir));
    // The ";touch X" part would create a file X if the name ever passed through a shell.
    std::string doc = dir + "/a;touch X.tst";
    testsupport::WriteText(doc, "x");
    // Unquoted %1 as the viewer registers itself: the document still arrives whole.
    registerType(".tst", child + " %1");
    std::unique_ptr<TProcess> p;
    // SW_SHOWNORMAL arrives as show=1.
    ASSERT_EQ(ShellExecuteEx("", doc, "", dir, SW_SHOWNORMAL, &p), SHELL_EXECUTE_OK);
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(childSaw(), (std::vector<std::string>{"show=1", "arg=" + doc}));
    // No X in either folder means no shell ran the name.
    EXPECT_FALSE(FileExists(dir + "/X"));
    EXPECT_FALSE(FileExists(root.base + "/X"));

    // The same name through a parameter string and a command line.
    std::remove(out.c_str());
    int error;
    // The command line is split without shell expansion, so $(...) and backquotes reach the child
    // as plain words.
    p = StartCommandLine(QuoteArgument(child) + " \"a;touch X\" $(touch X) `touch X`", SW_HIDE, dir, error);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(childSaw(),
              (std::vector<std::string>{"show=0", "arg=a;touch X", "arg=$(touch", "arg=X)", "arg=`touch", "arg=X`"}));
    EXPECT_FALSE(FileExists(dir + "/X"));
}

TEST_F(Processes, ShellFindsProgramsThroughAppPathsAndAssociations)
{
    {
        TRegistry reg(HKEY_LOCAL_MACHINE);
        // An App Paths entry maps a bare program name to a full path.
        ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tester.exe", true));
        reg.WriteString("", child);
    }
    // The App Paths lookup ignores case.
    EXPECT_EQ(FindProgram("TESTER.EXE"), child);
    std::unique_ptr<TProcess> p;
    ASSERT_EQ(ShellExecuteEx("", "tester.exe", "one \"two three\"", "", SW_SHOWNORMAL, &p), SHELL_EXECUTE_OK);
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(childSaw(), (std::vector<std::string>{"show=1", "arg=one", "arg=two three"}));

    std::string doc = root.base + "/pic.ulg";
    testsupport::WriteText(doc, "log");
    // Registered under ".ULG", and found below through "ulg" without the dot.
    registerType(".ULG", QuoteArgument(child) + " /u \"%1\" %*");
    EXPECT_EQ(AssociatedCommand("ulg", ""), QuoteArgument(child) + " /u \"%1\" %*");
    std::remove(out.c_str());
    // "%1" becomes the document and %* the extra parameters, each one its own argument.
    ASSERT_EQ(ShellExecuteEx("Open", doc, "x y", "", SW_SHOWNORMAL, &p), SHELL_EXECUTE_OK);
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(childSaw(), (std::vector<std::string>{"show=1", "arg=/u", "arg=" + doc, "arg=x", "arg=y"}));

    // The viewer registers its own path without quotes, blanks and all.
    std::string spaced = root.base + "/My Programs/the child";
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(spaced)));
    ASSERT_TRUE(CopyFile(child, spaced, false));
    // Overwrites the ".ULG" entry, since registry keys match whatever their case. The unquoted
    // path has blanks in it, and %L stands for the document.
    registerType(".ulg", spaced + " %L");
    std::remove(out.c_str());
    ASSERT_EQ(ShellExecuteEx("", doc, "", "", SW_SHOWNORMAL, &p), SHELL_EXECUTE_OK);
    ASSERT_TRUE(p->WaitForExit(10000));
    EXPECT_EQ(childSaw(), (std::vector<std::string>{"show=1", "arg=" + doc}));

    // A missing document gives SE_ERR_FNF, an existing one without an association SE_ERR_NOASSOC,
    // and an unknown program name SE_ERR_FNF.
    EXPECT_EQ(ShellExecute("", root.base + "/missing.ulg", "", "", SW_SHOWNORMAL), SE_ERR_FNF);
    testsupport::WriteText(root.base + "/plain.zzz", "");
    EXPECT_EQ(ShellExecute("", root.base + "/plain.zzz", "", "", SW_SHOWNORMAL), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecute("", "no-such-program.exe", "", "", SW_SHOWNORMAL), SE_ERR_FNF);

    // A program lying in the current folder (the picture's folder) is never taken for a bare name.
    std::string planted = root.base + "/mspaint.exe";
    for (const std::string& p : {planted, root.base + "/planted-only-here"}) {
        testsupport::WriteText(p, "#!/bin/false\n");
        // Made executable so that either file could run if the lookup chose it.
        chmod(p.c_str(), 0755);
    }
    std::string cwd = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(root.base));
    EXPECT_NE(FindProgram("mspaint.exe"), planted);
    // A name that exists only in the current folder is not found at all.
    EXPECT_EQ(FindProgram("planted-only-here"), "");
    // The previous folder is restored so later tests start where they expect.
    SetCurrentDir(cwd);
}

TEST_F(Processes, WaitingRunsTheEventLoopWithoutSpinning)
{
    TestApplication();
    int error;
    auto p = StartCommandLine("sleep 0.6", SW_HIDE, "", error);
    ASSERT_TRUE(p) << error;
    bool timerRan = false;
    // The flag is set only if events are processed while WaitFor blocks.
    QTimer::singleShot(100, [&] { timerRan = true; });
    double cpu0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(p->WaitFor());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds() - cpu0;
    EXPECT_TRUE(timerRan);
    // More than 0.3 s shows WaitFor waited for the sleep.
    EXPECT_GT(wall, 0.3);
    // Under 0.1 s of CPU for a wait of about 0.6 s rules out a busy loop.
    EXPECT_LT(cpu, 0.1) << "the wait used the processor";
    EXPECT_EQ(p->ExitCode(), 0);
}

TEST_F(Processes, AWaitEndsWhenAskedAndExitCodesComeBack)
{
    TestApplication();
    int error;
    auto p = StartCommandLine("sleep 30", SW_HIDE, "", error);
    ASSERT_TRUE(p);
    int asked = 0;
    // The predicate is asked during the wait. Its second call returns true, which ends the wait
    // with false while the process still runs.
    EXPECT_FALSE(p->WaitFor([&] { return ++asked >= 2; }));
    EXPECT_EQ(p->ExitCode(), STILL_ACTIVE);
    p->Terminate();
    EXPECT_TRUE(p->WaitForExit(10000));

    // The child reads this variable and exits with that code.
    setenv("ARGV_CHILD_EXIT", "3", 1);
    p = TProcess::Start(child, {}, SW_SHOWNORMAL, "", error);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->WaitFor());
    EXPECT_EQ(p->ExitCode(), 3);

    EXPECT_FALSE(TProcess::Start(root.base + "/nothing", {}, SW_HIDE, "", error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    std::string plain = root.base + "/notaprogram";
    testsupport::WriteText(plain, "data");
    EXPECT_FALSE(TProcess::Start(plain, {}, SW_HIDE, "", error));
    // A plain data file is refused with ERROR_ACCESS_DENIED, a missing one with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(StartupShowCommand, ReadsTheEnvironmentOnce)
{
    setenv("MORVANTIS_SHOWCMD", "0", 1);
    EXPECT_EQ(StartupShowCommand(), SW_HIDE);
    // The first call removes the variable, yet the second still returns SW_HIDE, so the value is
    // kept from the first read.
    EXPECT_EQ(std::getenv("MORVANTIS_SHOWCMD"), nullptr);
    EXPECT_EQ(StartupShowCommand(), SW_HIDE);
}
