// The DLL as the host and regsvr32 see it: exports, class objects, unloading,
// registration of classes, category and type library.
#include <comcat.h>

#include <string>

#include "common/TestSupport.h"
#include "contract/DeviceInterfaces.h"
#include "host/PortClasses.h"
#include "module/ObjectMap.h"
#include "sim/Lambda10Simulator.h"

namespace lambda10 {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT(STDAPICALLTYPE*)();

// GetModuleFileNameW with a null module gives the path of the running test program; the substring
// keeps everything up to and including the last backslash or slash. With no separator at all, npos
// + 1 wraps to 0 and the result is empty.
std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// The DLL is looked for beside the test program, so an empty directory leaves just the bare file
// name.
std::wstring DllPath() { return ProgramDirectory() + L"bkw_d_lambda10.dll"; }

// An export as the function it is. GetProcAddress's type says nothing of the
// signature; going through void(*)(), the type that stands for any function, says so
// to the compiler too.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
    // A missing export comes back as a null function pointer, which SetUp checks for all four
    // exports.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Each test loads the DLL afresh by its path and frees it after. TearDown demands that
// DllCanUnloadNow answers S_OK, so every object and lock a test takes must be gone by the end of
// its body.
class LoadedDll : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(DllPath().c_str());
        // If this fails, module_ stays null and TearDown neither queries nor frees the DLL.
        ASSERT_NE(nullptr, module_) << "cannot load " << Narrow(DllPath());
        getClassObject_ = Export<GetClassObjectFn>(module_, "DllGetClassObject");
        canUnloadNow_ = Export<NoArgFn>(module_, "DllCanUnloadNow");
        register_ = Export<NoArgFn>(module_, "DllRegisterServer");
        unregister_ = Export<NoArgFn>(module_, "DllUnregisterServer");
        ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
    }
    void TearDown() override {
        if (module_) {
            // Asked before FreeLibrary, because the export's pointer is only good while the module
            // is mapped.
            EXPECT_HR(S_OK, canUnloadNow_()) << "an object of the DLL is still alive";
            FreeLibrary(module_);
        }
    }
    // EXPECT rather than ASSERT, since ASSERT cannot return a value; on failure the returned
    // factory is null, and callers check it with ASSERT_TRUE.
    ComPtr<IClassFactory> Factory(REFCLSID clsid) {
        ComPtr<IClassFactory> factory;
        EXPECT_HR(S_OK, getClassObject_(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())));
        return factory;
    }

    HMODULE module_ = nullptr;
    GetClassObjectFn getClassObject_ = nullptr;
    NoArgFn canUnloadNow_ = nullptr;
    NoArgFn register_ = nullptr;
    NoArgFn unregister_ = nullptr;
};

TEST_F(LoadedDll, ClassObjectsAnswerForTheMapOnly) {
    // Seeded with a non-null value to prove that a refused call clears the out pointer.
    void* out = reinterpret_cast<void*>(1);
    // IID_IUnknown stands here for a CLSID that is not in the object map.
    EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE, getClassObject_(IID_IUnknown, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    for (const CLSID* clsid : {&CLSID_Lambda10Dev, &CLSID_Lambda10CmpFilterWheel, &CLSID_Lambda10CmpShutter}) {
        ComPtr<IClassFactory> factory = Factory(*clsid);
        ASSERT_TRUE(factory);
        ComPtr<IUnknown> outer;
        // Any non-null IUnknown serves as an outer object; asking for aggregation with it must be
        // refused.
        factory.As(&outer);
        void* made = reinterpret_cast<void*>(1);
        EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.Get(), IID_IUnknown, &made));
        EXPECT_EQ(nullptr, made);
        // A null out pointer is refused before anything is created.
        EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
        EXPECT_HR(S_OK, canUnloadNow_()) << "a refused creation leaves nothing alive";
    }
}

TEST_F(LoadedDll, LockServerKeepsTheModuleLoaded) {
    ComPtr<IClassFactory> factory = Factory(CLSID_Lambda10Dev);
    ASSERT_TRUE(factory);
    // A held class factory alone does not keep the module loaded; only the lock count and live
    // objects do.
    EXPECT_HR(S_OK, canUnloadNow_());
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_FALSE, canUnloadNow_());
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    EXPECT_HR(S_OK, canUnloadNow_());
}

