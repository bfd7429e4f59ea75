// The host-visible tables as data: every slot with its position and the bytes its
// arguments take on the 32-bit stack (this pointer included; a VARIANT by value is 16,
// a double 8, anything else rounds up to 4). The 32-bit build checks the declarations
// against the byte counts at compile time (a wrong arity corrupts the host's stack
// under __stdcall); the tests check the positions against the declarations' vtables.
#pragma once

#include "contract/DeviceInterfaces.h"
#include "contract/ComponentInterfaces.h"
#include "contract/FilterWheelInterfaces.h"
#include "contract/ShutterInterfaces.h"
#include "contract/PortInterfaces.h"

#include <type_traits>

// X(interface, method, slot, stack bytes on i686)
#define LAMBDA10_IDEVICE_LAYOUT(X)                                                       \
    X(IDevice, Reserved3, 3, 4) X(IDevice, Configure, 4, 8)                               \
    X(IDevice, ShowComponentControlPanel, 5, 8) X(IDevice, ShowComponentSettings, 6, 8)   \
    X(IDevice, GetIdentity, 7, 24) X(IDevice, SetIdentity, 8, 20)                         \
    X(IDevice, GetName, 9, 8) X(IDevice, SetName, 10, 8)                                  \
    X(IDevice, GetDescription, 11, 8) X(IDevice, SetDescription, 12, 8)                   \
    X(IDevice, GetSettings, 13, 8) X(IDevice, SetSettings, 14, 8)                         \
    X(IDevice, GetComment, 15, 8) X(IDevice, SetComment, 16, 8)                           \
    X(IDevice, ApplyConfiguration, 17, 4) X(IDevice, StoreSettings, 18, 4)                \
    X(IDevice, GetClassIdText, 19, 8) X(IDevice, GetInstanceId, 20, 8)                    \
    X(IDevice, SetInstanceId, 21, 8) X(IDevice, GetVendorName, 22, 8)                     \
    X(IDevice, GetModelName, 23, 8) X(IDevice, GetConnection, 24, 12)                     \
    X(IDevice, SetOperationFlags, 25, 20) X(IDevice, GetOperationFlags, 26, 8)            \
    X(IDevice, GetComponentCount, 27, 8) X(IDevice, GetComponentIdentity, 28, 24)         \
    X(IDevice, SetComponentIdentity, 29, 20) X(IDevice, GetComponent, 30, 12)             \
    X(IDevice, GetComponentByTypeCode, 31, 12) X(IDevice, SetComponentDescription, 32, 12) \
    X(IDevice, GetComponentDescription, 33, 12) X(IDevice, SetComponentName, 34, 12)      \
    X(IDevice, GetComponentName, 35, 12) X(IDevice, SetComponentSettings, 36, 16)         \
    X(IDevice, GetComponentSettings, 37, 12) X(IDevice, ApplyComponentStoredSettings, 38, 8) \
    X(IDevice, GetComponentTypeName, 39, 12) X(IDevice, SetComponentTypeName, 40, 12)     \
    X(IDevice, GetComponentTypeLabel, 41, 12) X(IDevice, SetComponentTypeLabel, 42, 12)   \
    X(IDevice, GetComponentVendorName, 43, 12) X(IDevice, SetComponentVendorName, 44, 12) \
    X(IDevice, GetComponentTag, 45, 12) X(IDevice, SetComponentTag, 46, 12)               \
    X(IDevice, ReserveComponent, 47, 12) X(IDevice, UnreserveComponent, 48, 12)           \
    X(IDevice, InitializeComponent, 49, 12) X(IDevice, UninitializeComponent, 50, 16)     \
    X(IDevice, IsComponentReserved, 51, 12) X(IDevice, IsComponentInitialized, 52, 12)    \
    X(IDevice, GetComponentStatusFlag, 53, 12) X(IDevice, ComponentReserved34, 54, 8)     \
    X(IDevice, ReinitializeComponent, 55, 12) X(IDevice, GetComponentTypeCode, 56, 12)    \
    X(IDevice, GetComponentIndex, 57, 12) X(IDevice, SetComponentOperationFlags, 58, 24)  \
    X(IDevice, GetComponentOperationFlags, 59, 12) X(IDevice, GetComponentInstanceId, 60, 12) \
    X(IDevice, SetComponentInstanceId, 61, 12) X(IDevice, Reserved62, 62, 12)             \
    X(IDevice, Reserved63, 63, 8) X(IDevice, ComponentDebugDump, 64, 16)                  \
    X(IDevice, ComponentReserved39, 65, 12) X(IDevice, Reserved66, 66, 8)                 \
    X(IDevice, Initialize, 67, 8) X(IDevice, Uninitialize, 68, 12)                        \
    X(IDevice, IsInitialized, 69, 8) X(IDevice, Reserved70, 70, 4)                        \
    X(IDevice, Reserved71, 71, 4) X(IDevice, SupportsProperty, 72, 12)                    \
    X(IDevice, SetProperty, 73, 24) X(IDevice, GetProperty, 74, 12)                       \
    X(IDevice, SupportsCommand, 75, 12) X(IDevice, ExecuteCommand, 76, 8)                 \
    X(IDevice, ComponentSupportsProperty, 77, 16) X(IDevice, SetComponentProperty, 78, 28) \
    X(IDevice, GetComponentProperty, 79, 16) X(IDevice, ComponentSupportsCommand, 80, 16) \
    X(IDevice, ExecuteComponentCommand, 81, 12) X(IDevice, IsComponentAvailable, 82, 12)  \
    X(IDevice, RegisterSink, 83, 16) X(IDevice, UnregisterSink, 84, 8)

