// The state helpers of the plug-in base: slot values, the editor portion, and what a
// restore does with short or long chunks.

#include "StoredState.h"
#include "TestPlug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testplug;
using iplug::IByteChunk;

namespace {

class FakeEditor : public iplug::IOpenEditor {
public:
    FakeEditor(int w, int h, float s) : size{w, h, s} {}
    iplug::EditorSize GetEditorSize() const override { return size; }
    void ResizeEditor(int w, int h, float s) override
    {
        size = {w, h, s};
        ++resizeCount;
    }
    iplug::EditorSize size;
    int resizeCount = 0;
};

IByteChunk Truncated(const IByteChunk& chunk, int size)
{
    IByteChunk out;
    out.PutBytes(chunk.GetData(), std::min(size, chunk.Size()));
    return out;
}

const std::vector<int> kAllSlots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

TEST(PluginBaseState, FreshInstanceWritesZeroEditorAndDefaults)
{
    auto plug = MakePlug();
    IByteChunk chunk;
    ASSERT_TRUE(plug->SerializeState(chunk));
    ASSERT_EQ(chunk.Size(), 92);
    const std::vector<std::uint8_t> expect = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x32, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x59, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + 92), expect);
}

TEST(PluginBaseState, SerializeParamsWritesSlotValuesInOrder)
{
    auto plug = MakePlug();
    plug->GetParam(kOutput)->Set(3.14159);
    IByteChunk chunk;
    EXPECT_TRUE(plug->SerializeParams(chunk));
    ASSERT_EQ(chunk.Size(), 80);
    double v = 0.;
    EXPECT_EQ(chunk.Get(&v, 16), 24);
    EXPECT_EQ(v, 3.14159);
    EXPECT_EQ(chunk.Get(&v, 0), 8);
    EXPECT_EQ(v, -18.);
}

TEST(PluginBaseState, RestoreFromShortAndLongChunks)
{
    struct Case {
        int size;
        int expectPos;
        iplug::EditorSize expectEditor;
        int nComplete;  // slot values read whole
        int zeroedSlot; // slot set to 0 constrained, -1 for none
    };
    const Case cases[] = {
        {92, 92, {900, 400, 1.5f}, 10, -1}, {200, 92, {900, 400, 1.5f}, 10, -1},
        {91, -1, {900, 400, 1.5f}, 9, 9},   {84, -1, {900, 400, 1.5f}, 9, 9},
        {83, -1, {900, 400, 1.5f}, 8, 8},   {20, -1, {900, 400, 1.5f}, 1, 1},
        {19, -1, {900, 400, 1.5f}, 0, 0},   {12, -1, {900, 400, 1.5f}, 0, 0},
        {11, -1, {900, 400, 0.f}, 0, -1},   {8, -1, {900, 400, 0.f}, 0, -1},
        {7, -1, {900, 0, 0.f}, 0, -1},      {4, -1, {900, 0, 0.f}, 0, -1},
        {3, -1, {0, 0, 0.f}, 0, -1},        {0, -1, {0, 0, 0.f}, 0, -1},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes");
        auto plug = MakePlug();
        // Values that differ from both the stored ones and zero.
        const double before[kNumParams] = {-50., 9., 10., 500., 2., 75., 0.75, 2., 1., 0.};
        for (int i = 0; i < kNumParams; ++i)
            plug->GetParam(i)->Set(before[i]);
        plug->ClearRecords();

        const int pos = plug->UnserializeState(Truncated(StoredChunk(), c.size), 0);
        EXPECT_EQ(pos, c.expectPos);

        const auto remembered = plug->GetRememberedEditorSize();
        EXPECT_EQ(remembered.width, c.expectEditor.width);
        EXPECT_EQ(remembered.height, c.expectEditor.height);
        EXPECT_EQ(remembered.scale, c.expectEditor.scale);

        for (int i = 0; i < kNumParams; ++i) {
            const double expect = i < c.nComplete     ? kStoredValues[i]
                                  : i == c.zeroedSlot ? plug->GetParam(i)->Constrain(0.)
                                                      : before[i];
            EXPECT_EQ(plug->GetParam(i)->Value(), expect) << "slot " << i;
        }
        EXPECT_EQ(plug->paramChanges, kAllSlots);
        EXPECT_EQ(plug->uiChanges, kAllSlots);
    }
}

TEST(PluginBaseState, RestoreConstrainsValues)
{
    struct Case {
        int slot;
        double stored, restored;
    };
    const Case cases[] = {
        {kTimeConstant, 2.6, 3.},
        {kMix, 150., 100.},
        {kInputGain, -200., -96.},
        {kBypass, 0.4, 0.},
        {kOutput, 3.14, 3.14},
        {kMix, std::numeric_limits<double>::quiet_NaN(), 0.},
        {kTimeConstant, std::numeric_limits<double>::infinity(), 5.},
    };
    for (const Case& c : cases) {
        auto plug = MakePlug();
        IByteChunk chunk;
        for (int i = 0; i < kNumParams; ++i) {
            const double v = i == c.slot ? c.stored : plug->GetParam(i)->Value();
            chunk.Put(&v);
        }
        EXPECT_EQ(plug->UnserializeParams(chunk, 0), 80);
        EXPECT_EQ(plug->GetParam(c.slot)->Value(), c.restored) << "slot " << c.slot;
    }
}

TEST(PluginBaseState, RoundTripIsBitForBit)
{
    auto source = MakePlug();
    const double values[kNumParams] = {-17.123456789,
                                       0.1 + 0.2,
                                       std::nextafter(20., 0.),
                                       999.999,
                                       1e-300,
                                       33.333333333333336,
                                       0.,
                                       5.,
                                       0.,
                                       1.};
    for (int i = 0; i < kNumParams; ++i)
        source->GetParam(i)->Set(values[i]);
    IByteChunk chunk;
    ASSERT_TRUE(source->SerializeState(chunk));

    auto target = MakePlug();
    EXPECT_EQ(target->UnserializeState(chunk, 0), 92);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(target->GetParam(i)->Value(), values[i]) << "slot " << i;
}

