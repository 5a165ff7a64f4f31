/*
 * Assign hands the copy to the source's AssignTo, whose default raises EConvertError naming both
 * classes.
 */
#include "platform/graphics/Object.h"

#include "platform/base/Exceptions.h"

void TPersistent::Assign(const TPersistent* Source)
{
    // AssignError never returns, so a null Source is never dereferenced.
    if (Source == nullptr)
        AssignError(nullptr);
    Source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const { Dest.AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const
{
    std::string sourceName = Source ? Source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}
