// The device's components: entries by type code, creation and attachment, the saved
// state kept across a restart, and the host's questions about them by index and type code.
#include "device/GenericDevice.h"
#include "device/GenericDeviceHelpers.h"

#include <new>
#include <utility>

#include "contract/ResultCodes.h"
#include "support/Text.h"

namespace lambda10 {

using device_detail::DropTexts;

// ---------------------------------------------------------------------------------
// Component management

void GenericDevice::EnsureComponentEntry(LONG typeCode) { entries_.try_emplace(typeCode); }

// Only an existing entry is changed: an unknown type code is ignored and no entry is made for it.
// The entry keeps the inverse of the argument in its disabled flag.
void GenericDevice::SetComponentEnabled(LONG typeCode, bool enabled) {
    auto it = entries_.find(typeCode);
    if (it != entries_.end()) it->second.flags.disabled = !enabled;
}

// Creates one component for a type code, attaches it and appends it to the list. It returns null
// on any failure, when the entry's flags skip it, and also on success when wantReference is false,
// so a null result does not by itself mean failure.
ComPtr<IComponent> GenericDevice::AddComponent(REFCLSID clsid, LONG typeCode, const wchar_t* name,
                                               const wchar_t* typeName, bool ensureEntry, bool wantReference) {
    if (ensureEntry) EnsureComponentEntry(typeCode);
    auto it = entries_.find(typeCode);
    if (it == entries_.end()) return nullptr;
    bool enabled = !it->second.flags.disabled;
    bool present = !it->second.flags.absent;
    bool emulating = deviceFlags_.emulate;
    // With createAll_ every entry is built. Otherwise the entry must be present and either enabled
    // or on an emulating device. For example, present but disabled on an emulating device is
    // built; absent is skipped unless createAll_ is set.
    if (!createAll_ && !(present && (enabled || emulating))) return nullptr;

    ComPtr<IComponent> component;
    if (FAILED(CoCreateInstance(clsid, nullptr, kCreateContext, __uuidof(IComponent),
                                reinterpret_cast<void**>(component.GetAddressOf()))) ||
        !component)
        return nullptr;
    // A null name or type name is sent as empty text rather than as a null string.
    Bstr nameText(name ? name : L"");
    Bstr typeNameText(typeName ? typeName : L"");
    // The component is attached with the identifier it is about to take. If this step or any later
    // one fails, nothing is appended and nextIdentifier_ stays unchanged, so the next component
    // reuses that identifier; the local reference releases the object.
    if (FAILED(component->Attach(Self(), nextIdentifier_, typeCode))) return nullptr;
    if (FAILED(component->SetName(nameText.Get()))) return nullptr;
    if (FAILED(component->SetTypeName(typeNameText.Get()))) return nullptr;
    if (FAILED(PushEmulation(component.Get()))) return nullptr;

    // The entry may have been touched by a callback; look it up again.
    EnsureComponentEntry(typeCode);
    // The append, the entry's index and the increment happen only after every setup call has
    // succeeded. As a result, a failed component never holds a position or an identifier.
    components_.push_back(component);
    entries_[typeCode].index = nextIdentifier_;
    ++nextIdentifier_;
    return wantReference ? component : nullptr;
}

void GenericDevice::ResetComponents() {
    // The units of the run before stop as they go: left running, they would go on
    // driving the port this connect let go of.
    LetUnitsGo(VARIANT_FALSE);
}

// The emulation switch is sent as a 16-bit integer, -1 for on and 0 for off, which is the form of
// a VARIANT_BOOL.
HRESULT GenericDevice::PushEmulation(IComponent* component) {
    if (!component) return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I2;
    // A port that fell back to emulation (a parallel one does so without the device's
    // flag) reaches no controller either: its units emulate for this run.
    value.iVal = deviceFlags_.emulate || connected_.emulated ? -1 : 0;
    return component->SetProperty(PropComponentEmulation, value);
}

// Builds a snapshot keyed by type code. The list is copied first, so a component callback that
// changes components_ cannot disturb the loop.
std::map<LONG, GenericDevice::SavedComponent> GenericDevice::SaveComponentState() {
    std::map<LONG, SavedComponent> saved;
    std::vector<ComPtr<IComponent>> components = components_;
    for (size_t i = 0; i < components.size(); ++i) {
        const ComPtr<IComponent>& component = components[i];
        if (!component) continue;
        LONG typeCode = 0;
        // A position that no entry names is left out of the snapshot.
        if (FAILED(GetComponentTypeCode(static_cast<LONG>(i), &typeCode))) continue;
        SavedComponent record;
        Bstr name, settings;
        // A getter that fails leaves its text empty in the record; it does not drop the record.
        if (SUCCEEDED(component->GetName(name.Out()))) record.name = name.Text();
        if (SUCCEEDED(component->GetSettings(settings.Out()))) record.settings = settings.Text();
        VARIANT_BOOL reserved = 0, initialized = 0;
        // A state counts only if the call succeeds and reports a nonzero value.
        record.reserved = SUCCEEDED(component->IsReserved(&reserved)) && reserved;
        record.initialized = SUCCEEDED(component->IsInitialized(&initialized)) && initialized;
        // The owner is read only for a component that is reserved or initialized; otherwise
        // record.owner keeps its default.
        if (record.reserved || record.initialized) {
            VARIANT value;
            VariantInit(&value);
            // If the property cannot be converted to a 32-bit integer, the owner stays at its
            // default. VariantClear releases whatever the property returned.
            if (SUCCEEDED(component->GetProperty(PropComponentOwner, &value))) ToInt32(value, &record.owner);
            VariantClear(&value);
        }
        saved[typeCode] = std::move(record);
    }
    return saved;
}

// Each saved type code is looked up again, so a component that moved to another position still
// gets its own record. Type codes with no current component are skipped. Every call's result is
// ignored, and the settings are set without being applied before the read-settings command runs.
void GenericDevice::RestoreComponentState(const std::map<LONG, SavedComponent>& saved) {
    for (const auto& [typeCode, record] : saved) {
        LONG index = -1;
        if (FAILED(GetComponentIndex(typeCode, &index))) continue;
        Bstr name(record.name), settings(record.settings);
        SetComponentName(index, name.Get());
        SetComponentSettings(index, settings.Get(), VARIANT_FALSE);
        ExecuteComponentCommand(index, kComponentReadSettingsCommand);
        // A unit may run without an owner (let go of while initialized): it is started
        // for owner 0 and let go of again, so it ends as the one before it stood.
        if (record.reserved || record.initialized) ReserveComponent(index, record.owner);
        if (record.initialized) InitializeComponent(index, record.owner);
        if (record.initialized && !record.reserved) UnreserveComponent(index, record.owner);
    }
}

// The placeholder bypasses AddComponent's flag check, attach, naming and emulation push. A
// creation failure returns silently, with no entry made.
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

// Fails on an out-of-range position or an empty slot, leaving out untouched. out is not checked
// here; every caller passes a local.
HRESULT GenericDevice::ComponentAt(LONG index, ComPtr<IComponent>* out) const {
    if (index < 0 || static_cast<size_t>(index) >= components_.size() || !components_[index])
        return ResultBadComponentIndex;
    *out = components_[index];
    return S_OK;
}

HRESULT GenericDevice::GetComponentCount(LONG* count) {
    if (!count) return E_POINTER;
    // The count is zeroed before the error, so a caller that ignores the result reads 0.
    if (!Initialized()) {
        *count = 0;
        return ResultNotInitialized;
    }
    *count = static_cast<LONG>(components_.size());
    return S_OK;
}

// Reverse lookup, linear over all entries. Unlike most queries here, it does not require the
// device to be initialized.
HRESULT GenericDevice::GetComponentTypeCode(LONG index, LONG* typeCode) {
    if (!typeCode) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= components_.size()) return ResultBadComponentIndex;
    // Several entries may name the same position; the highest type code wins.
    bool found = false;
    LONG result = 0;
    // The map iterates in ascending type-code order, so the last match is the highest. For
    // example, codes 3 and 7 both naming position 2 yield 7.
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
    // An entry whose index is below zero has no component and is reported like a missing one.
    if (it == entries_.end() || it->second.index < 0) return ResultBadComponentIndex;
    *index = it->second.index;
    return S_OK;
}

