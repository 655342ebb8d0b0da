// Helpers for the test programs: where the built binaries are, scratch folders, files,
// waiting for a condition with a deadline while pumping messages, and child processes.
#pragma once

#include "framework/CString.h"

#include <windows.h>

#include <functional>
#include <string>

namespace kvxtest {

// Folder of the running test program, which is where every built binary lies.
CString BinDir();

// A new empty folder below the run's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const CString& Path() const { return m_path; }
    CString operator/(const wchar_t* name) const { return m_path + L"\\" + name; }

private:
    CString m_path;
};

// An export of a loaded module as a typed pointer (a function's, or its first byte's), or null.
template <typename F>
F GetExport(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

bool WriteFileBytes(const CString& path, const std::string& bytes);
// For a file another process may be reading: the bytes go to a file beside it, which is then
// moved over it, so a reader sees the old file or the new one, never a part of either. Wine
// refuses to replace a file that is open, so the move is tried again for a while.
bool ReplaceFileBytes(const CString& path, const std::string& bytes);
bool ReadFileBytes(const CString& path, std::string* bytes);
bool FileExists(const CString& path);
bool CopyFileTo(const CString& from, const CString& to);
void RemoveTree(const CString& path);

// A wait's deadline stretched by the whole number in KVX_WAIT_SCALE (1 unless set) on a
// machine slower than the one the deadlines were chosen on, such as an emulated one.
DWORD ScaledDeadline(DWORD timeoutMs);
// The deadline of a wait for what the product promises, as a guard against a hang only: the wait
// ends as soon as it has happened, and a loaded emulated machine took over half a minute to start
// one player program.
const DWORD kHangGuardMs = 60000;

// Waits until condition() holds or the scaled timeoutMs passes, dispatching this thread's
// messages meanwhile; the condition is tried every 30 ms or so, as most read another
// program's windows, which costs that program and the wineserver a turn each time.
// Returns the condition's last value.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);
// Dispatches this thread's messages for about ms milliseconds.
void PumpFor(DWORD ms);
// Two left clicks at the cursor as one double click: all four inputs carry one time stamp, as
// the system pairs clicks by their stamps and a busy machine may hold this thread between them.
void DoubleClickAtCursor();
// Makes window the foreground window and waits (a hang guard) until it is the active window of
// its thread as well: Wine moves the foreground at once, and the window's thread takes the
// activation when it next reads its messages. Input sent before then may reach no window.
bool WaitForeground(HWND window);
// A visible message box of this process, or null; and the text of its static controls.
HWND FindOwnMessageBox();
CString MessageBoxText(HWND box);

// CreateProcessW for a test's own helper processes, tried again a few times when it fails
// with ERROR_INTERNAL_ERROR: Wine now and then fails a start so under heavy load. Any other
// failure returns at once; GetLastError tells the last one.
BOOL CreateTestProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                       const wchar_t* workDir, STARTUPINFOW* startup, PROCESS_INFORMATION* info);

// A child process: started with a command line, waited for with a deadline, ended at
// destruction (terminated if still running).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Start(const CString& commandLine, const CString& workDir = CString(), bool hidden = true);
    // Exit code, or -1 when it did not end within the scaled timeoutMs.
    long Wait(DWORD timeoutMs);
    bool Running() const;
    HANDLE Handle() const { return m_process; }
    DWORD Id() const { return m_id; }

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

}  // namespace kvxtest
