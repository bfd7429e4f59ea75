// Fuzzed settings texts into a shutter: whatever a text holds, the shutter writes its
// own five entries, which read back the same into a fresh shutter, with delays in
// bounds and labels that read back as themselves.
#include "ShutterTestRig.h"
#include "common/SettingsFuzz.h"

namespace lambda10::testing {
namespace {

TEST(ShutterSettingsFuzz, FuzzedSettingsKeepEveryRuleOnEveryPath) {
    SettingsFuzzCheck check(FuzzTarget::Shutter);
    SettingsFuzzer fuzz(4711, SettingsFuzzCheck::Keys(FuzzTarget::Shutter));
    FuzzCounts counts;
    for (int round = 0; round < 3000; ++round) check.Check(fuzz.Next(), &counts);
    EXPECT_EQ(0u, counts.Problems()) << counts.notFixedPoints << " not fixed points, " << counts.plantedKeys
                                     << " planted keys, " << counts.outsideRules
                                     << " outside their rules; first: " << Narrow(counts.firstProblem);
}

}  // namespace
}  // namespace lambda10::testing
