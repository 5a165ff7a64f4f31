#pragma once
// Menus: items with captions ("&" marks the accelerator, "-" is a separator line), Visible,
// Enabled, Checked, RadioItem, sub-menus and OnClick with the item as sender; pop-up menus that
// open at a screen point, and the menu bar of a form (TForm::SetMenu).
//
// A pop-up menu is built from its items each time it opens, so every change of an item shows
// the next time. Popup returns after the menu closed; the chosen item's OnClick runs then, as
// the class library dispatches it after the menu's own loop. With automation the menu is
// logged and answered from the script (keyed by the menu's Name or "Popup"; see Automation.h)
// instead of opening.

#include "platform/ui/Component.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QMenuBar;
class TMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner = nullptr);
    ~TMenuItem() override;
    std::string ClassName() const override { return "TMenuItem"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool Checked() const { return checked_; }
    // Checking a radio item unchecks the other radio items of its group under the same parent.
    void SetChecked(bool value);
    bool RadioItem = false;
    int GroupIndex = 0;
    bool AutoCheck = false;
    bool Default = false;
    std::string Hint;
    // A short-cut text shown beside the caption ("Ctrl+C"); keys are not bound.
    std::string ShortCut;

    // Sub-items (the item takes ownership).
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(size_t(index)); }
    TMenuItem* operator[](int index) const { return Items(index); }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Takes the item out without freeing it.
    void Remove(TMenuItem* item);
    void Delete(int index);
    void Clear();
    int IndexOf(const TMenuItem* item) const;
    TMenuItem* Parent() const { return parentItem_; }
    // Adds a new item with that caption and handler and returns it.
    TMenuItem* AddItem(const std::string& caption, TNotifyEvent onClick = {}, const std::string& name = {});
    bool IsLine() const { return caption_ == "-"; }

    TNotifyEvent OnClick;
    // Runs AutoCheck and OnClick with the item as sender.
    virtual void Click();

    // The menu the item belongs to (for redrawing a menu bar).
    TMenu* Menu() const;

private:
    friend class TMenu;
    void Changed();

    std::string caption_;
    bool visible_ = true;
    bool enabled_ = true;
    bool checked_ = false;
    std::vector<TMenuItem*> items_;
    TMenuItem* parentItem_ = nullptr;
    TMenu* menu_ = nullptr;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* AOwner = nullptr);
    ~TMenu() override;
    std::string ClassName() const override { return "TMenu"; }
    // The root item: its sub-items are the menu's entries.
    TMenuItem* Items() { return items_.get(); }
    // Finds an item by name anywhere in the menu (case ignored), or nullptr.
    TMenuItem* FindItem(const std::string& name) const;

    // Builds Qt menu entries for an item's sub-items; chosen items are reported to chosen.
    static void BuildInto(QMenu* menu, TMenuItem* parent);
    virtual void ItemsChanged() {}

protected:
    std::unique_ptr<TMenuItem> items_;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* AOwner = nullptr);
    std::string ClassName() const override { return "TPopupMenu"; }
    // Opens the menu with its top-left corner at the screen point and returns after it closed;
    // the chosen item's OnClick runs before Popup returns.
    virtual void Popup(int X, int Y);
    TPopupAlignment Alignment = paLeft;
    bool AutoPopup = true;
    // Fired before the menu opens.
    TNotifyEvent OnPopup;
    // The control the menu was opened for by a right click, or nullptr.
    TComponent* PopupComponent = nullptr;
};

class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* AOwner = nullptr);
    ~TMainMenu() override;
    std::string ClassName() const override { return "TMainMenu"; }
    // Used by TForm::SetMenu: the bar shows the items and follows their changes.
    void AttachMenuBar(QMenuBar* bar);
    void ItemsChanged() override;

private:
    QMenuBar* bar_ = nullptr;
};

// Strips "&" marks from a menu caption ("&&" stands for "&").
std::string StripMenuHotkey(const std::string& caption);
