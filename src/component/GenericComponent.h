// The base every component of the controller is built on: identity texts, settings
// text and bound fields, reservation and initialization by owner, operation flags,
// property and command dispatch, sinks, the stepping list, the one locked command
// path (RunCommand) and the link contract. The wheel and the shutter fill in the
// hooks; ComponentTables (ComponentTables.h) puts the host's interface tables on top.
#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "component/UnitHost.h"
#include "contract/ComponentInterfaces.h"
#include "contract/DeviceInterfaces.h"
#include "contract/PropertyCodes.h"
#include "diagnostics/Trace.h"
#include "support/OperationFlags.h"
#include "support/SettingsString.h"
#include "support/ComSupport.h"
#include "support/SinkList.h"

namespace lambda10 {

// Status of one controller command inside a component; raised (as CommandStatusError)
// and caught only inside RunCommand.
enum CommandStatus : LONG {
    CommandSent = 0,
    CommandNoBytes = 2,
    CommandNotInitialized = 3,
    CommandNotSent = 4,
    CommandEmulated = 5,
    CommandRefused = 12,
    CommandProceed = 13,
    CommandSkipped = 14,
};
struct CommandStatusError {
    LONG status;
};

// ActionFlags: drive now (clear: record the request) and wait until settled.
constexpr LONG ActionExecute = 1;
constexpr LONG ActionWait = 2;

// Property handler operations.
constexpr int PropertyAsk = 0;
constexpr int PropertySet = 1;
constexpr int PropertyGet = 2;

// HostNotifyMessage: sent to the host's main window after a unit has settled.
constexpr UINT HostNotifyMessage = WM_USER + 510;  // 0x5FE
constexpr WPARAM HostNotifyWParam = static_cast<WPARAM>(static_cast<LONG_PTR>(-7001));
constexpr LPARAM HostNotifyLParam = -1;
inline constexpr wchar_t kHostWindowClass[] = L"WinShellClass";

using CommandBytes = std::unique_ptr<std::vector<BYTE>>;  // null: no bytes defined

struct ListItem {
    LONG value = 0;
    bool set = false;
    LONG index = -1;
};

class GenericComponent {
public:
    GenericComponent(const GenericComponent&) = delete;
    GenericComponent& operator=(const GenericComponent&) = delete;

    // ---- IComponent operations (the tables forward here) ----
    HRESULT ShowControlPanel();
    HRESULT ShowSettings();
    HRESULT GetName(BSTR* name);
    HRESULT SetName(BSTR name);
    HRESULT GetDescription(BSTR* description);
    HRESULT SetDescription(BSTR description);
    HRESULT GetSettings(BSTR* settings);
    HRESULT SetSettings(BSTR settings, VARIANT_BOOL apply);
    HRESULT StoreSettings();
    virtual HRESULT ApplyStoredSettings();
    HRESULT GetTypeCode(LONG* typeCode);
    HRESULT GetTypeName(BSTR* name);
    HRESULT SetTypeName(BSTR name);
    HRESULT GetTypeLabel(BSTR* label);
    HRESULT SetTypeLabel(BSTR label);
    HRESULT GetVendorName(BSTR* name);
    HRESULT SetVendorName(BSTR name);
    HRESULT GetDevice(IDevice** device);
    HRESULT GetIdentity(BSTR* name, BSTR* description, BSTR* settings);
    HRESULT SetIdentity(BSTR name, BSTR description, BSTR settings);
    HRESULT GetInstanceId(BSTR* id);
    HRESULT SetInstanceId(BSTR id);
    HRESULT GetTag(BSTR* tag);
    HRESULT SetTag(BSTR tag);
    virtual HRESULT GetStatusFlag(VARIANT_BOOL* flag) = 0;
    HRESULT Reserve(LONG owner);
    HRESULT Unreserve(LONG owner);
    HRESULT IsReserved(VARIANT_BOOL* reserved);
    HRESULT Initialize(LONG owner);
    HRESULT Uninitialize(VARIANT_BOOL save, LONG owner);
    HRESULT IsInitialized(VARIANT_BOOL* initialized);
    HRESULT Reinitialize(LONG owner);
    virtual HRESULT ApplyDeferred(LONG flags) = 0;
    HRESULT Attach(IDevice* parent, LONG identifier, LONG typeCode);
    virtual HRESULT CmpDebugDump(LONG value, void* data);
    HRESULT SupportsProperty(LONG code, VARIANT_BOOL* supported);
    HRESULT SetProperty(LONG code, const VARIANT& value);
    HRESULT GetProperty(LONG code, VARIANT* value);
    HRESULT SupportsCommand(LONG code, VARIANT_BOOL* supported);
    HRESULT ExecuteCommand(LONG code);
    HRESULT IsAvailable(VARIANT_BOOL* available);
    HRESULT RegisterSink(LONG* cookie, LONG value, IUnknown* sink);
    HRESULT UnregisterSink(LONG cookie);

