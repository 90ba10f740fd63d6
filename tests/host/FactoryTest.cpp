// The module and its factory as a host's scanner sees them.
#include "TovraneHost.h"

#include <dlfcn.h>
#include <elf.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

using namespace tovrane_test;

namespace {

struct DynamicSymbol {
    std::string name;
    unsigned type;    // STT_*
    unsigned binding; // STB_*
};

// Symbols that the library defines in its dynamic symbol table.
std::vector<DynamicSymbol> exportedSymbols(const std::filesystem::path& so)
{
    // Reads the file itself because dlsym can confirm a known name but cannot list the unexpected
    // ones.
    std::ifstream in(so, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<DynamicSymbol> result;
    // A file that is too short, not ELF or not 64-bit gives an empty list; callers that need
    // symbols have to check for that.
    if (file.size() < sizeof(Elf64_Ehdr))
        return result;
    Elf64_Ehdr eh;
    // Headers are copied out with memcpy, since their offsets in the byte buffer need not be
    // aligned for the structs.
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return result;
    // Section headers lie e_shentsize bytes apart from e_shoff on, so section i is found by its
    // index alone.
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the string table that holds its names.
        const Elf64_Shdr strings = section(sh.sh_link);
        // Entry 0 of an ELF symbol table is reserved and names nothing, so the walk starts at 1.
        for (size_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
            // Undefined entries are imports from other libraries, not exports of this one.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) == STT_SECTION)
                continue;
            // Version definitions show up as absolute symbols of no type.
            if (sym.st_shndx == SHN_ABS && ELF64_ST_TYPE(sym.st_info) == STT_NOTYPE)
                continue;
            // st_name is an offset into the string table, where each name ends with a zero byte.
            result.push_back({file.data() + strings.sh_offset + sym.st_name,
                              ELF64_ST_TYPE(sym.st_info), ELF64_ST_BIND(sym.st_info)});
        }
    }
    return result;
}

// Built from the iterators, so zero bytes inside the id are kept.
std::string bytesOf(const vst3host::ClassId& id)
{
    return std::string(id.begin(), id.end());
}

} // namespace

TEST(Factory, FactoryInfo)
{
    const auto info = tovraneModule()->factoryInfo();
    EXPECT_EQ(info.vendor, "Quillhaven");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_FALSE(info.url.empty());
    EXPECT_FALSE(info.email.empty());
}

TEST(Factory, OneAudioEffectClass)
{
    const auto classes = tovraneModule()->classes();
    ASSERT_EQ(classes.size(), 1u);
    const auto& c = classes[0];
    // The explicit length 16 matters: the fifth byte is zero, and a plain C string would end after
    // four.
    EXPECT_EQ(bytesOf(c.cid), std::string("\xF2\xAE\xE7\x0D\x00\xDE\x4F\x4E"
                                          "QlhvTOV1",
                                          16));
    EXPECT_EQ(vst3host::toHex(c.cid), "F2AEE70D00DE4F4E516C6876544F5631");
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(c.category, "Audio Module Class");
    EXPECT_EQ(c.name, "Tovrane");
    ASSERT_TRUE(c.hasInfo2);
    EXPECT_EQ(c.classFlags, 2u);
    EXPECT_EQ(c.subCategories, "Fx|Dynamics");
    EXPECT_EQ(c.vendor, "");
    EXPECT_EQ(c.version, "1.0.0");
    EXPECT_EQ(c.sdkVersion, "VST 3.7.6");
    // The wide-character information is optional; when present it must agree with the narrow
    // strings.
    if (c.hasInfoW) {
        EXPECT_EQ(c.nameW, "Tovrane");
        EXPECT_EQ(c.versionW, "1.0.0");
        EXPECT_EQ(c.sdkVersionW, "VST 3.7.6");
    }
}

