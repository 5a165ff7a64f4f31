#pragma once
// Scripted answers for message boxes, common dialogs, popup menus and modal forms, so that tests
// and end-to-end checks run the programs without a person.
//
// When the environment variable MORVANTIS_AUTOMATION names a file (the script), nothing waits
// for a person. Every process that inherits the variable shares these files:
//
//   <script>        answers, one a line, used in order. Blank lines and lines whose first
//                   non-blank character is '#' are skipped. A line is either
//                       Yes                      an answer for whatever dialog comes next, or
//                       Confirm => Yes           an answer for the next dialog only when its
//                                                caption (for a form or menu also its Name) is
//                                                exactly the text before " => ".
//                   A missing script file counts as an empty one.
//   <script>.pos    how many answer lines are used up (written by the programs).
//   <script>.lock   taken with flock around every read of .pos and write of .pos and .log.
//   <script>.log    one line appended for every dialog shown, TAB-separated name=value fields:
//                       pid=4711  kind=MessageDlg  caption=Confirm  text=...  buttons=Yes,No
//                       answer=Yes  source=script
//                   Values are escaped: backslash as \\, TAB as \t, LF as \n, CR as \r (so a
//                   text "a" LF CR "b" is logged as a\n\rb). source is "script" when the answer
//                   came from the script, "default" when none was left (or the next one is keyed
//                   for another caption) and the dialog took its default, "invalid" when the
//                   script's answer did not fit the dialog (the line is used up, the default
//                   taken).
//
// Answers by kind:
//   MessageBox, MessageDlg, ShowMessage   a button: OK, Cancel, Yes, No, Abort, Retry, Ignore,
//                                         All, NoToAll, YesToAll, Help, Close (any case); the
//                                         default is the dialog's default button.
//   OpenDialog, SaveDialog                a file path (several separated by '|' for a multiple
//                                         selection), or Cancel; the default is Cancel. Logged
//                                         with filter, filterindex, title, initialdir, filename.
//   ColorDialog                           #RRGGBB, a decimal colour value, OK (keep) or Cancel.
//   PrinterSetupDialog, PrintDialog       OK or Cancel; the default is OK.
//   Popup (popup menus)                   keyed only ("PopupMenu1 => &Open"): the caption (with
//                                         or without '&') or Name of a visible, enabled item,
//                                         submenu items as "Save as/Bmp"; unanswered, the menu
//                                         closes with no choice.
//   Form (ShowModal)                      keyed only, by caption or Name: steps separated by ';'
//                                         - "Edit1=150" sets a control's text (a check box or
//                                         radio button takes 1/0, a track bar its position), a
//                                         bare name or caption presses that button (or, when no
//                                         button fits, chooses an item of the form's menu bar by
//                                         its Name or caption path, "Menu/Print"), "Close"
//                                         closes the form, "Drop=a|b" drops files on a form
//                                         that takes drops, "Name@X,Y" clicks the control at
//                                         that point with the left button. The steps run once the form is
//                                         shown and active. Unanswered (logged with answer
//                                         "(modal)"), the form runs modally as usual; after the
//                                         answer's steps a form still open is closed. A
//                                         window that is not modal takes the same answer when
//                                         it calls RunScript (the setup's window does) and
//                                         stays open after the steps.

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TAutomationRequest {
    std::string Kind; // "MessageBox", "MessageDlg", "OpenDialog", ...
    std::string Caption;
    std::string Name; // component name (forms, menus), matched like the caption
    std::string Text;
    std::vector<std::string> Buttons;                       // button names or item captions, for the log
    std::string Default;                                    // what the dialog does without an answer
    bool KeyedOnly = false;                                 // forms and menus take only answers keyed for them
    std::vector<std::pair<std::string, std::string>> Extra; // further logged fields
};

struct TAutomationAnswer {
    std::string Value; // the answer, or the request's Default
    bool FromScript = false;
};

// True when MORVANTIS_AUTOMATION names a file.
bool AutomationActive();
// The script path, or empty.
std::string AutomationScript();

// Takes the next answer for the request (under the lock), checks it with accepts (when given),
// logs the request with the outcome and returns it.
TAutomationAnswer AutomationAnswer(const TAutomationRequest& request,
                                   const std::function<bool(const std::string&)>& accepts = {});

// The log's escaping, for tests that look for an exact text.
std::string AutomationEscape(const std::string& text);
