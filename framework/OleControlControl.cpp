// IOleControl of COleControl: no mnemonics; event freezing is counted.
#include "framework/OleControl.h"

AFX_OLE_PART_IUNKNOWN_IMPL(XOleControl)

STDMETHODIMP XOleControl::GetControlInfo(CONTROLINFO* info)
{
    if (!info)
        return E_POINTER;
    info->cb = sizeof *info;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP XOleControl::OnMnemonic(MSG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP XOleControl::OnAmbientPropertyChange(DISPID)
{
    return S_OK;
}

STDMETHODIMP XOleControl::FreezeEvents(BOOL freeze)
{
    if (freeze)
        ++m_owner.m_nFreezeEvents;
    else if (m_owner.m_nFreezeEvents > 0)
        --m_owner.m_nFreezeEvents;
    return S_OK;
}
