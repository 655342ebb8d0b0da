// IOleInPlaceObject and IOleInPlaceActiveObject of COleControl.
#include "framework/OleControl.h"

AFX_OLE_PART_IUNKNOWN_IMPL(XOleInPlaceObject)

STDMETHODIMP XOleInPlaceObject::GetWindow(HWND* hwnd)
{
    if (!hwnd)
        return E_POINTER;
    *hwnd = m_owner.m_hWnd;
    return *hwnd ? S_OK : E_FAIL;
}

STDMETHODIMP XOleInPlaceObject::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP XOleInPlaceObject::InPlaceDeactivate()
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    return m_owner.InPlaceDeactivate();
}

STDMETHODIMP XOleInPlaceObject::UIDeactivate()
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    return m_owner.UIDeactivate();
}

STDMETHODIMP XOleInPlaceObject::SetObjectRects(LPCRECT pos, LPCRECT clip)
{
    if (!pos)
        return E_POINTER;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    return m_owner.OnSetObjectRects(pos, clip) ? S_OK : E_FAIL;
}

STDMETHODIMP XOleInPlaceObject::ReactivateAndUndo()
{
    return INPLACE_E_NOTUNDOABLE;
}

AFX_OLE_PART_IUNKNOWN_IMPL(XOleInPlaceActiveObject)

STDMETHODIMP XOleInPlaceActiveObject::GetWindow(HWND* hwnd)
{
    if (!hwnd)
        return E_POINTER;
    *hwnd = m_owner.m_hWnd;
    return *hwnd ? S_OK : E_FAIL;
}

STDMETHODIMP XOleInPlaceActiveObject::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP XOleInPlaceActiveObject::TranslateAccelerator(LPMSG msg)
{
    if (!msg || !m_owner.m_hWnd)
        return S_FALSE;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    return m_owner.PreTranslateMessage(msg) ? S_OK : S_FALSE;
}

STDMETHODIMP XOleInPlaceActiveObject::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP XOleInPlaceActiveObject::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP XOleInPlaceActiveObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL)
{
    return S_OK;
}

STDMETHODIMP XOleInPlaceActiveObject::EnableModeless(BOOL)
{
    return S_OK;
}
