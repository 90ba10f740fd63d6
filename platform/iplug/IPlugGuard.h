#pragma once

// Entry points of the binary interface never let an exception out: the host could not
// catch it, and it would end the host's process.

#include "vst3/base.h"

#include <new>

namespace iplug {

// The result of work(), or kOutOfMemory / kInternalError when it throws.
template <typename Work>
Steinberg::tresult CatchAll(Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return Steinberg::kOutOfMemory;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

} // namespace iplug
