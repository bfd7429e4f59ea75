// Runs a registry script (the REGISTRY resources) against HKEY_CLASSES_ROOT.
// The scripts use the familiar subset: keys with an optional default string value,
// NoRemove / ForceRemove, nested keys and "val name = s 'text'" named values;
// %MODULE% stands for the module's full path.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace lambda10 {

enum class RegistryMode { Register, Unregister };

HRESULT RunRegistryScript(HMODULE module, UINT resourceId, const std::wstring& modulePath, RegistryMode mode);
// The same for a script text (tests use it with a key of their own as root).
HRESULT RunRegistryScriptText(std::wstring_view script, const std::wstring& modulePath, RegistryMode mode,
                              HKEY root = HKEY_CLASSES_ROOT);

}  // namespace lambda10
