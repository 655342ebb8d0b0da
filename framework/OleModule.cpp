#include "framework/OleModule.h"

#include <new>

namespace {

AFX_MODULE_STATE g_moduleState;
LONG g_objectCount = 0;
COleObjectFactory* g_firstFactory = nullptr;
COleControlModule* g_app = nullptr;
ATOM g_controlClass = 0;
const wchar_t kControlClass[] = L"KvxOleControl";

}  // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState()
{
    return &g_moduleState;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(const AFX_MODULE_STATE* state)
    : m_prevInstance(AfxGetInstanceHandle()), m_prevResource(AfxGetResourceHandle())
{
    if (state && state->m_hCurrentInstanceHandle) {
        AfxSetInstanceHandle(state->m_hCurrentInstanceHandle);
        AfxSetResourceHandle(state->m_hCurrentResourceHandle ? state->m_hCurrentResourceHandle
                                                             : state->m_hCurrentInstanceHandle);
    }
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2()
{
    AfxSetInstanceHandle(m_prevInstance);
    AfxSetResourceHandle(m_prevResource);
}

void AfxOleLockApp()
{
    ::InterlockedIncrement(&g_objectCount);
}

void AfxOleUnlockApp()
{
    ::InterlockedDecrement(&g_objectCount);
}

LONG AfxOleObjectCount()
{
    return ::InterlockedCompareExchange(&g_objectCount, 0, 0);
}

ULONG CCmdTarget::ExternalAddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&m_dwRef));
}

ULONG CCmdTarget::ExternalRelease()
{
    LONG count = ::InterlockedDecrement(&m_dwRef);
    if (count == 0)
        OnFinalRelease();
    return static_cast<ULONG>(count);
}

HRESULT CCmdTarget::ExternalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = GetInterface(iid);
    if (!*out)
        return E_NOINTERFACE;
    ExternalAddRef();
    return S_OK;
}

COleObjectFactory::COleObjectFactory(REFCLSID clsid, const CRuntimeClass* runtimeClass, BOOL multiInstance,
                                     const wchar_t* progId)
    : m_clsid(clsid), m_pRuntimeClass(runtimeClass), m_bMultiInstance(multiInstance), m_progId(progId)
{
    COleObjectFactory** last = &g_firstFactory;
    while (*last)
        last = &(*last)->m_pNextFactory;
    *last = this;
}

COleObjectFactory::~COleObjectFactory()
{
    for (COleObjectFactory** link = &g_firstFactory; *link; link = &(*link)->m_pNextFactory) {
        if (*link == this) {
            *link = m_pNextFactory;
            break;
        }
    }
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister)
{
    for (COleObjectFactory* factory = g_firstFactory; factory; factory = factory->m_pNextFactory) {
        if (!factory->UpdateRegistry(bRegister))
            return FALSE;
    }
    return TRUE;
}

COleObjectFactory* COleObjectFactory::Find(REFCLSID clsid)
{
    for (COleObjectFactory* factory = g_firstFactory; factory; factory = factory->m_pNextFactory) {
        if (::IsEqualCLSID(factory->m_clsid, clsid))
            return factory;
    }
    return nullptr;
}

CCmdTarget* COleObjectFactory::OnCreateObject()
{
    return m_pRuntimeClass ? m_pRuntimeClass->CreateObject() : nullptr;
}

STDMETHODIMP COleObjectFactory::XClassFactory::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The factories are static objects of the module: their references only keep the module loaded.
STDMETHODIMP_(ULONG) COleObjectFactory::XClassFactory::AddRef()
{
    AfxOleLockApp();
    return 2;
}

STDMETHODIMP_(ULONG) COleObjectFactory::XClassFactory::Release()
{
    AfxOleUnlockApp();
    return 1;
}

STDMETHODIMP COleObjectFactory::XClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CCmdTarget* object = nullptr;
    try {
        object = m_owner.OnCreateObject();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = object->ExternalQueryInterface(iid, out);
    object->ExternalRelease();  // the creation reference
    return hr;
}

STDMETHODIMP COleObjectFactory::XClassFactory::LockServer(BOOL lock)
{
    if (lock)
        AfxOleLockApp();
    else
        AfxOleUnlockApp();
    return S_OK;
}

COleControlModule::COleControlModule()
{
    g_app = this;
}

COleControlModule::~COleControlModule()
{
    if (g_app == this)
        g_app = nullptr;
}

COleControlModule* COleControlModule::Get()
{
    return g_app;
}

// A control module serves its classes through DllGetClassObject; it registers no class objects
// with CoRegisterClassObject (that would need COM on the loader's thread inside DllMain).
BOOL COleControlModule::InitInstance()
{
    return TRUE;
}

int COleControlModule::ExitInstance()
{
    return 0;
}

BOOL AfxControlModuleMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        ::DisableThreadLibraryCalls(instance);
        g_moduleState.m_hCurrentInstanceHandle = instance;
        g_moduleState.m_hCurrentResourceHandle = instance;
        AfxSetInstanceHandle(instance);
        AfxSetResourceHandle(instance);
        if (g_app) {
            AFX_MANAGE_STATE(&g_moduleState);
            g_app->InitInstance();
        }
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (g_app) {
            AFX_MANAGE_STATE(&g_moduleState);
            g_app->ExitInstance();
        }
        // At process exit other modules may be gone already; only a FreeLibrary cleans up.
        if (!reserved && g_controlClass)
            ::UnregisterClassW(kControlClass, instance);
        return TRUE;
    default:
        return TRUE;
    }
}

HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    COleObjectFactory* factory = COleObjectFactory::Find(clsid);
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory->GetClassFactory()->QueryInterface(iid, out);
}

HRESULT AfxDllCanUnloadNow()
{
    return AfxOleObjectCount() == 0 ? S_OK : S_FALSE;
}

const wchar_t* AfxControlWindowClass()
{
    if (!g_controlClass) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &CWnd::WindowProcThunk;
        wc.hInstance = g_moduleState.m_hCurrentInstanceHandle ? g_moduleState.m_hCurrentInstanceHandle
                                                              : ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kControlClass;
        g_controlClass = ::RegisterClassExW(&wc);
    }
    return kControlClass;
}