TEST_F(LoadedDll, LiveObjectsKeepTheModuleLoaded) {
    ComPtr<IClassFactory> device = Factory(CLSID_Lambda10Dev);
    ComPtr<IClassFactory> wheel = Factory(CLSID_Lambda10CmpFilterWheel);
    ComPtr<IClassFactory> shutter = Factory(CLSID_Lambda10CmpShutter);
    ASSERT_TRUE(device && wheel && shutter);
    ComPtr<IUnknown> a, b, c;
    ASSERT_HR(S_OK, device->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(a.GetAddressOf())));
    ASSERT_HR(S_OK, wheel->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(b.GetAddressOf())));
    ASSERT_HR(S_OK, shutter->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(c.GetAddressOf())));
    // Read with testing::RefCount; any reference the object kept on itself would show here as a
    // count above 1.
    EXPECT_EQ(1u, testing::RefCount(a.Get())) << "a new object holds exactly the reference handed out";
    EXPECT_HR(S_FALSE, canUnloadNow_());
    a.Reset();
    b.Reset();
    // One remaining object, c, is enough to keep S_FALSE.
    EXPECT_HR(S_FALSE, canUnloadNow_());
    c.Reset();
    EXPECT_HR(S_OK, canUnloadNow_());

    void* none = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, device->CreateInstance(nullptr, IID_IDispatch, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_HR(S_OK, canUnloadNow_()) << "an object without the interface is destroyed";
}

// A running device the host lets go of without stopping it stops as a stop does: the
// port is free again and nothing of the DLL stays alive.
TEST_F(LoadedDll, ARunningDeviceLetGoOfLeavesNothingAlive) {
    sim::Lambda10Simulator controller;
    ASSERT_HR(S_OK, host::RegisterPortClasses());
    // Serial port 1 is routed to the simulator, so the device's port talks to controller rather
    // than to hardware.
    host::RouteSerialPortToSimulator(1, &controller);
    ComPtr<IDevice> device;
    ASSERT_HR(S_OK, Factory(CLSID_Lambda10Dev)->CreateInstance(nullptr, __uuidof(IDevice),
                                                               reinterpret_cast<void**>(device.GetAddressOf())));
    ASSERT_HR(S_OK, device->Initialize(5));
    EXPECT_TRUE(controller.IsPortOpen());
    EXPECT_HR(S_FALSE, canUnloadNow_());
    // The last reference goes while the device is still initialized; the release must close the
    // port on its own.
    device.Reset();
    EXPECT_HR(S_OK, canUnloadNow_());
    EXPECT_FALSE(controller.IsPortOpen());
    EXPECT_EQ(0, host::LivePortCount());
    // The routes are cleared and the port classes revoked in the reverse order of setup.
    host::ClearPortRoutes();
    host::RevokePortClasses();
}

