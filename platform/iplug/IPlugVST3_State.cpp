// IPlugVST3's stored state: the chunk of SerializeState followed by the host-bypass flag, the
// same bytes for the component and the controller.

#include "IPlugGuard.h"
#include "IPlugVST3.h"

#include <algorithm>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Bytes read from a state stream at a time.
constexpr int32 kStateReadSize = 128;

// Writes all of size bytes; a stream that refuses or takes fewer has failed.
bool WriteAll(IBStream& stream, const void* data, int32 size)
{
    int32 written = 0;
    const tresult result = stream.write(const_cast<void*>(data), size, &written);
    return result == kResultOk && written == size;
}

} // namespace

tresult PLUGIN_API IPlugVST3::getState(IBStream* state)
{
    if (!state)
        return kResultFalse;

    return CatchAll([&] {
        IByteChunk chunk;
        if (!SerializeState(chunk))
            return kResultFalse;

        const int32 bypassed = GetBypassed() ? 1 : 0;
        if (!WriteAll(*state, chunk.GetData(), chunk.Size()) ||
            !WriteAll(*state, &bypassed, static_cast<int32>(sizeof(bypassed))))
            return kResultFalse;
        return kResultOk;
    });
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state)
{
    if (!state)
        return kResultFalse;

    return CatchAll([&] {
        // The state need not begin at the stream's start (a host may keep it inside a
        // container of its own): the flag is sought relative to where the state begins.
        int64 start = 0;
        const bool knowsStart = state->tell(&start) == kResultOk && start >= 0;
        int64 consumed = 0;

        IByteChunk chunk;
        const bool keepReadingAfterError = GetHost() == kHostWaveLab;
        for (;;) {
            char buffer[kStateReadSize];
            int32 bytesRead = 0;
            const tresult result = state->read(buffer, kStateReadSize, &bytesRead);
            bytesRead = std::clamp(bytesRead, 0, kStateReadSize);
            consumed += bytesRead;
            if (result != kResultOk && !keepReadingAfterError)
                break;
            if (bytesRead == 0)
                break;
            chunk.PutBytes(buffer, bytesRead);
        }

        const int pos = UnserializeState(chunk, 0);
        if (pos < 0)
            return kResultFalse;

        const tresult sought = knowsStart
                                   ? state->seek(start + pos, IBStream::kIBSeekSet, nullptr)
                                   : state->seek(pos - consumed, IBStream::kIBSeekCur, nullptr);
        if (sought != kResultOk)
            return kResultFalse;
        int32 bypassed = 0;
        int32 bytesRead = 0;
        if (state->read(&bypassed, static_cast<int32>(sizeof(bypassed)), &bytesRead) != kResultOk)
            return kResultFalse;

        for (int i = 0; i < NParams(); ++i)
            SetHostParameterNormalized(static_cast<ParamID>(i), GetParam(i)->GetNormalized());
        SetHostParameterNormalized(kBypassParamID, static_cast<double>(bypassed));

        OnRestoreState();
        return kResultOk;
    });
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream*)
{
    return kResultOk;
}

} // namespace iplug
