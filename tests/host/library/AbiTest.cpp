// The declarations of the binary interface: ID bytes, vtable slots and text helpers.
#include "vst3/vst3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Turns the 16 raw bytes of an ID into 32 uppercase hex digits in memory order, with no
// separators, so the result can be compared directly with the literals in the ID tests. The length
// is fixed: no terminator is looked for, zero bytes are printed as "00", and the pointer must
// refer to at least 16 readable bytes.
std::string hex(const char* id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // The cast matters where char is signed: 0xE8 would otherwise be -24, and shifting or
        // masking it after promotion could give a negative index into digits. As unsigned it is
        // 232, which splits into 14 and 8 and prints "E8".
        const auto b = static_cast<unsigned char>(id[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Slot of a virtual method in its interface's vtable (Itanium ABI: 1 + byte offset).
template <class M>
int slotOf(M method)
{
    // Mirrors how the Itanium ABI lays out a pointer to member function: one pointer-sized word
    // that holds either a code address or an encoded vtable offset, then the adjustment applied to
    // the object pointer. Only the first word is used here.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    // Stops the build on an ABI whose member pointers have another size, where the copy below
    // would read past the pointer or fill only part of rep.
    static_assert(sizeof(rep) == sizeof(method));
    // The language offers no cast from a member pointer to an integer, so the bytes are copied;
    // memcpy also avoids breaking the aliasing rules.
    std::memcpy(&rep, &method, sizeof rep);
    // An odd word marks a virtual method. With 8-byte pointers the fourth entry lies at byte
    // offset 24 and is stored as 25, so (25 - 1) / 8 gives slot 3. An even word is the address of
    // a non-virtual function and gives -1, which no row of the slot table expects, so a method
    // that loses its virtual keyword fails the test.
    return (rep.ptr & 1) ? static_cast<int>((rep.ptr - 1) / sizeof(void*)) : -1;
}

} // namespace

// Each of the four 32-bit words must be laid out most significant byte first, whatever the byte
// order of the host. A plain copy of the words on a little-endian machine would put 0x31 first
// instead of 0xE8.
TEST(InterfaceIds, WordsAreStoredBigEndian)
{
    // Declaring the result constexpr also makes the build fail if makeTuid can no longer be
    // evaluated at compile time.
    constexpr InterfaceId id = makeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    const unsigned char expected[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                        0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(std::memcmp(id.bytes, expected, 16), 0);
    // Goes through hex() as well, with bytes such as 0x0C and 0x09 that need their leading zero
    // kept. The expected text is the four words written one after another.
    EXPECT_EQ(hex(makeTuid(0x0CDBB669, 0x85D548A9, 0xBFD83719, 0x09D24BB3)),
              "0CDBB66985D548A9BFD8371909D24BB3");
}

// Shows that iidEqual has no blind spot: a comparison that covered only the first word, or stopped
// early, would pass for equal IDs but fail for one of the altered copies.
TEST(InterfaceIds, EqualityComparesAllSixteenBytes)
{
    InterfaceId a = IComponent::iid;
    EXPECT_TRUE(iidEqual(a, IComponent::iid));
    for (int i = 0; i < 16; ++i) {
        // Starts again from the unmodified ID in each round, so that b differs from a in exactly
        // one bit of one byte. Without the fresh copy the changes would pile up and a later byte
        // would no longer be tested alone.
        InterfaceId b = a;
        b.bytes[i] ^= 1;
        EXPECT_FALSE(iidEqual(a, b)) << "byte " << i;
    }
    // A null pointer is accepted and compares as different, so callers may pass one without
    // checking it first.
    EXPECT_FALSE(iidEqual(nullptr, a));
    TUID copy{};
    // The destination comes first. The comparison after it proves that the raw TUID array and the
    // InterfaceId constant can be mixed in iidEqual.
    copyTuid(copy, IAudioProcessor::iid);
    EXPECT_TRUE(iidEqual(copy, IAudioProcessor::iid));
}

// Compares each listed ID with a literal written out separately from the headers. Host code that
// uses a mistyped constant on both sides still agrees with itself, so the error would otherwise
// show only when a separately built plug-in fails to recognise the interface.
TEST(InterfaceIds, MatchTheirPublishedValues)
{
    struct Case {
        const char* name;
        // Bound by reference to the static iid member of each interface; those outlive the table,
        // so nothing dangles.
        const InterfaceId& iid;
        const char* hex;
    };
    // The table is maintained by hand: an interface added to the headers is checked only once it
    // has a row here. Expected strings must be uppercase and without dashes, because that is what
    // hex() produces.
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid,
         "2A654303EF764E3D95B5FE83730EF6D0"},
        {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
        {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
        {"IComponentHandler3", IComponentHandler3::iid, "69F11617D26B400DA4B6B9647B6EBBAB"},
        {"IContextMenuTarget", IContextMenuTarget::iid, "3CDF2E7585D34144BF86D36BD7C4894D"},
        {"IContextMenu", IContextMenu::iid, "2E93C8630C9C458897DBECF5AD17817D"},
        {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F"},
        {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
        {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
         "65ED96908AC445258AADEF7A72EA703F"},
        {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
        {"IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {"ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
        {"IPlugInterfaceSupport", IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
        {"IUnitHandler", IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
        {"IComponentHandlerBusActivation", IComponentHandlerBusActivation::iid,
         "067D02C15B4E274DA92D90FD6EAF7240"},
        {"IProgress", IProgress::iid, "00C9DC5B9D90425491A388C8B4E91B69"},
        {"IStreamAttributes", IStreamAttributes::iid, "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
        {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {"IAudioPresentationLatency", IAudioPresentationLatency::iid,
         "309ECE78EB7D4FAE8B2225D909FD08B6"},
    };
    // hex() returns a std::string, so the comparison with the C string is by content and not by
    // address. EXPECT_EQ does not abort the test, so one run reports every mismatch, each with its
    // interface name.
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.iid), c.hex) << c.name;
}

// Callers and plug-ins built separately agree on a method only by its position in the vtable, and
// that position follows from declaration order. Reordering or inserting a virtual method still
// compiles, but calls would then land in the wrong function; this test catches that.
TEST(Vtables, MethodsSitInTheirPublishedSlots)
{
    struct Case {
        const char* name;
        // Found by slotOf() from the compiled declaration, or -1 if the method is not virtual.
        int slot;
        int expected;
    };
    // Slots count on from the base interface. FUnknown fills 0 to 2, so an interface directly on
    // top of it starts at 3; IPluginBase adds 3 and 4, so the own methods of IComponent and
    // IEditController start at 5. The factory interfaces extend one another: 3 to 6, then 7, then
    // 8 and 9. A virtual destructor appended to FUnknown would take two slots under the Itanium
    // ABI and move IPluginBase::initialize from 3 to 5, shifting the derived interfaces with it.
    const Case cases[] = {
        {"FUnknown::queryInterface", slotOf(&FUnknown::queryInterface), 0},
        {"FUnknown::addRef", slotOf(&FUnknown::addRef), 1},
        {"FUnknown::release", slotOf(&FUnknown::release), 2},
        {"IPluginBase::initialize", slotOf(&IPluginBase::initialize), 3},
        {"IPluginBase::terminate", slotOf(&IPluginBase::terminate), 4},
        {"IPluginFactory::getFactoryInfo", slotOf(&IPluginFactory::getFactoryInfo), 3},
        {"IPluginFactory::countClasses", slotOf(&IPluginFactory::countClasses), 4},
        {"IPluginFactory::getClassInfo", slotOf(&IPluginFactory::getClassInfo), 5},
        {"IPluginFactory::createInstance", slotOf(&IPluginFactory::createInstance), 6},
        {"IPluginFactory2::getClassInfo2", slotOf(&IPluginFactory2::getClassInfo2), 7},
        {"IPluginFactory3::getClassInfoUnicode", slotOf(&IPluginFactory3::getClassInfoUnicode), 8},
        {"IPluginFactory3::setHostContext", slotOf(&IPluginFactory3::setHostContext), 9},
        {"IComponent::getControllerClassId", slotOf(&IComponent::getControllerClassId), 5},
        {"IComponent::setIoMode", slotOf(&IComponent::setIoMode), 6},
        {"IComponent::getBusCount", slotOf(&IComponent::getBusCount), 7},
        {"IComponent::getBusInfo", slotOf(&IComponent::getBusInfo), 8},
        {"IComponent::getRoutingInfo", slotOf(&IComponent::getRoutingInfo), 9},
        {"IComponent::activateBus", slotOf(&IComponent::activateBus), 10},
        {"IComponent::setActive", slotOf(&IComponent::setActive), 11},
        {"IComponent::setState", slotOf(&IComponent::setState), 12},
        {"IComponent::getState", slotOf(&IComponent::getState), 13},
        {"IAudioProcessor::setBusArrangements", slotOf(&IAudioProcessor::setBusArrangements), 3},
        {"IAudioProcessor::getBusArrangement", slotOf(&IAudioProcessor::getBusArrangement), 4},
        {"IAudioProcessor::canProcessSampleSize", slotOf(&IAudioProcessor::canProcessSampleSize),
         5},
        {"IAudioProcessor::getLatencySamples", slotOf(&IAudioProcessor::getLatencySamples), 6},
        {"IAudioProcessor::setupProcessing", slotOf(&IAudioProcessor::setupProcessing), 7},
        {"IAudioProcessor::setProcessing", slotOf(&IAudioProcessor::setProcessing), 8},
        {"IAudioProcessor::process", slotOf(&IAudioProcessor::process), 9},
        {"IAudioProcessor::getTailSamples", slotOf(&IAudioProcessor::getTailSamples), 10},
        {"IProcessContextRequirements::get",
         slotOf(&IProcessContextRequirements::getProcessContextRequirements), 3},
        {"IEditController::setComponentState", slotOf(&IEditController::setComponentState), 5},
        {"IEditController::setState", slotOf(&IEditController::setState), 6},
        {"IEditController::getState", slotOf(&IEditController::getState), 7},
        {"IEditController::getParameterCount", slotOf(&IEditController::getParameterCount), 8},
        {"IEditController::getParameterInfo", slotOf(&IEditController::getParameterInfo), 9},
        {"IEditController::getParamStringByValue", slotOf(&IEditController::getParamStringByValue),
         10},
        {"IEditController::getParamValueByString", slotOf(&IEditController::getParamValueByString),
         11},
        {"IEditController::normalizedParamToPlain",
         slotOf(&IEditController::normalizedParamToPlain), 12},
        {"IEditController::plainParamToNormalized",
         slotOf(&IEditController::plainParamToNormalized), 13},
        {"IEditController::getParamNormalized", slotOf(&IEditController::getParamNormalized), 14},
        {"IEditController::setParamNormalized", slotOf(&IEditController::setParamNormalized), 15},
        {"IEditController::setComponentHandler", slotOf(&IEditController::setComponentHandler), 16},
        {"IEditController::createView", slotOf(&IEditController::createView), 17},
        {"IEditController2::setKnobMode", slotOf(&IEditController2::setKnobMode), 3},
        {"IEditController2::openHelp", slotOf(&IEditController2::openHelp), 4},
        {"IEditController2::openAboutBox", slotOf(&IEditController2::openAboutBox), 5},
        {"IConnectionPoint::connect", slotOf(&IConnectionPoint::connect), 3},
        {"IConnectionPoint::disconnect", slotOf(&IConnectionPoint::disconnect), 4},
        {"IConnectionPoint::notify", slotOf(&IConnectionPoint::notify), 5},
        {"IComponentHandler::beginEdit", slotOf(&IComponentHandler::beginEdit), 3},
        {"IComponentHandler::performEdit", slotOf(&IComponentHandler::performEdit), 4},
        {"IComponentHandler::endEdit", slotOf(&IComponentHandler::endEdit), 5},
        {"IComponentHandler::restartComponent", slotOf(&IComponentHandler::restartComponent), 6},
        {"IComponentHandler2::setDirty", slotOf(&IComponentHandler2::setDirty), 3},
        {"IComponentHandler2::requestOpenEditor", slotOf(&IComponentHandler2::requestOpenEditor),
         4},
        {"IComponentHandler2::startGroupEdit", slotOf(&IComponentHandler2::startGroupEdit), 5},
        {"IComponentHandler2::finishGroupEdit", slotOf(&IComponentHandler2::finishGroupEdit), 6},
        {"IComponentHandler3::createContextMenu", slotOf(&IComponentHandler3::createContextMenu),
         3},
        {"IContextMenuTarget::executeMenuItem", slotOf(&IContextMenuTarget::executeMenuItem), 3},
        {"IContextMenu::getItemCount", slotOf(&IContextMenu::getItemCount), 3},
        {"IContextMenu::getItem", slotOf(&IContextMenu::getItem), 4},
        {"IContextMenu::addItem", slotOf(&IContextMenu::addItem), 5},
        {"IContextMenu::removeItem", slotOf(&IContextMenu::removeItem), 6},
        {"IContextMenu::popup", slotOf(&IContextMenu::popup), 7},
        {"IBStream::read", slotOf(&IBStream::read), 3},
        {"IBStream::write", slotOf(&IBStream::write), 4},
        {"IBStream::seek", slotOf(&IBStream::seek), 5},
        {"IBStream::tell", slotOf(&IBStream::tell), 6},
        {"ISizeableStream::getStreamSize", slotOf(&ISizeableStream::getStreamSize), 3},
        {"ISizeableStream::setStreamSize", slotOf(&ISizeableStream::setStreamSize), 4},
        {"IHostApplication::getName", slotOf(&IHostApplication::getName), 3},
        {"IHostApplication::createInstance", slotOf(&IHostApplication::createInstance), 4},
        {"IAttributeList::setInt", slotOf(&IAttributeList::setInt), 3},
        {"IAttributeList::getInt", slotOf(&IAttributeList::getInt), 4},
        {"IAttributeList::setFloat", slotOf(&IAttributeList::setFloat), 5},
        {"IAttributeList::getFloat", slotOf(&IAttributeList::getFloat), 6},
        {"IAttributeList::setString", slotOf(&IAttributeList::setString), 7},
        {"IAttributeList::getString", slotOf(&IAttributeList::getString), 8},
        {"IAttributeList::setBinary", slotOf(&IAttributeList::setBinary), 9},
        {"IAttributeList::getBinary", slotOf(&IAttributeList::getBinary), 10},
        {"IMessage::getMessageID", slotOf(&IMessage::getMessageID), 3},
        {"IMessage::setMessageID", slotOf(&IMessage::setMessageID), 4},
        {"IMessage::getAttributes", slotOf(&IMessage::getAttributes), 5},
        {"IParameterChanges::getParameterCount", slotOf(&IParameterChanges::getParameterCount), 3},
        {"IParameterChanges::getParameterData", slotOf(&IParameterChanges::getParameterData), 4},
        {"IParameterChanges::addParameterData", slotOf(&IParameterChanges::addParameterData), 5},
        {"IParamValueQueue::getParameterId", slotOf(&IParamValueQueue::getParameterId), 3},
        {"IParamValueQueue::getPointCount", slotOf(&IParamValueQueue::getPointCount), 4},
        {"IParamValueQueue::getPoint", slotOf(&IParamValueQueue::getPoint), 5},
        {"IParamValueQueue::addPoint", slotOf(&IParamValueQueue::addPoint), 6},
        {"IEventList::getEventCount", slotOf(&IEventList::getEventCount), 3},
        {"IEventList::getEvent", slotOf(&IEventList::getEvent), 4},
        {"IEventList::addEvent", slotOf(&IEventList::addEvent), 5},
        {"IPlugView::isPlatformTypeSupported", slotOf(&IPlugView::isPlatformTypeSupported), 3},
        {"IPlugView::attached", slotOf(&IPlugView::attached), 4},
        {"IPlugView::removed", slotOf(&IPlugView::removed), 5},
        {"IPlugView::onWheel", slotOf(&IPlugView::onWheel), 6},
        {"IPlugView::onKeyDown", slotOf(&IPlugView::onKeyDown), 7},
        {"IPlugView::onKeyUp", slotOf(&IPlugView::onKeyUp), 8},
        {"IPlugView::getSize", slotOf(&IPlugView::getSize), 9},
        {"IPlugView::onSize", slotOf(&IPlugView::onSize), 10},
        {"IPlugView::onFocus", slotOf(&IPlugView::onFocus), 11},
        {"IPlugView::setFrame", slotOf(&IPlugView::setFrame), 12},
        {"IPlugView::canResize", slotOf(&IPlugView::canResize), 13},
        {"IPlugView::checkSizeConstraint", slotOf(&IPlugView::checkSizeConstraint), 14},
        {"IPlugFrame::resizeView", slotOf(&IPlugFrame::resizeView), 3},
        {"IPlugViewContentScaleSupport::set",
         slotOf(&IPlugViewContentScaleSupport::setContentScaleFactor), 3},
        {"IUnitInfo::getUnitCount", slotOf(&IUnitInfo::getUnitCount), 3},
        {"IUnitInfo::getUnitInfo", slotOf(&IUnitInfo::getUnitInfo), 4},
        {"IUnitInfo::getProgramListCount", slotOf(&IUnitInfo::getProgramListCount), 5},
        {"IUnitInfo::getProgramListInfo", slotOf(&IUnitInfo::getProgramListInfo), 6},
        {"IUnitInfo::getProgramName", slotOf(&IUnitInfo::getProgramName), 7},
        {"IUnitInfo::getProgramInfo", slotOf(&IUnitInfo::getProgramInfo), 8},
        {"IUnitInfo::hasProgramPitchNames", slotOf(&IUnitInfo::hasProgramPitchNames), 9},
        {"IUnitInfo::getProgramPitchName", slotOf(&IUnitInfo::getProgramPitchName), 10},
        {"IUnitInfo::getSelectedUnit", slotOf(&IUnitInfo::getSelectedUnit), 11},
        {"IUnitInfo::selectUnit", slotOf(&IUnitInfo::selectUnit), 12},
        {"IUnitInfo::getUnitByBus", slotOf(&IUnitInfo::getUnitByBus), 13},
        {"IUnitInfo::setUnitProgramData", slotOf(&IUnitInfo::setUnitProgramData), 14},
        {"IRunLoop::registerEventHandler", slotOf(&Linux::IRunLoop::registerEventHandler), 3},
        {"IRunLoop::unregisterEventHandler", slotOf(&Linux::IRunLoop::unregisterEventHandler), 4},
        {"IRunLoop::registerTimer", slotOf(&Linux::IRunLoop::registerTimer), 5},
        {"IRunLoop::unregisterTimer", slotOf(&Linux::IRunLoop::unregisterTimer), 6},
        {"IEventHandler::onFDIsSet", slotOf(&Linux::IEventHandler::onFDIsSet), 3},
        {"ITimerHandler::onTimer", slotOf(&Linux::ITimerHandler::onTimer), 3},
        {"IPlugInterfaceSupport::isPlugInterfaceSupported",
         slotOf(&IPlugInterfaceSupport::isPlugInterfaceSupported), 3},
        {"IUnitHandler::notifyUnitSelection", slotOf(&IUnitHandler::notifyUnitSelection), 3},
        {"IUnitHandler::notifyProgramListChange", slotOf(&IUnitHandler::notifyProgramListChange),
         4},
        {"IComponentHandlerBusActivation::request",
         slotOf(&IComponentHandlerBusActivation::requestBusActivation), 3},
        {"IProgress::start", slotOf(&IProgress::start), 3},
        {"IProgress::update", slotOf(&IProgress::update), 4},
        {"IProgress::finish", slotOf(&IProgress::finish), 5},
        {"IStreamAttributes::getFileName", slotOf(&IStreamAttributes::getFileName), 3},
        {"IStreamAttributes::getAttributes", slotOf(&IStreamAttributes::getAttributes), 4},
        {"IMidiMapping::getMidiControllerAssignment",
         slotOf(&IMidiMapping::getMidiControllerAssignment), 3},
        {"IAudioPresentationLatency::set",
         slotOf(&IAudioPresentationLatency::setAudioPresentationLatencySamples), 3},
    };
    // A reported slot that is off by one for a whole run of methods points to an inserted or
    // removed declaration before them; two swapped values point to a changed order.
    for (const auto& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}

// An interface object must be nothing but its vtable pointer, since the other side of the binary
// boundary reads that pointer from the start of the object. A data member, or a second polymorphic
// base with its own vtable pointer, would enlarge the size and fail here.
TEST(Vtables, InterfacesHaveOnlyAVtablePointer)
{
    EXPECT_EQ(sizeof(FUnknown), sizeof(void*));
    EXPECT_EQ(sizeof(IComponent), sizeof(void*));
    // Even at the end of the factory chain there is a single pointer, because each derived
    // interface appends to the same vtable instead of adding another.
    EXPECT_EQ(sizeof(IPluginFactory3), sizeof(void*));
    EXPECT_EQ(sizeof(IEditController), sizeof(void*));
}

// These types appear in method signatures and structures shared with separately built code, so a
// change of width would shift arguments or fields without a compile error. The u suffixes match
// the unsigned result of sizeof and avoid signed/unsigned comparison warnings.
TEST(AbiTypes, BaseTypesHaveTheirInterfaceSizes)
{
    EXPECT_EQ(sizeof(TBool), 1u);
    EXPECT_EQ(sizeof(tresult), 4u);
    EXPECT_EQ(sizeof(TChar), 2u);
    // 128 UTF-16 units of 2 bytes each. The 128 counts units, including the terminator, and not
    // bytes.
    EXPECT_EQ(sizeof(String128), 256u);
    EXPECT_EQ(sizeof(TUID), 16u);
    EXPECT_EQ(sizeof(ParamValue), 8u);
    EXPECT_EQ(sizeof(SpeakerArrangement), 8u);
    // The enum needs a fixed width too, since its size would otherwise depend on the underlying
    // type chosen for it.
    EXPECT_EQ(sizeof(IProgress::ProgressType), 4u);
    EXPECT_EQ(kNoInterface, -1);
    // Both names stand for one value, so a caller cannot tell them apart. kResultFalse is
    // positive, which means that a check for negative results alone would not notice it.
    EXPECT_EQ(kResultTrue, kResultOk);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kOutOfMemory, 6);
}

// Pins constants that are exchanged as plain numbers or text, where a changed value would compile
// and then be misread by the other side.
TEST(AbiConstants, FlagsAndArrangements)
{
    // The sum is 0x10000 + 8 + 1, that is bits 16, 3 and 0, so the three flags can be combined
    // without overlapping.
    EXPECT_EQ(ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass,
              0x10009);
    // Mono is a speaker bit of its own, bit 19, and not one of the two bits that make up stereo (1
    // | 2 = 3). Masking a stereo arrangement with kMono therefore gives 0. The channel counts
    // below equal the number of bits set in each arrangement: 1, 2 and 0.
    EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
    EXPECT_EQ(SpeakerArr::kStereo, 3u);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kMono), 1);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kStereo), 2);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kEmpty), 0);
    // Both group markers consist of two bits: 0x0A is bits 1 and 3, 0x11 is bits 0 and 4. To
    // recognise one, compare the whole mask, (flags & mask) == mask; a mere non-zero test would
    // also accept an item that carries just one of the bits.
    EXPECT_EQ(IContextMenuItem::kIsGroupStart, 0x0A);
    EXPECT_EQ(IContextMenuItem::kIsGroupEnd, 0x11);
    EXPECT_EQ(PFactoryInfo::kUnicode, 0x10);
    // The largest signed 32-bit value, 2147483647, so it still fits an int32 field.
    EXPECT_EQ(PClassInfo::kManyInstances, 0x7FFFFFFF);
    // EXPECT_STREQ compares the characters; comparing the pointers would say nothing about the
    // text, in which case and spaces count.
    EXPECT_STREQ(kVstAudioEffectClass, "Audio Module Class");
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
}

// Runs each string through both directions, so the final UTF-8 must equal the input byte for byte.
TEST(Utf16Text, ConvertsBetweenUtf8AndUtf16)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // The rows cover the empty string and each UTF-8 length: one byte for ASCII, two for U+00B5,
    // three for U+20AC and four for U+1F3B5. The last does not fit one UTF-16 unit and becomes the
    // surrogate pair D83C DFB5, which the way back has to join again.
    const Case cases[] = {
        {"", u""},
        {"Input Gain", u"Input Gain"},
        {"\xC2\xB5s", u"\u00B5s"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
    };
    for (const auto& c : cases) {
        String128 s{};
        Steinberg::copyUtf8ToUtf16(s, 128, c.utf8);
        // Building the u16string from the bare array reads up to the first zero unit, so it
        // depends on the text being terminated.
        EXPECT_EQ(std::u16string(s), c.utf16) << c.utf8;
        EXPECT_EQ(Steinberg::utf16ToUtf8(s, 128), c.utf8);
    }
}

// Bad input is neither rejected nor dropped: each undecodable piece becomes U+FFFD and conversion
// carries on with what follows. The number of replacements is part of the expected result.
TEST(Utf16Text, MalformedInputBecomesReplacementCharacters)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // In the first row the literal is split because "\x80b" would be read as one long hex escape.
    // A lone lead byte gives one replacement. 0xC0 can never begin a valid sequence, so it is
    // replaced by itself and 0xAF is then a stray byte: two. In the last row 0xA0 may not follow
    // 0xED, as that would encode a surrogate, so the three bytes are replaced one by one.
    const Case cases[] = {
        {"a\x80"
         "b",
         u"a\uFFFDb"},                           // stray continuation byte
        {"\xC3", u"\uFFFD"},                     // truncated sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    // There is no conversion back here, since the replacement characters no longer hold the
    // original bytes.
    for (const auto& c : cases) {
        String128 s{};
        Steinberg::copyUtf8ToUtf16(s, 128, c.utf8);
        EXPECT_EQ(std::u16string(s), c.utf16);
    }
    // A high surrogate followed by an ordinary letter. Only the surrogate is replaced, by EF BF
    // BD, which is U+FFFD in UTF-8; the y must survive and not be swallowed as the missing second
    // half.
    const char16 lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(Steinberg::utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
}

// The size passed to the copy functions is the full capacity of the destination in units,
// terminator included, so at most size - 1 units of text are stored.
TEST(Utf16Text, CopiesTruncateAndTerminate)
{
    char16 small[4];
    // Filling with non-zero bytes first means that a terminator found afterwards was written by
    // the copy and was not left over from initialisation.
    std::memset(small, 0xFF, sizeof small);
    Steinberg::copyAsciiToUtf16(small, 4, "abcdef");
    EXPECT_EQ(std::u16string(small), u"abc");

    // A surrogate pair that does not fit whole is left out.
    Steinberg::copyUtf8ToUtf16(small, 4, "ab\xF0\x9F\x8E\xB5");
    // After "ab" two of the four units are left, and one is reserved for the terminator. The pair
    // needs two, so the text ends at "ab"; storing only its first half would leave malformed
    // UTF-16.
    EXPECT_EQ(std::u16string(small), u"ab");

    char8 narrow[5];
    std::memset(narrow, 'x', sizeof narrow);
    Steinberg::copyString8(narrow, 5, "Quillhaven");
    // Five bytes hold four characters and the terminator.
    EXPECT_STREQ(narrow, "Quil");

    String128 full;
    std::memset(full, 0xFF, sizeof full);
    Steinberg::copyAsciiToUtf16(full, 128, std::string(200, 'z'));
    // Of the 200 characters 127 are kept, and the last unit, index 127, holds the terminator.
    EXPECT_EQ(Steinberg::strlen16(full, 128), 127);
    EXPECT_EQ(full[127], 0);
    // Reading stops at the buffer's end even without a terminator.
    std::fill(std::begin(full), std::end(full), u'q');
    // The fill has overwritten the terminator, so the length can only come from the array type of
    // the argument. Each q takes one byte in UTF-8, hence 128 bytes for 128 units.
    EXPECT_EQ(Vst::utf16ToUtf8(full).size(), 128u);
}
