// Stand-in for the host's settings editor, the class the components create for
// IHostLink when asked to show their settings. It shows nothing: it records which
// settings page was asked for (slot 4 filter wheel, slot 6 shutter) and for which
// component, and answers with a result the caller chooses.
#pragma once

#include <windows.h>

#include <vector>

#include "contract/ComponentInterfaces.h"

namespace lambda10::host {

struct HostSettingsCall {
    int slot;                // 4 (filter wheel) or 6 (shutter)
    IComponent* component;   // identity only; no reference is kept
};

struct HostSettingsState {
    std::vector<HostSettingsCall> calls;
    HRESULT result = S_OK;   // what slots 4 and 6 return
    void Reset() {
        calls.clear();
        result = S_OK;
    }
};

// The one record shared by every settings object of the process.
HostSettingsState& HostSettingsLog();

// Registers the class object under CLSID_HostSettings for this process (so that
// CoCreateInstance finds it without the host installed); Revoke undoes it. Nested
// registrations are counted.
HRESULT RegisterHostSettingsClass();
void RevokeHostSettingsClass();

}  // namespace lambda10::host
