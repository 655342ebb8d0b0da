#include "control/KVXPropPage.h"

#include "control/KVXGuids.h"
#include "control/Resource.h"
#include "framework/OleRegistry.h"

IMPLEMENT_DYNCREATE(CKVXPropPage)

CKVXPropPage::CKVXPropPageFactory::CKVXPropPageFactory()
    : COleObjectFactory(CLSID_KVXPropPage, RUNTIME_CLASS(CKVXPropPage), FALSE, L"KVX.KVXPropPage.1")
{
}

CKVXPropPage::CKVXPropPageFactory::~CKVXPropPageFactory() = default;

BOOL CKVXPropPage::CKVXPropPageFactory::UpdateRegistry(BOOL bRegister)
{
    if (bRegister)
        return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), GetClassID(), IDS_KVX_PPG, 0);
    return AfxOleUnregisterClass(GetClassID(), nullptr);
}

CKVXPropPage::CKVXPropPage() : COlePropertyPage(IDD_PROPPAGE, IDS_KVX_PPG_CAPTION)
{
}

CKVXPropPage::~CKVXPropPage() = default;

void CKVXPropPage::DoDataExchange(CDataExchange* dx)
{
    DDP_PostProcessing(dx);
}

HRESULT CKVXPropPage::GetClassID(CLSID* clsid)
{
    *clsid = CLSID_KVXPropPage;
    return S_OK;
}
