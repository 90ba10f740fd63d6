// The memory stream and its faults, as a plug-in's state code meets them.
#include "vst3host/MemoryStream.h"
#include "vst3/component.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace Steinberg;
using vst3host::MemoryStream;
using vst3host::StreamFaults;

namespace {

// Byte i holds the value i, so a lost, repeated or misplaced byte shows up in a comparison. Values
// wrap to 0 after 255; the streams here are shorter than that.
std::vector<std::uint8_t> counting(size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

// What one read call returned and how many bytes it reported.
struct ReadStep {
    tresult result;
    int32 delivered;
};

// Reads in chunks of `ask` bytes until a read delivers nothing, at most 10 reads.
std::vector<ReadStep> readAll(MemoryStream& s, int32 ask, std::vector<std::uint8_t>* got = nullptr)
{
    std::vector<ReadStep> steps;
    std::vector<std::uint8_t> buf(static_cast<size_t>(ask));
    for (int i = 0; i < 10; ++i) {
        // The read has to set the count even when it fails: n is used below to find the end of the
        // delivered bytes, and -1 would put that end before the start of the buffer.
        int32 n = -1;
        const tresult r = s.read(buf.data(), ask, &n);
        steps.push_back({r, n});
        if (got)
            got->insert(got->end(), buf.begin(), buf.begin() + n);
        // The loop ends on an empty read, not on a failing result, so it carries on past a failed
        // read that still delivered bytes.
        if (n == 0)
            break;
    }
    return steps;
}

} // namespace

TEST(MemoryStream, WritesGrowAndReadsReturnTheBytes)
{
    auto s = MemoryStream::create();
    std::uint8_t a[3] = {1, 2, 3};
    int32 written = 0;
    ASSERT_EQ(s->write(a, 3, &written), kResultOk);
    EXPECT_EQ(written, 3);
    // The second write goes on at position 3, where the first one ended, and a null count pointer
    // is accepted.
    ASSERT_EQ(s->write(a, 2, nullptr), kResultOk);
    EXPECT_EQ(s->bytes(), (std::vector<std::uint8_t>{1, 2, 3, 1, 2}));

    int64 pos = -1;
    ASSERT_EQ(s->seek(1, IBStream::kIBSeekSet, &pos), kResultOk);
    EXPECT_EQ(pos, 1);
    std::uint8_t b[8] = {};
    int32 n = 0;
    // Four of the five bytes are left after position 1, namely 2, 3, 1, 2. Getting fewer than the
    // eight asked for still counts as success.
    ASSERT_EQ(s->read(b, 8, &n), kResultOk);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[3], 2);
    // At the end: success with no bytes.
    ASSERT_EQ(s->read(b, 8, &n), kResultOk);
    EXPECT_EQ(n, 0);
    // A null count pointer is allowed.
    s->rewind();
    EXPECT_EQ(s->read(b, 1, nullptr), kResultOk);
    EXPECT_EQ(s->position(), 1);
}

TEST(MemoryStream, SeekModesAndTell)
{
    auto s = MemoryStream::create(counting(10));
    struct Case {
        int64 pos;
        int32 mode;
        tresult result;
        int64 after;
    };
    // The cases share one stream, so their order matters and each starts where the one before
    // ended: 4, then 4 + 3 = 7, then 10 - 2 = 8. Going back 20 from 8 would give -12, which is
    // refused, and the position stays at 8, as it does for the unknown mode 7. Position 12 lies
    // past the ten bytes and is allowed.
    const Case cases[] = {
        {4, IBStream::kIBSeekSet, kResultOk, 4},
        {3, IBStream::kIBSeekCur, kResultOk, 7},
        {-2, IBStream::kIBSeekEnd, kResultOk, 8},
        {-20, IBStream::kIBSeekCur, kResultFalse, 8},
        {0, 7, kInvalidArgument, 8},
        {12, IBStream::kIBSeekSet, kResultOk, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s->seek(c.pos, c.mode, nullptr), c.result) << c.pos << " mode " << c.mode;
        int64 t = -1;
        ASSERT_EQ(s->tell(&t), kResultOk);
        EXPECT_EQ(t, c.after);
    }
    // Writing past the end fills the gap with zeros.
    std::uint8_t x = 0xAA;
    s->write(&x, 1, nullptr);
    // The write at position 12 makes the stream 13 bytes long, with zeros at 10 and 11.
    auto bytes = s->bytes();
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[12], 0xAA);
    // A target is noted even when the seek is refused, hence -12. The unknown mode yields no
    // target, so six seeks leave five entries.
    EXPECT_EQ(s->counters().seekTargets, (std::vector<std::int64_t>{4, 7, 8, -12, 12}));
}

