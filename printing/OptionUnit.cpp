/*
 * Builds the printer options window in code and forwards most of its events to PrinterForm. Panel3
 * holds the print position choices, zoom, margins, orientation, copies and the buttons. Panel1,
 * hidden at first, picks picture files for printing as a list. Button6 and Button8 swap the two
 * panels and set the window's width to the visible one. In the list panel, the hidden ListBox1
 * holds full paths and the visible ListBox2 holds the matching file names, paired by index.
 * Adding, deleting and compacting change both lists in step, and the count shown in Label7 is
 * ListBox1's.
 */
#include "printing/OptionUnit.h"

#include "platform/base/FileUtils.h"
#include "platform/ui/Dialogs.h"
#include "printing/PrinterForm.h"

#include <functional>

TFormVariable<TPrinterOptions> PrinterOptions;

namespace {

template <class T>
T* Make(TWinControl* parent, const std::string& name, const std::string& caption, int left, int top, int width,
        int height)
{
    // The control gets its name and bounds here, and an empty caption leaves the control's own
    // default caption unchanged.
    T* c = new T(parent);
    c->Name = name;
    c->SetBounds(left, top, width, height);
    if (!caption.empty())
        c->SetCaption(caption);
    return c;
}

// A label sized to its caption.
TLabel* MakeLabel(TWinControl* parent, const std::string& name, const std::string& caption, int left, int top)
{
    return Make<TLabel>(parent, name, caption, left, top, 0, 0);
}

// A centred label across the panel.
TLabel* MakeCentredLabel(TWinControl* parent, const std::string& name, const std::string& caption, int top)
{
    TLabel* l = MakeLabel(parent, name, caption, 8, top);
    // Auto-size is switched off before the bounds are set, so the width stays at the parent's
    // width less 8 on each side. For Panel3's 320 that gives 304 from left 8.
    l->SetAutoSize(false);
    l->SetAlignment(taCenter);
    l->SetBounds(8, top, parent->Width() - 16, 13);
    return l;
}

// A number field with its arrows.
TEdit* MakeNumber(TWinControl* parent, const std::string& name, const std::string& upDownName, TUpDown*& upDown,
                  int left, int top, int min, int max, int value)
{
    TEdit* e = Make<TEdit>(parent, name, "", left, top, 49, 21);
    upDown = new TUpDown(parent);
    upDown->Name = upDownName;
    upDown->SetMin(min);
    upDown->SetMax(max);
    // Thousands is off, so a value such as 32767 is shown without separators in the field.
    upDown->Thousands = false;
    upDown->SetAssociate(e);
    // Both the up-down's position and the field's text are set to the starting value, so the two
    // agree before any handler is attached.
    upDown->SetPosition(value);
    e->SetText(std::to_string(value));
    return e;
}

} // namespace

