/*
 * Counts heap allocations by replacing the global operator new and delete everywhere but on
 * Windows. Each new form goes through one of two allocating helpers, which raise both counters on
 * success, and each delete form ends in one release helper, which lowers only the live count. A
 * test can therefore compare readings of the live count to find leaks, or of the total to find
 * allocations that were freed again.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough, since the counters guard no other data. Their constant initialisation
// makes them ready before any static constructor allocates.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> made{0};
}

namespace velmora_test {

#if defined(_WIN32)
// The operators below are not compiled here, so both counters stay at zero and say nothing about
// leaks.
bool allocationCountingSeesThePlugin() { return false; }
#else
bool allocationCountingSeesThePlugin() { return true; }
#endif

std::int64_t liveAllocations() { return live.load(std::memory_order_relaxed); }

std::int64_t allocationsMade() { return made.load(std::memory_order_relaxed); }

}  // namespace velmora_test

#if !defined(_WIN32)
// Replacing the global operators in the executable replaces them for every shared object that
// uses the shared libstdc++, the plug-in included. Every form is replaced, so no pair can mix
// a counted allocation with an uncounted release.

namespace {

void* allocate(std::size_t size) {
    // malloc(0) may return null, which the callers would take for a failure, so an empty request
    // asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (p) {
        live.fetch_add(1, std::memory_order_relaxed);
        made.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    auto a = static_cast<std::size_t>(alignment);
    // posix_memalign refuses alignments below a pointer's size; with 8-byte pointers a request for
    // 4 becomes 8.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, size ? size : 1) != 0) return nullptr;
    live.fetch_add(1, std::memory_order_relaxed);
    made.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    // free() accepts memory from malloc and posix_memalign alike, so every delete form can ignore
    // size and alignment.
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = allocateAligned(size, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = allocateAligned(size, a)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
#endif
