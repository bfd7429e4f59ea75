// Fuzzed settings texts into a shutter: whatever a text holds, the shutter writes a
// text of its own five entries that reads back to itself, with delays in bounds.
#include "ShutterTestRig.h"
#include "common/SettingsFuzz.h"

namespace lambda10::testing {
namespace {

TEST(ShutterSettingsFuzz, GetSettingsReadBackIsAFixedPoint) {
    const std::vector<std::wstring> keys = {L"@@TRUESTATELABEL:", L"@@FALSESTATELABEL:", L"@@OPENDELAY:",
                                            L"@@CLOSEDELAY:", L"@@CURRENTSTATE:", L"@@OTHER:"};
    ShutterRig rig(2);
    SettingsFuzzer fuzz(4711, keys);
    for (int round = 0; round < 3000; ++round) {
        const std::wstring text = fuzz.Next();
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << Narrow(text));
        ASSERT_HR(S_OK, rig.shutter->SetSettings(Bstr(text).Get(), VARIANT_FALSE));
        const std::wstring first = rig.Settings();
        ASSERT_EQ(5u, WellFormedEntries(first).size()) << Narrow(first);
        ASSERT_LE(rig.Property(PropOpenDelay), kMaxShutterDelayMs);
        ASSERT_LE(rig.Property(PropCloseDelay), kMaxShutterDelayMs);

        ASSERT_HR(S_OK, rig.shutter->SetSettings(Bstr(first).Get(), VARIANT_FALSE));
        ASSERT_EQ(first, rig.Settings());
    }
}

}  // namespace
}  // namespace lambda10::testing
