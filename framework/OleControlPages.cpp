// ISpecifyPropertyPages of COleControl: the class ids the control names.
#include "framework/OleControl.h"

AFX_OLE_PART_IUNKNOWN_IMPL(XSpecifyPropertyPages)

STDMETHODIMP XSpecifyPropertyPages::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    ULONG count = 0;
    const CLSID* ids = m_owner.GetPropPageIDs(count);
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (!ids || count == 0)
        return S_OK;
    pages->pElems = static_cast<GUID*>(::CoTaskMemAlloc(sizeof(GUID) * count));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i)
        pages->pElems[i] = ids[i];
    pages->cElems = count;
    return S_OK;
}
