/*
 * Converts between the packed operation word and its fields; Unpack followed by Pack keeps every
 * bit except bits 4-7, which Unpack drops and Pack writes as 0.
 */
#include "support/OperationFlags.h"

namespace lambda10 {

OperationFlags OperationFlags::Unpack(LONG value) noexcept {
    // Example: 0x80000005 unpacks to absent and disabled, with byte3 0x80.
    const DWORD v = static_cast<DWORD>(value);
    OperationFlags f;
    f.absent = v & 1;
    f.emulate = v & 2;
    f.disabled = v & 4;
    f.reserved = v & 8;
    f.byte1 = static_cast<BYTE>(v >> 8);
    f.byte2 = static_cast<BYTE>(v >> 16);
    f.byte3 = static_cast<BYTE>(v >> 24);
    return f;
}

LONG OperationFlags::Pack() const noexcept { return PackWithoutReserved() | (reserved ? 8 : 0); }

LONG OperationFlags::PackWithoutReserved() const noexcept {
    DWORD v = (DWORD(byte3) << 24) | (DWORD(byte2) << 16) | (DWORD(byte1) << 8) |
              (absent ? 1u : 0u) | (emulate ? 2u : 0u) | (disabled ? 4u : 0u);
    return static_cast<LONG>(v);
}

}  // namespace lambda10