TPrinterOptions::TPrinterOptions()
{
    Name = "PrinterOptions";
    SetCaption("PrinterOptions");
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu);
    SetFormStyle(fsStayOnTop);
    SetPosition(poScreenCenter);
    Font().SetName("MS Sans Serif");
    SetClientWidth(320);
    SetClientHeight(359);

    // The position panel.
    Panel3 = Make<TPanel>(this, "Panel3", "", 0, 0, 320, 360);
    Label3 = MakeCentredLabel(Panel3, "Label3", "Print Position", 8);
    Label3->ParentFont = false;
    Label3->Font().SetStyle(fsBold);
    Label3->Font().SetHeight(-13);
    const char* names[3][3] = {{"TopLeft1", "TopCenter1", "TopRight1"},
                               {"CenterLeft1", "Center1", "CenterRight1"},
                               {"BottomLeft1", "BottomCenter1", "BottomRight1"}};
    TRadioButton** radios[3][3] = {{&TopLeft1, &TopCenter1, &TopRight1},
                                   {&CenterLeft1, &Center1, &CenterRight1},
                                   {&BottomLeft1, &BottomCenter1, &BottomRight1}};
    // A three-by-three grid, columns 102 apart from left 12 and rows 20 apart from top 28. The
    // caption is the name without its final "1", so "BottomRight1" reads "BottomRight" at 216, 68.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            std::string name = names[row][col];
            *radios[row][col] = Make<TRadioButton>(Panel3, name, name.substr(0, name.size() - 1), 12 + col * 102,
                                                   28 + row * 20, 98, 17);
        }
    fit1 = Make<TRadioButton>(Panel3, "fit1", "Print to fit", 12, 88, 98, 17);
    // The centre position is the default, and it is checked before OnClick is attached, so no
    // handler runs here.
    Center1->SetChecked(true);

    Label4 = MakeLabel(Panel3, "Label4", "Zoom %", 12, 114);
    // Zoom runs from 1 to 32767 and starts at 100; both margins run from 0 to 1000 and start at 5.
    Zoom1 = MakeNumber(Panel3, "Zoom1", "UpDown1", UpDown1, 60, 110, 1, 32767, 100);
    Label10 = MakeLabel(Panel3, "Label10", "0 x 0 m/m", 136, 114);
    Label5 = MakeLabel(Panel3, "Label5", "LeftMargin", 12, 142);
    LeftMargin1 = MakeNumber(Panel3, "LeftMargin1", "UpDown2", UpDown2, 76, 138, 0, 1000, 5);
    Label8 = MakeLabel(Panel3, "Label8", "m/m", 144, 142);
    Label6 = MakeLabel(Panel3, "Label6", "TopMargin", 170, 142);
    TopMargin1 = MakeNumber(Panel3, "TopMargin1", "UpDown3", UpDown3, 230, 138, 0, 1000, 5);
    Label9 = MakeLabel(Panel3, "Label9", "m/m", 296, 142);
    Label1 = MakeCentredLabel(Panel3, "Label1", "Printer", 168);
    Label2 = MakeCentredLabel(Panel3, "Label2", "Paper", 186);

    // Panel2 sits inside Panel3, so it hides and shows with the position panel.
    Panel2 = Make<TPanel>(Panel3, "Panel2", "", 8, 206, 304, 44);
    PaperPosition = MakeCentredLabel(Panel2, "PaperPosition", "Paper Orientation", 4);
    Landscape = Make<TRadioButton>(Panel2, "Landscape", "Landscape", 12, 22, 90, 17);
    Portrait = Make<TRadioButton>(Panel2, "Portrait", "Portrait", 112, 22, 80, 17);
    Automatic = Make<TRadioButton>(Panel2, "Automatic", "Automatic", 202, 22, 90, 17);
    Automatic->SetChecked(true);

    Label11 = MakeLabel(Panel3, "Label11", "Copies", 12, 262);
    Copys1 = MakeNumber(Panel3, "Copys1", "UpDown4", UpDown4, 60, 258, 1, 1000, 1);

    Button3 = Make<TButton>(Panel3, "Button3", "Open Picture", 8, 290, 97, 25);
    Button5 = Make<TButton>(Panel3, "Button5", "Save Picture", 112, 290, 97, 25);
    OkBtn = Make<TButton>(Panel3, "OkBtn", "Ok", 216, 290, 97, 25);
    Button2 = Make<TButton>(Panel3, "Button2", "Print", 8, 322, 73, 25);
    Button1 = Make<TButton>(Panel3, "Button1", "Printer Select", 84, 322, 85, 25);
    Button4 = Make<TButton>(Panel3, "Button4", "Aquire", 172, 322, 49, 25);
    Button6 = Make<TButton>(Panel3, "Button6", "Print From List", 224, 322, 89, 25);

    // The list panel.
    Panel1 = Make<TPanel>(this, "Panel1", "", 0, 0, 369, 361);
    Panel1->SetVisible(false);
    DriveComboBox1 = Make<TDriveComboBox>(Panel1, "DriveComboBox1", "", 8, 8, 145, 21);
    DirectoryListBox1 = Make<TDirectoryListBox>(Panel1, "DirectoryListBox1", "", 8, 34, 145, 120);
    FileListBox1 = Make<TFileListBox>(Panel1, "FileListBox1", "", 8, 160, 145, 150);
    FileListBox1->SetMultiSelect(true);
    FileListBox1->SetMask("*.bmp;*.ico;*.wmf;*.emf;*.gif;*.jpg");
    // Linking drive to folder to file list makes a drive or folder change refill the file list. It
    // starts at the current folder.
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->FileList = FileListBox1;
    DirectoryListBox1->SetDirectory(GetCurrentDir());
    ListBox2 = Make<TListBox>(Panel1, "ListBox2", "", 216, 8, 145, 280);
    ListBox2->SetMultiSelect(true);
    // ListBox1 lies exactly under ListBox2 and stays hidden; it keeps the full paths that printing
    // uses.
    ListBox1 = Make<TListBox>(Panel1, "ListBox1", "", 216, 8, 145, 280);
    ListBox1->SetVisible(false);
    Label7 = MakeLabel(Panel1, "Label7", "0 files selected.", 216, 294);
    Label7->SetAutoSize(false);
    Label7->SetAlignment(taCenter);
    Label7->SetBounds(216, 294, 145, 13);
    Button9 = Make<TButton>(Panel1, "Button9", "Add -->", 158, 120, 53, 25);
    Button10 = Make<TButton>(Panel1, "Button10", "Delete", 158, 152, 53, 25);
    Button7 = Make<TButton>(Panel1, "Button7", "Print List", 8, 326, 81, 25);
    Button12 = Make<TButton>(Panel1, "Button12", "Options", 96, 326, 81, 25);
    Button8 = Make<TButton>(Panel1, "Button8", "Cancel", 184, 326, 81, 25);
    Button11 = Make<TButton>(Panel1, "Button11", "Clear List", 272, 326, 89, 25);

    ScratchPad1 = new TScratchPad(this);
    ScratchPad1->Name = "ScratchPad1";

    // The handlers come last, so that setting the defaults above calls nothing.
    for (TRadioButton* r : {TopLeft1, TopCenter1, TopRight1, CenterLeft1, Center1, CenterRight1, BottomLeft1,
                            BottomCenter1, BottomRight1, fit1, Landscape, Portrait, Automatic})
        r->OnClick = std::bind_front(&TPrinterOptions::RadioClick, this);
    // What is typed into a field is taken as typed while the caret is in it; leaving the field
    // lets the rules of the layout and of the copies put it right.
    for (TEdit* e : {Zoom1, LeftMargin1, TopMargin1}) {
        e->OnChange = std::bind_front(&TPrinterOptions::RadioClick, this);
        e->OnExit = std::bind_front(&TPrinterOptions::RadioClick, this);
    }
    // The copies field has its own change and exit handlers, unlike the zoom and margin fields.
    Copys1->OnChange = std::bind_front(&TPrinterOptions::Copys1Change, this);
    Copys1->OnExit = std::bind_front(&TPrinterOptions::Copys1Exit, this);
    Button3->OnClick = std::bind_front(&TPrinterOptions::Button3Click, this);
    Button5->OnClick = std::bind_front(&TPrinterOptions::Button5Click, this);
    Button2->OnClick = std::bind_front(&TPrinterOptions::Button2Click, this);
    Button1->OnClick = std::bind_front(&TPrinterOptions::Button1Click, this);
    Button4->OnClick = std::bind_front(&TPrinterOptions::Button4Click, this);
    OkBtn->OnClick = std::bind_front(&TPrinterOptions::OkBtnClick, this);
    Button6->OnClick = std::bind_front(&TPrinterOptions::Button6Click, this);
    Button9->OnClick = std::bind_front(&TPrinterOptions::Button9Click, this);
    Button10->OnClick = std::bind_front(&TPrinterOptions::Button10Click, this);
    Button7->OnClick = std::bind_front(&TPrinterOptions::Button7Click, this);
    // "Options" and "Cancel" both lead back to the position panel through Button8Click.
    Button12->OnClick = std::bind_front(&TPrinterOptions::Button8Click, this);
    Button8->OnClick = std::bind_front(&TPrinterOptions::Button8Click, this);
    Button11->OnClick = std::bind_front(&TPrinterOptions::Button11Click, this);
}

