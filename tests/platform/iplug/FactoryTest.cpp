// The class factory: factory information, the class entry and instance creation.

#include "IPlugVST3_Factory.h"
#include "TestPlug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Balance of CountedPlug constructions and destructions. The instance tests read it to tell
// whether the factory kept or dropped an object. It is a plain int, so it suits only tests that
// create instances on a single thread.
int gLiveInstances = 0;

class CountedPlug : public TestPlug {
public:
    CountedPlug() { ++gLiveInstances; }
    ~CountedPlug() override { --gLiveInstances; }
};

// Creation callback handed to the factory under test. The cast names IAudioProcessor as the path
// to FUnknown, which keeps the conversion unambiguous even if the plug-in class reaches FUnknown
// through several interfaces.
FUnknown* CreateCounted(void*)
{
    return static_cast<IAudioProcessor*>(new CountedPlug());
}

// The fixed words F2AEE70D and 00DE4F4E, then the manufacturer and plug-in IDs of the
// configuration.
const std::uint8_t kClassID[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                   'A',  'c',  'm',  'e',  'T',  'S',  'T',  '1'};

// Gives each test its own factory and holds the reference that comes with construction. A test
// that drops this last reference itself must set the pointer to null, or TearDown would release a
// dead object.
struct FactoryFixture : testing::Test {
    void TearDown() override
    {
        if (factory)
            factory->release();
    }
    iplug::PluginFactory* factory = new iplug::PluginFactory(MakeConfig(), &CreateCounted);
};

} // namespace

TEST(ClassID, BuiltFromTheFixedWordsAndTheConfigurationIDs)
{
    char cid[16];
    iplug::MakeClassID(MakeConfig(), cid);
    // Compared as 16 raw bytes because the fifth byte is 0x00, where a string comparison would
    // stop, and because the array has no terminator.
    EXPECT_EQ(std::memcmp(cid, kClassID, 16), 0);
}

TEST_F(FactoryFixture, FactoryInformation)
{
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Acme Audio");
    EXPECT_GT(std::strlen(info.url), 0u);
    EXPECT_NE(std::strchr(info.email, '@'), nullptr);
    EXPECT_EQ(info.flags, 0x10);
    EXPECT_EQ(factory->countClasses(), 1);
}

TEST_F(FactoryFixture, TheOneClassEntry)
{
    PClassInfo2 info{};
    ASSERT_EQ(factory->getClassInfo2(0, &info), kResultOk);
    EXPECT_EQ(std::memcmp(info.cid, kClassID, 16), 0);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Testplug");
    EXPECT_EQ(info.classFlags, 2u);
    EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(info.vendor, "");
    EXPECT_STREQ(info.version, "1.2.3");
    EXPECT_STREQ(info.sdkVersion, "VST 3.7.6");
    // Index 1 is the first one past the single entry, so it has to fail. The plain form of the
    // query is held to the same limit below.
    EXPECT_NE(factory->getClassInfo2(1, &info), kResultOk);

    PClassInfo basic{};
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    EXPECT_EQ(std::memcmp(basic.cid, kClassID, 16), 0);
    EXPECT_EQ(basic.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "Testplug");
    EXPECT_NE(factory->getClassInfo(1, &basic), kResultOk);

    PClassInfoW wide{};
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::memcmp(wide.cid, kClassID, 16), 0);
    // The wide entry holds these texts as UTF-16, so they are converted back before comparing. The
    // subcategories remain a narrow string in this structure as well.
    EXPECT_EQ(utf16ToUtf8(wide.name, 64), "Testplug");
    EXPECT_EQ(wide.classFlags, 2u);
    EXPECT_STREQ(wide.subCategories, "Fx|Dynamics");
    EXPECT_EQ(utf16ToUtf8(wide.vendor, 64), "");
    EXPECT_EQ(utf16ToUtf8(wide.version, 64), "1.2.3");
    EXPECT_EQ(utf16ToUtf8(wide.sdkVersion, 64), "VST 3.7.6");
}

