// The factory presets: each one's measured gain reduction on its material against the
// table's figure, what each name promises, the bytes each stands for and the .vstpreset
// files the build writes from the table.
#include "RenderHarness.h"
#include "VocalPhrases.h"

#include "FactoryPresets.h"

#include <cctype>
#include <functional>
#include <regex>
#include <sstream>

using namespace render_test;
using tovrane_presets::FactoryPreset;
using tovrane_presets::Material;

namespace {

struct Measured {
    double largestDb = -1.0;
    double averageDb = -1.0;
};

// The demo material and the sung phrases, made once for the suite.
class FactoryPresets : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        std::string pattern =
            (fs::temp_directory_path() / "tovrane-preset-material-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        material_ = pattern;
        fs::create_directories(material_ / "logs");
        const std::string command =
            std::string("'") + TOVRANE_DEMO_MATERIAL + "' '" + material_.string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        writeAudio(material_ / "vocal.wav", {vocalPhrases(12.0)});
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(material_, ec);
    }

    // Renders the preset's material with the preset and `extra` arguments; the reduction
    // from the summary.
    static Measured render(const FactoryPreset& p, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args;
        switch (p.material) {
        case Material::DemoMix:
            args = {file("mix.wav")};
            break;
        case Material::DemoDrums:
            args = {file("drums.wav")};
            break;
        case Material::DemoBass:
            args = {file("bass.wav")};
            break;
        case Material::DemoBassKeyedDrums:
            args = {file("bass.wav"), "--sidechain", file("drums.wav")};
            break;
        case Material::SungPhrases:
            args = {file("vocal.wav")};
            break;
        }
        args.insert(args.end(), {"-o", file("out.wav"), "--preset", p.name});
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = runRender(args, material_ / "logs");
        EXPECT_EQ(run.status, 0) << run.err;
        static const std::regex line("gain reduction +largest ([0-9.]+) dB at [0-9.]+ s, "
                                     "average ([0-9.]+) dB");
        std::smatch m;
        Measured r;
        if (std::regex_search(run.out, m, line)) {
            r.largestDb = std::stod(m[1]);
            r.averageDb = std::stod(m[2]);
        } else if (run.out.find("gain reduction  not measured (the output is below") !=
                   std::string::npos) {
            r = {0.0, 0.0};
        } else {
            ADD_FAILURE() << "no gain reduction in the summary:\n" << run.out;
        }
        return r;
    }

    static std::string file(const char* name) { return (material_ / name).string(); }

protected:
    static fs::path material_;
};

fs::path FactoryPresets::material_;

