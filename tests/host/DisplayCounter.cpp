/*
 * Wraps XOpenDisplay in an atomic call counter that displaysOpened reads.
 */
#include "DisplayCounter.h"

#include <dlfcn.h>

#include <atomic>

struct _XDisplay;

namespace {

std::atomic<int> gOpened{0};

} // namespace

extern "C" _XDisplay* XOpenDisplay(const char* name)
{
    using Open = _XDisplay* (*)(const char*);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    // Counted before the call is forwarded, so an attempt that returns null counts too.
    ++gOpened;
    return real ? real(name) : nullptr;
}

namespace tovrane_test {

int displaysOpened()
{
    return gOpened.load();
}

} // namespace tovrane_test
