// The host context, messages, the component handler and parameter queues.
#include "vst3host/ComponentHandler.h"
#include "vst3host/HostApplication.h"
#include "vst3host/ParameterChanges.h"
#include "vst3/component.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3host;

TEST(HostApplication, ReportsItsConfiguredName)
{
    for (const char* name : {"WaveLab 11", "Ardour", "Mixbus32C", "", "Caf\xC3\xA9 Host"}) {
        auto host = HostApplication::create(name);
        String128 s;
        std::fill(std::begin(s), std::end(s), u'?');
        ASSERT_EQ(host->getName(s), kResultOk);
        EXPECT_EQ(utf16ToUtf8(s), name);
    }
    auto host = HostApplication::create("first");
    host->setName("second");
    String128 s{};
    host->getName(s);
    EXPECT_EQ(utf16ToUtf8(s), "second");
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
    auto msg = Ptr<IMessage>::adopt(static_cast<IMessage*>(obj));
    EXPECT_EQ(msg->getMessageID(), nullptr);
    msg->setMessageID("ping");
    EXPECT_STREQ(msg->getMessageID(), "ping");
    IAttributeList* attrs = msg->getAttributes();
    ASSERT_NE(attrs, nullptr);

    ASSERT_EQ(host->createInstance(listId, listId, &obj), kResultOk);
    Ptr<IAttributeList>::adopt(static_cast<IAttributeList*>(obj));

    // Mixed requests and unknown classes are refused.
    obj = &obj;
    EXPECT_NE(host->createInstance(msgId, listId, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    TUID other;
    copyTuid(other, IComponent::iid);
    EXPECT_NE(host->createInstance(other, other, &obj), kResultOk);

    // Attributes keep their types.
    EXPECT_EQ(attrs->setInt("i", -5), kResultOk);
    EXPECT_EQ(attrs->setFloat("f", 0.25), kResultOk);
    EXPECT_EQ(attrs->setString("s", u"h\u00E9"), kResultOk);
    const char blob[3] = {1, 0, 2};
    EXPECT_EQ(attrs->setBinary("b", blob, 3), kResultOk);
    int64 i = 0;
    double f = 0;
    EXPECT_EQ(attrs->getInt("i", i), kResultOk);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(attrs->getFloat("f", f), kResultOk);
    EXPECT_EQ(f, 0.25);
    EXPECT_NE(attrs->getInt("f", i), kResultOk);
    EXPECT_NE(attrs->getFloat("missing", f), kResultOk);
    TChar str[8];
    EXPECT_EQ(attrs->getString("s", str, sizeof str), kResultOk);
    EXPECT_EQ(std::u16string(str), u"h\u00E9");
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
    const std::vector<ComponentHandler::Record> expected = {
        {C::BeginEdit, 3},        {C::PerformEdit, 3, 0.25},
        {C::EndEdit, 3},          {C::RestartComponent, 0, 0.0, kLatencyChanged},
        {C::SetDirty, 0, 0.0, 1},
    };
    EXPECT_EQ(h->records(), expected);
    h->clear();
    EXPECT_TRUE(h->records().empty());
}

TEST(ComponentHandler, RecordsFromManyThreads)
{
    auto h = ComponentHandler::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&h, t] {
            for (int i = 0; i < 500; ++i)
                h->performEdit(static_cast<ParamID>(t), i);
        });
    for (auto& t : threads)
        t.join();
    const auto records = h->records();
    ASSERT_EQ(records.size(), 2000u);
    // Each thread's edits stay in its own order.
    std::vector<double> last(4, -1.0);
    for (const auto& r : records) {
        EXPECT_GT(r.value, last[r.id]);
        last[r.id] = r.value;
    }
}

namespace {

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
    EXPECT_EQ(menu->addItem(item, target.get()), kResultOk);
    item.tag = 43;
    EXPECT_EQ(menu->addItem(item, nullptr), kResultOk);
    EXPECT_EQ(menu->getItemCount(), 2);
    EXPECT_EQ(menu->popup(10, 20), kResultOk);
    menu->release(); // the plug-in lets go; the handler keeps its own reference

    auto menus = h->contextMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0]->hasParamId());
    EXPECT_EQ(menus[0]->paramId(), 7u);
    EXPECT_EQ(menus[0]->popups(), 1);
    EXPECT_EQ(menus[0]->choose(0), kResultOk);
    EXPECT_EQ(target->chosen, std::vector<int32>{42});
    EXPECT_EQ(menus[0]->removeItem(item, nullptr), kResultOk);
    EXPECT_EQ(menus[0]->getItemCount(), 1);
    EXPECT_EQ(target->refCount(), 2u);
    menus.clear();
    h->clear();
    EXPECT_EQ(target->refCount(), 1u);

    h->setOffersContextMenus(false);
    EXPECT_EQ(h->createContextMenu(nullptr, nullptr), nullptr);
    EXPECT_EQ(h->records().back().call, ComponentHandler::Call::CreateContextMenu);
    EXPECT_EQ(h->records().back().id, kNoParamId);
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
    IParamValueQueue* q = changes->getParameterData(0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getParameterId(), 5u);
    ASSERT_EQ(q->getPointCount(), 3);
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
    EXPECT_EQ(changes->addParameterData(9, index), changes->getParameterData(1));
    EXPECT_EQ(index, 1);
    changes->queue(9)->setUnreadable(true);
    EXPECT_NE(changes->getParameterData(1)->getPoint(0, offset, v), kResultOk);
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
}
