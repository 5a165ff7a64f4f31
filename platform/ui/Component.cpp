/*
 * Keeps an ownership tree of components. Each owner lists what it owns in insertion order and
 * deletes those components when it is deleted, and each owned component knows its owner so it can
 * leave that list.
 */
#include "platform/ui/Component.h"

#include <algorithm>
#include <strings.h>

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // The last made goes first, as the class library frees them.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        // Each child is popped and its owner_ cleared before it is deleted, so its destructor does
        // not search this list again.
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_)
        owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    for (TComponent* c : components_)
        if (strcasecmp(c->Name.c_str(), name.c_str()) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* c)
{
    // Removing the component from its former owner first keeps it in one list only. Inserting into
    // the same owner again moves it to the end.
    if (c->owner_)
        c->owner_->RemoveComponent(c);
    components_.push_back(c);
    c->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* c)
{
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it != components_.end())
        components_.erase(it);
    c->owner_ = nullptr;
}
