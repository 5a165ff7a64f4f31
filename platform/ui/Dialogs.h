#pragma once
// Common dialogs and message boxes.
//
// Texts are shown exactly as given, except that a Windows line break (CR LF or LF CR) shows as
// one break. Captions and button texts are the class library's: MessageDlg uses "Warning",
// "Error", "Information", "Confirm" (mtCustom: the application title) and the buttons "&Yes",
// "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All", "Yes to &All",
// "&Help"; ShowMessage has the application title and "OK"; Application->MessageBox the caption
// given and Windows' buttons ("OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No").
//
// With automation (Automation.h) no dialog waits: each logs what it shows and takes its answer
// from the script.

#include "platform/ui/Forms.h"

#include <string>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
    mbAll = 128,
    mbNoToAll = 256,
    mbYesToAll = 512,
    mbHelp = 1024
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// The message box with the application's title and an OK button.
void ShowMessage(const std::string& Msg);
// Returns mrYes, mrNo, mrOk, ... (mrCancel when closed otherwise).
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long HelpCtx);
// The same at a screen point (X, Y of -1: centred).
int MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long HelpCtx, int X, int Y);
// Asks for a text; false when cancelled (Value unchanged).
bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value);
std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault);

class TCommonDialog : public TComponent {
public:
    explicit TCommonDialog(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TCommonDialog"; }
    virtual bool Execute() = 0;
    long HelpContext = 0;
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;
};

enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3,
    ofShowHelp = 1u << 4,
    ofNoValidate = 1u << 5,
    ofAllowMultiSelect = 1u << 6,
    ofExtensionDifferent = 1u << 7,
    ofPathMustExist = 1u << 8,
    ofFileMustExist = 1u << 9,
    ofCreatePrompt = 1u << 10,
    ofShareAware = 1u << 11,
    ofNoReadOnlyReturn = 1u << 12,
    ofNoTestFileCreate = 1u << 13,
    ofNoNetworkButton = 1u << 14,
    ofNoLongNames = 1u << 15,
    ofOldStyleDialog = 1u << 16,
    ofNoDereferenceLinks = 1u << 17,
    ofEnableIncludeNotify = 1u << 18,
    ofEnableSizing = 1u << 19
};
using TOpenOptions = unsigned;

// One entry of a "Description|*.a;*.b|..." filter.
struct TFilterEntry {
    std::string Description;
    std::vector<std::string> Masks;
};
// Splits a class-library filter string; an odd last part is a description without masks.
std::vector<TFilterEntry> ParseFilter(const std::string& filter);

class TOpenDialog : public TCommonDialog {
public:
    explicit TOpenDialog(TComponent* AOwner = nullptr) : TCommonDialog(AOwner) {}
    std::string ClassName() const override { return "TOpenDialog"; }
    // Shows the dialog; true when a file was chosen (FileName, Files, FilterIndex then hold it,
    // and the process's current folder is the file's unless ofNoChangeDir).
    bool Execute() override;

    std::string FileName;
    // "Text|*.ext|Other|*.a;*.b" as in the class library.
    std::string Filter;
    // 1-based, as in the class library.
    int FilterIndex = 1;
    std::string InitialDir;
    std::string DefaultExt;
    std::string Title;
    TOpenOptions Options = ofHideReadOnly;
    std::vector<std::string> Files;

protected:
    virtual bool IsSave() const { return false; }
    void ChangeToFileFolder();
    virtual std::string Kind() const { return "OpenDialog"; }
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner = nullptr) : TOpenDialog(AOwner) {}
    std::string ClassName() const override { return "TSaveDialog"; }

protected:
    bool IsSave() const override { return true; }
    std::string Kind() const override { return "SaveDialog"; }
};

class TColorDialog : public TCommonDialog {
public:
    explicit TColorDialog(TComponent* AOwner = nullptr) : TCommonDialog(AOwner) {}
    std::string ClassName() const override { return "TColorDialog"; }
    bool Execute() override;
    TColor Color = clBlack;
};

// The printer dialogs: the printing layer installs what they show (PrinterDialogHook); without
// it Execute answers OK with nothing changed. Both are automatable (OK or Cancel).
class TPrinterSetupDialog : public TCommonDialog {
public:
    explicit TPrinterSetupDialog(TComponent* AOwner = nullptr) : TCommonDialog(AOwner) {}
    std::string ClassName() const override { return "TPrinterSetupDialog"; }
    bool Execute() override;
};

class TPrintDialog : public TCommonDialog {
public:
    explicit TPrintDialog(TComponent* AOwner = nullptr) : TCommonDialog(AOwner) {}
    std::string ClassName() const override { return "TPrintDialog"; }
    bool Execute() override;
    int Copies = 1;
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 0;
    int MaxPage = 0;
    bool PrintToFile = false;
};

// The printing layer's dialog for TPrinterSetupDialog / TPrintDialog (the dialog object is the
// argument); returns true for OK.
extern std::function<bool(TCommonDialog& dialog)> PrinterDialogHook;

// The message box behind ShowMessage, MessageDlg and Application->MessageBox: caption, text,
// button texts in order, the index of the default and the cancel button (-1: none); returns
// the index of the button pressed (the cancel button, or else the default, when closed).
// kind names the box in the automation log; automationNames are the buttons' script names.
int ShowMessageBoxButtons(const std::string& kind, const std::string& caption, const std::string& text,
                          const std::vector<std::string>& buttonTexts, const std::vector<std::string>& automationNames,
                          int defaultButton, int cancelButton, int icon);
