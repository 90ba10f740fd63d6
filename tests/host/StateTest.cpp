// The 96-byte state: its layout, round trips, the failure rows and hostile input.
#include "TovraneHost.h"

using namespace tovrane_test;
using vst3host::MemoryStream;
using vst3host::StreamFaults;

namespace {

// Values that differ from every default and lie within range, and that are not on any step.
StateImage sample()
{
    // On disk the fields sit back to back without padding: width at 0, height at 4, scale at 8,
    // the ten 8-byte slots from 12, and the bypass flag at 12 + 10 * 8 = 92. The offsets used in
    // the tests below all follow from this.
    StateImage s;
    s.width = 900;
    s.height = 366;
    s.scale = 1.1f;
    s.slots = {-37.123456789, 3.3333333, -7.777777, 123.456, 9.87654321,
               42.4242,       0.0,       4.0,       0.0,     1.0};
    s.hostBypass = 0;
    return s;
}

// Sixteen bytes go on each row, so a mismatch can be traced to an offset: the flag at 92 starts at
// the thirteenth byte of the sixth row, since 5 * 16 + 12 = 92.
std::string hexOf(const std::vector<std::uint8_t>& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i && i % 16 == 0)
            s += '\n';
        else if (i)
            s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// Compares bit patterns, so 0.0 and -0.0 count as different where == would accept them. A mismatch
// doesn't stop the loop, and one run reports all the slots that differ.
void expectSlots(const StateImage& got, const std::array<double, 10>& expected)
{
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(sameBits(got.slots[i], expected[i]))
            << "slot " << i << ": " << got.slots[i] << " vs " << expected[i];
}

} // namespace

TEST(State, FreshInstanceWritesItsDefaultBytes)
{
    const std::vector<std::uint8_t> expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x32, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x59, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    auto p = makePlugin();
    // Starts as a failure code so that a getState that never sets the result can't pass the check
    // below.
    tresult r = kResultFalse;
    const auto bytes = p->getState(&r);
    EXPECT_EQ(r, kResultOk);
    EXPECT_EQ(hexOf(bytes), hexOf(expected));
    // Ties the encode helper to the literal bytes as well. The other tests take encode as their
    // reference, so a mistake shared by encode and decode would go unnoticed without this line.
    EXPECT_EQ(encode(StateImage{}), expected);
}

TEST(State, ControllerStateIsTheSameBytes)
{
    auto p = makePlugin();
    // Restoring non-default values first keeps the comparison from passing just because both sides
    // return defaults.
    ASSERT_EQ(p->setState(encode(sample())), kResultOk);
    tresult r = kResultFalse;
    EXPECT_EQ(p->getControllerState(&r), p->getState());
    EXPECT_EQ(r, kResultOk);
}

TEST(State, SavedBeforeInitialization)
{
    // A host may ask for the state of an instance it has only created.
    IPluginFactory* f = tovraneModule()->factory();
    const auto cid = tovraneModule()->classes().at(0).cid;
    void* obj = nullptr;
    // The instance comes straight from the factory and initialize is never called on it here, so
    // its defaults must already be in place after construction.
    ASSERT_EQ(f->createInstance(cid.data(), IComponent::iid, &obj), kResultOk);
    // createInstance hands over a reference that the caller must release. The pointer adopts it
    // without adding another.
    auto component = vst3host::Ptr<IComponent>::adopt(static_cast<IComponent*>(obj));
    auto stream = MemoryStream::create();
    EXPECT_EQ(component->getState(stream.get()), kResultOk);
    EXPECT_EQ(stream->bytes(), encode(StateImage{}));
}

TEST(State, RoundTripIsBitForBit)
{
    const auto bytes = encode(sample());
    auto a = makePlugin();
    ASSERT_EQ(a->setState(bytes), kResultOk);
    EXPECT_EQ(hexOf(a->getState()), hexOf(bytes));
    // The second instance is fed what the first one saved, not the original bytes, so two full
    // load and save passes must leave every bit alone.
    auto b = makePlugin();
    ASSERT_EQ(b->setState(a->getState()), kResultOk);
    EXPECT_EQ(b->getState(), bytes);
    // The host side follows the restored values.
    EXPECT_DOUBLE_EQ(b->paramNormalized(Id::InputGain), (-37.123456789 + 96.0) / 96.0);
    EXPECT_DOUBLE_EQ(b->paramNormalized(Id::SidechainFilter), 0.123456);
    EXPECT_DOUBLE_EQ(b->paramNormalized(Id::TimeConstant), 0.8);
    EXPECT_EQ(b->paramNormalized(Id::Bypass), 0.0);
    EXPECT_EQ(b->paramNormalized(Id::ExternalSidechain), 1.0);
    EXPECT_EQ(b->paramNormalized(Id::HostBypass), 0.0);
}

