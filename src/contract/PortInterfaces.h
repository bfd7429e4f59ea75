// The host's port component interfaces. Both extend IComponent; the driver calls
// only the byte write of ISerialPort (slot 55) and the data write (61) and status
// read (63) of IParallelPort. The slots before them are the port components' own.
#pragma once

#include "contract/ComponentInterfaces.h"

// {0A88EF8A-9528-4782-8482-82C25E2C79E7}
struct ISerialPort : public IComponent {
    // The trailing numbers are vtable slots continuing IComponent's, which ends at 47. Only
    // WriteByte at 55 is listed in the layout tables, so the slots before it hold it in place but
    // are not checked for bytes.
    virtual HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) = 0;                          // 48
    virtual HRESULT STDMETHODCALLTYPE IsClaimed(VARIANT_BOOL* claimed) = 0;                     // 49
    virtual HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) = 0;                         // 50
    // The four reserved slots keep WriteByte at 55. Removing or reordering any of them shifts the
    // method the driver calls.
    virtual HRESULT STDMETHODCALLTYPE SerialReserved51() = 0;                                   // 51
    virtual HRESULT STDMETHODCALLTYPE SerialReserved52() = 0;                                   // 52
    virtual HRESULT STDMETHODCALLTYPE SerialReserved53() = 0;                                   // 53
    virtual HRESULT STDMETHODCALLTYPE SerialReserved54() = 0;                                   // 54
    // A BYTE by value still occupies a 4-byte stack word, so the call takes 8 bytes with this.
    virtual HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) = 0;                                // 55
};
// The macro's numbers are the GUID written in the comment above the struct, field by field;
// __uuidof(ISerialPort) reads them from here.
__CRT_UUID_DECL(ISerialPort, 0x0A88EF8A, 0x9528, 0x4782, 0x84, 0x82, 0x82, 0xC2, 0x5E, 0x2C, 0x79, 0xE7)

// {3754F438-4E9A-4721-91FA-14D5845C39E2}
struct IParallelPort : public IComponent {
    virtual HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) = 0;                          // 48
    // This table diverges from ISerialPort at slot 49. GetBytesWritten sits at 49 here but at 50
    // there, so neither port interface can be called through the other's slot numbers.
    virtual HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) = 0;                         // 49
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved50() = 0;                                 // 50
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved51() = 0;                                 // 51
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved52() = 0;                                 // 52
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved53() = 0;                                 // 53
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved54() = 0;                                 // 54
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved55() = 0;                                 // 55
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved56() = 0;                                 // 56
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved57() = 0;                                 // 57
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved58() = 0;                                 // 58
    virtual HRESULT STDMETHODCALLTYPE ParallelReserved59() = 0;                                 // 59
    // ReadControl at 60 and WriteControl at 62 sit between the two slots the driver calls.
    // WriteData (61) and ReadStatus (63) stay in place only while these and the ten reserved slots
    // before them remain declared in order.
    virtual HRESULT STDMETHODCALLTYPE ReadControl(BYTE* value) = 0;                             // 60
    virtual HRESULT STDMETHODCALLTYPE WriteData(BYTE value) = 0;                                // 61
    virtual HRESULT STDMETHODCALLTYPE WriteControl(BYTE value) = 0;                             // 62
    // The status byte comes back through a pointer, which is one 4-byte word, so the call takes 8
    // bytes with this.
    virtual HRESULT STDMETHODCALLTYPE ReadStatus(BYTE* status) = 0;                             // 63
};
__CRT_UUID_DECL(IParallelPort, 0x3754F438, 0x4E9A, 0x4721, 0x91, 0xFA, 0x14, 0xD5, 0x84, 0x5C, 0x39, 0xE2)

namespace lambda10 {
// Declaring the CLSID as inline constexpr gives every translation unit that includes this header
// the same single definition, so no separate source file has to define it.
inline constexpr CLSID CLSID_SerialPortComponent = {0x87A88B30, 0x9C84, 0x4C9E, {0xAE, 0x47, 0x42, 0x05, 0xF1, 0xBD, 0x9C, 0x4E}};
inline constexpr CLSID CLSID_ParallelPortComponent = {0x313FE3F9, 0xC522, 0x430F, {0xAA, 0xF1, 0x8A, 0x4A, 0x65, 0xA8, 0x90, 0x6E}};
}  // namespace lambda10
