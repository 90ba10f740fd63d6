// Presets on tovrane-render's command line: --preset by name or file, --state-in with a
// .vstpreset, --save-preset that loads back to the same bytes, and every preset file the
// renderer refuses, with nothing written.
#include "RenderHarness.h"

#include "FactoryPresets.h"

#include <functional>

using namespace render_test;

namespace {

constexpr size_t kFrames = 12000;

// Read from the bundle once and kept in a static, so the returned reference stays valid for the
// whole run. Presets are built with this id, and saved ones are checked against it.
const vst3host::ClassId& tovraneClass()
{
    static const vst3host::ClassId id = bundle()->audioEffectClass().cid;
    return id;
}

// The expected bytes come straight from the preset table, not from a run of the renderer, so a
// comparison with them tests the renderer. The lookup's result is dereferenced as it comes, so
// name must be that of a factory preset.
std::vector<std::uint8_t> factoryBytes(const char* name)
{
    const auto state = tovrane_presets::storedState(*tovrane_presets::findFactoryPreset(name));
    return std::vector<std::uint8_t>(state.begin(), state.end());
}

void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before a renderer started next opens it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Sets only the class and the component state. With no controller state and no info, the component
// is the sole chunk of the encoded file, which the ChunkPastTheEnd case relies on.
vst3host::Preset presetOf(std::vector<std::uint8_t> component)
{
    vst3host::Preset p;
    p.classId = tovraneClass();
    p.component = std::move(component);
    return p;
}

class PresetOptions : public RenderTest {
protected:
    // Runs the renderer without an audio input, just to store the state that args lead to, and
    // returns the stored bytes. The check inside is EXPECT because ASSERT cannot be used in a
    // function that returns a value; a failed run is reported and the caller carries on.
    std::vector<std::uint8_t> stateOf(std::vector<std::string> args, const char* name = "s.bin")
    {
        args.insert(args.end(), {"--state-out", (work / name).string()});
        const Outcome run = runRender(args, logs);
        EXPECT_EQ(run.status, 0) << run.err;
        return bytesOf(work / name);
    }
    std::string at(const char* name) const { return (work / name).string(); }
};

TEST_F(PresetOptions, APresetIsNamedInAnyCaseOrGivenAsAFile)
{
    const auto glue = factoryBytes("Mix Bus Glue");
    EXPECT_EQ(stateOf({"--preset", "mix bus glue"}), glue);
    EXPECT_EQ(stateOf({"--preset", "MIX BUS GLUE"}), glue);
    // A file: a path, or a name ending in .vstpreset.
    const fs::path installed =
        fs::path(TOVRANE_PRESETS_DIR) /
        tovrane_presets::fileName(*tovrane_presets::findFactoryPreset("Mix Bus Glue"));
    EXPECT_EQ(stateOf({"--preset", installed.string()}), glue);
    // The upper-case extension shows that the ending is matched in any case too.
    fs::copy_file(installed, work / "Mix Bus Glue.VSTPRESET");
    {
        // Relative to the working folder, as a user types it.
        const fs::path previous = fs::current_path();
        // The current folder belongs to the whole process, so it has to be put back for what runs
        // afterwards. The check in between does not end the test when it fails, so the line that
        // restores it is still reached.
        fs::current_path(work);
        EXPECT_EQ(stateOf({"--preset", "Mix Bus Glue.VSTPRESET"}), glue);
        fs::current_path(previous);
    }
    // --state-in recognises a preset by its contents, whatever its name.
    fs::copy_file(installed, work / "glue.bin");
    EXPECT_EQ(stateOf({"--state-in", at("glue.bin")}), glue);
}

TEST_F(PresetOptions, SettingsComeAfterThePreset)
{
    auto expected = factoryBytes("Drum Pump");
    const double mix = 40.0;
    // Mix is the sixth of the 8-byte values that start at byte 12: 12 + 8 * 5 = 52, so bytes 52 to
    // 59 become 40.0, the plain value and not a normalized one. Offset 52 is no multiple of 8,
    // hence memcpy and not a write through a double pointer.
    std::memcpy(expected.data() + 12 + 8 * 5, &mix, 8);
    // --set stands before --preset here and after it in the render below; both must give the same
    // result, so the order on the command line does not matter.
    EXPECT_EQ(stateOf({"--set", "Mix=40", "--preset", "Drum Pump"}), expected);

    // The render itself takes the preset's settings, as a host that loaded it would.
    const Channels main = material(2, kFrames, 31);
    writeAudio(work / "in.wav", main);
    ASSERT_EQ(
        runRender({at("in.wav"), "-o", at("out.wav"), "--preset", "Drum Pump", "--set", "Mix=40"},
                  logs)
            .status,
        0);
    // The reference is rendered directly from the same audio and the expected state, then rounded
    // to float to match the samples read back from the file. A first difference of -1 means there
    // is none.
    Direct d;
    d.main = main;
    d.state = expected;
    EXPECT_EQ(
        firstDifference(readAudio(work / "out.wav").channels, roundedToFloat(renderDirect(d))), -1);
}

TEST_F(PresetOptions, ASavedPresetLoadsBackToTheSameBytes)
{
    writeAudio(work / "in.wav", material(2, kFrames, 32));
    const std::vector<std::string> settings{"--preset", "Vocal Leveller", "--set",
                                            "Mix=70",   "--set",          "Output=-1.5 dB"};
    const auto state = stateOf(settings);
    // Pins the size, so that the comparisons below cannot succeed on two empty results.
    ASSERT_EQ(state.size(), 96u);

    // Without audio and after a render, with its name given or taken from the file.
    std::vector<std::string> save = settings;
    // No --preset-name here: the name must come from the file name without its extension, "Soft
    // Voice".
    save.insert(save.end(), {"--save-preset", at("Soft Voice.vstpreset")});
    ASSERT_EQ(runRender(save, logs).status, 0);
    // The name holds characters that XML reserves, so it comes back unchanged only if it is
    // escaped on saving and unescaped on reading.
    std::vector<std::string> render{
        at("in.wav"),    "-o",           at("out.wav"), "--save-preset", at("named.vstpreset"),
        "--preset-name", "Voice & <Air>"};
    render.insert(render.end(), settings.begin(), settings.end());
    const Outcome rendered = runRender(render, logs);
    ASSERT_EQ(rendered.status, 0) << rendered.err;

    for (const auto& [file, name] :
         {std::pair<const char*, const char*>{"Soft Voice.vstpreset", "Soft Voice"},
          {"named.vstpreset", "Voice & <Air>"}}) {
        SCOPED_TRACE(file);
        const vst3host::Preset p = vst3host::readPreset(work / file);
        EXPECT_EQ(p.classId, tovraneClass());
        EXPECT_EQ(p.component, state);
        EXPECT_EQ(p.controller, state);
        ASSERT_TRUE(p.info);
        EXPECT_EQ(p.info->name, name);
        EXPECT_EQ(p.info->pluginName, "Tovrane");
        EXPECT_EQ(p.info->category, "Fx|Dynamics");
        // Loaded back by either option, it gives the same stored bytes.
        EXPECT_EQ(stateOf({"--preset", at(file)}, "back1.bin"), state);
        // A second file name, so that this run cannot pass on the bytes the run before left
        // behind.
        EXPECT_EQ(stateOf({"--state-in", at(file)}, "back2.bin"), state);
        // And a host that loads it gets them too.
        auto plugin = vst3host::Plugin::create(bundle());
        // A new instance for each file, given the component state first and the controller state
        // second, the order in which a VST3 host restores them.
        ASSERT_EQ(plugin->setState(p.component), Steinberg::kResultOk);
        ASSERT_EQ(plugin->setControllerState(*p.controller), Steinberg::kResultOk);
        EXPECT_EQ(plugin->getState(), state);
    }
}

TEST_F(PresetOptions, HelpNamesThePresetOptionsAndJobs)
{
    const Outcome run = runRender({"--help"}, logs);
    ASSERT_EQ(run.status, 0);
    for (const char* option : {"--preset NAME|FILE", "--list-presets",
                               "--save-preset FILE.vstpreset", "--preset-name", "--jobs N"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// One refusal: how to set the folder up, what to run and what must come of it. In the cases below
// the status is 1 when a preset file is missing or unusable and 2 when the command line itself is
// refused.
struct RefusedCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    std::function<void(const fs::path& work)> make; // writes work/p.vstpreset, or more
    std::vector<std::string> args;                  // "@" stands for the work folder
    const char* message;
    int status;
};

class RefusedPresets : public PresetOptions, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPresets, SayWhyAndWriteNothing)
{
    const RefusedCase& c = GetParam();
    writeAudio(work / "in.wav", material(2, 4000, 33));
    c.make(work);
    // Listed after make has run, so the case's own files count as present and only something the
    // renderer adds or removes shows up.
    const auto before = listing(work);
    const Outcome run = runRender(inFolder(c.args, work), logs);
    expectCleanFailure(run, c.status, c.message, before, work);
}

void writeTestPreset(const fs::path& work, const vst3host::Preset& p)
{
    writeBytes(work / "p.vstpreset", vst3host::encodePreset(p));
}

// Asks for audio, a state file and a saved preset together, so a refusal has to hold back all
// three kinds of output.
const std::vector<std::string> kRenderWithPreset{
    "@/in.wav",    "-o",      "@/out.wav",     "--preset",         "@/p.vstpreset",
    "--state-out", "@/s.bin", "--save-preset", "@/saved.vstpreset"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPresets,
    ::testing::Values(
        RefusedCase{"Truncated",
                    [](const fs::path& w) {
                        auto b = vst3host::encodePreset(presetOf(factoryBytes("Drum Pump")));
                        // The component data starts at byte 48, and with a state of 96 bytes the
                        // chunk list would follow at 144. Cutting at 100 keeps the header whole
                        // but leaves its list offset pointing past the end.
                        b.resize(100);
                        writeBytes(w / "p.vstpreset", b);
                    },
                    kRenderWithPreset, "p.vstpreset: the chunk list's offset", 1},
        RefusedCase{"ChunkPastTheEnd",
                    [](const fs::path& w) {
                        auto b = vst3host::encodePreset(presetOf(factoryBytes("Drum Pump")));
                        const std::int64_t huge = 1 << 30;
                        // The file ends with the chunk list, whose last 8 bytes are the size of
                        // its last entry. That entry is 'Comp', the only chunk, so its offset
                        // stays 48 while its size becomes 1 << 30 = 1073741824, the figures in the
                        // message.
                        std::memcpy(b.data() + b.size() - 8, &huge, 8);
                        writeBytes(w / "p.vstpreset", b);
                    },
                    kRenderWithPreset, "'Comp' chunk (offset 48, 1073741824 bytes) reaches past",
                    1},
        RefusedCase{"AnotherPlugin",
                    [](const fs::path& w) {
                        vst3host::Preset p = presetOf(factoryBytes("Drum Pump"));
                        // The changed first byte shows up as the leading 12 of the class in the
                        // message; the info added next supplies the plug-in name quoted there.
                        p.classId[0] = 0x12;
                        p.info = vst3host::PresetInfo{"ReaComp", "Fx", "Vox", ""};
                        writeTestPreset(w, p);
                    },
                    kRenderWithPreset, "it is a preset for \"ReaComp\" (class 12AEE70D", 1},
        RefusedCase{"AnotherPluginByStateIn",
                    [](const fs::path& w) {
                        vst3host::Preset p = presetOf(factoryBytes("Drum Pump"));
                        // Only the last of the 16 bytes differs, so the whole id has to be
                        // compared. Without info there is no name to quote, and the message speaks
                        // of another plug-in.
                        p.classId[15] = 'X';
                        writeTestPreset(w, p);
                    },
                    {"@/in.wav", "-o", "@/out.wav", "--state-in", "@/p.vstpreset"},
                    "a preset for another plug-in",
                    1},
        RefusedCase{"StateThePluginRefuses",
                    [](const fs::path& w) {
                        // The file is well formed and has the right class, so the refusal can come
                        // only from the plug-in, when it is handed these five bytes.
                        writeTestPreset(w, presetOf({1, 2, 3, 4, 5}));
                    },
                    kRenderWithPreset, "the plug-in refuses the stored state of the preset", 1},
        RefusedCase{
            "RawStateAsPreset",
            [](const fs::path& w) { writeBytes(w / "p.vstpreset", factoryBytes("Drum Pump")); },
            kRenderWithPreset, "is not a .vstpreset file", 1},
        RefusedCase{"MissingFile",
                    [](const fs::path&) {},
                    {"--preset", "@/none.vstpreset", "--state-out", "@/s.bin"},
                    "none.vstpreset: no such file",
                    1},
        RefusedCase{"UnknownName",
                    [](const fs::path&) {},
                    {"--preset", "Glue", "--state-out", "@/s.bin"},
                    "no factory preset is named \"Glue\"; they are Vocal Leveller",
                    2},
        RefusedCase{"PresetAndStateIn",
                    [](const fs::path& w) { writeBytes(w / "s.bin", factoryBytes("Drum Pump")); },
                    {"--preset", "Drum Pump", "--state-in", "@/s.bin", "--state-out", "@/o.bin"},
                    "use either --preset or --state-in",
                    2},
        RefusedCase{"SavedWithoutExtension",
                    [](const fs::path&) {},
                    {"--preset", "Drum Pump", "--save-preset", "@/saved.bin"},
                    "name the --save-preset file so",
                    2},
        RefusedCase{"NameWithoutSave",
                    [](const fs::path&) {},
                    {"--preset", "Drum Pump", "--preset-name", "x", "--state-out", "@/s.bin"},
                    "--preset-name goes with --save-preset",
                    2},
        RefusedCase{
            "SaveOverThePreset",
            [](const fs::path& w) { writeTestPreset(w, presetOf(factoryBytes("Drum Pump"))); },
            {"--preset", "@/p.vstpreset", "--save-preset", "@/p.vstpreset"},
            "would replace an input",
            2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
