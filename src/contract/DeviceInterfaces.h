// The host framework's device interfaces, declared in the host's slot order.
// Every slot takes exactly the arguments the host passes (__stdcall: the callee
// pops them), including the placeholders; none of these tables has a destructor.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

// Only IComponent pointers appear here (GetComponent, GetComponentByTypeCode, PushEmulation), so a
// declaration suffices and the two contract headers need not include each other.
struct IComponent;

// {A1760EA7-D3AA-488E-BC3A-B4B7F35A5090}; also the category under which the host
// finds device drivers.
struct IDevice : public IUnknown {
    // Slots 0 to 2 are IUnknown's, and the trailing number is the slot, set by declaration order
    // only. Each Reserved slot stays in place with exactly its arguments. A missing or extra
    // argument unbalances the stack after a __stdcall return, because the callee pops what it
    // declares.
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;                                        // 3
    virtual HRESULT STDMETHODCALLTYPE Configure(LONG value) = 0;                              // 4
    virtual HRESULT STDMETHODCALLTYPE ShowComponentControlPanel(LONG index) = 0;              // 5
    virtual HRESULT STDMETHODCALLTYPE ShowComponentSettings(LONG index) = 0;                  // 6
    // Five out parameters: each BSTR the callee fills becomes the caller's to free with
    // SysFreeString, and count is a LONG written alongside them.
    virtual HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings,
                                                  BSTR* comment, LONG* count) = 0;            // 7
    virtual HRESULT STDMETHODCALLTYPE SetIdentity(BSTR name, BSTR description, BSTR settings,
                                                  BSTR comment) = 0;                          // 8
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;                                // 9
    virtual HRESULT STDMETHODCALLTYPE SetName(BSTR name) = 0;                                 // 10
    virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;                  // 11
    virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) = 0;                   // 12
    virtual HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) = 0;                        // 13
    virtual HRESULT STDMETHODCALLTYPE SetSettings(BSTR settings) = 0;                         // 14
    virtual HRESULT STDMETHODCALLTYPE GetComment(BSTR* comment) = 0;                          // 15
    virtual HRESULT STDMETHODCALLTYPE SetComment(BSTR comment) = 0;                           // 16
    virtual HRESULT STDMETHODCALLTYPE ApplyConfiguration() = 0;                               // 17
    virtual HRESULT STDMETHODCALLTYPE StoreSettings() = 0;                                    // 18
    virtual HRESULT STDMETHODCALLTYPE GetClassIdText(BSTR* text) = 0;                         // 19
    virtual HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) = 0;                            // 20
    virtual HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR id) = 0;                             // 21
    virtual HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) = 0;                          // 22
    virtual HRESULT STDMETHODCALLTYPE GetModelName(BSTR* name) = 0;                           // 23
    // Writes two results: a LONG number, and an IUnknown that COM's rule for out interfaces leaves
    // to the caller to release.
    virtual HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) = 0;       // 24
    // Flags go in as a VARIANT by value and come out through a VARIANT* that the caller then
    // clears.
    virtual HRESULT STDMETHODCALLTYPE SetOperationFlags(VARIANT value) = 0;                   // 25
    virtual HRESULT STDMETHODCALLTYPE GetOperationFlags(VARIANT* value) = 0;                  // 26
    // From here on, most slots address one component by LONG index and repeat an IComponent method
    // with that index in front, such as GetComponentName at 35 for GetName and
    // ReinitializeComponent at 55 for Reinitialize.
    virtual HRESULT STDMETHODCALLTYPE GetComponentCount(LONG* count) = 0;                     // 27
    virtual HRESULT STDMETHODCALLTYPE GetComponentIdentity(LONG index, BSTR* name, BSTR* description,
                                                           BSTR* settings, LONG* typeCode) = 0;  // 28
    virtual HRESULT STDMETHODCALLTYPE SetComponentIdentity(LONG index, BSTR name, BSTR description,
                                                           BSTR settings) = 0;                // 29
    virtual HRESULT STDMETHODCALLTYPE GetComponent(LONG index, IComponent** component) = 0;   // 30
    // GetComponentByTypeCode and GetComponentIndex (slot 57) take a type code, not an index, and
    // GetComponentTypeCode (slot 56) maps the other way. Controller.h lists the codes given to
    // wheels and shutters, and 0 for the placeholder.
    virtual HRESULT STDMETHODCALLTYPE GetComponentByTypeCode(LONG typeCode, IComponent** component) = 0;  // 31
    virtual HRESULT STDMETHODCALLTYPE SetComponentDescription(LONG index, BSTR text) = 0;     // 32
    virtual HRESULT STDMETHODCALLTYPE GetComponentDescription(LONG index, BSTR* text) = 0;    // 33
    virtual HRESULT STDMETHODCALLTYPE SetComponentName(LONG index, BSTR text) = 0;            // 34
    virtual HRESULT STDMETHODCALLTYPE GetComponentName(LONG index, BSTR* text) = 0;           // 35
    // apply is a VARIANT_BOOL, with true as VARIANT_TRUE (-1), as in IComponent::SetSettings.
    virtual HRESULT STDMETHODCALLTYPE SetComponentSettings(LONG index, BSTR text, VARIANT_BOOL apply) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE GetComponentSettings(LONG index, BSTR* text) = 0;       // 37
    virtual HRESULT STDMETHODCALLTYPE ApplyComponentStoredSettings(LONG index) = 0;           // 38
    virtual HRESULT STDMETHODCALLTYPE GetComponentTypeName(LONG index, BSTR* text) = 0;       // 39
    virtual HRESULT STDMETHODCALLTYPE SetComponentTypeName(LONG index, BSTR text) = 0;        // 40
    virtual HRESULT STDMETHODCALLTYPE GetComponentTypeLabel(LONG index, BSTR* text) = 0;      // 41
    virtual HRESULT STDMETHODCALLTYPE SetComponentTypeLabel(LONG index, BSTR text) = 0;       // 42
    virtual HRESULT STDMETHODCALLTYPE GetComponentVendorName(LONG index, BSTR* text) = 0;     // 43
    virtual HRESULT STDMETHODCALLTYPE SetComponentVendorName(LONG index, BSTR text) = 0;      // 44
    virtual HRESULT STDMETHODCALLTYPE GetComponentTag(LONG index, BSTR* text) = 0;            // 45
    virtual HRESULT STDMETHODCALLTYPE SetComponentTag(LONG index, BSTR text) = 0;             // 46
    virtual HRESULT STDMETHODCALLTYPE ReserveComponent(LONG index, LONG owner) = 0;           // 47
    virtual HRESULT STDMETHODCALLTYPE UnreserveComponent(LONG index, LONG owner) = 0;         // 48
    virtual HRESULT STDMETHODCALLTYPE InitializeComponent(LONG index, LONG owner) = 0;        // 49
    // The arguments come in IComponent::Uninitialize's order with the index first: save, then
    // owner.
    virtual HRESULT STDMETHODCALLTYPE UninitializeComponent(LONG index, VARIANT_BOOL save, LONG owner) = 0;  // 50
    virtual HRESULT STDMETHODCALLTYPE IsComponentReserved(LONG index, VARIANT_BOOL* reserved) = 0;        // 51
    virtual HRESULT STDMETHODCALLTYPE IsComponentInitialized(LONG index, VARIANT_BOOL* initialized) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE GetComponentStatusFlag(LONG index, VARIANT_BOOL* flag) = 0;         // 53
    // ComponentReserved34 sits at 54 but carries IComponent slot 34's number in its name.
    // ComponentReserved39 at 65 and ComponentDebugDump at 64 pair the same way with IComponent
    // slots 39 and 38.
    virtual HRESULT STDMETHODCALLTYPE ComponentReserved34(LONG index) = 0;                    // 54
    virtual HRESULT STDMETHODCALLTYPE ReinitializeComponent(LONG index, LONG owner) = 0;      // 55
    virtual HRESULT STDMETHODCALLTYPE GetComponentTypeCode(LONG index, LONG* typeCode) = 0;   // 56
    virtual HRESULT STDMETHODCALLTYPE GetComponentIndex(LONG typeCode, LONG* index) = 0;      // 57
    // The first argument here is named typeCode, where the slots around it take an index. The two
    // numberings differ (GetComponentIndex maps one to the other), so check which one the host
    // sends before changing these two.
    virtual HRESULT STDMETHODCALLTYPE SetComponentOperationFlags(LONG typeCode, VARIANT value) = 0;   // 58
    virtual HRESULT STDMETHODCALLTYPE GetComponentOperationFlags(LONG typeCode, VARIANT* value) = 0;  // 59
    virtual HRESULT STDMETHODCALLTYPE GetComponentInstanceId(LONG index, BSTR* id) = 0;       // 60
    virtual HRESULT STDMETHODCALLTYPE SetComponentInstanceId(LONG index, BSTR id) = 0;        // 61
    // Reserved62 and Reserved63 keep two and one LONG arguments, and Reserved66 one pointer,
    // because the callee pops exactly what it declares.
    virtual HRESULT STDMETHODCALLTYPE Reserved62(LONG a, LONG b) = 0;                         // 62
    virtual HRESULT STDMETHODCALLTYPE Reserved63(LONG a) = 0;                                 // 63
    virtual HRESULT STDMETHODCALLTYPE ComponentDebugDump(LONG index, LONG value, void* data) = 0;  // 64
    virtual HRESULT STDMETHODCALLTYPE ComponentReserved39(LONG index, LONG value) = 0;        // 65
    virtual HRESULT STDMETHODCALLTYPE Reserved66(void* data) = 0;                             // 66
    // Initialize and Uninitialize carry no index, but take the same owner and save arguments as
    // IComponent's slots of those names.
    virtual HRESULT STDMETHODCALLTYPE Initialize(LONG owner) = 0;                             // 67
    virtual HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) = 0;        // 68
    virtual HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) = 0;           // 69
    // Reserved70 and Reserved71 take no arguments.
    virtual HRESULT STDMETHODCALLTYPE Reserved70() = 0;                                       // 70
    virtual HRESULT STDMETHODCALLTYPE Reserved71() = 0;                                       // 71
    // Slots 72 to 76 are the device's own property and command slots. Slots 77 to 82 repeat them
    // per component with an index in front.
    virtual HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) = 0;  // 72
    virtual HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) = 0;              // 73
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) = 0;             // 74
    virtual HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) = 0;   // 75
    virtual HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) = 0;                          // 76
    virtual HRESULT STDMETHODCALLTYPE ComponentSupportsProperty(LONG index, LONG code, VARIANT_BOOL* supported) = 0;  // 77
    virtual HRESULT STDMETHODCALLTYPE SetComponentProperty(LONG index, LONG code, VARIANT value) = 0;   // 78
    virtual HRESULT STDMETHODCALLTYPE GetComponentProperty(LONG index, LONG code, VARIANT* value) = 0;  // 79
    virtual HRESULT STDMETHODCALLTYPE ComponentSupportsCommand(LONG index, LONG code, VARIANT_BOOL* supported) = 0;  // 80
    virtual HRESULT STDMETHODCALLTYPE ExecuteComponentCommand(LONG index, LONG code) = 0;     // 81
    virtual HRESULT STDMETHODCALLTYPE IsComponentAvailable(LONG index, VARIANT_BOOL* available) = 0;  // 82
    // RegisterSink and UnregisterSink also appear in IComponent (46, 47) and IDeviceAutomation (7,
    // 8) with the same signatures. A class deriving from several of these tables gets one override
    // per name, and that override fills every one of them.
    virtual HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) = 0;     // 83
    virtual HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) = 0;                        // 84
};
// Ties IDevice's GUID to the type for __uuidof, which UnitHost.cpp relies on when it asks an
// IUnitHost for IDevice. The bytes must match the comment above the struct.
__CRT_UUID_DECL(IDevice, 0xA1760EA7, 0xD3AA, 0x488E, 0xBC, 0x3A, 0xB4, 0xB7, 0xF3, 0x5A, 0x50, 0x90)

