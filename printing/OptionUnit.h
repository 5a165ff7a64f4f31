#pragma once
// The print-list window: the print window's settings (position, zoom, margins, orientation,
// copies) on one panel, and on a second panel a list of files to print one after the other.
// Its buttons call the print window's handlers; the print window reads its controls when it
// lays out and prints a picture.

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/FileCtrl.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "printing/Scratch.h"

class TPrinterOptions : public TForm {
public:
    TPrinterOptions();
    std::string ClassName() const override { return "TPrinterOptions"; }

    // Position panel.
    TPanel* Panel3;
    TLabel* Label3; // "Print Position"
    TRadioButton* TopLeft1;
    TRadioButton* TopCenter1;
    TRadioButton* TopRight1;
    TRadioButton* CenterLeft1;
    TRadioButton* Center1;
    TRadioButton* CenterRight1;
    TRadioButton* BottomLeft1;
    TRadioButton* BottomCenter1;
    TRadioButton* BottomRight1;
    TRadioButton* fit1;
    TLabel* Label4; // "Zoom %"
    TEdit* Zoom1;
    TUpDown* UpDown1;
    TLabel* Label10; // the printed size
    TLabel* Label5;  // "LeftMargin"
    TEdit* LeftMargin1;
    TUpDown* UpDown2;
    TLabel* Label6; // "TopMargin"
    TEdit* TopMargin1;
    TUpDown* UpDown3;
    TLabel* Label8; // "m/m"
    TLabel* Label9; // "m/m"
    TLabel* Label1; // the printer
    TLabel* Label2; // the paper
    TPanel* Panel2;
    TLabel* PaperPosition;
    TRadioButton* Landscape;
    TRadioButton* Portrait;
    TRadioButton* Automatic;
    TLabel* Label11; // "Copies"
    TEdit* Copys1;
    TUpDown* UpDown4;
    TButton* Button3; // "Open Picture"
    TButton* Button5; // "Save Picture"
    TButton* Button2; // "Print"
    TButton* Button1; // "Printer Select"
    TButton* Button4; // "Aquire"
    TButton* OkBtn;   // "Ok"
    TButton* Button6; // "Print From List"

    // List panel.
    TPanel* Panel1;
    TDriveComboBox* DriveComboBox1;
    TDirectoryListBox* DirectoryListBox1;
    TFileListBox* FileListBox1;
    TListBox* ListBox2; // the file names of the print list, as shown
    TListBox* ListBox1; // hidden: the full paths, entry i belonging to entry i of ListBox2
    TLabel* Label7;     // "n files selected."
    TButton* Button9;   // "Add -->"
    TButton* Button10;  // "Delete"
    TButton* Button7;   // "Print List"
    TButton* Button12;  // "Options"
    TButton* Button8;   // "Cancel"
    TButton* Button11;  // "Clear List"

    TScratchPad* ScratchPad1;

    // Forwarders to the print window.
    void Button3Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void OkBtnClick(TObject* Sender);
    void RadioClick(TObject* Sender);
    void Copys1Change(TObject* Sender);
    void Copys1Exit(TObject* Sender);

    // The list panel.
    void Button6Click(TObject* Sender);  // show the list panel
    void Button8Click(TObject* Sender);  // back to the position panel ("Options", "Cancel")
    void Button9Click(TObject* Sender);  // add the chosen files
    void Button10Click(TObject* Sender); // delete the selected entries
    void Button11Click(TObject* Sender); // clear the list
    void Button7Click(TObject* Sender);  // print the list
    // Closes the gaps that deleting left in a list box.
    void UpDateList(TListBox* List);
    // Asks whether a path already in the list is to be printed more than once; "No" empties it.
    void CheckFile(TListBox* List, std::string& Path);

private:
    void ShowCount();
    // A list print runs (its printing lets messages through, so this window can be reached
    // meanwhile); another one does not start then.
    bool listPrinting_ = false;
};

extern TFormVariable<TPrinterOptions> PrinterOptions;
