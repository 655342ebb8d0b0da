// The in-process server layer: module state, counted COM objects, run-time classes, class
// factories and the application object of a control module.
//
// One control module (a DLL) links this layer statically, so every global here belongs to that
// module. The module's DllMain calls AfxControlModuleMain, which records the module's instance
// handle and runs the application object's InitInstance at load and ExitInstance at unload.
// Factories are global objects of the module; each enters the module's factory list when it is
// constructed and leaves it when destroyed. Object and lock counts are process-wide atomics.
#pragma once

#include "framework/CWnd.h"

#include <ole2.h>

// The module whose resources and instance handle the framework uses while the state is active.
struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
};

// The control module's own state (its DLL instance handle once loaded).
AFX_MODULE_STATE* AfxGetStaticModuleState();

// Switches the framework to a module's state for the life of the object and restores the
// previous state on every return.
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(const AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    HINSTANCE m_prevInstance;
    HINSTANCE m_prevResource;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 afxManageState_(p)

// Counts of live COM objects and of IClassFactory::LockServer locks; DllCanUnloadNow answers
// S_OK only when both are zero.
void AfxOleLockApp();
void AfxOleUnlockApp();
LONG AfxOleObjectCount();

// Base of every COM object of the framework: one reference count for all of its interfaces.
// Created with a count of 1 by its factory; deletes itself when the count reaches zero.
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    ULONG ExternalAddRef();
    ULONG ExternalRelease();
    HRESULT ExternalQueryInterface(REFIID iid, void** out);
    // Gives the interface for iid without AddRef, or null.
    virtual void* GetInterface(REFIID iid) = 0;
    virtual void OnFinalRelease() { delete this; }

private:
    LONG m_dwRef = 1;
};

// What a factory needs to make an object: its class name and creation function.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CCmdTarget* (*m_pfnCreateObject)();
    CCmdTarget* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define DECLARE_DYNCREATE(cls)                                     \
public:                                                            \
    static const CRuntimeClass class##cls;                         \
    static CCmdTarget* CreateObject();                             \
    virtual const CRuntimeClass* GetRuntimeClass() const;

#define IMPLEMENT_DYNCREATE(cls)                                   \
    const CRuntimeClass cls::class##cls = {#cls, &cls::CreateObject}; \
    CCmdTarget* cls::CreateObject() { return new cls; }            \
    const CRuntimeClass* cls::GetRuntimeClass() const { return &cls::class##cls; }

#define RUNTIME_CLASS(cls) (&cls::class##cls)

// A class factory for one COM class of the module (IClassFactory). Global object of the module;
// COM calls it on any thread.
class COleObjectFactory {
public:
    COleObjectFactory(REFCLSID clsid, const CRuntimeClass* runtimeClass, BOOL multiInstance, const wchar_t* progId);
    virtual ~COleObjectFactory();
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;

    REFCLSID GetClassID() const { return m_clsid; }
    const wchar_t* GetProgID() const { return m_progId; }
    // Writes (TRUE) or removes (FALSE) the class's registry entries.
    virtual BOOL UpdateRegistry(BOOL bRegister) = 0;
    // Every factory of the module, in the order they were constructed; stops at the first failure.
    static BOOL UpdateRegistryAll(BOOL bRegister);
    static COleObjectFactory* Find(REFCLSID clsid);

    IClassFactory* GetClassFactory() { return &m_xClassFactory; }

protected:
    virtual CCmdTarget* OnCreateObject();

private:
    class XClassFactory : public IClassFactory {
    public:
        explicit XClassFactory(COleObjectFactory& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
        STDMETHODIMP LockServer(BOOL lock) override;

    private:
        COleObjectFactory& m_owner;
    };

    CLSID m_clsid;
    const CRuntimeClass* m_pRuntimeClass;
    BOOL m_bMultiInstance;
    const wchar_t* m_progId;
    XClassFactory m_xClassFactory{*this};
    COleObjectFactory* m_pNextFactory = nullptr;
};

// The module's application object (one global instance, constructed before the factories).
class COleControlModule {
public:
    COleControlModule();
    virtual ~COleControlModule();
    COleControlModule(const COleControlModule&) = delete;
    COleControlModule& operator=(const COleControlModule&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    static COleControlModule* Get();
};

// Nothing to do: a control module hosts no controls of its own.
inline void AfxEnableControlContainer() {}

// The module's DllMain body.
BOOL AfxControlModuleMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Standard bodies of the in-process server exports.
HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT AfxDllCanUnloadNow();

// The window class of control windows ("KvxOleControl"), registered for the module on first use
// with CWnd::WindowProcThunk; removed when the module unloads.
const wchar_t* AfxControlWindowClass();
