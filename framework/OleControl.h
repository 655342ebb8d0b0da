// COleControl: base of an ActiveX control object.
//
// Created by its class factory on the host's apartment thread with one reference; COM calls
// every interface on that thread. The object is its own window (a CWnd): the window is created
// as a child of the site's window when the container activates the control in place and is
// destroyed when it deactivates it (IOleObject::Close, IOleInPlaceObject::InPlaceDeactivate) or,
// at the latest, when the object is deleted after its last Release.
//
// A derived control supplies its class id, dispatch and event tables, type library and the
// virtual operations it wants; each COM interface lives in one part (OleControlParts.h) that
// delegates here. Every interface call runs under the control module's state.
#pragma once

#include "framework/CWnd.h"
#include "framework/OleControlParts.h"
#include "framework/OleDispatch.h"
#include "framework/OleModule.h"
#include "framework/OlePtr.h"

#include <utility>
#include <vector>

// Loads or saves a control's persistent values (stream, property bag, or reset to defaults).
class CPropExchange {
public:
    virtual ~CPropExchange() = default;
    BOOL IsLoading() const { return m_bLoading; }
    DWORD GetVersion() const { return m_dwVersion; }
    // Reads or writes "_Version"; a loaded value replaces version.
    BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert);
    // Reads (with defaultValue when absent) or writes one named long.
    virtual BOOL ExchangeLong(const wchar_t* name, long& value, long defaultValue) = 0;

protected:
    BOOL m_bLoading = FALSE;
    DWORD m_dwVersion = 0;
};

class COleControl : public CWnd, public CCmdTarget {
public:
    COleControl();
    ~COleControl() override;

    // The tables and identifiers of the derived control.
    virtual const AFX_DISPMAP* GetDispatchMap() const = 0;
    virtual const AFX_EVENTMAP* GetEventMap() const = 0;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual UINT GetTypeInfoCount() { return 1; }
    // The registered type library for lcid.
    virtual HRESULT GetTypeLib(LCID lcid, ITypeLib** library) = 0;
    // The type library kept for the object's life: GetTypeLib with lcid, then with 0x409, then
    // the module's own TYPELIB resource.
    virtual HRESULT GetTypeLibCache(LCID lcid, ITypeLib** library);
    virtual void DoPropExchange(CPropExchange* px);
    virtual void OnResetState();
    virtual void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) {}
    // WM_CREATE of the control's window: 0 to go on, -1 to fail the creation.
    virtual int OnCreate(CREATESTRUCTW* cs) { return 0; }
    // Moves the control's window; called by IOleInPlaceObject::SetObjectRects.
    virtual BOOL OnSetObjectRects(const RECT* pos, const RECT* clip);
    // Class ids of the property pages (count set); null for none.
    virtual const CLSID* GetPropPageIDs(ULONG& count) { count = 0; return nullptr; }
    virtual UINT GetUserTypeNameID() { return 0; }
    virtual DWORD GetMiscStatus() { return 0; }

    void InitializeIIDs(const IID* primary, const IID* events);
    void ExchangeVersion(CPropExchange* px, DWORD version, BOOL convert = TRUE);

    // Fires an event to every connected sink on the calling (the control's) thread; dropped while
    // the container has frozen events.
    template <typename... A>
    void FireEvent(DISPID id, A... args)
    {
        AfxEventArgs<A...> values(args...);
        FireEventV(id, values.values, sizeof...(A));
    }
    void FireEventV(DISPID id, VARIANT* args, UINT count);

    IOleClientSite* GetClientSite() const { return m_pClientSite; }
    BOOL IsInPlaceActive() const { return m_bInPlaceActive; }
    const AFX_MODULE_STATE* GetModuleState() const { return m_pModuleState; }

    void* GetInterface(REFIID iid) override;
    void OnFinalRelease() override;
    // An event handler of the host may release the control while its window handles a message.
    bool HoldForMessage() override;
    void ReleaseMessageHold() override;

protected:
    HRESULT OnActivateInPlace(BOOL uiActivate, HWND parentHint, const RECT* posHint);
    HRESULT InPlaceDeactivate();
    HRESULT UIActivate();
    HRESULT UIDeactivate();
    // Creates (or re-parents) the control's window at pos inside parent.
    BOOL CreateControlWindow(HWND parent, const RECT& pos);

private:
    friend class XOleObject;
    friend class XOleInPlaceObject;
    friend class XOleInPlaceActiveObject;
    friend class XOleControl;
    friend class XViewObject;
    friend class XPersistStreamInit;
    friend class XPersistPropertyBag;
    friend class XDispatch;
    friend class XProvideClassInfo;
    friend class XConnectionPointContainer;
    friend class XEventConnectionPoint;
    friend class XSpecifyPropertyPages;

    XOleObject m_xOleObject{*this};
    XOleInPlaceObject m_xOleInPlaceObject{*this};
    XOleInPlaceActiveObject m_xOleInPlaceActiveObject{*this};
    XOleControl m_xOleControl{*this};
    XViewObject m_xViewObject{*this};
    XPersistStreamInit m_xPersistStreamInit{*this};
    XPersistPropertyBag m_xPersistPropertyBag{*this};
    XDispatch m_xDispatch{*this};
    XProvideClassInfo m_xProvideClassInfo{*this};
    XConnectionPointContainer m_xConnectionPointContainer{*this};
    XEventConnectionPoint m_xEventConnectionPoint{*this};
    XSpecifyPropertyPages m_xSpecifyPropertyPages{*this};

    const AFX_MODULE_STATE* m_pModuleState;
    IID m_piidPrimary = IID_NULL;
    IID m_piidEvents = IID_NULL;
    COlePtr<IOleClientSite> m_pClientSite;
    COlePtr<IOleInPlaceSite> m_pInPlaceSite;
    COlePtr<IOleInPlaceFrame> m_pInPlaceFrame;
    COlePtr<IOleInPlaceUIWindow> m_pInPlaceDoc;
    COlePtr<IOleAdviseHolder> m_pOleAdviseHolder;
    COlePtr<IAdviseSink> m_pViewAdviseSink;
    DWORD m_viewAdviseAspects = 0;
    DWORD m_viewAdviseFlags = 0;
    COlePtr<ITypeLib> m_pTypeLib;
    SIZEL m_extent = {2646, 1323};  // HIMETRIC of 100 x 50 pixels at 96 dpi
    RECT m_rcPos = {};
    BOOL m_bInPlaceActive = FALSE;
    BOOL m_bUIActive = FALSE;
    BOOL m_bFinalReleased = FALSE;
    BOOL m_bDirty = FALSE;
    LONG m_nFreezeEvents = 0;
    std::vector<std::pair<DWORD, COlePtr<IDispatch>>> m_eventSinks;
    DWORD m_nextCookie = 1;
};
