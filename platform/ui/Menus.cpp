/*
 * Keeps menus as a tree of TMenuItem pointers under a root item held by a TMenu, and shows them
 * through Qt. Any item change walks up to the root's menu_ and calls ItemsChanged; TMainMenu then
 * rebuilds its whole QMenuBar. A pop-up builds a fresh QMenu on each Popup, or, under automation,
 * offers the visible item paths to the script instead. Every leaf action carries its item pointer
 * as data, and the chosen item's Click runs through TControl::Guarded after the menu has closed.
 */
#include "platform/ui/Menus.h"

#include "platform/ui/Automation.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <strings.h>

std::string StripMenuHotkey(const std::string& caption) { return StripHotkey(caption); }

// ---------------------------------------------------------------------------------------------
// TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem()
{
    // Clearing parentItem_ first keeps each child's destructor from calling Remove on the vector
    // being iterated. Children that have an owner are left for that owner to free.
    for (TMenuItem* item : items_) {
        item->parentItem_ = nullptr;
        if (!item->Owner())
            delete item;
    }
    if (parentItem_)
        parentItem_->Remove(this);
}

TMenu* TMenuItem::Menu() const
{
    // Only the root item has menu_ set, so an item not linked up to a menu gives nullptr and its
    // changes go nowhere.
    const TMenuItem* root = this;
    while (root->parentItem_)
        root = root->parentItem_;
    return root->menu_;
}

void TMenuItem::Changed()
{
    if (TMenu* m = Menu())
        m->ItemsChanged();
}

void TMenuItem::SetCaption(const std::string& value)
{
    caption_ = value;
    Changed();
}

void TMenuItem::SetVisible(bool value)
{
    visible_ = value;
    Changed();
}

void TMenuItem::SetEnabled(bool value)
{
    enabled_ = value;
    Changed();
}

void TMenuItem::SetChecked(bool value)
{
    checked_ = value;
    // Only siblings with the same GroupIndex are cleared, and through checked_ directly, so no
    // recursion occurs and a single Changed is sent.
    if (value && RadioItem && parentItem_)
        for (TMenuItem* other : parentItem_->items_)
            if (other != this && other->RadioItem && other->GroupIndex == GroupIndex)
                other->checked_ = false;
    Changed();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item)
{
    // Detaching first means that moving an item within the same parent counts positions after its
    // removal.
    if (item->parentItem_)
        item->parentItem_->Remove(item);
    // For example, with 3 items, Insert(10, x) appends at 3, and Insert(-1, x) puts x first.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parentItem_ = this;
    Changed();
}

void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end())
        return;
    items_.erase(it);
    item->parentItem_ = nullptr;
    Changed();
}

void TMenuItem::Delete(int index)
{
    // An index outside 0..Count()-1 makes at() throw std::out_of_range before anything changes.
    TMenuItem* item = items_.at(size_t(index));
    Remove(item);
    if (!item->Owner())
        delete item;
}

void TMenuItem::Clear()
{
    // Deleting from the end avoids shifting the remaining pointers on each erase.
    while (!items_.empty())
        Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

TMenuItem* TMenuItem::AddItem(const std::string& caption, TNotifyEvent onClick, const std::string& name)
{
    auto* item = new TMenuItem(nullptr);
    // The fields are set directly, so the item raises no Changed until Add links it in.
    item->caption_ = caption;
    item->OnClick = std::move(onClick);
    item->Name = name;
    Add(item);
    return item;
}

void TMenuItem::Click()
{
    // The check flips before OnClick, so the handler sees the new state.
    if (AutoCheck)
        SetChecked(!checked_);
    if (OnClick)
        OnClick(this);
}

// ---------------------------------------------------------------------------------------------
// TMenu

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), items_(std::make_unique<TMenuItem>(nullptr))
{
    // The root's menu_ link is what Menu() finds, tying every item under it to this menu.
    items_->menu_ = this;
}

// Clearing the link keeps changes raised during teardown from calling ItemsChanged on a menu being
// destroyed.
TMenu::~TMenu() { items_->menu_ = nullptr; }

static TMenuItem* FindIn(TMenuItem* parent, const std::string& name)
{
    // The search is depth-first and visits a parent before its sub-items, so the first match in
    // that order wins.
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (strcasecmp(item->Name.c_str(), name.c_str()) == 0)
            return item;
        if (TMenuItem* found = FindIn(item, name))
            return found;
    }
    return nullptr;
}

TMenuItem* TMenu::FindItem(const std::string& name) const { return FindIn(items_.get(), name); }

