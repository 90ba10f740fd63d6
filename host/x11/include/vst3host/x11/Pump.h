// Giving a plug-in's editor time on the host's run loop while a test waits.
#pragma once

#include "vst3host/RunLoop.h"
#include "vst3host/x11/Connection.h"

#include <chrono>
#include <functional>

namespace vst3host::x11 {

// Runs the loop's callbacks until done() holds or the timeout ends, taking the host
// connection's events between passes. The host's requests are synced first, so the server
// has seen them before the plug-in is given time.
bool pumpUntil(RunLoop& loop, Connection& connection, const std::function<bool()>& done,
               std::chrono::milliseconds timeout);
void pumpFor(RunLoop& loop, Connection& connection, std::chrono::milliseconds duration);

} // namespace vst3host::x11
