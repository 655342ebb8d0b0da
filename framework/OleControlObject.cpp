// IOleObject of COleControl: site, verbs, extent, advise and misc status.
#include "framework/OleControl.h"

AFX_OLE_PART_IUNKNOWN_IMPL(XOleObject)

STDMETHODIMP XOleObject::SetClientSite(IOleClientSite* site)
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    if (!site && m_owner.m_bInPlaceActive)
        m_owner.InPlaceDeactivate();
    m_owner.m_pClientSite = site;
    return S_OK;
}

STDMETHODIMP XOleObject::GetClientSite(IOleClientSite** site)
{
    if (!site)
        return E_POINTER;
    *site = m_owner.m_pClientSite.Get();
    if (*site)
        (*site)->AddRef();
    return S_OK;
}

STDMETHODIMP XOleObject::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

STDMETHODIMP XOleObject::Close(DWORD)
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    m_owner.InPlaceDeactivate();
    if (m_owner.m_pOleAdviseHolder)
        m_owner.m_pOleAdviseHolder->SendOnClose();
    return S_OK;
}

STDMETHODIMP XOleObject::SetMoniker(DWORD, IMoniker*)
{
    return E_NOTIMPL;
}

STDMETHODIMP XOleObject::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP XOleObject::InitFromData(IDataObject*, BOOL, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP XOleObject::GetClipboardData(DWORD, IDataObject** data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP XOleObject::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent, LPCRECT posRect)
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    if (activeSite && !m_owner.m_pClientSite)
        m_owner.m_pClientSite = activeSite;
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
        return m_owner.OnActivateInPlace(FALSE, parent, posRect);
    case OLEIVERB_UIACTIVATE:
        return m_owner.OnActivateInPlace(TRUE, parent, posRect);
    case OLEIVERB_HIDE:
        if (m_owner.m_hWnd)
            ::ShowWindow(m_owner.m_hWnd, SW_HIDE);
        return S_OK;
    default:
        return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
    }
}

STDMETHODIMP XOleObject::EnumVerbs(IEnumOLEVERB** verbs)
{
    CLSID clsid;
    if (FAILED(m_owner.GetClassID(&clsid)))
        return E_FAIL;
    return ::OleRegEnumVerbs(clsid, verbs);
}

STDMETHODIMP XOleObject::Update()
{
    return S_OK;
}

STDMETHODIMP XOleObject::IsUpToDate()
{
    return S_OK;
}

STDMETHODIMP XOleObject::GetUserClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    return m_owner.GetClassID(clsid);
}

STDMETHODIMP XOleObject::GetUserType(DWORD form, LPOLESTR* type)
{
    CLSID clsid;
    if (FAILED(m_owner.GetClassID(&clsid)))
        return E_FAIL;
    return ::OleRegGetUserType(clsid, form, type);
}

STDMETHODIMP XOleObject::SetExtent(DWORD aspect, SIZEL* size)
{
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    m_owner.m_extent = *size;
    m_owner.m_bDirty = TRUE;
    return S_OK;
}

STDMETHODIMP XOleObject::GetExtent(DWORD aspect, SIZEL* size)
{
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *size = m_owner.m_extent;
    return S_OK;
}

STDMETHODIMP XOleObject::Advise(IAdviseSink* sink, DWORD* cookie)
{
    if (!m_owner.m_pOleAdviseHolder && FAILED(::CreateOleAdviseHolder(&m_owner.m_pOleAdviseHolder)))
        return E_OUTOFMEMORY;
    return m_owner.m_pOleAdviseHolder->Advise(sink, cookie);
}

STDMETHODIMP XOleObject::Unadvise(DWORD cookie)
{
    if (!m_owner.m_pOleAdviseHolder)
        return OLE_E_NOCONNECTION;
    return m_owner.m_pOleAdviseHolder->Unadvise(cookie);
}

STDMETHODIMP XOleObject::EnumAdvise(IEnumSTATDATA** advise)
{
    if (!advise)
        return E_POINTER;
    *advise = nullptr;
    if (!m_owner.m_pOleAdviseHolder)
        return S_OK;
    return m_owner.m_pOleAdviseHolder->EnumAdvise(advise);
}

STDMETHODIMP XOleObject::GetMiscStatus(DWORD, DWORD* status)
{
    if (!status)
        return E_POINTER;
    *status = m_owner.GetMiscStatus();
    return S_OK;
}

STDMETHODIMP XOleObject::SetColorScheme(LOGPALETTE*)
{
    return E_NOTIMPL;
}
