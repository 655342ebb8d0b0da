// CKVXApp: the application object of KVX.ocx; one global instance, theApp, built first when the
// module loads and destroyed last when it unloads.
#pragma once

#include "framework/OleModule.h"

class CKVXApp : public COleControlModule {
public:
    ~CKVXApp() override;
    BOOL InitInstance() override;
    int ExitInstance() override;
};

extern CKVXApp theApp;
