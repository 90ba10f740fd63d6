// Loading bundles: the errors a host reports, and the factory of a working module.
#include "vst3host/Error.h"
#include "vst3host/HostApplication.h"
#include "vst3host/Module.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Steinberg;
using namespace vst3host;

namespace {

std::filesystem::path fake(const char* name)
{
    return std::filesystem::path(FAKE_BUNDLES) / (std::string(name) + ".vst3");
}

template <class F>
F fn(const Module& m, const char* name)
{
    return reinterpret_cast<F>(m.symbol(name));
}

} // namespace

TEST(ModuleLoading, ReportsWhatIsWrongWithABundle)
{
    struct Case {
        std::filesystem::path bundle;
        LoadOptions options;
        ErrorKind kind;
        const char* messagePart;
    };
    LoadOptions strict;
    strict.requireModuleEntry = true;
    const Case cases[] = {
        {fake("Missing"), {}, ErrorKind::BundleMissing, "Missing.vst3"},
        {fake("FakeGain") / "Contents" / "x86_64-linux" / "FakeGain.so",
         {},
         ErrorKind::BundleMissing,
         "FakeGain.so"},
        {fake("Empty"), {}, ErrorKind::LibraryMissing, "Empty.so"},
        {fake("NotElf"), {}, ErrorKind::LoadFailed, "NotElf.so: "},
        {fake("FakeNoFactory"), {}, ErrorKind::EntryPointMissing, "'GetPluginFactory'"},
        {fake("FakeNoEntry"), strict, ErrorKind::EntryPointMissing, "'ModuleEntry'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.string());
        try {
            Module::load(c.bundle, c.options);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST(ModuleLoading, DlopenFailureCarriesTheLoadersText)
{
    try {
        Module::load(fake("NotElf"));
        FAIL();
    } catch (const Error& e) {
        // The dynamic loader's own words follow the path.
        EXPECT_NE(std::string(e.what()).find("invalid ELF header"), std::string::npos) << e.what();
    }
}

TEST(ModuleLoading, LibraryPathFollowsTheBundleStem)
{
    EXPECT_EQ(Module::libraryPath("/x/Tovrane.vst3"),
              "/x/Tovrane.vst3/Contents/x86_64-linux/Tovrane.so");
    EXPECT_EQ(Module::libraryPath("/x/Tovrane.vst3/"),
              "/x/Tovrane.vst3/Contents/x86_64-linux/Tovrane.so");
}

TEST(ModuleLoading, ModuleWithoutEntryPointsLoadsUnlessStrict)
{
    auto m = Module::load(fake("FakeNoEntry"));
    EXPECT_FALSE(m->hasModuleEntry());
    EXPECT_EQ(m->classes().size(), 2u);
}

TEST(ModuleLoading, EntersOnLoadAndExitsOnUnload)
{
    int exits = 0;
    {
        auto m = Module::load(fake("FakeGain"));
        EXPECT_TRUE(m->hasModuleEntry());
        fn<void (*)(int*)>(*m, "FakeSetExitCounter")(&exits);
        EXPECT_EQ(fn<int (*)()>(*m, "FakeEntries")(), 1);
        // The host holds exactly the one reference GetPluginFactory gave, plus its queries.
        EXPECT_EQ(fn<int (*)()>(*m, "FakeFactoryRefs")(), 3);
        EXPECT_EQ(exits, 0);
    }
    EXPECT_EQ(exits, 1);
}

TEST(ModuleLoading, HandsTheFactoryItsHostContext)
{
    auto host = HostApplication::create();
    LoadOptions options;
    options.factoryContext = static_cast<Vst::IHostApplication*>(host.get());
    auto m = Module::load(fake("FakeGain"), options);
    EXPECT_TRUE(fn<bool (*)()>(*m, "FakeHostContextSet")());
}

TEST(ModuleFactory, ReadsFactoryAndClassInfo)
{
    auto m = Module::load(fake("FakeGain"));
    ASSERT_NE(m->factory3(), nullptr);
    const FactoryInfo f = m->factoryInfo();
    EXPECT_EQ(f.vendor, "Fake Vendor");
    EXPECT_EQ(f.url, "https://example.invalid");
    EXPECT_EQ(f.email, "fake@example.invalid");
    EXPECT_EQ(f.flags, 0x10);

    const auto classes = m->classes();
    ASSERT_EQ(classes.size(), 2u);
    const ClassInfo& c = classes[0];
    EXPECT_EQ(toHex(c.cid), "11111111222222223333333344444444");
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(c.category, "Audio Module Class");
    EXPECT_EQ(c.name, "Fake Gain");
    EXPECT_TRUE(c.hasInfo2);
    EXPECT_EQ(c.classFlags, 1u);
    EXPECT_EQ(c.subCategories, "Fx");
    EXPECT_EQ(c.vendor, "Fake Vendor");
    EXPECT_EQ(c.version, "0.1.2");
    EXPECT_EQ(c.sdkVersion, "VST 3.7.14");
    EXPECT_TRUE(c.hasInfoW);
    EXPECT_EQ(c.nameW, "Fake Gain \xE2\x9C\x93");
    EXPECT_EQ(c.versionW, "0.1.2");
    EXPECT_EQ(classes[1].category, "Component Controller Class");
    EXPECT_EQ(m->audioEffectClass().cid, c.cid);
}

TEST(ModuleFactory, NoAudioEffectClassIsAnError)
{
    auto m = Module::load(fake("FakeNoEffect"));
    ASSERT_EQ(m->classes().size(), 1u);
    try {
        m->audioEffectClass();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::NoAudioEffectClass);
    }
}
