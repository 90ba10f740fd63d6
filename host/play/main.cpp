// tovrane-play: hear the Tovrane bundle live through JACK, with its own editor in a window.
#include "Options.h"
#include "Player.h"
#include "RenderError.h"
#include "tovrane_settings/Settings.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef TOVRANE_DEFAULT_BUNDLE
// A relative path, looked up from the working directory, for builds that define no bundle of their
// own.
#define TOVRANE_DEFAULT_BUNDLE "Tovrane.vst3"
#endif

using namespace tovrane_play;

int main(int argc, char** argv)
{
    const std::filesystem::path defaultPlugin = TOVRANE_DEFAULT_BUNDLE;
    try {
        const Options o =
            parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaultPlugin);
        // With both options given, help wins.
        if (o.help || o.settings.listPresets) {
            const std::string text =
                o.help ? helpText(defaultPlugin) : tovrane_settings::presetListing();
            std::fputs(text.c_str(), stdout);
            // Flushing here brings a failed write, such as one to a full disk, into the exit
            // status.
            return std::fflush(stdout) == 0 ? kEnded : kFailed;
        }
        return play(o);
    } catch (const tovrane_render::RenderError& e) {
        std::fprintf(stderr, "tovrane-play: error: %s\n", e.what());
        // Only a RenderError can tell a wrong command line (2) from another error (1).
        return e.usage() ? kUsage : kFailed;
    } catch (const std::exception& e) {
        // Catches the rest of the standard exceptions, such as a failed allocation.
        std::fprintf(stderr, "tovrane-play: error: %s\n", e.what());
        return kFailed;
    }
}
