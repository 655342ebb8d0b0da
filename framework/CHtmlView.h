// CHtmlView: a child window that hosts the system's web browser control (CLSID_WebBrowser).
//
// Owned by whoever creates it; like the class library's views it deletes itself in
// PostNcDestroy unless a derived class says otherwise. Everything runs on the thread that
// created it, which must be a single-threaded apartment: Create initialises OLE on it and the
// view's teardown uninitialises it again.
//
// The view is a plain OLE container: one site object (client site, in-place site, in-place
// frame) around the browser, which is activated in place inside the view's window and sized
// with it. The browser's navigation events reach the virtual On... handlers. The browser is
// closed and released when the window is destroyed (OnDestroy); m_pBrowserApp is the browser's
// IWebBrowser2 while it lives.
#pragma once

#include "framework/CWnd.h"

#include <exdisp.h>

class CHtmlView;

// The dynamic-creation record of a window class: its name, creation function and base.
struct CRuntimeWndClass {
    const char* m_lpszClassName;
    CWnd* (*m_pfnCreateObject)();
    const CRuntimeWndClass* m_pBaseClass;
    CWnd* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CHtmlView : public CWnd {
public:
    CHtmlView();
    ~CHtmlView() override;

    static const CRuntimeWndClass classCHtmlView;
    virtual const CRuntimeWndClass* GetRuntimeClass() const { return &classCHtmlView; }

    // Creates the window (of the framework's class when className is null) and the browser in
    // it. FALSE when either fails; a window whose browser could not be made is kept, blank.
    BOOL Create(const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id);
    virtual void OnInitialUpdate();

    void Navigate2(const wchar_t* url, DWORD flags = 0, const wchar_t* targetFrame = nullptr,
                   const wchar_t* headers = nullptr, const void* postData = nullptr, DWORD postDataLength = 0);
    void SetSilent(BOOL silent);

    // Browser events. cancel, where given, stops the navigation when set.
    virtual void OnBeforeNavigate2(const wchar_t* url, BOOL* cancel) {}
    virtual void OnNavigateComplete2(const wchar_t* url) {}
    virtual void OnDocumentComplete(const wchar_t* url) {}
    virtual void OnNavigateError(const wchar_t* url, long statusCode, BOOL* cancel) {}

    // Closes and releases the browser; runs on WM_DESTROY, and harmlessly again later.
    virtual void OnDestroy();

    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;

    IWebBrowser2* m_pBrowserApp = nullptr;

private:
    class Site;
    friend class Site;
    BOOL CreateBrowser();
    void SizeBrowser();

    Site* m_site = nullptr;
    IOleObject* m_pOleObject = nullptr;
    IOleInPlaceObject* m_pInPlaceObject = nullptr;
    IConnectionPoint* m_pEventPoint = nullptr;
    DWORD m_eventCookie = 0;
    bool m_oleInitialized = false;
};
