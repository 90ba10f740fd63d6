/*
 * Turns the argument list into one filled-in Options value and supplies the --help text.
 * parseOptions builds a table from option names to small handlers or bool addresses, lets the
 * shared settings code add its own entries, and has parseArguments run the arguments against it;
 * the words that come back are the inputs. A handler checks its own value as it stores it, while
 * rules that involve several options wait until all arguments are read, since options may come in
 * any order. A broken rule throws usageError at once, so one command line reports one problem.
 */
#include "Options.h"

#include "AudioFile.h"
#include "RenderError.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tovrane_render {

namespace {

// Converts the whole of `text` or throws. from_chars takes no leading space or plus sign, so " 8"
// and "+8" are refused along with empty text. A number too big for int comes back as an error in
// ec, not as a wrapped value.
int parseInt(const std::string& option, const std::string& text, int low, int high)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check catches trailing characters: "512k" parses as 512 and stops at the k, which is
    // not the end of the text.
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        throw usageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", got " + quoted(text));
    return v;
}

// Parses in the option's own type, so the bounds compare exactly. With T = float, "0.6" gives the
// same value as 0.6f and passes the lower bound; parsed as a double it would be slightly less than
// 0.6f and be refused.
template <typename T>
T parseNumber(const std::string& option, const std::string& text, T low, T high,
              const char* what = "a number")
{
    T v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The range test is written as a negated "inside" because from_chars accepts "nan", and each
    // comparison with NaN is false. Written as v < low || v > high, it would let NaN through.
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= low && v <= high)) {
        char range[64];
        // %g prints six significant digits, so the float bound 0.6f shows as 0.6 and not as
        // 0.600000024.
        std::snprintf(range, sizeof range, "%g to %g", static_cast<double>(low),
                      static_cast<double>(high));
        throw usageError(option + " takes " + what + " from " + range + ", got " + quoted(text));
    }
    return v;
}

bool isPng(const std::filesystem::path& p)
{
    // Just these two spellings count; "level.Png" is refused.
    return p.extension() == ".png" || p.extension() == ".PNG";
}

} // namespace

