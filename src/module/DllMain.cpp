// Entry points of bkw_d_lambda10.dll.
#include <windows.h>

#include "module/ObjectMap.h"
#include "support/ComSupport.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // No per-thread work is done here, so thread attach and detach notifications are switched off.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return lambda10::GetClassObject(clsid, iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // S_FALSE while any ModuleLock count is held keeps COM from unloading the DLL; only a count of
    // zero lets it go.
    return lambda10::ModuleLock::Count() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return lambda10::RegisterServer(); }

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return lambda10::UnregisterServer(); }
