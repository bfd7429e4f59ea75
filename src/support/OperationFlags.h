// The packed operation word of a device or a component: bit 0 absent, bit 1 emulate,
// bit 2 disabled, bit 3 reserved (kept), bits 4-7 always 0, and three bytes that are
// read and written back unchanged.
#pragma once

#include <windows.h>

namespace lambda10 {

struct OperationFlags {
    bool absent = false;
    bool emulate = false;
    bool disabled = false;
    bool reserved = false;
    BYTE byte1 = 0;
    BYTE byte2 = 0;
    BYTE byte3 = 0;

    static OperationFlags Unpack(LONG value) noexcept;
    LONG Pack() const noexcept;                     // all of bits 0-3 and bytes 1-3
    LONG PackWithoutReserved() const noexcept;      // bit 3 left out
    bool operator==(const OperationFlags&) const = default;
};

}  // namespace lambda10
