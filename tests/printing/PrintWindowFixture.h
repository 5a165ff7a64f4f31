#pragma once
// A fresh print window for every test, beside the fresh main window of the viewer's fixture
// (its own root, automation script and shared state): the print-list window with it, the Temp
// folder the main window makes at start-up, and the "PDF file" printer chosen.

#include "printing/PrinterForm.h"
#include "printing/Printers.h"
#include "tests/viewer/ViewerFixture.h"

#include <cstdio>

class PrintWindowTest : public ViewerWindow {
protected:
    void SetUp() override
    {
        ViewerWindow::SetUp();
        ForceDirectories(GetWinDir() + "/Temp");
        CopyToPrinter = ListCancel = false;
        Application->CreateForm(PrinterForm);
        Application->CreateForm(PrinterOptions);
        form = PrinterForm;
        options = PrinterOptions;
        SharedPrinter()->SelectDevice("PDF file", "", "FILE:", nullptr);
    }

    void TearDown() override
    {
        delete PrinterForm;
        delete PrinterOptions;
        PrinterOptions = nullptr;
        ViewerWindow::TearDown();
        unsetenv("MORVANTIS_SCREEN");
    }

    // New answers, read from their first line on.
    void Reply(const std::string& lines) const
    {
        Answer(lines);
        std::remove((Script() + ".pos").c_str());
    }
    std::string ScriptLog() const { return testsupport::FileSize(Script() + ".log") < 0 ? "" : Log(); }

    TPrinterForm* form = nullptr;
    TPrinterOptions* options = nullptr;
};