// Stores first, then checks. The cross-option checks run in a deliberate order: later ones
// dereference optionals or describe a case on the strength of what earlier ones have ruled out, so
// move them with care.
Options parseOptions(const std::vector<std::string>& args,
                     const std::filesystem::path& defaultPlugin)
{
    Options o;
    // Set before parsing, so an option that names another plug-in replaces the default and is not
    // overwritten by it.
    o.plugin = defaultPlugin;

    tovrane_settings::OptionTable table;
    // The handlers capture `o` by reference and the flags below hold addresses inside it, so the
    // table must not be used after `o` is gone. Handlers assign, so a repeated option overwrites
    // the earlier value.
    table.withValue = {
        {"--output", [&](const std::string& v) { o.output = v; }},
        {"-o", [&](const std::string& v) { o.output = v; }},
        {"--out-dir", [&](const std::string& v) { o.outDir = v; }},
        {"--out-ext",
         [&](const std::string& v) {
             // ".flac" and "flac" both store "flac". A lone "." becomes empty and is refused
             // below, as is a slash, which would turn part of the output's name into a folder.
             o.outExtension = !v.empty() && v.front() == '.' ? v.substr(1) : v;
             if (o.outExtension.empty() || o.outExtension.find('/') != std::string::npos)
                 throw usageError("--out-ext takes an extension such as wav or flac, got " +
                                  quoted(v));
         }},
        {"--out-type", [&](const std::string& v) { o.outType = v; }},
        {"--format",
         [&](const std::string& v) {
             // Accepted names come from sampleFormatNames(), but the message spells its list out
             // by hand; a format added there needs adding to this text and to helpText too.
             const auto& names = sampleFormatNames();
             if (std::find(names.begin(), names.end(), v) == names.end())
                 throw usageError("unknown sample format " + quoted(v) +
                                  "; --format takes float, pcm16, pcm24, pcm32 or double");
             o.sampleFormat = v;
         }},
        {"--sidechain", [&](const std::string& v) { o.sidechain = v; }},
        {"--block", [&](const std::string& v) { o.block = parseInt("--block", v, 1, 65536); }},
        {"--jobs", [&](const std::string& v) { o.jobs = parseInt("--jobs", v, 1, kMostJobs); }},
        {"--precision",
         [&](const std::string& v) {
             // Compares the text itself, so "064" and "32.0" are refused, and the choice below has
             // just two cases left to tell apart.
             if (v != "32" && v != "64")
                 throw usageError("--precision takes 32 or 64, got " + quoted(v));
             o.precision = v == "32" ? 32 : 64;
         }},
        {"--plot", [&](const std::string& v) { o.plot = v; }},
        {"--plot-dir", [&](const std::string& v) { o.plotDir = v; }},
        {"--plot-range",
         [&](const std::string& v) {
             // The literals pick the template's type: 1.0 and 100.0 make it double, as plotRange
             // is, while the f suffixes on the scales make it float.
             o.plotRange = parseNumber("--plot-range", v, 1.0, 100.0, "a number of dB");
         }},
        {"--editor-png", [&](const std::string& v) { o.editorPng = v; }},
        {"--editor-scale",
         [&](const std::string& v) {
             o.editorScale = parseNumber("--editor-scale", v, 0.6f, 2.4f);
         }},
        {"--screen-scale",
         [&](const std::string& v) { o.screenScale = parseNumber("--screen-scale", v, 1.f, 4.f); }},
    };
    // Short and long spellings point at the same bool, so either one sets it.
    table.flags = {
        {"--trim-latency", &o.trimLatency},
        {"--list-params", &o.listParams},
        {"--quiet", &o.quiet},
        {"-q", &o.quiet},
        {"--help", &o.help},
        {"-h", &o.help},
        {"--version", &o.version},
    };

    // Must come before parseArguments, which knows an option through the table alone. `o` is
    // passed as its SettingsOptions base.
    tovrane_settings::addSettingsOptions(table, o);
    for (auto& operand : tovrane_settings::parseArguments(args, table))
        o.inputs.emplace_back(operand);
    // Help and version skip the checks below, so "--help" works with no input named. A malformed
    // value elsewhere on the line still throws, as its handler has already run.
    if (o.help || o.version)
        return o;

    tovrane_settings::checkSettingsOptions(o);
    // A listing renders nothing, so it needs neither input nor output; the settings are checked
    // first because they can affect the values listed.
    if (o.listParams || o.listPresets)
        return o;
    if ((o.editorScale || o.screenScale != 1.f) && !o.editorPng)
        throw usageError("--editor-scale and --screen-scale go with --editor-png FILE");
    if (o.editorPng && !isPng(*o.editorPng))
        throw usageError("the editor picture is a PNG picture; name it with .png, got " +
                         quoted(o.editorPng->string()));
    // No input is fine when the run just saves a state or a preset or draws the editor.
    if (o.inputs.empty() && !o.stateOut && !o.savePreset && !o.editorPng)
        throw usageError("no input file (see --help)");
    // Reached without inputs only in those three cases. An output, plot or sidechain would then
    // have nothing to act on, so it is refused and not silently ignored.
    if (o.inputs.empty() && (o.output || o.outDir || o.plot || o.plotDir || o.sidechain))
        throw usageError("no input file to render (see --help)");
    if (o.output && o.outDir)
        throw usageError("use either -o FILE or --out-dir DIR, not both");
    // From here on outType implies output, which the next check relies on when it dereferences
    // o.output.
    if (o.outType && !o.output)
        throw usageError("--out-type names the format of -o; the --out-dir outputs take --out-ext");
    // "-o mix.wav --out-type flac" is refused because two formats are named; "-o mix --out-type
    // flac" and "-o - --out-type wav" pass.
    if (o.outType && !isStandardStream(*o.output) && !o.output->extension().empty())
        throw usageError(shownOutput(*o.output) +
                         " names its format by its extension; --out-type is for -o - or a name "
                         "without one");
    // The sidechain counts as a reader too: "- --sidechain -" gives 1 + 1 = 2 and is refused,
    // since the first reader would use up the stream.
    const auto fromStdin = std::count_if(o.inputs.begin(), o.inputs.end(), isStandardStream) +
                           (o.sidechain && isStandardStream(*o.sidechain) ? 1 : 0);
    if (fromStdin > 1)
        throw usageError("standard input (-) can be read once: name it as one input only");
    if (o.outDir && std::any_of(o.inputs.begin(), o.inputs.end(), isStandardStream))
        throw usageError("standard input has no name to give its output in --out-dir; use -o "
                         "FILE, or -o - for standard output");
    // Having both was refused above and having neither is refused here, so a run with inputs goes
    // on with exactly one of output and outDir.
    if (!o.inputs.empty() && !o.output && !o.outDir)
        throw usageError(
            "name the output with -o FILE, or a folder for the outputs with --out-dir DIR");
    // Several inputs written to one name would replace one another; the same reasoning applies to
    // --plot below.
    if (o.output && o.inputs.size() > 1)
        throw usageError("-o names one output but " + std::to_string(o.inputs.size()) +
                         " inputs are given; use --out-dir DIR for several");
    if (o.plot && o.inputs.size() > 1)
        throw usageError("--plot names one picture but " + std::to_string(o.inputs.size()) +
                         " inputs are given; use --plot-dir DIR for several");
    if (o.plotRange && !o.plot && !o.plotDir)
        throw usageError("--plot-range goes with --plot FILE.png or --plot-dir DIR");
    if (o.plot && !isPng(*o.plot))
        throw usageError("the plot is a PNG picture; name it with .png, got " +
                         quoted(o.plot->string()));
    return o;
}

