#include "common/TestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace lambda10::testing {

std::wstring ProgramDir() {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring dir = path;
    return dir.substr(0, dir.rfind(L'\\') + 1);
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

std::string ReadText(const std::wstring& file) {
    std::string text;
    FILE* f = _wfopen(file.c_str(), L"rb");
    if (!f) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        for (size_t i = 0; i < got; ++i)
            if (buffer[i] != '\r') text += buffer[i];
    fclose(f);
    return text;
}

void WriteText(const std::wstring& file, const std::string& text) {
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

}  // namespace lambda10::testing
