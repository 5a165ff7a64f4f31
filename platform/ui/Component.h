#pragma once
// TComponent: a named part of a form that its owner frees.
//
// Event handlers throughout the ui layer are std::function members named as in the class
// library (OnClick, OnChange, ...), each receiving the sender. A form binds its methods:
//     Button1->OnClick = std::bind_front(&TGifForm::Button1Click, this);
// Components also have virtual notification methods (Click, Change, Resize, Paint, ...) that
// fire those events; a component class of its own (a panel subclass, say) overrides those.

#include "platform/graphics/Object.h"

#include <string>
#include <vector>

// A component frees the components it owns when it is freed. Controls are Qt widgets and are
// owned by their parent control instead, so they never appear in Components().
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    std::string ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int i) const { return components_.at(size_t(i)); }
    // The owned component of that name (case ignored), or nullptr.
    TComponent* FindComponent(const std::string& name) const;

    std::string Name;
    long Tag = 0;

    // Takes c into this component's ownership (out of its former owner's).
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
};
