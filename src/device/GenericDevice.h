// The device framework base: identity, settings text, lifecycle, component
// management and the host's IDevice / IDeviceAux / IDeviceAutomation tables. The
// concrete device adds its COM identity, its own settings fields, the connect and
// disconnect hooks and the creation of its components.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "component/UnitHost.h"
#include "contract/ComponentInterfaces.h"
#include "contract/Controller.h"
#include "diagnostics/DebugLog.h"
#include "diagnostics/Trace.h"
#include "contract/DeviceInterfaces.h"
#include "contract/PropertyCodes.h"
#include "support/OperationFlags.h"
#include "support/SettingsString.h"
#include "support/ComSupport.h"
#include "support/SinkList.h"

namespace lambda10 {

// Command codes the device uses on its components.
constexpr LONG kComponentReadSettingsCommand = 1;
constexpr LONG kComponentStartCommand = 6;

// The device's own command that stops and starts it again for its owner.
constexpr LONG kRestartCommand = 3;

// The owner the device uses for itself when it has to initialize to configure.
constexpr LONG kConfigureOwner = 99;

// Class context for every object the device creates: in-process server and handler,
// local and remote server.
constexpr DWORD kCreateContext = 0x17;

// Shows the device's configuration dialog over the active window. The dialog sits a
// layer above the device; the module hands it to each device it makes.
using ConfigurationDialog = HRESULT (*)(IDevice* device);

struct ComponentEntry {
    OperationFlags flags;
    LONG index = -1;  // place in the component list; -1: no component
};

class GenericDevice : public IDevice, public IDeviceAux, public IDeviceAutomation, public IUnitHost {
public:
    // The device's life. Stopped: its fields are what the host said last, for the next
    // start. Starting: a start (Initialize, ApplyConfiguration, a restart) connects and
    // makes the units. Running: connected; what is in effect (the port, the controller
    // connected to) is what the start took, and stays so until the next start or stop,
    // whatever the host says in between.
    enum class Phase { Stopped, Starting, Running };

    // What a concrete device is called and starts with.
    struct Identity {
        const wchar_t* name;
        const wchar_t* description;
        const wchar_t* defaultSettings;
        const wchar_t* classIdText;
        const wchar_t* vendorName;
        const wchar_t* modelName;
    };

