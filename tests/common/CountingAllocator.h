// Counts every allocation of the test program on threads that ask for it: operator new,
// malloc, calloc, realloc and the aligned forms. Counting replaces glibc's allocator for the
// whole program (glibc's way to replace malloc), which reaches into a plug-in loaded with
// dlopen too. AddressSanitizer brings its own allocator: there the count comes from its
// allocation hook instead, which sees the same calls. Under the other sanitizers nothing is
// counted (kCountsAllocations is false).
//
// Include this header in exactly one source file of a test program.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

// How allocations are seen: 0 not at all, 1 by replacing glibc's allocator, 2 through
// AddressSanitizer's hook.
#if defined(__SANITIZE_THREAD__)
#define TOVRANE_COUNTS_ALLOCATIONS 0
#elif defined(__SANITIZE_ADDRESS__)
#define TOVRANE_COUNTS_ALLOCATIONS 2
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOVRANE_COUNTS_ALLOCATIONS 0
#elif __has_feature(address_sanitizer)
#define TOVRANE_COUNTS_ALLOCATIONS 2
#endif
#endif
#ifndef TOVRANE_COUNTS_ALLOCATIONS
#define TOVRANE_COUNTS_ALLOCATIONS 1
#endif

namespace counting_allocator {

inline constexpr bool kCountsAllocations = TOVRANE_COUNTS_ALLOCATIONS != 0;

inline thread_local bool tCounting = false;
inline std::atomic<int> gAllocations{0};

inline void note()
{
    if (tCounting)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocations of this thread while it lives.
struct Scope {
    Scope()
    {
        gAllocations = 0;
        tCounting = true;
    }
    ~Scope() { tCounting = false; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    int count() const { return gAllocations.load(); }
    // The count so far; counting starts again from zero.
    int take() { return gAllocations.exchange(0); }
};

// Keeps the compiler from pairing away an allocation with its release.
inline void* volatile gEscaped = nullptr;
template <typename T>
T* escape(T* p)
{
    gEscaped = p;
    return static_cast<T*>(gEscaped);
}

// Inside a Scope: allocates once in every way; the name of the first way the counter did
// not see, or null. Leaves the count at zero.
inline const char* firstUnseenAllocation()
{
    struct alignas(64) Wide {
        double x[8];
    };
    struct Probe {
        const char* name;
        void (*allocate)();
    };
    const Probe probes[] = {
        {"new", [] { delete escape(new int(1)); }},
        {"aligned new", [] { delete escape(new Wide{}); }},
        {"malloc", [] { std::free(escape(std::malloc(16))); }},
        {"calloc", [] { std::free(escape(std::calloc(4, 16))); }},
        {"realloc", [] { std::free(escape(std::realloc(nullptr, 16))); }},
        {"aligned_alloc", [] { std::free(escape(std::aligned_alloc(64, 128))); }},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             if (posix_memalign(&p, 64, 128) == 0)
                 std::free(escape(p));
         }},
    };
    for (const auto& probe : probes) {
        const int before = gAllocations.load();
        probe.allocate();
        if (gAllocations.load() == before)
            return probe.name;
    }
    gAllocations = 0;
    return nullptr;
}

} // namespace counting_allocator

#if TOVRANE_COUNTS_ALLOCATIONS == 2
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace counting_allocator {
[[maybe_unused]] static const bool kHooked =
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { note(); },
                                              [](const volatile void*) {}) != 0;
} // namespace counting_allocator
#elif TOVRANE_COUNTS_ALLOCATIONS == 1
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size)
{
    counting_allocator::note();
    return __libc_malloc(size);
}

void free(void* p)
{
    __libc_free(p);
}

void* calloc(std::size_t count, std::size_t size)
{
    counting_allocator::note();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    counting_allocator::note();
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    counting_allocator::note();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    counting_allocator::note();
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    counting_allocator::note();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t size)
{
    counting_allocator::note();
    return __libc_valloc(size);
}

void* pvalloc(std::size_t size)
{
    counting_allocator::note();
    return __libc_pvalloc(size);
}
}
#endif
