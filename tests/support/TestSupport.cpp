#include "tests/support/TestSupport.h"

#include <shellapi.h>
#include <cstdio>
#include <cwchar>

#include <vector>

namespace kvxtest {

CString BinDir()
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    CString dir(path, static_cast<int>(n));
    int slash = dir.ReverseFind(L'\\');
    return slash >= 0 ? dir.Left(slash) : dir;
}

TempDir::TempDir()
{
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    for (;;) {
        CString candidate;
        candidate.Format(L"%skvxtest-%lu-%ld", base, GetCurrentProcessId(), InterlockedIncrement(&counter));
        if (CreateDirectoryW(candidate, nullptr)) {
            m_path = candidate;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return;
    }
}

TempDir::~TempDir()
{
    if (!m_path.IsEmpty())
        RemoveTree(m_path);
}

bool WriteFileBytes(const CString& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReplaceFileBytes(const CString& path, const std::string& bytes)
{
    const CString beside = path + L".new";
    if (!WriteFileBytes(beside, bytes))
        return false;
    const DWORD deadline = ScaledDeadline(5000);
    const DWORD start = GetTickCount();
    for (;;) {
        if (MoveFileExW(beside, path, MOVEFILE_REPLACE_EXISTING))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || GetTickCount() - start >= deadline) {
            DeleteFileW(beside);
            return false;
        }
        Sleep(1);
    }
}

bool ReadFileBytes(const CString& path, std::string* bytes)
{
    bytes->clear();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char chunk[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr) != FALSE) && got > 0)
        bytes->append(chunk, got);
    CloseHandle(file);
    return ok;
}

bool FileExists(const CString& path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool CopyFileTo(const CString& from, const CString& to)
{
    return CopyFileW(from, to, FALSE) != FALSE;
}

void RemoveTree(const CString& path)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path + L"\\*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            CString name(found.cFileName);
            if (name == L"." || name == L"..")
                continue;
            CString child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path);
}

void DoubleClickAtCursor()
{
    INPUT inputs[4] = {};
    const DWORD stamp = GetTickCount();
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_MOUSE;
        inputs[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
        inputs[i].mi.time = stamp;
    }
    SendInput(4, inputs, sizeof inputs[0]);
}

namespace {

BOOL CALLBACK FindBox(HWND hwnd, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (pid == GetCurrentProcessId() && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) {
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM param)
{
    wchar_t cls[32] = {}, t[256] = {};
    GetClassNameW(child, cls, 32);
    GetWindowTextW(child, t, 256);
    if (_wcsicmp(cls, L"Static") == 0 && t[0])
        *reinterpret_cast<CString*>(param) += t;
    return TRUE;
}

}  // namespace

HWND FindOwnMessageBox()
{
    HWND box = nullptr;
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
    return box;
}

CString MessageBoxText(HWND box)
{
    CString text;
    EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

bool WaitForeground(HWND window)
{
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return WaitFor(
        [window, thread] {
            if (GetForegroundWindow() != window) {
                SetForegroundWindow(window);
                return false;
            }
            GUITHREADINFO info = {sizeof info};
            return GetGUIThreadInfo(thread, &info) && info.hwndActive == window;
        },
        kHangGuardMs);
}

void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

DWORD ScaledDeadline(DWORD timeoutMs)
{
    static const DWORD scale = [] {
        wchar_t text[16] = {};
        const DWORD n = GetEnvironmentVariableW(L"KVX_WAIT_SCALE", text, 16);
        const unsigned long value = n > 0 && n < 16 ? wcstoul(text, nullptr, 10) : 0;
        return value >= 1 && value <= 100 ? static_cast<DWORD>(value) : 1u;
    }();
    if (timeoutMs == INFINITE || timeoutMs > (INFINITE - 1) / scale)
        return timeoutMs == INFINITE ? INFINITE : INFINITE - 1;
    return timeoutMs * scale;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    timeoutMs = ScaledDeadline(timeoutMs);
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return condition();
        PumpFor(30);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_process) {
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 5000);
        }
        CloseHandle(m_process);
    }
}

BOOL CreateTestProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                       const wchar_t* workDir, STARTUPINFOW* startup, PROCESS_INFORMATION* info)
{
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr, workDir, startup,
                           info))
            return TRUE;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 4)
            return FALSE;
        fprintf(stderr, "CreateProcessW failed with ERROR_INTERNAL_ERROR; starting again\n");
        Sleep(200);
    }
}

bool ChildProcess::Start(const CString& commandLine, const CString& workDir, bool hidden)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (hidden) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi = {};
    std::vector<wchar_t> line(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);
    if (!CreateTestProcess(nullptr, line.data(), FALSE, 0, workDir.IsEmpty() ? nullptr : workDir.GetString(), &si,
                           &pi))
        return false;
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_id = pi.dwProcessId;
    return true;
}

long ChildProcess::Wait(DWORD timeoutMs)
{
    if (!m_process || WaitForSingleObject(m_process, ScaledDeadline(timeoutMs)) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<long>(code);
}

bool ChildProcess::Running() const
{
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

}  // namespace kvxtest
