#include "common/TestSupport.h"

#include <cstdio>

#include "contract/ResultCodes.h"

namespace lambda10::testing {

std::string Hex(HRESULT hr) {
    char buffer[64];
    const char* name = ResultCodeName(hr);
    std::snprintf(buffer, sizeof buffer, "0x%08lX%s%s", static_cast<unsigned long>(hr), name ? " " : "", name ? name : "");
    return buffer;
}

namespace {

// Every test program runs in one single-threaded apartment, as the host does.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// After every test, no object of the driver or the host stand-ins may be left alive.
class LeakCheck : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        LONG live = ModuleLock::Count();
        if (live != 0) {
            ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left " << live
                          << " object(s) or lock(s) alive";
            // Reset so that one leak is reported once.
            while (ModuleLock::Count() > 0) ModuleLock::Unlock();
            while (ModuleLock::Count() < 0) ModuleLock::Lock();
        }
    }
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);
[[maybe_unused]] const bool g_listener = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    return true;
}();

}  // namespace
}  // namespace lambda10::testing
