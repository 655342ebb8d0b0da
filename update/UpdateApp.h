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

// The FileName of the file being downloaded: written by the download thread, read by the
// dialog for its file and progress texts; guarded, since both threads use it at once.
class CSharedText {
public:
    CSharedText() { ::InitializeCriticalSection(&m_lock); }
    ~CSharedText() { ::DeleteCriticalSection(&m_lock); }
    CSharedText(const CSharedText&) = delete;
    CSharedText& operator=(const CSharedText&) = delete;
    void Set(const CString& text)
    {
        ::EnterCriticalSection(&m_lock);
        m_text = text;
        ::LeaveCriticalSection(&m_lock);
    }
    CString Get() const
    {
        ::EnterCriticalSection(&m_lock);
        CString copy = m_text;
        ::LeaveCriticalSection(&m_lock);
        return copy;
    }

private:
    mutable CRITICAL_SECTION m_lock;
    CString m_text;
};

extern CSharedText g_strCurrentFile;
