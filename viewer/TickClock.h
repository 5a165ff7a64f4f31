#pragma once
// The millisecond tick count that the main window's waits read; tests put a clock of their own
// in place.

#include <cstdint>
#include <functional>

uint32_t ViewerTickCount();
// The clock in use (the system's tick count by default); an empty function restores that.
void SetViewerTickCount(std::function<uint32_t()> clock);