// {65FD4674-A8A1-46EC-91C6-6F9E72556331}
struct IDeviceAux : public IUnknown {
    // The only slot past IUnknown, taking no arguments.
    virtual HRESULT STDMETHODCALLTYPE AuxReserved3() = 0;                                     // 3
};
__CRT_UUID_DECL(IDeviceAux, 0x65FD4674, 0xA8A1, 0x46EC, 0x91, 0xC6, 0x6F, 0x9E, 0x72, 0x55, 0x63, 0x31)

// {4CCB8A95-8CE2-4A3E-B041-CB58E77EA40E}; described by the type library.
struct ILambda10Dev : public IUnknown {
    // busy is a Win32 BOOL (a 4-byte int with TRUE as 1), not a VARIANT_BOOL. The type library
    // describes this interface, so its declaration there and this one must agree.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceBusy(BOOL* busy) = 0;                          // 3
};
__CRT_UUID_DECL(ILambda10Dev, 0x4CCB8A95, 0x8CE2, 0x4A3E, 0xB0, 0x41, 0xCB, 0x58, 0xE7, 0x7E, 0xA4, 0x0E)

// {1EF466D1-4939-4D7F-9F6D-EE2FBEF25FA5}: the device framework's own table. Slots 3 to 6
// stand where IDispatch's methods would and take their arguments; slot 9 is the
// framework's destructor slot, kept as one ordinary slot so nothing after it shifts.
struct IDeviceAutomation : public IUnknown {
    // The IDispatch-shaped slots carry a Dispatch prefix, so a class that also derives from
    // IDispatch gets separate overrides rather than one body filling both tables. They still take
    // IDispatch's exact arguments.
    virtual HRESULT STDMETHODCALLTYPE DispatchGetTypeInfoCount(UINT* count) = 0;              // 3
    virtual HRESULT STDMETHODCALLTYPE DispatchGetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count,
                                                            LCID lcid, DISPID* ids) = 0;      // 5
    virtual HRESULT STDMETHODCALLTYPE DispatchInvoke(DISPID id, REFIID iid, LCID lcid, WORD flags,
                                                     DISPPARAMS* params, VARIANT* result,
                                                     EXCEPINFO* exception, UINT* argError) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) = 0;                        // 8
    // A virtual destructor could not stand in for this slot: compilers differ in how many table
    // entries one takes, which could move slots 10 to 15.
    virtual HRESULT STDMETHODCALLTYPE FrameworkDestroy() = 0;                                 // 9
    virtual HRESULT STDMETHODCALLTYPE ShowConfiguration(LONG value) = 0;                      // 10
    virtual HRESULT STDMETHODCALLTYPE StoreComponentSettings(LONG index) = 0;                 // 11
    // Under COM's rule for in parameters, the component pointer is borrowed for the call, so
    // keeping it past the call needs an AddRef.
    virtual HRESULT STDMETHODCALLTYPE PushEmulation(IComponent* component) = 0;               // 12
    virtual HRESULT STDMETHODCALLTYPE OnStart() = 0;                                          // 13
    // Connect and Disconnect take no arguments, like OnStart just before them at slot 13.
    virtual HRESULT STDMETHODCALLTYPE Connect() = 0;                                          // 14
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;                                       // 15
};
// As with the other declarations, these bytes must match the GUID in the comment above the struct.
__CRT_UUID_DECL(IDeviceAutomation, 0x1EF466D1, 0x4939, 0x4D7F, 0x9F, 0x6D, 0xEE, 0x2F, 0xBE, 0xF2, 0x5F, 0xA5)
