// The declarations put every host-visible operation at its slot: read the slot of each
// member straight from the member-function pointer (the vtable offset the compiler
// uses for a virtual call) and compare it with the table.
#include <cstring>

#include "common/TestSupport.h"
#include "contract/InterfaceLayout.h"

namespace lambda10 {
namespace {

struct SlotRow {
    const char* name;
    ptrdiff_t declared;  // vtable offset + 1, as the Itanium ABI stores it
    bool isVirtual;
    int slot;
};

template <class M>
SlotRow Row(const char* name, M member, int slot) {
    // An Itanium pointer to a virtual member stores 1 + the byte offset in the vtable.
    ptrdiff_t raw = 0;
    static_assert(sizeof(member) >= sizeof(raw));
    std::memcpy(&raw, &member, sizeof raw);
    return {name, raw, (raw & 1) != 0, slot};
}

TEST(InterfaceLayout, EveryOperationSitsAtItsSlot) {
#define LAMBDA10_ROW(Itf, Method, Slot, Bytes) Row(#Itf "::" #Method, &Itf::Method, Slot),
    const SlotRow rows[] = {LAMBDA10_ALL_LAYOUT(LAMBDA10_ROW)};
#undef LAMBDA10_ROW
    for (const SlotRow& row : rows) {
        ASSERT_TRUE(row.isVirtual) << row.name;
        EXPECT_EQ(row.slot, static_cast<int>((row.declared - 1) / static_cast<ptrdiff_t>(sizeof(void*)))) << row.name;
    }
}

}  // namespace
}  // namespace lambda10
