// A growable in-memory IBStream with switchable faults, for state save and restore.
#pragma once

#include "vst3host/Ptr.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vst3host {

struct StreamFaults {
    // A read that touches the bytes from failReadsFrom up to (not including) failReadsUntil
    // reports kResultFalse; without failReadsUntil the range runs on past the end.
    std::optional<std::int64_t> failReadsFrom;
    std::optional<std::int64_t> failReadsUntil;
    // A failing read still delivers (and consumes) its bytes; otherwise it delivers none.
    bool failedReadDelivers = false;
    // A read at the end reports kResultFalse instead of success with 0 bytes.
    bool errorAtEnd = false;
    // Short reads: at most this many bytes per read; 0 means no limit.
    std::int32_t maxBytesPerRead = 0;
    bool failSeeks = false;
    bool failWrites = false;
    // A full medium: writes store bytes only up to this stream size; a write that reaches
    // it stores what fits, reports that count and succeeds.
    std::optional<std::int64_t> writeLimit;
};

class MemoryStream : public Object<Steinberg::IBStream, Steinberg::ISizeableStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes, StreamFaults faults = {});

    static Ptr<MemoryStream> create(std::vector<std::uint8_t> bytes = {}, StreamFaults faults = {})
    {
        return make<MemoryStream>(std::move(bytes), faults);
    }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

    std::vector<std::uint8_t> bytes() const;
    std::int64_t position() const;
    void rewind();
    void setFaults(const StreamFaults& faults);

    // What the other side did with the stream.
    struct Counters {
        int reads = 0;
        int failedReads = 0;
        int writes = 0;
        int seeks = 0;
        std::vector<std::int64_t> seekTargets; // absolute positions asked for
        std::vector<std::int32_t> readSizes;   // bytes asked for, per read
    };
    Counters counters() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> data_;
    std::int64_t pos_ = 0;
    StreamFaults faults_;
    Counters counters_;
};

} // namespace vst3host
