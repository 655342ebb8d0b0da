// CWinApp: the program's one application object and its start in wWinMain.
//
// A program declares one object of a class derived from CWinApp (or CWinAppEx) at namespace
// scope and calls AfxWinMain from its wWinMain. AfxWinMain runs InitInstance on the main
// thread; when it returns TRUE the message loop runs until WM_QUIT; ExitInstance then gives the
// exit code. A program whose InitInstance runs a modal dialog returns FALSE from it, and
// ExitInstance still runs. m_pMainWnd is the main window for the program's lifetime; worker
// threads may read it.
//
// Commands (WM_COMMAND) that a dialog's own message map leaves unhandled go on to the
// application's OnCmdMsg, the application's message map; a program maps ID_HELP there to
// OnHelp, the default help handler.
#pragma once

#include "framework/CWnd.h"

// The help command, and the code a command from a menu or an accelerator arrives with.
constexpr UINT ID_HELP = 0xE146;
constexpr int CN_COMMAND = 0;

class CWinApp {
public:
    explicit CWinApp(const wchar_t* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return m_exitCode; }
    virtual int Run();

    // The application's message map: TRUE when it handled command id with notification code
    // (CN_COMMAND for menus and accelerators). Called on the thread of the window it came to.
    virtual BOOL OnCmdMsg(UINT id, int code);
    // The default help handler: the help viewer opens the program's help file on its contents.
    void OnHelp();
    // The help file: the program's file name with the extension ".hlp", beside it.
    CString GetHelpFilePath() const;

    // Kept for the program's own use; nothing is written to the registry.
    void SetRegistryKey(const wchar_t* key) { m_strRegistryKey = key; }
    const CString& GetRegistryKey() const { return m_strRegistryKey; }

    CWnd* volatile m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    const wchar_t* m_lpCmdLine = L"";
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_strAppName;

protected:
    int m_exitCode = 0;

private:
    CString m_strRegistryKey;
};

// The application class of the feature pack; here it adds nothing but its constructor flag.
class CWinAppEx : public CWinApp {
public:
    explicit CWinAppEx(BOOL resourceSmartUpdate = FALSE) : m_bResourceSmartUpdate(resourceSmartUpdate) {}
    BOOL m_bResourceSmartUpdate;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// Runs the application object: InitInstance, Run when it returned TRUE, ExitInstance.
int AfxWinMain(HINSTANCE instance, const wchar_t* cmdLine, int cmdShow);

// The programs here host no ActiveX controls in their dialogs; nothing needs enabling.
inline void AfxEnableControlContainer() {}

// A message box with a string resource of the program as its text.
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK);
