// The module of KVX.ocx: its global objects in load order, DllMain and the COM exports.
#include "control/KVXApp.h"
#include "control/KVXCtrl.h"
#include "control/KVXGuids.h"
#include "control/KVXPropPage.h"
#include "engine/P2PCommandQueue.h"
#include "framework/OleRegistry.h"

#include <olectl.h>

// Built in this order at load, destroyed in the reverse order at unload.
CKVXApp theApp;
CKVXCtrl::CKVXCtrlFactory CKVXCtrl::factory;
CKVXPropPage::CKVXPropPageFactory CKVXPropPage::factory;
// The engine's command queue (queue, event, lock) is built here, after the factories.
[[maybe_unused]] CP2PCommandQueue& g_engineQueueAtLoad = P2PBuildCommandQueue();

CKVXApp::~CKVXApp() = default;

BOOL CKVXApp::InitInstance()
{
    BOOL result = COleControlModule::InitInstance();
    AfxEnableControlContainer();
    return result;
}

int CKVXApp::ExitInstance()
{
    return COleControlModule::ExitInstance();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    return AfxControlModuleMain(instance, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    return AfxDllGetClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow()
{
    return AfxDllCanUnloadNow();
}

STDAPI DllRegisterServer()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_KVXLib))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(TRUE))
        return SELFREG_E_CLASS;
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleUnregisterTypeLib(LIBID_KVXLib, 1, 0))
        return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        return SELFREG_E_CLASS;
    return S_OK;
}
