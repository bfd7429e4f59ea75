// What the two port stand-ins share: properties, attach, reservation and
// initialization by owner, commands, the call log and the live registry.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "host/PortClasses.h"
#include "host/InterfaceStubs.h"
#include "support/Clock.h"
#include "support/ComSupport.h"
#include "support/Text.h"

namespace lambda10::host {

// The integer value of this property is read as the connection number; an unset or unconvertible
// value gives 0.
constexpr LONG kPropConnectionType = 0x500003EC;
// A nonzero value of this property makes Initialize take the emulation path instead of calling
// OpenPort.
constexpr LONG kPropEmulation = 0x10000004;
// The commands ExecuteCommand accepts: store settings succeeds without action, claim raises the
// claim depth and release lowers it.
constexpr LONG kCommandStoreSettings = 2;
constexpr LONG kCommandClaim = 10001;
constexpr LONG kCommandRelease = 10002;
// A port that is reserved or initialized by another owner, or missing, or held.
constexpr HRESULT kPortBusy = HRESULT_FROM_WIN32(ERROR_BUSY);

// Why a port routed to a simulator did not open, as Windows would say it of a real one.
HRESULT SimulatedOpenFailure(const sim::Lambda10Simulator& simulator);

namespace detail {
void AddLive(PortStandIn* port, std::shared_ptr<std::pair<std::mutex, PortLog>> log);
void RemoveLive(PortStandIn* port);
std::wstring DescribeValue(const VARIANT& value, VARTYPE* type);
std::wstring HexCode(LONG code);
void RecordPortEvent(const PortEvent& event);
}  // namespace detail

template <class Slots>
class PortComponentBase : public Slots, public PortStandIn {
public:
    // The log sits in a shared pair of mutex and PortLog, so the registry can keep it after this
    // object is gone.
    PortComponentBase() : log_(std::make_shared<std::pair<std::mutex, PortLog>>()) {}