// Each of these interfaces has its own table, so IDeviceAux and ILambda10Dev both start at slot 3,
// right after IUnknown's three. The byte counts divide into 4-byte argument words.
// DispatchInvoke's 36 is this plus eight words, and DispatchGetIDsOfNames' 24 is this plus five.
#define LAMBDA10_DEVICE_OTHER_LAYOUT(X)                                                  \
    X(IDeviceAux, AuxReserved3, 3, 4) X(ILambda10Dev, GetDeviceBusy, 3, 8)                \
    X(IDeviceAutomation, DispatchGetTypeInfoCount, 3, 8)                                  \
    X(IDeviceAutomation, DispatchGetTypeInfo, 4, 16)                                      \
    X(IDeviceAutomation, DispatchGetIDsOfNames, 5, 24)                                    \
    X(IDeviceAutomation, DispatchInvoke, 6, 36)                                           \
    X(IDeviceAutomation, RegisterSink, 7, 16) X(IDeviceAutomation, UnregisterSink, 8, 8)  \
    X(IDeviceAutomation, FrameworkDestroy, 9, 4) X(IDeviceAutomation, ShowConfiguration, 10, 8) \
    X(IDeviceAutomation, StoreComponentSettings, 11, 8) X(IDeviceAutomation, PushEmulation, 12, 8) \
    X(IDeviceAutomation, OnStart, 13, 4) X(IDeviceAutomation, Connect, 14, 4)             \
    X(IDeviceAutomation, Disconnect, 15, 4)

