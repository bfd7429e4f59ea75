// Settings texts for round-trip fuzzing: a seeded generator that strings together
// entries with the object's own keys, values at the edges (markers, dollar signs,
// numbers at and past their limits, words the reader takes as booleans) and broken
// terminators, so that every run of a test sees the same texts.
#pragma once

#include <windows.h>

#include <random>
#include <string>
#include <vector>

namespace lambda10::testing {

class SettingsFuzzer {
public:
    SettingsFuzzer(unsigned seed, std::vector<std::wstring> keys) : random_(seed), keys_(std::move(keys)) {}

    std::wstring Next() {
        std::wstring text;
        const int entries = Pick(1, 8);
        for (int i = 0; i < entries; ++i) {
            if (Pick(0, 9) == 0) text += Value();  // something between entries
            text += Pick(0, 5) == 0 ? Value() : keys_[static_cast<size_t>(Pick(0, static_cast<int>(keys_.size()) - 1))];
            text += Value();
            if (Pick(0, 3) == 0) text += Value();
            static const wchar_t* const ends[] = {L"$$", L"$$", L"$$", L"$", L"$$$", L"", L"@@"};
            text += ends[Pick(0, 6)];
        }
        return text;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::wstring Value() {
        static const wchar_t* const pieces[] = {
            L"", L"0", L"1", L"2", L"3", L"7", L"8", L"9", L"15", L"16", L"-1", L"-0.5", L"0.5", L"2.7", L"7.9",
            L"1.5", L"10000", L"10001", L"2147483647", L"2147483648", L"-2147483648", L"-2147483649", L"1e300",
            L"-1e300", L"1e-300", L"NaN", L"inf", L"1.#INF", L"N", L"E", L"O", L"M", L"S", L"X", L"Y", L"T", L"F",
            L"y", L"yes", L"$", L"$$", L"$$$", L"@", L"@@", L":", L" ", L"Cy5 $", L"x$", L"|", L"2|8", L"4|-1",
            L"@@CONNECTIONTYPE:5", L"@@POSVS-0:3", L"@@OPENDELAY:2147483647", L"@@CURRENTSPEED:9",
            L"\u00E9", L"Filter", L"abc"};
        std::wstring v;
        const int parts = Pick(0, 3);
        for (int i = 0; i < parts; ++i) v += pieces[Pick(0, static_cast<int>(std::size(pieces)) - 1)];
        return v;
    }

    std::mt19937 random_;
    std::vector<std::wstring> keys_;
};

// The entries of a settings text as the driver writes them: "@@KEY:value$$" back to
// back, where no value holds "@@" or "$$" or ends in "$". Empty when the text is not
// made that way (a value that plants a key, or one that runs into its terminator).
inline std::vector<std::wstring> WellFormedEntries(const std::wstring& text) {
    std::vector<std::wstring> entries;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(L"$$", at);
        if (end == std::wstring::npos) return {};
        std::wstring entry = text.substr(at, end - at);
        if (entry.rfind(L"@@", 0) != 0 || entry.find(L"@@", 2) != std::wstring::npos || entry.find(L':') == std::wstring::npos)
            return {};
        entries.push_back(std::move(entry));
        at = end + 2;
    }
    return entries;
}

}  // namespace lambda10::testing
