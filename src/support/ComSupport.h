// COM plumbing shared by every object of the driver: the module lock, reference
// counting, QueryInterface over a static table, and object creation.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <cstddef>
#include <new>

namespace lambda10 {

using Microsoft::WRL::ComPtr;

// Counts live objects and LockServer locks; DllCanUnloadNow answers from it.
class ModuleLock {
public:
    static void Lock() noexcept;
    static void Unlock() noexcept;
    static LONG Count() noexcept;
};

// One row of an object's interface table: the IID and the offset of the
// interface's vtable pointer inside the object.
struct InterfaceEntry {
    const IID* iid;
    std::ptrdiff_t offset;
};

// Walks a table ended by {nullptr, 0}. IUnknown answers with the first row's pointer.
// Nulls *out first and adds exactly one reference on success.
HRESULT TableQueryInterface(void* object, const InterfaceEntry* table, REFIID iid, void** out) noexcept;

// Offset of interface Itf inside Class (the this-adjustment of static_cast).
template <class Class, class Itf>
std::ptrdiff_t InterfaceOffset() noexcept {
    alignas(Class) static char probe[sizeof(Class)];
    auto* object = reinterpret_cast<Class*>(probe);
    return reinterpret_cast<char*>(static_cast<Itf*>(object)) - reinterpret_cast<char*>(object);
}

#define LAMBDA10_INTERFACE(Class, Itf) \
    ::lambda10::InterfaceEntry { &__uuidof(Itf), ::lambda10::InterfaceOffset<Class, Itf>() }
// A second IID served by the same vtable as Itf (an extending interface and its base).
#define LAMBDA10_INTERFACE_AS(Class, IidOf, Itf) \
    ::lambda10::InterfaceEntry { &__uuidof(IidOf), ::lambda10::InterfaceOffset<Class, Itf>() }
#define LAMBDA10_INTERFACE_END ::lambda10::InterfaceEntry { nullptr, 0 }

// Reference count and module lock for one object. The destructor is virtual for
// deletion by Release; it is never part of a host-visible table because concrete
// classes list their interfaces first.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

protected:
    RefCounted() noexcept { ModuleLock::Lock(); }
    virtual ~RefCounted() { ModuleLock::Unlock(); }
    ULONG AddRefImpl() noexcept { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG ReleaseImpl() noexcept {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    LONG refs_ = 0;
};

// Declares IUnknown for a concrete class whose table is returned by a static
// member function InterfaceTable().
#define LAMBDA10_IUNKNOWN                                                               \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {        \
        return ::lambda10::TableQueryInterface(this, InterfaceTable(), iid, out);       \
    }                                                                                   \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }                  \
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

// Makes an object the way a class object does: allocate (E_OUTOFMEMORY), construct,
// FinalConstruct (none here), QueryInterface; the new object holds exactly the
// reference handed out, or is destroyed when the interface is not offered.
// Constructors allocate (texts, the instance id, the settings they read): whatever
// they throw ends here as a result code, with the half-built object already undone,
// instead of terminating the host.
template <class T>
HRESULT CreateInstance(REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = nullptr;
    try {
        object = new T();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    object->AddRef();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// Every operation the host can reach runs inside these: a failed allocation (or
// anything else a library call throws) becomes a result code, never an exception
// in the host's frame.
#define LAMBDA10_COM_TRY try {
#define LAMBDA10_COM_CATCH             \
    }                                  \
    catch (const std::bad_alloc&) {    \
        return E_OUTOFMEMORY;          \
    }                                  \
    catch (...) {                      \
        return E_FAIL;                 \
    }

// Object-level "stop at the first failing step".
#define RETURN_IF_FAILED(expr)               \
    do {                                     \
        HRESULT hr_ = (expr);                \
        if (FAILED(hr_)) return hr_;         \
    } while (0)

}  // namespace lambda10
