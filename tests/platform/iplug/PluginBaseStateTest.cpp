// The state helpers of the plug-in base: slot values, the editor portion, what a restore does
// with short or long chunks, and the values handed to the editor.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testplug;
using iplug::IByteChunk;

namespace {

// Stands in for an open editor. The size is public so that a test can set it directly, and the
// counter tells a real resize call from a size that merely stayed the same.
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

// Builds a chunk from the first bytes of a longer image, which is how the tests cut a state short.
// A size beyond the image is reduced to the image's length.
IByteChunk ChunkOf(const std::vector<std::uint8_t>& bytes, size_t size)
{
    IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(std::min(size, bytes.size())));
    return chunk;
}

// Slot values in index order: gain, mode, level. Each lies inside its slot's range and on a step
// where there is one, so a restore returns it unchanged.
const std::vector<double> kStored = {-7.25, 2., 0.5};
// A full round of change notices, one for each slot in index order.
const std::vector<int> kAllSlots = {0, 1, 2};

} // namespace

TEST(PluginBaseState, SerializeWritesTheEditorPortionThenTheSlotsInOrder)
{
    auto plug = MakePlug();
    plug->GetParam(kGain)->Set(3.14159);
    IByteChunk chunk;
    ASSERT_TRUE(plug->SerializeState(chunk));
    // No editor has been opened, so the editor portion is zero. Only the gain was set, and the
    // other two slots still hold their defaults 1 and 0.
    const auto expected = ChunkBytes(0, 0, 0.f, {3.14159, 1., 0.});
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()), expected);
}

TEST(PluginBaseState, RestoreFromShortAndLongChunks)
{
    struct Case {
        size_t size;
        int expectPos;
        iplug::EditorSize expectEditor;
        int nComplete;  // slot values read whole
        int zeroedSlot; // slot set to 0 constrained, -1 for none
    };
    // The editor portion takes bytes 0 to 11 (width, height, scale, 4 bytes each) and the slots
    // start at 12, 20 and 28, ending at 36. With 20 bytes slot 0 is whole, slot 1 finds nothing
    // and is set to 0, and slot 2 is not touched. Below 12 bytes the editor portion itself is
    // incomplete: the fields read so far are kept and no slot is changed.
    const Case cases[] = {
        {36, 36, {600, 300, 2.f}, 3, -1}, {200, 36, {600, 300, 2.f}, 3, -1},
        {35, -1, {600, 300, 2.f}, 2, 2},  {20, -1, {600, 300, 2.f}, 1, 1},
        {19, -1, {600, 300, 2.f}, 0, 0},  {12, -1, {600, 300, 2.f}, 0, 0},
        {11, -1, {600, 300, 0.f}, 0, -1}, {7, -1, {600, 0, 0.f}, 0, -1},
        {3, -1, {0, 0, 0.f}, 0, -1},      {0, -1, {0, 0, 0.f}, 0, -1},
    };
    std::vector<std::uint8_t> bytes = ChunkBytes(600, 300, 2.f, kStored);
    // Fills the image up to 200 bytes with non-zero data, so the longest case shows that bytes
    // after the last slot are ignored.
    bytes.resize(200, 0x11);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes");
        auto plug = MakePlug();
        // Values that differ from both the stored ones and zero.
        const double before[kNumParams] = {-20., 0., 0.75};
        for (int i = 0; i < kNumParams; ++i)
            plug->GetParam(i)->Set(before[i]);
        // Discards whatever was recorded during setup, so the lists compared below come from the
        // restore alone.
        plug->ClearRecords();

        EXPECT_EQ(plug->UnserializeState(ChunkOf(bytes, c.size), 0), c.expectPos);

        const auto remembered = plug->GetRememberedEditorSize();
        EXPECT_EQ(remembered.width, c.expectEditor.width);
        EXPECT_EQ(remembered.height, c.expectEditor.height);
        EXPECT_EQ(remembered.scale, c.expectEditor.scale);

        for (int i = 0; i < kNumParams; ++i) {
            // Three zones: slots read whole take the stored value, the first slot that could not
            // be read becomes a constrained 0, and those after it keep what they had.
            const double expect = i < c.nComplete     ? kStored[static_cast<size_t>(i)]
                                  : i == c.zeroedSlot ? plug->GetParam(i)->Constrain(0.)
                                                      : before[i];
            EXPECT_EQ(plug->GetParam(i)->Value(), expect) << "slot " << i;
        }
        // The notices go out for all slots even when the restore failed or the chunk was empty.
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
    // The stored value goes through the slot's constraint: mode 1.6 rounds to 2, gain 99 is
    // clamped to 12, and a NaN counts as 0.
    const Case cases[] = {
        {kMode, 1.6, 2.},
        {kMode, -3., 0.},
        {kGain, 99., 12.},
        {kGain, 3.14, 3.14}, // continuous slots are not quantised
        {kGain, std::numeric_limits<double>::quiet_NaN(), 0.},
        {kMode, std::numeric_limits<double>::infinity(), 2.},
        {kLevel, 1.0125, 1.},
    };
    for (const Case& c : cases) {
        auto plug = MakePlug();
        IByteChunk chunk;
        for (int i = 0; i < kNumParams; ++i) {
            // The other slots write back their current value, so the chunk has its full length and
            // only one slot is put to the test.
            const double v = i == c.slot ? c.stored : plug->GetParam(i)->Value();
            chunk.Put(&v);
        }
        // This call reads the slot values only, so the chunk has no editor portion and three
        // doubles end at 24.
        EXPECT_EQ(plug->UnserializeParams(chunk, 0), 8 * kNumParams);
        EXPECT_EQ(plug->GetParam(c.slot)->Value(), c.restored) << "slot " << c.slot;
    }
}

