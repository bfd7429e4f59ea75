// Fuzzed settings texts into a wheel: whatever a text holds, the wheel writes a text
// of its own 22 entries that reads back to itself, and never holds a speed the
// controller does not have.
#include "common/SettingsFuzz.h"
#include "filterwheel/WheelRig.h"

namespace lambda10::testing {
namespace {

TEST(WheelSettingsFuzz, GetSettingsReadBackIsAFixedPoint) {
    std::vector<std::wstring> keys = {L"@@CURRENTPOSITION:", L"@@CURRENTSPEED:", L"@@POSLABEL-", L"@@UNKNOWN:"};
    for (int i = 0; i < 10; ++i) {
        keys.push_back(L"@@POSLABEL-" + std::to_wstring(i) + L":");
        keys.push_back(L"@@POSVS-" + std::to_wstring(i) + L":");
    }
    WheelRig rig;  // a Lambda 10-2: speeds 0 to 7
    ASSERT_HR(S_OK, rig.Start());
    SettingsFuzzer fuzz(20261216, keys);
    for (int round = 0; round < 3000; ++round) {
        const std::wstring text = fuzz.Next();
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << Narrow(text));
        ASSERT_HR(S_OK, rig.wheel->SetSettings(Bstr(text).Get(), VARIANT_FALSE));
        BSTR out = nullptr;
        ASSERT_HR(S_OK, rig.wheel->GetSettings(&out));
        const std::wstring first = TakeBstr(out);
        ASSERT_EQ(22u, WellFormedEntries(first).size()) << Narrow(first);
        const double speed = rig.Speed();
        ASSERT_TRUE(speed >= 0 && speed < 8) << speed;

        ASSERT_HR(S_OK, rig.wheel->SetSettings(Bstr(first).Get(), VARIANT_FALSE));
        ASSERT_HR(S_OK, rig.wheel->GetSettings(&out));
        ASSERT_EQ(first, TakeBstr(out));
    }
}

}  // namespace
}  // namespace lambda10::testing
