/*
 * Provides file and folder list boxes and a drive combo box that map two drive letters onto the
 * file system. c: stands for the install root and z: for everything else under "/". A drive combo
 * linked through SetDirList keeps its display in step with a folder list: picking a drive moves
 * the list to that drive's root, and each folder change updates the combo. A folder list can also
 * feed a TFileListBox through FileList, which shows that folder's files filtered by a mask. Both
 * lists put off reading the disk while hidden by marking themselves pending and filling on
 * ReadPendingItems.
 */
#include "platform/ui/FileCtrl.h"

#include "platform/base/FileUtils.h"
#include "platform/base/Masks.h"
#include "platform/base/SysUtils.h"
#include "platform/system/WindowsInstall.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

// Strips trailing slashes but keeps a lone "/": "/a//" becomes "/a", and "/" stays "/".
static std::string WithoutTrailingSlash(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string DriveRoot(char drive)
{
    // c in either case maps to the install root, or to "/" if looking it up throws; every other
    // letter maps to "/".
    if (std::tolower(static_cast<unsigned char>(drive)) == 'c') {
        try {
            return MorvantisRoot();
        } catch (...) {
            return "/";
        }
    }
    return "/";
}

char DriveOfPath(const std::string& path)
{
    std::string root = DriveRoot('c');
    // A path is on c only when it is the c root itself or lies beneath it. The added "/" keeps
    // "/rootx" from matching "/root". If the c root is "/", every path counts as z.
    if (root != "/" && (path == root || path.rfind(root + "/", 0) == 0))
        return 'c';
    return 'z';
}

// ---------------------------------------------------------------------------------------------
// TFileListBox

TFileListBox::TFileListBox(TWinControl* AParent) : TListBox(AParent)
{
    directory_ = WithoutTrailingSlash(GetCurrentDir());
}

void TFileListBox::SetDirectory(const std::string& value)
{
    directory_ = WithoutTrailingSlash(value);
    ReadWhenShown();
}

void TFileListBox::SetMask(const std::string& value)
{
    mask_ = value.empty() ? "*.*" : value;
    ReadWhenShown();
}

void TFileListBox::ReadWhenShown()
{
    // A list on the screen shows the new folder's files at once: a later read would replace
    // the entries under the user's selection. A hidden list reads them when next needed.
    pending_ = true;
    if (isVisible())
        Update();
}

void TFileListBox::ReadPendingItems()
{
    if (pending_)
        Update();
}

void TFileListBox::Update()
{
    // Clears pending_ first, keeps the folder's entries that match the mask list, replaces the
    // items and then fires OnChange.
    pending_ = false;
    std::vector<std::string> names;
    for (const std::string& n : ListFiles(IncludeTrailingPathDelimiter(directory_) + "*", 0))
        if (MatchesMaskList(n, mask_))
            names.push_back(n);
    Items().Assign(names);
    if (OnChange)
        OnChange(this);
}

std::string TFileListBox::FileName() const
{
    int i = ItemIndex();
    // No selection gives an empty string; the cast is there only because Items() is not const.
    if (i < 0)
        return {};
    return IncludeTrailingPathDelimiter(directory_) + const_cast<TFileListBox*>(this)->Items()[i];
}

void TFileListBox::SetFileName(const std::string& value)
{
    // A name with no folder part keeps the current folder. A name that is not in the list sets the
    // index to -1.
    std::string dir = ExtractFileDir(value);
    if (!dir.empty() && WithoutTrailingSlash(dir) != directory_)
        SetDirectory(dir);
    SetItemIndex(Items().IndexOf(ExtractFileName(value)));
}

// ---------------------------------------------------------------------------------------------
// TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(TWinControl* AParent) : TListBox(AParent) { SetDirectory(GetCurrentDir()); }

void TDirectoryListBox::SetDirectory(const std::string& value)
{
    // An empty value means the current working folder. A folder that does not exist is ignored
    // without error. An unchanged folder is still marked pending and passed to the drive box and
    // the file list; only OnChange waits for a real change.
    std::string dir = WithoutTrailingSlash(value.empty() ? GetCurrentDir() : value);
    if (!DirectoryExists(dir))
        return;
    bool changed = dir != directory_;
    directory_ = dir;
    pending_ = true;
    if (driveBox_)
        driveBox_->ShowDrive(Drive());
    // On the screen the new folder's entries show at once, as the file list's do.
    if (isVisible())
        Fill();
    if (FileList)
        FileList->SetDirectory(directory_);
    if (changed && OnChange)
        OnChange(this);
}

char TDirectoryListBox::Drive() const { return DriveOfPath(directory_); }

void TDirectoryListBox::SetDrive(char value)
{
    // Moves to the drive's root only when the letter differs from the current drive, which Drive()
    // reports in lower case.
    if (std::tolower(static_cast<unsigned char>(value)) != Drive())
        SetDirectory(DriveRoot(value));
}

void TDirectoryListBox::ReadPendingItems()
{
    if (pending_)
        Fill();
}

void TDirectoryListBox::Fill()
{
    pending_ = false;
    paths_.clear();
    std::vector<std::string> texts;
    char drive = DriveOfPath(directory_);
    std::string root = DriveRoot(drive);
    paths_.push_back(root);
    texts.push_back(std::string(1, drive) + ":\\");
    // The chain of folders from the root down to the current one.
    std::string rest = directory_.size() > root.size() ? directory_.substr(root.size()) : std::string();
    std::string path = root == "/" ? std::string() : root;
    size_t start = 0;
    while (start < rest.size()) {
        size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? rest.size() : slash + 1;
        if (part.empty())
            continue;
        path += "/" + part;
        paths_.push_back(path);
        texts.push_back(part);
    }
    int current = int(paths_.size()) - 1;
    std::vector<std::string> subs = ListFiles(IncludeTrailingPathDelimiter(directory_) + "*", faDirectory);
    std::sort(subs.begin(), subs.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& s : subs) {
        std::string full = IncludeTrailingPathDelimiter(directory_) + s;
        if (!DirectoryExists(full))
            continue;
        paths_.push_back(full);
        texts.push_back(s);
    }
    Items().Assign(texts);
    SetItemIndex(current);
}

std::string TDirectoryListBox::GetItemPath(int index) const
{
    // Reads pending entries first so the index refers to the current folder's list; an index out
    // of range gives an empty string.
    TListBox::ReadPendingItems();
    return index >= 0 && index < int(paths_.size()) ? paths_[size_t(index)] : std::string();
}

void TDirectoryListBox::DblClick()
{
    std::string p = GetItemPath(ItemIndex());
    // Double-clicking an entry opens that folder, with SetDirectory run inside Guarded.
    if (!p.empty())
        Guarded([this, p] { SetDirectory(p); });
    TListBox::DblClick();
}

bool TDirectoryListBox::SetAutomationValue(const std::string& value)
{
    // A value starting with "/" is taken as a path and reports success even when SetDirectory
    // ignores it; any other value must match an entry's text.
    if (!value.empty() && value[0] == '/') {
        SetDirectory(value);
        return true;
    }
    int i = Items().IndexOf(value);
    if (i < 0)
        return false;
    SetDirectory(GetItemPath(i));
    return true;
}

// ---------------------------------------------------------------------------------------------
// TDriveComboBox

TDriveComboBox::TDriveComboBox(TWinControl* AParent) : TComboBox(AParent)
{
    SetStyle(csDropDownList);
    // Only two drives are offered, c: at index 0 and z: at index 1, matching ShowDrive's mapping.
    Items().Assign(std::vector<std::string>{"c:", "z:"});
    ShowDrive(DriveOfPath(GetCurrentDir()));
}

void TDriveComboBox::ShowDrive(char drive)
{
    // Any letter other than z is shown as c. This only updates drive_ and the display, never the
    // linked folder list.
    drive_ = drive == 'z' ? 'z' : 'c';
    const int index = drive_ == 'c' ? 0 : 1;
    if (ItemIndex() != index)
        SetItemIndex(index);
}

void TDriveComboBox::SetDrive(char value)
{
    char d = char(std::tolower(static_cast<unsigned char>(value)));
    // Letters other than c and z in either case are ignored.
    if (d != 'c' && d != 'z')
        return;
    ShowDrive(d);
    if (dirList_)
        dirList_->SetDrive(d);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* value)
{
    // The previous list is unlinked only if it still points back to this box. The link then goes
    // both ways, and the box shows the new list's drive.
    if (dirList_ && dirList_->driveBox_ == this)
        dirList_->driveBox_ = nullptr;
    dirList_ = value;
    if (value) {
        value->driveBox_ = this;
        ShowDrive(value->Drive());
    }
}

void TDriveComboBox::Change()
{
    int i = ItemIndex();
    // The first character of the chosen item, c or z, selects the drive and moves any linked
    // folder list.
    if (i >= 0)
        SetDrive(Items()[i][0]);
    TComboBox::Change();
}