TEST(MemoryStream, ReadFaults)
{
    struct Case {
        const char* name;
        StreamFaults faults;
        std::vector<ReadStep> expected; // reads of 40 bytes from a 96-byte stream
        size_t bytesDelivered;
    };
    StreamFaults none;
    StreamFaults failAt50;
    failAt50.failReadsFrom = 50;
    // Starts as a copy of failAt50 and differs just in handing out the bytes of a failed read.
    StreamFaults failAt50Delivering = failAt50;
    failAt50Delivering.failedReadDelivers = true;
    StreamFaults errorAtEnd;
    errorAtEnd.errorAtEnd = true;
    StreamFaults shortReads;
    shortReads.maxBytesPerRead = 30;
    StreamFaults failAt0;
    failAt0.failReadsFrom = 0;
    StreamFaults failAtEnd;
    failAtEnd.failReadsFrom = 96;
    StreamFaults failMiddle;
    failMiddle.failReadsFrom = 40;
    // The range ends before this position: a read that starts at 80 succeeds again.
    failMiddle.failReadsUntil = 80;
    failMiddle.failedReadDelivers = true;
    StreamFaults failMiddleShort = failMiddle;
    failMiddleShort.maxBytesPerRead = 30;

    // Without faults the reads start at 0, 40, 80 and 96. A read fails when it touches the failing
    // range: with a limit of 50, the one covering 40 to 80 fails as a whole and delivers nothing,
    // not the ten bytes before 50. In the last case the 30-byte reads starting at 30 and 60 both
    // touch the range from 40 to 80, while the one at 90 is past it. With the limit at 96, the
    // read that ends exactly there succeeds and the next one fails.
    const Case cases[] = {
        {"no faults",
         none,
         {{kResultOk, 40}, {kResultOk, 40}, {kResultOk, 16}, {kResultOk, 0}},
         96},
        {"fail from 50", failAt50, {{kResultOk, 40}, {kResultFalse, 0}}, 40},
        {"fail from 50, delivering",
         failAt50Delivering,
         {{kResultOk, 40}, {kResultFalse, 40}, {kResultFalse, 16}, {kResultFalse, 0}},
         96},
        {"error at end",
         errorAtEnd,
         {{kResultOk, 40}, {kResultOk, 40}, {kResultOk, 16}, {kResultFalse, 0}},
         96},
        {"short reads",
         shortReads,
         {{kResultOk, 30}, {kResultOk, 30}, {kResultOk, 30}, {kResultOk, 6}, {kResultOk, 0}},
         96},
        {"fail from 0", failAt0, {{kResultFalse, 0}}, 0},
        {"fail at the end only",
         failAtEnd,
         {{kResultOk, 40}, {kResultOk, 40}, {kResultOk, 16}, {kResultFalse, 0}},
         96},
        {"fail in the middle",
         failMiddle,
         {{kResultOk, 40}, {kResultFalse, 40}, {kResultOk, 16}, {kResultOk, 0}},
         96},
        {"fail in the middle, short reads",
         failMiddleShort,
         {{kResultOk, 30}, {kResultFalse, 30}, {kResultFalse, 30}, {kResultOk, 6}, {kResultOk, 0}},
         96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MemoryStream::create(counting(96), c.faults);
        std::vector<std::uint8_t> got;
        const auto steps = readAll(*s, 40, &got);
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(steps.size(), c.expected.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].result, c.expected[i].result) << "read " << i;
            EXPECT_EQ(steps[i].delivered, c.expected[i].delivered) << "read " << i;
        }
        ASSERT_EQ(got.size(), c.bytesDelivered);
        // Whatever was delivered must be the start of the stream without gaps, whether it came
        // from good, short or failed reads.
        EXPECT_EQ(got, counting(got.size()));
    }
}

