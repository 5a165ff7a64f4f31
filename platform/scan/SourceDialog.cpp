/*
 * Lets the user pick one SANE source and returns its index, or -1 when cancelled. When automation
 * is active, a scripted answer stands in for the window and is mapped to an index. Otherwise a
 * modal Qt list is shown with the current entry highlighted and Select disabled for an empty list.
 */
#include "platform/scan/SourceDialog.h"

#include "platform/base/SysUtils.h"
#include "platform/ui/Automation.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

int ScriptedChoice(const std::vector<TScanSource>& sources, int current)
{
    std::string names;
    for (const TScanSource& s : sources)
        names += (names.empty() ? "" : "|") + s.Name;
    TAutomationRequest req;
    req.Kind = "SelectSource";
    req.Caption = "Select Source";
    req.Buttons = {"Select", "Cancel"};
    // current is already clamped by the caller, so indexing here is in range whenever the list is
    // not empty.
    req.Default = sources.empty() ? "Cancel" : sources[size_t(current)].Name;
    req.Extra = {{"sources", names}};
    // -2 marks an answer that names nothing, and "Select" on an empty list counts as one; -1 is an
    // explicit Cancel.
    auto indexOf = [&](const std::string& answer) {
        if (SameText(answer, "Select"))
            return sources.empty() ? -2 : current;
        for (size_t i = 0; i < sources.size(); ++i)
            if (answer == sources[i].Name || answer == sources[i].Caption())
                return int(i);
        return SameText(answer, "Cancel") ? -1 : -2;
    };
    // The automation layer accepts only answers that map to a source or to Cancel.
    TAutomationAnswer ans = AutomationAnswer(req, [&](const std::string& a) { return indexOf(a) != -2; });
    int i = indexOf(ans.Value);
    // Folds -2 and -1 together, so the caller only ever sees an index or -1.
    return i >= 0 ? i : -1;
}

} // namespace

int SelectSourceDialog(const std::vector<TScanSource>& sources, int current)
{
    // Out-of-range values fall back to 0; for example, -1 with three sources highlights the first,
    // and an empty list keeps 0.
    if (current < 0 || current >= int(sources.size()))
        current = 0;
    if (AutomationActive())
        return ScriptedChoice(sources, current);

    Application->Initialize();
    TModalOwner owner;
    QDialog dialog(owner.Window());
    owner.Place(&dialog);
    dialog.setWindowTitle("Select Source");
    auto* list = new QListWidget(&dialog);
    for (const TScanSource& s : sources)
        list->addItem(QString::fromStdString(s.Caption()));
    if (!sources.empty())
        list->setCurrentRow(current);
    auto* select = new QPushButton("Select", &dialog);
    auto* cancel = new QPushButton("Cancel", &dialog);
    select->setDefault(true);
    select->setEnabled(!sources.empty());
    QObject::connect(select, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(select);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Sources:", &dialog));
    layout->addLayout(row);
    dialog.resize(360, 200);

    TCursor saved = Screen->Cursor();
    // The dialog shows the default cursor whatever the screen had, and the saved cursor returns
    // afterwards.
    Screen->SetCursor(crDefault);
    const bool ok = dialog.exec() == QDialog::Accepted;
    Screen->SetCursor(saved);
    // currentRow is -1 when the list is empty or nothing is selected.
    if (!ok || list->currentRow() < 0)
        return -1;
    return list->currentRow();
}
