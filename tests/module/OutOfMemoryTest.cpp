// Running out of memory anywhere a host or regsvr32 reaches the module gives a result
// code; nothing is thrown into the caller and nothing is left alive.
#include "common/AllocationFailure.h"
#include "common/TestSupport.h"
#include "module/ObjectMap.h"

namespace lambda10 {
namespace {

using testing::AllocationFailure;
using testing::RefusedAllocations;

// Refuses the first allocation of a creation, then the second, and so on until a
// creation needs no more than were allowed: every one of them either succeeds or
// answers E_OUTOFMEMORY, and a refused one leaves nothing behind.
TEST(OutOfMemory, EveryClassObjectAnswersEachRefusedAllocation) {
    for (const ClassEntry& entry : ObjectMap()) {
        ComPtr<IClassFactory> factory;
        ASSERT_HR(S_OK, GetClassObject(*entry.clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())));
        size_t skip = 0;
        for (;; ++skip) {
            ComPtr<IUnknown> made;
            HRESULT hr;
            size_t refused;
            {
                AllocationFailure failure(skip);
                hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(made.GetAddressOf()));
                refused = RefusedAllocations();
            }
            if (refused == 0) {
                EXPECT_HR(S_OK, hr) << "with every allocation granted";
                break;
            }
            if (FAILED(hr)) {
                EXPECT_HR(E_OUTOFMEMORY, hr) << "allocation " << skip;
                EXPECT_EQ(nullptr, made.Get());
            }
            made.Reset();
            EXPECT_EQ(0, ModuleLock::Count()) << "allocation " << skip << " refused";
            ASSERT_LT(skip, 10000u);
        }
        EXPECT_GT(skip, 0u) << "the creation allocates nothing?";
    }
}

TEST(OutOfMemory, RegistrationAnswersInsteadOfThrowing) {
    for (auto call : {&RegisterServer, &UnregisterServer}) {
        HRESULT hr;
        {
            AllocationFailure failure(0, true);
            hr = call();
        }
        EXPECT_HR(E_OUTOFMEMORY, hr);
    }
}

}  // namespace
}  // namespace lambda10
