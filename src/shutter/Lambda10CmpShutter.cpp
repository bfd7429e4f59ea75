#include "shutter/Lambda10CmpShutter.h"

#include <memory>
#include <new>

#include "contract/Controller.h"
#include "contract/ResultCodes.h"
#include "support/Clock.h"

namespace lambda10 {

HRESULT CreateLambda10CmpShutter(REFIID iid, void** out) { return CreateInstance<Lambda10CmpShutter>(iid, out); }

const InterfaceEntry* Lambda10CmpShutter::InterfaceTable() {
    static const InterfaceEntry table[] = {
        LAMBDA10_INTERFACE(Lambda10CmpShutter, ILambda10CmpShutter),
        LAMBDA10_INTERFACE_AS(Lambda10CmpShutter, IComponent, IShutter),
        LAMBDA10_INTERFACE(Lambda10CmpShutter, IShutter),
        LAMBDA10_INTERFACE_AS(Lambda10CmpShutter, IComponentAux, IShutterAux),
        LAMBDA10_INTERFACE(Lambda10CmpShutter, IShutterAux),
        LAMBDA10_INTERFACE(Lambda10CmpShutter, IComponentList),
        LAMBDA10_INTERFACE_END,
    };
    return table;
}

Lambda10CmpShutter::~Lambda10CmpShutter() {
    // While the links still exist: uninitialize (without closing them through
    // CloseLink) and unreserve; the links drop their port references as they go.
    ReleaseOnDestruction();
}

HRESULT Lambda10CmpShutter::GetState(VARIANT_BOOL* open) { return GenericShutterComponent::GetState(open); }
HRESULT Lambda10CmpShutter::GetStateLabel(VARIANT_BOOL which, BSTR* label) {
    return GenericShutterComponent::GetStateLabel(which, label);
}
HRESULT Lambda10CmpShutter::SetStateLabel(VARIANT_BOOL which, BSTR label) {
    return GenericShutterComponent::SetStateLabel(which, label);
}
HRESULT Lambda10CmpShutter::ShutterReserved51(void* data) { return data ? E_NOTIMPL : E_POINTER; }
HRESULT Lambda10CmpShutter::ShutterReserved52(void* data) { return data ? E_NOTIMPL : E_POINTER; }
HRESULT Lambda10CmpShutter::SetState(VARIANT_BOOL open, LONG flags) {
    trace::Call(trace_, "SetState", "%s, flags=0x%lX", open ? "open" : "close", static_cast<unsigned long>(flags));
    return Traced("SetState", GenericShutterComponent::SetState(open, flags));
}
HRESULT Lambda10CmpShutter::ToggleState(LONG flags) {
    trace::Call(trace_, "ToggleState", "flags=0x%lX", static_cast<unsigned long>(flags));
    return Traced("ToggleState", GenericShutterComponent::ToggleState(flags));
}
HRESULT Lambda10CmpShutter::ShutterReserved55(LONG) { return E_NOTIMPL; }
HRESULT Lambda10CmpShutter::ShutterReserved56(LONG) { return E_NOTIMPL; }

HRESULT Lambda10CmpShutter::OpenLink() {
    // The device's port is either serial or parallel; try both, serial first.
    ComPtr<IDevice> device = device_.Device();
    const bool opened = device && (serial_.Open(device.Get()) || parallel_.Open(device.Get()));
    return LinkOpened(opened, static_cast<bool>(device));
}

HRESULT Lambda10CmpShutter::CloseLink() {
    if (serial_.Close()) return S_OK;
    if (parallel_.Close()) return S_OK;
    return ResultCloseLinkFailed;
}

CommandBytes Lambda10CmpShutter::BuildCommandBytes(LONG command, const VARIANT&) {
    // Every shutter command is one byte, chosen by the command and by which shutter
    // this is (the type code the device attached it with).
    if (command != ShutterCommandOpen && command != ShutterCommandClose) return nullptr;
    BYTE value = 0;
    if (!ShutterByte(typeCode_, command == ShutterCommandOpen, &value)) return nullptr;
    try {
        return std::make_unique<std::vector<BYTE>>(1, value);
    } catch (const std::bad_alloc&) {
        return nullptr;  // reported as a failed drive
    }
}

LONG Lambda10CmpShutter::SendCommandBytes(const std::vector<BYTE>& bytes, VARIANT*) {
    if (bytes.empty()) return CommandNoBytes;
    if (!Initialized()) return CommandNotInitialized;
    // Both links may be open; the byte goes to each, parallel first, and one that
    // takes it is enough.
    LONG status = CommandNotSent;
    const BYTE value = bytes.front();
    if (parallel_.IsOpen() || serial_.IsOpen()) AwaitControllerReady();
    if (parallel_.IsOpen() && WriteCommandByte(parallel_, value, "parallel", "the parallel port refused the byte"))
        status = CommandSent;
    if (serial_.IsOpen() && WriteCommandByte(serial_, value, "serial", "the serial port refused the byte"))
        status = CommandSent;
    if (!parallel_.IsOpen() && !serial_.IsOpen()) Cause("the unit has no open link to the controller");
    // The controller's part of a shutter command is short; the blade's own settling
    // is the shutter's delay, which holds no other unit back.
    if (status == CommandSent)
        NoteCommandWritten(CurrentClock().NowMicroseconds(), CommandTimeMs(DecodeByte(value, ControllerModel())));
    return status;
}

}  // namespace lambda10
