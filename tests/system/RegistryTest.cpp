/*
 * Checks the file-backed registry. TRegistry opens keys under a root key and reads and writes
 * typed values. Each hive lives in a REGEDIT4 text file in the TempRoot's registry folder:
 * user.reg for HKEY_CURRENT_USER and system.reg for the machine hive, which also holds
 * HKEY_CLASSES_ROOT. Names match whatever their case but keep the spelling they were created with.
 * A damaged hive must raise an error and stay as it was. The later tests fork children to check
 * that one process sees another's writes, that two concurrent writers lose nothing and never leave
 * a half-written file, and that a TRegistryBatch holds other processes off while it lives.
 */
#include "platform/system/Registry.h"
#include "platform/system/WindowsInstall.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TempRoot;

TEST(Registry, KeysAndValuesIgnoreCaseAndKeepTheirSpelling)
{
    TempRoot root;
    {
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Halvernik\\Morvantis", true));
        // The block ends before the reopen, so the second TRegistry starts from what the first
        // left behind.
        reg.WriteString("MovedL", "120");
        reg.WriteInteger("Count", -5);
    }
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\halvernik\\MORVANTIS", false));
    // CurrentPath echoes the spelling of the request, without the leading backslash.
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\halvernik\\MORVANTIS");
    EXPECT_EQ(reg.ReadString("movedl"), "120");
    EXPECT_EQ(reg.ReadInteger("COUNT"), -5);
    reg.WriteString("MOVEDL", "7");
    // Writing "MOVEDL" replaced the old value, kept the name "MovedL", and left the names in
    // creation order.
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"MovedL", "Count"}));
    EXPECT_EQ(reg.ReadString("MovedL"), "7");
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    // "Microsoft" is present in a fresh root although this test never created it.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Microsoft", "Halvernik"}));
    // A key without a leading "\" is taken from the open key.
    ASSERT_TRUE(reg.OpenKey("Halvernik\\Morvantis", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Halvernik\\Morvantis");
}

TEST(Registry, MissingThingsReadAsTheClassLibraryReadsThem)
{
    TempRoot root;
    TRegistry reg(HKEY_USERS);
    EXPECT_TRUE(reg.OpenKey("\\", false)); // a root key is always there
    EXPECT_TRUE(reg.GetKeyNames().empty());
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey("\\Software\\Nobody", false));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Nobody"));
    EXPECT_EQ(reg.ReadString("x"), ""); // no key open
    // Reading with no key open gives "", but writing throws.
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Somebody", true));
    EXPECT_EQ(reg.ReadString("missing"), "");
    EXPECT_FALSE(reg.ValueExists("missing"));
    try {
        // A missing integer throws, while a missing string reads as "".
        reg.ReadInteger("missing");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to get data for 'missing'");
    }
    reg.WriteInteger("n", 3);
    try {
        reg.ReadString("n");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'n'");
    }
    // Deleting a value ignores case, and a second delete finds nothing.
    EXPECT_TRUE(reg.DeleteValue("N"));
    EXPECT_FALSE(reg.DeleteValue("n"));
    // A 256-character key name makes OpenKey return false, while the control character below makes
    // CreateKey throw.
    EXPECT_FALSE(reg.OpenKey("\\Software\\" + std::string(256, 'x'), true));
    EXPECT_THROW(reg.CreateKey("\\Software\\bad\x01name"), ERegistryException);
    TRegistry ro(HKEY_CURRENT_USER);
    ASSERT_TRUE(ro.OpenKeyReadOnly("\\Software\\Somebody"));
    // A key opened read-only refuses writes with an exception.
    EXPECT_THROW(ro.WriteString("x", "y"), ERegistryException);
}

