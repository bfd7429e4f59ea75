// Files as Windows saves them: a script or a settings file reads the same whether it
// was saved as UTF-8 or UTF-16, with or without a byte-order mark, or as ANSI; and a
// settings file keeps each unit's settings in a section of its own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/TestSupport.h"
#include "tools/lambda10-host/OutputFiles.h"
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
        // Entries the driver would pass over are named, not dropped without a word.
        {"@@SER_PARITY:E$$ junk\n", ":1: not a settings entry"},
        {"@@ser_parity:E$$\n", ":1: not a settings entry"},
        {"@@SER_PARITY:E$$junk@@SER_DATABITS:7$$\n", ":1: not a settings entry @@KEY:VALUE$$ (KEY in capitals, digits, _ and -) at \"junk"},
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

// A settings text is read, changed and shown as the driver reads it: a key counts only
// where an entry starts, the first entry of a key wins, text between entries is passed
// over, and a change touches nothing but the value the driver reads.
TEST(Text, SettingsTextsAreReadAsTheDriverReadsThem) {
    const struct {
        const wchar_t* text;
        const wchar_t* key;
        const wchar_t* found;  // nullptr: the driver finds no such entry
        const wchar_t* changed;  // the text with the key's value set to "9"
    } cases[] = {
        {L"@@A:1$$junk@@B:2$$", L"B", L"2", L"@@A:1$$junk@@B:9$$"},
        {L"@@A:x@@B:3$$@@B:4$$", L"B", L"4", L"@@A:x@@B:3$$@@B:9$$"},
        {L"@@B:1$$@@B:2$$", L"B", L"1", L"@@B:9$$@@B:2$$"},
        {L"@@b:1$$", L"b", nullptr, L"@@b:1$$@@b:9$$"},
        {L"@@POSLABEL-3:DAPI$$", L"POSLABEL-3", L"DAPI", L"@@POSLABEL-3:9$$"},
        {L"@@A:$$", L"A", L"", L"@@A:9$$"},
        {L"@@A:1", L"A", nullptr, L"@@A:1@@A:9$$"},
        {L"", L"A", nullptr, L"@@A:9$$"},
    };
    for (const auto& c : cases) {
        std::wstring value;
        const bool found = FindSetting(c.text, c.key, &value);
        EXPECT_EQ(c.found != nullptr, found) << Utf8(c.text);
        if (c.found && found) {
            EXPECT_EQ(c.found, value) << Utf8(c.text);
        }
        EXPECT_EQ(c.changed, WithSetting(c.text, c.key, L"9")) << Utf8(c.text);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"@@A:1$$", L"@@B:x@@C:2$$", L"@@D:$$"}),
              SettingsEntries(L"@@A:1$$ junk @@B:x@@C:2$$@@D:$$@@E:no end"));
}

// What the device holds is read from the text it wrote back: a value it took as given,
// took in its own form, did not take, or a key it does not have; unit entries count by
// the unit, whatever number the device wrote them under.
TEST(Text, ReadBackVerdictsComeFromTheTextTheDeviceWroteBack) {
    const std::wstring written = L"@@SER_BAUDRATE:9600$$@@SER_TXMODE:2$$@@CMPINFO_00:1|0$$@@CMPINFO_01:4|0$$";
    const struct {
        const wchar_t* key;
        const wchar_t* value;
        bool taken;
        const char* says;
    } cases[] = {
        {L"SER_BAUDRATE", L"9600", true, "yes"},
        {L"SER_BAUDRATE", L"12345", false, "NO, the device has \"9600\" (refused)"},
        {L"SER_TXMODE", L" 2", true, "yes, written back as \"2\""},
        {L"SER_BAUDRATE", L"", true, "empty: the setting keeps its value (\"9600\")"},
        {L"SER_BAUD", L"19200", false, "unknown key: the device wrote no SER_BAUD back"},
        {L"CMPINFO_01", L"4|0", true, "yes (wheel A, in use)"},
        {L"CMPINFO_00", L"4|0", true,
         "yes, written back as @@CMPINFO_01:4|0$$ (wheel A, in use; the device numbers its units)"},
        {L"CMPINFO_01", L"4|00", true, "yes, written back as \"4|0\" (wheel A, in use)"},
        {L"CMPINFO_01", L"2|1", false, "NO, the device has \"4|0\""},
        {L"CMPINFO_5", L"2|1", false, "NO, the device wrote no such unit entry back"},
    };
    for (const auto& c : cases) {
        const ReadBack verdict = DeviceReadBack(c.key, c.value, written);
        EXPECT_EQ(c.taken, verdict.taken) << Utf8(c.key) << "=" << Utf8(c.value) << ": " << verdict.text;
        EXPECT_EQ(0u, verdict.text.find(c.says)) << Utf8(c.key) << "=" << Utf8(c.value) << ": " << verdict.text;
    }
}

// A file the host writes lies where the user can write: beside the settings file or
// script the session was given, else in the Documents folder; a name that says where
// it lies is taken as it is.
TEST(Text, PutsTheFilesItWritesWhereTheUserCanWrite) {
    const struct {
        const wchar_t* name;
        const wchar_t* beside;
        const wchar_t* documents;
        const wchar_t* path;
    } cases[] = {
        {L"bench.log", L"C:\\lab\\bench.txt", L"C:\\Users\\tech\\Documents", L"C:\\lab\\bench.log"},
        {L"logs\\..\\bench.log", L"C:\\lab\\bench.txt", L"C:\\Users\\tech\\Documents", L"C:\\lab\\bench.log"},
        {L"bench.log", L"", L"C:\\Users\\tech\\Documents", L"C:\\Users\\tech\\Documents\\bench.log"},
        {L"D:\\records\\bench.log", L"C:\\lab\\bench.txt", L"C:\\Users\\tech\\Documents", L"D:\\records\\bench.log"},
        {L"\\\\server\\share\\bench.log", L"", L"C:\\Users\\tech\\Documents", L"\\\\server\\share\\bench.log"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::wstring(c.path), OutputPath(c.name, c.beside, c.documents)) << Utf8(c.name);
    EXPECT_FALSE(DocumentsFolder().empty());
    EXPECT_NE(std::string::npos, SystemErrorText(ERROR_ACCESS_DENIED).find("(error 5)"));
}

// A unit entry's two numbers, as a technician reads them.
TEST(Text, SaysWhatAUnitEntryMeans) {
    const struct {
        const wchar_t* value;
        const char* says;
    } cases[] = {
        {L"4|0", "wheel A, in use"},
        {L"3|1", "shutter B, not attached"},
        {L"1|4", "wheel B, disabled (a Lambda 10 has no such unit)"},
        {L"2|3", "shutter A, not attached, emulated"},
        {L"5|0", ""},
        {L"4|8", ""},
        {L"4", ""},
        {L"x|0", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.says, UnitEntryMeaning(c.value)) << Utf8(c.value);
}

}  // namespace
}  // namespace lambda10::console
