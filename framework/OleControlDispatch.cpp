// IDispatch and IProvideClassInfo2 of COleControl: the control's dispatch table, with type
// information from its type library.
#include "framework/OleControl.h"

AFX_OLE_PART_IUNKNOWN_IMPL(XDispatch)

STDMETHODIMP XDispatch::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = m_owner.GetTypeInfoCount();
    return S_OK;
}

STDMETHODIMP XDispatch::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0 || m_owner.GetTypeInfoCount() == 0)
        return DISP_E_BADINDEX;
    COlePtr<ITypeLib> library;
    HRESULT hr = m_owner.GetTypeLibCache(lcid, &library);
    if (FAILED(hr))
        return hr;
    return library->GetTypeInfoOfGuid(m_owner.m_piidPrimary, info);
}

STDMETHODIMP XDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!::IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    const AFX_DISPMAP* map = m_owner.GetDispatchMap();
    if (!map)
        return DISP_E_UNKNOWNNAME;
    return AfxDispGetIDsOfNames(*map, names, count, ids);
}

STDMETHODIMP XDispatch::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argError)
{
    if (!::IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    const AFX_DISPMAP* map = m_owner.GetDispatchMap();
    if (!map)
        return DISP_E_MEMBERNOTFOUND;
    // The object stays alive even when a method makes the host release it.
    m_owner.ExternalAddRef();
    HRESULT hr = AfxDispInvoke(*map, &m_owner, id, flags, params, result, exception, argError);
    m_owner.ExternalRelease();
    return hr;
}

AFX_OLE_PART_IUNKNOWN_IMPL(XProvideClassInfo)

STDMETHODIMP XProvideClassInfo::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    CLSID clsid;
    HRESULT hr = m_owner.GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    COlePtr<ITypeLib> library;
    hr = m_owner.GetTypeLibCache(LOCALE_USER_DEFAULT, &library);
    if (FAILED(hr))
        return hr;
    return library->GetTypeInfoOfGuid(clsid, info);
}

STDMETHODIMP XProvideClassInfo::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid)
        return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = m_owner.m_piidEvents;
    return S_OK;
}