TEST(PluginBaseState, RoundTripIsBitForBit)
{
    auto source = MakePlug();
    // -17.123456789 and 0.1 + 0.2 have no exact short form, so storing them as float or as rounded
    // text would fail the exact comparison below.
    const double values[kNumParams] = {-17.123456789, 2., 0.1 + 0.2};
    for (int i = 0; i < kNumParams; ++i)
        source->GetParam(i)->Set(values[i]);
    IByteChunk chunk;
    ASSERT_TRUE(source->SerializeState(chunk));

    auto target = MakePlug();
    EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(target->GetParam(i)->Value(), values[i]) << "slot " << i;
}

TEST(PluginBaseState, EditorPortionWithAnOpenEditor)
{
    auto plug = MakePlug();
    FakeEditor editor(400, 200, 1.25f);
    plug->AttachEditor(&editor);

    IByteChunk written;
    plug->SerializeEditorState(written);
    const auto expect = ChunkBytes(400, 200, 1.25f, {});
    // With an editor attached its live size is written, not the remembered one, which is still
    // zero.
    EXPECT_EQ(std::vector<std::uint8_t>(written.GetData(), written.GetData() + written.Size()),
              expect);

    struct Case {
        int w, h;
        float s;
        bool resizes;
    };
    // A zero in any of the three fields means there is no size to apply and the editor is left
    // alone. The check is for zero, not for sign, so -5 is passed on.
    const Case cases[] = {
        {600, 300, 1.5f, true}, {0, 0, 0.f, false},    {600, 0, 1.5f, false},
        {600, 300, 0.f, false}, {0, 300, 1.5f, false}, {-5, 300, 2.f, true},
    };
    for (const Case& c : cases) {
        // Undoes the resize of the previous case, so that 400 is the right expectation whenever no
        // resize happens.
        editor.size = {400, 200, 1.25f};
        editor.resizeCount = 0;
        const auto bytes = ChunkBytes(c.w, c.h, c.s, {});
        // The position moves past the 12 bytes whether or not the size was applied, so the slot
        // values that follow are read from the right place.
        EXPECT_EQ(plug->UnserializeEditorState(ChunkOf(bytes, bytes.size()), 0), 12);
        EXPECT_EQ(editor.resizeCount, c.resizes ? 1 : 0) << c.w << " " << c.h << " " << c.s;
        EXPECT_EQ(editor.size.width, c.resizes ? c.w : 400);
        // The remembered values are not changed while the editor is open.
        EXPECT_EQ(plug->GetRememberedEditorSize().width, 0);
    }

    // Closing remembers the editor's size; it is written from then on.
    editor.size = {500, 250, 1.5f};
    // Detaching reads the size from the editor, which must still exist then. The editor is
    // declared after the plug-in and is destroyed first, so this also has to happen before the
    // test ends.
    plug->DetachEditor();
    EXPECT_EQ(plug->GetOpenEditor(), nullptr);
    IByteChunk afterClose;
    plug->SerializeEditorState(afterClose);
    EXPECT_EQ(std::vector<std::uint8_t>(afterClose.GetData(), afterClose.GetData() + 12),
              ChunkBytes(500, 250, 1.5f, {}));

    // Without an editor a restore replaces the remembered values, zeros included.
    IByteChunk zeros;
    // Growing an empty chunk fills it with zeros, which makes a complete editor portion of three
    // zero fields.
    zeros.Resize(12);
    plug->UnserializeEditorState(zeros, 0);
    EXPECT_EQ(plug->GetRememberedEditorSize().width, 0);
    EXPECT_EQ(plug->GetRememberedEditorSize().scale, 0.f);
}