// IComponent runs without a gap from 3 to 47. That is why IFilterWheel, IShutter, ISerialPort and
// IParallelPort, which all extend it, begin at 48. SetProperty's 24 is this (4), the code (4) and
// a VARIANT by value (16). GetProperty's 12 is this, the code and a pointer.
#define LAMBDA10_ICOMPONENT_LAYOUT(X)                                                    \
    X(IComponent, ShowControlPanel, 3, 4) X(IComponent, ShowSettings, 4, 4)               \
    X(IComponent, GetName, 5, 8) X(IComponent, SetName, 6, 8)                             \
    X(IComponent, GetDescription, 7, 8) X(IComponent, SetDescription, 8, 8)               \
    X(IComponent, GetSettings, 9, 8) X(IComponent, SetSettings, 10, 12)                   \
    X(IComponent, StoreSettings, 11, 4) X(IComponent, ApplyStoredSettings, 12, 4)         \
    X(IComponent, GetTypeCode, 13, 8) X(IComponent, GetTypeName, 14, 8)                   \
    X(IComponent, SetTypeName, 15, 8) X(IComponent, GetTypeLabel, 16, 8)                  \
    X(IComponent, SetTypeLabel, 17, 8) X(IComponent, GetVendorName, 18, 8)                \
    X(IComponent, SetVendorName, 19, 8) X(IComponent, GetDevice, 20, 8)                   \
    X(IComponent, GetIdentity, 21, 16) X(IComponent, SetIdentity, 22, 16)                 \
    X(IComponent, GetInstanceId, 23, 8) X(IComponent, SetInstanceId, 24, 8)               \
    X(IComponent, GetTag, 25, 8) X(IComponent, SetTag, 26, 8)                             \
    X(IComponent, GetStatusFlag, 27, 8) X(IComponent, Reserve, 28, 8)                     \
    X(IComponent, Unreserve, 29, 8) X(IComponent, IsReserved, 30, 8)                      \
    X(IComponent, Initialize, 31, 8) X(IComponent, Uninitialize, 32, 12)                  \
    X(IComponent, IsInitialized, 33, 8) X(IComponent, Reserved34, 34, 4)                  \
    X(IComponent, Reinitialize, 35, 8) X(IComponent, ApplyDeferred, 36, 8)                \
    X(IComponent, Attach, 37, 16) X(IComponent, CmpDebugDump, 38, 12)                     \
    X(IComponent, Reserved39, 39, 8) X(IComponent, SupportsProperty, 40, 12)              \
    X(IComponent, SetProperty, 41, 24) X(IComponent, GetProperty, 42, 12)                 \
    X(IComponent, SupportsCommand, 43, 12) X(IComponent, ExecuteCommand, 44, 8)           \
    X(IComponent, IsAvailable, 45, 8) X(IComponent, RegisterSink, 46, 16)                 \
    X(IComponent, UnregisterSink, 47, 8)

// IComponentAux repeats many IComponent names at other slots and ends at 30, so the aux wheel and
// shutter tables start at 31. Each entry names its own interface, so identical names in the two
// tables are checked independently. Moving a method in one table leaves the other table's entries
// valid.
#define LAMBDA10_ICOMPONENTAUX_LAYOUT(X)                                                 \
    X(IComponentAux, AuxReserved3, 3, 4) X(IComponentAux, ShowControlPanel, 4, 4)         \
    X(IComponentAux, GetName, 5, 8) X(IComponentAux, GetDescription, 6, 8)                \
    X(IComponentAux, GetTypeName, 7, 8) X(IComponentAux, GetVendorName, 8, 8)             \
    X(IComponentAux, SetTypeName, 9, 8) X(IComponentAux, SetVendorName, 10, 8)            \
    X(IComponentAux, GetDevice, 11, 8) X(IComponentAux, GetStatusFlag, 12, 8)             \
    X(IComponentAux, Reserve, 13, 8) X(IComponentAux, Initialize, 14, 8)                  \
    X(IComponentAux, Uninitialize, 15, 12) X(IComponentAux, Unreserve, 16, 8)             \
    X(IComponentAux, ApplyDeferred, 17, 8) X(IComponentAux, SupportsProperty, 18, 12)     \
    X(IComponentAux, SetProperty, 19, 24) X(IComponentAux, GetProperty, 20, 12)           \
    X(IComponentAux, SupportsCommand, 21, 12) X(IComponentAux, ExecuteCommand, 22, 8)     \
    X(IComponentAux, IsAvailable, 23, 8) X(IComponentAux, AuxReserved24, 24, 8)           \
    X(IComponentAux, CmpDebugDump, 25, 12) X(IComponentAux, Reserved39, 26, 8)            \
    X(IComponentAux, GetInstanceId, 27, 8) X(IComponentAux, GetTag, 28, 8)                \
    X(IComponentAux, SetTag, 29, 8) X(IComponentAux, GetTypeCode, 30, 8)

