#pragma once

// The reference count of a COM-style object: it starts at one, the object's creator's
// reference.

#include "vst3/vst3.h"

#include <atomic>

namespace iplug {

class RefCount {
public:
    // Takes a reference; returns the count after it.
    Steinberg::uint32 Add() { return mCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Drops a reference; returns the count after it (0: the object is to be deleted).
    Steinberg::uint32 Release() { return mCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<Steinberg::uint32> mCount{1};
};

} // namespace iplug
