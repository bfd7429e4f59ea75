/*
 * Decides where the host writes its output files and turns Windows error codes into text.
 * OutputPath keeps an absolute name as it is. It places any other name in the folder of
 * `besideFile`, else in `documents`. Every result goes through GetFullPathNameW.
 */
#include "OutputFiles.h"

#include <shlobj.h>

#include <vector>

#include "TextFile.h"

namespace lambda10::console {

namespace {

std::wstring FullPath(const std::wstring& name) {
    // Asks for the needed size first, then fills a buffer of that size. If either call fails, or
    // the second one reports more than fits, the name comes back unchanged.
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (!size) return name;
    std::vector<wchar_t> full(size);
    const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    return length && length < size ? std::wstring(full.data(), length) : name;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

std::wstring DocumentsFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path) folder = path;
    CoTaskMemFree(path);
    return folder;
}

bool IsAbsolutePath(const std::wstring& name) {
    return (name.size() >= 2 && name[1] == L':') || (!name.empty() && (name[0] == L'\\' || name[0] == L'/'));
}

std::wstring OutputPath(const std::wstring& name, const std::wstring& besideFile, const std::wstring& documents) {
    if (IsAbsolutePath(name)) return FullPath(name);
    // Example: "run.log" with besideFile "bench\cfg.txt" goes into the full folder of cfg.txt. A
    // besideFile with no folder part yields an empty folder, and the name stays relative.
    const std::wstring folder = !besideFile.empty() ? FolderOf(FullPath(besideFile)) : documents;
    return FullPath(folder.empty() ? name : folder + L"\\" + name);
}

std::string SystemErrorText(DWORD error) {
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = message ? Utf8(message) : std::string();
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "the system gives no words for it";
    return text + " (error " + std::to_string(error) + ")";
}

}  // namespace lambda10::console