TEST(PluginBaseState, DelegateValuesArePublishedNormalized)
{
    auto plug = MakePlug();
    double value = -1.;
    EXPECT_TRUE(std::isnan(plug->GetLastPublishedValue(kLevel)));
    EXPECT_FALSE(plug->TakePublishedValue(kLevel, value));
    EXPECT_FALSE(plug->TakeAnyPublished());

    struct Case {
        int slot;
        double value;
        bool normalized;
        double expect;
    };
    const Case cases[] = {
        {kLevel, 0.5, false, 0.5}, {kLevel, 1.0125, false, 1.0}, {kLevel, -0.2, false, 0.0},
        {kMode, 1.6, false, 1.0},  {kGain, -6., false, 0.5},     {kGain, 0.25, true, 0.25},
    };
    for (const Case& c : cases) {
        plug->SendParameterValueFromDelegate(c.slot, c.value, c.normalized);
        EXPECT_TRUE(plug->TakeAnyPublished());
        EXPECT_FALSE(plug->TakeAnyPublished()) << "taken once";
        EXPECT_DOUBLE_EQ(plug->GetLastPublishedValue(c.slot), c.expect);
        ASSERT_TRUE(plug->TakePublishedValue(c.slot, value));
        EXPECT_DOUBLE_EQ(value, c.expect);
        EXPECT_FALSE(plug->TakePublishedValue(c.slot, value)) << "taken once";
    }
    // The slot's own value is not changed.
    EXPECT_EQ(plug->GetParam(kLevel)->Value(), 0.0);
    // Out-of-range indices are ignored.
    plug->SendParameterValueFromDelegate(-1, 0.5, true);
    plug->SendParameterValueFromDelegate(kNumParams, 0.5, true);
    EXPECT_TRUE(std::isnan(plug->GetLastPublishedValue(kNumParams)));
    EXPECT_FALSE(plug->TakeAnyPublished());
}

TEST(PluginBaseState, ConfigurationAndDefaults)
{
    auto plug = MakePlug();
    EXPECT_EQ(plug->NParams(), kNumParams);
    // Indices on either side of the valid range give null instead of a slot, so callers can test
    // the pointer.
    EXPECT_EQ(plug->GetParam(kNumParams), nullptr);
    EXPECT_EQ(plug->GetParam(-1), nullptr);
    EXPECT_STREQ(plug->GetPluginName(), "Testplug");
    EXPECT_STREQ(plug->GetProductName(), "Testplug Pro");
    EXPECT_STREQ(plug->GetMfrName(), "Acme Audio");
    EXPECT_EQ(plug->GetLatency(), kLatency);
    EXPECT_EQ(plug->GetSampleRate(), 48000.0);
    EXPECT_EQ(plug->NPresets(), 1);
    EXPECT_STREQ(plug->GetPresetName(0), "empty");
    // No host has been identified yet. This differs from kHostUnknown, which is the result for a
    // name that matches no listed text.
    EXPECT_EQ(plug->GetHost(), iplug::kHostUninit);
    // The untouched slot.
    const iplug::IParam* level = plug->GetParam(kLevel);
    // The level slot is left at its defaults, so it has no type and no name but still takes part
    // in state and value handling.
    EXPECT_EQ(level->Type(), iplug::IParam::kTypeNone);
    EXPECT_STREQ(level->GetName(), "");
}
