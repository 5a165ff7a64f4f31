/*
 * Implements message boxes, text prompts, and the file, colour and printer dialogs on Qt widgets.
 * Each dialog first checks AutomationActive and, if it is active, logs a TAutomationRequest and
 * takes the script's answer instead of opening a window. Application->MessageBox, ShowMessage and
 * MessageDlg turn their button flags into parallel lists of texts and script names. They all go
 * through ShowMessageBoxButtons and map the index it returns back to their own result codes. The
 * file dialogs turn the class-library filter string into Qt name filters through ParseFilter and
 * QtFilterOf, and on success fill FileName, Files and FilterIndex. The printer dialogs hand the
 * work to PrinterDialogHook.
 */
#include "platform/ui/Dialogs.h"

#include "platform/base/FileUtils.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Automation.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Threads.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

#include <cstdlib>
#include <strings.h>

// Empty unless the printing layer sets it; RunPrinterDialog calls it only outside automation and
// only when it is set.
std::function<bool(TCommonDialog& dialog)> PrinterDialogHook;

namespace {

QString QStr(const std::string& s) { return QString::fromStdString(s); }

// The file dialogs tell each entry's type and icon by its name alone. The toolkit's own
// provider reads the first bytes of every file of the folder to learn its type, on the window
// thread, and a file that blocks on read (a named pipe, /proc/kmsg, a device behind a name)
// would freeze the program for good; a dialog never opens a file to learn what it is.
class TTypeByName : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    // Directories keep the provider's own icon. Each file gets the theme icon for its extension's
    // MIME type, or the generic file icon when the theme has none.
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(info);
        return QIcon::fromTheme(ByName(info).iconName(), QFileIconProvider::icon(QAbstractFileIconProvider::File));
    }
    // Prefers the readable MIME comment and falls back to the bare type name when the comment is
    // empty.
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info);
        const QMimeType mime = ByName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeType ByName(const QFileInfo& info) const
    {
        // MatchExtension decides from the name only, so no file is ever opened; an unknown
        // extension gives the database's default type.
        return mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
    QMimeDatabase mimes_;
};

