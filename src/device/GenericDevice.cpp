#include "device/GenericDevice.h"

#include "device/GenericDeviceHelpers.h"

#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "contract/ResultCodes.h"
#include "diagnostics/TraceValues.h"
#include "support/Text.h"

namespace lambda10 {

using device_detail::DropTexts;

GenericDevice::GenericDevice(const Identity& identity)
    : name_(identity.name),
      description_(identity.description),
      settingsText_(identity.defaultSettings),
      instanceId_(NewGuidText()),
      classIdText_(identity.classIdText),
      vendorName_(identity.vendorName),
      modelName_(identity.modelName) {}

GenericDevice::~GenericDevice() {
    // A unit the host still holds can no longer reach the device.
    for (ComPtr<UnitAnchor>& anchor : anchors_) anchor->Clear();
}

// ---------------------------------------------------------------------------------
// Settings

void GenericDevice::ReadSettingsIntoFields() {
    std::vector<SettingsField> table = SettingsTable();
    ApplySettings(settingsText_, table);
    // A stopped device's units are what its text says: entries of an earlier run (or
    // an earlier text) that the text no longer names must not come back at the next
    // start. An entry that names a component (a running device's units, the fallback
    // a failed start left) stays; a read only updates it.
    if (!Initialized()) std::erase_if(entries_, [](const auto& entry) { return entry.second.index < 0; });
    ReadComponentEntries(settingsText_);
}

void GenericDevice::RebuildSettingsText() {
    std::vector<SettingsField> table = SettingsTable();
    std::wstring text = BuildSettings(table);
    text += BuildComponentEntries();
    settingsText_ = std::move(text);
}

namespace {
constexpr std::wstring_view kComponentEntryMarker = L"@@CMPINFO_";
}  // namespace

std::wstring GenericDevice::ComponentEntryKey(size_t n) {
    std::wstring key(kComponentEntryMarker);
    if (n < 10) key += L'0';
    key += std::to_wstring(n);
    key += L':';
    return key;
}

// The entries are walked as every key is found (a key counts only where an entry
// starts), in one pass: asking for each numbered key in turn scanned the whole text
// once per entry (seconds for 10,000 entries).
std::unordered_map<std::wstring_view, std::wstring_view> GenericDevice::ComponentEntryValues(
    std::wstring_view text) {
    std::unordered_map<std::wstring_view, std::wstring_view> values;  // number text -> value
    SettingsString(text).ForEachEntry([&](std::wstring_view key, std::wstring_view value) {
        if (IsComponentEntryKey(key))  // the first occurrence stays
            values.emplace(key.substr(kComponentEntryMarker.size(), key.size() - kComponentEntryMarker.size() - 1), value);
        return true;
    });
    return values;
}

bool GenericDevice::IsComponentEntryKey(std::wstring_view key) noexcept {
    if (key.size() < kComponentEntryMarker.size() + 2 || key.substr(0, kComponentEntryMarker.size()) != kComponentEntryMarker ||
        key.back() != L':')
        return false;
    const std::wstring_view number = key.substr(kComponentEntryMarker.size(), key.size() - kComponentEntryMarker.size() - 1);
    return number.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

bool GenericDevice::ParseComponentEntry(std::wstring_view value, LONG* typeCode, LONG* flags) {
    // "type|flags", each a number as every number of a settings text is read; a type
    // alone has no flags.
    const size_t bar = value.find(L'|');
    LONG type = 0, packed = 0;
    if (!TextToInt32(value.substr(0, bar), &type)) return false;
    if (bar != std::wstring_view::npos && !TextToInt32(value.substr(bar + 1), &packed)) return false;
    *typeCode = type;
    *flags = packed;
    return true;
}

std::wstring GenericDevice::ComponentEntryText(LONG typeCode, LONG flags) {
    return std::to_wstring(typeCode) + L"|" + std::to_wstring(OperationFlags::Unpack(flags).Pack());
}

void GenericDevice::ReadComponentEntries(const std::wstring& text) {
    const std::unordered_map<std::wstring_view, std::wstring_view> values = ComponentEntryValues(text);
    for (size_t n = 0;; ++n) {
        const std::wstring key = ComponentEntryKey(n);  // marker, number text, ":"
        const size_t numberLength = key.size() - kComponentEntryMarker.size() - 1;
        const auto found = values.find(std::wstring_view(key).substr(kComponentEntryMarker.size(), numberLength));
        if (found == values.end() || found->second.empty()) break;
        // An entry that is not "type|flags" is passed over, as a refused value of any
        // other key is; the numbering goes on.
        LONG typeCode = 0, flags = 0;
        if (!ParseComponentEntry(found->second, &typeCode, &flags)) continue;
        EnsureComponentEntry(typeCode);
        entries_[typeCode].flags = OperationFlags::Unpack(flags);
    }
}

std::wstring GenericDevice::BuildComponentEntries() const {
    std::wstring text;
    size_t n = 0;
    for (const auto& [typeCode, entry] : entries_) AppendEntry(text, ComponentEntryKey(n++), ComponentEntryText(typeCode, entry.flags.Pack()));
    return text;
}

// ---------------------------------------------------------------------------------
// Lifecycle

HRESULT GenericDevice::Initialize(LONG owner) {
    trace::Call(trace_, "Initialize", "owner=%ld", static_cast<long>(owner));
    return Traced("Initialize", InitializeUntraced(owner));
}

HRESULT GenericDevice::InitializeUntraced(LONG owner) {
    LAMBDA10_COM_TRY
    if (Initialized()) return Restart();
    // The fields already hold what the host said last: a text given was read when it
    // was given, and a value set since stands on top of it.
    if (FAILED(Start(true))) return ResultInitializeFailed;
    owner_ = owner;
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::Restart() {
    // A restart keeps the owner the device already has. Its stop writes the fields into
    // the text and its start takes the fields: the host's latest word either way. The
    // units are made anew; each takes what the host left in the one before it (labels,
    // visiting rules, delays, where it stands, the host's hold on it), as a configuration
    // applied does: a restart that quietly dropped a No Visit guard, or took a wheel to
    // stand where it does not, would let the next move cross a filter marked unsafe.
    std::map<LONG, SavedComponent> saved = SaveComponentState();
    const LONG current = owner_;
    if (FAILED(UninitializeUntraced(VARIANT_TRUE, current))) return ResultInitializeFailed;
    if (FAILED(Start(true))) return ResultInitializeFailed;
    owner_ = current;
    RestoreComponentState(saved);
    return S_OK;
}

HRESULT GenericDevice::ApplyConfiguration() {
    trace::Call(trace_, "ApplyConfiguration", nullptr);
    return Traced("ApplyConfiguration", ApplyConfigurationUntraced());
}

HRESULT GenericDevice::ApplyConfigurationUntraced() {
    LAMBDA10_COM_TRY
    if (!Initialized()) return ResultNotInitialized;
    return Start(false);
    LAMBDA10_COM_CATCH
}

void GenericDevice::Remember(const std::map<LONG, SavedComponent>& units) {
    for (const auto& [typeCode, record] : units) {
        if (typeCode == kFallbackTypeCode) continue;
        SavedComponent known = record;
        known.reserved = known.initialized = false;
        known.owner = 0;
        carried_[typeCode] = std::move(known);
    }
}

HRESULT GenericDevice::Start(bool initializing) {
    // Each unit the start makes takes what the unit of its kind knew before it: the
    // running one (with the host's hold on it), else the last one there was.
    std::map<LONG, SavedComponent> saved = carried_;
    for (auto& [typeCode, record] : SaveComponentState()) saved[typeCode] = std::move(record);
    Remember(saved);
    phase_ = Phase::Starting;
    HRESULT r = initializing ? OnStart() : S_OK;
    if (SUCCEEDED(r)) r = Connect();
    if (FAILED(r)) {
        // The host hears only that the start failed; the step that failed is kept here.
        trace::Result(trace_, "start", r, cause_);
        cause_ = "the start failed (the line before says how)";
        // A device that could not connect does not run on without a port: the units
        // of the run before (still listed, still on the port the connect let go of)
        // stop and go with it.
        EndRun(VARIANT_FALSE);
        AddFallbackComponent();
        return r;
    }
    // Offer every component the start command; a component that knows it finishes
    // its own start now that the port exists.
    std::vector<ComPtr<IComponent>> components = components_;
    for (const ComPtr<IComponent>& component : components) {
        if (!component) continue;
        VARIANT_BOOL supported = 0;
        if (SUCCEEDED(component->SupportsCommand(kComponentStartCommand, &supported)) && supported)
            component->ExecuteCommand(kComponentStartCommand);
    }
    RebuildSettingsText();
    RestoreComponentState(saved);
    if (components_.empty()) AddFallbackComponent();
    // The host may have stopped the device from inside the start (a prompt's message loop).
    if (phase_ == Phase::Starting) phase_ = Phase::Running;
    return r;
}

HRESULT GenericDevice::Uninitialize(VARIANT_BOOL save, LONG owner) {
    trace::Call(trace_, "Uninitialize", "save=%d, owner=%ld", save ? 1 : 0, static_cast<long>(owner));
    return Traced("Uninitialize", UninitializeUntraced(save, owner));
}

HRESULT GenericDevice::UninitializeUntraced(VARIANT_BOOL save, LONG owner) {
    LAMBDA10_COM_TRY
    if (!Initialized()) return ResultNotInitialized;
    if (owner != owner_) return ResultWrongOwner;
    return EndRun(save);
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::EndRun(VARIANT_BOOL save) {
    // The one step that may fail (out of memory) comes first, while nothing has
    // changed: a stop either happens whole or not at all.
    std::wstring text;
    if (save) text = BuildSettings(SettingsTable()) + BuildComponentEntries();
    // What each unit knows of itself goes on to the unit the next start makes for it:
    // where a wheel stands and how a shutter was left, which the line never reports,
    // and what the host set in it. The host's hold on it does not: a stop lets go of it.
    // (A host that keeps the units' texts hands them over again, and its word stands.)
    try {
        Remember(SaveComponentState());
    } catch (const std::bad_alloc&) {
        // The next units start from what was remembered before; the stop goes on.
    }
    LetUnitsGo(save);
    const HRESULT r = Disconnect();
    if (save) settingsText_ = std::move(text);
    port_.Reset();
    connected_ = Connection{};
    phase_ = Phase::Stopped;
    owner_ = 0;
    return r;
}

void GenericDevice::LetUnitsGo(VARIANT_BOOL save) {
    // Work on a copy: a unit may call back into the device while it stops.
    std::vector<ComPtr<IComponent>> released;
    released.swap(components_);
    for (const ComPtr<IComponent>& component : released) {
        if (!component) continue;
        // Results are not looked at, and a unit that cannot stop (a component of
        // another kind that throws) does not stop the others or the device.
        try {
            VARIANT_BOOL isInitialized = 0;
            if (FAILED(component->IsInitialized(&isInitialized)) || !isInitialized) continue;
            LONG componentOwner = 0;
            Variant value;
            if (SUCCEEDED(component->GetProperty(PropComponentOwner, value.Out())))
                ToInt32(value.Get(), &componentOwner);
            component->Uninitialize(save, componentOwner);
        } catch (...) {
        }
    }
    // A unit the host still holds no longer reaches the device: it would drive a port
    // the device has let go of, or one another start has made.
    for (ComPtr<UnitAnchor>& anchor : anchors_) anchor->Clear();
    anchors_.clear();
    // What the user configured for each unit (absent, emulated) stays, so that the
    // text the host reads back after a stop still carries it and the next start makes
    // the same units. The list is empty again, so identifiers start again: a fallback
    // added by a later start stands at position 0 and its entry must say 0.
    for (auto& [typeCode, entry] : entries_) entry.index = -1;
    nextIdentifier_ = 0;
    released.clear();  // last: a unit of another kind may let go of the device here
}

void GenericDevice::FinalUninitialize() {
    if (Initialized()) {
        trace::Note(trace_, "let go of while running: stopped without saving");
        UninitializeUntraced(VARIANT_FALSE, owner_);
    }
}

LONG GenericDevice::ConnectedModel() { return Initialized() ? connected_.model : kUnknownModel; }

HRESULT GenericDevice::AnchorUnit(IUnitAnchor** anchor) {
    if (!anchor) return E_POINTER;
    *anchor = nullptr;
    try {
        ComPtr<UnitAnchor> made(new UnitAnchor(static_cast<IUnitHost*>(this)));
        anchors_.push_back(made);
        *anchor = made.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT GenericDevice::Configure(LONG value) {
    LAMBDA10_COM_TRY
    bool initializedHere = false;
    if (!Initialized()) {
        Initialize(kConfigureOwner);
        initializedHere = true;
    }
    std::map<LONG, SavedComponent> saved = SaveComponentState();
    HRESULT r = ShowConfiguration(value);
    if (SUCCEEDED(r)) r = ApplyConfiguration();
    RestoreComponentState(saved);
    if (initializedHere) Uninitialize(VARIANT_TRUE, kConfigureOwner);
    return r;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::ShowConfiguration(LONG) {
    if (!configurationDialog_) return S_OK;
    // The dialog holds the device for its whole life; so do we while it runs.
    ComPtr<IDevice> self(Self());
    configurationDialog_(self.Get());
    return S_OK;
}

HRESULT GenericDevice::OnStart() { return S_OK; }
HRESULT GenericDevice::Connect() { return S_OK; }
HRESULT GenericDevice::Disconnect() { return S_OK; }

HRESULT GenericDevice::GetConnection(LONG* number, IUnknown** port) {
    if (!number || !port) return E_POINTER;
    if (!Initialized()) return ResultNotInitialized;
    if (!port_) return ResultNoConnection;
    *number = connected_.number;
    IUnknown* unknown = port_.Get();
    unknown->AddRef();
    *port = unknown;
    return S_OK;
}

HRESULT GenericDevice::IsInitialized(VARIANT_BOOL* initialized) {
    if (!initialized) return E_POINTER;
    *initialized = Initialized() ? 1 : 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------
// Sinks

HRESULT GenericDevice::RegisterSink(LONG* cookie, LONG value, IUnknown* sink) {
    return sinks_.Register(cookie, value, sink);
}

HRESULT GenericDevice::UnregisterSink(LONG cookie) { return sinks_.Unregister(cookie); }

// ---------------------------------------------------------------------------------
// Identity and settings operations

HRESULT GenericDevice::Reserved3() { return E_NOTIMPL; }

HRESULT GenericDevice::GetIdentity(BSTR* name, BSTR* description, BSTR* settings, BSTR* comment, LONG* count) {
    if (!name || !description || !settings || !comment || !count) return E_POINTER;
    *name = *description = *settings = *comment = nullptr;
    HRESULT hr = CopyToOut(name_, name);
    if (SUCCEEDED(hr)) hr = CopyToOut(description_, description);
    if (SUCCEEDED(hr)) hr = CopyToOut(settingsText_, settings);
    if (SUCCEEDED(hr)) hr = CopyToOut(comment_, comment);
    if (FAILED(hr)) {
        DropTexts({name, description, settings, comment});
        return hr;
    }
    *count = static_cast<LONG>(components_.size());
    return S_OK;
}

HRESULT GenericDevice::SetIdentity(BSTR name, BSTR description, BSTR settings, BSTR comment) {
    if (SysStringLen(name)) RETURN_IF_FAILED(SetName(name));
    if (SysStringLen(description)) RETURN_IF_FAILED(SetDescription(description));
    if (SysStringLen(settings)) RETURN_IF_FAILED(SetSettings(settings));
    if (SysStringLen(comment)) RETURN_IF_FAILED(SetComment(comment));
    return S_OK;
}

HRESULT GenericDevice::GetName(BSTR* name) { return CopyToOut(name_, name); }

HRESULT GenericDevice::SetName(BSTR name) { return SetUnlessEmpty(name, &name_); }

HRESULT GenericDevice::GetDescription(BSTR* description) { return CopyToOut(description_, description); }

HRESULT GenericDevice::SetDescription(BSTR description) { return SetUnlessEmpty(description, &description_); }

HRESULT GenericDevice::GetSettings(BSTR* settings) {
    LAMBDA10_COM_TRY
    if (!settings) return E_POINTER;
    RebuildSettingsText();
    return CopyToOut(settingsText_, settings);
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::SetSettings(BSTR settings) {
    if (trace::On()) {
        const std::wstring_view text(settings ? settings : L"", SysStringLen(settings));
        trace::Call(trace_, "SetSettings", "\"%s\"", trace::Narrow(text, 600).c_str());
        trace::RefusedSettings(trace_, "SetSettings", text, SettingsTable());
    }
    return Traced("SetSettings", SetSettingsUntraced(settings));
}

HRESULT GenericDevice::SetSettingsUntraced(BSTR settings) {
    LAMBDA10_COM_TRY
    if (SysStringLen(settings) == 0) return S_OK;
    settingsText_ = FromBstr(settings);
    // Read now: the fields are the host's word from here on, on a running device as on
    // a stopped one; what is in effect changes at the next start.
    ReadSettingsIntoFields();
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::GetComment(BSTR*) { return E_NOTIMPL; }
HRESULT GenericDevice::SetComment(BSTR) { return E_NOTIMPL; }

HRESULT GenericDevice::StoreSettings() {
    LAMBDA10_COM_TRY
    RebuildSettingsText();
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::GetClassIdText(BSTR* text) { return CopyToOut(classIdText_, text); }
HRESULT GenericDevice::GetInstanceId(BSTR* id) { return CopyToOut(instanceId_, id); }

HRESULT GenericDevice::SetInstanceId(BSTR id) { return SetUnlessEmpty(id, &instanceId_); }

HRESULT GenericDevice::GetVendorName(BSTR* name) { return CopyToOut(vendorName_, name); }
HRESULT GenericDevice::GetModelName(BSTR* name) { return CopyToOut(modelName_, name); }

}  // namespace lambda10
