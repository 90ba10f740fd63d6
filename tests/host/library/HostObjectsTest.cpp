// The host context, messages, the component handler and parameter queues.
#include "vst3host/ComponentHandler.h"
#include "vst3host/HostApplication.h"
#include "vst3host/ParameterChanges.h"
#include "vst3/component.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3host;

TEST(HostApplication, ReportsItsConfiguredName)
{
    // The empty name checks that nothing is put in its place, and the bytes C3 A9 are one accented
    // letter in UTF-8, so the comparison fails if either conversion handles the text byte by byte.
    for (const char* name : {"WaveLab 11", "Ardour", "Mixbus32C", "", "Caf\xC3\xA9 Host"}) {
        auto host = HostApplication::create(name);
        String128 s;
        // The array starts full of question marks so that getName has to write its own terminator.
        // In a zeroed array a missing one would go unnoticed.
        std::fill(std::begin(s), std::end(s), u'?');
        ASSERT_EQ(host->getName(s), kResultOk);
        EXPECT_EQ(utf16ToUtf8(s), name);
    }
    auto host = HostApplication::create("first");
    host->setName("second");
    String128 s{};
    host->getName(s);
    EXPECT_EQ(utf16ToUtf8(s), "second");
    // The count belongs to the host object: the queries made on the hosts in the loop don't show
    // up here, and setName doesn't count as a query.
    EXPECT_EQ(host->nameQueries(), 1);
}

