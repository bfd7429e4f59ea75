#include "component/GenericComponent.h"

#include <new>

#include "contract/Controller.h"
#include "contract/ResultCodes.h"
#include "diagnostics/TraceValues.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

void WriteInt32(VARIANT* out, LONG value) {
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = value;
}

void WriteBool16(VARIANT* out, bool value) {
    VariantInit(out);
    out->vt = VT_I2;
    out->iVal = value ? -1 : 0;
}

// Holds the command lock for a scope, so every way out of RunCommand leaves it.
class LockHolder {
public:
    explicit LockHolder(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~LockHolder() { LeaveCriticalSection(&lock_); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

}  // namespace

GenericComponent::GenericComponent(const wchar_t* defaultSettings)
    : settings_(defaultSettings ? defaultSettings : L""), instanceId_(NewGuidText()) {
    InitializeCriticalSection(&commandLock_);
    // The host's main window, if the host runs; it is told when a unit has settled.
    hostWindow_ = FindWindowW(kHostWindowClass, nullptr);
}

GenericComponent::~GenericComponent() {
    DeleteCriticalSection(&commandLock_);
}

void GenericComponent::ReleaseOnDestruction() {
    // The concrete class's links are about to go away with the object; the wheel's
    // or shutter's CloseLink is not run here, the links drop their ports themselves.
    phase_ = Phase::Stopped;
    if (reserved_) {
        reserved_ = false;
        owner_ = 0;
    }
    sinks_.Clear();
    list_.clear();
    listCursor_ = 0;
    device_.Reset();
}

// ---- control panel and host settings ----

HRESULT GenericComponent::ShowControlPanel() {
    LAMBDA10_COM_TRY
    if (!Initialized()) {
        const std::wstring text = name_ + L" is not initialized";
        MessageBoxW(nullptr, text.c_str(), ErrorCaption(), MB_OK);
        return ShowPanelNotInitialized;
    }
    // The panel holds the component for as long as it is open.
    ComPtr<IComponent> self(ComponentInterface());
    return RunControlPanel();
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::ShowSettings() {
    LAMBDA10_COM_TRY
    ComPtr<IHostLink> link;
    HRESULT hr = CoCreateInstance(CLSID_HostSettings, nullptr, 0x17, __uuidof(IHostLink),
                                  reinterpret_cast<void**>(link.GetAddressOf()));
    if (FAILED(hr)) return hr;
    if (!link) return E_NOINTERFACE;
    IComponent* self = ComponentInterface();
    return HostLinkSlot() == 6 ? link->ShowShutterSettings(self) : link->ShowFilterWheelSettings(self);
    LAMBDA10_COM_CATCH
}

// ---- identity texts ----

HRESULT GenericComponent::GetName(BSTR* name) { return CopyToOut(name_, name); }

HRESULT GenericComponent::SetName(BSTR name) { return SetUnlessEmpty(name, &name_); }

HRESULT GenericComponent::GetDescription(BSTR* description) { return CopyToOut(description_, description); }

HRESULT GenericComponent::SetDescription(BSTR description) { return SetUnlessEmpty(description, &description_); }

HRESULT GenericComponent::GetSettings(BSTR* settings) {
    LAMBDA10_COM_TRY
    RebuildSettings();
    return CopyToOut(settings_, settings);
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::SetSettings(BSTR settings, VARIANT_BOOL apply) {
    LAMBDA10_COM_TRY
    // The text is read now: the fields are the host's word from here on, and a start
    // takes them as they are (it does not read the text again over what was set since).
    if (SysStringLen(settings) != 0) settings_ = FromBstr(settings);
    if (apply) return ApplyStoredSettings();
    ReadSettingsIntoFields();
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::StoreSettings() {
    LAMBDA10_COM_TRY
    RebuildSettings();
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::ApplyStoredSettings() {
    LAMBDA10_COM_TRY
    if (Initializing()) {
        // The start: the fields already hold whatever the host said last (a text was
        // read when it was given, a label or a rule when it was set); reading the text
        // again here would put an older word over a newer one.
        HRESULT r = OpenConnection();
        RebuildSettings();
        if (FAILED(r)) return r;
    } else {
        // Asked for by the host: the stored text is the word now, and a running unit
        // is driven to what it says.
        ReadSettingsToDrive();
    }
    return ConfigureHardware();
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::GetTypeCode(LONG* typeCode) {
    if (!typeCode) return E_POINTER;
    *typeCode = typeCode_;
    return S_OK;
}

HRESULT GenericComponent::GetTypeName(BSTR* name) { return CopyToOut(typeName_, name); }

HRESULT GenericComponent::SetTypeName(BSTR name) {
    LAMBDA10_COM_TRY
    if (SysStringLen(name) != 0) {
        std::wstring text = FromBstr(name);
        typeLabel_ = text;
        typeName_ = std::move(text);
    }
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::GetTypeLabel(BSTR* label) { return CopyToOut(typeLabel_, label); }

HRESULT GenericComponent::SetTypeLabel(BSTR label) {
    LAMBDA10_COM_TRY
    typeLabel_ = FromBstr(label);  // also to an empty text
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::GetVendorName(BSTR* name) { return CopyToOut(vendorName_, name); }

HRESULT GenericComponent::SetVendorName(BSTR name) { return SetUnlessEmpty(name, &vendorName_); }

HRESULT GenericComponent::GetDevice(IDevice** device) {
    if (!device) return E_POINTER;
    ComPtr<IDevice> held = device_.Device();
    // A unit whose device let it go, or went, says so rather than handing out nothing.
    if (!held && device_.Anchored()) {
        *device = nullptr;
        return ResultNotInitialized;
    }
    *device = held.Detach();
    return S_OK;
}

HRESULT GenericComponent::GetIdentity(BSTR* name, BSTR* description, BSTR* settings) {
    if (!name || !description || !settings) return E_POINTER;
    *name = *description = *settings = nullptr;
    if (SUCCEEDED(GetName(name)) && SUCCEEDED(GetDescription(description)) && SUCCEEDED(GetSettings(settings)))
        return S_OK;
    // Hand back nothing half-filled: the caller will not free texts of a failed call.
    for (BSTR* out : {name, description, settings}) {
        SysFreeString(*out);
        *out = nullptr;
    }
    return E_FAIL;
}

HRESULT GenericComponent::SetIdentity(BSTR name, BSTR description, BSTR settings) {
    if (FAILED(SetName(name))) return E_FAIL;
    if (FAILED(SetDescription(description))) return E_FAIL;
    if (FAILED(SetSettings(settings, VARIANT_FALSE))) return E_FAIL;
    return S_OK;
}

HRESULT GenericComponent::GetInstanceId(BSTR* id) { return CopyToOut(instanceId_, id); }

HRESULT GenericComponent::SetInstanceId(BSTR id) { return SetUnlessEmpty(id, &instanceId_); }

HRESULT GenericComponent::GetTag(BSTR* tag) { return CopyToOut(tag_, tag); }

HRESULT GenericComponent::SetTag(BSTR tag) { return SetUnlessEmpty(tag, &tag_); }

// ---- reservation and initialization ----

HRESULT GenericComponent::Reserve(LONG owner) {
    if (owner_ != 0 && owner_ != owner) return ResultReservedByOther;
    owner_ = owner;
    reserved_ = true;
    return S_OK;
}

HRESULT GenericComponent::Unreserve(LONG owner) {
    if (owner_ != owner) return ResultNotReserved;
    owner_ = 0;
    reserved_ = false;
    return S_OK;
}

HRESULT GenericComponent::IsReserved(VARIANT_BOOL* reserved) {
    if (!reserved) return E_POINTER;
    *reserved = reserved_ ? 1 : 0;
    return S_OK;
}

HRESULT GenericComponent::Initialize(LONG owner) {
    if (!reserved_) return ResultNotReserved;
    if (owner_ != owner) return ResultWrongOwner;
    phase_ = Phase::Starting;
    // Through the object's own table, as the host would call it: a class that puts
    // its own ApplyStoredSettings into the table is honoured here too.
    const HRESULT r = ComponentInterface()->ApplyStoredSettings();
    if (r != S_OK) {
        // The host is told the start failed; what failed inside it is kept here.
        trace::Result(trace_, "Initialize: open the link and configure", r == S_FALSE ? E_FAIL : r, cause_);
        cause_ = "the start did not open the unit's link (the line before says why)";
        EndRun();  // a link opened here stays open, as it always did
        return ResultLinkOpenFailed;
    }
    phase_ = Phase::Running;
    return S_OK;
}

HRESULT GenericComponent::Uninitialize(VARIANT_BOOL save, LONG owner) {
    if (!reserved_) return ResultNotReserved;
    if (owner_ != owner) return ResultWrongOwner;
    if (!Initialized()) return ResultComponentNotInitialized;
    LAMBDA10_COM_TRY
    CloseConnection();  // its result does not stop the uninitialization
    if (save) RebuildSettings();
    LAMBDA10_COM_CATCH
    EndRun();
    return S_OK;
}

void GenericComponent::EndRun() {
    phase_ = Phase::Stopped;
    // A wait or a request of this run does not carry over to the next one: the unit
    // may be given another position or state before it starts again, and a wait left
    // over would put the old target back over it.
    settlingPending_ = false;
    deferredPending_ = 0;
    ForgetRun();
}

HRESULT GenericComponent::IsInitialized(VARIANT_BOOL* initialized) {
    if (!initialized) return E_POINTER;
    *initialized = Initialized() ? 1 : 0;
    return S_OK;
}

HRESULT GenericComponent::Reinitialize(LONG owner) {
    if (owner_ != owner) return ResultNotReserved;
    HRESULT r = S_OK;
    if (Initialized()) r = Uninitialize(VARIANT_FALSE, owner);
    if (r >= 0) r = Initialize(owner);
    return r;
}

HRESULT GenericComponent::Attach(IDevice* parent, LONG identifier, LONG typeCode) {
    RETURN_IF_FAILED(device_.Attach(parent));
    identifier_ = identifier;
    typeCode_ = typeCode;
    trace_.SetTag(typeCode == WheelTypeA     ? "wheel A"
                  : typeCode == WheelTypeB   ? "wheel B"
                  : typeCode == ShutterTypeA ? "shutter A"
                  : typeCode == ShutterTypeB ? "shutter B"
                                             : "unit");
    trace::Note(trace_, "attached to its device as unit %ld, type code %ld", static_cast<long>(identifier),
                static_cast<long>(typeCode));
    return OnAttached();
}

HRESULT GenericComponent::CmpDebugDump(LONG value, void* data) {
    return data ? S_OK : E_POINTER;
}

// ---- properties and commands ----

HRESULT GenericComponent::HandleProperty(LONG code, int operation, VARIANT* value) {
    switch (code) {
    case PropComponentTypeCode:
    case PropComponentIdentifier:
    case PropComponentOwner: {
        if (operation == PropertySet) return ResultReadOnlyProperty;
        if (operation == PropertyGet) {
            WriteInt32(value, code == PropComponentTypeCode ? typeCode_
                              : code == PropComponentIdentifier ? identifier_
                                                                : owner_);
        }
        return S_OK;
    }
    case PropComponentFlags: {
        if (operation == PropertySet) {
            LONG packed = 0;
            if (!ToInt32(*value, &packed)) return ResultInvalidValue;
            flags_ = OperationFlags::Unpack(packed);
        } else if (operation == PropertyGet) {
            WriteInt32(value, flags_.Pack());
        }
        return S_OK;
    }
    case PropComponentEnabled:
    case PropComponentEmulation:
    case PropComponentAbsent: {
        bool& bit = code == PropComponentEnabled ? flags_.disabled
                    : code == PropComponentEmulation ? flags_.emulate
                                                     : flags_.absent;
        if (operation == PropertySet) {
            SHORT v = 0;
            if (!ToInt16(*value, &v)) return ResultInvalidValue;
            // "Enabled" is the inverse of the stored disabled bit.
            bit = code == PropComponentEnabled ? v == 0 : v != 0;
        } else if (operation == PropertyGet) {
            WriteBool16(value, code == PropComponentEnabled ? !bit : bit);
        }
        return S_OK;
    }
    default:
        break;
    }
    // A property that sets a settings field goes by that field's rule, as the
    // settings reader does.
    const SettingsField* row = FindProperty(SettingsTable(), code);
    if (!row) return ResultUnknownCode;
    if (operation == PropertySet) return SetField(*row, *value) ? S_OK : ResultInvalidValue;
    if (operation == PropertyGet) return GetField(*row, value);
    return S_OK;
}

bool GenericComponent::HandleCommand(LONG code, bool perform) {
    switch (code) {
    case 1:
        // The fields took the text when it was given (SetSettings), and what the host set
        // since stands on top of it; re-reading the stored text, which a query rewrites,
        // would put an older word back. Nothing to do.
        return true;
    case 2:
        if (perform) RebuildSettings();
        return true;
    case 3:
        if (perform) WaitForSettling();
        return true;
    default:
        return false;
    }
}

HRESULT GenericComponent::SupportsProperty(LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    LAMBDA10_COM_TRY
    *supported = HandleProperty(code, PropertyAsk, nullptr) >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::SetProperty(LONG code, const VARIANT& value) {
    LAMBDA10_COM_TRY
    return HandleProperty(code, PropertySet, const_cast<VARIANT*>(&value));
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::GetProperty(LONG code, VARIANT* value) {
    if (!value) return E_POINTER;
    LAMBDA10_COM_TRY
    return HandleProperty(code, PropertyGet, value);
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::SupportsCommand(LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    LAMBDA10_COM_TRY
    *supported = HandleCommand(code, false) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::ExecuteCommand(LONG code) {
    LAMBDA10_COM_TRY
    return HandleCommand(code, true) ? S_OK : ResultUnknownCode;
    LAMBDA10_COM_CATCH
}

HRESULT GenericComponent::IsAvailable(VARIANT_BOOL* available) {
    if (!available) return E_POINTER;
    *available = VARIANT_TRUE;
    return S_OK;
}

// ---- sinks ----

HRESULT GenericComponent::RegisterSink(LONG* cookie, LONG value, IUnknown* sink) {
    return sinks_.Register(cookie, value, sink);
}

HRESULT GenericComponent::UnregisterSink(LONG cookie) { return sinks_.Unregister(cookie); }

// ---- the stepping list ----

HRESULT GenericComponent::SetListItem(LONG index, double value) {
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return ResultListIndexOutOfRange;
    LONG converted = 0;
    if (!TryListItemValue(value, &converted)) return ResultInvalidValue;
    ListItem& item = list_[static_cast<size_t>(index)];
    item.value = converted;
    item.set = true;
    item.index = index;
    return S_OK;
}

HRESULT GenericComponent::ClearList() {
    list_.clear();
    listCursor_ = 0;
    return S_OK;
}

HRESULT GenericComponent::SetListSize(LONG count) {
    if (count < 0) return ResultInvalidValue;
    LAMBDA10_COM_TRY
    std::vector<ListItem> fresh(static_cast<size_t>(count));
    list_.swap(fresh);
    listCursor_ = 0;
    LAMBDA10_COM_CATCH
    return OnListSized();
}

HRESULT GenericComponent::StartList() {
    if (list_.empty()) return S_OK;
    listCursor_ = 0;
    HRESULT r = OnListStarted();
    if (r < 0) return r;
    return StepList();
}

HRESULT GenericComponent::StepList() {
    if (list_.empty()) return S_OK;
    if (listCursor_ >= list_.size()) listCursor_ = 0;  // the list is a loop
    const ListItem item = list_[listCursor_];
    ++listCursor_;
    return item.set ? GoToListItem(item.index) : S_OK;
}

HRESULT GenericComponent::ResetList() {
    list_.clear();
    listCursor_ = 0;
    return OnListReset();
}

// ---- the command path ----

LONG GenericComponent::ReadReply(VARIANT* reply, LONG command, const VARIANT& parameter, const std::vector<BYTE>& bytes) {
    if (flags_.emulate) return CommandEmulated;
    return ReceiveReply(reply, command, parameter, bytes);
}

LONG GenericComponent::RunCommand(LONG command, const VARIANT& parameter, VARIANT* reply) {
    LockHolder hold(commandLock_);
    try {
        const LONG p = PreCheckCommand(command, parameter, reply);
        if (p == CommandRefused) throw CommandStatusError{CommandRefused};
        if (p == CommandSkipped) return CommandSkipped;
        if (p != CommandProceed) return 0;
        BeforeBuildCommand();
        CommandBytes bytes = BuildCommandBytes(command, parameter);
        if (!bytes) throw CommandStatusError{CommandNoBytes};
        const LONG s = SendCommandBytes(*bytes, reply);
        if (s != 0) throw CommandStatusError{s};
        LONG result = 0;
        if (NeedsReply(command)) result = ReadReply(reply, command, parameter, *bytes);
        AfterCommand(command, parameter, *bytes, reply);
        return result;
    } catch (const CommandStatusError& raised) {
        return raised.status;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void GenericComponent::ReadSettingsIntoFields() {
    LONG* known = Initialized() ? KnownStateField() : nullptr;
    const LONG kept = known ? *known : 0;
    ApplySettings(settings_, SettingsTable());
    if (known) *known = kept;
}

LONG GenericComponent::ReportedModel() {
    ComPtr<IDevice> device = device_.Device();
    if (!device) return kUnknownModel;
    Variant type;
    LONG model = kUnknownModel;
    if (FAILED(device->GetProperty(PropControllerType, type.Out())) || !ToInt32(type.Get(), &model)) return kUnknownModel;
    return model;
}

LONG GenericComponent::ControllerModel() {
    if (device_.Anchored()) {
        ComPtr<IUnitHost> host = device_.Host();
        return host ? host->ConnectedModel() : kUnknownModel;
    }
    return linkModel_ != kUnknownModel ? linkModel_ : ReportedModel();
}

LONG GenericComponent::PreCheckCommand(LONG, const VARIANT&, VARIANT*) {
    const LONG model = ControllerModel();
    // A model nobody names leaves the bytes to the unit's own rules.
    if (!IsModel(model) || ModelHasUnit(model, typeCode_)) return CommandProceed;
    if (flags_.emulate) return CommandEmulated;
    Cause(model == kLambda10 ? "the controller the device connected to is a Lambda 10, which has no unit B: no byte sent"
                             : "the controller the device connected to has no such unit: no byte sent");
    return CommandRefused;
}

void GenericComponent::AwaitControllerReady() {
    if (ComPtr<IUnitHost> host = device_.Host()) host->AwaitControllerReady();
}

void GenericComponent::NoteCommandWritten(ULONGLONG sentAt, DWORD busyMs) {
    if (ComPtr<IUnitHost> host = device_.Host()) host->CommandWritten(sentAt, busyMs);
}

HRESULT GenericComponent::LinkOpened(bool opened, bool attached) {
    NoteLinkOpened();
    if (opened) return S_OK;
    Cause(attached ? "the device has no port to give (it is not connected: no port, or its port did not open)"
                   : "the unit is not attached to a device, or its device is gone");
    return ResultOpenLinkFailed;
}

void GenericComponent::WaitUntil(const char* what, ULONGLONG deadline) {
    Clock& clock = CurrentClock();
    const ULONGLONG from = clock.NowMicroseconds();
    if (from >= deadline) return;
    clock.SleepUntil(deadline);
    if (trace::On()) trace::Wait(trace_, what, (deadline - from) / 1000.0, (clock.NowMicroseconds() - from) / 1000.0);
}

void GenericComponent::TraceValueCall(const char* call, LONG code, const VARIANT& value) const {
    if (!trace::On()) return;
    trace::Call(trace_, call, "code=0x%08lX, value=%s", static_cast<unsigned long>(code), trace::VariantText(value).c_str());
}

void GenericComponent::TraceSettingsCall(BSTR settings, VARIANT_BOOL apply) {
    if (!trace::On()) return;
    const std::wstring_view text(settings ? settings : L"", SysStringLen(settings));
    trace::Call(trace_, "SetSettings", "\"%s\", apply=%d", trace::Narrow(text, 400).c_str(), apply ? 1 : 0);
    trace::RefusedSettings(trace_, "SetSettings", text, SettingsTable());
}

void GenericComponent::NotifyHost() {
    if (hostWindow_ && IsWindow(hostWindow_))
        SendMessageW(hostWindow_, HostNotifyMessage, HostNotifyWParam, HostNotifyLParam);
}

}  // namespace lambda10
