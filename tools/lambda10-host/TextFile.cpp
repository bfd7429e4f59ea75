#include "TextFile.h"

#include <windows.h>

#include <cstdio>

namespace lambda10::console {

namespace {

std::wstring Decode(UINT codePage, DWORD flags, std::string_view text, bool* ok) {
    *ok = true;
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        *ok = false;
        return std::wstring();
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    bool ok = false;
    std::wstring out = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, text, &ok);
    return ok ? out : Decode(CP_ACP, 0, text, &ok);
}

size_t AppendUtf16(std::string_view bytes, bool bigEndian, std::wstring* text) {
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        text->push_back(static_cast<wchar_t>(bigEndian ? (first << 8 | second) : (second << 8 | first)));
    }
    return i;
}

bool DecodeText(const std::string& bytes, std::wstring* text, std::string* problem) {
    auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto utf16 = [&](size_t from, bool bigEndian) {
        if ((bytes.size() - from) % 2) {
            *problem = "UTF-16 text with an odd number of bytes";
            return false;
        }
        text->clear();
        AppendUtf16(std::string_view(bytes).substr(from), bigEndian, text);
        return true;
    };
    if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) return utf16(2, false);
    if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) return utf16(2, true);
    // Without a mark, UTF-16 shows itself by its zero bytes: Latin letters have a zero
    // high byte, in the odd places (little endian) or the even ones (big endian).
    size_t zeroOdd = 0, zeroEven = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') ++(i % 2 ? zeroOdd : zeroEven);
    if (zeroOdd + zeroEven) {
        if (zeroOdd >= zeroEven) return utf16(0, false);
        return utf16(0, true);
    }
    const size_t from = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    *text = FromUtf8(std::string_view(bytes).substr(from));
    return true;
}

bool ReadTextFile(const std::string& path, std::wstring* text, std::string* error) {
    FILE* f = _wfopen(FromUtf8(path).c_str(), L"rb");
    if (!f) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    fclose(f);
    std::string problem;
    if (!DecodeText(bytes, text, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    return true;
}

}  // namespace lambda10::console