TEST(HostApplication, CreatesMessagesAndAttributeLists)
{
    auto host = HostApplication::create();
    TUID msgId;
    TUID listId;
    copyTuid(msgId, IMessage::iid);
    copyTuid(listId, IAttributeList::iid);

    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(msgId, msgId, &obj), kResultOk);
    // createInstance hands over a reference, and adopt takes it without adding another, so msg
    // releases the message when the test ends. The cast is valid because the interface id asked
    // for was that of IMessage.
    auto msg = Ptr<IMessage>::adopt(static_cast<IMessage*>(obj));
    // A new message has a null id, not an empty string.
    EXPECT_EQ(msg->getMessageID(), nullptr);
    msg->setMessageID("ping");
    EXPECT_STREQ(msg->getMessageID(), "ping");
    // The list is used as a borrowed pointer and is neither adopted nor released here, so msg has
    // to stay alive for the attribute checks further down.
    IAttributeList* attrs = msg->getAttributes();
    ASSERT_NE(attrs, nullptr);

    ASSERT_EQ(host->createInstance(listId, listId, &obj), kResultOk);
    // The adopting pointer is a temporary, so this second list is released again at the end of the
    // statement.
    Ptr<IAttributeList>::adopt(static_cast<IAttributeList*>(obj));

    // Mixed requests and unknown classes are refused.
    obj = &obj;
    // The class id and the interface id have to agree. obj was made non-null just before, so the
    // null found afterwards shows that the refused call cleared it.
    EXPECT_NE(host->createInstance(msgId, listId, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    TUID other;
    copyTuid(other, IComponent::iid);
    EXPECT_NE(host->createInstance(other, other, &obj), kResultOk);

    // Attributes keep their types.
    EXPECT_EQ(attrs->setInt("i", -5), kResultOk);
    EXPECT_EQ(attrs->setFloat("f", 0.25), kResultOk);
    EXPECT_EQ(attrs->setString("s", u"h\u00E9"), kResultOk);
    // The zero in the middle would cut the data short if it were handled as a C string. The size
    // of 3 and the last byte, 2, show that the given length is kept.
    const char blob[3] = {1, 0, 2};
    EXPECT_EQ(attrs->setBinary("b", blob, 3), kResultOk);
    int64 i = 0;
    double f = 0;
    EXPECT_EQ(attrs->getInt("i", i), kResultOk);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(attrs->getFloat("f", f), kResultOk);
    EXPECT_EQ(f, 0.25);
    // A value can be read only as the type it was stored with: 0.25 is not rounded to an integer,
    // the call fails.
    EXPECT_NE(attrs->getInt("f", i), kResultOk);
    EXPECT_NE(attrs->getFloat("missing", f), kResultOk);
    TChar str[8];
    // The size is given in bytes, not characters: eight TChar of two bytes make 16.
    EXPECT_EQ(attrs->getString("s", str, sizeof str), kResultOk);
    EXPECT_EQ(std::u16string(str), u"h\u00E9");
    // Four bytes hold two characters, so "h" and the terminator fit and the accented letter is
    // dropped. The shortened text is still terminated, and the call still reports success.
    TChar tiny[2];
    EXPECT_EQ(attrs->getString("s", tiny, sizeof tiny), kResultOk);
    EXPECT_EQ(std::u16string(tiny), u"h");
    const void* data = nullptr;
    uint32 size = 0;
    EXPECT_EQ(attrs->getBinary("b", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(static_cast<const char*>(data)[2], 2);
}

TEST(HostApplication, AnswersInterfaceSupport)
{
    auto host = HostApplication::create();
    // The query starts from the IHostApplication pointer, the interface through which a plug-in
    // meets the host.
    auto support = queryAs<IPlugInterfaceSupport>(static_cast<IHostApplication*>(host.get()));
    ASSERT_TRUE(support);
    EXPECT_EQ(support->isPlugInterfaceSupported(IAudioProcessor::iid), kResultTrue);
    EXPECT_EQ(support->isPlugInterfaceSupported(IMidiMapping::iid), kResultFalse);
    EXPECT_FALSE(queryAs<IBStream>(static_cast<IHostApplication*>(host.get())));
}

TEST(ComponentHandler, RecordsCallsInOrder)
{
    auto h = ComponentHandler::create();
    h->beginEdit(3);
    h->performEdit(3, 0.25);
    h->endEdit(3);
    h->restartComponent(kLatencyChanged);
    h->setDirty(1);
    using C = ComponentHandler::Call;
    // Fields left out keep their defaults. The value carries the edited parameter value, and the
    // last field carries either the restart flags or the dirty state, depending on the call.
    const std::vector<ComponentHandler::Record> expected = {
        {C::BeginEdit, 3},        {C::PerformEdit, 3, 0.25},
        {C::EndEdit, 3},          {C::RestartComponent, 0, 0.0, kLatencyChanged},
        {C::SetDirty, 0, 0.0, 1},
    };
    EXPECT_EQ(h->records(), expected);
    h->clear();
    EXPECT_TRUE(h->records().empty());
}

TEST(ComponentHandler, TellsEditsApartAndPrintsThem)
{
    auto h = ComponentHandler::create();
    h->beginEdit(3);
    h->setDirty(1);
    h->performEdit(3, 0.1);
    h->endEdit(3);
    using C = ComponentHandler::Call;
    // edits() leaves out setDirty, so three of the four calls remain and performEdit moves up to
    // index 1.
    const auto edits = h->edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[1], (ComponentHandler::Record{C::PerformEdit, 3, 0.1}));
    std::ostringstream text;
    for (const auto& e : edits)
        text << e << " ";
    // Values are printed with 17 significant digits, enough to tell any two doubles apart. That is
    // why 0.1 appears as 0.10000000000000001.
    EXPECT_EQ(text.str(), "beginEdit(3) performEdit(3, 0.10000000000000001) endEdit(3) ");
}

TEST(ComponentHandler, RecordsTheThreadOfEachCall)
{
    auto h = ComponentHandler::create();
    h->beginEdit(1);
    std::thread::id audio;
    // The thread is joined in the same statement, so performEdit has finished before endEdit
    // starts. This fixes the order of the records and makes audio readable afterwards.
    std::thread([&] {
        audio = std::this_thread::get_id();
        h->performEdit(1, 0.5);
    }).join();
    h->endEdit(1);
    const auto records = h->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].thread, std::this_thread::get_id());
    EXPECT_EQ(records[1].thread, audio);
    EXPECT_NE(records[1].thread, records[0].thread);
    EXPECT_EQ(records[2].thread, std::this_thread::get_id());
}

