/*
 * Turns the command line into an Options value and produces the help text that describes it.
 * parseOptions first walks the arguments, filling fields through two lookup tables, and then
 * compares the filled fields with one another; the second step has to wait for the whole line
 * because options may come in any order. The helpers before it check single values. A refused
 * command line leaves as an exception made by usageError. The ranges, defaults and format names
 * appear again as prose in helpText, so a change to the parser needs a matching change there.
 */
#include "Options.h"

#include "AudioFile.h"
#include "RenderError.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

namespace tovrane_render {

namespace {

// The bounds are inclusive, and the whole text has to be the number: "512x" stops the conversion
// before the end and is refused. from_chars skips no blanks and takes no plus sign, so " 512" and
// "+512" are refused too.
int parseInt(const std::string& option, const std::string& text, int low, int high)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number too large for int comes back as an error code with v still 0, so ec has to be
    // tested as well as the range.
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        throw usageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", got " + quoted(text));
    return v;
}

// Text and bounds are both rounded to float, so "0.6" converts to the same value as the literal
// 0.6f and the bound itself is accepted.
float parseScale(const std::string& option, const std::string& text, float low, float high)
{
    float v = 0.f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also reads "nan", and a NaN fails every comparison. Negating the in-range test
    // refuses it, whereas v < low || v > high would let it through.
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= low && v <= high)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw usageError(option + " takes a number from " + range + ", got " + quoted(text));
    }
    return v;
}

// Accepts two spellings of the extension, so "a.Png" is not taken for a PNG name.
bool isPng(const std::filesystem::path& p)
{
    return p.extension() == ".png" || p.extension() == ".PNG";
}

} // namespace

