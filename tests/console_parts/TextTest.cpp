// Files as Windows saves them: a script or a settings file reads the same whether it
// was saved as UTF-8 or UTF-16, with or without a byte-order mark, or as ANSI; and a
// settings file keeps each unit's settings in a section of its own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/TestSupport.h"
#include "tools/lambda10-host/SettingsText.h"
#include "tools/lambda10-host/TextFile.h"

namespace lambda10::console {
namespace {

std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string bytes;
    for (wchar_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

TEST(Text, ReadsEveryWayWindowsSavesText) {
    const std::wstring text = L"label A 6 \"Gr\u00FCn \u03B1\"\r\nmove A 6";
    const std::string utf8 = Utf8(text);
    const struct {
        const char* saved;
        std::string bytes;
    } files[] = {
        {"UTF-8", utf8},
        {"UTF-8 with its mark (Notepad)", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 with its mark (PowerShell's >)", "\xFF\xFE" + Utf16(text, false)},
        {"UTF-16 big endian with its mark", "\xFE\xFF" + Utf16(text, true)},
        {"UTF-16 without a mark", Utf16(text, false)},
        {"UTF-16 big endian without a mark", Utf16(text, true)},
    };
    for (const auto& f : files) {
        std::wstring got;
        std::string problem;
        ASSERT_TRUE(DecodeText(f.bytes, &got, &problem)) << f.saved << ": " << problem;
        EXPECT_EQ(text, got) << f.saved;
    }
    // Bytes that are not UTF-8 are ANSI (the code page of this machine).
    std::wstring ansi;
    std::string problem;
    ASSERT_TRUE(DecodeText("Gr\xFCn", &ansi, &problem));
    wchar_t expected[8] = {};
    MultiByteToWideChar(CP_ACP, 0, "Gr\xFCn", 4, expected, 8);
    EXPECT_EQ(std::wstring(expected), ansi);
    EXPECT_FALSE(DecodeText("\xFF\xFE" "a", &ansi, &problem)) << "UTF-16 cut in half";
    EXPECT_NE(std::string::npos, problem.find("odd number of bytes"));
}

TEST(Text, ASettingsFileHoldsEachUnitsSettings) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"lambda10-units.txt";
    const std::string file =
        "# the device first\n"
        "SER_BAUDRATE=19200\n"
        "[Wheel A]\n"
        "POSLABEL-6=Gr\xC3\xBCn\n"
        "@@POSVS-4:3$$@@CURRENTSPEED:2$$\n"
        "[shutter A]\n"
        "OPENDELAY=30\n"
        "[ device ]\n"
        "SER_PARITY=E\n"
        "[wheel a]\n"
        "POSLABEL-0=DAPI\n";
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    SettingsFile read;
    std::string error;
    ASSERT_TRUE(ReadSettingsFile(Utf8(path), &read, &error)) << error;
    EXPECT_EQ((SettingList{{L"SER_BAUDRATE", L"19200"}, {L"SER_PARITY", L"E"}}), read.device);
    ASSERT_EQ(2u, read.units.size());
    EXPECT_EQ("wheel A", read.units[0].unit);
    EXPECT_EQ((SettingList{{L"POSLABEL-6", L"Gr\u00FCn"}, {L"POSVS-4", L"3"}, {L"CURRENTSPEED", L"2"}, {L"POSLABEL-0", L"DAPI"}}),
              read.units[0].settings);
    EXPECT_EQ("shutter A", read.units[1].unit);
    EXPECT_EQ((SettingList{{L"OPENDELAY", L"30"}}), read.units[1].settings);

    const struct {
        std::string text;
        const char* error;
    } bad[] = {
        {"[wheel C]\nPOSLABEL-0=x\n", ":1: no such section [wheel c]"},
        {"[wheel A]\nPOS LABEL-0=x\n", ":2: the key \"POS LABEL-0\" may hold only"},
        {"[shutter B]\nOPENDELAY=3$$0\n", ":2: the value of OPENDELAY holds"},
    };
    for (const auto& b : bad) {
        f = _wfopen(path.c_str(), L"wb");
        ASSERT_NE(nullptr, f);
        fwrite(b.text.data(), 1, b.text.size(), f);
        fclose(f);
        SettingsFile refused;
        EXPECT_FALSE(ReadSettingsFile(Utf8(path), &refused, &error)) << b.text;
        EXPECT_NE(std::string::npos, error.find(b.error)) << b.error << "\n  " << error;
    }
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace lambda10::console