TEST(State, RestoredValuesAreConstrained)
{
    struct Case {
        ParamID slot;
        double stored;
        double restored;
        double normalized;
    };
    // Out-of-range values go to the nearest limit and stepped ones to a whole step, with halves
    // going up: 2.5 becomes 3, which is 3 / 5 = 0.6 normalized. A switch stored as 0.4 turns off
    // and one stored as 0.5 turns on. A value already within range, such as the last one, passes
    // unchanged.
    const Case cases[] = {
        {Id::TimeConstant, 2.6, 3.0, 0.6},
        {Id::TimeConstant, 2.5, 3.0, 0.6},
        {Id::TimeConstant, -0.5, 0.0, 0.0},
        {Id::Mix, 150.0, 100.0, 1.0},
        {Id::InputGain, -200.0, -96.0, 0.0},
        {Id::InputGain, 5.0, 0.0, 1.0},
        {Id::Bypass, 0.4, 0.0, 0.0},
        {Id::ExternalSidechain, 0.5, 1.0, 1.0},
        {Id::Output, 1e300, 20.0, 1.0},
        {Id::SidechainFilter, -std::numeric_limits<double>::infinity(), 0.0, 0.0},
        {Id::Meter, 0.75, 0.75, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " stored " << c.stored);
        StateImage s;
        s.slots[c.slot] = c.stored;
        auto p = makePlugin();
        ASSERT_EQ(p->setState(encode(s)), kResultOk);
        // The saved state must hold the constrained value too, so saving again after a restore
        // doesn't bring the stored 2.6 back.
        EXPECT_EQ(decode(p->getState()).slots[c.slot], c.restored);
        EXPECT_DOUBLE_EQ(p->paramNormalized(c.slot), c.normalized);
    }
}

TEST(State, HostBypassFlag)
{
    // Engaged through processing, the flag is saved at offset 92.
    auto p = makePlugin();
    startProcessing(*p, 44100.0, 64);
    deliver(*p, Id::HostBypass, 1.0);
    auto bytes = p->getState();
    // Has to stop the test on failure, because begin() + 92 below is only valid if the vector is
    // long enough.
    ASSERT_EQ(bytes.size(), 96u);
    // The flag is a four-byte integer with its low byte first, so 1 is saved as 1, 0, 0, 0. The
    // parentheses around the expected vector keep the macro from splitting its braces at the
    // commas.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 92, bytes.end()),
              (std::vector<std::uint8_t>{1, 0, 0, 0}));
    deliver(*p, Id::HostBypass, 0.0);
    EXPECT_EQ(decode(p->getState()).hostBypass, 0);

    // Restored, it reaches the host side's bypass parameter.
    StateImage s = sample();
    s.hostBypass = 1;
    auto q = makePlugin();
    ASSERT_EQ(q->setState(encode(s)), kResultOk);
    EXPECT_EQ(q->paramNormalized(Id::HostBypass), 1.0);
    // The same instance is restored again, so a stored 0 must actively clear the earlier 1 rather
    // than merely match a default.
    s.hostBypass = 0;
    ASSERT_EQ(q->setState(encode(s)), kResultOk);
    EXPECT_EQ(q->paramNormalized(Id::HostBypass), 0.0);
}

TEST(State, ReadsInBlocksAndSeeksToTheFlag)
{
    auto p = makePlugin();
    auto stream = MemoryStream::create(encode(sample()));
    ASSERT_EQ(p->setState(stream.get()), kResultOk);
    const auto counters = stream->counters();
    ASSERT_FALSE(counters.readSizes.empty());
    // Only 96 bytes are there, so 128 is the size asked for, not the size received. Such a read
    // runs past the flag, which is why a seek back to 92 follows before the flag is read.
    EXPECT_EQ(counters.readSizes[0], 128);
    EXPECT_EQ(counters.seekTargets, std::vector<std::int64_t>{92});

    // Short reads still deliver the whole state.
    StreamFaults shortReads;
    // Five bytes line up with none of the fields: the first read ends inside the height, and later
    // ones split the doubles. The reader must join the pieces and carry on after a short read.
    shortReads.maxBytesPerRead = 5;
    auto q = makePlugin();
    ASSERT_EQ(q->setState(MemoryStream::create(encode(sample()), shortReads).get()), kResultOk);
    EXPECT_EQ(q->getState(), encode(sample()));
}

