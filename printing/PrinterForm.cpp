#include "printing/PrinterForm.h"

TPrinterForm* PrinterForm = nullptr;

TPrinterForm::TPrinterForm() { Name = "PrinterForm"; }

void TPrinterForm::OpenPicture1Click(TObject*) {}
void TPrinterForm::Button5Click(TObject*) {}
void TPrinterForm::PrintBtnClick(TObject*) {}
void TPrinterForm::Printer1Click(TObject*) {}
void TPrinterForm::AquireBtnClick(TObject*) {}
void TPrinterForm::OkBtnClick(TObject*) {}
void TPrinterForm::Zoom1Change(TObject*) {}
void TPrinterForm::Copys1Change(TObject*) {}
void TPrinterForm::PrintList() {}
