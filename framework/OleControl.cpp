#include "framework/OleControl.h"

#include "framework/OleRegistry.h"

BOOL CPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert)
{
    long value = static_cast<long>(version);
    BOOL ok = ExchangeLong(L"_Version", value, static_cast<long>(defaultVersion));
    if (m_bLoading && ok) {
        m_dwVersion = static_cast<DWORD>(value);
        if (!convert || m_dwVersion == version)
            version = m_dwVersion;
    } else {
        m_dwVersion = version;
    }
    return ok;
}

COleControl::COleControl() : m_pModuleState(AfxGetStaticModuleState())
{
    AfxOleLockApp();
}

COleControl::~COleControl()
{
    AFX_MANAGE_STATE(m_pModuleState);
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    m_eventSinks.clear();
    m_pTypeLib.Release();
    m_pViewAdviseSink.Release();
    m_pOleAdviseHolder.Release();
    m_pInPlaceDoc.Release();
    m_pInPlaceFrame.Release();
    m_pInPlaceSite.Release();
    m_pClientSite.Release();
    AfxOleUnlockApp();
}

void COleControl::OnFinalRelease()
{
    AFX_MANAGE_STATE(m_pModuleState);
    m_bFinalReleased = TRUE;
    delete this;
}

bool COleControl::HoldForMessage()
{
    // The destructor's own DestroyWindow must not revive the object.
    if (m_bFinalReleased)
        return false;
    ExternalAddRef();
    return true;
}

void COleControl::ReleaseMessageHold()
{
    ExternalRelease();
}

void COleControl::InitializeIIDs(const IID* primary, const IID* events)
{
    m_piidPrimary = primary ? *primary : IID_NULL;
    m_piidEvents = events ? *events : IID_NULL;
}

void* COleControl::GetInterface(REFIID iid)
{
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IOleObject))
        return static_cast<IOleObject*>(&m_xOleObject);
    if (::IsEqualIID(iid, IID_IOleInPlaceObject) || ::IsEqualIID(iid, IID_IOleWindow))
        return static_cast<IOleInPlaceObject*>(&m_xOleInPlaceObject);
    if (::IsEqualIID(iid, IID_IOleInPlaceActiveObject))
        return static_cast<IOleInPlaceActiveObject*>(&m_xOleInPlaceActiveObject);
    if (::IsEqualIID(iid, IID_IOleControl))
        return static_cast<IOleControl*>(&m_xOleControl);
    if (::IsEqualIID(iid, IID_IViewObject) || ::IsEqualIID(iid, IID_IViewObject2))
        return static_cast<IViewObject2*>(&m_xViewObject);
    if (::IsEqualIID(iid, IID_IPersistStreamInit) || ::IsEqualIID(iid, IID_IPersist))
        return static_cast<IPersistStreamInit*>(&m_xPersistStreamInit);
    if (::IsEqualIID(iid, IID_IPersistPropertyBag))
        return static_cast<IPersistPropertyBag*>(&m_xPersistPropertyBag);
    if (::IsEqualIID(iid, IID_IDispatch) || (!::IsEqualIID(m_piidPrimary, IID_NULL) && ::IsEqualIID(iid, m_piidPrimary)))
        return static_cast<IDispatch*>(&m_xDispatch);
    if (::IsEqualIID(iid, IID_IProvideClassInfo) || ::IsEqualIID(iid, IID_IProvideClassInfo2))
        return static_cast<IProvideClassInfo2*>(&m_xProvideClassInfo);
    if (::IsEqualIID(iid, IID_IConnectionPointContainer))
        return static_cast<IConnectionPointContainer*>(&m_xConnectionPointContainer);
    if (::IsEqualIID(iid, IID_ISpecifyPropertyPages))
        return static_cast<ISpecifyPropertyPages*>(&m_xSpecifyPropertyPages);
    return nullptr;
}

HRESULT COleControl::GetTypeLibCache(LCID lcid, ITypeLib** library)
{
    if (!library)
        return E_POINTER;
    *library = nullptr;
    if (!m_pTypeLib) {
        AFX_MANAGE_STATE(m_pModuleState);
        // A library registered under 0x409 is found only under that locale.
        if (FAILED(GetTypeLib(lcid, &m_pTypeLib)) && FAILED(GetTypeLib(0x0409, &m_pTypeLib))) {
            HRESULT hr = AfxLoadModuleTypeLib(m_pModuleState->m_hCurrentInstanceHandle, &m_pTypeLib);
            if (FAILED(hr))
                return hr;
        }
    }
    *library = m_pTypeLib.Get();
    (*library)->AddRef();
    return S_OK;
}

void COleControl::DoPropExchange(CPropExchange* px)
{
    long cx = m_extent.cx;
    long cy = m_extent.cy;
    px->ExchangeLong(L"_ExtentX", cx, m_extent.cx);
    px->ExchangeLong(L"_ExtentY", cy, m_extent.cy);
    if (px->IsLoading() && cx > 0 && cy > 0)
        m_extent = {cx, cy};
}

void COleControl::ExchangeVersion(CPropExchange* px, DWORD version, BOOL convert)
{
    px->ExchangeVersion(version, version, convert);
}

