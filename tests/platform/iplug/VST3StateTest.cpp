// Get-state and set-state through the component: the chunk followed by the host-bypass flag,
// how the stream is read and sought, how writes are checked, and what a restore updates.

#include "TestPlug.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::MemoryStream;
using vst3host::StreamFaults;

namespace {

// Stands in for an open editor: a save takes the size from here. The size differs from the one in
// Stored(), so a test can tell which of the two it got.
class FakeEditor : public iplug::IOpenEditor {
public:
    iplug::EditorSize GetEditorSize() const override { return size; }
    void ResizeEditor(int w, int h, float s) override { size = {w, h, s}; }
    iplug::EditorSize size{400, 200, 1.5f};
};

// Each value differs from its slot's default (0, 1 and 0), so a slot that wasn't restored shows.
// The 0.5 lies between the two steps of kLevel and is expected back as it is, so a restore must
// not round.
const std::vector<double> kStoredValues = {-7.25, 2., 0.5};

// A stream as another instance wrote it: chunk (editor 600 x 300 at 2.0), then the flag.
std::vector<std::uint8_t> Stored(std::int32_t flag = 1)
{
    // The flag follows the chunk as four raw bytes in the machine's byte order, with no padding
    // between them.
    std::vector<std::uint8_t> bytes = ChunkBytes(600, 300, 2.f, kStoredValues);
    const auto* f = reinterpret_cast<const std::uint8_t*>(&flag);
    bytes.insert(bytes.end(), f, f + 4);
    return bytes;
}

// 40 bytes: 12 for the editor's width, height and scale, 8 for each of the three slots, and 4 for
// the flag. The flag therefore starts at offset 36.
constexpr int kStateSize = 12 + 8 * kNumParams + 4;

// Goes through process() because setParamNormalized changes the bypass on the host side only. The
// block carries no audio, just the parameter change; `data` merely points at `changes`, which has
// to live until the call returns.
void EngageHostBypass(TestPlug& plug)
{
    auto changes = vst3host::ParameterChanges::create();
    changes->add(iplug::IPlugVST3::kBypassParamID, 1.0);
    ProcessData data{};
    data.inputParameterChanges = changes.get();
    plug.process(data);
}

} // namespace

TEST(GetState, TheChunkThenTheHostBypassFlag)
{
    Initialized plug;
    // The bypass change below travels through process(), so the plug has to be active and
    // processing first.
    StartProcessing(*plug);
    FakeEditor editor;
    plug->AttachEditor(&editor);
    plug->GetParam(kGain)->Set(-7.25);
    EngageHostBypass(*plug);
    auto stream = MemoryStream::create();
    ASSERT_EQ(plug->getState(stream.get()), kResultOk);
    // Only the gain was set, so the other two slots are saved at their defaults, 1 and 0, and the
    // size comes from the attached editor.
    std::vector<std::uint8_t> expected = ChunkBytes(400, 200, 1.5f, {-7.25, 1., 0.});
    expected.insert(expected.end(), {1, 0, 0, 0});
    EXPECT_EQ(stream->bytes(), expected);
}

