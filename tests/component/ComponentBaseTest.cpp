// The component base on a probe component whose hooks the test scripts: the
// reservation and initialization rules, identity texts, common properties and
// commands, sinks, the stepping list, the locked command path, host notification
// and settings, and what destruction does.
#include <thread>

#include "common/FakeDevice.h"
#include "common/TestSupport.h"
#include "component/ComponentTables.h"
#include "contract/ResultCodes.h"
#include "host/HostSettings.h"
#include "host/HostWindow.h"

namespace lambda10::testing {
namespace {

// The framework hooks named like host slots sit in a class of their own below the COM
// class, as the wheel and the shutter have them: declared in the COM class they would
// override the __stdcall slots as well, which only a 64-bit build lets pass.
class ProbeHooks : public GenericComponent {
public:
    // Each list item GoToListItem was handed, in the order the stepping list reached it; the list
    // test compares it with {4, 4}.
    std::vector<LONG> visited;
    // A null pointer gives E_POINTER; otherwise the flag is always reported as 0.
    HRESULT GetStatusFlag(VARIANT_BOOL* flag) override { return flag ? (*flag = 0, S_OK) : E_POINTER; }
    HRESULT ApplyDeferred(LONG) override { return S_OK; }
    // Records the stored value of item `index`, not the index. In the list test, item 1 is set to
    // 4.0, so each visit to item 1 appends 4.
    HRESULT GoToListItem(LONG index) override {
        visited.push_back(list_[static_cast<size_t>(index)].value);
        return S_OK;
    }

protected:
    // Protected, so only Probe builds it; the default settings text goes straight to
    // GenericComponent.
    explicit ProbeHooks(const wchar_t* defaultSettings) : GenericComponent(defaultSettings) {}
};

// RefCounted supplies the count behind LAMBDA10_IUNKNOWN. ComponentTables maps the COM slots onto
// the hooks that ProbeHooks and Probe override.
class Probe final : public ComponentTables<Probe, IComponent, IComponentAux>, public ProbeHooks, public RefCounted {
public:
    LAMBDA10_IUNKNOWN
    static const InterfaceEntry* InterfaceTable() {
        // QueryInterface answers only for the entries before LAMBDA10_INTERFACE_END. The list test
        // reaches IComponentList through the IComponentList entry here.
        static const InterfaceEntry table[] = {
            LAMBDA10_INTERFACE(Probe, IComponent),
            LAMBDA10_INTERFACE(Probe, IComponentAux),
            LAMBDA10_INTERFACE(Probe, IComponentList),
            LAMBDA10_INTERFACE_END,
        };
        return table;
    }
    // `self` gets a raw pointer so a test can script and read the fields. The returned ComPtr
    // holds the only reference, so `self` is valid only while that ComPtr lives.
    static ComPtr<IComponent> Create(Probe** self = nullptr) {
        auto* p = new Probe;
        if (self) *self = p;
        return ComPtr<IComponent>(static_cast<IComponent*>(p));
    }
    // The destruction test checks that this path leaves closesEver unchanged and gives back the
    // device references taken by Attach and RegisterSink.
    ~Probe() override { ReleaseOnDestruction(); }

    // Script.
    HRESULT openResult = S_OK;
    // Returned by ConfigureHardware. Initialize succeeds only when this is exactly S_OK.
    HRESULT configureResult = S_OK;
    // Returned by PreCheckCommand. Any value other than CommandProceed ends RunCommand before
    // bytes are built or sent.
    LONG preCheck = CommandProceed;
    // When false, BuildCommandBytes returns null, and RunCommand answers CommandNoBytes without
    // sending.
    bool buildBytes = true;
    LONG sendStatus = CommandSent;
    // Answered by NeedsReply. Together with emulation, it decides between CommandEmulated and a
    // read reply.
    bool needsReply = false;
    // Written by SendCommandBytes, so the test can see afterwards whether the command lock was
    // held during the send.
    bool lockFreeDuringSend = true;
    // Record.
    LONG value = 0;
    // Counts of hook calls made on this object. A fresh Probe starts them all at zero.
    int opens = 0, closes = 0, settles = 0, sends = 0, afters = 0;
    // Static, so the count survives the object: the destruction test reads it after c.Reset() has
    // freed the probe.
    static inline int closesEver = 0;

