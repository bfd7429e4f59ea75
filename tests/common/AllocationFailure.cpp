/*
 * Replaces the global new and delete so that a test can make allocations fail on one thread.
 * Arming records the thread, how many allocations to let through, and whether every later one is
 * refused as well. A one-shot arming disarms itself at its first refusal. With skip 2, the third
 * allocation fails.
 */
#include "common/AllocationFailure.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace lambda10::testing {

namespace {

// Only the armed thread reads or writes the counters below.
std::atomic<DWORD> g_armedThread{0};
size_t g_skip = 0;
bool g_persistent = false;
size_t g_refused = 0;

bool RefuseThisOne() {
    if (g_armedThread.load(std::memory_order_acquire) != GetCurrentThreadId()) return false;
    if (g_skip > 0) {
        --g_skip;
        return false;
    }
    ++g_refused;
    if (!g_persistent) g_armedThread.store(0, std::memory_order_release);
    return true;
}

}  // namespace

void ArmAllocationFailure(size_t skip, bool persistent) {
    // Disarming first keeps the armed thread from seeing half-set counters; the release store that
    // follows publishes them.
    g_armedThread.store(0, std::memory_order_release);
    g_skip = skip;
    g_persistent = persistent;
    g_refused = 0;
    g_armedThread.store(GetCurrentThreadId(), std::memory_order_release);
}

void DisarmAllocationFailure() { g_armedThread.store(0, std::memory_order_release); }

size_t RefusedAllocations() { return g_refused; }

}  // namespace lambda10::testing

// The array and aligned-less forms of the runtime forward to these two.
void* operator new(std::size_t size) {
    if (lambda10::testing::RefuseThisOne()) throw std::bad_alloc();
    // Asking for at least 1 byte keeps a zero-size new from returning null and throwing.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (lambda10::testing::RefuseThisOne()) return nullptr;
    return std::malloc(size ? size : 1);
}

// Every form frees with free, matching the malloc in both news.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
