// Small helpers the device's source files share.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace lambda10::device_detail {

// Frees and nulls the texts of a multi-step getter that failed part-way, so the host
// is never left owning half an answer.
inline void DropTexts(std::initializer_list<BSTR*> outs) {
    for (BSTR* out : outs) {
        if (*out) SysFreeString(*out);
        *out = nullptr;
    }
}

}  // namespace lambda10::device_detail
