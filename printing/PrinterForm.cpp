#include "printing/PrinterForm.h"

TPrinterForm* PrinterForm = nullptr;
TPrinterOptions* PrinterOptions = nullptr;

TPrinterForm::TPrinterForm() { Name = "PrinterForm"; }
TPrinterOptions::TPrinterOptions() { Name = "PrinterOptions"; }