TEST(MemoryStream, SeekAndWriteFaults)
{
    StreamFaults f;
    f.failSeeks = true;
    f.failWrites = true;
    auto s = MemoryStream::create(counting(4), f);
    // An arbitrary value that shows whether seek wrote to its output. A failed seek leaves it
    // alone, whereas the failed write below sets its count to 0.
    int64 pos = 77;
    EXPECT_EQ(s->seek(2, IBStream::kIBSeekSet, &pos), kResultFalse);
    EXPECT_EQ(s->position(), 0);
    EXPECT_EQ(pos, 77);
    std::uint8_t x = 9;
    int32 written = -1;
    EXPECT_EQ(s->write(&x, 1, &written), kResultFalse);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(s->bytes(), counting(4));
    // Faults can be lifted.
    s->setFaults({});
    EXPECT_EQ(s->seek(2, IBStream::kIBSeekSet, &pos), kResultOk);
    EXPECT_EQ(s->write(&x, 1, &written), kResultOk);
    EXPECT_EQ(s->bytes(), (std::vector<std::uint8_t>{0, 1, 9, 3}));
    // The refused write is counted along with the successful one.
    EXPECT_EQ(s->counters().writes, 2);
}

TEST(MemoryStream, WriteLimitStoresWhatFits)
{
    StreamFaults f;
    // The limit covers the stream as a whole, not a single write: the three writes of four bytes
    // store 4, 1 and 0. Each reports success, so the count is the caller's one sign that something
    // was dropped.
    f.writeLimit = 5;
    auto s = MemoryStream::create({}, f);
    const std::vector<std::uint8_t> bytes = counting(4);
    int32 written = -1;
    // write takes a non-const pointer, hence the cast.
    EXPECT_EQ(s->write(const_cast<std::uint8_t*>(bytes.data()), 4, &written), kResultOk);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(s->write(const_cast<std::uint8_t*>(bytes.data()), 4, &written), kResultOk);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(s->write(const_cast<std::uint8_t*>(bytes.data()), 4, &written), kResultOk);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(s->bytes(), (std::vector<std::uint8_t>{0, 1, 2, 3, 0}));
}

TEST(MemoryStream, RefusesInvalidArguments)
{
    auto s = MemoryStream::create(counting(4));
    int32 n = 5;
    EXPECT_EQ(s->read(nullptr, 4, &n), kInvalidArgument);
    EXPECT_EQ(n, 0);
    // A null buffer is accepted when no bytes are asked for.
    EXPECT_EQ(s->read(nullptr, 0, &n), kResultOk);
    EXPECT_EQ(s->write(nullptr, 1, &n), kInvalidArgument);
    std::uint8_t b[4];
    EXPECT_EQ(s->read(b, -1, &n), kInvalidArgument);
    EXPECT_EQ(s->tell(nullptr), kInvalidArgument);
}

TEST(MemoryStream, AnswersItsInterfacesAndCountsReferences)
{
    auto s = MemoryStream::create();
    void* obj = nullptr;
    // A successful queryInterface adds a reference, so each one here is matched by a release. The
    // final count of 1 shows that the refused query added none.
    ASSERT_EQ(s->queryInterface(IBStream::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IBStream*>(s.get()));
    static_cast<IBStream*>(obj)->release();
    ASSERT_EQ(s->queryInterface(ISizeableStream::iid, &obj), kResultOk);
    int64 size = -1;
    // Setting a size on the empty stream makes it grow.
    static_cast<ISizeableStream*>(obj)->setStreamSize(6);
    static_cast<ISizeableStream*>(obj)->getStreamSize(size);
    EXPECT_EQ(size, 6);
    static_cast<ISizeableStream*>(obj)->release();
    ASSERT_EQ(s->queryInterface(FUnknown::iid, &obj), kResultOk);
    static_cast<FUnknown*>(obj)->release();
    obj = &size;
    EXPECT_EQ(s->queryInterface(Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(s->refCount(), 1u);
}
