#pragma once
// The class library's file list, folder list and drive box, on host paths.
//
// Drives: "c:" is the emulated Windows installation's root folder (MORVANTIS_ROOT) and "z:" the
// host's "/", as the shortcut files name them. A folder under the root belongs to drive c,
// every other folder to drive z.

#include "platform/ui/StdCtrls.h"

#include <QPointer>

class TDirectoryListBox;
class TDriveComboBox;

// The files of Directory that match Mask ("*.bmp;*.ico", without regard to case), in name
// order. Update() reads the folder at once; setting Directory or Mask reads it at once while
// the list is on the screen, else when the list is next shown or looked at.
class TFileListBox : public TListBox {
public:
    explicit TFileListBox(TWinControl* AParent);
    std::string ClassName() const override { return "TFileListBox"; }
    const std::string& Directory() const { return directory_; }
    void SetDirectory(const std::string& value);
    const std::string& Mask() const { return mask_; }
    void SetMask(const std::string& value);
    // The full path of the selected file, or empty; setting selects it (and may change the
    // folder).
    std::string FileName() const;
    void SetFileName(const std::string& value);
    void Update();
    TNotifyEvent OnChange;

protected:
    void ReadPendingItems() override;

private:
    void ReadWhenShown();
    std::string directory_;
    std::string mask_ = "*.*";
    bool pending_ = true;
};

// The folders from the drive's root down to Directory, then Directory's sub-folders, read when
// the list is shown or looked at (at once when Directory changes while it is on the screen). A double click (or an automation answer) opens an entry:
// Directory changes and OnChange fires.
class TDirectoryListBox : public TListBox {
public:
    explicit TDirectoryListBox(TWinControl* AParent);
    std::string ClassName() const override { return "TDirectoryListBox"; }
    const std::string& Directory() const { return directory_; }
    void SetDirectory(const std::string& value);
    char Drive() const;
    void SetDrive(char value);
    // The folder an entry stands for.
    std::string GetItemPath(int index) const;
    // Shown the current folder and refreshed when Directory changes.
    TFileListBox* FileList = nullptr;
    TNotifyEvent OnChange;
    void DblClick() override;
    // A folder path, or an entry's text, opens it.
    bool SetAutomationValue(const std::string& value) override;

protected:
    void ReadPendingItems() override;

private:
    void Fill();
    friend class TDriveComboBox;
    std::string directory_;
    std::vector<std::string> paths_;
    bool pending_ = true;
    QPointer<TDriveComboBox> driveBox_; // the drive box linked to this list
};

class TDriveComboBox : public TComboBox {
public:
    explicit TDriveComboBox(TWinControl* AParent);
    std::string ClassName() const override { return "TDriveComboBox"; }
    // The drive of the current folder until it is linked to a folder list.
    char Drive() const { return drive_; }
    // Changing the drive moves the linked folder list to that drive's root.
    void SetDrive(char value);
    // The folder list the box is linked to: the box shows the drive of the folder the list
    // shows, whichever way the list came there, and a drive chosen in the box moves the list.
    TDirectoryListBox* DirList() const { return dirList_; }
    void SetDirList(TDirectoryListBox* value);
    void Change() override;

private:
    friend class TDirectoryListBox;
    // Shows the drive without moving the list.
    void ShowDrive(char drive);
    char drive_ = 'c';
    QPointer<TDirectoryListBox> dirList_;
};

// The drive letter of a host folder and a drive's root folder.
char DriveOfPath(const std::string& path);
std::string DriveRoot(char drive);
