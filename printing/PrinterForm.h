#pragma once
// The print window and its print-list window.

#include "platform/ui/Forms.h"

class TPrinterForm : public TForm {
public:
    TPrinterForm();
    std::string ClassName() const override { return "TPrinterForm"; }
};

class TPrinterOptions : public TForm {
public:
    TPrinterOptions();
    std::string ClassName() const override { return "TPrinterOptions"; }
};

extern TPrinterForm* PrinterForm;
extern TPrinterOptions* PrinterOptions;
