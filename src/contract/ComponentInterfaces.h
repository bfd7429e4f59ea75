// The host framework's component interfaces, in the host's slot order. IComponent is
// also the interface of the host's own port components. Tables shared by an extending
// interface (IFilterWheel, IShutter) and its base are one vtable: the extending
// interface derives from the base and adds its slots after it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

// Only pointers to IDevice appear below (GetDevice and Attach), so a declaration is enough. It
// keeps this header from including DeviceInterfaces.h, which in turn only declares IComponent.
struct IDevice;

// {7988D09B-DB83-42CE-8281-30D80FBDFE8B}
struct IComponent : public IUnknown {
    // Slots 0 to 2 are IUnknown's QueryInterface, AddRef and Release, so the first slot declared
    // here is 3. Each trailing number is the slot the host calls, and declaration order alone sets
    // it. Moving, adding or removing a line shifts every slot after it, and the host then calls
    // the wrong method.
    virtual HRESULT STDMETHODCALLTYPE ShowControlPanel() = 0;                                  // 3
    virtual HRESULT STDMETHODCALLTYPE ShowSettings() = 0;                                      // 4
    // Out BSTRs follow the COM rule: the callee allocates the string and the caller frees it with
    // SysFreeString. In-parameters such as SetName's stay the caller's and are not freed by the
    // callee.
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;                                 // 5
    virtual HRESULT STDMETHODCALLTYPE SetName(BSTR name) = 0;                                  // 6
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;                   // 7
    virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) = 0;                    // 8
    virtual HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) = 0;                         // 9
    // apply is a VARIANT_BOOL, so true arrives as VARIANT_TRUE (-1) and false as VARIANT_FALSE
    // (0). A test against 1 would miss true.
    virtual HRESULT STDMETHODCALLTYPE SetSettings(BSTR settings, VARIANT_BOOL apply) = 0;      // 10
    virtual HRESULT STDMETHODCALLTYPE StoreSettings() = 0;                                     // 11
    virtual HRESULT STDMETHODCALLTYPE ApplyStoredSettings() = 0;                               // 12
    virtual HRESULT STDMETHODCALLTYPE GetTypeCode(LONG* typeCode) = 0;                         // 13
    virtual HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* name) = 0;                             // 14
    virtual HRESULT STDMETHODCALLTYPE SetTypeName(BSTR name) = 0;                              // 15
    virtual HRESULT STDMETHODCALLTYPE GetTypeLabel(BSTR* label) = 0;                           // 16
    virtual HRESULT STDMETHODCALLTYPE SetTypeLabel(BSTR label) = 0;                            // 17
    virtual HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) = 0;                           // 18
    virtual HRESULT STDMETHODCALLTYPE SetVendorName(BSTR name) = 0;                            // 19
    // An interface pointer written out is AddRef'd for the caller, who releases it.
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDevice** device) = 0;                         // 20
    virtual HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE SetIdentity(BSTR name, BSTR description, BSTR settings) = 0;     // 22
    virtual HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) = 0;                             // 23
    virtual HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR id) = 0;                              // 24
    virtual HRESULT STDMETHODCALLTYPE GetTag(BSTR* tag) = 0;                                   // 25
    virtual HRESULT STDMETHODCALLTYPE SetTag(BSTR tag) = 0;                                    // 26
    virtual HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* flag) = 0;                   // 27
    virtual HRESULT STDMETHODCALLTYPE Reserve(LONG owner) = 0;                                 // 28
    virtual HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) = 0;                               // 29
    virtual HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* reserved) = 0;                  // 30
    virtual HRESULT STDMETHODCALLTYPE Initialize(LONG owner) = 0;                              // 31
    virtual HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) = 0;         // 32
    virtual HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) = 0;            // 33
    // Reserved34 and Reserved39 are named after their own slots. IDevice's ComponentReserved34 and
    // ComponentReserved39 (slots 54 and 65) and IComponentAux's Reserved39 (slot 26) carry the
    // same numbers, so a rename here has to follow there.
    virtual HRESULT STDMETHODCALLTYPE Reserved34() = 0;                                        // 34
    virtual HRESULT STDMETHODCALLTYPE Reinitialize(LONG owner) = 0;                            // 35
    virtual HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG flags) = 0;                           // 36
    // Controller.h lists the type codes the device gives its wheels and shutters (WheelTypeA 4,
    // ShutterTypeA 2, and so on), and kFallbackTypeCode 0 for its placeholder.
    virtual HRESULT STDMETHODCALLTYPE Attach(IDevice* parent, LONG identifier, LONG typeCode) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG value, void* data) = 0;                // 38
    virtual HRESULT STDMETHODCALLTYPE Reserved39(LONG value) = 0;                              // 39
    virtual HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) = 0;  // 40
    // The VARIANT is taken by value, exactly as the host passes it. Because the callee pops the
    // arguments, turning it into a pointer would change the stack the slot expects. A VARIANT
    // passed in stays owned by the caller.
    virtual HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) = 0;               // 41
    // The VARIANT written out becomes the caller's, to be cleared with VariantClear.
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) = 0;              // 42
    virtual HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) = 0;   // 43
    virtual HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) = 0;                           // 44
    virtual HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* available) = 0;                // 45
    // The cookie written through the LONG* is a LONG, the type UnregisterSink takes. The sink
    // arrives as a plain IUnknown.
    virtual HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) = 0;  // 46
    virtual HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) = 0;                         // 47
};
// __CRT_UUID_DECL ties the GUID to the type so __uuidof(IComponent) compiles under MinGW-w64. Its
// bytes must match the identifier in the comment above the struct, since QueryInterface compares
// against them.
__CRT_UUID_DECL(IComponent, 0x7988D09B, 0xDB83, 0x42CE, 0x82, 0x81, 0x30, 0xD8, 0x0F, 0xBD, 0xFE, 0x8B)

