// COlePropertyPage: base of a control's property page (IPropertyPage).
//
// Created by its class factory on the caller's thread with one reference; the property frame
// calls it on that thread. The page's window is a child dialog made from the page's template
// when the frame activates the page and destroyed when it deactivates it or the page is deleted.
#pragma once

#include "framework/CDialog.h"
#include "framework/OleModule.h"
#include "framework/OlePtr.h"

#include <ocidl.h>
#include <olectl.h>

#include <vector>

class COlePropertyPage;

class XPropertyPage final : public IPropertyPage {
public:
    explicit XPropertyPage(COlePropertyPage& owner) : m_owner(owner) {}
    XPropertyPage(const XPropertyPage&) = delete;
    XPropertyPage& operator=(const XPropertyPage&) = delete;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT cmd) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR dir) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override;

private:
    COlePropertyPage& m_owner;
};

class COlePropertyPage : public CWnd, public CCmdTarget {
public:
    COlePropertyPage(UINT idTemplate, UINT idCaption);
    ~COlePropertyPage() override;

    virtual void DoDataExchange(CDataExchange* dx) {}
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    void SetModifiedFlag(BOOL modified = TRUE) { m_bDirty = modified; }

    void* GetInterface(REFIID iid) override;
    void OnFinalRelease() override;

private:
    friend class XPropertyPage;
    BOOL CreatePageWindow(HWND parent);
    static INT_PTR CALLBACK PageDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    XPropertyPage m_xPropertyPage{*this};
    const AFX_MODULE_STATE* m_pModuleState;
    UINT m_idTemplate;
    UINT m_idCaption;
    BOOL m_bDirty = FALSE;
    COlePtr<IPropertyPageSite> m_pPageSite;
    std::vector<COlePtr<IUnknown>> m_objects;
};

// Ends a data exchange of a page; the page's properties are exchanged by the DDP functions.
inline void DDP_PostProcessing(CDataExchange*) {}
