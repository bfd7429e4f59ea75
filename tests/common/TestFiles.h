// Files the test programs that run the console host share with it: the folder the
// programs sit in, names in the temporary folder, and whole text files.
#pragma once

#include <string>

namespace lambda10::testing {

// The folder of the running test program, ending with a backslash.
std::wstring ProgramDir();

// `name` in the temporary folder.
std::wstring TempFile(const wchar_t* name);

// A file's bytes without carriage returns; empty when it cannot be read.
std::string ReadText(const std::wstring& file);

// Writes `text` as it stands (a failure to create the file fails the test).
void WriteText(const std::wstring& file, const std::string& text);

}  // namespace lambda10::testing