// One sequence of calls to replay and the fault texts it should give. The name serves both as the
// test's suffix and as the printed form of the case.
struct GestureCase {
    const char* name;
    std::vector<ComponentHandler::Record> calls;
    // The number after # is the position of the call in the recording, counted from zero.
    std::vector<std::string> faults;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GestureCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const GestureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComponentHandlerGestures : public ::testing::TestWithParam<GestureCase> {};

TEST_P(ComponentHandlerGestures, AreCheckedForBalance)
{
    auto h = ComponentHandler::create();
    using C = ComponentHandler::Call;
    // Whatever is neither a begin nor a perform is replayed as endEdit, so a case may hold just
    // these three kinds of call.
    for (const auto& r : GetParam().calls) {
        if (r.call == C::BeginEdit)
            h->beginEdit(r.id);
        else if (r.call == C::PerformEdit)
            h->performEdit(r.id, r.value);
        else
            h->endEdit(r.id);
    }
    EXPECT_EQ(h->gestureFaults(), GetParam().faults);
}

using C = ComponentHandler::Call;
// Gestures are tracked per parameter: in Balanced, 1 and 2 overlap without a fault, and
// performEdit(7) outside a gesture is accepted too. In BeginTwice the single endEdit closes the
// gesture, so just the second begin is reported. The lambda makes the test names, which GoogleTest
// requires to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ComponentHandlerGestures,
    ::testing::Values(GestureCase{"Balanced",
                                  {{C::BeginEdit, 1},
                                   {C::BeginEdit, 2},
                                   {C::PerformEdit, 1, 0.5},
                                   {C::EndEdit, 2},
                                   {C::EndEdit, 1},
                                   {C::PerformEdit, 7, 0.1}},
                                  {}},
                      GestureCase{"EndWithoutBegin",
                                  {{C::BeginEdit, 1}, {C::EndEdit, 1}, {C::EndEdit, 1}},
                                  {"#2 endEdit(1): no gesture is open"}},
                      GestureCase{"BeginTwice",
                                  {{C::BeginEdit, 4}, {C::BeginEdit, 4}, {C::EndEdit, 4}},
                                  {"#1 beginEdit(4): the gesture is already open"}},
                      GestureCase{"NeverEnded",
                                  {{C::BeginEdit, 5}, {C::PerformEdit, 5, 1.0}},
                                  {"#0 beginEdit(5): never ended"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentHandler, RecordsFromManyThreads)
{
    auto h = ComponentHandler::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&h, t] {
            // The parameter id tells the thread and the value counts up from 0 to 499, so each
            // record shows where it belongs in its thread's sequence.
            for (int i = 0; i < 500; ++i)
                h->performEdit(static_cast<ParamID>(t), i);
        });
    // Joining first guarantees that all 4 * 500 calls are in before the records are read.
    for (auto& t : threads)
        t.join();
    const auto records = h->records();
    ASSERT_EQ(records.size(), 2000u);
    // Each thread's edits stay in its own order.
    std::vector<double> last(4, -1.0);
    // Records of different threads may mix freely; the check compares a value just with the
    // previous one of the same id. Starting at -1 lets the first value, 0, pass.
    for (const auto& r : records) {
        EXPECT_GT(r.value, last[r.id]);
        last[r.id] = r.value;
    }
}

namespace {

// Notes the tags it is called with. Its reference count also lets the test see whether a menu
// still holds it.
class Target : public Object<IContextMenuTarget> {
public:
    tresult PLUGIN_API executeMenuItem(int32 tag) override
    {
        chosen.push_back(tag);
        return kResultOk;
    }
    std::vector<int32> chosen;
};

} // namespace

TEST(ComponentHandler, HandsOutContextMenus)
{
    auto h = ComponentHandler::create();
    const ParamID id = 7;
    IContextMenu* menu = h->createContextMenu(nullptr, &id);
    ASSERT_NE(menu, nullptr);
    auto target = make<Target>();
    IContextMenuItem item{};
    copyAsciiToUtf16(item.name, "Reset");
    item.tag = 42;
    // The menu keeps its own copy of the item: the tag is changed to 43 right after, yet choosing
    // the first entry later delivers 42.
    EXPECT_EQ(menu->addItem(item, target.get()), kResultOk);
    item.tag = 43;
    EXPECT_EQ(menu->addItem(item, nullptr), kResultOk);
    EXPECT_EQ(menu->getItemCount(), 2);
    // Showing the menu picks nothing by itself; the target hears of a choice through choose()
    // below.
    EXPECT_EQ(menu->popup(10, 20), kResultOk);
    menu->release(); // the plug-in lets go; the handler keeps its own reference

    auto menus = h->contextMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0]->hasParamId());
    EXPECT_EQ(menus[0]->paramId(), 7u);
    EXPECT_EQ(menus[0]->popups(), 1);
    EXPECT_EQ(menus[0]->popupPositions(), (std::vector<ContextMenu::Popup>{{10, 20}}));
    ASSERT_EQ(menus[0]->items().size(), 2u);
    EXPECT_EQ(utf16ToUtf8(menus[0]->items()[0].name), "Reset");
    // Plays the user's click: the entry's target receives executeMenuItem with the entry's tag.
    EXPECT_EQ(menus[0]->choose(0), kResultOk);
    EXPECT_EQ(target->chosen, std::vector<int32>{42});
    // item still holds tag 43 and no target from the second addItem, so this removes the second
    // entry. "Reset" stays and keeps its reference to the target.
    EXPECT_EQ(menus[0]->removeItem(item, nullptr), kResultOk);
    EXPECT_EQ(menus[0]->getItemCount(), 1);
    EXPECT_EQ(target->refCount(), 2u);
    // The local vector and the handler both hold the menu. Once both let go, the menu and its
    // entry are gone, and the target's count falls from 2 to the test's own reference.
    menus.clear();
    h->clear();
    EXPECT_EQ(target->refCount(), 1u);

    // With menus turned off the call returns null but is still recorded, with kNoParamId because
    // no id was passed.
    h->setOffersContextMenus(false);
    EXPECT_EQ(h->createContextMenu(nullptr, nullptr), nullptr);
    EXPECT_EQ(h->records().back().call, ComponentHandler::Call::CreateContextMenu);
    EXPECT_EQ(h->records().back().id, kNoParamId);
}