// Maps the icon bits of a MessageBox flag word to Qt's icons; any other value shows no icon.
QMessageBox::Icon QtIcon(int icon)
{
    switch (icon) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

int ShowMessageBoxButtons(const std::string& kind, const std::string& caption, const std::string& text,
                          const std::vector<std::string>& buttonTexts, const std::vector<std::string>& automationNames,
                          int defaultButton, int cancelButton, int icon)
{
    // An out-of-range default becomes the first button, for example a default of 3 on a two-button
    // box.
    const int count = int(buttonTexts.size());
    if (defaultButton < 0 || defaultButton >= count)
        defaultButton = 0;
    if (AutomationActive()) {
        TAutomationRequest req;
        req.Kind = kind;
        req.Caption = caption;
        req.Text = text;
        req.Buttons = automationNames;
        // automationNames must run parallel to buttonTexts and hold at least the default's entry.
        req.Default = automationNames.at(size_t(defaultButton));
        // Matches an answer without regard to case, against either the script name or the button
        // text passed through StripHotkey.
        auto indexOf = [&](const std::string& answer) {
            for (int i = 0; i < count; ++i)
                if (SameText(automationNames[size_t(i)], answer) ||
                    SameText(StripHotkey(buttonTexts[size_t(i)]), answer))
                    return i;
            return -1;
        };
        // The check passed here accepts only answers that name a button; an unmatched value still
        // falls back to the default below.
        TAutomationAnswer ans = AutomationAnswer(req, [&](const std::string& a) { return indexOf(a) >= 0; });
        int i = indexOf(ans.Value);
        return i >= 0 ? i : defaultButton;
    }
    // A program that is ending asks nothing more: the box is answered as cancelled.
    if (Application->Terminated())
        return cancelButton >= 0 ? cancelButton : defaultButton;
    Application->Initialize();
    TModalOwner owner;
    // DisplayLineBreaks makes a Windows CR LF pair show as a single break.
    QMessageBox box(QtIcon(icon), QStr(caption), QStr(DisplayLineBreaks(text)), QMessageBox::NoButton, owner.Window());
    // Plain text keeps markup-like characters in a message literal instead of letting Qt guess
    // rich text.
    box.setTextFormat(Qt::PlainText);
    // A message box always lies above the system's own stay-on-top windows (the full-screen
    // slide show), also one shown by a hidden helper program that has no window of its own.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < count; ++i) {
        // Every button gets the same role, so none takes on a standard meaning; the pressed one is
        // found by pointer afterwards.
        QPushButton* b = box.addButton(QStr(buttonTexts[size_t(i)]), QMessageBox::ActionRole);
        buttons.push_back(b);
    }
    box.setDefaultButton(buttons.at(size_t(defaultButton)));
    if (cancelButton >= 0 && cancelButton < count)
        box.setEscapeButton(buttons[size_t(cancelButton)]);
    // A busy cursor set by the caller would otherwise stay over the box; the saved cursor comes
    // back once the box closes.
    TCursor saved = Screen->Cursor();
    Screen->SetCursor(crDefault);
    box.exec();
    Screen->SetCursor(saved);
    // clickedButton is null when the box is closed with no escape button set, so that case falls
    // to the cancel or default index.
    for (int i = 0; i < count; ++i)
        if (box.clickedButton() == buttons[size_t(i)])
            return i;
    return cancelButton >= 0 ? cancelButton : defaultButton;
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    struct Btn {
        const char* text;
        const char* name;
        int id;
    };
    static const std::vector<std::vector<Btn>> sets = {
        {{"OK", "OK", IDOK}},
        {{"OK", "OK", IDOK}, {"Cancel", "Cancel", IDCANCEL}},
        {{"&Abort", "Abort", IDABORT}, {"&Retry", "Retry", IDRETRY}, {"&Ignore", "Ignore", IDIGNORE}},
        {{"&Yes", "Yes", IDYES}, {"&No", "No", IDNO}, {"Cancel", "Cancel", IDCANCEL}},
        {{"&Yes", "Yes", IDYES}, {"&No", "No", IDNO}},
        {{"&Retry", "Retry", IDRETRY}, {"Cancel", "Cancel", IDCANCEL}},
    };
    // Bits 0–3 pick the button set, bits 4–7 the icon, and bits 8–11 the default index. For
    // example, 0x104 gives Yes/No with No as the default, and IDNO if it is pressed.
    unsigned type = flags & 0xF;
    // A set number past the table falls back to the OK-only box.
    const std::vector<Btn>& set = sets[type < sets.size() ? type : 0];
    std::vector<std::string> texts, names;
    int cancel = -1;
    for (size_t i = 0; i < set.size(); ++i) {
        texts.push_back(set[i].text);
        names.push_back(set[i].name);
        // Only a set with Cancel has a cancel button, so closing an Abort/Retry/Ignore or Yes/No
        // box returns its default.
        if (set[i].id == IDCANCEL)
            cancel = int(i);
    }
    // A box with only OK closes with OK.
    if (set.size() == 1)
        cancel = 0;
    int def = int((flags >> 8) & 0xF);
    int i = ShowMessageBoxButtons("MessageBox", caption, text, texts, names, def, cancel, int(flags & 0xF0));
    // i is always a valid index, because the box returns a button index, the cancel index, or the
    // clamped default.
    return set[size_t(i)].id;
}

void ShowMessage(const std::string& Msg)
{
    // The single OK is both the default and the cancel button, so every way of closing returns 0.
    ShowMessageBoxButtons("ShowMessage", Application->Title(), Msg, {"OK"}, {"OK"}, 0, 0, 0);
}