// The print window is made before this one at start-up; a window made on its own (a test) has
// nobody to call.
void TPrinterOptions::Button3Click(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->OpenPicture1Click(Sender);
}

void TPrinterOptions::Button5Click(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->Button5Click(Sender);
}

void TPrinterOptions::Button2Click(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->PrintBtnClick(Sender);
}

void TPrinterOptions::Button1Click(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->Printer1Click(Sender);
}

void TPrinterOptions::Button4Click(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->AquireBtnClick(Sender);
}

void TPrinterOptions::OkBtnClick(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->OkBtnClick(Sender);
}

void TPrinterOptions::RadioClick(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->Zoom1Change(Sender);
}

void TPrinterOptions::Copys1Change(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->Copys1Change(Sender);
}

void TPrinterOptions::Copys1Exit(TObject* Sender)
{
    if (PrinterForm)
        PrinterForm->Copys1Exit(Sender);
}

void TPrinterOptions::Button6Click(TObject*)
{
    Panel3->Hide();
    // Setting the width from Panel1 shows the whole list panel; Button8Click puts back Panel3's
    // width.
    SetClientWidth(Panel1->Width());
    Panel1->Show();
}

void TPrinterOptions::Button8Click(TObject*)
{
    Panel3->Show();
    SetClientWidth(Panel3->Width());
    Panel1->Hide();
}