    // --- IComponent -------------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE Attach(IDevice*, LONG identifier, LONG typeCode) override {
        // The device is not held: it holds us, and a reference back would keep both alive.
        return Guard([&] {
            // The call text and attach details are written under one log lock, so a reader never
            // sees the call without them.
            Record(L"Attach(" + std::to_wstring(identifier) + L"," + std::to_wstring(typeCode) + L")", [&](PortLog& l) {
                l.attached = true;
                l.attachIdentifier = identifier;
                l.attachTypeCode = typeCode;
            });
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE SetProperty(LONG code, VARIANT value) override {
        return Guard([&] {
            VARTYPE type = VT_EMPTY;
            std::wstring text = detail::DescribeValue(value, &type);
            // The stored value is the text after the first colon, so I4:9600 keeps 9600. With no
            // colon, npos + 1 wraps to 0 and the whole text is kept.
            Record(L"SetProperty(" + detail::HexCode(code) + L"," + text + L")",
                   [&](PortLog& l) { l.properties.push_back({code, type, text.substr(text.find(L':') + 1)}); });
            // The call is logged before the copy, so a failed copy still appears in the log. A
            // later SetProperty with the same code replaces the stored value.
            Variant copy;
            if (FAILED(VariantCopy(copy.Out(), &value))) return E_OUTOFMEMORY;
            properties_[code] = std::move(copy);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG code, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        auto it = properties_.find(code);
        // A code that was never set gives E_INVALIDARG, with value left as VT_EMPTY by
        // VariantInit.
        if (it == properties_.end()) return E_INVALIDARG;
        return VariantCopy(value, &it->second.Get());
    }
    HRESULT STDMETHODCALLTYPE SupportsProperty(LONG code, VARIANT_BOOL* supported) override {
        if (!supported) return E_POINTER;
        *supported = properties_.count(code) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteCommand(LONG code) override {
        return Guard([&] {
            // Every command is logged, including unknown codes that then get E_INVALIDARG.
            Record(L"ExecuteCommand(" + std::to_wstring(code) + L")", [&](PortLog& l) { l.commands.push_back(code); });
            switch (code) {
            case kCommandStoreSettings: return S_OK;
            case kCommandClaim: return Claim();
            case kCommandRelease: return ReleaseClaim();
            default: return E_INVALIDARG;
            }
        });
    }
    HRESULT STDMETHODCALLTYPE SupportsCommand(LONG code, VARIANT_BOOL* supported) override {
        if (!supported) return E_POINTER;
        *supported = code == kCommandStoreSettings || code == kCommandClaim || code == kCommandRelease ? VARIANT_TRUE
                                                                                                      : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserve(LONG owner) override {
        return Guard([&] {
            Record(L"Reserve(" + std::to_wstring(owner) + L")");
            // The current owner may reserve again, but a different owner gets kPortBusy while the
            // reservation stands. For example, after Reserve(99), Reserve(7) fails and Reserve(99)
            // succeeds.
            if (reserved_ && owner_ != owner) return kPortBusy;
            reserved_ = true;
            owner_ = owner;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Unreserve(LONG owner) override {
        return Guard([&] {
            Record(L"Unreserve(" + std::to_wstring(owner) + L")");
            // Only the owner holding the reservation may release it. owner_ keeps its old value,
            // which is ignored while reserved_ is false.
            if (!reserved_ || owner_ != owner) return E_FAIL;
            reserved_ = false;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE IsReserved(VARIANT_BOOL* reserved) override {
        if (!reserved) return E_POINTER;
        *reserved = reserved_ ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(LONG owner) override {
        return Guard([&] {
            Record(L"Initialize(" + std::to_wstring(owner) + L")");
            // The reservation owner is checked first. An already initialized port then returns
            // S_OK to that caller without changing initOwner_.
            if (reserved_ && owner_ != owner) return kPortBusy;
            if (initialized_) return S_OK;
            HRESULT hr = S_OK;
            // Emulation opens nothing and succeeds unless RefuseEmulation is on; otherwise
            // OpenPort decides. Either way the outcome is raised as an event before any failure is
            // returned.
            if (Emulating()) {
                hr = EmulationRefused() ? HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) : S_OK;
                Event(SUCCEEDED(hr) ? PortEvent::EmulationOn : PortEvent::EmulationRefused, 0, hr);
            } else {
                hr = OpenPort();
                Event(SUCCEEDED(hr) ? PortEvent::Opened : PortEvent::OpenFailed, 0, hr);
            }
            // On failure initialized_ stays false, so a later Initialize tries again.
            if (FAILED(hr)) return hr;
            initialized_ = true;
            initOwner_ = owner;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Uninitialize(VARIANT_BOOL save, LONG owner) override {
        return Guard([&] {
            Record(L"Uninitialize(" + std::to_wstring(save) + L"," + std::to_wstring(owner) + L")");
            // Only the owner that initialized may uninitialize. save appears in the log but has no
            // other effect.
            if (!initialized_ || initOwner_ != owner) return E_FAIL;
            ClosePort();
            initialized_ = false;
            // Uninitialize drops every claim, so the depth starts from zero after the next
            // Initialize.
            claims_ = 0;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE IsInitialized(VARIANT_BOOL* initialized) override {
        if (!initialized) return E_POINTER;
        *initialized = initialized_ ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPortNumber(LONG* number) override {
        if (!number) return E_POINTER;
        *number = Number();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBytesWritten(LONG* count) override {
        if (!count) return E_POINTER;
        // Counts only bytes RecordByte recorded as taken. The count is read under the log lock
        // because the log is shared with the registry.
        std::lock_guard<std::mutex> lock(log_->first);
        *count = static_cast<LONG>(log_->second.written.size());
        return S_OK;
    }

    // --- PortStandIn ------------------------------------------------------------------
    LONG Number() const override { return IntProperty(kPropConnectionType); }
    // Any nonzero value turns emulation on; an unset property reads as 0, so emulation is off by
    // default.
    bool Emulating() const override { return IntProperty(kPropEmulation) != 0; }
    bool Reserved() const override { return reserved_; }
    bool Initialized() const override { return initialized_; }
    LONG Claims() const override { return claims_; }
    PortLog Log() const override {
        std::lock_guard<std::mutex> lock(log_->first);
        return log_->second;
    }
    // Returned without AddRef, so it is only usable while this object is alive.
    IComponent* Component() override { return this; }

protected:
    virtual HRESULT OpenPort() = 0;
    virtual void ClosePort() = 0;
    virtual bool RoutedToSimulator() const = 0;
    virtual HRESULT Claim() {
        ++claims_;
        return S_OK;
    }
    virtual HRESULT ReleaseClaim() {
        if (claims_ <= 0) return E_FAIL;
        --claims_;
        return S_OK;
    }

    // AddLive also makes this object's log the registry's last log.
    void Register() { detail::AddLive(this, log_); }
    void Unregister() { detail::RemoveLive(this); }

    LONG IntProperty(LONG code) const {
        auto it = properties_.find(code);
        LONG n = 0;
        // A missing property and one ToInt32 cannot convert both read as 0.
        return it != properties_.end() && ToInt32(it->second.Get(), &n) ? n : 0;
    }
    std::wstring TextProperty(LONG code, const wchar_t* fallback) const {
        auto it = properties_.find(code);
        std::wstring text;
        // Returns fallback when the property is missing or has no text form.
        if (it == properties_.end() || !ToText(it->second.Get(), &text)) return fallback;
        return text;
    }

    void Record(const std::wstring& call) { Record(call, [](PortLog&) {}); }
    template <class F>
    void Record(const std::wstring& call, F&& more) {
        std::lock_guard<std::mutex> lock(log_->first);
        log_->second.calls.push_back(call);
        more(log_->second);
    }
    // A byte the port was given: written to the log (when taken) and to the events.
    void RecordByte(const wchar_t* operation, BYTE value, HRESULT result) {
        RecordByte(operation, value, result, CurrentClock().Now());
    }
    // Every attempt is logged and raised as an event, but only successful bytes enter written. The
    // event is WriteFailed on failure, Emulated when the emulation property is set, and Written
    // otherwise.
    void RecordByte(const wchar_t* operation, BYTE value, HRESULT result, DWORD tick) {
        Record(std::wstring(operation) + L"(" + std::to_wstring(value) + L")", [&](PortLog& l) {
            if (SUCCEEDED(result)) l.written.push_back(value);
        });
        Event(FAILED(result) ? PortEvent::WriteFailed : Emulating() ? PortEvent::Emulated : PortEvent::Written, value,
              result, tick, Number(), RoutedToSimulator());
    }
    void Event(PortEvent::Kind kind, BYTE value, HRESULT result) {
        Event(kind, value, result, CurrentClock().Now(), Number(), RoutedToSimulator());
    }
    // Fills a PortEvent from the given tick, number and routing and hands it to the registry,
    // which keeps it only while recording is on.
    static void Event(PortEvent::Kind kind, BYTE value, HRESULT result, DWORD tick, LONG number, bool simulated) {
        PortEvent event{kind, tick, number, simulated};
        event.byte = value;
        event.result = result;
        detail::RecordPortEvent(event);
    }

    // No exception leaves a COM method.
    template <class F>
    static HRESULT Guard(F&& body) noexcept {
        // Exceptions from body, such as bad_alloc while Record builds strings, are turned into
        // results. Allocation failure gives E_OUTOFMEMORY and anything else gives E_UNEXPECTED.
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    std::shared_ptr<std::pair<std::mutex, PortLog>> log_;
    // Property values keyed by code, each an owned copy of what SetProperty received.
    std::map<LONG, Variant> properties_;
    bool reserved_ = false;
    // The owner of the current reservation; it matters only while reserved_ is true.
    LONG owner_ = 0;
    bool initialized_ = false;
    // The owner that initialized; only this owner may uninitialize.
    LONG initOwner_ = 0;
    // The claim depth: raised by the claim command, lowered by release and reset to zero by
    // Uninitialize.
    LONG claims_ = 0;
};

}  // namespace lambda10::host
