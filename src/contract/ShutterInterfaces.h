// The host framework's shutter interfaces.
#pragma once

#include "contract/ComponentInterfaces.h"

// {A0FABD88-FCBA-45EB-A6AD-604F702C8F50}: IComponent's slots, then nine of the shutter's.
struct IShutter : public IComponent {
    // The trailing numbers are vtable slots: IComponent fills slots 0 to 47, so these must stay in
    // this order to land at 48 to 56.
    virtual HRESULT STDMETHODCALLTYPE GetState(VARIANT_BOOL* open) = 0;                        // 48
    virtual HRESULT STDMETHODCALLTYPE GetStateLabel(VARIANT_BOOL which, BSTR* label) = 0;      // 49
    virtual HRESULT STDMETHODCALLTYPE SetStateLabel(VARIANT_BOOL which, BSTR label) = 0;       // 50
    // Reserved slots keep their places; removing one would move SetState and every slot after it.
    virtual HRESULT STDMETHODCALLTYPE ShutterReserved51(void* data) = 0;                       // 51
    virtual HRESULT STDMETHODCALLTYPE ShutterReserved52(void* data) = 0;                       // 52
    virtual HRESULT STDMETHODCALLTYPE SetState(VARIANT_BOOL open, LONG flags) = 0;             // 53
    virtual HRESULT STDMETHODCALLTYPE ToggleState(LONG flags) = 0;                             // 54
    virtual HRESULT STDMETHODCALLTYPE ShutterReserved55(LONG value) = 0;                       // 55
    virtual HRESULT STDMETHODCALLTYPE ShutterReserved56(LONG value) = 0;                       // 56
};
// Binds the GUID to the type so that __uuidof(IShutter) yields it.
__CRT_UUID_DECL(IShutter, 0xA0FABD88, 0xFCBA, 0x45EB, 0xA6, 0xAD, 0x60, 0x4F, 0x70, 0x2C, 0x8F, 0x50)

// {48B17D1C-8AFF-4590-B39E-6694C3315AB2}: IComponentAux's slots, then four of the shutter's.
struct IShutterAux : public IComponentAux {
    // The aux table puts SetState before the labels, unlike IShutter; an override with the same
    // signature serves both tables.
    virtual HRESULT STDMETHODCALLTYPE GetState(VARIANT_BOOL* open) = 0;                        // 31
    virtual HRESULT STDMETHODCALLTYPE SetState(VARIANT_BOOL open, LONG flags) = 0;             // 32
    virtual HRESULT STDMETHODCALLTYPE GetStateLabel(VARIANT_BOOL which, BSTR* label) = 0;      // 33
    virtual HRESULT STDMETHODCALLTYPE SetStateLabel(VARIANT_BOOL which, BSTR label) = 0;       // 34
};
__CRT_UUID_DECL(IShutterAux, 0x48B17D1C, 0x8AFF, 0x4590, 0xB3, 0x9E, 0x66, 0x94, 0xC3, 0x31, 0x5A, 0xB2)

// {1BC4D7C1-F2C5-4AB8-A049-FFBBE4629763}: the coclass's own interface, no methods.
struct ILambda10CmpShutter : public IUnknown {};
// Adds no slots to IUnknown; what it carries is its GUID.
__CRT_UUID_DECL(ILambda10CmpShutter, 0x1BC4D7C1, 0xF2C5, 0x4AB8, 0xA0, 0x49, 0xFF, 0xBB, 0xE4, 0x62, 0x97, 0x63)
