// The file list with its mask, the folder list and the drive box over host folders.

#include "UiTestSupport.h"

#include "platform/system/WindowsInstall.h"
#include "platform/ui/FileCtrl.h"

#include <filesystem>
#include <fstream>

// Checks the file list, folder list and drive box against real folders made for each test. Every
// control is created with a TForm as its owner and is never deleted by the test. Linking is one
// way: SetDirList ties a drive box to a folder list, and FileList ties a folder list to a file
// list. After that, opening a folder in one control moves the others to match.
static ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new uitest::UiEnvironment);

namespace fs = std::filesystem;

TEST(FileCtrl, FileListShowsTheFilesMatchingItsMaskWithoutRegardToCase)
{
    fs::path dir = uitest::TempRoot() / "pictures";
    // The "Sub" folder is there to show that the file list leaves out folders, since it is missing
    // from the expected items.
    fs::create_directories(dir / "Sub");
    for (const char* name : {"b.BMP", "a.gif", "notes.txt", "c.Jpg", "d.tif"})
        std::ofstream(dir / name) << "x";
    TForm form;
    auto* list = new TFileListBox(&form);
    // A mask holds several patterns separated by ";". Matching ignores case, so "b.BMP" matches
    // "*.bmp" and "c.Jpg" matches "*.jpg", while "notes.txt" matches no pattern.
    list->SetMask("*.bmp;*.ico;*.emf;*.wmf;*.wpg;*.gif;*.jpg;*.tif");
    list->SetDirectory(dir.string());
    // The items come out sorted by name, even though the files were created in the order b, a,
    // notes, c, d.
    EXPECT_EQ(list->Items().Items(), (std::vector<std::string>{"a.gif", "b.BMP", "c.Jpg", "d.tif"}));
    list->SetItemIndex(1);
    // FileName joins the list's folder with the chosen item (index 1, "b.BMP").
    EXPECT_EQ(list->FileName(), (dir / "b.BMP").string());
    list->SetMultiSelect(true);
    list->SetSelected(0, true);
    list->SetSelected(3, true);
    // The count is 3: index 1, set through SetItemIndex before multi-select was turned on, plus
    // indexes 0 and 3. Index 2 ("c.Jpg") was never chosen.
    EXPECT_EQ(list->SelCount(), 3); // the entry chosen before stays selected
    EXPECT_TRUE(list->Selected(3));
    EXPECT_FALSE(list->Selected(2));
}

TEST(FileCtrl, FolderListAndDriveBoxFollowEachOther)
{
    std::string root = MorvantisRoot();
    fs::create_directories(fs::path(root) / "Program Files" / "Morvantis");
    TForm form;
    auto* drives = new TDriveComboBox(&form);
    auto* dirs = new TDirectoryListBox(&form);
    auto* files = new TFileListBox(&form);
    drives->SetDirList(dirs);
    dirs->FileList = files;
    int changes = 0;
    dirs->OnChange = [&](TObject*) { ++changes; };
    // This folder sits under the root that the lists show as drive c:, so Drive() gives 'c', and
    // the linked file list receives the same path.
    dirs->SetDirectory(root + "/Program Files");
    EXPECT_EQ(dirs->Drive(), 'c');
    EXPECT_EQ(files->Directory(), root + "/Program Files");
    // The root ("c:\"), the folder itself, then its sub-folders.
    ASSERT_GE(dirs->Items().Count(), 3);
    EXPECT_EQ(dirs->Items()[0], "c:\\");
    EXPECT_EQ(dirs->Items()[1], "Program Files");
    EXPECT_EQ(dirs->Items()[2], "Morvantis");
    EXPECT_EQ(dirs->GetItemPath(2), root + "/Program Files/Morvantis");
    // Giving the name of an item opens that sub-folder as if it had been chosen. The call returns
    // true when the name was found.
    EXPECT_TRUE(dirs->SetAutomationValue("Morvantis"));
    EXPECT_EQ(dirs->Directory(), root + "/Program Files/Morvantis");
    // The count is two: one change from SetDirectory and one from the automation value.
    EXPECT_EQ(changes, 2);

    // Folders outside the c: root appear as drive z:. Choosing z: in the box opens "/" in the
    // linked list.
    drives->SetDrive('z');
    EXPECT_EQ(dirs->Directory(), "/");
    EXPECT_EQ(dirs->Items()[0], "z:\\");
}

TEST(FileCtrl, TheDriveBoxShowsTheDriveOfTheFolderItsListShows)
{
    const std::string root = MorvantisRoot();
    fs::create_directories(fs::path(root) / "Windows");
    const fs::path host = uitest::TempRoot() / "host folder";
    fs::create_directories(host);
    struct Case {
        std::string first, then; // the list's folder when linked, and later
        const char *linked, *later;
    } cases[] = {
        {host.string(), root + "/Windows", "z:", "c:"},
        {root + "/Windows", host.string(), "c:", "z:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TForm form;
        auto* dirs = new TDirectoryListBox(&form);
        dirs->SetDirectory(c.first);
        auto* drives = new TDriveComboBox(&form);
        drives->SetDirList(dirs);
        // When the box is linked, it takes its drive from the folder the list already shows: the
        // temporary host folder gives "z:" and the c: root gives "c:". Drive() is the first letter
        // of that text.
        EXPECT_EQ(drives->Text(), c.linked);
        EXPECT_EQ(drives->Drive(), c.linked[0]);
        // Opened in the list, not through the box: the box follows.
        dirs->SetDirectory(c.then);
        EXPECT_EQ(drives->Text(), c.later);
        EXPECT_EQ(dirs->Directory(), c.then);
    }
}

TEST(FileCtrl, ListsReadTheirFolderWhenFirstLookedAtNotWhenSetUp)
{
    fs::path dir = uitest::TempRoot() / "later";
    fs::create_directories(dir);
    TForm form;
    auto* dirs = new TDirectoryListBox(&form);
    auto* files = new TFileListBox(&form);
    dirs->FileList = files;
    files->SetMask("*.bmp");
    dirs->SetDirectory(dir.string());
    // What appears between setting up and looking is listed: a window made at start and
    // opened later shows the folder as it is then.
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "late.bmp") << "x";
    // The folder was set before "late.bmp" and "Sub" existed, yet both are listed. The first read
    // happens here, not at SetDirectory.
    EXPECT_EQ(files->Items().Items(), std::vector<std::string>{"late.bmp"});
    EXPECT_EQ(dirs->GetItemPath(dirs->Items().Count() - 1), (dir / "Sub").string());
    std::ofstream(dir / "later.bmp") << "x";
    // Update reads the folder again after the list has already been read once. The count of 2 is
    // "late.bmp" plus "later.bmp".
    files->Update();
    EXPECT_EQ(files->Items().Count(), 2);
}