// HelpCtx, X and Y are ignored. Buttons always appear in the table's order, whatever order the
// flags are in.
int MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long, int, int)
{
    struct Btn {
        TMsgDlgBtn flag;
        const char* text;
        const char* name;
        int result;
    };
    static const Btn all[] = {
        {mbYes, "&Yes", "Yes", mrYes},
        {mbNo, "&No", "No", mrNo},
        {mbOK, "OK", "OK", mrOk},
        {mbCancel, "Cancel", "Cancel", mrCancel},
        {mbAbort, "&Abort", "Abort", mrAbort},
        {mbRetry, "&Retry", "Retry", mrRetry},
        {mbIgnore, "&Ignore", "Ignore", mrIgnore},
        {mbAll, "&All", "All", mrAll},
        {mbNoToAll, "N&o to All", "NoToAll", mrNoToAll},
        {mbYesToAll, "Yes to &All", "YesToAll", mrYesToAll},
        {mbHelp, "&Help", "Help", 0},
    };
    // Indexed by TMsgDlgType in enum order; the mtCustom slot has no icon, and its caption is
    // replaced by the application title.
    static const char* captions[] = {"Warning", "Error", "Information", "Confirm", ""};
    static const int icons[] = {int(MB_ICONWARNING), int(MB_ICONERROR), int(MB_ICONINFORMATION), int(MB_ICONQUESTION),
                                0};
    std::vector<std::string> texts, names;
    std::vector<int> results;
    int def = -1, cancel = -1;
    for (const Btn& b : all) {
        if (!(Buttons & b.flag))
            continue;
        int index = int(texts.size());
        texts.push_back(b.text);
        names.push_back(b.name);
        results.push_back(b.result);
        // The class library's default is OK, else Yes; its cancel button Cancel, else No.
        if (b.flag == mbOK || (b.flag == mbYes && def < 0))
            def = index;
        // For mbYesNoCancel, Yes is the default at index 0, and Cancel at index 2 overrides No at
        // index 1 as the cancel button.
        if (b.flag == mbCancel || (b.flag == mbNo && cancel < 0))
            cancel = index;
    }
    if (texts.empty())
        return mrNone;
    if (def < 0)
        def = 0;
    std::string caption = DlgType == mtCustom ? Application->Title() : captions[DlgType];
    int i = ShowMessageBoxButtons("MessageDlg", caption, Msg, texts, names, def, cancel, icons[DlgType]);
    // Help has no result of its own, so pressing it answers mrCancel.
    return results[size_t(i)] == 0 ? mrCancel : results[size_t(i)];
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, long HelpCtx)
{
    // -1, -1 asks for a centred box.
    return MessageDlgPos(Msg, DlgType, Buttons, HelpCtx, -1, -1);
}

bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value)
{
    if (AutomationActive()) {
        TAutomationRequest req;
        req.Kind = "InputQuery";
        req.Caption = ACaption;
        req.Text = APrompt;
        req.Buttons = {"OK", "Cancel"};
        req.Default = "Cancel";
        TAutomationAnswer ans = AutomationAnswer(req);
        // Only an answer the script really gave counts; the logged default leaves Value unchanged.
        if (!ans.FromScript || SameText(ans.Value, "Cancel"))
            return false;
        // A leading "=" is dropped, so a script can enter the literal text Cancel as "=Cancel".
        Value = ans.Value.rfind("=", 0) == 0 ? ans.Value.substr(1) : ans.Value;
        return true;
    }
    Application->Initialize();
    TModalOwner owner;
    QInputDialog dialog(owner.Window());
    owner.Place(&dialog);
    dialog.setWindowTitle(QStr(ACaption));
    dialog.setLabelText(QStr(APrompt));
    dialog.setTextValue(QStr(Value));
    // A cancelled dialog leaves Value as it was.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Value = dialog.textValue().toStdString();
    return true;
}

std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault)
{
    std::string v = ADefault;
    // A cancelled prompt leaves v at ADefault, which is then returned.
    InputQuery(ACaption, APrompt, v);
    return v;
}

// ---------------------------------------------------------------------------------------------
// File dialogs

std::vector<TFilterEntry> ParseFilter(const std::string& filter)
{
    // Splits on "|" and keeps empty parts, then pairs each description with the part after it.
    // Masks are split on ";", trimmed, and dropped when empty. For example, "Text|*.txt;
    // *.log|All|" gives Text with *.txt and *.log, and All with no masks.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<TFilterEntry> out;
    // Splitting an empty string still yields one empty part, which would otherwise become a
    // nameless entry.
    if (filter.empty())
        return out;
    for (size_t i = 0; i < parts.size(); i += 2) {
        TFilterEntry e;
        e.Description = parts[i];
        if (i + 1 < parts.size()) {
            std::string masks = parts[i + 1];
            size_t s = 0;
            for (;;) {
                size_t semi = masks.find(';', s);
                std::string m = Trim(masks.substr(s, semi == std::string::npos ? std::string::npos : semi - s));
                if (!m.empty())
                    e.Masks.push_back(m);
                if (semi == std::string::npos)
                    break;
                s = semi + 1;
            }
        }
        out.push_back(e);
    }
    return out;
}