std::string testName(const char* name)
{
    std::string r;
    for (const char* c = name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            r += *c;
    return r;
}

class EachFactoryPreset : public FactoryPresets, public ::testing::WithParamInterface<size_t> {
protected:
    const FactoryPreset& preset() const { return tovrane_presets::factoryPresets()[GetParam()]; }
};

// The table's figures, to the tenth of a dB the summary prints, with room for the last digit.
constexpr double kToleranceDb = 0.15;

TEST_P(EachFactoryPreset, ReducesAsTheTableSays)
{
    const FactoryPreset& p = preset();
    const Measured m = render(p);
    EXPECT_NEAR(m.largestDb, p.measured.largestDb, kToleranceDb) << p.name;
    EXPECT_NEAR(m.averageDb, p.measured.averageDb, kToleranceDb) << p.name;
}

TEST_P(EachFactoryPreset, StandsForItsStoredBytes)
{
    const FactoryPreset& p = preset();
    const fs::path state = material_ / (testName(p.name) + ".bin");
    // The name in any case.
    std::string shouted = p.name;
    for (auto& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Outcome run =
        runRender({"--preset", shouted, "--state-out", state.string()}, material_ / "logs");
    ASSERT_EQ(run.status, 0) << run.err;
    // The plug-in keeps every value as the table gives it: nothing is out of range or between
    // steps.
    const auto expected = tovrane_presets::storedState(p);
    EXPECT_EQ(bytesOf(state), std::vector<std::uint8_t>(expected.begin(), expected.end()));

    // The file the build wrote for it.
    const vst3host::Preset file =
        vst3host::readPreset(fs::path(TOVRANE_PRESETS_DIR) / tovrane_presets::fileName(p));
    EXPECT_EQ(file.classId, bundle()->audioEffectClass().cid);
    EXPECT_EQ(file.component, bytesOf(state));
    EXPECT_EQ(file.controller, bytesOf(state));
    ASSERT_TRUE(file.info);
    EXPECT_EQ(file.info->pluginName, bundle()->audioEffectClass().name);
    EXPECT_EQ(file.info->category, bundle()->audioEffectClass().subCategories);
    EXPECT_EQ(file.info->name, p.name);
    EXPECT_EQ(file.info->comment, p.comment);
}

INSTANTIATE_TEST_SUITE_P(Table, EachFactoryPreset,
                         ::testing::Range<size_t>(0, tovrane_presets::factoryPresets().size()),
                         [](const auto& info) {
                             return testName(tovrane_presets::factoryPresets()[info.param].name);
                         });

const FactoryPreset& named(const char* name)
{
    const FactoryPreset* p = tovrane_presets::findFactoryPreset(name);
    if (!p)
        throw std::runtime_error(std::string("no factory preset ") + name);
    return *p;
}

// What each name promises, checked by rendering: the table's figures alone could drift
// away from the names.
struct Promise {
    const char* name;
    std::function<void(const FactoryPreset&, const Measured&)> check;
};

const Promise kPromises[] = {
    {"Vocal Leveller",
     [](const FactoryPreset&, const Measured& m) {
         // Gentle: a few dB on average, never a squash.
         EXPECT_GE(m.averageDb, 1.5);
         EXPECT_LE(m.averageDb, 4.0);
         EXPECT_LE(m.largestDb, 8.0);
     }},
    {"Vocal Upfront",
     [](const FactoryPreset&, const Measured& m) {
         // Firmer than the leveller on the same voice.
         const Measured leveller = FactoryPresets::render(named("Vocal Leveller"));
         EXPECT_GE(m.averageDb, leveller.averageDb + 2.0);
         EXPECT_GE(m.averageDb, 4.0);
     }},
    {"Slow Leveller",
     [](const FactoryPreset& p, const Measured& m) {
         EXPECT_GE(p.timeConstant, 3); // "0.8ms - 5sec" or an Auto release
         EXPECT_GE(m.averageDb, 1.5);
         EXPECT_LE(m.averageDb, 4.0);
     }},
    {"Bass Leveller",
     [](const FactoryPreset& p, const Measured& m) {
         EXPECT_EQ(p.sidechainFilter, 0.0) << "a bass's detector must hear its low end";
         EXPECT_GE(m.averageDb, 2.0);
         EXPECT_LE(m.averageDb, 6.0);
     }},
    {"Bass Ducked by Kick",
     [](const FactoryPreset& p, const Measured& m) {
         // Keyed: the drums on the sidechain duck it deeply; without them nothing happens.
         EXPECT_TRUE(p.externalSidechain);
         EXPECT_GE(m.largestDb, 10.0);
         const Measured unkeyed = FactoryPresets::render(FactoryPreset{
             .name = p.name, .comment = "", .material = Material::DemoBass, .measured = {}});
         EXPECT_EQ(unkeyed.largestDb, 0.0);
     }},
    {"Drum Bus Glue",
     [](const FactoryPreset&, const Measured& m) {
         EXPECT_GE(m.averageDb, 1.5);
         EXPECT_LE(m.averageDb, 4.0);
     }},
    {"Drum Pump",
     [](const FactoryPreset&, const Measured& m) {
         // Deep, and moving with the beat: the gain swings well above its average.
         EXPECT_GE(m.largestDb, 8.0);
         EXPECT_GE(m.largestDb - m.averageDb, 3.0);
     }},
    {"Parallel Drum Smash",
     [](const FactoryPreset& p, const Measured& m) {
         // The compressed part is smashed; blended at low Mix, what one hears is much less so.
         EXPECT_LE(p.mix, 50.0);
         const Measured wet = FactoryPresets::render(p, {"--set", "Mix=100"});
         EXPECT_GE(wet.largestDb, 15.0);
         EXPECT_LE(m.largestDb, wet.largestDb / 2.0);
     }},
    {"Mix Bus Glue",
     [](const FactoryPreset&, const Measured& m) {
         EXPECT_GE(m.averageDb, 1.0);
         EXPECT_LE(m.averageDb, 3.0);
     }},
    {"De-Thumped Mix Bus",
     [](const FactoryPreset& p, const Measured& m) {
         // The filter is what keeps the low end from pumping: without it the same settings
         // reduce far more.
         EXPECT_GE(p.sidechainFilter, 150.0);
         const Measured thumping = FactoryPresets::render(p, {"--set", "Sidechain Filter=0"});
         EXPECT_LE(m.averageDb, 0.7 * thumping.averageDb);
         EXPECT_LE(m.largestDb, 0.7 * thumping.largestDb);
     }},
    {"Mastering Touch",
     [](const FactoryPreset&, const Measured& m) {
         EXPECT_GE(m.averageDb, 0.5);
         EXPECT_LE(m.averageDb, 1.5);
         EXPECT_LE(m.largestDb, 3.0);
     }},
    {"Colour Only",
     [](const FactoryPreset&, const Measured& m) {
         EXPECT_EQ(m.largestDb, 0.0);
         EXPECT_EQ(m.averageDb, 0.0);
     }},
};

TEST_F(FactoryPresets, KeepWhatTheirNamesPromise)
{
    for (auto& p : tovrane_presets::factoryPresets())
        EXPECT_TRUE(std::any_of(std::begin(kPromises), std::end(kPromises),
                                [&](const Promise& x) { return std::string(x.name) == p.name; }))
            << "no promise is checked for " << p.name;
    for (auto& promise : kPromises) {
        SCOPED_TRACE(promise.name);
        const FactoryPreset& p = named(promise.name);
        promise.check(p, render(p));
    }
}

TEST_F(FactoryPresets, ColourOnlyLeavesEvenFullScaleUnreduced)
{
    // The loudest material a track can hold: full-scale peaks.
    const FactoryPreset& p = named("Colour Only");
    writeAudio(material_ / "full.wav", material(2, 96000, 3, 1.0));
    const Outcome run = runRender({file("full.wav"), "-o", file("out.wav"), "--preset", p.name},
                                  material_ / "logs");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("largest 0.0 dB"), std::string::npos) << run.out;
}

TEST_F(FactoryPresets, TheBuildWritesOneFilePerPreset)
{
    std::set<std::string> expected;
    for (auto& p : tovrane_presets::factoryPresets())
        expected.insert(tovrane_presets::fileName(p));
    EXPECT_EQ(listing(TOVRANE_PRESETS_DIR), expected);
    EXPECT_GE(expected.size(), 10u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(bundle()->audioEffectClass().cid[i],
                  static_cast<char>(tovrane_presets::kClassId[i]));
}

// Runs a command through the shell with `environment` set; its exit status.
int runWith(const std::string& environment, const std::string& command)
{
    const std::string line = "env " + environment + " " + command + " > /dev/null 2>&1";
    return std::system(line.c_str());
}

TEST_F(FactoryPresets, AreInstalledWhereHostsLook)
{
    std::set<std::string> files;
    for (auto& p : tovrane_presets::factoryPresets())
        files.insert(tovrane_presets::fileName(p));
    const std::string cmake = std::string("'") + TOVRANE_CMAKE + "'";

    // Packagers: cmake --install under DESTDIR.
    const fs::path root = material_ / "destdir";
    ASSERT_EQ(runWith("DESTDIR='" + root.string() + "'",
                      cmake + " --install '" + TOVRANE_BINARY_DIR + "' --prefix /usr"),
              0);
    EXPECT_EQ(listing(root / "usr/share/vst3/presets/Quillhaven/Tovrane"), files);
    EXPECT_TRUE(fs::is_directory(root / "usr/lib/vst3/Tovrane.vst3"));

    // A user: install-vst3's script, twice, beside a preset of the user's own.
    const fs::path home = material_ / "home";
    const fs::path folder = home / ".vst3/presets/Quillhaven/Tovrane";
    fs::create_directories(folder);
    std::ofstream(folder / "Mine.vstpreset") << "the user's";
    const std::string script = cmake + " -DBUNDLE='" + TOVRANE_BUNDLE + "' -DPRESETS='" +
                               TOVRANE_PRESETS_DIR + "' -P '" + TOVRANE_SOURCE_DIR +
                               "/cmake/InstallUserBundle.cmake'";
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(runWith("HOME='" + home.string() + "'", script), 0);
    files.insert("Mine.vstpreset");
    EXPECT_EQ(listing(folder), files);
    EXPECT_EQ(slurp(folder / "Mine.vstpreset"), "the user's");
    EXPECT_EQ(slurp(folder / "Drum Pump.vstpreset"),
              slurp(fs::path(TOVRANE_PRESETS_DIR) / "Drum Pump.vstpreset"));
    EXPECT_TRUE(fs::is_directory(home / ".vst3/Tovrane.vst3"));
}

TEST_F(FactoryPresets, AreListedWithTheirComments)
{
    const Outcome run = runRender({"--list-presets"}, material_ / "logs");
    ASSERT_EQ(run.status, 0) << run.err;
    // The comments are wrapped: compare with runs of white space as one space.
    const std::string flat = std::regex_replace(run.out, std::regex("\\s+"), " ");
    for (auto& p : tovrane_presets::factoryPresets()) {
        EXPECT_NE(run.out.find(std::string("\n") + p.name + "\n"), std::string::npos) << p.name;
        EXPECT_NE(flat.find(p.comment), std::string::npos) << p.comment;
    }
    // Every line fits a terminal.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 100u) << line;
}

} // namespace