    // IDevice
    HRESULT STDMETHODCALLTYPE Reserved3() override;
    HRESULT STDMETHODCALLTYPE Configure(LONG value) override;
    HRESULT STDMETHODCALLTYPE ShowComponentControlPanel(LONG index) override;
    HRESULT STDMETHODCALLTYPE ShowComponentSettings(LONG index) override;
    HRESULT STDMETHODCALLTYPE GetIdentity(BSTR* name, BSTR* description, BSTR* settings, BSTR* comment,
                                          LONG* count) override;
    HRESULT STDMETHODCALLTYPE SetIdentity(BSTR name, BSTR description, BSTR settings, BSTR comment) override;
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE SetName(BSTR name) override;
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override;
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) override;
    HRESULT STDMETHODCALLTYPE GetSettings(BSTR* settings) override;
    HRESULT STDMETHODCALLTYPE SetSettings(BSTR settings) override;
    HRESULT STDMETHODCALLTYPE GetComment(BSTR* comment) override;
    HRESULT STDMETHODCALLTYPE SetComment(BSTR comment) override;
    HRESULT STDMETHODCALLTYPE ApplyConfiguration() override;
    HRESULT STDMETHODCALLTYPE StoreSettings() override;
    HRESULT STDMETHODCALLTYPE GetClassIdText(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE GetInstanceId(BSTR* id) override;
    HRESULT STDMETHODCALLTYPE SetInstanceId(BSTR id) override;
    HRESULT STDMETHODCALLTYPE GetVendorName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetModelName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetConnection(LONG* number, IUnknown** port) override;
    HRESULT STDMETHODCALLTYPE SetOperationFlags(VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetOperationFlags(VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetComponentCount(LONG* count) override;
    HRESULT STDMETHODCALLTYPE GetComponentIdentity(LONG index, BSTR* name, BSTR* description, BSTR* settings,
                                                   LONG* typeCode) override;
    HRESULT STDMETHODCALLTYPE SetComponentIdentity(LONG index, BSTR name, BSTR description, BSTR settings) override;
    HRESULT STDMETHODCALLTYPE GetComponent(LONG index, IComponent** component) override;
    HRESULT STDMETHODCALLTYPE GetComponentByTypeCode(LONG typeCode, IComponent** component) override;
    HRESULT STDMETHODCALLTYPE SetComponentDescription(LONG index, BSTR text) override;
    HRESULT STDMETHODCALLTYPE GetComponentDescription(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetComponentName(LONG index, BSTR text) override;
    HRESULT STDMETHODCALLTYPE GetComponentName(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetComponentSettings(LONG index, BSTR text, VARIANT_BOOL apply) override;
    HRESULT STDMETHODCALLTYPE GetComponentSettings(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE ApplyComponentStoredSettings(LONG index) override;
    HRESULT STDMETHODCALLTYPE GetComponentTypeName(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetComponentTypeName(LONG index, BSTR text) override;
    HRESULT STDMETHODCALLTYPE GetComponentTypeLabel(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetComponentTypeLabel(LONG index, BSTR text) override;
    HRESULT STDMETHODCALLTYPE GetComponentVendorName(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetComponentVendorName(LONG index, BSTR text) override;
    HRESULT STDMETHODCALLTYPE GetComponentTag(LONG index, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetComponentTag(LONG index, BSTR text) override;
    HRESULT STDMETHODCALLTYPE ReserveComponent(LONG index, LONG owner) override;
    HRESULT STDMETHODCALLTYPE UnreserveComponent(LONG index, LONG owner) override;
    HRESULT STDMETHODCALLTYPE InitializeComponent(LONG index, LONG owner) override;
    HRESULT STDMETHODCALLTYPE UninitializeComponent(LONG index, VARIANT_BOOL save, LONG owner) override;
    HRESULT STDMETHODCALLTYPE IsComponentReserved(LONG index, VARIANT_BOOL* reserved) override;
    HRESULT STDMETHODCALLTYPE IsComponentInitialized(LONG index, VARIANT_BOOL* initialized) override;
    HRESULT STDMETHODCALLTYPE GetComponentStatusFlag(LONG index, VARIANT_BOOL* flag) override;
    HRESULT STDMETHODCALLTYPE ComponentReserved34(LONG index) override;
    HRESULT STDMETHODCALLTYPE ReinitializeComponent(LONG index, LONG owner) override;
    HRESULT STDMETHODCALLTYPE GetComponentTypeCode(LONG index, LONG* typeCode) override;
    HRESULT STDMETHODCALLTYPE GetComponentIndex(LONG typeCode, LONG* index) override;
    HRESULT STDMETHODCALLTYPE SetComponentOperationFlags(LONG typeCode, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetComponentOperationFlags(LONG typeCode, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetComponentInstanceId(LONG index, BSTR* id) override;
    HRESULT STDMETHODCALLTYPE SetComponentInstanceId(LONG index, BSTR id) override;
    HRESULT STDMETHODCALLTYPE Reserved62(LONG a, LONG b) override;
    HRESULT STDMETHODCALLTYPE Reserved63(LONG a) override;
    HRESULT STDMETHODCALLTYPE ComponentDebugDump(LONG index, LONG value, void* data) override;
    HRESULT STDMETHODCALLTYPE ComponentReserved39(LONG index, LONG value) override;
    HRESULT STDMETHODCALLTYPE Reserved66(void* data) override;
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override;
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override;
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override;
    HRESULT STDMETHODCALLTYPE Reserved70() override;
    HRESULT STDMETHODCALLTYPE Reserved71() override;
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override;
    HRESULT STDMETHODCALLTYPE ComponentSupportsProperty(LONG index, LONG code, VARIANT_BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE SetComponentProperty(LONG index, LONG code, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE GetComponentProperty(LONG index, LONG code, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE ComponentSupportsCommand(LONG index, LONG code, VARIANT_BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE ExecuteComponentCommand(LONG index, LONG code) override;
    HRESULT STDMETHODCALLTYPE IsComponentAvailable(LONG index, VARIANT_BOOL* available) override;
    // Shared by IDevice (83, 84) and IDeviceAutomation (7, 8): same signatures, one body.
    HRESULT STDMETHODCALLTYPE RegisterSink(LONG* cookie, LONG value, IUnknown* sink) override;
    HRESULT STDMETHODCALLTYPE UnregisterSink(LONG cookie) override;

    // IDeviceAux
    HRESULT STDMETHODCALLTYPE AuxReserved3() override;

    // IDeviceAutomation
    HRESULT STDMETHODCALLTYPE DispatchGetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE DispatchGetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                                    DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE DispatchInvoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                             VARIANT* result, EXCEPINFO* exception, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE FrameworkDestroy() override;
    HRESULT STDMETHODCALLTYPE ShowConfiguration(LONG value) override;
    HRESULT STDMETHODCALLTYPE StoreComponentSettings(LONG index) override;
    HRESULT STDMETHODCALLTYPE PushEmulation(IComponent* component) override;
    HRESULT STDMETHODCALLTYPE OnStart() override;
    HRESULT STDMETHODCALLTYPE Connect() override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;

    // IUnitHost (the driver's own units only)
    LONG STDMETHODCALLTYPE ConnectedModel() override;
    HRESULT STDMETHODCALLTYPE AnchorUnit(IUnitAnchor** anchor) override;

    // Read-only views for the concrete device and its tests.
    Phase CurrentPhase() const noexcept { return phase_; }
    bool Initialized() const noexcept { return phase_ != Phase::Stopped; }
    LONG Owner() const noexcept { return owner_; }
    const std::wstring& SettingsText() const noexcept { return settingsText_; }
    const OperationFlags& DeviceFlags() const noexcept { return deviceFlags_; }
    const std::map<LONG, ComponentEntry>& ComponentEntries() const noexcept { return entries_; }
    LONG ConnectionType() const noexcept { return connectionType_; }
    DebugLog& Log() noexcept { return debugLog_; }

    // The dialog Configure shows; without one (a device made outside the module)
    // Configure shows nothing and goes on to apply the configuration.
    void SetConfigurationDialog(ConfigurationDialog dialog) noexcept { configurationDialog_ = dialog; }

    // Property and command dispatch (operation 1 set, 2 get, anything else: ask).
    virtual HRESULT HandleProperty(LONG code, int operation, VARIANT* value) = 0;
    bool HandleCommand(LONG code, bool perform);

    // Component management.
    void EnsureComponentEntry(LONG typeCode);
    void SetComponentEnabled(LONG typeCode, bool enabled);
    ComPtr<IComponent> AddComponent(REFCLSID clsid, LONG typeCode, const wchar_t* name, const wchar_t* typeName,
                                    bool ensureEntry, bool wantReference);
    void ResetComponents();
    struct SavedComponent {
        std::wstring name;
        std::wstring settings;
        LONG owner = 0;
        bool reserved = false;
        bool initialized = false;
    };
    std::map<LONG, SavedComponent> SaveComponentState();
    void RestoreComponentState(const std::map<LONG, SavedComponent>& saved);
    void AddFallbackComponent();

    // The settings text's component entries ("@@CMPINFO_NN:type|flags").
    void ReadComponentEntries(const std::wstring& text);
    // The value of every numbered component entry key in `text`, by its number text.
    static std::unordered_map<std::wstring_view, std::wstring_view> ComponentEntryValues(std::wstring_view text);
    // Whether a key is "@@CMPINFO_" with a number and ":".
    static bool IsComponentEntryKey(std::wstring_view key) noexcept;
    // One entry's value "type|flags"; false when it is not that.
    static bool ParseComponentEntry(std::wstring_view value, LONG* typeCode, LONG* flags);
    // The value written for a type code and its packed flags.
    static std::wstring ComponentEntryText(LONG typeCode, LONG flags);
    std::wstring BuildComponentEntries() const;
    static std::wstring ComponentEntryKey(size_t n);

protected:
    explicit GenericDevice(const Identity& identity);
    virtual ~GenericDevice();

    IDevice* Self() noexcept { return static_cast<IDevice*>(this); }

    // The concrete device's binding table (rows point into this object).
    virtual std::vector<SettingsField> SettingsTable() = 0;
    // ApplySettings with the table, then the component entries: the text given becomes
    // the host's word (when it is given, and at command 1). Nothing else reads the text:
    // a start takes the fields as they are, so nothing older is ever read over them.
    void ReadSettingsIntoFields();
    // The whole settings text written anew from the fields.
    void RebuildSettingsText();

    // Runs the start of the last Release while the object is still whole: an
    // initialized device is uninitialized (not saving) before it goes.
    void FinalUninitialize();
    // The emulation bit of the fields changed: the units' entries follow, and a running
    // device starts again so that what it reports is what the port does.
    HRESULT EmulationChanged();

    // What a connect put in effect, until the next connect or stop.
    struct Connection {
        LONG number = 0;             // the port connected to (GetConnection)
        LONG model = kUnknownModel;  // the controller connected to (the units' model)
        bool emulated = false;       // the port emulates: on request, or after it failed
    };
    Connection connected_;
    // What the last unit of each kind knew of itself (where it stands, what the host set
    // in it), for the one a later start makes; never the host's hold on it.
    std::map<LONG, SavedComponent> carried_;
    void Remember(const std::map<LONG, SavedComponent>& units);

    // A start: Initialize's (with OnStart) or ApplyConfiguration's. One that fails
    // leaves the device stopped, holding nothing but the fallback component.
    HRESULT Start(bool initializing);
    // Stop and start again for the same owner, keeping what the host left in each unit.
    HRESULT Restart();
    // The end of a run: the units stop and go, the port goes, the device is stopped.
    HRESULT EndRun(VARIANT_BOOL save);
    // Stops the units still running (each for its owner), clears their anchors and
    // releases them.
    void LetUnitsGo(VARIANT_BOOL save);

    // The component at a list position; ResultBadComponentIndex for a position outside
    // the list or one that holds no component.
    HRESULT ComponentAt(LONG index, ComPtr<IComponent>* out) const;

    // Fields (texts are owned wide strings).
    SinkList sinks_;
    std::wstring name_;
    std::wstring description_;
    std::wstring settingsText_;
    std::wstring comment_;
    std::wstring instanceId_;
    std::wstring classIdText_;
    std::wstring vendorName_;
    std::wstring modelName_;
    LONG owner_ = 0;
    LONG nextIdentifier_ = 0;
    VARIANT_BOOL createAll_ = 0;
    ComPtr<IComponent> port_;
    LONG connectionType_ = 0;
    std::vector<ComPtr<IComponent>> components_;
    OperationFlags deviceFlags_;
    std::map<LONG, ComponentEntry> entries_;
    ConfigurationDialog configurationDialog_ = nullptr;
    // One per unit attached since the units were last let go; cleared then.
    std::vector<ComPtr<UnitAnchor>> anchors_;
    // Created closed with every output off; only a diagnostic build opens it. Its own
    // destructor closes it with the device.
    DebugLog debugLog_;
    // The device's lines in the support trace, and what its failing step found (a
    // text that lives as long as the program) for the host call's "fail" line.
    trace::Subject trace_{"device"};
    const char* cause_ = nullptr;
    void Cause(const char* why) noexcept { cause_ = why; }
    HRESULT Traced(const char* call, HRESULT result) noexcept {
        const char* cause = cause_;
        cause_ = nullptr;
        return trace::Result(trace_, call, result, cause);
    }

private:
    // The host's calls, as the traced slots above run them (and as the device runs
    // them itself, untraced).
    HRESULT InitializeUntraced(LONG owner);
    HRESULT UninitializeUntraced(VARIANT_BOOL save, LONG owner);
    HRESULT ApplyConfigurationUntraced();
    HRESULT SetSettingsUntraced(BSTR settings);
    HRESULT SetOperationFlagsUntraced(const VARIANT& value);
    HRESULT SetPropertyUntraced(LONG code, VARIANT value);
    HRESULT ExecuteCommandUntraced(LONG code);

    // Written here only; the concrete device reads it.
    Phase phase_ = Phase::Stopped;
};

}  // namespace lambda10
