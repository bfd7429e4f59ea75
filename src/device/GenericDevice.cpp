#include "device/GenericDevice.h"

#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "contract/ResultCodes.h"
#include "support/Text.h"

namespace lambda10 {

namespace {

// "Not a value at all" is refused before any conversion: the platform conversion
// would turn an empty variant into 0 and silently store it.
bool HasValue(const VARIANT& value) {
    VARTYPE type = value.vt & ~VT_BYREF;
    return type != VT_EMPTY && type != VT_NULL;
}

// Frees and nulls the texts of a multi-step getter that failed part-way, so the host
// is never left owning half an answer.
void DropTexts(std::initializer_list<BSTR*> outs) {
    for (BSTR* out : outs) {
        if (*out) SysFreeString(*out);
        *out = nullptr;
    }
}

}  // namespace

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

// Each numbered key counts at its first occurrence anywhere in the text and its value
// runs to the next "$$", as for every other key. One pass finds them all: asking for
// each key in turn scanned the whole text once per entry (seconds for 10,000 entries).
std::unordered_map<std::wstring_view, std::wstring_view> GenericDevice::ComponentEntryValues(
    std::wstring_view text) {
    std::unordered_map<std::wstring_view, std::wstring_view> values;  // number text -> value
    size_t terminator = 0;  // the first "$$" at or after the last value's start
    for (size_t at = text.find(kComponentEntryMarker); at != std::wstring_view::npos;
         at = text.find(kComponentEntryMarker, at + 1)) {
        const size_t digits = at + kComponentEntryMarker.size();
        size_t colon = digits;
        while (colon < text.size() && text[colon] >= L'0' && text[colon] <= L'9') ++colon;
        if (colon == digits || colon >= text.size() || text[colon] != L':') continue;
        const std::wstring_view number = text.substr(digits, colon - digits);
        if (values.count(number)) continue;
        const size_t start = colon + 1;
        if (terminator < start) terminator = text.find(kSettingsTerminator, start);
        values.emplace(number, terminator == std::wstring_view::npos ? std::wstring_view()
                                                                     : text.substr(start, terminator - start));
    }
    return values;
}

void GenericDevice::ReadComponentEntries(const std::wstring& text) {
    const std::unordered_map<std::wstring_view, std::wstring_view> values = ComponentEntryValues(text);
    for (size_t n = 0;; ++n) {
        const std::wstring key = ComponentEntryKey(n);  // marker, number text, ":"
        const size_t numberLength = key.size() - kComponentEntryMarker.size() - 1;
        const auto found = values.find(std::wstring_view(key).substr(kComponentEntryMarker.size(), numberLength));
        if (found == values.end() || found->second.empty()) break;
        const std::wstring value(found->second);
        size_t bar = value.find(L'|');
        LONG typeCode = LeadingInt32(std::wstring_view(value).substr(0, bar));
        LONG flags = bar == std::wstring::npos ? 0 : LeadingInt32(std::wstring_view(value).substr(bar + 1));
        EnsureComponentEntry(typeCode);
        entries_[typeCode].flags = OperationFlags::Unpack(flags);
    }
}

std::wstring GenericDevice::BuildComponentEntries() const {
    std::wstring text;
    size_t n = 0;
    for (const auto& [typeCode, entry] : entries_) {
        AppendEntry(text, ComponentEntryKey(n++),
                    std::to_wstring(typeCode) + L"|" + std::to_wstring(entry.flags.Pack()));
    }
    return text;
}

// ---------------------------------------------------------------------------------
// Lifecycle

HRESULT GenericDevice::Initialize(LONG owner) {
    LAMBDA10_COM_TRY
    if (initialized_) {
        // A restart keeps the owner the device already has.
        LONG current = owner_;
        if (FAILED(Uninitialize(VARIANT_TRUE, current))) return ResultInitializeFailed;
        return Initialize(current);
    }
    ReadSettingsIntoFields();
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
    ReadSettingsIntoFields();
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

HRESULT GenericDevice::SetSettings(BSTR settings) { return SetUnlessEmpty(settings, &settingsText_); }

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

// ---------------------------------------------------------------------------------
// Operation flags

HRESULT GenericDevice::SetOperationFlags(VARIANT value) {
    LAMBDA10_COM_TRY
    LONG packed = 0;
    if (!HasValue(value) || !ToInt32(value, &packed)) return ResultInvalidValue;
    bool oldEmulate = deviceFlags_.emulate;
    OperationFlags flags = OperationFlags::Unpack(packed);
    deviceFlags_ = flags;
    if (flags.emulate == oldEmulate) return S_OK;
    if (!initialized_) {
        // The start below reads the settings text into the fields first; take the text
        // in now and write the new word into it, or the switch would be undone by the
        // very start it asks for.
        ReadSettingsIntoFields();
        deviceFlags_ = flags;
        RebuildSettingsText();
    }
    // The restart makes new components; like any other start it hands them the
    // names, settings and holds the old ones had, or the host would be left holding
    // stopped objects the device no longer lists.
    std::map<LONG, SavedComponent> saved;
    if (initialized_) saved = SaveComponentState();
    const HRESULT started = Initialize(owner_);
    if (initialized_) RestoreComponentState(saved);
    for (auto& [typeCode, entry] : entries_) entry.flags.emulate = flags.emulate;
    // The word is taken either way; a start that failed is the caller's to know.
    return FAILED(started) ? started : S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::GetOperationFlags(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    value->vt = VT_UI1;
    value->bVal = static_cast<BYTE>(deviceFlags_.Pack() & 0xFF);
    return S_OK;
}

// ---------------------------------------------------------------------------------
// Properties and commands

HRESULT GenericDevice::SupportsProperty(LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = SUCCEEDED(HandleProperty(code, 0, nullptr)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GenericDevice::SetProperty(LONG code, VARIANT value) { return HandleProperty(code, 1, &value); }

HRESULT GenericDevice::GetProperty(LONG code, VARIANT* value) {
    if (!value) {
        // Asking is harmless; only a read needs somewhere to write.
        HRESULT known = HandleProperty(code, 0, nullptr);
        return FAILED(known) ? known : E_POINTER;
    }
    return HandleProperty(code, 2, value);
}

HRESULT GenericDevice::SupportsCommand(LONG code, VARIANT_BOOL* supported) {
    if (!supported) return E_POINTER;
    *supported = HandleCommand(code, false) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT GenericDevice::ExecuteCommand(LONG code) {
    LAMBDA10_COM_TRY
    // A restart needs a running device: on a stopped one it would start it for owner
    // 0, which no stop by the real owner then matches, and the device would leak.
    if (code == kRestartCommand && !initialized_) return ResultNotInitialized;
    return HandleCommand(code, true) ? S_OK : ResultUnknownCode;
    LAMBDA10_COM_CATCH
}

bool GenericDevice::HandleCommand(LONG code, bool perform) {
    switch (code) {
    case 1:
        if (perform) ReadSettingsIntoFields();
        return true;
    case kRestartCommand:
        if (perform && initialized_) {
            LONG owner = owner_;
            Uninitialize(VARIANT_TRUE, owner);
            Initialize(owner);
        }
        return true;
    case 4:
        if (perform) RebuildSettingsText();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------
// Component management

void GenericDevice::EnsureComponentEntry(LONG typeCode) { entries_.try_emplace(typeCode); }

void GenericDevice::SetComponentEnabled(LONG typeCode, bool enabled) {
    auto it = entries_.find(typeCode);
    if (it != entries_.end()) it->second.flags.disabled = !enabled;
}

ComPtr<IComponent> GenericDevice::AddComponent(REFCLSID clsid, LONG typeCode, const wchar_t* name,
                                               const wchar_t* typeName, bool ensureEntry, bool wantReference) {
    if (ensureEntry) EnsureComponentEntry(typeCode);
    auto it = entries_.find(typeCode);
    if (it == entries_.end()) return nullptr;
    bool enabled = !it->second.flags.disabled;
    bool present = !it->second.flags.absent;
    bool emulating = deviceFlags_.emulate;
    if (!createAll_ && !(present && (enabled || emulating))) return nullptr;

    ComPtr<IComponent> component;
    if (FAILED(CoCreateInstance(clsid, nullptr, kCreateContext, __uuidof(IComponent),
                                reinterpret_cast<void**>(component.GetAddressOf()))) ||
        !component)
        return nullptr;
    Bstr nameText(name ? name : L"");
    Bstr typeNameText(typeName ? typeName : L"");
    if (FAILED(component->Attach(Self(), nextIdentifier_, typeCode))) return nullptr;
    if (FAILED(component->SetName(nameText.Get()))) return nullptr;
    if (FAILED(component->SetTypeName(typeNameText.Get()))) return nullptr;
    if (FAILED(PushEmulation(component.Get()))) return nullptr;

    // The entry may have been touched by a callback; look it up again.
    EnsureComponentEntry(typeCode);
    components_.push_back(component);
    entries_[typeCode].index = nextIdentifier_;
    ++nextIdentifier_;
    return wantReference ? component : nullptr;
}

void GenericDevice::ResetComponents() {
    nextIdentifier_ = 0;
    std::vector<ComPtr<IComponent>> released;
    released.swap(components_);
    for (auto& [typeCode, entry] : entries_) entry.index = -1;
    released.clear();
}

HRESULT GenericDevice::PushEmulation(IComponent* component) {
    if (!component) return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = deviceFlags_.emulate ? -1 : 0;
    return component->SetProperty(PropComponentEmulation, value);
}

std::map<LONG, GenericDevice::SavedComponent> GenericDevice::SaveComponentState() {
    std::map<LONG, SavedComponent> saved;
    std::vector<ComPtr<IComponent>> components = components_;
    for (size_t i = 0; i < components.size(); ++i) {
        const ComPtr<IComponent>& component = components[i];
        if (!component) continue;
        LONG typeCode = 0;
        if (FAILED(GetComponentTypeCode(static_cast<LONG>(i), &typeCode))) continue;
        SavedComponent record;
        Bstr name, settings;
        if (SUCCEEDED(component->GetName(name.Out()))) record.name = name.Text();
        if (SUCCEEDED(component->GetSettings(settings.Out()))) record.settings = settings.Text();
        VARIANT_BOOL reserved = 0, initialized = 0;
        record.reserved = SUCCEEDED(component->IsReserved(&reserved)) && reserved;
        record.initialized = SUCCEEDED(component->IsInitialized(&initialized)) && initialized;
        if (record.reserved || record.initialized) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(component->GetProperty(PropComponentOwner, &value))) ToInt32(value, &record.owner);
            VariantClear(&value);
        }
        saved[typeCode] = std::move(record);
    }
    return saved;
}

void GenericDevice::RestoreComponentState(const std::map<LONG, SavedComponent>& saved) {
    for (const auto& [typeCode, record] : saved) {
        LONG index = -1;
        if (FAILED(GetComponentIndex(typeCode, &index))) continue;
        Bstr name(record.name), settings(record.settings);
        SetComponentName(index, name.Get());
        SetComponentSettings(index, settings.Get(), VARIANT_FALSE);
        ExecuteComponentCommand(index, kComponentReadSettingsCommand);
        if (record.reserved) ReserveComponent(index, record.owner);
        if (record.initialized) InitializeComponent(index, record.owner);
    }
}

void GenericDevice::AddFallbackComponent() {
    ComPtr<IComponent> component;
    if (FAILED(CoCreateInstance(CLSID_PlaceholderComponent, nullptr, kCreateContext, __uuidof(IComponent),
                                reinterpret_cast<void**>(component.GetAddressOf()))) ||
        !component)
        return;
    EnsureComponentEntry(kFallbackTypeCode);
    components_.push_back(component);
    entries_[kFallbackTypeCode].index = nextIdentifier_;
    ++nextIdentifier_;
}

HRESULT GenericDevice::ComponentAt(LONG index, ComPtr<IComponent>* out) const {
    if (index < 0 || static_cast<size_t>(index) >= components_.size() || !components_[index])
        return ResultBadComponentIndex;
    *out = components_[index];
    return S_OK;
}

HRESULT GenericDevice::GetComponentCount(LONG* count) {
    if (!count) return E_POINTER;
    if (!initialized_) {
        *count = 0;
        return ResultNotInitialized;
    }
    *count = static_cast<LONG>(components_.size());
    return S_OK;
}

HRESULT GenericDevice::GetComponentTypeCode(LONG index, LONG* typeCode) {
    if (!typeCode) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= components_.size()) return ResultBadComponentIndex;
    // Several entries may name the same position; the highest type code wins.
    bool found = false;
    LONG result = 0;
    for (const auto& [code, entry] : entries_) {
        if (entry.index == index) {
            result = code;
            found = true;
        }
    }
    if (!found) return ResultBadComponentIndex;
    *typeCode = result;
    return S_OK;
}

HRESULT GenericDevice::GetComponentIndex(LONG typeCode, LONG* index) {
    if (!index) return E_POINTER;
    auto it = entries_.find(typeCode);
    if (it == entries_.end() || it->second.index < 0) return ResultBadComponentIndex;
    *index = it->second.index;
    return S_OK;
}

HRESULT GenericDevice::SetComponentOperationFlags(LONG typeCode, VARIANT value) {
    LAMBDA10_COM_TRY
    auto it = entries_.find(typeCode);
    if (it == entries_.end()) return ResultUnknownTypeCode;
    LONG packed = 0;
    if (!HasValue(value) || !ToInt32(value, &packed)) return ResultInvalidValue;
    it->second.flags = OperationFlags::Unpack(packed);
    RebuildSettingsText();
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT GenericDevice::GetComponentOperationFlags(LONG typeCode, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    value->vt = VT_I4;
    auto it = entries_.find(typeCode);
    if (it != entries_.end()) {
        value->lVal = it->second.flags.Pack();
        return S_OK;
    }
    OperationFlags unknown;
    unknown.absent = true;
    unknown.disabled = true;
    unknown.emulate = deviceFlags_.emulate;
    value->lVal = unknown.Pack();
    return ResultUnknownTypeCode;
}

HRESULT GenericDevice::GetComponent(LONG index, IComponent** component) {
    if (!component) return E_POINTER;
    ComPtr<IComponent> found;
    RETURN_IF_FAILED(ComponentAt(index, &found));
    *component = found.Detach();
    return S_OK;
}

HRESULT GenericDevice::GetComponentByTypeCode(LONG typeCode, IComponent** component) {
    if (!component) return E_POINTER;
    if (!initialized_) return ResultNotInitialized;
    auto it = entries_.find(typeCode);
    if (it == entries_.end() || it->second.index < 0) return ResultBadComponentIndex;
    ComPtr<IComponent> found;
    RETURN_IF_FAILED(ComponentAt(it->second.index, &found));
    *component = found.Detach();
    return S_OK;
}

HRESULT GenericDevice::GetComponentIdentity(LONG index, BSTR* name, BSTR* description, BSTR* settings,
                                            LONG* typeCode) {
    if (!name || !description || !settings || !typeCode) return E_POINTER;
    if (!initialized_) return ResultNotInitialized;
    ComPtr<IComponent> component;
    RETURN_IF_FAILED(ComponentAt(index, &component));
    *name = *description = *settings = nullptr;
    HRESULT hr = GetComponentName(index, name);
    if (SUCCEEDED(hr)) hr = GetComponentDescription(index, description);
    if (SUCCEEDED(hr)) hr = GetComponentSettings(index, settings);
    if (SUCCEEDED(hr)) hr = GetComponentTypeCode(index, typeCode);
    if (FAILED(hr)) DropTexts({name, description, settings});
    return hr;
}

HRESULT GenericDevice::SetComponentIdentity(LONG index, BSTR name, BSTR description, BSTR settings) {
    if (!initialized_) return ResultNotInitialized;
    ComPtr<IComponent> component;
    RETURN_IF_FAILED(ComponentAt(index, &component));
    RETURN_IF_FAILED(SetComponentName(index, name));
    RETURN_IF_FAILED(SetComponentDescription(index, description));
    return SetComponentSettings(index, settings, VARIANT_FALSE);
}

// ---------------------------------------------------------------------------------
// Forwarding to one component. The component is held for the length of the call,
// so a callback that changes the list cannot pull it away underneath.

#define FORWARD(index, call)                               \
    do {                                                   \
        ComPtr<IComponent> c_;                             \
        RETURN_IF_FAILED(ComponentAt((index), &c_));       \
        return c_->call;                                   \
    } while (0)

#define FORWARD_OUT(out, index, call)                      \
    do {                                                   \
        if (!(out)) return E_POINTER;                      \
        FORWARD(index, call);                              \
    } while (0)

#define FORWARD_INITIALIZED(index, call)                   \
    do {                                                   \
        ComPtr<IComponent> c_;                             \
        RETURN_IF_FAILED(ComponentAt((index), &c_));       \
        if (!initialized_) return ResultNotInitialized;    \
        return c_->call;                                   \
    } while (0)

HRESULT GenericDevice::ShowComponentControlPanel(LONG index) { FORWARD(index, ShowControlPanel()); }
HRESULT GenericDevice::ShowComponentSettings(LONG index) { FORWARD(index, ShowSettings()); }
HRESULT GenericDevice::SetComponentDescription(LONG index, BSTR text) { FORWARD(index, SetDescription(text)); }
HRESULT GenericDevice::GetComponentDescription(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetDescription(text)); }
HRESULT GenericDevice::SetComponentName(LONG index, BSTR text) { FORWARD(index, SetName(text)); }
HRESULT GenericDevice::GetComponentName(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetName(text)); }
HRESULT GenericDevice::SetComponentSettings(LONG index, BSTR text, VARIANT_BOOL apply) {
    FORWARD(index, SetSettings(text, apply));
}
HRESULT GenericDevice::GetComponentSettings(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetSettings(text)); }
HRESULT GenericDevice::ApplyComponentStoredSettings(LONG index) { FORWARD(index, ApplyStoredSettings()); }
HRESULT GenericDevice::GetComponentTypeName(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetTypeName(text)); }
HRESULT GenericDevice::SetComponentTypeName(LONG index, BSTR text) { FORWARD(index, SetTypeName(text)); }
HRESULT GenericDevice::GetComponentTypeLabel(LONG index, BSTR* text) { FORWARD_OUT(text, index, GetTypeLabel(text)); }
HRESULT GenericDevice::SetComponentTypeLabel(LONG index, BSTR text) { FORWARD(index, SetTypeLabel(text)); }
HRESULT GenericDevice::GetComponentVendorName(LONG index, BSTR* text) {
    FORWARD_OUT(text, index, GetVendorName(text));
}
HRESULT GenericDevice::SetComponentVendorName(LONG index, BSTR text) { FORWARD(index, SetVendorName(text)); }
HRESULT GenericDevice::GetComponentTag(LONG index, BSTR* text) { FORWARD(index, GetTag(text)); }
HRESULT GenericDevice::SetComponentTag(LONG index, BSTR text) { FORWARD(index, SetTag(text)); }
HRESULT GenericDevice::ReserveComponent(LONG index, LONG owner) { FORWARD_INITIALIZED(index, Reserve(owner)); }
HRESULT GenericDevice::UnreserveComponent(LONG index, LONG owner) { FORWARD_INITIALIZED(index, Unreserve(owner)); }
HRESULT GenericDevice::InitializeComponent(LONG index, LONG owner) { FORWARD_INITIALIZED(index, Initialize(owner)); }
HRESULT GenericDevice::UninitializeComponent(LONG index, VARIANT_BOOL save, LONG owner) {
    FORWARD_INITIALIZED(index, Uninitialize(save, owner));
}
HRESULT GenericDevice::IsComponentReserved(LONG index, VARIANT_BOOL* reserved) {
    FORWARD_OUT(reserved, index, IsReserved(reserved));
}
HRESULT GenericDevice::IsComponentInitialized(LONG index, VARIANT_BOOL* initialized) {
    FORWARD_OUT(initialized, index, IsInitialized(initialized));
}
HRESULT GenericDevice::GetComponentStatusFlag(LONG index, VARIANT_BOOL* flag) { FORWARD(index, GetStatusFlag(flag)); }
HRESULT GenericDevice::ComponentReserved34(LONG index) { FORWARD(index, Reserved34()); }
HRESULT GenericDevice::ReinitializeComponent(LONG index, LONG owner) { FORWARD(index, Reinitialize(owner)); }
HRESULT GenericDevice::GetComponentInstanceId(LONG index, BSTR* id) { FORWARD(index, GetInstanceId(id)); }
HRESULT GenericDevice::SetComponentInstanceId(LONG index, BSTR id) { FORWARD(index, SetInstanceId(id)); }
HRESULT GenericDevice::ComponentDebugDump(LONG index, LONG value, void* data) {
    FORWARD(index, CmpDebugDump(value, data));
}
HRESULT GenericDevice::ComponentReserved39(LONG index, LONG value) { FORWARD(index, Reserved39(value)); }
HRESULT GenericDevice::ComponentSupportsProperty(LONG index, LONG code, VARIANT_BOOL* supported) {
    FORWARD(index, SupportsProperty(code, supported));
}
HRESULT GenericDevice::SetComponentProperty(LONG index, LONG code, VARIANT value) {
    FORWARD(index, SetProperty(code, value));
}
HRESULT GenericDevice::GetComponentProperty(LONG index, LONG code, VARIANT* value) {
    FORWARD(index, GetProperty(code, value));
}
HRESULT GenericDevice::ComponentSupportsCommand(LONG index, LONG code, VARIANT_BOOL* supported) {
    FORWARD(index, SupportsCommand(code, supported));
}
HRESULT GenericDevice::ExecuteComponentCommand(LONG index, LONG code) { FORWARD(index, ExecuteCommand(code)); }
HRESULT GenericDevice::IsComponentAvailable(LONG index, VARIANT_BOOL* available) {
    FORWARD(index, IsAvailable(available));
}
HRESULT GenericDevice::StoreComponentSettings(LONG index) { FORWARD(index, StoreSettings()); }

HRESULT GenericDevice::Reserved62(LONG, LONG) { return E_NOTIMPL; }
HRESULT GenericDevice::Reserved63(LONG) { return E_NOTIMPL; }
HRESULT GenericDevice::Reserved66(void* data) { return data ? E_NOTIMPL : E_POINTER; }
HRESULT GenericDevice::Reserved70() { return E_NOTIMPL; }
HRESULT GenericDevice::Reserved71() { return E_NOTIMPL; }

// ---------------------------------------------------------------------------------
// IDeviceAux and the framework table's placeholders

HRESULT GenericDevice::AuxReserved3() { return E_NOTIMPL; }

HRESULT GenericDevice::DispatchGetTypeInfoCount(UINT*) { return S_OK; }
HRESULT GenericDevice::DispatchGetTypeInfo(UINT, LCID, ITypeInfo**) { return S_OK; }
HRESULT GenericDevice::DispatchGetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return S_OK; }
HRESULT GenericDevice::DispatchInvoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return S_OK;
}

// The framework's destructor slot: the object is destroyed by its last Release only.
HRESULT GenericDevice::FrameworkDestroy() { return E_NOTIMPL; }

}  // namespace lambda10
