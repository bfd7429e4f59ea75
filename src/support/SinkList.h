// The sink registrations a device or a component keeps for the host: each holds a
// counted reference until it is unregistered. Cookies are odd-counter + 1, so the
// first three registrations get 2, 4 and 6. No operation of the driver calls a sink.
#pragma once

#include <vector>

#include "support/ComSupport.h"

namespace lambda10 {

class SinkList {
public:
    // E_POINTER for a null cookie pointer or sink.
    HRESULT Register(LONG* cookie, LONG value, IUnknown* sink);
    // The first registration with the cookie is removed and its sink released;
    // ResultSinkNotFound when there is none.
    HRESULT Unregister(LONG cookie);
    void Clear() noexcept { entries_.clear(); }
    size_t Count() const noexcept { return entries_.size(); }

private:
    struct Entry {
        ComPtr<IUnknown> sink;
        LONG cookie;
        LONG value;
    };
    std::vector<Entry> entries_;
    LONG nextCookie_ = 1;
};

}  // namespace lambda10
