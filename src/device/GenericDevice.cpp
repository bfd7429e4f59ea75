#include "device/GenericDevice.h"
#include "device/GenericDeviceHelpers.h"

#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "contract/ResultCodes.h"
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

GenericDevice::~GenericDevice() = default;

// ---------------------------------------------------------------------------------
// Settings

void GenericDevice::ReadSettingsIntoFields() {
    std::vector<SettingsField> table = SettingsTable();
    ApplySettings(settingsText_, table);
    // A stopped device's units are what its text says: entries of an earlier run (or
    // an earlier text) that the text no longer names must not come back at the next
    // start. An entry that names a component (a running device's units, the fallback
    // a failed start left) stays; a read only updates it.
    if (!initialized_) std::erase_if(entries_, [](const auto& entry) { return entry.second.index < 0; });
    ReadComponentEntries(settingsText_);
    textAhead_ = false;
}

void GenericDevice::ReadGivenSettings() {
    if (textAhead_) ReadSettingsIntoFields();
}

void GenericDevice::RebuildSettingsText() {
    // A stopped device's fields have not read the text the host gave it yet; a rebuild
    // from them would put the older values in its place.
    if (!initialized_) ReadGivenSettings();
    std::vector<SettingsField> table = SettingsTable();
    std::wstring text = BuildSettings(table);
    text += BuildComponentEntries();
    settingsText_ = std::move(text);
    textAhead_ = false;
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
    LAMBDA10_COM_TRY
    if (initialized_) {
        // A restart keeps the owner the device already has, and starts from the text
        // the host gave last: the saving stop would otherwise write the running fields
        // over it.
        ReadGivenSettings();
        LONG current = owner_;
        if (FAILED(Uninitialize(VARIANT_TRUE, current))) return ResultInitializeFailed;
        return Initialize(current);
    }
    ReadGivenSettings();
    initialized_ = true;
    initializing_ = true;
    HRESULT r = ApplyConfiguration();
    HRESULT result = S_OK;
    if (FAILED(r)) {
        initialized_ = false;
        result = ResultInitializeFailed;
    } else {
        owner_ = owner;
    }
    initializing_ = false;
    return result;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::ApplyConfiguration() {
    LAMBDA10_COM_TRY
    if (!initialized_) return ResultNotInitialized;
    std::map<LONG, SavedComponent> saved = SaveComponentState();
    ReadGivenSettings();
    HRESULT r = S_OK;
    if (initializing_) {
        r = OnStart();
        if (FAILED(r)) return r;
    }
    r = Connect();
    // Offer every component the start command; a component that knows it finishes
    // its own start now that the port exists.
    std::vector<ComPtr<IComponent>> components = components_;
    for (const ComPtr<IComponent>& component : components) {
        if (!component) continue;
        VARIANT_BOOL supported = 0;
        if (SUCCEEDED(component->SupportsCommand(kComponentStartCommand, &supported)) && supported)
            component->ExecuteCommand(kComponentStartCommand);
    }
    if (SUCCEEDED(r)) RebuildSettingsText();
    RestoreComponentState(saved);
    if (components_.empty()) AddFallbackComponent();
    return r;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::Uninitialize(VARIANT_BOOL save, LONG owner) {
    LAMBDA10_COM_TRY
    if (!initialized_) return ResultNotInitialized;
    if (owner != owner_) return ResultWrongOwner;
    // Work on a copy: a component may call back into the device while it stops.
    std::vector<ComPtr<IComponent>> components = components_;
    for (const ComPtr<IComponent>& component : components) {
        if (!component) continue;
        VARIANT_BOOL isInitialized = 0;
        if (FAILED(component->IsInitialized(&isInitialized)) || !isInitialized) continue;
        LONG componentOwner = 0;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(component->GetProperty(PropComponentOwner, &value))) ToInt32(value, &componentOwner);
        VariantClear(&value);
        component->Uninitialize(save, componentOwner);
    }
    HRESULT r = Disconnect();
    if (save) RebuildSettingsText();
    port_.Reset();
    std::vector<ComPtr<IComponent>> released;
    released.swap(components_);
    // The units go; what the user configured for each of them (absent, emulated)
    // stays, so that the settings text the host reads back after the stop still
    // carries it and the next start makes the same units.
    for (auto& [typeCode, entry] : entries_) entry.index = -1;
    // The list is empty again, so identifiers start again: a fallback added by a later
    // start stands at position 0 and its entry must say 0.
    nextIdentifier_ = 0;
    initialized_ = false;
    owner_ = 0;
    released.clear();  // last: the components may release their hold on the device here
    return r;
    LAMBDA10_COM_CATCH
}

void GenericDevice::FinalUninitialize() {
    if (initialized_) Uninitialize(VARIANT_FALSE, owner_);
}

HRESULT GenericDevice::Configure(LONG value) {
    LAMBDA10_COM_TRY
    bool initializedHere = false;
    if (!initialized_) {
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
    if (!initialized_) return ResultNotInitialized;
    if (!port_) return ResultNoConnection;
    *number = connectionType_;
    IUnknown* unknown = port_.Get();
    unknown->AddRef();
    *port = unknown;
    return S_OK;
}

HRESULT GenericDevice::IsInitialized(VARIANT_BOOL* initialized) {
    if (!initialized) return E_POINTER;
    *initialized = initialized_ ? 1 : 0;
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
    const HRESULT hr = SetUnlessEmpty(settings, &settingsText_);
    if (SUCCEEDED(hr) && SysStringLen(settings) != 0) textAhead_ = true;
    return hr;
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
