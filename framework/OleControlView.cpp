// IViewObject2 of COleControl: drawing into a container's device context through OnDraw.
#include "framework/OleControl.h"

AFX_OLE_PART_IUNKNOWN_IMPL(XViewObject)

STDMETHODIMP XViewObject::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                               BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc)
        return E_INVALIDARG;
    RECT rect = {};
    if (bounds)
        rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    else if (m_owner.m_hWnd)
        ::GetClientRect(m_owner.m_hWnd, &rect);
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    m_owner.OnDraw(dc, rect, rect);
    return S_OK;
}

STDMETHODIMP XViewObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors)
{
    if (colors)
        *colors = nullptr;
    return S_FALSE;
}

STDMETHODIMP XViewObject::Freeze(DWORD, LONG, void*, DWORD*)
{
    return E_NOTIMPL;
}

STDMETHODIMP XViewObject::Unfreeze(DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP XViewObject::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink)
{
    m_owner.m_viewAdviseAspects = aspects;
    m_owner.m_viewAdviseFlags = flags;
    m_owner.m_pViewAdviseSink = sink;
    return S_OK;
}

STDMETHODIMP XViewObject::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink)
{
    if (aspects)
        *aspects = m_owner.m_viewAdviseAspects;
    if (flags)
        *flags = m_owner.m_viewAdviseFlags;
    if (sink) {
        *sink = m_owner.m_pViewAdviseSink.Get();
        if (*sink)
            (*sink)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP XViewObject::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size)
{
    if (!size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    *size = m_owner.m_extent;
    return S_OK;
}
