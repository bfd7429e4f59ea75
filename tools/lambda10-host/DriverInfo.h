// Which driver a session talks to: the file it was loaded from and the version its
// version resource gives, so a report from the bench names the exact build.
#pragma once

#include <windows.h>

#include <string>

namespace lambda10::console {

// "1.0.0.1" from the file's version resource (its fixed file version), with the
// product version text appended when it says more; empty when the file has none.
std::string FileVersion(const std::wstring& file);

// The DLL registered for the device's ProgID (its InprocServer32), or empty.
std::wstring RegisteredDriverFile();

// The file a loaded module came from (nullptr: this program).
std::wstring ModuleFile(HMODULE module);

}  // namespace lambda10::console
