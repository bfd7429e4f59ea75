// Small helpers the device's source files share.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace lambda10::device_detail {

// "Not a value at all" is refused before any conversion: the platform conversion
// would turn an empty variant into 0 and silently store it.
inline bool HasValue(const VARIANT& value) {
    VARTYPE type = value.vt & ~VT_BYREF;
    return type != VT_EMPTY && type != VT_NULL;
}

// Frees and nulls the texts of a multi-step getter that failed part-way, so the host
// is never left owning half an answer.
inline void DropTexts(std::initializer_list<BSTR*> outs) {
    for (BSTR* out : outs) {
        if (*out) SysFreeString(*out);
        *out = nullptr;
    }
}

}  // namespace lambda10::device_detail
