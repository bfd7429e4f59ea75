// The module's classes, their class objects and their registration.
#pragma once

#include <windows.h>

#include <span>

#include "contract/ClassIds.h"
#include "support/ModuleInstance.h"

namespace lambda10 {

// The device as its class object makes it: wired to its configuration dialog, which
// sits a layer above the device. (The wheel's and the shutter's creation functions are
// declared beside their classes.)
HRESULT CreateLambda10Dev(REFIID iid, void** out);

struct ClassEntry {
    const CLSID* clsid;
    HRESULT (*create)(REFIID iid, void** out);
    UINT registryScript;  // REGISTRY resource id
    const CATID* category;  // implemented category, or null
};

// In map order: the device, the filter wheel, the shutter.
std::span<const ClassEntry> ObjectMap();

// DllGetClassObject: the cached class object of a class in the map.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept;
// Registers the classes' class objects with COM for this process (tests and the
// console host create the driver's classes without registering the DLL).
HRESULT RegisterClassObjectsInProcess();
void RevokeClassObjectsInProcess();

HRESULT RegisterServer() noexcept;
HRESULT UnregisterServer() noexcept;

}  // namespace lambda10