// {5B90B8C3-7AE4-45ED-9291-61D9A7E72C6A}: a subset of IComponent in another order;
// each slot behaves exactly as its IComponent namesake.
struct IComponentAux : public IUnknown {
    // A class deriving from both IComponent and IComponentAux overrides every same-named method
    // with the same signature once, and that one body fills both tables. The slot numbers differ
    // (ShowControlPanel is 3 there, 4 here), which is why this interface keeps its own order.
    // AuxReserved3 and AuxReserved24 have no IComponent namesake and need bodies of their own.
    virtual HRESULT STDMETHODCALLTYPE AuxReserved3() = 0;                                      // 3
    virtual HRESULT STDMETHODCALLTYPE ShowControlPanel() = 0;                                  // 4
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;                                 // 5
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;                   // 6
    virtual HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* name) = 0;                             // 7
    virtual HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) = 0;                           // 8
    virtual HRESULT STDMETHODCALLTYPE SetTypeName(BSTR name) = 0;                              // 9
    virtual HRESULT STDMETHODCALLTYPE SetVendorName(BSTR name) = 0;                            // 10
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDevice** device) = 0;                         // 11
    virtual HRESULT STDMETHODCALLTYPE GetStatusFlag(VARIANT_BOOL* flag) = 0;                   // 12
    virtual HRESULT STDMETHODCALLTYPE Reserve(LONG owner) = 0;                                 // 13
    virtual HRESULT STDMETHODCALLTYPE Initialize(LONG owner) = 0;                              // 14
    virtual HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) = 0;         // 15
    virtual HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) = 0;                               // 16
    virtual HRESULT STDMETHODCALLTYPE ApplyDeferred(LONG flags) = 0;                           // 17
    virtual HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) = 0;               // 19
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) = 0;              // 20
    virtual HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) = 0;   // 21
    virtual HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) = 0;                           // 22
    virtual HRESULT STDMETHODCALLTYPE IsAvailable(VARIANT_BOOL* available) = 0;                // 23
    virtual HRESULT STDMETHODCALLTYPE AuxReserved24(LONG value) = 0;                           // 24
    // Slots 25 and 26 carry IComponent's slots 38 and 39 under the same names, so one override
    // serves both tables.
    virtual HRESULT STDMETHODCALLTYPE CmpDebugDump(LONG value, void* data) = 0;                // 25
    virtual HRESULT STDMETHODCALLTYPE Reserved39(LONG value) = 0;                              // 26
    virtual HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) = 0;                             // 27
    virtual HRESULT STDMETHODCALLTYPE GetTag(BSTR* tag) = 0;                                   // 28
    virtual HRESULT STDMETHODCALLTYPE SetTag(BSTR tag) = 0;                                    // 29
    // The last slot, 30, is GetTypeCode, which sits at slot 13 in IComponent.
    virtual HRESULT STDMETHODCALLTYPE GetTypeCode(LONG* typeCode) = 0;                         // 30
};
// Same rule as for IComponent: these bytes must equal the GUID named above the struct.
__CRT_UUID_DECL(IComponentAux, 0x5B90B8C3, 0x7AE4, 0x45ED, 0x92, 0x91, 0x61, 0xD9, 0xA7, 0xE7, 0x2C, 0x6A)

