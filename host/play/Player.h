// tovrane-play as a whole: the plug-in loaded with the settings, the files, the JACK engine
// and the editor's window, driven by the host's run loop on the main thread until the
// user, a signal, the file's end or the server ends it.
#pragma once

#include "Options.h"

namespace tovrane_play {

// Exit statuses (see --help).
enum ExitStatus : int {
    kEnded = 0,      // the window was closed, or --once played to the end
    kFailed = 1,     // an error
    kUsage = 2,      // a wrong command line
    kServerGone = 3, // the JACK server went away
    kSignalled = 128 // + the signal's number: SIGHUP, SIGINT, SIGTERM
};

// Runs the player. Throws RenderError for what keeps it from starting.
int play(const Options& options);

} // namespace tovrane_play
