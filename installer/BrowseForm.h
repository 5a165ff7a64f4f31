#pragma once
// The folder chooser of the setup: a drive box and a folder list over the emulated drives.

#include "platform/ui/FileCtrl.h"
#include "platform/ui/Forms.h"

#include <string>

// The folder chosen with "Ok", with a trailing "/"; empty otherwise.
extern std::string BrowseResult;

class TBrowseForm : public TForm {
public:
    explicit TBrowseForm(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TBrowseForm"; }

    void FormActivate(TObject* Sender);
    void DirectoryListBox1Change(TObject* Sender);
    void OkBtnClick(TObject* Sender);
    void CancelBtnClick(TObject* Sender);

    TLabel* Label1;
    TEdit* Edit1;
    TLabel* Label2;
    TDirectoryListBox* DirectoryListBox1;
    TLabel* Label3;
    TDriveComboBox* DriveComboBox1;
    TButton* CancelBtn;
    TButton* OkBtn;
};
