// What the trace says about the values a host hands the driver: a VARIANT as its type
// and value, and the entries of a settings text that the object's rules turn down.
// These cost a conversion or a walk of the text, so call them only under trace::On().
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <span>
#include <string>
#include <string_view>

#include "diagnostics/Trace.h"
#include "support/SettingsString.h"

namespace lambda10::trace {

// "VT_I4 5", "VT_R8 2.5", "VT_BSTR \"Red 640\"", "VT_EMPTY", "vt 0x4011".
std::string VariantText(const VARIANT& value);
// UTF-8, cut at `most` characters (then "...").
std::string Narrow(std::wstring_view text, size_t most = 200);

// A "refuse" line for every entry of `text` whose key is one of `table`'s and whose
// value the reader would not take (the setting keeps what it held), and a "note" for
// one it takes in another form (a speed fitted to the controller). The format has no
// errors, so nothing else says that a value in a stored text was passed over.
void RefusedSettings(const Subject& who, const char* call, std::wstring_view text,
                     std::span<const SettingsField> table);

}  // namespace lambda10::trace