// Replaces all of an existing entry's flags at once and then regenerates the settings text. An
// unknown type code gets no entry made for it.
HRESULT GenericDevice::SetComponentOperationFlags(LONG typeCode, VARIANT value) {
    LAMBDA10_COM_TRY
    auto it = entries_.find(typeCode);
    if (it == entries_.end()) return ResultUnknownTypeCode;
    LONG packed = 0;
    if (!ToInt32(value, &packed)) return ResultInvalidValue;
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
    // For an unknown type code the caller still receives usable flags, absent and disabled with
    // the device's emulation flag, alongside the error code.
    OperationFlags unknown;
    unknown.absent = true;
    unknown.disabled = true;
    unknown.emulate = deviceFlags_.emulate;
    value->lVal = unknown.Pack();
    return ResultUnknownTypeCode;
}

// Does not require initialization, unlike GetComponentByTypeCode. Detach hands the caller the
// reference that the local held.
HRESULT GenericDevice::GetComponent(LONG index, IComponent** component) {
    if (!component) return E_POINTER;
    ComPtr<IComponent> found;
    RETURN_IF_FAILED(ComponentAt(index, &found));
    *component = found.Detach();
    return S_OK;
}

HRESULT GenericDevice::GetComponentByTypeCode(LONG typeCode, IComponent** component) {
    if (!component) return E_POINTER;
    if (!Initialized()) return ResultNotInitialized;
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
    if (!Initialized()) return ResultNotInitialized;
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

// Stops at the first failure; earlier changes stay in place. The settings are stored without being
// applied.
HRESULT GenericDevice::SetComponentIdentity(LONG index, BSTR name, BSTR description, BSTR settings) {
    if (!Initialized()) return ResultNotInitialized;
    ComPtr<IComponent> component;
    RETURN_IF_FAILED(ComponentAt(index, &component));
    RETURN_IF_FAILED(SetComponentName(index, name));
    RETURN_IF_FAILED(SetComponentDescription(index, description));
    return SetComponentSettings(index, settings, VARIANT_FALSE);
}

}  // namespace lambda10
