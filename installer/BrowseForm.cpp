/*
 * A folder chooser built in code: the constructor lays out the path field, folder list, drive box
 * and buttons and wires their events. Activation fills the field with the current folder and
 * empties BrowseResult. Each change of the list writes its folder into the field. Ok stores the
 * field in BrowseResult and closes; Cancel empties it and closes.
 */
#include "installer/BrowseForm.h"

#include "platform/base/FileUtils.h"

#include <functional>

std::string BrowseResult;

namespace {

// Names and sizes a new control and hands it back, so creating and placing it fit in one
// expression.
template <class T>
T* place(T* control, const char* name, int left, int top, int width, int height)
{
    control->Name = name;
    control->SetBounds(left, top, width, height);
    return control;
}

// Only the position is set; the label keeps its own size.
TLabel* label(TWinControl* parent, const char* name, const char* caption, int left, int top)
{
    auto* l = new TLabel(parent);
    l->Name = name;
    l->SetLeft(left);
    l->SetTop(top);
    l->SetCaption(caption);
    return l;
}

} // namespace

TBrowseForm::TBrowseForm(TComponent* AOwner) : TForm(AOwner)
{
    Name = "BrowseForm";
    SetCaption("                 Choos Directory");
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetPosition(poScreenCenter);
    SetClientWidth(248);
    SetClientHeight(218);

    Label1 = label(this, "Label1", "&Path:", 8, 8);
    Edit1 = place(new TEdit(this), "Edit1", 8, 24, 233, 21);
    Label2 = label(this, "Label2", "&Directories:", 8, 50);
    DirectoryListBox1 = place(new TDirectoryListBox(this), "DirectoryListBox1", 8, 70, 137, 97);
    Label3 = label(this, "Label3", "Dri&ves:", 8, 173);
    DriveComboBox1 = place(new TDriveComboBox(this), "DriveComboBox1", 8, 190, 137, 19);
    // Ties the drive box to the folder list, so picking a drive moves the list to that drive.
    DriveComboBox1->SetDirList(DirectoryListBox1);
    CancelBtn = place(new TButton(this), "CancelBtn", 160, 144, 75, 25);
    CancelBtn->SetCaption("Cancel");
    OkBtn = place(new TButton(this), "OkBtn", 160, 184, 75, 25);
    OkBtn->SetCaption("Ok");

    OnActivate = std::bind_front(&TBrowseForm::FormActivate, this);
    DirectoryListBox1->OnChange = std::bind_front(&TBrowseForm::DirectoryListBox1Change, this);
    OkBtn->OnClick = std::bind_front(&TBrowseForm::OkBtnClick, this);
    CancelBtn->OnClick = std::bind_front(&TBrowseForm::CancelBtnClick, this);
}

void TBrowseForm::FormActivate(TObject*)
{
    Edit1->SetText(GetCurrentDir());
    // Closing the window any other way than with "Ok" gives no folder.
    BrowseResult.clear();
}

void TBrowseForm::DirectoryListBox1Change(TObject*)
{
    // A list folder "/data/games" shows as "/data/games/".
    Edit1->SetText(IncludeTrailingPathDelimiter(DirectoryListBox1->Directory()));
}

void TBrowseForm::OkBtnClick(TObject* Sender)
{
    // The list's folder is the answer, also when another path was typed into the field.
    DirectoryListBox1Change(Sender);
    // Read only after the refresh above, so the result always ends in a delimiter.
    BrowseResult = Edit1->Text();
    Close();
}

void TBrowseForm::CancelBtnClick(TObject*)
{
    BrowseResult.clear();
    Close();
}