TEST(ComponentHandler, RecordsEachPopupWithItsViewParameterAndPlace)
{
    auto h = ComponentHandler::create();
    // The view is only compared, never called.
    auto* view = reinterpret_cast<IPlugView*>(std::uintptr_t{0x1000});
    auto handler3 = queryAs<IComponentHandler3>(static_cast<IComponentHandler*>(h.get()));
    ASSERT_TRUE(handler3);
    // This id needs more than 16 bits; cut to 16 it would become 0.
    const ParamID id = 65536;
    auto withParam = Ptr<IContextMenu>::adopt(handler3->createContextMenu(view, &id));
    auto withoutParam = Ptr<IContextMenu>::adopt(handler3->createContextMenu(view, nullptr));
    withParam->popup(978, 0);
    withoutParam->popup(-1, 5);
    withParam->popup(3, 4);

    // The popups come grouped by menu, in the order the menus were created, not in the order of
    // the calls. The third call, at (3, 4), is therefore at index 1, ahead of the second call, at
    // (-1, 5).
    const auto popups = h->menuPopups();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[0].view, view);
    EXPECT_TRUE(popups[0].hasParamId);
    EXPECT_EQ(popups[0].paramId, 65536u);
    EXPECT_EQ(std::pair(popups[0].x, popups[0].y), std::pair(978, 0));
    EXPECT_EQ(std::pair(popups[1].x, popups[1].y), std::pair(3, 4));
    EXPECT_EQ(popups[1].items, 0);
    EXPECT_FALSE(popups[2].hasParamId);
    EXPECT_EQ(std::pair(popups[2].x, popups[2].y), std::pair(-1, 5));
}

TEST(ComponentHandler, CanBeAHandlerWithoutVersion3)
{
    auto h = ComponentHandler::create();
    h->setOffersHandler3(false);
    auto* api = static_cast<IComponentHandler*>(h.get());
    // Starts non-null so that the check below shows the refused query clearing it.
    void* obj = &obj;
    EXPECT_EQ(api->queryInterface(IComponentHandler3::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(queryAs<IComponentHandler>(api));
    EXPECT_TRUE(queryAs<IComponentHandler2>(api));
    EXPECT_TRUE(queryAs<FUnknown>(api));
    // The setting applies to later queries on the same object; no new handler is needed.
    h->setOffersHandler3(true);
    EXPECT_TRUE(queryAs<IComponentHandler3>(api));
}

TEST(ParameterChanges, QueuesPointsPerParameter)
{
    auto changes = ParameterChanges::create();
    changes->add(5, 0.1, 0);
    changes->add(9, 0.7, 3);
    changes->add(5, 0.3, 10);
    changes->add(5, 0.2, 4);  // inserted in offset order
    changes->add(5, 0.25, 4); // same offset replaces
    ASSERT_EQ(changes->getParameterCount(), 2);
    // Queues are numbered in the order their parameters were first added: 5 is at index 0 and 9 at
    // index 1.
    IParamValueQueue* q = changes->getParameterData(0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getParameterId(), 5u);
    ASSERT_EQ(q->getPointCount(), 3);
    // For parameter 5, offsets 0 and 10 come first, 0.2 then goes between them at offset 4, and
    // 0.25 takes its place, leaving three points from four calls.
    const std::pair<int32, double> expected[] = {{0, 0.1}, {4, 0.25}, {10, 0.3}};
    for (int32 i = 0; i < 3; ++i) {
        int32 offset = -1;
        ParamValue v = -1;
        ASSERT_EQ(q->getPoint(i, offset, v), kResultOk);
        EXPECT_EQ(offset, expected[i].first);
        EXPECT_EQ(v, expected[i].second);
    }
    int32 offset = 0;
    ParamValue v = 0;
    EXPECT_NE(q->getPoint(3, offset, v), kResultOk);
    EXPECT_NE(q->getPoint(-1, offset, v), kResultOk);
    EXPECT_EQ(changes->getParameterData(2), nullptr);

    int32 index = -1;
    // Asking for a parameter that already has a queue returns that queue and its index instead of
    // adding a second one.
    EXPECT_EQ(changes->addParameterData(9, index), changes->getParameterData(1));
    EXPECT_EQ(index, 1);
    // The point at index 0 exists, so the failure below comes from this switch alone.
    changes->queue(9)->setUnreadable(true);
    EXPECT_NE(changes->getParameterData(1)->getPoint(0, offset, v), kResultOk);
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
}
