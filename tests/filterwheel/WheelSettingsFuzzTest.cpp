// Fuzzed settings texts into a wheel on either controller: whatever a text holds, the
// wheel writes its own 22 entries, which read back the same into a fresh wheel on the
// same controller, and every field holds what its property or setter takes (a speed
// its controller has, a position, labels that read back as themselves).
#include "common/SettingsFuzz.h"
#include "filterwheel/WheelRig.h"

namespace lambda10::testing {
namespace {

TEST(WheelSettingsFuzz, FuzzedSettingsKeepEveryRuleOnEveryPath) {
    for (FuzzTarget target : {FuzzTarget::WheelOnLambda10, FuzzTarget::WheelOnLambda10_2}) {
        SCOPED_TRACE(FuzzTargetName(target));
        SettingsFuzzCheck check(target);
        SettingsFuzzer fuzz(20261216, SettingsFuzzCheck::Keys(target));
        FuzzCounts counts;
        for (int round = 0; round < 1500; ++round) check.Check(fuzz.Next(), &counts);
        EXPECT_EQ(0u, counts.Problems()) << counts.notFixedPoints << " not fixed points, " << counts.plantedKeys
                                         << " planted keys, " << counts.outsideRules
                                         << " outside their rules; first: " << Narrow(counts.firstProblem);
    }
}

}  // namespace
}  // namespace lambda10::testing
