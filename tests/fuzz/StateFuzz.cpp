// Feeds arbitrary bytes to setState, through streams that deliver them whole, in short reads,
// or with a failing read, as three different hosts; every slot must stay within its range.
#include "Tovrane.h"

#include "vst3host/HostApplication.h"
#include "vst3host/MemoryStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

Tovrane* makePlugin(const char* hostName)
{
    auto* plug = new Tovrane(iplug::InstanceInfo{});
    auto host = vst3host::HostApplication::create(hostName);
    plug->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get()));
    return plug;
}

void checkRanges(const Tovrane& plug)
{
    for (int i = 0; i < kNumParams; ++i) {
        const auto* p = plug.GetParam(i);
        const double v = p->Value();
        if (!(v >= p->GetMin() && v <= p->GetMax())) {
            std::fprintf(stderr, "slot %d out of range: %g\n", i, v);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Tovrane* plugins[] = {makePlugin("Fuzz Host"), makePlugin("WaveLab 11"),
                                 makePlugin("Ardour")};
    if (size < 1)
        return 0;

    // The first byte picks the host and the stream's behaviour; the rest is the state.
    const std::uint8_t mode = data[0];
    Tovrane* plug = plugins[mode % 3];
    vst3host::StreamFaults faults;
    if (mode & 0x04)
        faults.maxBytesPerRead = 1 + (mode >> 4);
    if (mode & 0x08)
        faults.failReadsFrom = static_cast<std::int64_t>(size / 2);
    faults.failedReadDelivers = (mode & 0x10) != 0;
    faults.errorAtEnd = (mode & 0x20) != 0;
    faults.failSeeks = (mode & 0x40) != 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);

    auto stream = vst3host::MemoryStream::create(std::move(bytes), faults);
    plug->setState(stream.get());
    checkRanges(*plug);

    auto out = vst3host::MemoryStream::create();
    plug->getState(out.get());
    return 0;
}
