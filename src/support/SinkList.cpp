/*
 * Keeps the host's sink registrations in a vector, each holding a counted reference. Register
 * hands out even cookies from an odd counter, and Unregister drops the first entry with a matching
 * cookie.
 */
#include "support/SinkList.h"

#include "contract/ResultCodes.h"

namespace lambda10 {

HRESULT SinkList::Register(LONG* cookie, LONG value, IUnknown* sink) {
    if (!cookie || !sink) return E_POINTER;
    LAMBDA10_COM_TRY
    entries_.push_back(Entry{ComPtr<IUnknown>(sink), nextCookie_ + 1, value});
    // The counter moves only after push_back succeeds, so a failed allocation hands out no cookie
    // and wastes none.
    nextCookie_ += 2;
    *cookie = entries_.back().cookie;
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT SinkList::Unregister(LONG cookie) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->cookie == cookie) {
            ComPtr<IUnknown> sink = std::move(it->sink);  // released after the list is consistent
            entries_.erase(it);
            return S_OK;
        }
    }
    return ResultSinkNotFound;
}

}  // namespace lambda10
