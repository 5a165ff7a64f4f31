#pragma once
// The print window and its print-list window.

#include "platform/ui/Forms.h"
#include "printing/OptionUnit.h"

class TPrinterForm : public TForm {
public:
    TPrinterForm();
    std::string ClassName() const override { return "TPrinterForm"; }

    // Handlers the print-list window calls (stubs until the print window lands).
    void OpenPicture1Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void PrintBtnClick(TObject* Sender);
    void Printer1Click(TObject* Sender);
    void AquireBtnClick(TObject* Sender);
    void OkBtnClick(TObject* Sender);
    void Zoom1Change(TObject* Sender);
    void Copys1Change(TObject* Sender);
    // Prints the files of the print list one after the other.
    void PrintList();
};

extern TPrinterForm* PrinterForm;
