/*
 * Finds and describes the driver DLL: the file the device's ProgID is registered to or the file a
 * loaded module came from, and a version string read from that file's version resource. Each
 * lookup gives an empty string on failure instead of reporting an error.
 */
#include "DriverInfo.h"

#include <cstdio>
#include <vector>

#include "support/Text.h"
#include "TextFile.h"

namespace lambda10::console {

std::string FileVersion(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return std::string();
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::string();
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block holds the fixed version; a null pointer or a result shorter than the
    // structure means the resource cannot be used.
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof *fixed)
        return std::string();
    char text[64];
    snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::string version = text;
    // A build may say more in its product version text (a pre-release name, a commit).
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    // Uses the first language and code page the resource lists to build the ProductVersion key.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        translation && length >= sizeof *translation) {
        wchar_t key[64];
        swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translation->language, translation->codePage);
        wchar_t* product = nullptr;
        if (VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&product), &length) && product && length > 1) {
            std::string words = Utf8(product);
            std::string plain = words;
            // "1, 0, 0, 1" says nothing beyond the fixed version.
            std::string compact;
            for (char c : plain)
                if (c != ' ') compact += c == ',' ? '.' : c;
            if (compact != version) version += " (" + words + ")";
        }
    }
    return version;
}

std::wstring RegisteredDriverFile() {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"Lambda10.Lambda10Dev", &clsid))) return std::wstring();
    wchar_t guid[64] = {};
    StringFromGUID2(clsid, guid, 64);
    const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
    wchar_t path[MAX_PATH * 2] = {};
    DWORD bytes = sizeof path;
    // RegGetValueW takes the buffer size in bytes, not characters, and RRF_RT_REG_SZ refuses a
    // value of any other type.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS)
        return std::wstring();
    return path;
}

std::wstring ModuleFile(HMODULE module) {
    wchar_t path[MAX_PATH * 2] = {};
    // If the path is longer than the buffer, the returned length is the buffer size and the path
    // is cut there.
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 2);
    return std::wstring(path, length);
}

}  // namespace lambda10::console