// Creates the object through each interface in turn and asks it for every one in the list, itself
// included: 4 by 4 queries.
TEST(Factory, CreatesOneObjectThatIsComponentProcessorAndController)
{
    IPluginFactory* f = tovraneModule()->factory();
    const auto cid = tovraneModule()->classes().at(0).cid;
    struct Case {
        const char* name;
        const InterfaceId& iid;
    };
    const Case cases[] = {
        {"IComponent", IComponent::iid},
        {"IAudioProcessor", IAudioProcessor::iid},
        {"IEditController", IEditController::iid},
        {"FUnknown", FUnknown::iid},
    };
    for (const auto& c : cases) {
        void* obj = nullptr;
        ASSERT_EQ(f->createInstance(cid.data(), c.iid, &obj), kResultOk) << c.name;
        ASSERT_NE(obj, nullptr) << c.name;
        // createInstance and queryInterface return a counted reference; adopt takes it over
        // without adding another, so it is released exactly once.
        auto unknown = vst3host::Ptr<FUnknown>::adopt(static_cast<FUnknown*>(obj));
        // The same object answers every one of the others.
        auto identity = vst3host::queryAs<FUnknown>(unknown.get());
        for (const auto& other : cases) {
            void* again = nullptr;
            ASSERT_EQ(unknown->queryInterface(other.iid, &again), kResultOk)
                << c.name << " -> " << other.name;
            auto p = vst3host::Ptr<FUnknown>::adopt(static_cast<FUnknown*>(again));
            EXPECT_EQ(vst3host::queryAs<FUnknown>(p.get()).get(), identity.get()) << other.name;
        }
    }
}

TEST(Factory, RefusesUnknownClassesAndInterfaces)
{
    IPluginFactory* f = tovraneModule()->factory();
    const auto cid = tovraneModule()->classes().at(0).cid;
    TUID unknown{};
    // Starts as a non-null pointer so that the check for null proves the factory cleared it; a
    // refused call must not leave a stale value behind.
    void* obj = &obj;
    EXPECT_NE(f->createInstance(unknown, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    obj = &obj;
    // Now the class is right but the interface is one it does not offer.
    EXPECT_NE(f->createInstance(cid.data(), IBStream::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    PClassInfo info{};
    // With one class the only valid index is 0, so 1 is the first past the end and -1 lies before
    // the start.
    EXPECT_NE(f->getClassInfo(1, &info), kResultOk);
    EXPECT_NE(f->getClassInfo(-1, &info), kResultOk);
}

TEST(Factory, GetPluginFactoryReturnsTheSameFactoryEachTime)
{
    auto get = reinterpret_cast<GetFactoryProc>(tovraneModule()->symbol("GetPluginFactory"));
    ASSERT_NE(get, nullptr);
    IPluginFactory* a = get();
    IPluginFactory* b = get();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, tovraneModule()->factory());
    // Each call to get adds a reference, even though both return the same pointer, so each needs
    // its own release.
    a->release();
    b->release();
}

TEST(Factory, ExportsTheEntryPoints)
{
    const auto symbols = exportedSymbols(vst3host::Module::libraryPath(bundlePath()));
    // Without this, an unreadable file would look like a missing entry point.
    ASSERT_FALSE(symbols.empty()) << "no dynamic symbols read";
    for (const char* name :
         {"GetPluginFactory", "ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit"}) {
        auto it = std::find_if(symbols.begin(), symbols.end(),
                               [&](const DynamicSymbol& s) { return s.name == name; });
        ASSERT_NE(it, symbols.end()) << name;
        // The name alone is not enough: it has to be a function in the table, and the loaded
        // module must resolve it too.
        EXPECT_EQ(it->type, static_cast<unsigned>(STT_FUNC)) << name;
        EXPECT_NE(tovraneModule()->symbol(name), nullptr) << name;
    }
}

TEST(Factory, ExportsNothingElse)
{
#if !defined(TOVRANE_RELEASE_BUILD)
    // GTEST_SKIP returns from the test, so in other builds the loop below compiles but does not
    // run.
    GTEST_SKIP() << "only release builds hide every other symbol";
#endif
    const std::set<std::string> allowed = {"GetPluginFactory", "ModuleEntry", "ModuleExit",
                                           "bundleEntry", "bundleExit"};
    for (const auto& s : exportedSymbols(vst3host::Module::libraryPath(bundlePath())))
        EXPECT_TRUE(allowed.count(s.name)) << "also exported: " << s.name;
}

TEST(Factory, ModuleEntryAndExitNest)
{
    // A second load of the same library enters it again; unloading it must leave the first
    // load working.
    {
        auto second = vst3host::Module::load(bundlePath());
        EXPECT_TRUE(second->hasModuleEntry());
        // Declared after the module, so it is destroyed first, while the code it runs is still
        // loaded.
        auto p = Plugin::create(second);
        EXPECT_EQ(p->parameters().size(), 11u);
    }
    // By now the second load is gone; this instance comes from the first one, which must still be
    // initialized.
    auto p = makePlugin();
    EXPECT_EQ(p->parameters().size(), 11u);
}

TEST(Factory, LoadsAndUnloadsRepeatedly)
{
    for (int i = 0; i < 3; ++i) {
        auto m = vst3host::Module::load(bundlePath(), {true, nullptr});
        // Plugin and buffers go out of scope before the module m in each round, so nothing
        // outlives the library.
        auto p = Plugin::create(m);
        startProcessing(*p, 44100.0, 256);
        auto buffers = p->makeBuffers();
        buffers->setInput(0, 0, testSignal(256, 1));
        EXPECT_EQ(p->process(*buffers, 256), kResultOk);
    }
}

TEST(Factory, InstancesCreatedConcurrentlyAreComplete)
{
    IPluginFactory* f = tovraneModule()->factory();
    const auto cid = tovraneModule()->classes().at(0).cid;
    constexpr int kThreads = 4;
    // Both vectors have their full size before the threads start, so each thread writes its own
    // element and nothing moves meanwhile.
    std::vector<void*> made(kThreads, nullptr);
    std::vector<tresult> results(kThreads, kResultFalse);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t] { results[t] = f->createInstance(cid.data(), IComponent::iid, &made[t]); });
    // Results are read only after every thread has been joined, which also makes their writes
    // visible here.
    for (auto& t : threads)
        t.join();
    std::vector<vst3host::Ptr<IComponent>> components;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t], kResultOk);
        components.push_back(vst3host::Ptr<IComponent>::adopt(static_cast<IComponent*>(made[t])));
    }
    auto host = vst3host::HostApplication::create(kNeutralHost);
    // Only creation runs concurrently; initialize and the rest happen on this thread, one
    // component after another.
    for (auto& c : components)
        ASSERT_EQ(c->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    // Independent objects: a change to one leaves the others at their defaults.
    auto first = vst3host::queryAs<IEditController>(components[0].get());
    ASSERT_TRUE(first);
    first->setParamNormalized(Id::Mix, 0.5);
    // Starts at 1 because component 0 was changed; the others must still have Mix at its default
    // 1.0.
    for (int t = 1; t < kThreads; ++t) {
        auto controller =
            vst3host::queryAs<IEditController>(components[static_cast<size_t>(t)].get());
        EXPECT_EQ(controller->getParameterCount(), 11);
        EXPECT_EQ(controller->getParamNormalized(Id::Mix), 1.0);
    }
    EXPECT_EQ(first->getParamNormalized(Id::Mix), 0.5);
    // Each initialized component is terminated before the references in the vector are released.
    for (auto& c : components)
        c->terminate();
}

