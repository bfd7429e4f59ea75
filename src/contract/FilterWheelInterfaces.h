// The host framework's filter-wheel interfaces and the parameter descriptor it hands
// to DescribeParameter.
#pragma once

#include "contract/ComponentInterfaces.h"

// {A29A5A27-0B25-443C-AA23-968E9D0F7259}: IComponent's slots, then the wheel's.
struct IFilterWheel : public IComponent {
    // The trailing numbers are the vtable slots the host calls by position. IComponent fills slots
    // 3 to 47, so this interface's first method lands at 48. Declaring the members in another
    // order, or inserting one, shifts every later slot.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONG* position) = 0;                   // 48
    virtual HRESULT STDMETHODCALLTYPE GetPositionRange(LONG* first, LONG* last) = 0;            // 49
    virtual HRESULT STDMETHODCALLTYPE SetPositionRange(LONG first, LONG last) = 0;              // 50
    virtual HRESULT STDMETHODCALLTYPE GetPositionLabel(LONG index, BSTR* label) = 0;            // 51
    virtual HRESULT STDMETHODCALLTYPE SetPositionLabel(LONG index, BSTR label) = 0;             // 52
    // The VARIANT is passed by value, so on the 32-bit stack this method takes 28 bytes: this,
    // index and code at 4 each, plus 16 for the VARIANT. Under __stdcall the callee pops exactly
    // that amount, so the parameter list must not change.
    virtual HRESULT STDMETHODCALLTYPE SetPositionProperty(LONG index, LONG code, VARIANT value) = 0;   // 53
    virtual HRESULT STDMETHODCALLTYPE GetPositionProperty(LONG index, LONG code, VARIANT* value) = 0;  // 54
    virtual HRESULT STDMETHODCALLTYPE MoveRelative(LONG steps, LONG flags) = 0;                 // 55
    virtual HRESULT STDMETHODCALLTYPE MoveTo(LONG position, LONG flags) = 0;                    // 56
    virtual HRESULT STDMETHODCALLTYPE GetPositionCount(LONG* count) = 0;                        // 57
};
// The macro ties the GUID written in the comment above to the type, so __uuidof(IFilterWheel)
// yields it. Its numbers must match that comment field for field.
__CRT_UUID_DECL(IFilterWheel, 0xA29A5A27, 0x0B25, 0x443C, 0xAA, 0x23, 0x96, 0x8E, 0x9D, 0x0F, 0x72, 0x59)

// {94FCCB52-D39A-4B4E-821E-8329704048CC}: IComponentAux's slots, then the wheel's.
struct IFilterWheelAux : public IComponentAux {
    // These are the same methods as IFilterWheel, but in another order, starting at 31 because
    // IComponentAux ends at 30. A slot number from one table is therefore never valid in the
    // other.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONG* position) = 0;                   // 31
    virtual HRESULT STDMETHODCALLTYPE MoveRelative(LONG steps, LONG flags) = 0;                 // 32
    virtual HRESULT STDMETHODCALLTYPE MoveTo(LONG position, LONG flags) = 0;                    // 33
    virtual HRESULT STDMETHODCALLTYPE GetPositionRange(LONG* first, LONG* last) = 0;            // 34
    virtual HRESULT STDMETHODCALLTYPE SetPositionRange(LONG first, LONG last) = 0;              // 35
    virtual HRESULT STDMETHODCALLTYPE GetPositionLabel(LONG index, BSTR* label) = 0;            // 36
    virtual HRESULT STDMETHODCALLTYPE SetPositionLabel(LONG index, BSTR label) = 0;             // 37
    virtual HRESULT STDMETHODCALLTYPE GetPositionCount(LONG* count) = 0;                        // 38
    virtual HRESULT STDMETHODCALLTYPE SetPositionProperty(LONG index, LONG code, VARIANT value) = 0;   // 39
    virtual HRESULT STDMETHODCALLTYPE GetPositionProperty(LONG index, LONG code, VARIANT* value) = 0;  // 40
};
__CRT_UUID_DECL(IFilterWheelAux, 0x94FCCB52, 0xD39A, 0x4B4E, 0x82, 0x1E, 0x83, 0x29, 0x70, 0x40, 0x48, 0xCC)

// {2A61312D-E813-4636-BCCD-7CB77687455A}
struct IFilterWheelExtra : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParameterCount(LONG* count) = 0;                       // 3
    // The descriptor arrives typed as a plain IUnknown. To call the setters declared in
    // IParameterDescriptor below, the pointer first has to be obtained as that interface.
    virtual HRESULT STDMETHODCALLTYPE DescribeParameter(LONG index, IUnknown* descriptor) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) = 0;               // 5
    // Because the VARIANT is passed by value, this takes 24 bytes on the 32-bit stack: this and
    // code at 4 each, plus 16 for the VARIANT.
    virtual HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) = 0;                // 6
    virtual HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) = 0;                            // 8
    virtual HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) = 0;  // 9
};
__CRT_UUID_DECL(IFilterWheelExtra, 0x2A61312D, 0xE813, 0x4636, 0xBC, 0xCD, 0x7C, 0xB7, 0x76, 0x87, 0x45, 0x5A)

// {F88A5179-B3C0-4DC9-A8A4-5F59B981B609}: the coclass's own interface, no methods.
struct ILambda10CmpFilterWheel : public IUnknown {};
__CRT_UUID_DECL(ILambda10CmpFilterWheel, 0xF88A5179, 0xB3C0, 0x4DC9, 0xA8, 0xA4, 0x5F, 0x59, 0xB9, 0x81, 0xB6, 0x09)

// {9106E176-2C7C-4DC6-8378-4EC15FE6F7E3}: the host's parameter descriptor. The wheel
// calls slots 3, 4, 5, 10 and 6; slots 7 to 9 are the host's and never called.
struct IParameterDescriptor : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetKind(LONG kind) = 0;                                   // 3
    virtual HRESULT STDMETHODCALLTYPE SetPropertyCode(LONG code) = 0;                           // 4
    virtual HRESULT STDMETHODCALLTYPE SetName(BSTR name) = 0;                                   // 5
    virtual HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) = 0;                                 // 6
    // Reserved7 to Reserved9 must stay declared even though the wheel never calls them. Removing
    // them would move SetRange from slot 10 to 7.
    virtual HRESULT STDMETHODCALLTYPE Reserved7(LONG value) = 0;                                // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8(LONG value) = 0;                                // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9(LONG value) = 0;                                // 9
    // Three LONGs plus this make 16 bytes on the 32-bit stack.
    virtual HRESULT STDMETHODCALLTYPE SetRange(LONG lowest, LONG highest, LONG step) = 0;       // 10
};
__CRT_UUID_DECL(IParameterDescriptor, 0x9106E176, 0x2C7C, 0x4DC6, 0x83, 0x78, 0x4E, 0xC1, 0x5F, 0xE6, 0xF7, 0xE3)