TEST(GetState, EveryWriteIsChecked)
{
    struct Case {
        const char* what;
        StreamFaults faults;
        bool failSerialize;
        tresult result;
    };
    StreamFaults refusing;
    refusing.failWrites = true;
    StreamFaults shortChunk;
    // Cuts into the 36-byte chunk.
    shortChunk.writeLimit = 20;
    StreamFaults shortFlag;
    // 39 bytes: the chunk fits, but only three of the flag's four bytes do.
    shortFlag.writeLimit = kStateSize - 1;
    StreamFaults room;
    room.writeLimit = kStateSize;
    const Case cases[] = {
        {"every write refused", refusing, false, kResultFalse},
        {"the chunk written short", shortChunk, false, kResultFalse},
        {"the flag written short", shortFlag, false, kResultFalse},
        {"just enough room", room, false, kResultOk},
        {"SerializeState fails: nothing is written", {}, true, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Initialized plug;
        plug->failSerialize = c.failSerialize;
        auto stream = MemoryStream::create({}, c.faults);
        EXPECT_EQ(plug->getState(stream.get()), c.result);
        // Only a failing SerializeState promises an untouched stream; after a short write the
        // bytes already accepted stay there.
        if (c.failSerialize) {
            EXPECT_TRUE(stream->bytes().empty());
        }
    }
    Initialized plug;
    EXPECT_NE(plug->getState(nullptr), kResultOk);
    EXPECT_NE(plug->setState(nullptr), kResultOk);
}

TEST(SetState, ReadsInPiecesOf128BytesAndSeeksToTheFlag)
{
    Initialized plug;
    std::vector<std::uint8_t> bytes = Stored();
    bytes.resize(300, 0xEE); // longer than the state: the rest is ignored
    auto stream = MemoryStream::create(bytes);
    ASSERT_EQ(plug->setState(stream.get()), kResultOk);
    // 300 bytes take three reads and one empty read, then the flag.
    EXPECT_EQ(stream->counters().readSizes, (std::vector<int32>{128, 128, 128, 128, 4}));
    // Reading has run past the flag to the end of the stream, so the plug must go back to offset
    // 36, right behind the chunk.
    EXPECT_EQ(stream->counters().seekTargets, std::vector<std::int64_t>{kStateSize - 4});
    EXPECT_EQ(plug->getParamNormalized(iplug::IPlugVST3::kBypassParamID), 1.0);
}

TEST(SetState, TheFlagIsSoughtFromWhereTheStateBegins)
{
    // Both values are needed: the bytes around the state are non-zero, so a flag read from the
    // wrong place could pass for 1 but not for 0.
    for (std::int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        Initialized plug;
        std::vector<std::uint8_t> container(33, 0x7F);
        const auto state = Stored(flag);
        container.insert(container.end(), state.begin(), state.end());
        container.insert(container.end(), 20, 0x01);
        auto stream = MemoryStream::create(container);
        ASSERT_EQ(stream->seek(33, IBStream::kIBSeekSet, nullptr), kResultOk);
        ASSERT_EQ(plug->setState(stream.get()), kResultOk);
        // The state begins at 33, so the target is 33 + 36 = 69 and not 36. Taking the last entry
        // leaves the test's own seek out of the comparison.
        EXPECT_EQ(stream->counters().seekTargets.back(), 33 + kStateSize - 4);
        EXPECT_EQ(plug->getParamNormalized(iplug::IPlugVST3::kBypassParamID), flag);
        EXPECT_EQ(plug->GetParam(kGain)->Value(), kStoredValues[kGain]);
    }
}

TEST(SetState, ShortAndFailingStreams)
{
    struct Case {
        const char* what;
        int size;
        bool errorAtEnd;
        tresult result;
        int nRestored; // slots restored from the stream
        bool hostSideUpdated;
    };
    // The 24-byte case holds the editor portion, one whole value and half of the second, so only
    // slot 0 is restored. With 36 bytes all slots are set either way: a flag that is merely absent
    // still counts as success, while an error on reading it makes the restore fail.
    const Case cases[] = {
        {"whole state", kStateSize, false, kResultOk, 3, true},
        {"no flag, the flag read delivers nothing", kStateSize - 4, false, kResultOk, 3, true},
        {"no flag, the flag read reports an error", kStateSize - 4, true, kResultFalse, 3, false},
        {"half of the values", 12 + 8 + 4, false, kResultFalse, 1, false},
        {"editor portion only", 12, false, kResultFalse, 0, false},
        {"empty", 0, false, kResultFalse, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Initialized plug;
        std::vector<std::uint8_t> bytes = Stored();
        bytes.resize(static_cast<size_t>(c.size));
        StreamFaults faults;
        faults.errorAtEnd = c.errorAtEnd;
        // The temporary stream lives until the end of this statement, which covers the whole call.
        EXPECT_EQ(plug->setState(MemoryStream::create(bytes, faults).get()), c.result);
        for (int i = 0; i < c.nRestored; ++i)
            EXPECT_EQ(plug->GetParam(i)->Value(), kStoredValues[static_cast<size_t>(i)])
                << "slot " << i;
        // OnParamChange runs once for every slot even when the stream was empty, so the engine
        // always ends up matching the slots.
        EXPECT_EQ(plug->paramChanges, (std::vector<int>{0, 1, 2}));

        // The host side follows the restored slots only when the restore succeeds.
        EXPECT_EQ(plug->getParamNormalized(kMode), c.hostSideUpdated ? 1.0 : 0.5);
        double delegated = 0.;
        EXPECT_EQ(plug->TakePublishedValue(kMode, delegated), c.hostSideUpdated);
    }
}

TEST(SetState, ReadErrorsEndTheReadingExceptForWaveLab)
{
    struct Case {
        const char* host;
        tresult result;
        double gain;
    };
    const Case cases[] = {
        {"Cubase", kResultFalse, 0.},                 // the bytes of the failed read are dropped
        {"WaveLab Pro", kResultOk, kStoredValues[0]}, // kept, and reading goes on
        {"WaveLab Elements", kResultFalse, 0.},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Initialized plug(c.host);
        std::vector<std::uint8_t> bytes = Stored();
        // Longer than one 128-byte read, so there is something left to read after the failing one.
        // The whole state lies in the first read; if that were dropped and reading went on, the
        // zeros behind it would also give a gain of 0, so the result code is what tells the cases
        // apart.
        bytes.resize(200, 0);
        StreamFaults faults;
        // Only the first read fails, and it still hands over its bytes along with the error.
        faults.failReadsFrom = 0;
        faults.failReadsUntil = 1;
        faults.failedReadDelivers = true;
        EXPECT_EQ(plug->setState(MemoryStream::create(bytes, faults).get()), c.result);
        EXPECT_EQ(plug->GetParam(kGain)->Value(), c.gain);
    }
}

TEST(SetState, SeekFailureIsAFailureAfterTheValuesAreSet)
{
    Initialized plug;
    StreamFaults faults;
    faults.failSeeks = true;
    EXPECT_NE(plug->setState(MemoryStream::create(Stored(), faults).get()), kResultOk);
    // The seek comes after the chunk has been applied and nothing is rolled back: the slot keeps
    // the restored value while the host side stays at the default.
    EXPECT_EQ(plug->GetParam(kMode)->Value(), kStoredValues[kMode]);
    EXPECT_EQ(plug->getParamNormalized(kMode), 0.5);
}

TEST(SetState, RestoreUpdatesTheHostSideAndTheEditorButNotTheProcessingBypass)
{
    Initialized plug;
    ASSERT_EQ(plug->setState(MemoryStream::create(Stored(1)).get()), kResultOk);
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(plug->getParamNormalized(static_cast<ParamID>(i)),
                  plug->GetParam(i)->GetNormalized())
            << "slot " << i;
        double value = -1.;
        ASSERT_TRUE(plug->TakePublishedValue(i, value)) << "slot " << i;
        EXPECT_EQ(value, plug->GetParam(i)->GetNormalized());
    }
    EXPECT_EQ(plug->getParamNormalized(iplug::IPlugVST3::kBypassParamID), 1.0);
    // The restored flag reaches the host-side parameter only. The processing bypass changes
    // through parameter changes given to process(), as in EngageHostBypass.
    EXPECT_FALSE(plug->GetBypassed());
    // No editor is attached, so the stored size is remembered instead of being applied to one.
    EXPECT_EQ(plug->GetRememberedEditorSize().width, 600);
}

TEST(SetState, ComponentAndControllerShareTheBytes)
{
    Initialized source;
    source->GetParam(kGain)->Set(-3.3);
    auto saved = MemoryStream::create();
    ASSERT_EQ(source->getState(saved.get()), kResultOk);

    Initialized target;
    // Saving left the position at the end, and setState reads from wherever the stream stands.
    saved->rewind();
    // The same object seen as a controller: the component and the controller interface both
    // declare getState and setState, and both must lead to the same code.
    IEditController* controller = target.plug.get();
    ASSERT_EQ(controller->setState(saved.get()), kResultOk);
    EXPECT_EQ(target->GetParam(kGain)->Value(), -3.3);
    auto again = MemoryStream::create();
    ASSERT_EQ(controller->getState(again.get()), kResultOk);
    EXPECT_EQ(again->bytes(), saved->bytes());

    // The controller's own component-state call transfers nothing.
    auto ignored = MemoryStream::create(std::vector<std::uint8_t>(64, 0xFF));
    EXPECT_EQ(controller->setComponentState(ignored.get()), kResultOk);
    EXPECT_EQ(ignored->counters().reads, 0);

    // Before initialisation too.
    auto fresh = MakePlug();
    EXPECT_EQ(fresh->setState(MemoryStream::create(Stored()).get()), kResultOk);
    EXPECT_EQ(fresh->GetParam(kGain)->Value(), kStoredValues[kGain]);
}
