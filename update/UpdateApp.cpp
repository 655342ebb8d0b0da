#include "update/UpdateApp.h"

#include "framework/AfxSocket.h"
#include "update/HttpDownloader.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDlg.h"
#include "update/UpdateFiles.h"

#include <commctrl.h>

CUpdateApp theApp;

namespace {

const wchar_t kInstanceName[] = L"qira_vorlink";

}  // namespace

CUpdateApp::CUpdateApp() : CWinAppEx(TRUE) {}

BOOL CUpdateApp::InitInstance()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    CWinApp::InitInstance();
    if (!AfxSocketInit()) {
        AfxMessageBox(IDS_SOCKETS_INIT_FAILED);
        return FALSE;
    }
    g_pConfig = new CUpdateConfig();
    CHttpDownloader::SetTimeout(g_pConfig->m_dwTimeoutMs);

    CString title = GetLanguageText(L"UPDATE_DLG_CAPTION");
    if (title.IsEmpty())
        title = kInstanceName;
    m_hMutex.Reset(::CreateMutexW(nullptr, TRUE, kInstanceName));
    if (m_hMutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        HWND other = ::FindWindowW(nullptr, title);
        if (other && ::IsWindow(other)) {
            ::ShowWindow(other, SW_RESTORE);
            ::SetForegroundWindow(other);
            m_hMutex.Close();
            return FALSE;
        }
    }
    AfxEnableControlContainer();
    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    CUpdateDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

BOOL CUpdateApp::OnCmdMsg(UINT id, int code)
{
    if (id == ID_HELP && code == CN_COMMAND) {
        OnHelp();
        return TRUE;
    }
    return CWinAppEx::OnCmdMsg(id, code);
}

int CUpdateApp::ExitInstance()
{
    delete g_pUpdateFiles;
    g_pUpdateFiles = nullptr;
    delete g_pConfig;
    g_pConfig = nullptr;
    return 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdLine, int cmdShow)
{
    return AfxWinMain(instance, cmdLine, cmdShow);
}
