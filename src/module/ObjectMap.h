// The module's classes, their class objects and their registration.
#pragma once

#include <windows.h>

#include <comcat.h>

#include <span>

namespace lambda10 {

// Class ids and the type library of the module.
inline constexpr CLSID CLSID_Lambda10Dev = {0x08228558, 0x6C0B, 0x4234, {0x82, 0xC6, 0x7F, 0x39, 0x51, 0xE8, 0xFA, 0xD3}};
inline constexpr CLSID CLSID_Lambda10CmpFilterWheel = {0xA385BB03, 0x53DA, 0x4585, {0x83, 0x0B, 0x84, 0xB9, 0xEA, 0xEE, 0x3D, 0x89}};
inline constexpr CLSID CLSID_Lambda10CmpShutter = {0x99EFC473, 0x6843, 0x4710, {0xA1, 0x66, 0xF3, 0x8E, 0xCB, 0x41, 0x50, 0xD0}};
inline constexpr GUID LIBID_LAMBDA10Lib = {0xAD498E7C, 0x0238, 0x47C4, {0x89, 0xB1, 0xCE, 0xE3, 0x37, 0xFA, 0xB0, 0x3F}};
// The category the host finds device drivers by (the IDevice interface id).
inline constexpr CATID CATID_HostDevice = {0xA1760EA7, 0xD3AA, 0x488E, {0xBC, 0x3A, 0xB4, 0xB7, 0xF3, 0x5A, 0x50, 0x90}};

// Each class's creation function: allocate, construct, QueryInterface (the object
// then holds exactly the reference handed out). Defined beside each class.
HRESULT CreateLambda10Dev(REFIID iid, void** out);
HRESULT CreateLambda10CmpFilterWheel(REFIID iid, void** out);
HRESULT CreateLambda10CmpShutter(REFIID iid, void** out);

struct ClassEntry {
    const CLSID* clsid;
    HRESULT (*create)(REFIID iid, void** out);
    UINT registryScript;  // REGISTRY resource id
    const CATID* category;  // implemented category, or null
};

// In map order: the device, the filter wheel, the shutter.
std::span<const ClassEntry> ObjectMap();

// The module that holds this code (the DLL, or a test program linking the code).
HMODULE ModuleHandle() noexcept;

// DllGetClassObject: the cached class object of a class in the map.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept;
// Registers the classes' class objects with COM for this process (tests and the
// console host create the driver's classes without registering the DLL).
HRESULT RegisterClassObjectsInProcess();
void RevokeClassObjectsInProcess();

HRESULT RegisterServer() noexcept;
HRESULT UnregisterServer() noexcept;

}  // namespace lambda10
