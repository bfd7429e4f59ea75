// Out-of-memory on demand: the test programs replace the global operator new, and a
// test can make the allocations of its own thread fail from a chosen one on. Other
// threads (the helper that plays the user, Wine's own) are never touched.
#pragma once

#include <cstddef>

namespace lambda10::testing {

// From now on the calling thread's allocations succeed `skip` times, then fail:
// once, or every time while `persistent`.
void ArmAllocationFailure(size_t skip, bool persistent = false);
void DisarmAllocationFailure();
// Allocations refused since the last arming.
size_t RefusedAllocations();

// Arms for a scope.
class AllocationFailure {
public:
    explicit AllocationFailure(size_t skip, bool persistent = false) { ArmAllocationFailure(skip, persistent); }
    ~AllocationFailure() { DisarmAllocationFailure(); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

}  // namespace lambda10::testing
