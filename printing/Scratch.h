#pragma once
// The scratch pad of the print list: strings put down one after another and read back in the
// same order, which is how the list window closes the gaps that deleting leaves.
//
// It holds at most kCapacity strings between two resets. Its table grows with the strings put
// down, so a pad that holds a few file names costs a few file names.

#include "platform/ui/Component.h"

#include <string>
#include <vector>

class TScratchPad : public TComponent {
public:
    static constexpr int kCapacity = 1048577;

    explicit TScratchPad(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TScratchPad"; }

    // Empties the pad.
    void Reset();
    // Puts a string down after the others. A full pad raises EListError
    // "List capacity out of bounds (1048577)" and keeps what it holds.
    void AddLine(const std::string& line);
    // The string at index, 0 <= index < Count(); else EListError "List index out of bounds (n)".
    const std::string& GetLine(int index) const;
    int Count() const { return int(lines_.size()); }

private:
    std::vector<std::string> lines_;
};
