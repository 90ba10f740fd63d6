// Get-state and set-state through the component: the 96-byte stream, the failure table,
// the reading rules and what a restore updates.

#include "StoredState.h"
#include "TestPlug.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testplug;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class FakeEditor : public iplug::IOpenEditor {
public:
    iplug::EditorSize GetEditorSize() const override { return size; }
    void ResizeEditor(int w, int h, float s) override { size = {w, h, s}; }
    iplug::EditorSize size{815, 331, 1.2f};
};

PlugPtr InitializedPlug(const char* hostName = "Test Host")
{
    auto plug = MakePlug();
    EXPECT_EQ(plug->initialize(&HostNamed(hostName)), kResultOk);
    plug->ClearRecords();
    return plug;
}

// A stream as another instance wrote it: the stored chunk, then the flag.
std::vector<std::uint8_t> StoredStream(std::int32_t flag = 1)
{
    iplug::IByteChunk chunk = StoredChunk();
    chunk.Put(&flag);
    return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

void EngageHostBypass(TestPlug& plug)
{
    FakeChanges changes;
    changes.Add(iplug::IPlugVST3::kBypassParamID, {1.0});
    ProcessData data{};
    data.inputParameterChanges = &changes;
    plug.process(data);
}

} // namespace

TEST(GetState, FreshInstanceWritesTheDocumentedBytes)
{
    auto plug = InitializedPlug();
    FakeStream stream;
    ASSERT_EQ(plug->getState(&stream), kResultOk);
    const std::vector<std::uint8_t> expect = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x32, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x59, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(stream.data, expect);
    EXPECT_EQ(stream.writeCalls, 2); // the chunk, then the flag
}

TEST(GetState, EditorAndHostBypassAppearInTheBytes)
{
    auto plug = InitializedPlug();
    FakeEditor editor;
    plug->AttachEditor(&editor);
    EngageHostBypass(*plug);
    FakeStream stream;
    ASSERT_EQ(plug->getState(&stream), kResultOk);
    ASSERT_EQ(stream.data.size(), 96u);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.data.begin(), stream.data.begin() + 12),
              (std::vector<std::uint8_t>{0x2F, 0x03, 0x00, 0x00, 0x4B, 0x01, 0x00, 0x00, 0x9A, 0x99,
                                         0x99, 0x3F}));
    EXPECT_EQ(std::vector<std::uint8_t>(stream.data.begin() + 92, stream.data.end()),
              (std::vector<std::uint8_t>{0x01, 0x00, 0x00, 0x00}));
}

TEST(GetState, FailingSerializeWritesNothing)
{
    auto plug = InitializedPlug();
    plug->failSerialize = true;
    FakeStream stream;
    EXPECT_NE(plug->getState(&stream), kResultOk);
    EXPECT_TRUE(stream.data.empty());
    EXPECT_NE(plug->getState(nullptr), kResultOk);
    EXPECT_NE(plug->setState(nullptr), kResultOk);
}

TEST(SetState, ReadsInPiecesOf128BytesAndSeeksToTheFlag)
{
    auto plug = InitializedPlug();
    std::vector<std::uint8_t> bytes = StoredStream();
    bytes.resize(300, 0xEE); // longer than 96: the rest is ignored
    FakeStream stream(bytes);
    ASSERT_EQ(plug->setState(&stream), kResultOk);
    // 300 bytes take three reads and one empty read, then the flag.
    EXPECT_EQ(stream.readSizes, (std::vector<int32>{128, 128, 128, 128, 4}));
    EXPECT_EQ(stream.seekPositions, std::vector<int64>{92});
    EXPECT_EQ(plug->getParamNormalized(iplug::IPlugVST3::kBypassParamID), 1.0);
}