// ListReserved9's 20 bytes mean its declared parameters must round to 16 bytes after this. The
// table fixes that total even though nothing here says what those parameters are.
#define LAMBDA10_ICOMPONENTLIST_LAYOUT(X)                                                \
    X(IComponentList, SetListItem, 3, 16) X(IComponentList, ClearList, 4, 4)              \
    X(IComponentList, SetListSize, 5, 8) X(IComponentList, StartList, 6, 4)               \
    X(IComponentList, StepList, 7, 4) X(IComponentList, ResetList, 8, 4)                  \
    X(IComponentList, ListReserved9, 9, 20) X(IComponentList, OnListSized, 10, 4)         \
    X(IComponentList, OnListStarted, 11, 4) X(IComponentList, GoToListItem, 12, 8)        \
    X(IComponentList, OnListReset, 13, 4)

// These entries cover the main, aux and extra wheel tables plus the descriptor the wheel fills.
// The descriptor lists only slots 3 to 6 and 10. Reserved7 to Reserved9 have no entry, so their
// bytes go unchecked, yet SetRange stays at slot 10 only while all three remain declared before
// it.
#define LAMBDA10_WHEEL_LAYOUT(X)                                                         \
    X(IFilterWheel, GetCurrentPosition, 48, 8) X(IFilterWheel, GetPositionRange, 49, 12)  \
    X(IFilterWheel, SetPositionRange, 50, 12) X(IFilterWheel, GetPositionLabel, 51, 12)   \
    X(IFilterWheel, SetPositionLabel, 52, 12) X(IFilterWheel, SetPositionProperty, 53, 28) \
    X(IFilterWheel, GetPositionProperty, 54, 16) X(IFilterWheel, MoveRelative, 55, 12)    \
    X(IFilterWheel, MoveTo, 56, 12) X(IFilterWheel, GetPositionCount, 57, 8)              \
    X(IFilterWheelAux, GetCurrentPosition, 31, 8) X(IFilterWheelAux, MoveRelative, 32, 12) \
    X(IFilterWheelAux, MoveTo, 33, 12) X(IFilterWheelAux, GetPositionRange, 34, 12)       \
    X(IFilterWheelAux, SetPositionRange, 35, 12) X(IFilterWheelAux, GetPositionLabel, 36, 12) \
    X(IFilterWheelAux, SetPositionLabel, 37, 12) X(IFilterWheelAux, GetPositionCount, 38, 8) \
    X(IFilterWheelAux, SetPositionProperty, 39, 28) X(IFilterWheelAux, GetPositionProperty, 40, 16) \
    X(IFilterWheelExtra, GetParameterCount, 3, 8) X(IFilterWheelExtra, DescribeParameter, 4, 12) \
    X(IFilterWheelExtra, GetProperty, 5, 12) X(IFilterWheelExtra, SetProperty, 6, 24)     \
    X(IFilterWheelExtra, SupportsProperty, 7, 12) X(IFilterWheelExtra, ExecuteCommand, 8, 8) \
    X(IFilterWheelExtra, SupportsCommand, 9, 12)                                          \
    X(IParameterDescriptor, SetKind, 3, 8) X(IParameterDescriptor, SetPropertyCode, 4, 8) \
    X(IParameterDescriptor, SetName, 5, 8) X(IParameterDescriptor, SetFlags, 6, 8)        \
    X(IParameterDescriptor, SetRange, 10, 16)

