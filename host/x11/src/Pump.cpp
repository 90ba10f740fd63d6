/*
 * Runs the host's loop while draining X events, until a condition holds or the time is up.
 */
#include "vst3host/x11/Pump.h"

namespace vst3host::x11 {

bool pumpUntil(RunLoop& loop, Connection& connection, const std::function<bool()>& done,
               std::chrono::milliseconds timeout)
{
    connection.sync();
    return loop.runUntil(
        [&] {
            // Events are handled before the condition is tested, so done() sees their effects.
            connection.drain();
            return done();
        },
        timeout);
}

void pumpFor(RunLoop& loop, Connection& connection, std::chrono::milliseconds duration)
{
    // The condition is never true, so the loop runs for the full duration.
    pumpUntil(
        loop, connection, [] { return false; }, duration);
}

} // namespace vst3host::x11
