/*
 * Implements the process-wide lock count with interlocked calls, and a table-driven QueryInterface
 * that adjusts the object pointer by the matched row's offset.
 */
#include "support/ComSupport.h"

namespace lambda10 {

namespace {
LONG g_lockCount = 0;
}

void ModuleLock::Lock() noexcept { InterlockedIncrement(&g_lockCount); }
void ModuleLock::Unlock() noexcept { InterlockedDecrement(&g_lockCount); }
// Exchanging 0 for 0 never changes the count; it only reads it atomically.
LONG ModuleLock::Count() noexcept { return InterlockedCompareExchange(&g_lockCount, 0, 0); }

HRESULT TableQueryInterface(void* object, const InterfaceEntry* table, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!table || !table[0].iid) return E_NOINTERFACE;
    const InterfaceEntry* hit = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        // IUnknown always resolves to row 0, so every query for it returns the same pointer.
        hit = &table[0];
    } else {
        for (const InterfaceEntry* e = table; e->iid; ++e) {
            if (IsEqualIID(iid, *e->iid)) {
                hit = e;
                break;
            }
        }
    }
    if (!hit) return E_NOINTERFACE;
    auto* itf = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + hit->offset);
    itf->AddRef();
    *out = itf;
    return S_OK;
}

}  // namespace lambda10
