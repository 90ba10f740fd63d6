/*
 * Keeps a growable byte buffer behind the VST3 stream interface, with one position shared by reads
 * and writes, and fails on request as StreamFaults says. Reads, writes and seeks are counted,
 * refused ones included, to show how the stream was used. mutex_ guards buffer, position, faults
 * and counters together.
 */
#include "vst3host/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace vst3host {

using namespace Steinberg;

MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes, StreamFaults faults)
    : data_(std::move(bytes)), faults_(faults)
{}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    std::lock_guard lock(mutex_);
    // Counted ahead of the argument check, so an invalid request is logged with its size.
    ++counters_.reads;
    counters_.readSizes.push_back(numBytes);
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;

    const auto size = static_cast<std::int64_t>(data_.size());
    // With 10 bytes stored, a read of 4 at position 8 gets 2; at position 12 the difference is -2
    // and is clamped to 0.
    std::int64_t n = std::clamp<std::int64_t>(size - pos_, 0, numBytes);
    if (faults_.maxBytesPerRead > 0)
        n = std::min<std::int64_t>(n, faults_.maxBytesPerRead);

    // Reading at the end normally succeeds with 0 bytes; errorAtEnd turns that into a failure.
    const bool atEnd = n == 0 && numBytes > 0;
    // Fails a read that overlaps the range from failReadsFrom up to, but not including,
    // failReadsUntil. With a start of 8, reading 4 bytes at position 4 passes (8 > 8 is false) and
    // 5 bytes fail. Counting at least one byte lets a read at the end of the data hit the range
    // too.
    const bool touchesFault = faults_.failReadsFrom &&
                              pos_ + std::max<std::int64_t>(n, 1) > *faults_.failReadsFrom &&
                              (!faults_.failReadsUntil || pos_ < *faults_.failReadsUntil);
    if ((atEnd && faults_.errorAtEnd) || (touchesFault && numBytes > 0)) {
        ++counters_.failedReads;
        // A failing read may still deliver its bytes and move the position.
        if (faults_.failedReadDelivers && n > 0) {
            std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
            pos_ += n;
            if (numBytesRead)
                *numBytesRead = static_cast<int32>(n);
        }
        return kResultFalse;
    }
    if (n > 0)
        std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    if (numBytesRead)
        *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    std::lock_guard lock(mutex_);
    ++counters_.writes;
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return kInvalidArgument;
    if (faults_.failWrites)
        return kResultFalse;
    // The limit is a position in the stream, not a size per call: with a limit of 10, writing 4
    // bytes at position 8 stores 2. The result is still kResultOk, so only numBytesWritten shows
    // the shortfall.
    if (faults_.writeLimit)
        numBytes =
            static_cast<int32>(std::clamp<std::int64_t>(*faults_.writeLimit - pos_, 0, numBytes));
    const auto end = static_cast<size_t>(pos_) + static_cast<size_t>(numBytes);
    // Writing never shortens the buffer. resize fills a gap left by seeking past the end with
    // zeros.
    if (end > data_.size())
        data_.resize(end);
    if (numBytes > 0)
        std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(numBytes));
    pos_ += numBytes;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    std::lock_guard lock(mutex_);
    ++counters_.seeks;
    std::int64_t target = 0;
    switch (mode) {
    case IBStream::kIBSeekSet:
        target = pos;
        break;
    case IBStream::kIBSeekCur:
        target = pos_ + pos;
        break;
    case IBStream::kIBSeekEnd:
        target = static_cast<std::int64_t>(data_.size()) + pos;
        break;
    default:
        return kInvalidArgument;
    }
    // Noted before the checks, so refused targets are listed too; an unknown mode has already
    // returned.
    counters_.seekTargets.push_back(target);
    if (faults_.failSeeks || target < 0)
        return kResultFalse;
    // Seeking past the end is allowed; the gap is filled by a later write.
    pos_ = target;
    if (result)
        *result = pos_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (!pos)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    *pos = pos_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size)
{
    std::lock_guard lock(mutex_);
    size = static_cast<int64>(data_.size());
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    std::lock_guard lock(mutex_);
    if (faults_.failWrites)
        return kResultFalse;
    // The position stays where it was, so after shrinking it may lie past the end, where reads
    // find no bytes.
    data_.resize(static_cast<size_t>(size));
    return kResultOk;
}

std::vector<std::uint8_t> MemoryStream::bytes() const
{
    std::lock_guard lock(mutex_);
    return data_;
}

std::int64_t MemoryStream::position() const
{
    std::lock_guard lock(mutex_);
    return pos_;
}

void MemoryStream::rewind()
{
    std::lock_guard lock(mutex_);
    // Not counted as a seek, and works even when failSeeks is set.
    pos_ = 0;
}

void MemoryStream::setFaults(const StreamFaults& faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

MemoryStream::Counters MemoryStream::counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

} // namespace vst3host
