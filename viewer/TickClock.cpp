/*
 * Reads the installed clock when one is set, else the system's GetTickCount.
 */
#include "viewer/TickClock.h"

#include "platform/ui/Threads.h"

namespace {
std::function<uint32_t()> tickClock;
}

uint32_t ViewerTickCount() { return tickClock ? tickClock() : GetTickCount(); }

void SetViewerTickCount(std::function<uint32_t()> clock) { tickClock = std::move(clock); }