TEST(State, NinetyTwoBytes)
{
    // With errorAtEnd set, the stream reports an error at its end instead of just delivering
    // nothing. That alone decides whether a state without its flag counts as restored.
    struct Case {
        const char* name;
        bool errorAtEnd;
        bool succeeds;
    };
    for (const Case c :
         {Case{"stream ends quietly", false, true}, Case{"stream reports the end", true, false}}) {
        SCOPED_TRACE(c.name);
        auto p = makePlugin();
        StreamFaults faults;
        faults.errorAtEnd = c.errorAtEnd;
        StateImage s = sample();
        // Cutting at 92 leaves out exactly the flag and keeps all ten slots whole.
        const tresult r = p->setState(MemoryStream::create(encode(s, 92), faults).get());
        EXPECT_EQ(r == kResultOk, c.succeeds);
        // Editor portion and all ten values are restored either way.
        const StateImage got = decode(p->getState());
        EXPECT_EQ(got.width, s.width);
        EXPECT_EQ(got.height, s.height);
        EXPECT_EQ(got.scale, s.scale);
        expectSlots(got, s.slots);
        EXPECT_EQ(got.hostBypass, 0);
        // The host side follows only on success.
        const double mix = p->paramNormalized(Id::Mix);
        // 42.4242 on a range of 100 gives 0.424242. After a failure the host side still shows the
        // default mix, 1.0, although the saved state already holds the restored value.
        if (c.succeeds)
            EXPECT_DOUBLE_EQ(mix, 0.424242);
        else
            EXPECT_EQ(mix, 1.0);
        EXPECT_EQ(p->paramNormalized(Id::HostBypass), 0.0);
    }
}

TEST(State, TruncatedStreams)
{
    const StateImage stored = sample();
    const StateImage defaults;
    // The lengths sit on field boundaries or just short of them: 4, 8 and 12 end the editor
    // fields, 20 ends slot 0, and 84 ends slot 8. Each must stay below 92, because the computation
    // of the first incomplete slot would otherwise index past the array.
    for (size_t length : {0, 3, 4, 7, 8, 11, 12, 19, 20, 43, 44, 84, 85, 91}) {
        SCOPED_TRACE(::testing::Message() << length << " bytes");
        auto p = makePlugin();
        EXPECT_NE(p->setState(encode(stored, length)), kResultOk);
        const StateImage got = decode(p->getState());
        // Editor values: whatever was complete, zeros for the rest.
        EXPECT_EQ(got.width, length >= 4 ? stored.width : 0);
        EXPECT_EQ(got.height, length >= 8 ? stored.height : 0);
        EXPECT_EQ(got.scale, length >= 12 ? stored.scale : 0.0f);
        // Complete values restored, the first incomplete one 0 (in range), the rest untouched.
        std::array<double, 10> expected = defaults.slots;
        // Below 12 bytes the slots aren't reached at all and all ten keep their defaults.
        if (length >= 12) {
            // Integer division drops the partial slot: 43 bytes give 31 / 8 = 3 whole slots and 44
            // give 4. At 12 bytes the count is 0, so slot 0 itself is the incomplete one, even
            // though none of its bytes arrived.
            const size_t complete = (length - 12) / 8;
            for (size_t i = 0; i < complete; ++i)
                expected[i] = stored.slots[i];
            expected[complete] = std::clamp(0.0, kRanges[complete].min, kRanges[complete].max);
        }
        expectSlots(got, expected);
        // A failed restore leaves the host side alone.
        EXPECT_EQ(p->paramNormalized(Id::InputGain), 0.8125);
    }
}