// IShutter follows IComponent from 48, and IShutterAux follows IComponentAux from 31. Each
// reserved shutter slot takes 8 bytes, one argument word after this. Its declaration therefore
// needs exactly one parameter of at most 4 bytes.
#define LAMBDA10_SHUTTER_LAYOUT(X)                                                       \
    X(IShutter, GetState, 48, 8) X(IShutter, GetStateLabel, 49, 12)                       \
    X(IShutter, SetStateLabel, 50, 12) X(IShutter, ShutterReserved51, 51, 8)              \
    X(IShutter, ShutterReserved52, 52, 8) X(IShutter, SetState, 53, 12)                   \
    X(IShutter, ToggleState, 54, 8) X(IShutter, ShutterReserved55, 55, 8)                 \
    X(IShutter, ShutterReserved56, 56, 8)                                                 \
    X(IShutterAux, GetState, 31, 8) X(IShutterAux, SetState, 32, 12)                      \
    X(IShutterAux, GetStateLabel, 33, 12) X(IShutterAux, SetStateLabel, 34, 12)

// Only the slots the driver calls are listed, so the IHostLink entries skip 5 and the port
// interfaces' reserved slots have no entry. WriteByte and WriteData take a BYTE, which still
// occupies a full 4-byte word, giving 8 with this. ReadStatus takes a pointer, also 8.
#define LAMBDA10_HOST_LAYOUT(X)                                                          \
    X(IHostLink, ShowFilterWheelSettings, 4, 8) X(IHostLink, ShowShutterSettings, 6, 8)   \
    X(ISerialPort, WriteByte, 55, 8) X(IParallelPort, WriteData, 61, 8)                   \
    X(IParallelPort, ReadStatus, 63, 8)

// Anything that expands this one macro sees every group. A group defined above but left out of
// this list is never reached by the static_asserts in LayoutChecks.cpp.
#define LAMBDA10_ALL_LAYOUT(X)                                                           \
    LAMBDA10_IDEVICE_LAYOUT(X) LAMBDA10_DEVICE_OTHER_LAYOUT(X) LAMBDA10_ICOMPONENT_LAYOUT(X) \
    LAMBDA10_ICOMPONENTAUX_LAYOUT(X) LAMBDA10_ICOMPONENTLIST_LAYOUT(X) LAMBDA10_WHEEL_LAYOUT(X) \
    LAMBDA10_SHUTTER_LAYOUT(X) LAMBDA10_HOST_LAYOUT(X)

namespace lambda10::layout {

// Returns the bytes one parameter type takes on the 32-bit stack: its size rounded up to a
// multiple of 4.
template <class T>
constexpr unsigned StackBytes() {
    // sizeof on a reference type gives the size of the referred-to object, so REFIID would count
    // as the 16 bytes of an IID. A reference is passed as an address, hence sizeof(void*), which
    // is 4 in the 32-bit build where the checks run.
    constexpr unsigned size = std::is_reference_v<T> ? sizeof(void*) : sizeof(T);  // REFIID is a pointer
    // Adding 3 and then clearing the low two bits rounds up to a multiple of 4. A BYTE (1) becomes
    // 4 and a WORD (2) becomes 4, while a LONG or pointer stays 4. A double gives 8, and a VARIANT
    // (16) becomes 19 and masks back to 16.
    return (size + 3u) & ~3u;
}

// Bytes a __stdcall member takes on the stack: this plus every argument.
template <class C, class R, class... A>
constexpr unsigned ArgumentBytes(R (STDMETHODCALLTYPE C::*)(A...)) {
    // The template deduces the class, return type and parameter pack from the member pointer.
    // Because the pointer type includes STDMETHODCALLTYPE, a member declared with another
    // convention does not match. The fold starts from 0u, so a method with no parameters still
    // yields 4, just this. For example, GetPositionRange(LONG*, LONG*) gives 4 + 4 + 4 = 12,
    // matching its entry. An overloaded method name would make deduction fail.
    return 4u + (0u + ... + StackBytes<A>());
}

}  // namespace lambda10::layout