    // Passes an empty VARIANT and no output pointer, and returns RunCommand's status unchanged.
    LONG Run(LONG command) {
        VARIANT p;
        VariantInit(&p);
        return RunCommand(command, p, nullptr);
    }
    // The lock is tried from another thread because the thread that owns a critical section can
    // always enter it again. From here, that would report "free" even while the lock is held. When
    // the attempt succeeds, the lock is left at once.
    bool LockIsFree() {
        bool free = false;
        std::thread other([&] {
            free = TryEnterCriticalSection(&commandLock_) != 0;
            if (free) LeaveCriticalSection(&commandLock_);
        });
        other.join();
        return free;
    }
    using GenericComponent::NotifyHost;

protected:
    IComponent* ComponentInterface() override { return static_cast<IComponent*>(this); }
    std::span<const SettingsField> SettingsTable() override { return table_; }
    HRESULT ConfigureHardware() override { return configureResult; }
    HRESULT OpenLink() override { ++opens; return openResult; }
    HRESULT CloseLink() override {
        ++closes;
        ++closesEver;
        return S_OK;
    }
    CommandBytes BuildCommandBytes(LONG, const VARIANT&) override {
        return buildBytes ? CommandBytes(new std::vector<BYTE>{0x42}) : nullptr;
    }
    LONG SendCommandBytes(const std::vector<BYTE>&, VARIANT*) override {
        ++sends;
        lockFreeDuringSend = LockIsFree();
        return sendStatus;
    }
    LONG PreCheckCommand(LONG, const VARIANT&, VARIANT*) override { return preCheck; }
    void AfterCommand(LONG, const VARIANT&, const std::vector<BYTE>&, VARIANT*) override { ++afters; }
    bool NeedsReply(LONG) override { return needsReply; }
    HRESULT WaitForSettling() override { ++settles; return S_OK; }
    HRESULT RunControlPanel() override { return S_OK; }
    const wchar_t* ErrorCaption() const override { return L"Probe Error"; }
    // The slot handed to the host settings object. The ShowSettings test expects 6.
    int HostLinkSlot() const override { return 6; }
    // Truncates toward zero, so SetListItem(1, 4.0) stores 4.
    LONG ListItemValue(double v) override { return static_cast<LONG>(v); }

private:
    // Private, so Create is the only way to make a Probe. Reading the default text "@@VALUE:7$$"
    // into the fields sets value to 7 before any test step.
    Probe() : ProbeHooks(L"@@VALUE:7$$") { ReadSettingsIntoFields(); }
    // The single settings key, read from and written to `value` as a 32-bit integer.
    SettingsField table_[1] = {{L"@@VALUE:", SettingsKind::Int32, &value}};
};

// ---- reservation and initialization ----

TEST(ComponentLifecycle, ReservationAndInitializationFollowTheOwner) {
    // The steps below run in order against one object, so each expected result depends on the
    // state the earlier steps left.
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    struct Step {
        const char* what;
        HRESULT (*call)(IComponent*);
        HRESULT expected;
    } const steps[] = {
        {"Initialize unreserved", [](IComponent* x) { return x->Initialize(5); }, ResultNotReserved},
        {"Uninitialize unreserved", [](IComponent* x) { return x->Uninitialize(0, 5); }, ResultNotReserved},
        {"Reserve 5", [](IComponent* x) { return x->Reserve(5); }, S_OK},
        {"Reserve 5 again", [](IComponent* x) { return x->Reserve(5); }, S_OK},
        {"Reserve 6", [](IComponent* x) { return x->Reserve(6); }, ResultReservedByOther},
        {"Unreserve 6", [](IComponent* x) { return x->Unreserve(6); }, ResultNotReserved},
        {"Initialize 6", [](IComponent* x) { return x->Initialize(6); }, ResultWrongOwner},
        {"Uninitialize not initialized", [](IComponent* x) { return x->Uninitialize(0, 5); }, ResultComponentNotInitialized},
        {"Uninitialize 6", [](IComponent* x) { return x->Uninitialize(0, 6); }, ResultWrongOwner},
        {"Initialize 5", [](IComponent* x) { return x->Initialize(5); }, S_OK},
        {"Reinitialize 6", [](IComponent* x) { return x->Reinitialize(6); }, ResultNotReserved},
        {"Reinitialize 5", [](IComponent* x) { return x->Reinitialize(5); }, S_OK},
        {"Unreserve 5 while initialized", [](IComponent* x) { return x->Unreserve(5); }, S_OK},
        {"Uninitialize unreserved", [](IComponent* x) { return x->Uninitialize(0, 5); }, ResultNotReserved},
        {"Reserve 0", [](IComponent* x) { return x->Reserve(0); }, S_OK},
        {"Reserve 9 takes it", [](IComponent* x) { return x->Reserve(9); }, S_OK},
        {"Uninitialize 9", [](IComponent* x) { return x->Uninitialize(0, 9); }, S_OK},
    };
    // On failure, the message names the step.
    for (const Step& s : steps) EXPECT_HR(s.expected, s.call(c.Get())) << s.what;
    EXPECT_EQ(2, p->opens);   // Initialize and the one inside Reinitialize
    EXPECT_EQ(2, p->closes);  // Reinitialize's and the last Uninitialize
    // Preset to 7, so a call that writes nothing cannot pass for 0 or 1. After "Reserve 9" and
    // "Uninitialize 9", the component stays reserved but not initialized.
    VARIANT_BOOL flag = 7;
    EXPECT_HR(S_OK, c->IsReserved(&flag));
    EXPECT_EQ(1, flag);
    EXPECT_HR(S_OK, c->IsInitialized(&flag));
    EXPECT_EQ(0, flag);
}

TEST(ComponentLifecycle, InitializeFailsUnlessTheSettingsApplyWithExactlyZero) {
    // HRESULT{1} is S_FALSE. Even a success code other than S_OK fails Initialize, and it leaves
    // neither Initialized nor Initializing set.
    for (HRESULT r : {HRESULT{1}, E_FAIL, ResultCommandFailed}) {
        Probe* p = nullptr;
        auto c = Probe::Create(&p);
        p->configureResult = r;
        c->Reserve(5);
        EXPECT_HR(ResultLinkOpenFailed, c->Initialize(5));
        EXPECT_FALSE(p->Initialized());
        EXPECT_FALSE(p->Initializing());
    }
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    // A failing OpenLink maps to the same ResultLinkOpenFailed as a failing configuration.
    p->openResult = ResultOpenLinkFailed;
    c->Reserve(5);
    EXPECT_HR(ResultLinkOpenFailed, c->Initialize(5));
    // Outside Initialize no link is opened.
    EXPECT_HR(S_OK, c->ApplyStoredSettings());
    // Only the failed Initialize opened the link; ApplyStoredSettings adds no open.
    EXPECT_EQ(1, p->opens);
}

TEST(ComponentLifecycle, UninitializeRebuildsTheSettingsOnlyWhenSaving) {
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    c->Reserve(5);
    c->Initialize(5);
    EXPECT_EQ(L"@@VALUE:7$$", p->SettingsText());  // the start rebuilt it
    // Without saving, this 8 is dropped: the text keeps 7, and the next Initialize reads 7 back.
    p->value = 8;
    EXPECT_HR(S_OK, c->Uninitialize(VARIANT_FALSE, 5));
    EXPECT_EQ(L"@@VALUE:7$$", p->SettingsText());
    c->Initialize(5);  // reads 7 back
    p->value = 9;
    EXPECT_HR(S_OK, c->Uninitialize(VARIANT_TRUE, 5));
    EXPECT_EQ(L"@@VALUE:9$$", p->SettingsText());
}

TEST(ComponentLifecycle, DestructionDoesNotRunTheSubclassCloseLink) {
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    auto device = FakeDevice::Create();
    c->Attach(device.Get(), 1, 4);
    c->Reserve(5);
    c->Initialize(5);
    LONG cookie = 0;
    c->RegisterSink(&cookie, 0, static_cast<IDevice*>(device.Get()));
    // The test's own reference, plus one each taken by Attach and RegisterSink. After destruction,
    // only the test's reference remains.
    EXPECT_EQ(3u, RefCount(static_cast<IDevice*>(device.Get())));
    // Snapshot of the static count, because p dangles after c.Reset().
    const int closes = Probe::closesEver;
    c.Reset();
    EXPECT_EQ(closes, Probe::closesEver);
    EXPECT_EQ(1u, RefCount(static_cast<IDevice*>(device.Get())));
}

// ---- identity ----

TEST(ComponentIdentity, TextsAndTheirEmptyValues) {
    auto c = Probe::Create();
    Bstr name(L"Wheel"), empty(L""), shutter(L"Shutter");
    BSTR out = nullptr;
    EXPECT_HR(S_OK, c->SetName(name.Get()));
    // Empty and null names are accepted with S_OK but leave the name "Wheel".
    EXPECT_HR(S_OK, c->SetName(empty.Get()));
    EXPECT_HR(S_OK, c->SetName(nullptr));
    c->GetName(&out);
    EXPECT_EQ(L"Wheel", TakeBstr(out));
    EXPECT_HR(S_OK, c->SetTypeName(shutter.Get()));
    c->GetTypeName(&out);
    EXPECT_EQ(L"Shutter", TakeBstr(out));
    // The type label follows the type name when nothing else set it.
    c->GetTypeLabel(&out);
    EXPECT_EQ(L"Shutter", TakeBstr(out));
    // An empty type name is ignored, while the empty type label below does clear the label.
    EXPECT_HR(S_OK, c->SetTypeName(empty.Get()));
    c->GetTypeName(&out);
    EXPECT_EQ(L"Shutter", TakeBstr(out));
    EXPECT_HR(S_OK, c->SetTypeLabel(empty.Get()));
    c->GetTypeLabel(&out);
    EXPECT_EQ(L"", TakeBstr(out));
    // Each of these four setters takes an empty text with S_OK.
    for (auto set : {&IComponent::SetDescription, &IComponent::SetVendorName, &IComponent::SetTag, &IComponent::SetInstanceId})
        EXPECT_HR(S_OK, (c.Get()->*set)(empty.Get()));
    c->GetInstanceId(&out);
    const std::wstring id = TakeBstr(out);
    // A braced GUID: 38 characters with hyphens at 9, 14, 19 and 24, and upper-case hex only.
    ASSERT_EQ(38u, id.size());
    for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(L'-', id[i]);
    EXPECT_EQ(std::wstring::npos, id.find_first_of(L"abcdef"));
    auto other = Probe::Create();
    other->GetInstanceId(&out);
    EXPECT_NE(id, TakeBstr(out));
    // A non-null sentinel, so the test sees GetDevice write null when nothing is attached.
    IDevice* device = reinterpret_cast<IDevice*>(1);
    EXPECT_HR(S_OK, c->GetDevice(&device));
    EXPECT_EQ(nullptr, device);
}

TEST(ComponentIdentity, SettingsTextIsTheDefaultUntilRebuilt) {
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    // The key is found inside surrounding text, and the whole text is kept as given until a
    // rebuild.
    Bstr odd(L"junk@@VALUE:12$$more");
    EXPECT_HR(S_OK, c->SetSettings(odd.Get(), VARIANT_FALSE));
    EXPECT_EQ(12, p->value);
    EXPECT_EQ(L"junk@@VALUE:12$$more", p->SettingsText());
    EXPECT_HR(S_OK, c->SetSettings(nullptr, VARIANT_FALSE));  // empty: text kept
    EXPECT_EQ(L"junk@@VALUE:12$$more", p->SettingsText());
    // Command 2 rebuilds the text from the fields alone, dropping the junk around the entry.
    EXPECT_HR(S_OK, c->ExecuteCommand(2));
    EXPECT_EQ(L"@@VALUE:12$$", p->SettingsText());
    // Command 1 reads nothing: the fields took the text when it came, and a value set
    // since is the later word.
    p->value = 1;
    EXPECT_HR(S_OK, c->ExecuteCommand(1));
    EXPECT_EQ(1, p->value);
    VARIANT_BOOL flag = 0;
    p->value = 1;
    EXPECT_HR(S_OK, c->SupportsCommand(1, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    EXPECT_EQ(1, p->value);  // asked, not performed
    // Command 3 runs WaitForSettling once.
    EXPECT_HR(S_OK, c->ExecuteCommand(3));
    EXPECT_EQ(1, p->settles);
    EXPECT_HR(ResultUnknownCode, c->ExecuteCommand(6));
    EXPECT_HR(S_OK, c->SupportsCommand(6, &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    // With apply, the result is ApplyStoredSettings' (here: not initialized).
    Bstr v(L"@@VALUE:3$$");
    p->configureResult = ResultComponentNotInitialized;
    EXPECT_HR(ResultComponentNotInitialized, c->SetSettings(v.Get(), VARIANT_TRUE));
    // The value is taken from the text even though the apply step returned a failure.
    EXPECT_EQ(3, p->value);
}

// ---- common properties ----

TEST(ComponentProperties, CommonCodes) {
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    auto device = FakeDevice::Create();
    // Identifier 11 and type code 3, read back below as the identifier and type-code properties.
    c->Attach(device.Get(), 11, 3);
    c->Reserve(5);
    // Returns the VARIANT type with the value: lVal for VT_I4, otherwise iVal. This is how the
    // 16-bit booleans read as -1 or 0.
    auto get = [&](LONG code) {
        Variant v;
        EXPECT_HR(S_OK, c->GetProperty(code, v.Out()));
        return std::make_pair(v.Type(), v.Type() == VT_I4 ? v.Get().lVal : v.Get().iVal);
    };
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{3}), get(PropComponentTypeCode));
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{11}), get(PropComponentIdentifier));
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{5}), get(PropComponentOwner));
    for (LONG code : {PropComponentTypeCode, PropComponentIdentifier, PropComponentOwner})
        EXPECT_HR(ResultReadOnlyProperty, c->SetProperty(code, Variant::Int32(1).Get()));