static QString QtFilterOf(const TFilterEntry& e)
{
    // Qt reads the patterns from the last parentheses; the description keeps its own text.
    // Masks match without regard to case, so the upper-case form is offered as well.
    QStringList masks;
    for (const std::string& m : e.Masks) {
        masks << QStr(m);
        QString upper = QStr(m).toUpper();
        if (upper != QStr(m))
            masks << upper;
    }
    if (masks.isEmpty())
        masks << "*";
    // For example, Text with *.txt becomes "Text (*.txt *.TXT)"; an entry with no masks matches
    // "*".
    return QStr(e.Description) + " (" + masks.join(' ') + ")";
}

bool TOpenDialog::Execute()
{
    std::vector<TFilterEntry> entries = ParseFilter(Filter);
    if (AutomationActive()) {
        TAutomationRequest req;
        req.Kind = Kind();
        req.Caption = Title;
        req.Buttons = {"Open/Save", "Cancel"};
        req.Default = "Cancel";
        // The script sees every setting; its answer is a "|"-separated list of names.
        req.Extra = {{"title", Title},           {"filter", Filter},     {"filterindex", std::to_string(FilterIndex)},
                     {"initialdir", InitialDir}, {"filename", FileName}, {"defaultext", DefaultExt}};
        TAutomationAnswer ans = AutomationAnswer(req);
        if (!ans.FromScript || SameText(ans.Value, "Cancel"))
            return false;
        Files.clear();
        size_t s = 0;
        for (;;) {
            size_t bar = ans.Value.find('|', s);
            std::string f = ans.Value.substr(s, bar == std::string::npos ? std::string::npos : bar - s);
            if (!f.empty()) {
                // Only a save dialog with a DefaultExt adds it, and only to a name with no
                // extension. For example, "a|b.txt" gives a.txt and b.txt.
                if (!IsSave() || !DefaultExt.empty())
                    if (IsSave() && ExtractFileExt(f).empty())
                        f += "." + DefaultExt;
                Files.push_back(f);
            }
            if (bar == std::string::npos)
                break;
            s = bar + 1;
        }
        if (Files.empty())
            return false;
        FileName = Files.front();
        ChangeToFileFolder();
        return true;
    }

    // A program that is ending asks nothing more: the dialog is cancelled.
    if (Application->Terminated())
        return false;
    Application->Initialize();
    TModalOwner owner;
    // Declared before dlg so it is destroyed after it, since the dialog keeps only a pointer to
    // the provider.
    TTypeByName types;
    QFileDialog dlg(owner.Window(), QStr(Title));
    dlg.setIconProvider(&types);
    owner.Place(&dlg);
    // Only the Qt-drawn dialog uses the icon provider and has the fileNameEdit child looked up
    // below.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // Hides the masks that QtFilterOf put in parentheses, so the user sees only each description.
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setAcceptMode(IsSave() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (IsSave())
        dlg.setFileMode(QFileDialog::AnyFile);
    else
        dlg.setFileMode((Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                        : (Options & ofFileMustExist)  ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The class library asks itself; Qt's own question would come twice otherwise.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
    QStringList filters;
    for (const TFilterEntry& e : entries)
        filters << QtFilterOf(e);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // A FilterIndex outside 1..count selects the first filter; for example, 3 with two filters
        // selects index 0.
        int index = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex - 1 : 0;
        dlg.selectNameFilter(filters[index]);
    }
    std::string dir = InitialDir;
    // Without an InitialDir, the folder part of FileName is used, and only its name part is
    // preselected.
    if (dir.empty() && !FileName.empty() && !ExtractFilePath(FileName).empty())
        dir = ExtractFilePath(FileName);
    if (!dir.empty())
        dlg.setDirectory(QStr(dir));
    if (!FileName.empty())
        dlg.selectFile(QStr(ExtractFileName(FileName)));
    if (!DefaultExt.empty())
        dlg.setDefaultSuffix(QStr(DefaultExt));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Files.clear();
    for (const QString& f : dlg.selectedFiles())
        Files.push_back(f.toStdString());
    // The dialog reads a typed name that holds double quotes as a list of quoted names and
    // keeps what stood between the first two; a file to save is the one name the user sees,
    // whatever characters it holds.
    if (IsSave())
        if (auto* edit = dlg.findChild<QLineEdit*>("fileNameEdit"); edit && edit->text().contains('"')) {
            QString name = edit->text();
            if (!QDir::isAbsolutePath(name))
                name = dlg.directory().absoluteFilePath(name);
            if (!DefaultExt.empty() && !QFileInfo(name).fileName().contains('.'))
                name += "." + QStr(DefaultExt);
            Files = {name.toStdString()};
        }
    if (Files.empty())
        return false;
    FileName = Files.front();
    // FilterIndex changes only when the chosen filter is one of the list, and is stored 1-based.
    int fi = int(filters.indexOf(dlg.selectedNameFilter()));
    if (fi >= 0)
        FilterIndex = fi + 1;
    ChangeToFileFolder();
    return true;
}

void TOpenDialog::ChangeToFileFolder()
{
    // Windows' file dialogs leave the process in the chosen file's folder.
    if (!(Options & ofNoChangeDir)) {
        std::string dir = ExtractFileDir(FileName);
        // A blank or vanished folder leaves the current folder unchanged.
        if (!dir.empty() && DirectoryExists(dir))
            SetCurrentDir(dir);
    }
}

// ---------------------------------------------------------------------------------------------
// Colour and printer dialogs

static bool ParseColorAnswer(const std::string& answer, TColor& color)
{
    // Accepts "#RRGGBB" in hex, for example "#FF8000" as RGB(255, 128, 0), or else a plain TColor
    // integer.
    std::string a = Trim(answer);
    if (a.size() == 7 && a[0] == '#') {
        char* end = nullptr;
        unsigned long v = std::strtoul(a.c_str() + 1, &end, 16);
        // Rejects stray characters after the hex digits, as in "#12345G".
        if (*end)
            return false;
        color = RGB(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
        return true;
    }
    int v = 0;
    if (TryStrToInt(a, v)) {
        color = TColor(v);
        return true;
    }
    return false;
}

bool TColorDialog::Execute()
{
    if (AutomationActive()) {
        TAutomationRequest req;
        req.Kind = "ColorDialog";
        req.Caption = "Color";
        req.Buttons = {"OK", "Cancel"};
        req.Default = "Cancel";
        req.Extra = {{"color", std::to_string(Color)}};
        TColor parsed = Color;
        // The check accepts only OK, Cancel or a colour that can be parsed.
        TAutomationAnswer ans = AutomationAnswer(req, [&](const std::string& a) {
            TColor c;
            return SameText(a, "OK") || SameText(a, "Cancel") || ParseColorAnswer(a, c);
        });
        if (!ans.FromScript || SameText(ans.Value, "Cancel"))
            return false;
        // The answer "OK" confirms the dialog and keeps the current Color.
        if (ParseColorAnswer(ans.Value, parsed))
            Color = parsed;
        return true;
    }
    Application->Initialize();
    TModalOwner owner;
    QColorDialog dialog(QtColor(Color), owner.Window());
    owner.Place(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QColor c = dialog.selectedColor();
    // An invalid colour is treated as a cancel.
    if (!c.isValid())
        return false;
    // The alpha channel is dropped.
    Color = RGB(c.red(), c.green(), c.blue());
    return true;
}

static bool RunPrinterDialog(TCommonDialog& dialog, const std::string& kind)
{
    if (AutomationActive()) {
        TAutomationRequest req;
        req.Kind = kind;
        req.Caption = kind == "PrintDialog" ? "Print" : "Print Setup";
        req.Buttons = {"OK", "Cancel"};
        // The default is OK, and ans.FromScript is not checked, so anything other than Cancel,
        // including the logged default, returns true.
        req.Default = "OK";
        TAutomationAnswer ans =
            AutomationAnswer(req, [](const std::string& a) { return SameText(a, "OK") || SameText(a, "Cancel"); });
        return !SameText(ans.Value, "Cancel");
    }
    if (PrinterDialogHook)
        return PrinterDialogHook(dialog);
    // With no hook installed, the dialog reports OK and changes nothing.
    return true;
}

bool TPrinterSetupDialog::Execute() { return RunPrinterDialog(*this, "PrinterSetupDialog"); }
// The kind string names the box in the log and also picks its caption.
bool TPrintDialog::Execute() { return RunPrinterDialog(*this, "PrintDialog"); }