TEST_F(FactoryFixture, CreatesInstancesForTheClassID)
{
    struct Case {
        const char* what;
        const char* iid;
        bool created;
    };
    const Case cases[] = {
        {"IComponent", IComponent::iid, true},
        {"IAudioProcessor", IAudioProcessor::iid, true},
        {"IEditController", IEditController::iid, true},
        {"FUnknown", FUnknown::iid, true},
        {"an unknown interface", IPlugView::iid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null dummy so that a null afterwards proves the factory cleared the
        // output on failure.
        void* obj = reinterpret_cast<void*>(1);
        const tresult result =
            factory->createInstance(reinterpret_cast<const char*>(kClassID), c.iid, &obj);
        // An interface the plug-in lacks is only discovered after an object has been made. The
        // live count must therefore be back at zero, or each refused request would leak an
        // instance.
        if (!c.created) {
            EXPECT_EQ(result, kNoInterface);
            EXPECT_EQ(obj, nullptr);
            EXPECT_EQ(gLiveInstances, 0) << "the object made for the request is released";
            continue;
        }
        ASSERT_EQ(result, kResultOk);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(gLiveInstances, 1);
        // A VST3 interface begins with the FUnknown methods, so whichever interface was requested
        // can be released through this pointer.
        auto* unknown = static_cast<FUnknown*>(obj);
        EXPECT_EQ(unknown->release(), 0u) << "the caller holds the only reference";
        EXPECT_EQ(gLiveInstances, 0);
    }

    char otherID[16];
    std::memcpy(otherID, kClassID, 16);
    // Changes only the last of the 16 bytes, so a comparison that stopped early would wrongly
    // accept this ID.
    otherID[15] = '2';
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(otherID, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(gLiveInstances, 0);
}

TEST_F(FactoryFixture, InterfacesAndReferences)
{
    for (const char* iid : {FUnknown::iid.bytes, IPluginFactory::iid.bytes,
                            IPluginFactory2::iid.bytes, IPluginFactory3::iid.bytes}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        // The four factory interfaces have to resolve to one and the same address.
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(factory));
        // Gives back the reference that the successful query added. The counts checked further
        // down rely on this balance.
        factory->release();
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->queryInterface(IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    auto host = vst3host::HostApplication::create("Host");
    EXPECT_EQ(factory->setHostContext(HostContext(host)), kResultOk);

    // Static storage lets the callback write the pointer without a capture.
    static iplug::PluginFactory* destroyed = nullptr;
    factory->SetOnDestroy([](iplug::PluginFactory* f) { destroyed = f; });
    // Reaching exactly 2 shows that the queries above left the count at 1; the two releases then
    // take it to 1 and to 0.
    EXPECT_EQ(factory->addRef(), 2u);
    EXPECT_EQ(factory->release(), 1u);
    // Keeps the address for the final comparison, since the fixture's pointer must be nulled to
    // keep TearDown from releasing again. The copy is only compared, not dereferenced.
    iplug::PluginFactory* expect = factory;
    EXPECT_EQ(factory->release(), 0u);
    factory = nullptr;
    EXPECT_EQ(destroyed, expect);
}

TEST(FactoryLifetime, ReleasesAndHandOutsUnderOneMutexNeverRevive)
{
    // The module hands the factory out under a mutex; with the same mutex for releases, a
    // release that reaches zero and a hand-out can never interleave.
    static std::mutex mutex;
    static iplug::PluginFactory* shared = nullptr;
    static std::atomic<int> destroyed{0};
    // The first caller receives the reference that comes with construction and later callers add
    // one. Either way a call to acquire() is paid back by exactly one release().
    const auto acquire = [] {
        std::lock_guard lock(mutex);
        if (!shared) {
            shared = new iplug::PluginFactory(MakeConfig(), &CreateCounted);
            shared->SetReleaseMutex(&mutex);
            // The callback takes no lock itself, so its access to the shared pointer is ordered
            // only because the release runs under the mutex set above. Locking here would block on
            // a mutex that is already held.
            shared->SetOnDestroy([](iplug::PluginFactory* f) {
                if (shared == f)
                    shared = nullptr;
                destroyed.fetch_add(1);
            });
        } else {
            shared->addRef();
        }
        return shared;
    };
    std::vector<std::thread> threads;
    // Four threads make 5000 hand-outs each, 20000 in all. Whenever the references briefly run out
    // the factory is destroyed and the next caller builds another.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                iplug::PluginFactory* f = acquire();
                EXPECT_EQ(f->countClasses(), 1);
                f->release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, nullptr);
    // How often the count falls to zero depends on scheduling, so only a lower bound can be
    // checked.
    EXPECT_GE(destroyed.load(), 1);
}
