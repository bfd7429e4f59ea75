/*
 * Finds the module that contains this code from the address of a local function, without taking a
 * reference on it.
 */
#include "support/ModuleInstance.h"

namespace lambda10 {

namespace {

void AnchorFunction() {}

}  // namespace

HMODULE ModuleHandle() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&AnchorFunction), &module);
    return module;
}

}  // namespace lambda10