// ---- registration ----

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* value = nullptr) {
    // The size passed in is in bytes, 2048 here, not in characters. A null value name reads the
    // key's default value, and RRF_RT_REG_SZ refuses any other type.
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

bool RunRegsvr32(const std::wstring& arguments) {
    // /s keeps regsvr32 from showing dialogs; an empty argument registers and "/u" unregisters.
    // The DLL path is quoted in case it holds spaces.
    std::wstring command = L"regsvr32.exe /s " + arguments + L" \"" + DllPath() + L"\"";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command buffer, so the string's non-const data is passed.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Waits at most 60 seconds. A process still running then reports STILL_ACTIVE, which is not 0,
    // so it counts as a failure.
    WaitForSingleObject(pi.hProcess, 60000);
    // Starts non-zero so that a failed GetExitCodeProcess also counts as a failure.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (code != 0) ADD_FAILURE() << "regsvr32 " << Narrow(arguments) << " exit code " << code;
    return code == 0;
}

// One registered class: its CLSID string exactly as written to the registry, its name, and whether
// it must be listed under kCategory.
struct ClassRow {
    const wchar_t* clsid;
    const wchar_t* name;
    bool category;
};
const ClassRow kClasses[] = {
    {L"{08228558-6C0B-4234-82C6-7F3951E8FAD3}", L"Lambda10Dev", true},
    {L"{A385BB03-53DA-4585-830B-84B9EAEE3D89}", L"Lambda10CmpFilterWheel", false},
    {L"{99EFC473-6843-4710-A166-F38ECB4150D0}", L"Lambda10CmpShutter", false},
};
const wchar_t kCategory[] = L"{A1760EA7-D3AA-488E-BC3A-B4B7F35A5090}";
const wchar_t kTypeLib[] = L"{AD498E7C-0238-47C4-89B1-CEE337FAB03F}";

TEST(Registration, Regsvr32RegistersAndRemovesEverything) {
    ASSERT_TRUE(RunRegsvr32(L"")) << "regsvr32 failed";
    for (const ClassRow& c : kClasses) {
        const std::wstring name = c.name;
        // For Lambda10Dev this gives "Lambda10Dev Class", "Lambda10.Lambda10Dev.1" and
        // "Lambda10.Lambda10Dev".
        const std::wstring description = name + L" Class";
        const std::wstring progId = L"Lambda10." + name + L".1";
        const std::wstring indep = L"Lambda10." + name;
        const std::wstring clsidKey = std::wstring(L"CLSID\\") + c.clsid;
        EXPECT_EQ(description, ReadString(HKEY_CLASSES_ROOT, progId));
        EXPECT_EQ(c.clsid, ReadString(HKEY_CLASSES_ROOT, progId + L"\\CLSID"));
        EXPECT_EQ(description, ReadString(HKEY_CLASSES_ROOT, indep));
        EXPECT_EQ(c.clsid, ReadString(HKEY_CLASSES_ROOT, indep + L"\\CLSID"));
        EXPECT_EQ(progId, ReadString(HKEY_CLASSES_ROOT, indep + L"\\CurVer"));
        EXPECT_EQ(description, ReadString(HKEY_CLASSES_ROOT, clsidKey));
        EXPECT_EQ(progId, ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\ProgID"));
        EXPECT_EQ(indep, ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\VersionIndependentProgID"));
        std::wstring server = ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32");
        // Compared without regard to case, because Windows paths ignore case and the registered
        // path may differ in case.
        EXPECT_EQ(0, _wcsicmp(server.c_str(), DllPath().c_str())) << Narrow(server);
        EXPECT_EQ(L"Apartment", ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", L"ThreadingModel"));
        EXPECT_EQ(kTypeLib, ReadString(HKEY_CLASSES_ROOT, clsidKey + L"\\TypeLib"));
        // Both ways: rows with category true must have the key, and the others must not have it.
        EXPECT_EQ(c.category, KeyExists(HKEY_CLASSES_ROOT, clsidKey + L"\\Implemented Categories\\" + kCategory))
            << Narrow(name);
    }

    // The type library describes ILambda10Dev::GetDeviceBusy([out] BOOL*).
    {
        ComPtr<ITypeLib> lib;
        const GUID libid = LIBID_LAMBDA10Lib;
        // Version 1.0 is found only through the registration just made.
        ASSERT_HR(S_OK, LoadRegTypeLib(libid, 1, 0, LOCALE_NEUTRAL, lib.GetAddressOf()));
        BSTR doc = nullptr;
        // Index -1 asks for the library's own documentation rather than that of one of its types.
        lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
        EXPECT_EQ(L"Lambda10 1.0 Type Library", testing::TakeBstr(doc));
        ComPtr<ITypeInfo> info;
        ASSERT_HR(S_OK, lib->GetTypeInfoOfGuid(__uuidof(ILambda10Dev), info.GetAddressOf()));
        FUNCDESC* f = nullptr;
        // Function 0 of the interface is expected to be GetDeviceBusy.
        ASSERT_HR(S_OK, info->GetFuncDesc(0, &f));
        EXPECT_EQ(1, f->cParams);
        EXPECT_EQ(VT_PTR, f->lprgelemdescParam[0].tdesc.vt);
        EXPECT_TRUE(f->lprgelemdescParam[0].paramdesc.wParamFlags & PARAMFLAG_FOUT);
        BSTR names[2] = {};
        UINT count = 0;
        // GetNames returns the function's name first, then its parameter names, so room for 2
        // covers its one parameter.
        info->GetNames(f->memid, names, 2, &count);
        EXPECT_EQ(2u, count);
        EXPECT_EQ(L"GetDeviceBusy", testing::TakeBstr(names[0]));
        EXPECT_EQ(L"Busy", testing::TakeBstr(names[1]));
        info->ReleaseFuncDesc(f);
    }

    ASSERT_TRUE(RunRegsvr32(L"/u")) << "regsvr32 /u failed";
    for (const ClassRow& c : kClasses) {
        const std::wstring name = c.name;
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Lambda10." + name + L".1"));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Lambda10." + name));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + c.clsid));
    }
    // Unregistering removes only the classes' own subkeys under CLSID.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID")) << "the CLSID key itself is never removed";
    // The type library's registration is removed together with the classes.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kTypeLib));
}

}  // namespace
}  // namespace lambda10
