// Placeholder until the class lands: the class object answers that it cannot make one.
#include "module/ObjectMap.h"

namespace lambda10 {
HRESULT CreateLambda10CmpFilterWheel(REFIID, void** out) {
    if (out) *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
}  // namespace lambda10
