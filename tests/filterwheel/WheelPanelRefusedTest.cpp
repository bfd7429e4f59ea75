// A control panel that cannot be shown reports the failure instead of success.
#include "filterwheel/WheelRig.h"
#include "host/UiAutomation.h"

namespace lambda10::testing {
namespace {

TEST(WheelPanel, APanelThatCannotBeShownReturnsAFailure) {
    WheelRig rig;
    ASSERT_HR(S_OK, rig.Start());
    HRESULT hr;
    {
        host::RefuseWindowCreation noWindows;
        hr = CallSlot(rig.wheel.Get(), 3);
    }
    EXPECT_TRUE(FAILED(hr)) << Hex(hr);
    EXPECT_TRUE(rig.Bytes().empty());
    EXPECT_EQ(1u, RefCount(rig.wheel.Get())) << "the panel let go of the wheel";
}

}  // namespace
}  // namespace lambda10::testing
