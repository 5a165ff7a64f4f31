/*
 * Raises EAbort with a fixed message to leave the current operation.
 */
#include "platform/base/Exceptions.h"

void Abort() { throw EAbort("Operation aborted"); }