void COleControl::OnResetState()
{
    m_bDirty = FALSE;
}

BOOL COleControl::OnSetObjectRects(const RECT* pos, const RECT* clip)
{
    if (!pos)
        return FALSE;
    m_rcPos = *pos;
    if (m_hWnd)
        ::MoveWindow(m_hWnd, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return TRUE;
}

void COleControl::FireEventV(DISPID id, VARIANT* args, UINT count)
{
    if (m_nFreezeEvents > 0 || m_eventSinks.empty())
        return;
    // DISPPARAMS take the arguments last first.
    VARIANT reversed[kMaxDispParams];
    if (count > kMaxDispParams)
        return;
    for (UINT i = 0; i < count; ++i)
        reversed[i] = args[count - 1 - i];
    DISPPARAMS params = {count ? reversed : nullptr, nullptr, count, 0};
    // A sink may unadvise while it handles the event: call a copy of the list.
    std::vector<COlePtr<IDispatch>> sinks;
    sinks.reserve(m_eventSinks.size());
    for (auto& entry : m_eventSinks)
        sinks.push_back(entry.second);
    for (auto& sink : sinks) {
        VARIANT result;
        ::VariantInit(&result);
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        ::VariantClear(&result);
    }
}

BOOL COleControl::CreateControlWindow(HWND parent, const RECT& pos)
{
    if (m_hWnd) {
        if (::GetParent(m_hWnd) != parent)
            ::SetParent(m_hWnd, parent);
        ::MoveWindow(m_hWnd, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top, TRUE);
        ::ShowWindow(m_hWnd, SW_SHOWNA);
        return TRUE;
    }
    AFX_MANAGE_STATE(m_pModuleState);
    return CreateEx(0, AfxControlWindowClass(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, pos,
                    parent, 0);
}

HRESULT COleControl::OnActivateInPlace(BOOL uiActivate, HWND parentHint, const RECT* posHint)
{
    if (!m_pClientSite)
        return E_UNEXPECTED;
    if (!m_bInPlaceActive) {
        COlePtr<IOleInPlaceSite> site;
        if (FAILED(m_pClientSite.QueryInterface(IID_IOleInPlaceSite, site)))
            return E_NOINTERFACE;
        if (site->CanInPlaceActivate() != S_OK)
            return E_FAIL;
        m_pInPlaceSite = site;
        site->OnInPlaceActivate();
        HWND parent = nullptr;
        if (FAILED(site->GetWindow(&parent)) || !parent)
            parent = parentHint;
        RECT pos = {}, clip = {};
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof frameInfo;
        m_pInPlaceFrame.Release();
        m_pInPlaceDoc.Release();
        if (FAILED(site->GetWindowContext(&m_pInPlaceFrame, &m_pInPlaceDoc, &pos, &clip, &frameInfo)))
            pos = posHint ? *posHint : RECT{0, 0, 100, 50};
        if (posHint)
            pos = *posHint;
        m_rcPos = pos;
        if (!parent || !CreateControlWindow(parent, pos)) {
            site->OnInPlaceDeactivate();
            m_pInPlaceSite.Release();
            m_pInPlaceFrame.Release();
            m_pInPlaceDoc.Release();
            return E_FAIL;
        }
        m_bInPlaceActive = TRUE;
    }
    return uiActivate ? UIActivate() : S_OK;
}

HRESULT COleControl::UIActivate()
{
    if (!m_bInPlaceActive)
        return E_UNEXPECTED;
    if (m_bUIActive)
        return S_OK;
    m_bUIActive = TRUE;
    m_pInPlaceSite->OnUIActivate();
    if (m_pInPlaceFrame)
        m_pInPlaceFrame->SetActiveObject(&m_xOleInPlaceActiveObject, nullptr);
    if (m_pInPlaceDoc)
        m_pInPlaceDoc->SetActiveObject(&m_xOleInPlaceActiveObject, nullptr);
    if (m_hWnd)
        ::SetFocus(m_hWnd);
    return S_OK;
}

HRESULT COleControl::UIDeactivate()
{
    if (!m_bUIActive)
        return S_OK;
    m_bUIActive = FALSE;
    if (m_pInPlaceDoc)
        m_pInPlaceDoc->SetActiveObject(nullptr, nullptr);
    if (m_pInPlaceFrame)
        m_pInPlaceFrame->SetActiveObject(nullptr, nullptr);
    if (m_pInPlaceSite)
        m_pInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

HRESULT COleControl::InPlaceDeactivate()
{
    if (!m_bInPlaceActive)
        return S_OK;
    UIDeactivate();
    m_bInPlaceActive = FALSE;
    {
        AFX_MANAGE_STATE(m_pModuleState);
        if (m_hWnd)
            ::DestroyWindow(m_hWnd);
    }
    COlePtr<IOleInPlaceSite> site = std::move(m_pInPlaceSite);
    m_pInPlaceFrame.Release();
    m_pInPlaceDoc.Release();
    if (site)
        site->OnInPlaceDeactivate();
    return S_OK;
}
