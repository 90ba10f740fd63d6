/*
 * Turns the arguments into an Options value and holds the help text that describes them.
 * parseOptions fills an OptionTable with handlers and pointers that write straight into its
 * result, lets parseArguments work through it, then checks the rules that span several options;
 * what breaks one of those is thrown as a usageError. helpText does not read the table, so an
 * option added to one has to be written into the other by hand.
 */
#include "Options.h"

#include "RenderError.h"
#include "tovrane_settings/CommandLine.h"

namespace tovrane_play {

using tovrane_render::quoted;
using tovrane_render::usageError;

Options parseOptions(const std::vector<std::string>& args,
                     const std::filesystem::path& defaultPlugin)
{
    Options o;
    // Set before parsing, so that a --plugin among the arguments replaces it.
    o.settings.plugin = defaultPlugin;
    bool noEditor = false;
    bool noConnect = false;
    // The handlers refer to o and the flags point at o and the two locals above, so the table must
    // not outlive this call and o has to stay where it is while parsing.
    tovrane_settings::OptionTable table;
    tovrane_settings::addSettingsOptions(table, o.settings);
    table.withValue["--sidechain"] = [&](const std::string& v) { o.sidechain = v; };
    table.withValue["--name"] = [&](const std::string& v) { o.clientName = v; };
    table.withValue["--server"] = [&](const std::string& v) { o.server = v; };
    table.flags["--once"] = &o.once;
    table.flags["--no-editor"] = &noEditor;
    table.flags["--no-connect"] = &noConnect;
    table.flags["--quiet"] = &o.quiet;
    table.flags["-q"] = &o.quiet;
    table.flags["--help"] = &o.help;
    table.flags["-h"] = &o.help;
    const std::vector<std::string> files = tovrane_settings::parseArguments(args, table);
    o.editor = !noEditor;
    o.connect = !noConnect;
    // Help leaves before the checks below: "--help --once" without a FILE prints the text and
    // reports no error.
    if (o.help)
        return o;
    tovrane_settings::checkSettingsOptions(o.settings);
    // Listing presets has to pass the settings checks, but not the ones on files and the client
    // name.
    if (o.settings.listPresets)
        return o;
    // For "a.wav b.wav" the message names b.wav as the one that follows a.wav.
    if (files.size() > 1)
        throw usageError("one file at a time: " + quoted(files[1]) + " follows " +
                         quoted(files[0]));
    if (!files.empty())
        o.file = files[0];
    // A key file given with --sidechain does not count as FILE here.
    if (o.once && !o.file)
        throw usageError("--once stops at the end of a FILE; none is given");
    // The default name is not empty, so only an explicit empty --name ends here.
    if (o.clientName.empty())
        throw usageError("--name needs a JACK client name");
    return o;
}

std::string helpText(const std::filesystem::path& defaultPlugin)
{
    // The settings' help is spliced in between two raw strings. The second one starts with an
    // option's line, so settingsHelp has to end with a newline.
    return R"(tovrane-play: hear the Tovrane plug-in live, through JACK, with its editor.

usage:
  tovrane-play [options]            the inputs, live (by default from the capture ports)
  tovrane-play [options] FILE       FILE through the plug-in, in a loop

The JACK client has two inputs (in_L, in_R), two sidechain inputs (sidechain_L,
sidechain_R) and two outputs (out_L, out_R). By default the outputs go to the system's
playback ports and, without a FILE, the inputs come from its capture ports (one capture
port feeds both); the sidechain inputs are left for you to connect.

playing
  FILE                   a mono or stereo file that libsndfile reads, played from memory;
                         at another rate than the server's it is converted once, at load
  --once                 play FILE once (and the plug-in's latency after it), then quit
  --sidechain KEY        play the file KEY into the sidechain inputs, in step with FILE
                         (without FILE, in a loop of its own), and switch "External
                         Sidechain" on (a later --set can switch it off)
  --no-editor            no window: no X display needed
  --no-connect           make no connections; leave them to qjackctl, pw-link, jack_connect
  --name NAME            the JACK client's name (default: tovrane-play)
  --server NAME          the JACK server to use (default: $JACK_DEFAULT_SERVER, else the
                         default server); tovrane-play never starts one
  -q, --quiet            no status lines (errors still print)

settings (as tovrane-render takes them)
)" + tovrane_settings::settingsHelp(defaultPlugin) +
           R"(  --state-out FILE       save the state when the player ends (however it ends, but for
                         SIGKILL): what you tuned by ear, for tovrane-render or a DAW;
                         --save-preset saves it as a preset a DAW lists, at the same time

ending
  Close the editor's window, press Ctrl+C, or send SIGTERM; the state is saved, the
  ports are released and the number of xruns is shown. Exit status:
    0    the window was closed, or --once played the file to its end
    1    an error (no JACK server, no display, a file or the plug-in that cannot be read)
    2    a wrong command line
    3    the JACK server went away (or shut the client out)
    129  SIGHUP, 130  SIGINT (Ctrl+C), 143  SIGTERM
)";
}

} // namespace tovrane_play
