// Compile-time proof that every host-visible slot takes exactly the bytes the host
// pushes. Only meaningful for the 32-bit build, where __stdcall makes the callee pop
// its arguments; the 64-bit build has one calling convention and nothing to check.
#include "contract/InterfaceLayout.h"

#if !defined(_WIN64)
#define LAMBDA10_CHECK_ARITY(Itf, Method, Slot, Bytes)                                                   \
    static_assert(::lambda10::layout::ArgumentBytes(&Itf::Method) == (Bytes),                         \
                  #Itf "::" #Method " (slot " #Slot ") must take " #Bytes " bytes of arguments");
LAMBDA10_ALL_LAYOUT(LAMBDA10_CHECK_ARITY)
#undef LAMBDA10_CHECK_ARITY
#endif