TEST(State, LongerStreams)
{
    // 97 is one byte too many, while 128 and 129 lie on either side of the reader's block size, so
    // the surplus ends inside, at and beyond the first block.
    for (size_t length : {97, 100, 128, 129, 300}) {
        SCOPED_TRACE(::testing::Message() << length << " bytes");
        StateImage s = sample();
        s.hostBypass = 1;
        // The surplus is filled with a changing pattern, so a flag read from the wrong offset is
        // unlikely to give the expected 1.
        auto bytes = encode(s, length);
        for (size_t i = 96; i < length; ++i)
            bytes[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        auto p = makePlugin();
        EXPECT_EQ(p->setState(bytes), kResultOk);
        const StateImage got = decode(p->getState());
        expectSlots(got, s.slots);
        EXPECT_EQ(p->paramNormalized(Id::HostBypass), 1.0);
    }
}

TEST(State, SeekFailureFails)
{
    StreamFaults faults;
    faults.failSeeks = true;
    auto p = makePlugin();
    EXPECT_NE(p->setState(MemoryStream::create(encode(sample()), faults).get()), kResultOk);
    // The values were applied before the seek; the host side was not updated.
    expectSlots(decode(p->getState()), sample().slots);
    EXPECT_EQ(p->paramNormalized(Id::Mix), 1.0);
}

TEST(State, ReadErrorsEndTheReadingExceptForWaveLab)
{
    // The second of three reads (bytes 40 to 79) reports an error but delivers its bytes.
    StreamFaults faults;
    // Reads of 40 bytes split the state into 0 to 39, 40 to 79 and 80 to 95. The first cut falls
    // inside slot 3, which covers 36 to 43.
    faults.maxBytesPerRead = 40;
    faults.failReadsFrom = 40;
    faults.failReadsUntil = 80;
    faults.failedReadDelivers = true;

    struct Case {
        const char* host;
        bool readsOn;
    };
    // The match ignores case and allows a version after the name, but the Elements edition doesn't
    // qualify. Hosts that don't match must stop at the failed read even though its bytes arrived.
    const Case cases[] = {
        {"WaveLab 11.2", true}, {"WAVELAB", true},     {"WaveLab Elements 11", false},
        {"Cubase 13", false},   {kNeutralHost, false},
    };
    const StateImage stored = sample();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto p = makePlugin(c.host);
        const tresult r = p->setState(MemoryStream::create(encode(stored), faults).get());
        const StateImage got = decode(p->getState());
        if (c.readsOn) {
            EXPECT_EQ(r, kResultOk);
            expectSlots(got, stored.slots);
        } else {
            // 40 bytes arrived: the editor portion, slots 0 to 2, and half of slot 3.
            EXPECT_NE(r, kResultOk);
            std::array<double, 10> expected = StateImage{}.slots;
            expected[0] = stored.slots[0];
            expected[1] = stored.slots[1];
            expected[2] = stored.slots[2];
            expected[3] = 0.0;
            expectSlots(got, expected);
        }
    }
}

TEST(State, ArbitraryBytesNeverCrashAndLeaveEveryParameterInRange)
{
    // A fixed seed repeats the same trials on each run with a given standard library, so a
    // reported trial number can be replayed. One instance serves all trials, so leftovers of one
    // restore carry into the next.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 200);
    auto p = makePlugin();
    startProcessing(*p, 44100.0, 64);
    auto buffers = p->makeBuffers();
    buffers->setInput(0, 0, testSignal(64, 3));
    buffers->setInput(0, 1, testSignal(64, 4));
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> bytes(static_cast<size_t>(length(rng)));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(byte(rng));
        // Every third trial uses well-formed extremes instead of noise.
        if (trial % 3 == 0 && bytes.size() >= 92) {
            // The starting point shifts with the trial: in trial 3, slot 0 takes entry 3, negative
            // infinity, and slot 4 takes entry 7 % 6 = 1. The 92-byte condition above keeps these
            // copies inside the buffer.
            for (size_t i = 0; i < 10; ++i) {
                const double extremes[] = {1e308,
                                           -1e308,
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           4.9e-324,
                                           -0.0};
                std::memcpy(bytes.data() + 12 + 8 * i,
                            &extremes[(static_cast<size_t>(trial) + i) % 6], 8);
            }
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << bytes.size() << " bytes");
        // The result is ignored because random lengths include states too short to succeed. What
        // matters is the state left behind either way.
        p->setState(bytes);
        const StateImage got = decode(p->getState());
        for (size_t i = 0; i < 10; ++i) {
            // Both comparisons are false for NaN, so the range check catches it as well as values
            // beyond the limits.
            const double v = got.slots[i];
            EXPECT_TRUE(v >= kRanges[i].min && v <= kRanges[i].max) << "slot " << i << " = " << v;
        }
        for (const auto& param : p->parameters()) {
            const double n = p->paramNormalized(param.id);
            EXPECT_TRUE(n >= 0.0 && n <= 1.0) << param.id << " = " << n;
        }
        // Processing goes on with whatever was restored.
        ASSERT_EQ(p->process(*buffers, 64), kResultOk);
        for (int32 c = 0; c < 2; ++c)
            for (int32 i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(buffers->output(0, c, i)))
                    << "channel " << c << " frame " << i;
    }
}

