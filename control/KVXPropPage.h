// CKVXPropPage: the control's property page; the control has no properties to show on it.
//
// Created by its class factory when a property frame asks for it; lives until the frame
// releases it.
#pragma once

#include "framework/OlePropertyPage.h"

class CKVXPropPage : public COlePropertyPage {
    DECLARE_DYNCREATE(CKVXPropPage)

public:
    CKVXPropPage();
    ~CKVXPropPage() override;

    class CKVXPropPageFactory : public COleObjectFactory {
    public:
        CKVXPropPageFactory();
        ~CKVXPropPageFactory() override;
        BOOL UpdateRegistry(BOOL bRegister) override;
    };
    static CKVXPropPageFactory factory;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    HRESULT GetClassID(CLSID* clsid) override;
};