    // ---- IComponentList operations ----
    HRESULT SetListItem(LONG index, double value);
    HRESULT ClearList();
    HRESULT SetListSize(LONG count);
    HRESULT StartList();
    HRESULT StepList();
    HRESULT ResetList();
    virtual HRESULT OnListSized() { return S_OK; }
    virtual HRESULT OnListStarted() { return S_OK; }
    virtual HRESULT GoToListItem(LONG index) = 0;
    virtual HRESULT OnListReset() { return S_OK; }

    // ---- state, for the classes built on this one and for tests ----
    // A unit's life. Stopped: what it is given is the host's word and is kept as it
    // is for its next start; nothing is driven. Starting: inside Initialize, the link
    // opens. Running: it drives the controller; what it knows of itself from driving
    // (where a wheel stands, how a shutter was left, a wait or a request still open)
    // belongs to this run and ends with it.
    enum class Phase { Stopped, Starting, Running };
    Phase CurrentPhase() const noexcept { return phase_; }
    bool Initialized() const noexcept { return phase_ == Phase::Running; }
    bool Initializing() const noexcept { return phase_ == Phase::Starting; }
    bool Reserved() const noexcept { return reserved_; }
    LONG Owner() const noexcept { return owner_; }
    LONG TypeCode() const noexcept { return typeCode_; }
    bool Emulating() const noexcept { return flags_.emulate; }
    const std::wstring& SettingsText() const noexcept { return settings_; }
    const std::wstring& Name() const noexcept { return name_; }
    // The model of the controller this unit drives: the one its device connected to
    // (the driver's own device), else the one its device reported when the link last
    // opened, else the one it reports now; kUnknownModel when none is known.
    LONG ControllerModel();
    // The model as it was when the link last opened (kUnknownModel before that).
    LONG LinkModel() const noexcept { return linkModel_; }

    // ---- the trace (the host-visible tables trace their calls here) ----
    const trace::Subject& TraceSubject() const noexcept { return trace_; }
    // The result a host call returns, traced with the cause its failing step left.
    HRESULT Traced(const char* call, HRESULT result) noexcept {
        const char* cause = cause_;
        cause_ = nullptr;
        return trace::Result(trace_, call, result, cause);
    }
    // A call with a property code and a VARIANT, and a settings text (with the entries
    // the rules will pass over), as the trace shows them.
    void TraceValueCall(const char* call, LONG code, const VARIANT& value) const;
    void TraceSettingsCall(BSTR settings, VARIANT_BOOL apply);

protected:
    // The class passes its default settings text; name, description, type name and
    // vendor name start empty for both components. The concrete class reads the
    // default text into its fields (ApplySettings) once its own fields exist.
    explicit GenericComponent(const wchar_t* defaultSettings);
    virtual ~GenericComponent();

    // The object's own IComponent table (the one IComponent/IFilterWheel or
    // IComponent/IShutter vtable).
    virtual IComponent* ComponentInterface() = 0;

    // The bound fields of the concrete class.
    virtual std::span<const SettingsField> SettingsTable() = 0;
    // The field that holds what a running unit knows of itself from driving: where a
    // wheel stands, how a shutter was last driven (none for a unit that knows nothing).
    virtual LONG* KnownStateField() { return nullptr; }
    // Reads the settings text into the fields: the host's word for everything but what
    // a running unit knows of itself, which a text read without driving the unit does
    // not replace (the host would be told a wheel stands where it does not, and its
    // next path would be planned from there).
    void ReadSettingsIntoFields();
    // The same for stored settings that are applied: the text's state is where the unit
    // is to be driven.
    void ReadSettingsToDrive() { ApplySettings(settings_, SettingsTable()); }
    void RebuildSettings() { settings_ = BuildSettings(SettingsTable()); }
    // Forgets what the run knew that the class keeps itself (a recorded request's value).
    virtual void ForgetRun() {}

    // Property and command handlers. The base knows the common codes; a class adds
    // its own and passes the rest to the base.
    virtual HRESULT HandleProperty(LONG code, int operation, VARIANT* value);
    virtual bool HandleCommand(LONG code, bool perform);