TEST(Factory, TheFactoryOutlivesEveryReferenceHandedOut)
{
    // Hosts scan on several threads: each asks for the factory, reads it and releases it.
    // One thread's last release must never delete a factory that another is being handed.
    // A private copy of the library gives a factory that nothing else holds on to.
    const auto copy = std::filesystem::temp_directory_path() /
                      ("tovrane-factory-" + std::to_string(::getpid()) + ".so");
    std::filesystem::copy_file(vst3host::Module::libraryPath(bundlePath()), copy,
                               std::filesystem::copy_options::overwrite_existing);
    // The loader treats the copy as another library with its own globals, so references held
    // through tovraneModule() do not keep its factory alive.
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // On Linux a mapped library stays usable after its file name is gone; removing it before the
    // assertion also cleans up when loading failed.
    std::filesystem::remove(copy);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
    auto get = reinterpret_cast<GetFactoryProc>(dlsym(library, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && get);
    ASSERT_TRUE(entry(nullptr));

    constexpr int kThreads = 2;
    constexpr int kRounds = 50000;
    constexpr int kRaces = 8; // fresh threads start in a new phase against each other
    std::atomic<int> wrong{0};
    for (int race = 0; race < kRaces; ++race) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    // With no other holder, the count can fall to zero in one thread while the
                    // other is inside get. In total this is tried 8 * 2 * 50000 = 800000 times.
                    IPluginFactory* factory = get();
                    PFactoryInfo info{};
                    if (!factory || factory->getFactoryInfo(&info) != kResultOk ||
                        std::string(info.vendor) != "Quillhaven")
                        wrong.fetch_add(1);
                    if (factory)
                        factory->release();
                }
            });
        for (auto& t : threads)
            t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // ModuleExit comes after all threads are done and before dlclose, as the counterpart of the
    // entry call above.
    EXPECT_TRUE(exit());
    dlclose(library);
}
