// Text as the console host takes it in and gives it out: UTF-8 inside and on output,
// files and typed input read whatever way Windows saved them (UTF-8 or UTF-16, with or
// without a byte-order mark; ANSI when the bytes are not UTF-8), so a label keeps its
// letters all the way to the driver, which takes Unicode.
#pragma once

#include <string>
#include <string_view>

namespace lambda10::console {

std::string Utf8(std::wstring_view text);
// UTF-8 to UTF-16; bytes that are not UTF-8 are read in the ANSI code page.
std::wstring FromUtf8(std::string_view text);

// Appends the whole UTF-16 letters of `bytes` to `text` and returns how many bytes
// they took (an odd last byte is left for the next call).
size_t AppendUtf16(std::string_view bytes, bool bigEndian, std::wstring* text);

// A file's bytes as text: UTF-16 (little or big endian) with its mark, or without one
// when its zero bytes give it away; UTF-8 with or without its mark; else ANSI. False
// with `problem` when it cannot be text (UTF-16 cut in half).
bool DecodeText(const std::string& bytes, std::wstring* text, std::string* problem);
// The file at `path` (UTF-8) read and decoded; false with `error` ("FILE: ...").
bool ReadTextFile(const std::string& path, std::wstring* text, std::string* error);

// The lines of a text (without their line ends).
template <class F>
void ForEachLine(const std::wstring& text, F&& line) {
    size_t at = 0;
    int number = 1;
    while (at <= text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring one = text.substr(at, end - at);
        if (!one.empty() && one.back() == L'\r') one.pop_back();
        if (end == text.size() && one.empty()) break;
        line(number++, one);
        at = end + 1;
    }
}

}  // namespace lambda10::console