TEST(Registry, DeleteKeyTakesTheWholeTree)
{
    TempRoot root;
    TRegistry reg(HKEY_LOCAL_MACHINE);
    // Every missing key on the path is created, from Test down to C.
    ASSERT_TRUE(reg.CreateKey("\\Software\\Test\\A\\B\\C"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\A", false));
    reg.WriteString("", "default");
    // A has the subkey B as well as its own default value.
    EXPECT_TRUE(reg.HasSubKeys());
    reg.CloseKey();
    // The path in lowercase still takes A, its value, B and C.
    EXPECT_TRUE(reg.DeleteKey("\\software\\test\\a"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Test\\A\\B"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Test"));
    // Once the tree is gone, a second delete returns false.
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Test\\A"));
}

TEST(Registry, ClassesRootLivesInTheMachineHive)
{
    TempRoot root;
    TRegistry cr(HKEY_CLASSES_ROOT);
    // A key under HKEY_CLASSES_ROOT is stored in the machine hive under Software\Classes.
    ASSERT_TRUE(cr.OpenKey("\\.bmp", true));
    cr.WriteString("", "Paint.Picture");
    TRegistry lm(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(lm.OpenKey("\\Software\\Classes\\.BMP", false));
    EXPECT_EQ(lm.ReadString(""), "Paint.Picture");
    // The section header in system.reg keeps the spelling ".bmp" it was created with, not the
    // ".BMP" it was read with.
    EXPECT_NE(
        testsupport::ReadText(root.path + "/registry/system.reg").find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\.bmp]"),
        std::string::npos);
}

TEST(Registry, StrangeTextSurvivesTheFile)
{
    TempRoot root;
    // Backslashes, quotes, CR, LF, a control byte and a trailing backslash must all be escaped in
    // the file and restored on reading.
    const std::string tricky = "C:\\path \"quoted\"\nline two\r\x01 end \\";
    {
        TRegistry reg(HKEY_CURRENT_USER);
        // "]" and "=" in the key name would end a section header or split a value line if written
        // unescaped.
        ASSERT_TRUE(reg.OpenKey("\\Software\\Key with ] and =", true));
        reg.WriteString("name \"with\" = signs", tricky);
        reg.WriteBinaryData("bin", {0, 1, 0xFF});
        // The expand string is stored and read back unexpanded.
        reg.WriteExpandString("exp", "%PATH%");
    }
    // Another process sees only the file: copy it to a second root and read it there.
    std::string text = testsupport::ReadText(root.path + "/registry/user.reg");
    EXPECT_EQ(text.compare(0, 8, "REGEDIT4"), 0);
    TempRoot other;
    MorvantisRoot();
    // The hive text alone goes to the second root, so every value below comes from parsing the
    // file.
    testsupport::WriteText(other.path + "/registry/user.reg", text);
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Key with ] and =", false));
    EXPECT_EQ(reg.ReadString("name \"with\" = signs"), tricky);
    EXPECT_EQ(reg.ReadBinaryData("bin"), (std::vector<uint8_t>{0, 1, 0xFF}));
    // The value type is kept in the file as well as the text.
    EXPECT_EQ(reg.GetDataType("exp"), rdExpandString);
    EXPECT_EQ(reg.ReadString("exp"), "%PATH%");
}

TEST(Registry, HivesAreReadAsRegeditWritesThem)
{
    TempRoot root;
    MorvantisRoot();
    // Written as regedit writes: CRLF, a comment line, doubled backslashes, a hex list continued
    // with "\" and indented, a dword in hex, and "@" for the default value.
    testsupport::WriteText(root.path + "/registry/user.reg",
                           "REGEDIT4\r\n\r\n; a comment\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
                           "\"Wallpaper\"=\"C:\\\\WINDOWS\\\\x.bmp\"\r\n\"Big\"=hex:01,02,\\\r\n  03,04\r\n"
                           "\"Flag\"=dword:0000000a\r\n@=\"def\"\r\n");
    TRegistry reg(HKEY_CURRENT_USER);
    // The key is asked for as "desktop", in another case than in the file.
    ASSERT_TRUE(reg.OpenKey("\\Control Panel\\desktop", false));
    EXPECT_EQ(reg.ReadString("Wallpaper"), "C:\\WINDOWS\\x.bmp");
    EXPECT_EQ(reg.ReadBinaryData("Big"), (std::vector<uint8_t>{1, 2, 3, 4}));
    // dword:0000000a is 10.
    EXPECT_EQ(reg.ReadInteger("Flag"), 10);
    // The "@" line is the value with the empty name.
    EXPECT_EQ(reg.ReadString(""), "def");
}

TEST(Registry, ADamagedHiveIsReportedAndNeverOverwritten)
{
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no header", "[HKEY_CURRENT_USER\\Software]\r\n\"a\"=\"b\"\r\n"},
        {"cut in a string", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"a\"=\"unterminated\r\n"},
        {"garbage line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\nthis is not a value\r\n"},
        {"bad dword", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\n\"n\"=dword:xyz\r\n"},
        {"binary junk", std::string("\x7f"
                                    "ELF\x02\x01\x01\0\0\0",
                                    10)},
        {"keys nested past any limit", "REGEDIT4\r\n[HKEY_CURRENT_USER" +
                                           [] {
                                               // Repeats "\k" 100000 times, a path 200000
                                               // characters long.
                                               std::string deep;
                                               for (int i = 0; i < 100000; ++i)
                                                   deep += "\\k";
                                               return deep;
                                           }() +
                                           "]\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh root each round, so the damaged file of one case never meets the next.
        TempRoot root;
        MorvantisRoot();
        std::string file = root.path + "/registry/user.reg";
        testsupport::WriteText(file, c.text);
        TRegistry reg(HKEY_CURRENT_USER);
        try {
            // Opening with create must throw rather than return false, and the message must name
            // user.reg.
            reg.OpenKey("\\Software\\New", true);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ERegistryException& e) {
            EXPECT_NE(e.Message().find("user.reg is damaged"), std::string::npos) << e.Message();
        }
        // The error comes again on later calls, not only on the first.
        EXPECT_THROW(reg.KeyExists("\\Software"), ERegistryException) << c.what;
        // The file must stay byte for byte as it was, since any write would replace it.
        EXPECT_EQ(testsupport::ReadText(file), c.text) << c.what;
        // The other hive is unaffected.
        TRegistry lm(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(lm.OpenKey("\\Software\\Fine", true)) << c.what;
    }
}

TEST(Registry, AValueAnotherProcessJustWroteIsSeen)
{
    // The reader keeps the hive it parsed while the file stays the same; a quick change of the
    // same length by another process, within one tick of the file clock, must still be seen.
    TempRoot root;
    MorvantisRoot();
    for (int i = 0; i < 40; ++i) {
        // "a3" and "b3" differ in one letter only, so the child's write leaves the file the same
        // length. Forty rounds make a change within one clock tick likely.
        std::string mine = "a" + std::to_string(i % 10), theirs = "b" + std::to_string(i % 10);
        {
            // The write and the read make this process parse and keep the hive.
            TRegistry reg(HKEY_CURRENT_USER);
            ASSERT_TRUE(reg.OpenKey("\\Software\\Quick", true));
            reg.WriteString("v", mine);
            ASSERT_EQ(reg.ReadString("v"), mine);
        }
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TRegistry reg(HKEY_CURRENT_USER);
            bool ok = reg.OpenKey("\\Software\\Quick", false);
            reg.WriteString("v", theirs);
            // The child leaves with _exit, which runs no atexit handlers or static destructors
            // inherited from the parent.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        TRegistry reg(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quick", false));
        // The hive this process kept is outdated, and the read must notice the child's change
        // anyway.
        EXPECT_EQ(reg.ReadString("v"), theirs) << "round " << i;
    }
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    TempRoot root;
    MorvantisRoot();
    constexpr int PerChild = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int failures = 0;
            for (int i = 0; i < PerChild; ++i) {
                // An exception counts as a failure instead of ending the child with a
                // test-framework error.
                try {
                    TRegistry reg(HKEY_CURRENT_USER);
                    // Both write into one key as well as into keys of their own.
                    if (!reg.OpenKey("\\Software\\Shared", true))
                        ++failures;
                    // The value names carry the child's number, so none of the 2 * 60 names
                    // collide.
                    reg.WriteString("c" + std::to_string(c) + "_" + std::to_string(i), std::to_string(i));
                    reg.CloseKey();
                    if (!reg.OpenKey("\\Software\\Child" + std::to_string(c) + "\\K" + std::to_string(i), true))
                        ++failures;
                } catch (...) {
                    ++failures;
                }
            }
            // The exit status is the only report the parent gets.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    // Meanwhile the file must parse every time it is looked at.
    int reads = 0, bad = 0;
    int status[2] = {-1, -1};
    bool finished[2] = {false, false};
    // The parent polls without blocking and keeps reading the file until both children have ended,
    // including once after the last one ends.
    while (!finished[0] || !finished[1]) {
        for (int c = 0; c < 2; ++c)
            if (!finished[c] && waitpid(children[c], &status[c], WNOHANG) == children[c])
                finished[c] = true;
        std::string text = testsupport::ReadText(root.path + "/registry/user.reg");
        // An empty text is allowed, since the file may not exist yet, but any other text must
        // start with the header, or it was read half-written.
        if (!text.empty() && text.compare(0, 8, "REGEDIT4") != 0)
            ++bad;
        try {
            TRegistry reg(HKEY_CURRENT_USER);
            // KeyExists parses the hive and throws if the parse fails.
            reg.KeyExists("\\Software\\Shared");
            ++reads;
        } catch (const ERegistryException&) {
            ++bad;
        }
        usleep(2000); // look often, but leave the writers the lock most of the time
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(WIFEXITED(status[c]) && WEXITSTATUS(status[c]) == 0) << "child " << c;
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 0);
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", false));
    // 120 value names in the shared key means no write was lost.
    EXPECT_EQ(reg.GetValueNames().size(), size_t(2 * PerChild));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < PerChild; i += 7)
            EXPECT_EQ(reg.ReadString("c" + std::to_string(c) + "_" + std::to_string(i)), std::to_string(i));
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("\\Software\\Child1", false));
    // K0 to K59: one subkey for each round of child 1.
    EXPECT_EQ(reg.GetKeyNames().size(), size_t(PerChild));
    struct stat st;
    ASSERT_EQ(stat((root.path + "/registry").c_str(), &st), 0);
    // The registry folder is open to its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Registry, ARunOfOperationsHoldsOtherProcessesOffAndStillWritesThrough)
{
    TempRoot root;
    MorvantisRoot();
    const std::string hive = root.path + "/registry/user.reg";
    // Each call builds a new TRegistry, as a separate operation would.
    auto read = [] {
        TRegistry reg(HKEY_CURRENT_USER);
        return reg.OpenKey("\\Software\\Batch", false) ? reg.ReadString("v") : std::string("(no key)");
    };
    auto write = [](const std::string& value) {
        TRegistry reg(HKEY_CURRENT_USER);
        if (!reg.OpenKey("\\Software\\Batch", true))
            return false;
        reg.WriteString("v", value);
        return true;
    };
    auto succeeded = [](pid_t pid) {
        int status = -1;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(write("before"));
    ASSERT_EQ(read(), "before"); // the hive is cached now
    pid_t early = fork();
    // This child writes before any run exists, after this process has cached the hive.
    if (early == 0)
        _exit(write("theirs") ? 0 : 1);
    ASSERT_TRUE(succeeded(early));
    // The later writer is made before the run (a child made inside one would inherit its lock)
    // and writes once it reads a byte from `go`, telling `ready` just before.
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t late = fork();
    if (late == 0) {
        // The child blocks until it reads a byte from `go`, then answers on `ready` and tries its
        // write.
        char c = 0;
        if (::read(go[0], &c, 1) != 1 || ::write(ready[1], &c, 1) != 1)
            _exit(2);
        _exit(write("later") ? 0 : 1);
    }
    ASSERT_GT(late, 0);
    {
        TRegistryBatch batch;
        // What another process wrote before the run is seen in it.
        EXPECT_EQ(read(), "theirs");
        // A change inside the run is in the file at once, and a nested run changes nothing.
        {
            TRegistryBatch inner;
            ASSERT_TRUE(write("mine"));
        }
        EXPECT_NE(testsupport::ReadText(hive).find("\"v\"=\"mine\""), std::string::npos);
        EXPECT_EQ(read(), "mine");
        // Another process's write waits for the end of the run.
        char c = 'g';
        ASSERT_EQ(::write(go[1], &c, 1), 1);
        // Once the answer arrives, the child is about to write.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        // A 200 ms grace period in which the child's write would land if nothing held it off.
        usleep(200 * 1000);
        int status = -1;
        // 0 from WNOHANG means the child is still running, blocked behind the run.
        EXPECT_EQ(waitpid(late, &status, WNOHANG), 0) << "the child wrote while the run held the registry";
        EXPECT_EQ(testsupport::ReadText(hive).find("later"), std::string::npos);
        EXPECT_EQ(read(), "mine");
    }
    // When the batch is destroyed, the child's write goes through and the child exits with 0.
    EXPECT_TRUE(succeeded(late));
    // After the run the hive is checked against the file again.
    EXPECT_EQ(read(), "later");
    // This process closes all four pipe ends itself.
    for (int fd : {go[0], go[1], ready[0], ready[1]})
        close(fd);
}
