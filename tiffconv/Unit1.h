#pragma once
// The converter's only window. It lies off the screen; its first activation converts the TIFF
// file named on the command line into "Temp.bmp" in the Windows folder's Temp folder and closes
// the window, which ends the program.

#include "platform/ui/Forms.h"

#include <string>
#include <vector>

class TForm1 : public TForm {
public:
    TForm1();
    std::string ClassName() const override { return "TForm1"; }

    void FormActivate(TObject* Sender);

private:
    bool converted_ = false;
};

extern TForm1* Form1;

// The program's parameters (argv without the program name) and its command line, set by main.
extern std::vector<std::string> RastovoParams;
extern int RastovoArgc;
extern char** RastovoArgv;

// The TIFF path from the parameters: each followed by one blank, the last blank removed.
std::string JoinParams(const std::vector<std::string>& params);
// "/Temp/Temp.bmp" under the Windows folder.
std::string ResultFileName();
// Shows one of the converter's messages in a plain message box.
void ShowConverterMessage(const std::string& text);
// Converts the TIFF file the parameters name into the result file, row by row, with no
// picture-sized buffer; false (and nothing written) when they name no file.
bool ConvertTiffParams();
