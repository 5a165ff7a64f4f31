#pragma once
// Internal: how TProcess::WaitFor lets an event loop run while it waits. The system core has no
// event loop of its own, so that a program that only needs the emulated installation (its
// folders, registry and profile files) starts without loading Qt. The event-loop part of the
// library (platform_system, on Qt Core) installs its wait when it is linked into a program; a
// program linked to the core alone waits by blocking.

#include "platform/system/Processes.h"

#include <functional>

// Waits for child (pidfd: its process descriptor, or -1) while the event loop runs. Returns
// false, without waiting, when no event loop can run in the calling thread.
using TEventLoopWait = bool (*)(TProcess& child, int pidfd, const std::function<bool()>& stop);

// Installs the wait (once, before main).
void InstallEventLoopWait(TEventLoopWait wait);
