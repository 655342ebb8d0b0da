#include "framework/CWinApp.h"

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(const wchar_t* appName) : m_strAppName(appName)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run()
{
    MSG msg;
    BOOL got;
    while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got < 0)
            break;
        CWnd* target = CWnd::FromHandlePermanent(msg.hwnd);
        if (target && target->PreTranslateMessage(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (got == 0)
        m_exitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

BOOL CWinApp::OnCmdMsg(UINT, int)
{
    return FALSE;
}

CString CWinApp::GetHelpFilePath() const
{
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(m_hInstance, module, MAX_PATH);
    CString path(module);
    int slash = path.ReverseFind(L'\\');
    int dot = path.ReverseFind(L'.');
    if (dot > slash)
        path = path.Left(dot);
    return path + L".hlp";
}

void CWinApp::OnHelp()
{
    CWnd* main = m_pMainWnd;
    // The viewer reports a missing or unreadable file itself.
    ::WinHelpW(main ? main->GetSafeHwnd() : nullptr, GetHelpFilePath(), HELP_FINDER, 0);
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

int AfxWinMain(HINSTANCE instance, const wchar_t* cmdLine, int cmdShow)
{
    CWinApp* app = g_app;
    if (!app)
        return -1;
    AfxSetInstanceHandle(instance);
    app->m_hInstance = instance;
    app->m_lpCmdLine = cmdLine ? cmdLine : L"";
    app->m_nCmdShow = cmdShow;
    if (app->InitInstance())
        return app->Run();
    return app->ExitInstance();
}

int AfxMessageBox(UINT idPrompt, UINT type)
{
    const wchar_t* text = nullptr;
    int length = ::LoadStringW(AfxGetResourceHandle(), idPrompt, reinterpret_cast<wchar_t*>(&text), 0);
    CString prompt = length > 0 ? CString(text, length) : CString();
    return AfxMessageBox(prompt, type);
}