// Builds the result field by field; a repeated option overwrites its earlier value, except --set,
// which collects its values in order. The first error found ends the parse.
Options parseOptions(const std::vector<std::string>& args,
                     const std::filesystem::path& defaultPlugin)
{
    Options o;
    o.plugin = defaultPlugin;

    using Setter = std::function<void(const std::string&)>;
    // The setters hold a reference to the local o, and so must not outlive this call. Each gets
    // the value as text, and those that can refuse it throw from inside the call.
    const std::map<std::string, Setter> withValue{
        {"--output", [&](const std::string& v) { o.output = v; }},
        {"-o", [&](const std::string& v) { o.output = v; }},
        {"--out-dir", [&](const std::string& v) { o.outDir = v; }},
        {"--out-ext",
         [&](const std::string& v) {
             // Both "flac" and ".flac" store "flac". A lone "." becomes empty and is refused
             // below, as is a slash, which would put the output in another folder. The message
             // quotes the text as typed.
             o.outExtension = !v.empty() && v.front() == '.' ? v.substr(1) : v;
             if (o.outExtension.empty() || o.outExtension.find('/') != std::string::npos)
                 throw usageError("--out-ext takes an extension such as wav or flac, got " +
                                  quoted(v));
         }},
        {"--format",
         [&](const std::string& v) {
             // The accepted names come from the audio code's own list, but the message spells them
             // out, so a new format has to be added to both.
             const auto& names = sampleFormatNames();
             if (std::find(names.begin(), names.end(), v) == names.end())
                 throw usageError("unknown sample format " + quoted(v) +
                                  "; --format takes float, pcm16, pcm24, pcm32 or double");
             o.sampleFormat = v;
         }},
        {"--sidechain", [&](const std::string& v) { o.sidechain = v; }},
        {"--set", [&](const std::string& v) { o.settings.push_back(v); }},
        {"--state-in", [&](const std::string& v) { o.stateIn = v; }},
        {"--state-out", [&](const std::string& v) { o.stateOut = v; }},
        {"--block", [&](const std::string& v) { o.block = parseInt("--block", v, 1, 65536); }},
        {"--precision",
         [&](const std::string& v) {
             if (v != "32" && v != "64")
                 throw usageError("--precision takes 32 or 64, got " + quoted(v));
             o.precision = v == "32" ? 32 : 64;
         }},
        {"--plot", [&](const std::string& v) { o.plot = v; }},
        {"--plot-dir", [&](const std::string& v) { o.plotDir = v; }},
        {"--plugin", [&](const std::string& v) { o.plugin = v; }},
        {"--editor-png", [&](const std::string& v) { o.editorPng = v; }},
        {"--editor-scale",
         [&](const std::string& v) {
             o.editorScale = parseScale("--editor-scale", v, 0.6f, 2.4f);
         }},
        {"--screen-scale",
         [&](const std::string& v) { o.screenScale = parseScale("--screen-scale", v, 1.f, 4.f); }},
    };
    // Flags point straight at their bool in o. Long and short spellings share one target, so
    // giving both is harmless.
    const std::map<std::string, bool*> flags{
        {"--host-bypass", &o.hostBypass},
        {"--trim-latency", &o.trimLatency},
        {"--list-params", &o.listParams},
        {"--quiet", &o.quiet},
        {"-q", &o.quiet},
        {"--help", &o.help},
        {"-h", &o.help},
    };

    bool optionsEnded = false;
    // The index is advanced inside the body too, when an option takes the next argument as its
    // value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" counts as an input name, and after "--" so does whatever follows, which is
        // how a file whose name begins with a dash can be given. The emptiness test comes before
        // a[0] is looked at.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (a.empty())
                throw usageError("an empty file name");
            o.inputs.emplace_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> value;
        // Only arguments beginning with two dashes are split, and at the first equals sign:
        // "--set=Output=-3" gives the name "--set" and the value "Output=-3". "-o=x" stays whole
        // and ends as an unknown option.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        // Flags are looked up before value options, so they never consume the next argument;
        // "--quiet=1" is an error rather than being ignored.
        if (auto f = flags.find(name); f != flags.end()) {
            if (value)
                throw usageError(name + " takes no value");
            *f->second = true;
            continue;
        }
        auto s = withValue.find(name);
        if (s == withValue.end())
            throw usageError("unknown option " + name + " (see --help)");
        if (!value) {
            if (i + 1 >= args.size())
                throw usageError(name + " needs a value (see --help)");
            // The next argument is taken as it stands, even when it begins with a dash. Negative
            // numbers need this, but it also means that "-o -q" names an output "-q" and does not
            // set quiet.
            value = args[++i];
        }
        s->second(*value);
    }
    // Help skips the checks below, so "--help" works without an input. Errors met in the loop have
    // already been thrown by now, so an unknown option beside --help is still reported.
    if (o.help)
        return o;

    if (o.listParams)
        return o;
    // editorScale is optional, so its presence shows that it was given; screenScale is a plain
    // float and is compared with its default.
    if ((o.editorScale || o.screenScale != 1.f) && !o.editorPng)
        throw usageError("--editor-scale and --screen-scale go with --editor-png FILE");
    if (o.editorPng && !isPng(*o.editorPng))
        throw usageError("the editor picture is a PNG picture; name it with .png, got " +
                         quoted(o.editorPng->string()));
    // Saving a state and drawing the editor are complete jobs without audio, so either one excuses
    // the lack of inputs.
    if (o.inputs.empty() && !o.stateOut && !o.editorPng)
        throw usageError("no input file (see --help)");
    // Reached without inputs only for those two jobs; options that matter only to a render are
    // then refused instead of being silently dropped.
    if (o.inputs.empty() && (o.output || o.outDir || o.plot || o.plotDir || o.sidechain))
        throw usageError("no input file to render (see --help)");
    if (o.output && o.outDir)
        throw usageError("use either -o FILE or --out-dir DIR, not both");
    // An input needs a destination even when --state-out or --editor-png is also given. Together
    // with the check before it, this leaves exactly one of output and outDir set whenever there
    // are inputs.
    if (!o.inputs.empty() && !o.output && !o.outDir)
        throw usageError(
            "name the output with -o FILE, or a folder for the outputs with --out-dir DIR");
    // One file name cannot serve several inputs: each render would replace the one before it. The
    // same holds for --plot below.
    if (o.output && o.inputs.size() > 1)
        throw usageError("-o names one output but " + std::to_string(o.inputs.size()) +
                         " inputs are given; use --out-dir DIR for several");
    if (o.plot && o.inputs.size() > 1)
        throw usageError("--plot names one picture but " + std::to_string(o.inputs.size()) +
                         " inputs are given; use --plot-dir DIR for several");
    if (o.plot && !isPng(*o.plot))
        throw usageError("the plot is a PNG picture; name it with .png, got " +
                         quoted(o.plot->string()));
    return o;
}