TEST(State, NotANumberIsNotRestored)
{
    // A stored NaN would poison the engine; the restore must leave the value in range.
    for (ParamID slot = 0; slot < 10; ++slot) {
        SCOPED_TRACE(::testing::Message() << "slot " << slot);
        StateImage s;
        s.slots[slot] = std::numeric_limits<double>::quiet_NaN();
        auto p = makePlugin();
        // Whether the restore reports success is left open; only the resulting slot and its
        // normalized value are checked.
        p->setState(encode(s));
        const double v = decode(p->getState()).slots[slot];
        EXPECT_TRUE(v >= kRanges[slot].min && v <= kRanges[slot].max) << v;
        const double n = p->paramNormalized(slot);
        EXPECT_TRUE(n >= 0.0 && n <= 1.0) << n;
    }
}

TEST(State, NullStreamIsRefused)
{
    auto p = makePlugin();
    // The casts name the stream overload; getState also takes a result pointer, so a bare nullptr
    // wouldn't tell the two apart.
    EXPECT_NE(p->setState(static_cast<IBStream*>(nullptr)), kResultOk);
    EXPECT_NE(p->getState(static_cast<IBStream*>(nullptr)), kResultOk);
    EXPECT_EQ(p->getState(), encode(StateImage{}));
}

TEST(State, SavingIntoAStreamThatTakesTooLittleFails)
{
    struct Case {
        const char* name;
        StreamFaults faults;
        tresult expected;
    };
    // The limits pick where the stream fills up: 50 falls inside slot 4, which covers 44 to 51, 94
    // falls halfway through the flag, and 96 is an exact fit that must still succeed.
    StreamFaults refusing;
    refusing.failWrites = true;
    StreamFaults fullInTheChunk;
    fullInTheChunk.writeLimit = 50;
    StreamFaults fullAtTheFlag;
    fullAtTheFlag.writeLimit = 94;
    StreamFaults justRoom;
    justRoom.writeLimit = 96;
    const Case cases[] = {
        {"every write refused", refusing, kResultFalse},
        {"full in the chunk", fullInTheChunk, kResultFalse},
        {"full in the host-bypass flag", fullAtTheFlag, kResultFalse},
        {"room for exactly the state", justRoom, kResultOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePlugin();
        auto stream = MemoryStream::create({}, c.faults);
        EXPECT_EQ(p->getState(stream.get()), c.expected);
        if (c.expected == kResultOk) {
            EXPECT_EQ(stream->bytes(), encode(StateImage{}));
        }
    }
}

TEST(State, StateInsideAHostsContainer)
{
    // A host that keeps the state inside a container of its own hands over a stream that is
    // positioned at the state's start, with other bytes before and after it.
    for (const int32 flag : {0, 1}) {
        // The flag has to be found relative to where the state starts. With 200 bytes before it,
        // it lies at 292, while an absolute 92 would land in the 0xA5 filler. With nothing before
        // it the two agree.
        for (const size_t before : {size_t{0}, size_t{40}, size_t{200}}) {
            SCOPED_TRACE(::testing::Message() << before << " bytes before, flag " << flag);
            StateImage stored = sample();
            stored.hostBypass = flag;
            std::vector<std::uint8_t> container(before, 0xA5);
            const auto state = encode(stored);
            container.insert(container.end(), state.begin(), state.end());
            // State and trailer make 156 bytes, so a 128-byte read from the state's start also
            // picks up trailer bytes, which must not be taken for the flag.
            container.insert(container.end(), 60, 0x5A);
            auto stream = MemoryStream::create(container);
            ASSERT_EQ(stream->seek(static_cast<int64>(before), IBStream::kIBSeekSet, nullptr),
                      kResultOk);

            auto p = makePlugin();
            ASSERT_EQ(p->setState(stream.get()), kResultOk);
            expectSlots(decode(p->getState()), stored.slots);
            EXPECT_EQ(p->paramNormalized(Id::HostBypass), static_cast<double>(flag));
        }
    }
}
