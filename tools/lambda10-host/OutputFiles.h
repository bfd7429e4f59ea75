// Where the console host writes its files (the session log, the driver's debug log, a
// screenshot): always somewhere the user can write, said in full at the start, with
// the system's reason when a file cannot be written. A bench folder beside the
// settings file or script is where a lab keeps its records; the driver's folder, where
// the program itself usually lies, is often not writable by an ordinary user.
#pragma once

#include <windows.h>

#include <string>

namespace lambda10::console {

// The user's Documents folder, or empty when the system names none.
std::wstring DocumentsFolder();

// Where a file the host writes goes, as a full path: a name with a drive or a leading
// \ as it is; any other name beside `besideFile` (the settings file or script the
// session was given) when there is one, else in `documents`, else in the current
// folder.
std::wstring OutputPath(const std::wstring& name, const std::wstring& besideFile, const std::wstring& documents);

// True for a name that says where it lies by itself (C:\..., \\server\..., \...).
bool IsAbsolutePath(const std::wstring& name);

// The system's words for an error code, "Access is denied. (error 5)".
std::string SystemErrorText(DWORD error);

}  // namespace lambda10::console