    // ---- the internal hooks ----
    virtual HRESULT OnAttached() { return S_OK; }
    virtual HRESULT OpenConnection() { return OpenLink(); }
    virtual HRESULT ConfigureHardware() = 0;
    virtual HRESULT CloseConnection() { return CloseLink(); }
    virtual HRESULT OpenLink() = 0;
    virtual HRESULT OnConfigured() { return S_OK; }
    virtual HRESULT CloseLink() = 0;
    // A unit the controller does not have is not driven: its byte would drive another
    // unit. In emulation the command is taken without a byte.
    virtual LONG PreCheckCommand(LONG command, const VARIANT& parameter, VARIANT* reply);
    virtual LONG ReadReply(VARIANT* reply, LONG command, const VARIANT& parameter, const std::vector<BYTE>& bytes);
    virtual void BeforeBuildCommand() {}
    virtual void AfterCommand(LONG command, const VARIANT& parameter, const std::vector<BYTE>& bytes, VARIANT* reply) {}
    virtual CommandBytes BuildCommandBytes(LONG command, const VARIANT& parameter) = 0;
    virtual LONG SendCommandBytes(const std::vector<BYTE>& bytes, VARIANT* reply) = 0;
    virtual bool NeedsReply(LONG command) = 0;
    virtual LONG ReceiveReply(VARIANT* reply, LONG command, const VARIANT& parameter, const std::vector<BYTE>& bytes) { return 0; }
    // Pre-check, build, send, optional reply, under the command lock. Returns the
    // CommandStatus (0 sent) or the pre-check's 14/0.
    LONG RunCommand(LONG command, const VARIANT& parameter, VARIANT* reply);
    virtual HRESULT WaitForSettling() = 0;

    // ---- what differs between the components ----
    virtual HRESULT RunControlPanel() = 0;              // the modal panel; 0 when it closes
    virtual const wchar_t* ErrorCaption() const = 0;     // caption of the "is not initialized" box
    virtual int HostLinkSlot() const = 0;                // IHostLink slot for ShowSettings (4 or 6)
    virtual LONG ListItemValue(double value) = 0;        // how a list value is stored
    // As ListItemValue, but may refuse a value that does not convert (NaN, out of
    // range): SetListItem then fails with ResultInvalidValue and keeps the item.
    virtual bool TryListItemValue(double value, LONG* out) { *out = ListItemValue(value); return true; }

    // What a failing step found, for the host call's "fail" line (a text that lives as
    // long as the program). The step that fails sets it; the call's result takes it.
    void Cause(const char* why) noexcept { cause_ = why; }
    // Writes a command byte to one of the unit's links (`how`: "serial", "parallel"),
    // traced with what it asks of the controller; a link that refuses it leaves
    // `refused` as the cause. True when the link took it.
    template <class Link>
    bool WriteCommandByte(Link& link, BYTE value, const char* how, const char* refused) {
        if (!link.WriteByte(value)) {
            Cause(refused);
            return false;
        }
        if (trace::On()) trace::CommandByte(trace_, value, ControllerModel(), how);
        return true;
    }
    // The end of a unit's OpenLink: notes the model and, when no link opened, why.
    HRESULT LinkOpened(bool opened, bool attached);
    // Sleeps on the clock until `deadline` (its microseconds), if that is still ahead;
    // the trace gets the wait for `what`, asked and measured.
    void WaitUntil(const char* what, ULONGLONG deadline);
    trace::Subject trace_{"unit"};

    // Message 0x5FE to the host window, if it still exists.
    void NotifyHost();

    // The controller takes one command at a time, from whichever unit: a unit's byte
    // waits in the call that sends it until the device says the controller is ready,
    // and the unit tells the device how long the byte keeps the controller busy. A
    // device of another kind is asked nothing of this, as it never was.
    void AwaitControllerReady();
    void NoteCommandWritten(ULONGLONG sentAt, DWORD busyMs);

    // ---- fields ----
    SinkList sinks_;
    std::wstring name_;
    std::wstring description_;
    std::wstring settings_;
    std::wstring typeName_;
    std::wstring vendorName_;
    std::wstring instanceId_;
    std::wstring tag_;
    std::wstring typeLabel_;
    LONG identifier_ = 0;
    LONG owner_ = 0;
    LONG typeCode_ = -1;
    bool reserved_ = false;
    bool statusFlag_ = false;
    bool settlingPending_ = false;
    OperationFlags flags_;
    LONG deferredPending_ = 0;
    DeviceLink device_;
    CRITICAL_SECTION commandLock_;
    HWND hostWindow_ = nullptr;
    std::vector<ListItem> list_;
    size_t listCursor_ = 0;

    // Destruction order: the concrete class's destructor calls this first, while its
    // own members (links) still exist: uninitialize (without the wheel's or shutter's
    // CloseLink) and unreserve with the stored owner.
    void ReleaseOnDestruction();

private:
    // The end of a run (a stop, a start that failed): the unit is stopped and what the
    // run knew of the unit is forgotten; the settings stay.
    void EndRun();
    // What the device reports as its controller type now.
    LONG ReportedModel();

    Phase phase_ = Phase::Stopped;
    LONG linkModel_ = kUnknownModel;
    const char* cause_ = nullptr;

protected:
    // The wheel and the shutter note the model when their link opens.
    void NoteLinkOpened() { linkModel_ = device_.Anchored() ? ControllerModel() : ReportedModel(); }
};

}  // namespace lambda10
