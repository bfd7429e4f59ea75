// The module that holds this code: the DLL, or a program that links the code itself
// (the tests, the console host). Dialogs and panels load their templates from it.
#pragma once

#include <windows.h>

namespace lambda10 {

HMODULE ModuleHandle() noexcept;

}  // namespace lambda10