// Joins fixed text with values taken from the code: the extension lists, kMostJobs and the shared
// settings' help. Other limits and defaults, such as 1 to 65536 and 512 for --block, are typed
// into the text and must be changed together with parseOptions and Options.
std::string helpText(const std::filesystem::path& defaultPlugin)
{
    // Raw strings keep each space and line break as typed. Pieces end in mid-line where a value is
    // inserted, so the indentation before each break is part of the layout.
    return R"(tovrane-render: put audio files through the Tovrane plug-in, as a host would.

usage:
  tovrane-render [options] INPUT -o OUTPUT
  tovrane-render [options] INPUT... --out-dir DIR
  tovrane-render --list-params
  tovrane-render --list-presets
  tovrane-render [--state-in FILE] [--set NAME=VALUE]... --state-out FILE
  tovrane-render [--preset NAME|FILE] [--set NAME=VALUE]... --save-preset FILE.vstpreset
  tovrane-render [--state-in FILE] [--set NAME=VALUE]... --editor-png FILE.png

Inputs are mono or stereo files that libsndfile reads (WAV, AIFF, FLAC, Ogg, CAF, ...),
at 1000 Hz to 768000 Hz; "-" is standard input. Each is opened once, so a pipe will do, in
any of these formats but FLAC and CAF, which libsndfile reads only from a file. Outputs
keep the input's sample rate and channels.

output
  -o, --output FILE      the output file; its extension picks the container:
                         )" +
           knownExtensions() + R"(
                         -o - writes to standard output (a pipe or a file, not a terminal)
  --out-type TYPE        the container of an -o output without an extension, such as -o -:
                         one of the extensions above. Into a pipe or a FIFO only
                         )" +
           streamingExtensions() + R"( can be written.
  --out-dir DIR          several inputs: each output is DIR/<input name>.<ext>
  --out-ext EXT          extension of the --out-dir outputs (default: wav)
  --format F             sample format: float (default), pcm16, pcm24, pcm32, double;
                         FLAC defaults to pcm24; Ogg, Opus and MP3 are encoded as such.
                         Integer formats clip samples beyond full scale; Ogg, Opus
                         and MP3 get samples limited to full scale.
  --plot FILE.png        a picture of input and output level and the gain reduction
  --plot-dir DIR         a picture per input, DIR/<input name>.png
  --plot-range DB        the gain reduction the plots show, 0 to DB dB (1 to 100), so
                         that plots of several renders compare side by side (default: one
                         range for all plots of a run, the one their largest reduction needs)
  --editor-png FILE.png  a picture of the plug-in's editor with the stored state and the
                         settings, drawn by the plug-in without a window. Its meter is at
                         rest (no reduction), or where a render left it, unless
                         --set 6=VALUE or the state gives the meter's slot a value
  --editor-scale S       the editor's draw scale, 0.6 to 2.4 (default: the one in the
                         --state-in state, else 1.2, the editor's own)
  --screen-scale N       pixels per window point, 1 to 4, as on a high-density screen
                         (default: 1)
  -q, --quiet            no progress bar and no summary; notes, warnings and errors
                         still go to stderr

plug-in
)" + tovrane_settings::settingsHelp(defaultPlugin) +
           R"(  --sidechain FILE       feed FILE to the plug-in's sidechain (aux) bus and switch
                         "External Sidechain" on (a later --set can switch it off).
                         Same sample rate as the input; a shorter key is followed by
                         silence, a longer one is cut at the input's end. A mono key
                         feeds both channels of a stereo input's sidechain.
  --state-out FILE       save the state after the settings are applied
  --list-params          list every parameter: ID, title, range, default (with
                         --state-in or --set: the value they give), units, steps and the
                         texts of stepped ones; then exit
  --version              the version of tovrane-render and of the plug-in it loads

processing
  --block N              block size of the processing calls, 1 to 65536 (default: 512)
  --jobs N               render N files at once, each in its own plug-in instance, 1 to
                         )" +
           std::to_string(kMostJobs) +
           R"( (default: the number of processor cores); the outputs are
                         the same as one at a time
  --precision 32|64      sample size of the processing calls (default: 64; the plug-in
                         computes in 64 bits at its boundary, so 32 only adds rounding)
  --trim-latency         drop the plug-in's 64 samples of latency and process 64 samples
                         of silence after the input, so the output lines up with the
                         input; by default the output is the plug-in's output as a host
                         receives it, sample for sample, the same length as the input

summary (stdout, after each file; stderr when an output goes to standard output)
  input and output peak and RMS in dBFS; the largest gain reduction: in 50 ms windows,
  how far the output's RMS falls below that of the same chain with its gain held at
  unity (a second instance with the detectors keyed from silence); time and real-time
  factor.

Every output file is written to a temporary file beside it and renamed when complete; a
device or a FIFO is written directly, and a symlink is written through. On any error
tovrane-render prints one line "tovrane-render: error: ..." and exits non-zero (2 for a
wrong command line, 1 otherwise).
)";
}

} // namespace tovrane_render