TEST(PluginBaseState, EditorPortionWithAnOpenEditor)
{
    auto plug = MakePlug();
    FakeEditor editor(815, 331, 1.2f);
    plug->AttachEditor(&editor);

    IByteChunk written;
    plug->SerializeEditorState(written);
    const std::vector<std::uint8_t> expect = {0x2F, 0x03, 0x00, 0x00, 0x4B, 0x01,
                                              0x00, 0x00, 0x9A, 0x99, 0x99, 0x3F};
    EXPECT_EQ(std::vector<std::uint8_t>(written.GetData(), written.GetData() + 12), expect);

    struct Case {
        int w, h;
        float s;
        bool resizes;
    };
    const Case cases[] = {
        {900, 400, 1.5f, true}, {0, 0, 0.f, false},    {900, 0, 1.5f, false},
        {900, 400, 0.f, false}, {0, 400, 1.5f, false}, {-5, 400, 2.f, true},
    };
    for (const Case& c : cases) {
        editor.size = {815, 331, 1.2f};
        editor.resizeCount = 0;
        IByteChunk chunk;
        chunk.Put(&c.w);
        chunk.Put(&c.h);
        chunk.Put(&c.s);
        EXPECT_EQ(plug->UnserializeEditorState(chunk, 0), 12);
        EXPECT_EQ(editor.resizeCount, c.resizes ? 1 : 0) << c.w << " " << c.h << " " << c.s;
        EXPECT_EQ(editor.size.width, c.resizes ? c.w : 815);
        // The remembered values are not changed while the editor is open.
        EXPECT_EQ(plug->GetRememberedEditorSize().width, 0);
    }

    // Closing remembers the editor's size; it is written from then on.
    editor.size = {815, 331, 1.5f};
    plug->DetachEditor();
    EXPECT_EQ(plug->GetOpenEditor(), nullptr);
    IByteChunk afterClose;
    plug->SerializeEditorState(afterClose);
    float scale = 0.f;
    int width = 0;
    afterClose.Get(&width, 0);
    afterClose.Get(&scale, 8);
    EXPECT_EQ(width, 815);
    EXPECT_EQ(scale, 1.5f);

    // Without an editor a restore replaces the remembered values, zeros included.
    IByteChunk zeros;
    zeros.Resize(12);
    plug->UnserializeEditorState(zeros, 0);
    EXPECT_EQ(plug->GetRememberedEditorSize().width, 0);
    EXPECT_EQ(plug->GetRememberedEditorSize().scale, 0.f);
}

TEST(PluginBaseState, DelegateValuesArePublishedNormalized)
{
    auto plug = MakePlug();
    double value = -1.;
    EXPECT_TRUE(std::isnan(plug->GetLastDelegateValue(kMeter)));
    EXPECT_FALSE(plug->TakeDelegateValue(kMeter, value));

    struct Case {
        int slot;
        double value;
        bool normalized;
        double expect;
    };
    const Case cases[] = {
        {kMeter, 0.5, false, 0.5},         {kMeter, 1.0125, false, 1.0},
        {kMeter, -0.2, false, 0.0},        {kTimeConstant, 2.6, false, 0.6},
        {kInputGain, -18., false, 0.8125}, {kOutput, 0.25, true, 0.25},
    };
    for (const Case& c : cases) {
        plug->SendParameterValueFromDelegate(c.slot, c.value, c.normalized);
        EXPECT_DOUBLE_EQ(plug->GetLastDelegateValue(c.slot), c.expect);
        ASSERT_TRUE(plug->TakeDelegateValue(c.slot, value));
        EXPECT_DOUBLE_EQ(value, c.expect);
        EXPECT_FALSE(plug->TakeDelegateValue(c.slot, value)) << "taken once";
    }
    // The slot's own value is not changed.
    EXPECT_EQ(plug->GetParam(kMeter)->Value(), 0.0);
    // Out-of-range indices are ignored.
    plug->SendParameterValueFromDelegate(-1, 0.5, true);
    plug->SendParameterValueFromDelegate(kNumParams, 0.5, true);
    EXPECT_TRUE(std::isnan(plug->GetLastDelegateValue(kNumParams)));
}

TEST(PluginBaseState, RestoreStateHandsEverySlotToTheEditor)
{
    auto plug = MakePlug();
    plug->OnRestoreState();
    ExpectEverySlotHandedToEditor(*plug);
}

TEST(PluginBaseState, ConfigurationAndDefaults)
{
    auto plug = MakePlug();
    EXPECT_EQ(plug->NParams(), kNumParams);
    EXPECT_EQ(plug->GetParam(kNumParams), nullptr);
    EXPECT_EQ(plug->GetParam(-1), nullptr);
    EXPECT_STREQ(plug->GetPluginName(), "Tovrane");
    EXPECT_STREQ(plug->GetMfrName(), "Quillhaven");
    EXPECT_EQ(plug->GetLatency(), 64);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);
    EXPECT_EQ(plug->NPresets(), 1);
    EXPECT_STREQ(plug->GetPresetName(0), "empty");
    EXPECT_EQ(plug->GetHost(), iplug::kHostUninit);
    // The untouched slot 6.
    const iplug::IParam* meter = plug->GetParam(kMeter);
    EXPECT_EQ(meter->Type(), iplug::IParam::kTypeNone);
    EXPECT_STREQ(meter->GetName(), "");
}