void TMenu::BuildInto(QMenu* menu, TMenuItem* parent)
{
    QActionGroup* group = nullptr;
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (!item->Visible())
            continue;
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        QString text = QString::fromStdString(item->Caption());
        // A tab puts the short-cut text in Qt's right-hand short-cut column. No key is bound.
        if (!item->ShortCut.empty())
            text += "\t" + QString::fromStdString(item->ShortCut);
        // An item with sub-items becomes a sub-menu; disabling it disables everything beneath.
        if (item->Count() > 0) {
            QMenu* sub = menu->addMenu(text);
            sub->setEnabled(item->Enabled());
            BuildInto(sub, item);
            continue;
        }
        QAction* a = menu->addAction(text);
        a->setEnabled(item->Enabled());
        if (item->Checked() || item->RadioItem || item->AutoCheck) {
            a->setCheckable(true);
            a->setChecked(item->Checked());
        }
        if (item->RadioItem) {
            // All radio items at one level share a single group, parented to the menu so it is
            // freed with it.
            if (!group)
                group = new QActionGroup(menu);
            group->addAction(a);
        }
        if (item->Default) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        // This pointer is how Popup and the menu bar map a triggered action back to its item.
        a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    }
}

// ---------------------------------------------------------------------------------------------
// TPopupMenu

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

static void CollectChoices(TMenuItem* parent, const std::string& prefix,
                           std::vector<std::pair<std::string, TMenuItem*>>& out)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        // Separators and hidden items are not offered. Disabled sub-menus are skipped whole, while
        // disabled leaves stay listed.
        if (!item->Visible() || item->IsLine())
            continue;
        // For example, "&Open" under "&File" yields "File/Open".
        std::string path = prefix + StripMenuHotkey(item->Caption());
        if (item->Count() > 0) {
            if (item->Enabled())
                CollectChoices(item, path + "/", out);
        } else {
            out.push_back({path, item});
        }
    }
}

void TPopupMenu::Popup(int X, int Y)
{
    // OnPopup runs before any choices are gathered or a menu is built, so the handler can still
    // change the items.
    if (OnPopup)
        OnPopup(this);
    TMenuItem* chosen = nullptr;
    if (AutomationActive()) {
        std::vector<std::pair<std::string, TMenuItem*>> choices;
        CollectChoices(items_.get(), "", choices);
        TAutomationRequest req;
        req.Kind = "Popup";
        req.Caption = "Popup";
        req.Name = Name;
        req.KeyedOnly = true;
        req.Default = "";
        for (auto& [path, item] : choices)
            req.Buttons.push_back(path);
        req.Extra.push_back({"at", std::to_string(X) + "," + std::to_string(Y)});
        // An answer matches the hotkey-stripped path, the raw caption path, or the item's Name
        // with case ignored. Disabled items never match.
        auto find = [&](const std::string& answer) -> TMenuItem* {
            for (auto& [path, item] : choices) {
                if (!item->Enabled())
                    continue;
                std::string raw;
                // The loop stops below the root, so the root's caption never enters the path.
                for (TMenuItem* p = item; p && p->Parent(); p = p->Parent())
                    raw = p->Caption() + (raw.empty() ? "" : "/" + raw);
                if (path == answer || raw == answer || strcasecmp(item->Name.c_str(), answer.c_str()) == 0)
                    return item;
            }
            return nullptr;
        };
        TAutomationAnswer ans = AutomationAnswer(req, [&](const std::string& a) { return find(a) != nullptr; });
        // Only a script answer picks an item; otherwise nothing is clicked.
        if (ans.FromScript)
            chosen = find(ans.Value);
    } else {
        QMenu menu;
        BuildInto(&menu, items_.get());
        // exec blocks until the menu closes. Actions without data, such as separators, select
        // nothing.
        QAction* a = menu.exec(QPoint(X, Y));
        if (a && a->data().isValid())
            chosen = reinterpret_cast<TMenuItem*>(a->data().value<quintptr>());
    }
    if (chosen)
        TControl::Guarded([chosen] { chosen->Click(); });
}

// ---------------------------------------------------------------------------------------------
// TMainMenu

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}

TMainMenu::~TMainMenu() = default;

void TMainMenu::AttachMenuBar(QMenuBar* bar)
{
    bar_ = bar;
    // QMenuBar::triggered also fires for actions inside its sub-menus, so this one handler serves
    // the whole bar.
    QObject::connect(bar, &QMenuBar::triggered, bar, [](QAction* a) {
        if (a->data().isValid()) {
            auto* item = reinterpret_cast<TMenuItem*>(a->data().value<quintptr>());
            TControl::Guarded([item] { item->Click(); });
        }
    });
    // The first build of the bar happens here. After that, item changes trigger the rebuilds.
    ItemsChanged();
}

void TMainMenu::ItemsChanged()
{
    if (!bar_)
        return;
    // The whole bar is rebuilt on every change, dropping the actions that held the old item
    // pointers.
    bar_->clear();
    TMenuItem* root = items_.get();
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem* item = root->Items(i);
        if (!item->Visible())
            continue;
        QString text = QString::fromStdString(item->Caption());
        // Top-level leaves become plain, non-checkable actions on the bar itself.
        if (item->Count() > 0) {
            QMenu* sub = bar_->addMenu(text);
            sub->setEnabled(item->Enabled());
            BuildInto(sub, item);
        } else {
            QAction* a = bar_->addAction(text);
            a->setEnabled(item->Enabled());
            a->setData(QVariant::fromValue(reinterpret_cast<quintptr>(item)));
        }
    }
}