TEST(SetState, FailureTable)
{
    struct Case {
        const char* what;
        int size;
        bool errorAtEnd;
        tresult result;
        int nRestored; // slots restored from the stream
        bool hostSideUpdated;
    };
    const Case cases[] = {
        {"96 bytes as written", 96, false, kResultOk, 10, true},
        {"92 bytes, stream answers the flag read with no bytes", 92, false, kResultOk, 10, true},
        {"92 bytes, stream answers the flag read with an error", 92, true, kResultFalse, 10, false},
        {"50 bytes", 50, false, kResultFalse, 4, false},
        {"12 bytes", 12, false, kResultFalse, 0, false},
        {"5 bytes", 5, false, kResultFalse, 0, false},
        {"empty", 0, false, kResultFalse, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plug = InitializedPlug();
        std::vector<std::uint8_t> bytes = StoredStream();
        bytes.resize(static_cast<size_t>(c.size));
        FakeStream stream(bytes);
        stream.errorAtEnd = c.errorAtEnd;

        EXPECT_EQ(plug->setState(&stream), c.result);
        for (int i = 0; i < c.nRestored; ++i)
            EXPECT_EQ(plug->GetParam(i)->Value(), kStoredValues[i]) << "slot " << i;
        EXPECT_EQ(plug->paramChanges, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

        // Host side: the restored slots and the flag, or still the defaults.
        const double mix = plug->getParamNormalized(kMix);
        EXPECT_EQ(mix, c.hostSideUpdated ? 0.425 : 1.0);
        double delegated = 0.;
        EXPECT_EQ(plug->TakeDelegateValue(kMix, delegated), c.hostSideUpdated);
        if (c.size == 92 && c.hostSideUpdated) {
            EXPECT_EQ(plug->getParamNormalized(iplug::IPlugVST3::kBypassParamID), 0.0);
        }
    }
}

TEST(SetState, ReadErrorsEndTheReadingExceptForWaveLab)
{
    struct Case {
        const char* host;
        tresult result;
        double slot0;
    };
    const Case cases[] = {
        {"Cubase", kResultFalse, -18.},               // the bytes of the failed read are dropped
        {"WaveLab Pro", kResultOk, kStoredValues[0]}, // kept, and reading goes on
        {"WaveLab Elements", kResultFalse, -18.},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        auto plug = InitializedPlug(c.host);
        std::vector<std::uint8_t> bytes = StoredStream();
        bytes.resize(200, 0);
        FakeStream stream(bytes);
        stream.errorOnReadCall = 1;
        EXPECT_EQ(plug->setState(&stream), c.result);
        EXPECT_EQ(plug->GetParam(kInputGain)->Value(), c.slot0);
    }
}

TEST(SetState, SeekFailureIsAFailureAfterTheValuesAreSet)
{
    auto plug = InitializedPlug();
    FakeStream stream(StoredStream());
    stream.failSeek = true;
    EXPECT_NE(plug->setState(&stream), kResultOk);
    EXPECT_EQ(plug->GetParam(kMix)->Value(), kStoredValues[kMix]);
    EXPECT_EQ(plug->getParamNormalized(kMix), 1.0);
}

TEST(SetState, RestoreUpdatesTheHostSideButNotTheProcessingBypass)
{
    auto plug = InitializedPlug();
    FakeStream stream(StoredStream(1));
    ASSERT_EQ(plug->setState(&stream), kResultOk);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(plug->getParamNormalized(static_cast<ParamID>(i)),
                  plug->GetParam(i)->GetNormalized())
            << "slot " << i;
    EXPECT_EQ(plug->getParamNormalized(iplug::IPlugVST3::kBypassParamID), 1.0);
    EXPECT_FALSE(plug->GetBypassed());
    ExpectEverySlotHandedToEditor(*plug);
}

TEST(SetState, EditorValuesAreRememberedOrApplied)
{
    {
        auto plug = InitializedPlug();
        FakeStream stream(StoredStream());
        ASSERT_EQ(plug->setState(&stream), kResultOk);
        EXPECT_EQ(plug->GetRememberedEditorSize().width, 900);
        EXPECT_EQ(plug->GetRememberedEditorSize().height, 400);
        EXPECT_EQ(plug->GetRememberedEditorSize().scale, 1.5f);
    }
    {
        auto plug = InitializedPlug();
        FakeEditor editor;
        plug->AttachEditor(&editor);
        FakeStream stream(StoredStream());
        ASSERT_EQ(plug->setState(&stream), kResultOk);
        EXPECT_EQ(editor.size.width, 900);
        EXPECT_EQ(editor.size.scale, 1.5f);
        EXPECT_EQ(plug->GetRememberedEditorSize().width, 0);
    }
}

TEST(SetState, SaveAndRestoreRoundTrip)
{
    auto source = InitializedPlug();
    const double values[kNumParams] = {-3.25, 9.99, 19.95, 1.5, 0.05, 0.5, 0.125, 5., 0., 1.};
    for (int i = 0; i < kNumParams; ++i)
        source->GetParam(i)->Set(values[i]);
    EngageHostBypass(*source);
    FakeStream saved;
    ASSERT_EQ(source->getState(&saved), kResultOk);

    auto target = InitializedPlug();
    saved.pos = 0;
    ASSERT_EQ(target->setState(&saved), kResultOk);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(target->GetParam(i)->Value(), values[i]) << "slot " << i;
    EXPECT_EQ(target->getParamNormalized(iplug::IPlugVST3::kBypassParamID), 1.0);

    // Component and controller state are the same operations; the others do nothing.
    IEditController* controller = target.get();
    FakeStream again;
    ASSERT_EQ(controller->getState(&again), kResultOk);
    ASSERT_EQ(again.data.size(), 96u);
    EXPECT_TRUE(std::equal(again.data.begin(), again.data.begin() + 92, saved.data.begin()));
    // The processing side's bypass follows only the host's next delivery.
    EXPECT_EQ(again.data[92], 0);
    FakeStream ignored(std::vector<std::uint8_t>(96, 0xFF));
    EXPECT_EQ(controller->setComponentState(&ignored), kResultOk);
    EXPECT_EQ(ignored.readCalls, 0);
    EXPECT_EQ(target->GetParam(kMix)->Value(), 0.5);
}

TEST(SetState, BeforeInitialisation)
{
    auto plug = MakePlug();
    FakeStream stream(StoredStream());
    EXPECT_EQ(plug->setState(&stream), kResultOk);
    EXPECT_EQ(plug->GetParam(kMix)->Value(), kStoredValues[kMix]);
    FakeStream out;
    EXPECT_EQ(plug->getState(&out), kResultOk);
    EXPECT_EQ(out.data.size(), 96u);
}
