// The Lambda 10 / Lambda 10-2 controller: serial settings, controller type, the
// port connection and the controller's filter wheels and shutters.
#pragma once

#include <string>
#include <vector>

#include "contract/PropertyCodes.h"
#include "device/ControllerSchedule.h"
#include "device/GenericDevice.h"
#include "link/ConnectionManager.h"
#include "link/ParallelConnection.h"
#include "link/SerialConnection.h"

namespace lambda10 {

extern const wchar_t kLambda10DefaultSettings[];

class Lambda10Dev final : public GenericDevice, public ILambda10Dev, public RefCounted {
public:
    Lambda10Dev();
    ~Lambda10Dev() override;

    // IUnknown, shared by every interface of the object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    static const InterfaceEntry* InterfaceTable();

    // ILambda10Dev
    HRESULT STDMETHODCALLTYPE GetDeviceBusy(BOOL* busy) override;

    // Hooks of the framework table.
    HRESULT STDMETHODCALLTYPE Connect() override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;

    // IUnitHost: when the controller is ready for the next byte of a unit.
    void STDMETHODCALLTYPE AwaitControllerReady() override;
    void STDMETHODCALLTYPE CommandWritten(ULONGLONG sentAt, DWORD busyMs) override;

    HRESULT HandleProperty(LONG code, int operation, VARIANT* value) override;

    // What the device makes of `value` under the settings key `key` ("@@SER_BAUDRATE:",
    // "@@CMPINFO_03:"), told by its own description, without touching any device.
    static SettingVerdict JudgeSetting(std::wstring_view key, std::wstring_view value, std::wstring* written);

    // The serial port's parameters, from the fields.
    SerialPortSettings SerialSettings() const;

    // Creates, names and attaches the controller's units for the current controller
    // type and component flags (the last step of a connect).
    void CreateComponents();

    // Read-only views for tests.
    LONG BaudRate() const noexcept { return baudRate_; }
    LONG DataBits() const noexcept { return dataBits_; }
    LONG TxMode() const noexcept { return txMode_; }
    LONG ControllerType() const noexcept { return controllerType_; }
    const std::wstring& Parity() const noexcept { return parity_; }
    const std::wstring& StopBits() const noexcept { return stopBits_; }
    LONG RxBufferSize() const noexcept { return rxBufferSize_; }
    const ControllerSchedule& Schedule() const noexcept { return schedule_; }

protected:
    std::vector<SettingsField> SettingsTable() override;

private:
    HRESULT StoppedDuringConnect();
    // The go-on-line byte 238 over the link just opened: the first byte of the
    // connection, which starts free.
    void GoOnline(bool written);
    // Returns when the controller can take the next byte, by the schedule.
    void AwaitSchedule();

    LONG refs_ = 0;
    bool finalRelease_ = false;
    bool online_ = false;  // the connection's go-on-line byte was written

    LONG baudRate_ = 9600;
    std::wstring parity_ = L"N";
    LONG dataBits_ = 8;
    std::wstring stopBits_ = L"1";
    LONG rxBufferSize_ = 1024;
    LONG txBufferSize_ = 1024;
    LONG txMode_ = 0;
    LONG txCharLimit_ = 0;
    LONG txDelay_ = 0;
    LONG controllerType_ = 1;

    ConnectionManager connectionManager_;
    ParallelConnection parallelLink_;
    SerialConnection serialLink_;
    ControllerSchedule schedule_;
};

// Allocate, construct with `dialog` as the configuration dialog, QueryInterface (the
// object then holds exactly the reference handed out). The module makes its devices
// through this and passes the dialog, which lives a layer above the device.
HRESULT MakeLambda10Dev(ConfigurationDialog dialog, REFIID iid, void** out);

}  // namespace lambda10