    EXPECT_HR(S_OK, c->SetProperty(PropComponentFlags, Variant::Int32(0x0102).Get()));
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{0x0102}), get(PropComponentFlags));
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I2), LONG{-1}), get(PropComponentEmulation));
    // 0x30 reads back as 0: none of those bits are kept.
    EXPECT_HR(S_OK, c->SetProperty(PropComponentFlags, Variant::Int32(0x30).Get()));
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{0}), get(PropComponentFlags));
    EXPECT_HR(ResultInvalidValue, c->SetProperty(PropComponentFlags, Variant::Text(L"x").Get()));

    EXPECT_EQ(std::make_pair(VARTYPE(VT_I2), LONG{-1}), get(PropComponentEnabled));
    EXPECT_HR(S_OK, c->SetProperty(PropComponentEnabled, Variant::Int16(0).Get()));
    // Clearing Enabled sets flag bit 4 in place of the earlier flags.
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{4}), get(PropComponentFlags));
    EXPECT_HR(S_OK, c->SetProperty(PropComponentAbsent, Variant::Text(L"1").Get()));
    EXPECT_HR(S_OK, c->SetProperty(PropComponentEmulation, Variant::Bool(true).Get()));
    // Absent from the text "1" and emulation from a bool, together with bit 4, give 7.
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{7}), get(PropComponentFlags));
    // An Int32 of 70000 is refused, and the flags stay at 7.
    EXPECT_HR(ResultInvalidValue, c->SetProperty(PropComponentAbsent, Variant::Int32(70000).Get()));
    EXPECT_EQ(std::make_pair(VARTYPE(VT_I4), LONG{7}), get(PropComponentFlags));

    Variant v;
    // An unknown code fails GetProperty, yet SupportsProperty succeeds and answers false.
    EXPECT_HR(ResultUnknownCode, c->GetProperty(0x20000003, v.Out()));
    VARIANT_BOOL flag = 7;
    EXPECT_HR(S_OK, c->SupportsProperty(0x20000003, &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    EXPECT_HR(S_OK, c->SupportsProperty(PropComponentOwner, &flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
}

// ---- sinks ----

TEST(ComponentSinks, CookiesCountByTwoAndEachUnregistersOnce) {
    auto c = Probe::Create();
    auto sink = FakeDevice::Create();
    IUnknown* s = static_cast<IDevice*>(sink.Get());
    LONG cookies[3] = {};
    for (LONG& cookie : cookies) EXPECT_HR(S_OK, c->RegisterSink(&cookie, 0, s));
    EXPECT_EQ(2, cookies[0]);
    EXPECT_EQ(4, cookies[1]);
    EXPECT_EQ(6, cookies[2]);
    // The test's reference plus one for each of the three registrations.
    EXPECT_EQ(4u, RefCount(s));
    EXPECT_HR(S_OK, c->UnregisterSink(4));
    EXPECT_HR(ResultSinkNotFound, c->UnregisterSink(4));
    // Cookie 0 is never issued, because cookies start at 2.
    EXPECT_HR(ResultSinkNotFound, c->UnregisterSink(0));
    EXPECT_EQ(3u, RefCount(s));
    EXPECT_HR(S_OK, c->UnregisterSink(2));
    EXPECT_HR(S_OK, c->UnregisterSink(6));
    EXPECT_EQ(1u, RefCount(s));
}

// ---- the stepping list ----

TEST(ComponentList, StepsThroughSetItemsInALoop) {
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    ComPtr<IComponentList> list;
    // IComponentList comes through QueryInterface from the probe's interface table.
    ASSERT_HR(S_OK, c.As(&list));
    EXPECT_HR(S_OK, list->StartList());  // empty: nothing
    EXPECT_HR(S_OK, list->StepList());
    ASSERT_HR(S_OK, list->SetListSize(3));
    // Only item 1 is set. Unset items are stepped over without a call to GoToListItem.
    ASSERT_HR(S_OK, list->SetListItem(1, 4.0));
    // Valid indexes run from 0 to size minus 1, so index 3 of 3 is out of range.
    EXPECT_HR(ResultListIndexOutOfRange, list->SetListItem(3, 1.0));
    EXPECT_HR(S_OK, list->StartList());  // item 0: not set
    EXPECT_TRUE(p->visited.empty());
    EXPECT_HR(S_OK, list->StepList());  // item 1
    EXPECT_HR(S_OK, list->StepList());  // item 2: not set
    EXPECT_HR(S_OK, list->StepList());  // item 0 again
    EXPECT_HR(S_OK, list->StepList());  // item 1 again
    EXPECT_EQ((std::vector<LONG>{4, 4}), p->visited);
    EXPECT_HR(ResultInvalidValue, list->SetListSize(-1));
    // Size 0 empties the list, so even index 0 is then out of range.
    EXPECT_HR(S_OK, list->SetListSize(0));
    EXPECT_HR(ResultListIndexOutOfRange, list->SetListItem(0, 1.0));
    // The reserved slot answers ResultNotAvailable whatever its arguments.
    EXPECT_HR(ResultNotAvailable, list->ListReserved9(1, 2, 3, 4));
}

// ---- the command path ----

TEST(ComponentCommands, EveryWayOutOfRunCommandLeavesTheLock) {
    struct Case {
        const char* what;
        LONG preCheck;
        bool bytes;
        LONG send;
        bool reply;
        bool emulate;
        LONG expected;
        int sends, afters;
    } const cases[] = {
        {"sent", CommandProceed, true, CommandSent, false, false, CommandSent, 1, 1},
        {"refused", CommandRefused, true, CommandSent, false, false, CommandRefused, 0, 0},
        {"skipped", CommandSkipped, true, CommandSent, false, false, CommandSkipped, 0, 0},
        {"other pre-check", 0, true, CommandSent, false, false, 0, 0, 0},
        {"no bytes", CommandProceed, false, CommandSent, false, false, CommandNoBytes, 0, 0},
        {"not sent", CommandProceed, true, CommandNotSent, false, false, CommandNotSent, 1, 0},
        {"reply emulated", CommandProceed, true, CommandSent, true, true, CommandEmulated, 1, 1},
        {"reply read", CommandProceed, true, CommandSent, true, false, 0, 1, 1},
    };
    // A fresh Probe for each case, so the counters and the script start clean.
    for (const Case& k : cases) {
        Probe* p = nullptr;
        auto c = Probe::Create(&p);
        p->preCheck = k.preCheck;
        p->buildBytes = k.bytes;
        p->sendStatus = k.send;
        p->needsReply = k.reply;
        // Emulation is switched on through the common property, as a host would do it.
        if (k.emulate) c->SetProperty(PropComponentEmulation, Variant::Bool(true).Get());
        EXPECT_EQ(k.expected, p->Run(1)) << k.what;
        EXPECT_EQ(k.sends, p->sends) << k.what;
        EXPECT_EQ(k.afters, p->afters) << k.what;
        // After every exit from RunCommand, another thread can take the lock.
        EXPECT_TRUE(p->LockIsFree()) << k.what;
        if (k.sends) {
            // During the send, the lock was held: the other thread could not enter.
            EXPECT_FALSE(p->lockFreeDuringSend) << k.what;
        }
    }
}

// ---- host window and host settings ----

TEST(ComponentHost, NotifiesTheHostWindowFoundAtConstruction) {
    Probe* early = nullptr;
    // Made before the window existed, so its NotifyHost reaches nothing, and only one notification
    // arrives below.
    auto before = Probe::Create(&early);  // made before the host window existed
    host::HostWindow window;
    Probe* p = nullptr;
    auto c = Probe::Create(&p);
    p->NotifyHost();
    early->NotifyHost();
    ASSERT_EQ(1u, window.Count());
    // The pair the host window recorded for the notification from the probe made after the window.
    EXPECT_EQ(static_cast<WPARAM>(static_cast<LONG_PTR>(-7001)), window.Notifications()[0].first);
    EXPECT_EQ(LPARAM{-1}, window.Notifications()[0].second);
}

TEST(ComponentHost, NoNotificationOnceTheWindowIsGone) {
    Probe* p = nullptr;
    ComPtr<IComponent> c;
    {
        host::HostWindow window;
        c = Probe::Create(&p);
    }
    // The handle saved at construction outlives the window. NotifyHost must return without sending
    // or failing.
    p->NotifyHost();  // the handle no longer names a window: nothing is sent
    SUCCEED();
}

TEST(ComponentHost, ShowSettingsHandsTheComponentToTheHostSettingsObject) {
    auto c = Probe::Create();
    // With no host settings class registered, ShowSettings returns a failure.
    EXPECT_TRUE(FAILED(c->ShowSettings()));  // no host settings class here
    ASSERT_HR(S_OK, host::RegisterHostSettingsClass());
    host::HostSettingsLog().Reset();
    // Whatever the host settings object returns comes back from ShowSettings unchanged.
    host::HostSettingsLog().result = 0x00000123;
    EXPECT_HR(0x00000123, c->ShowSettings());
    ASSERT_EQ(1u, host::HostSettingsLog().calls.size());
    EXPECT_EQ(6, host::HostSettingsLog().calls[0].slot);  // the probe asks for the shutter page
    EXPECT_EQ(c.Get(), host::HostSettingsLog().calls[0].component);
    // Revoked and reset, so later tests start without the class and with an empty log.
    host::RevokeHostSettingsClass();
    host::HostSettingsLog().Reset();
}

}  // namespace
}  // namespace lambda10::testing
