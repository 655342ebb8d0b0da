// Thread start in the class library's style.
//
// AfxBeginThread starts proc(param) on a new thread and returns its CWinThread. With
// m_bAutoDelete TRUE (the default) the object deletes itself, closing its handle, when the
// thread ends, so the caller must not keep it; a caller that waits for the thread starts it
// with CREATE_SUSPENDED, sets m_bAutoDelete to FALSE, calls ResumeThread, and deletes it after
// waiting.
#pragma once

#include <windows.h>

typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread {
public:
    CWinThread(AFX_THREADPROC proc, LPVOID param) : m_proc(proc), m_param(param) {}
    ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;

    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    BOOL CreateThread(DWORD flags, UINT stackSize);

private:
    static DWORD WINAPI Start(LPVOID self);
    AFX_THREADPROC m_proc;
    LPVOID m_param;
};

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0);
