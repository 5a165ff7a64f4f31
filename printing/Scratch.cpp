/*
 * Stores the pad's strings in a vector. AddLine refuses a string once Count reaches kCapacity and
 * leaves the vector as it was; GetLine range-checks the index before it reads.
 */
#include "printing/Scratch.h"

#include "platform/base/Exceptions.h"

void TScratchPad::Reset() { lines_.clear(); }

void TScratchPad::AddLine(const std::string& line)
{
    if (Count() >= kCapacity)
        throw EListError("List capacity out of bounds (" + std::to_string(kCapacity) + ")");
    lines_.push_back(line);
}

const std::string& TScratchPad::GetLine(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return lines_[size_t(index)];
}