void TPrinterOptions::ShowCount()
{
    // The count is taken from ListBox1, the list of paths.
    Label7->SetCaption(std::to_string(ListBox1->Items().Count()) + " files selected.");
}

void TPrinterOptions::Button9Click(TObject*)
{
    // Each selected file becomes a full path in the folder shown. CheckFile may clear it when the
    // user declines a duplicate, and a cleared path is added to neither list, so the two lists
    // stay paired.
    for (int i = 0; i < FileListBox1->Items().Count(); ++i) {
        if (!FileListBox1->Selected(i))
            continue;
        const std::string name = FileListBox1->Items()[i];
        std::string path = IncludeTrailingPathDelimiter(DirectoryListBox1->Directory()) + name;
        CheckFile(ListBox1, path);
        if (!path.empty()) {
            ListBox1->Items().Add(path);
            ListBox2->Items().Add(name);
        }
    }
    ShowCount();
}

void TPrinterOptions::CheckFile(TListBox* List, std::string& Path)
{
    // Every entry equal to the path asks again, and only a "No" clears it. Once it is cleared,
    // later entries no longer match, because the lists hold no empty entries after compacting.
    for (int i = 0; i < List->Items().Count(); ++i) {
        if (List->Items()[i] != Path)
            continue;
        const std::string question = "The file " + ExtractFileName(Path) + " exists in list" + "\n\r\n\r" +
                                     "Do you want to print this file more then once?";
        // Any answer other than No keeps the path, so the file is listed once more.
        if (MessageDlg(question, mtConfirmation, mbYes | mbNo, 0) == mrNo)
            Path.clear();
    }
}

void TPrinterOptions::Button10Click(TObject*)
{
    // Blank first, then compact: the entries of both lists keep their pairing by index.
    std::vector<int> selected;
    // Indexes are gathered before anything is blanked, so blanking cannot shift the selection
    // being read.
    for (int i = 0; i < ListBox2->Items().Count(); ++i)
        if (ListBox2->Selected(i))
            selected.push_back(i);
    for (int i : selected) {
        ListBox2->Items().SetString(i, "");
        if (i < ListBox1->Items().Count())
            ListBox1->Items().SetString(i, "");
    }
    UpDateList(ListBox1);
    UpDateList(ListBox2);
    ShowCount();
}

void TPrinterOptions::UpDateList(TListBox* List)
{
    // The list is rebuilt through ScratchPad1 without its empty entries; for example, "a", "", "c"
    // becomes "a", "c".
    ScratchPad1->Reset();
    for (const std::string& entry : List->Items())
        if (!entry.empty())
            ScratchPad1->AddLine(entry);
    List->Clear();
    for (int i = 0; i < ScratchPad1->Count(); ++i)
        List->Items().Add(ScratchPad1->GetLine(i));
    ShowCount();
}

void TPrinterOptions::Button11Click(TObject*)
{
    // Both lists are emptied together and the caption is set directly, without going through
    // ShowCount.
    ListBox1->Clear();
    ListBox2->Clear();
    Label7->SetCaption("0 files selected.");
}

void TPrinterOptions::Button7Click(TObject*)
{
    // A click while a list print is under way returns at once.
    if (listPrinting_)
        return;
    const int count = ListBox1->Items().Count();
    if (count == 0) {
        ShowMessage("No Files Selected.");
        return;
    }
    // Only a Yes goes on; No or closing the dialog prints nothing.
    if (MessageDlg("Print all this " + std::to_string(count) + " files ?", mtConfirmation, mbYes | mbNo, 0) != mrYes)
        return;
    if (!PrinterForm)
        return;
    // The flag is set for the length of PrintList and cleared on every way out, an exception's
    // too.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(listPrinting_);
    PrinterForm->PrintList();
}
