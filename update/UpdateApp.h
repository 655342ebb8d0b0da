// CUpdateApp: the update program's application object (theApp). InitInstance starts sockets,
// the settings and the single-instance rule, then runs the dialog as the main window;
// ExitInstance deletes the settings once the dialog and its workers have ended.
#pragma once

#include "framework/AfxHandle.h"
#include "framework/CWinApp.h"

class CUpdateFiles;

class CUpdateApp : public CWinAppEx {
public:
    CUpdateApp();
    BOOL InitInstance() override;
    int ExitInstance() override;
    // The message map: the help command to the default help handler.
    BOOL OnCmdMsg(UINT id, int code) override;

    CHandleOwner m_hMutex;  // "qira_vorlink", open for the life of the process
};

extern CUpdateApp theApp;
extern CUpdateFiles* g_pUpdateFiles;