std::string helpText(const std::filesystem::path& defaultPlugin)
{
    // The raw string is broken off twice to insert the known extensions and the default plug-in
    // path. The third piece starts with the parenthesis that closes "(default: ". Inside the text,
    // a closing parenthesis directly followed by a double quote would end the literal early.
    return R"(tovrane-render: put audio files through the Tovrane plug-in, as a host would.

usage:
  tovrane-render [options] INPUT -o OUTPUT
  tovrane-render [options] INPUT... --out-dir DIR
  tovrane-render --list-params
  tovrane-render [--state-in FILE] [--set NAME=VALUE]... --state-out FILE
  tovrane-render [--state-in FILE] [--set NAME=VALUE]... --editor-png FILE.png

Inputs are mono or stereo files that libsndfile reads (WAV, AIFF, FLAC, Ogg, CAF, ...),
at 1000 Hz to 768000 Hz; each is opened once, so a pipe will do. Outputs keep the input's
sample rate and channels.

output
  -o, --output FILE      the output file; its extension picks the container:
                         )" +
           knownExtensions() + R"(
  --out-dir DIR          several inputs: each output is DIR/<input name>.<ext>
  --out-ext EXT          extension of the --out-dir outputs (default: wav)
  --format F             sample format: float (default), pcm16, pcm24, pcm32, double;
                         FLAC defaults to pcm24; Ogg, Opus and MP3 are encoded as such.
                         Integer formats clip samples beyond full scale; Ogg, Opus
                         and MP3 get samples limited to full scale.
  --plot FILE.png        a picture of input and output level and the gain reduction
  --plot-dir DIR         a picture per input, DIR/<input name>.png
  --editor-png FILE.png  a picture of the plug-in's editor as it opens with the stored
                         state and the settings (drawn by the plug-in, without a window;
                         the meter shows the value of its parameter, 0 unless set)
  --editor-scale S       the editor's draw scale, 0.6 to 2.4 (default: the one in the
                         --state-in state, else 1.2, the editor's own)
  --screen-scale N       pixels per window point, 1 to 4, as on a high-density screen
                         (default: 1)
  -q, --quiet            no progress bar, no summary (errors still print)

plug-in
  --plugin PATH          the .vst3 bundle (default: )" +
           defaultPlugin.string() + R"()
  --set NAME=VALUE       set a parameter, by title (any case) or ID, to a plain value
                         (units optional: "Output=-3 dB") or a display text
                         ("Time Constant=0.4ms - Auto"); repeatable, applied in order
  --sidechain FILE       feed FILE to the plug-in's sidechain (aux) bus and switch
                         "External Sidechain" on (a later --set can switch it off).
                         Same sample rate as the input; a shorter key is followed by
                         silence, a longer one is cut at the input's end. A mono key
                         feeds both channels of a stereo input's sidechain.
  --host-bypass          engage the host's bypass (parameter 65536): the input passes
                         through, delayed by the plug-in's latency
  --state-in FILE        restore a stored state (the plug-in's bytes) before --set
  --state-out FILE       save the state after the settings are applied
  --list-params          list every parameter: ID, title, range, default, units,
                         steps and the texts of stepped ones; then exit

processing
  --block N              block size of the processing calls, 1 to 65536 (default: 512)
  --precision 32|64      sample size of the processing calls (default: 64; the plug-in
                         computes in 64 bits at its boundary, so 32 only adds rounding)
  --trim-latency         drop the plug-in's 64 samples of latency and process 64 samples
                         of silence after the input, so the output lines up with the
                         input; by default the output is the plug-in's output as a host
                         receives it, sample for sample, the same length as the input

summary (stdout, after each file)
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
