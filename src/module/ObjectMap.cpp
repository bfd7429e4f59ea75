/*
 * Keeps a fixed table of the module's three classes beside an array of class factories built from
 * it index by index. These serve three paths: CLSID lookup for DllGetClassObject, in-process
 * registration through CoRegisterClassObject, and registry registration. RegisterServer runs each
 * row's REGISTRY script, adds the row's component category when one is named, and then registers
 * the type library read from the module file. UnregisterServer undoes the same steps, carries on
 * past failures and reports the first one.
 */
#include "module/ObjectMap.h"

#include <comcat.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "filterwheel/Lambda10CmpFilterWheel.h"
#include "module/Registrar.h"
#include "shutter/Lambda10CmpShutter.h"
#include "support/resource.h"
#include "support/ClassFactory.h"
#include "support/ComSupport.h"

namespace lambda10 {

namespace {

// g_factories is built from this table by index, so a new row needs a matching factory at the same
// position. Only the device row names a category.
const ClassEntry kObjectMap[] = {
    {&CLSID_Lambda10Dev, &CreateLambda10Dev, IDR_LAMBDA10DEV, &CATID_HostDevice},
    {&CLSID_Lambda10CmpFilterWheel, &CreateLambda10CmpFilterWheel, IDR_LAMBDA10CMPFILTERWHEEL, nullptr},
    {&CLSID_Lambda10CmpShutter, &CreateLambda10CmpShutter, IDR_LAMBDA10CMPSHUTTER, nullptr},
};


StaticClassFactory g_factories[] = {StaticClassFactory(kObjectMap[0].create), StaticClassFactory(kObjectMap[1].create),
                                    StaticClassFactory(kObjectMap[2].create)};
// Cookies from CoRegisterClassObject, in map order; a non-empty list means this process has
// already registered the classes.
std::vector<DWORD> g_registrations;

}  // namespace

std::span<const ClassEntry> ObjectMap() { return kObjectMap; }

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < std::size(kObjectMap); ++i)
        if (IsEqualCLSID(clsid, *kObjectMap[i].clsid)) return g_factories[i].QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterClassObjectsInProcess() {
    // A second call returns at once instead of registering the class objects twice.
    if (!g_registrations.empty()) return S_OK;
    for (size_t i = 0; i < std::size(kObjectMap); ++i) {
        DWORD cookie = 0;
        HRESULT hr = CoRegisterClassObject(*kObjectMap[i].clsid, static_cast<IClassFactory*>(&g_factories[i]),
                                           CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        if (FAILED(hr)) {
            // Classes registered before the failure are revoked and the list is cleared, so a
            // later call can try again from the start.
            RevokeClassObjectsInProcess();
            return hr;
        }
        g_registrations.push_back(cookie);
    }
    return S_OK;
}

void RevokeClassObjectsInProcess() {
    for (DWORD cookie : g_registrations) CoRevokeClassObject(cookie);
    g_registrations.clear();
}

namespace {

HRESULT Categories(bool add, const ClassEntry& entry) {
    // Rows without a category never create the category manager; they succeed at once.
    if (!entry.category) return S_OK;
    ComPtr<ICatRegister> registrar;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICatRegister, reinterpret_cast<void**>(registrar.GetAddressOf()));
    if (FAILED(hr)) return hr;
    // A local copy, because the registrar takes a non-const CATID array.
    CATID category = *entry.category;
    return add ? registrar->RegisterClassImplCategories(*entry.clsid, 1, &category)
               : registrar->UnRegisterClassImplCategories(*entry.clsid, 1, &category);
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the name is truncated the result equals the buffer size, so the loop doubles the
        // buffer and asks again; 0 is a failure and gives an empty path.
        DWORD n = GetModuleFileNameW(ModuleHandle(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            // A DLL loaded from a network share is \\server\share\...; some loaders name it
            // "UNC\server\share\..." or "\\?\UNC\server\share\...". The registry must hold a
            // path every program can load the DLL by.
            for (std::wstring_view prefix : {std::wstring_view(L"\\\\?\\UNC\\"), std::wstring_view(L"UNC\\")}) {
                if (path.compare(0, prefix.size(), prefix) == 0) {
                    // For example, \\?\UNC\srv\share\x.dll becomes \\srv\share\x.dll.
                    path.replace(0, prefix.size(), L"\\\\");
                    break;
                }
            }
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

// regsvr32 and installers call these two: the paths and scripts they build are
// allocated, so running out of memory is answered with E_OUTOFMEMORY, not a throw
// through the caller.
HRESULT RegisterServer() noexcept {
    LAMBDA10_COM_TRY
    const std::wstring module = ModulePath();
    for (const ClassEntry& entry : kObjectMap) {
        // The first failing row stops registration, and rows registered before it stay registered.
        RETURN_IF_FAILED(RunRegistryScript(ModuleHandle(), entry.registryScript, module, RegistryMode::Register));
        RETURN_IF_FAILED(Categories(true, entry));
    }
    ComPtr<ITypeLib> typeLib;
    RETURN_IF_FAILED(LoadTypeLibEx(module.c_str(), REGKIND_REGISTER, typeLib.GetAddressOf()));
    return S_OK;
    LAMBDA10_COM_CATCH
}

HRESULT UnregisterServer() noexcept {
    LAMBDA10_COM_TRY
    const std::wstring module = ModulePath();
    // Unlike RegisterServer, every step is tried; only the first failure is returned.
    HRESULT first = S_OK;
    auto keep = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    };
    for (const ClassEntry& entry : kObjectMap) {
        // The category entries live under the class key the script removes: drop them first.
        keep(Categories(false, entry));
        keep(RunRegistryScript(ModuleHandle(), entry.registryScript, module, RegistryMode::Unregister));
    }
    // The pointer size picks SYS_WIN64 for 64-bit builds and SYS_WIN32 otherwise, to match the
    // kind LoadTypeLibEx registered for this build.
    keep(UnRegisterTypeLib(LIBID_LAMBDA10Lib, 1, 0, LANG_NEUTRAL, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32));
    return first;
    LAMBDA10_COM_CATCH
}

}  // namespace lambda10