// {022A3A6A-21E1-4D2C-9422-118554AAF42C}: the host's stepping list (a loop).
struct IComponentList : public IUnknown {
    // Items are addressed by a LONG index and carry a double value.
    virtual HRESULT STDMETHODCALLTYPE SetListItem(LONG index, double value) = 0;               // 3
    virtual HRESULT STDMETHODCALLTYPE ClearList() = 0;                                         // 4
    virtual HRESULT STDMETHODCALLTYPE SetListSize(LONG count) = 0;                             // 5
    virtual HRESULT STDMETHODCALLTYPE StartList() = 0;                                         // 6
    virtual HRESULT STDMETHODCALLTYPE StepList() = 0;                                          // 7
    virtual HRESULT STDMETHODCALLTYPE ResetList() = 0;                                         // 8
    // ListReserved9 keeps its four LONG arguments so the callee pops exactly what the host pushed.
    virtual HRESULT STDMETHODCALLTYPE ListReserved9(LONG a, LONG b, LONG c, LONG d) = 0;       // 9
    virtual HRESULT STDMETHODCALLTYPE OnListSized() = 0;                                       // 10
    virtual HRESULT STDMETHODCALLTYPE OnListStarted() = 0;                                     // 11
    virtual HRESULT STDMETHODCALLTYPE GoToListItem(LONG index) = 0;                            // 12
    virtual HRESULT STDMETHODCALLTYPE OnListReset() = 0;                                       // 13
};
__CRT_UUID_DECL(IComponentList, 0x022A3A6A, 0x21E1, 0x4D2C, 0x94, 0x22, 0x11, 0x85, 0x54, 0xAA, 0xF4, 0x2C)

// The host's settings editor. The host names the class {C95FD405-9337-4D10-8CB8-
// 5620415BBA80}; the interface is asked for under the same identifier.
struct IHostLink : public IUnknown {
    // HostReserved3 and HostReserved5 take no arguments. They hold slots 3 and 5 so that
    // ShowFilterWheelSettings and ShowShutterSettings land on 4 and 6.
    virtual HRESULT STDMETHODCALLTYPE HostReserved3() = 0;                                     // 3
    // A unit whose class also derives from IComponentAux has to pass its IComponent pointer here,
    // not the Aux one, since the two tables differ and the host calls by IComponent's slots.
    virtual HRESULT STDMETHODCALLTYPE ShowFilterWheelSettings(IComponent* wheel) = 0;          // 4
    virtual HRESULT STDMETHODCALLTYPE HostReserved5() = 0;                                     // 5
    virtual HRESULT STDMETHODCALLTYPE ShowShutterSettings(IComponent* shutter) = 0;            // 6
};
// These are the same bytes as CLSID_HostSettings below. The object is created by that class id and
// then asked for this interface under the same value, so the two must change together.
__CRT_UUID_DECL(IHostLink, 0xC95FD405, 0x9337, 0x4D10, 0x8C, 0xB8, 0x56, 0x20, 0x41, 0x5B, 0xBA, 0x80)

namespace lambda10 {
// Host classes the components create.
inline constexpr CLSID CLSID_HostSettings = {0xC95FD405, 0x9337, 0x4D10, {0x8C, 0xB8, 0x56, 0x20, 0x41, 0x5B, 0xBA, 0x80}};
// This is only a class identifier; no __CRT_UUID_DECL pairs it with an interface in this header.
inline constexpr CLSID CLSID_PlaceholderComponent = {0x37D95AC0, 0x2490, 0x4EE9, {0x8E, 0xF9, 0xFA, 0x11, 0x3A, 0xCA, 0x1E, 0x2A}};
}  // namespace lambda10
