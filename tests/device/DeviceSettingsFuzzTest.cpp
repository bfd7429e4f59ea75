// Fuzzed settings texts into the device: whatever a text holds, the device writes only
// its own entries (and the component entries that stand where entries start), which
// read back the same into a fresh device; every field holds what its property takes;
// and a start sets the port up with exactly the fields.
#include "DeviceFixture.h"
#include "common/SettingsFuzz.h"

namespace lambda10::testing {
namespace {

TEST_F(DeviceTest, FuzzedSettingsKeepEveryRuleOnEveryPath) {
    SettingsFuzzCheck check(FuzzTarget::Device);
    SettingsFuzzer fuzz(1234567, SettingsFuzzCheck::Keys(FuzzTarget::Device));
    FuzzCounts counts;
    for (int round = 0; round < 3000; ++round) {
        check.Check(fuzz.Next(), &counts);
        if (round % 50 == 0) check.CheckPort([] { return PortLog::properties; }, &counts);
    }
    EXPECT_EQ(3000u, counts.texts);
    EXPECT_EQ(0u, counts.Problems()) << counts.notFixedPoints << " not fixed points, " << counts.plantedKeys
                                     << " planted keys, " << counts.outsideRules << " outside their rules, "
                                     << counts.portMismatches << " port mismatches; first: " << Narrow(counts.firstProblem);
}

}  // namespace
}  // namespace lambda10::testing
