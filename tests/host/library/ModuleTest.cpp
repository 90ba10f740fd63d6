// Loading bundles: the errors a host reports, and the factory of a working module.
#include "vst3host/Error.h"
#include "vst3host/HostApplication.h"
#include "vst3host/Module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdlib.h>

using namespace Steinberg;
using namespace vst3host;

namespace {

// FAKE_BUNDLES is a macro the build has to define as the directory of the fake bundles.
std::filesystem::path fake(const char* name)
{
    return std::filesystem::path(FAKE_BUNDLES) / (std::string(name) + ".vst3");
}

// The lookup returns an untyped address, so the compiler can't check F: it has to match the
// function's real signature. The pointer is good just while the module stays loaded.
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
    // FakeNoEntry loads with default options, as a later test shows, so its case needs this one to
    // fail.
    LoadOptions strict;
    strict.requireModuleEntry = true;
    // The second case passes the library inside a bundle instead of the bundle itself, and is
    // reported as a missing bundle rather than loaded directly. The message parts name the file or
    // the entry point concerned.
    const Case cases[] = {
        {fake("Missing"), {}, ErrorKind::BundleMissing, "Missing.vst3"},
        {fake("FakeGain") / "Contents" / "x86_64-linux" / "FakeGain.so",
         {},
         ErrorKind::BundleMissing,
         "FakeGain.so"},
        {fake("Empty"), {}, ErrorKind::LibraryMissing, "Empty.so"},
        {fake("NotElf"), {}, ErrorKind::LoadFailed, "NotElf.so is not a shared library"},
        {fake("FakeNoFactory"), {}, ErrorKind::EntryPointMissing, "'GetPluginFactory'"},
        {fake("FakeNoEntry"), strict, ErrorKind::EntryPointMissing, "'ModuleEntry'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.string());
        try {
            Module::load(c.bundle, c.options);
            // Reached when load doesn't throw. It marks the test as failed without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

// A copy of a working fake module, changed by each case, in a bundle of its own.
class DamagedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovrane-module-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real directory name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::ifstream in(Module::libraryPath(fake("FakeGain")), std::ios::binary);
        original_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A library that could not be opened would read as an empty string. Stopping here keeps
        // the cases from changing headers that aren't there.
        ASSERT_GT(original_.size(), 4096u);
    }
    void TearDown() override
    {
        // With an error code remove_all reports trouble without throwing, so a failed cleanup
        // doesn't fail the test.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The bundle holding the library as `change` leaves it.
    std::filesystem::path bundleWith(const std::function<void(std::string&)>& change)
    {
        // Works on a copy, so the damage of one case doesn't carry over to the next.
        std::string bytes = original_;
        change(bytes);
        const auto bundle = root_ / "Damaged.vst3";
        // The path follows from the bundle's name, so the bytes of FakeGain end up in a file
        // called Damaged.so.
        const auto library = Module::libraryPath(bundle);
        std::filesystem::create_directories(library.parent_path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the caller loads it. Truncating matters because the cases write to the
        // same path.
        std::ofstream(library, std::ios::binary | std::ios::trunc) << bytes;
        return bundle;
    }

    std::filesystem::path root_;
    std::string original_;
};

// Overwrites a field in the file image in the host's byte order. T is spelled out at the calls
// because it sets how many bytes are written, and the field has to lie inside the string. memcpy
// also works at unaligned offsets.
template <class T>
void put(std::string& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The first program header of this type; its offset in the file.
size_t programHeader(const std::string& bytes, Elf64_Word type)
{
    Elf64_Ehdr h;
    std::memcpy(&h, bytes.data(), sizeof h);
    for (size_t i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        // Steps by the size of a 64-bit program header without checking the file's length, so
        // bytes must still be the intact library. The cases call this before they change anything.
        const size_t at = h.e_phoff + i * sizeof p;
        std::memcpy(&p, bytes.data() + at, sizeof p);
        if (p.p_type == type)
            return at;
    }
    ADD_FAILURE() << "no program header of type " << type;
    return 0;
}

TEST_F(DamagedLibrary, IsRefusedBeforeLoading)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        const char* messagePart;
    };
    // An ELF64 header is 64 bytes long, so 40 bytes end inside it, while 64 + 8 bytes keep it
    // whole and cut the first program header. The 32-bit and big-endian cases change a single byte
    // of the identification. In the latter the machine field is then read in the other byte order:
    // x86-64 is 62, or 0x3E, and becomes 0x3E00, which is 15872.
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); },
         "is not a shared library: it has no ELF header"},
        {"cut in the ELF header", [](std::string& b) { b.resize(40); },
         "is damaged: it ends inside its ELF header"},
        {"cut in the program headers", [](std::string& b) { b.resize(sizeof(Elf64_Ehdr) + 8); },
         "is damaged: its program headers reach beyond the end of the file"},
        {"cut to a third", [](std::string& b) { b.resize(b.size() / 3); },
         "is damaged: a segment reaches beyond the end of the file"},
        {"segment size near 2^64",
         [](std::string& b) {
             // The size becomes 2^64 - 9. Adding a segment offset of 9 or more to it wraps round
             // to a small number, so a check that simply compares the sum with the file size could
             // be fooled.
             put<Elf64_Xword>(b, programHeader(b, PT_LOAD) + offsetof(Elf64_Phdr, p_filesz),
                              ~Elf64_Xword{0} - 8);
         },
         "is damaged: a segment reaches beyond the end of the file (segment "},
        {"program headers near 2^64",
         [](std::string& b) {
             // Here the sum is sure to wrap: 2^64 - 9 plus one program header of 56 bytes gives
             // 47, which would look like a place inside the file.
             put<Elf64_Off>(b, offsetof(Elf64_Ehdr, e_phoff), ~Elf64_Off{0} - 8);
         },
         "is damaged: its program headers reach beyond the end of the file"},
        {"wrong program header size",
         [](std::string& b) { put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_phentsize), 32); },
         "is damaged: its program header table is not valid"},
        {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; },
         "is built for another machine (32-bit little-endian x86-64); this host loads 64-bit "
         "little-endian x86-64 libraries"},
        {"big-endian", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; },
         "is built for another machine (64-bit big-endian machine 15872)"},
        {"AArch64",
         [](std::string& b) { put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64); },
         "is built for another machine (64-bit little-endian AArch64)"},
        {"program",
         [](std::string& b) { put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_type), ET_EXEC); },
         "is not a shared library but a program"},
        {"object file",
         [](std::string& b) { put<Elf64_Half>(b, offsetof(Elf64_Ehdr, e_type), ET_REL); },
         "is not a shared library but an object file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bundle = bundleWith(c.change);
        try {
            Module::load(bundle);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::LoadFailed);
            // Searching for path, space and text together checks that the message names the
            // library and that the reason follows it directly.
            EXPECT_NE(std::string(e.what()).find(Module::libraryPath(bundle).string() + " " +
                                                 c.messagePart),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(DamagedLibrary, DlopenFailureCarriesTheLoadersText)
{
    // Headers that pass the checks, but a loadable segment whose address and file offset
    // disagree modulo its alignment: the dynamic loader refuses it.
    const auto bundle = bundleWith([](std::string& b) {
        // The field's own position in the file, used both to read the address and to write it
        // back. Adding 1 breaks the match for any alignment above 1: an address and offset of
        // 0x1000 agree modulo 0x1000, but 0x1001 leaves a remainder of 1.
        const size_t at = programHeader(b, PT_LOAD) + offsetof(Elf64_Phdr, p_vaddr);
        Elf64_Addr vaddr;
        std::memcpy(&vaddr, b.data() + at, sizeof vaddr);
        put<Elf64_Addr>(b, at, vaddr + 1);
    });
    try {
        Module::load(bundle);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::LoadFailed);
        // The dynamic loader's own words follow the path.
        EXPECT_NE(std::string(e.what()).find("cannot load " + Module::libraryPath(bundle).string() +
                                             ": " + Module::libraryPath(bundle).string() +
                                             ": ELF load command"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ModuleLoading, LibraryPathFollowsTheBundleStem)
{
    // Neither path has to exist; the result is worked out from the text alone.
    EXPECT_EQ(Module::libraryPath("/x/Tovrane.vst3"),
              "/x/Tovrane.vst3/Contents/x86_64-linux/Tovrane.so");
    // With a trailing slash the last component of a std::filesystem path is empty, so the stem has
    // to come from the one before it.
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
    // Declared outside the block because the module writes to it through a pointer while it
    // unloads, after which the value is read.
    int exits = 0;
    {
        auto m = Module::load(fake("FakeGain"));
        EXPECT_TRUE(m->hasModuleEntry());
        fn<void (*)(int*)>(*m, "FakeSetExitCounter")(&exits);
        // Loading ran the module's entry function exactly once.
        EXPECT_EQ(fn<int (*)()>(*m, "FakeEntries")(), 1);
        // The host holds exactly the one reference GetPluginFactory gave, plus its queries.
        EXPECT_EQ(fn<int (*)()>(*m, "FakeFactoryRefs")(), 3);
        // Still zero after the calls above: the exit belongs to unloading, which happens when m
        // leaves the block.
        EXPECT_EQ(exits, 0);
    }
    EXPECT_EQ(exits, 1);
}

TEST(ModuleLoading, HandsTheFactoryItsHostContext)
{
    auto host = HostApplication::create();
    LoadOptions options;
    // host is declared before m and therefore destroyed after it, so the context outlives the
    // module that was given it.
    options.factoryContext = static_cast<Vst::IHostApplication*>(host.get());
    auto m = Module::load(fake("FakeGain"), options);
    EXPECT_TRUE(fn<bool (*)()>(*m, "FakeHostContextSet")());
}

TEST(ModuleFactory, ReadsFactoryAndClassInfo)
{
    auto m = Module::load(fake("FakeGain"));
    // The wide-character fields checked below come from this third version of the factory
    // interface, so the test stops if it is absent.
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
    // The wide name ends in a check mark, given here as UTF-8, which the plain name lacks. This
    // shows that nameW was read from the wide class info and not copied from name.
    EXPECT_EQ(c.nameW, "Fake Gain \xE2\x9C\x93");
    EXPECT_EQ(c.versionW, "0.1.2");
    EXPECT_EQ(classes[1].category, "Component Controller Class");
    // The module also has a controller class; the one picked must be the audio effect.
    EXPECT_EQ(m->audioEffectClass().cid, c.cid);
}

TEST(ModuleFactory, NoAudioEffectClassIsAnError)
{
    // Such a module loads and lists its class without complaint. The error arises when the audio
    // effect class is asked for.
    auto m = Module::load(fake("FakeNoEffect"));
    ASSERT_EQ(m->classes().size(), 1u);
    try {
        m->audioEffectClass();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::NoAudioEffectClass);
    }
}
