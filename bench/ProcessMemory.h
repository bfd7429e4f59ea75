// What the benchmarks report as the process's memory.
#pragma once

#include <windows.h>

#include <cstddef>

namespace lambda10::bench {

// Committed private pages of this process (heaps, stacks, anything allocated), walked
// with VirtualQuery: Wine reports no private usage.
inline size_t CommittedPrivateBytes() {
    size_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

}  // namespace lambda10::bench
