#include <winsock2.h>

#include "engine/P2PTerminal.h"

#include "engine/P2PCommandQueue.h"
#include "engine/P2PTransport.h"

#include <cstring>
#include <vector>

volatile LONG g_enginePort = 0;

namespace {

// Guards g_pP2PTerminal and the terminal's reference count.
SRWLOCK g_terminalLock = SRWLOCK_INIT;
CP2PTerminal* g_pP2PTerminal = nullptr;

const wchar_t kConfSection[] = L"section1";

}  // namespace

CP2PTerminal* CP2PTerminal::GetInstance()
{
    AcquireSRWLockExclusive(&g_terminalLock);
    if (!g_pP2PTerminal)
        g_pP2PTerminal = new CP2PTerminal;
    CP2PTerminal* terminal = g_pP2PTerminal;
    ReleaseSRWLockExclusive(&g_terminalLock);
    return terminal;
}

CP2PTerminal* CP2PTerminal::Acquire()
{
    AcquireSRWLockExclusive(&g_terminalLock);
    if (!g_pP2PTerminal)
        g_pP2PTerminal = new CP2PTerminal;
    CP2PTerminal* terminal = g_pP2PTerminal;
    ++terminal->m_refs;
    ReleaseSRWLockExclusive(&g_terminalLock);
    return terminal;
}

void CP2PTerminal::Release(CP2PTerminal* terminal)
{
    if (!terminal)
        return;
    bool last = false;
    AcquireSRWLockExclusive(&g_terminalLock);
    if (terminal->m_refs > 0 && --terminal->m_refs == 0) {
        last = true;
        // From here on a request creates a new terminal and the worker drops its commands.
        if (g_pP2PTerminal == terminal)
            g_pP2PTerminal = nullptr;
    }
    ReleaseSRWLockExclusive(&g_terminalLock);
    if (last)
        delete terminal;
}

bool CP2PTerminal::Exists()
{
    AcquireSRWLockShared(&g_terminalLock);
    bool exists = g_pP2PTerminal != nullptr;
    ReleaseSRWLockShared(&g_terminalLock);
    return exists;
}

void CP2PTerminal::StoreRunningChannels(const P2PRunningChannel records[P2P_RUNNING_CHANNELS])
{
    AcquireSRWLockExclusive(&g_terminalLock);
    if (g_pP2PTerminal)
        memcpy(g_pP2PTerminal->m_runningChannels, records, sizeof g_pP2PTerminal->m_runningChannels);
    ReleaseSRWLockExclusive(&g_terminalLock);
}

void CP2PTerminal::RunningChannels(P2PRunningChannel records[P2P_RUNNING_CHANNELS]) const
{
    AcquireSRWLockShared(&g_terminalLock);
    memcpy(records, m_runningChannels, sizeof m_runningChannels);
    ReleaseSRWLockShared(&g_terminalLock);
}

CP2PTerminal::CP2PTerminal()
    : m_engineProcess(), m_pLogFile(nullptr), m_runningChannels(), m_refs(0)
{
    m_pLogFile = _wfopen(L"p2pTerminal.log", L"w+");

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    CString exePath(path);
    int slash = exePath.ReverseFind(L'\\');
    if (slash >= 0)
        m_strHostFolder = exePath.Left(slash);
    m_strConfPath = m_strHostFolder + L"\\mox.conf";
    m_strEnginePath = m_strHostFolder + L"\\mox_release.exe";

    InterlockedExchange(&g_enginePort,
                        static_cast<LONG>(GetPrivateProfileIntW(kConfSection, L"mox_port", 0, m_strConfPath)));
    unsigned char key[P2P_KEY_BYTES];
    P2PReadRequestKeySetting(m_strConfPath, key);
    P2PSetRequestKey(key);
    SecureZeroMemory(key, sizeof key);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    std::vector<wchar_t> commandLine(260, L'\0');
    if (!CreateProcessW(m_strEnginePath, commandLine.data(), nullptr, nullptr, FALSE, INHERIT_CALLER_PRIORITY,
                        nullptr, m_strHostFolder.IsEmpty() ? nullptr : m_strHostFolder.GetString(), &startup,
                        &m_engineProcess)) {
        (void)GetLastError();
        ZeroMemory(&m_engineProcess, sizeof m_engineProcess);
    }

    P2PStartWorker();

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
}

CP2PTerminal::~CP2PTerminal()
{
    if (m_engineProcess.hProcess) {
        if (WaitForSingleObject(m_engineProcess.hProcess, 2000) != WAIT_OBJECT_0)
            TerminateProcess(m_engineProcess.hProcess, 0);
        CloseHandle(m_engineProcess.hProcess);
        if (m_engineProcess.hThread)
            CloseHandle(m_engineProcess.hThread);
    }
    WSACleanup();
    if (m_pLogFile)
        fclose(m_pLogFile);
    AcquireSRWLockExclusive(&g_terminalLock);
    if (g_pP2PTerminal == this)
        g_pP2PTerminal = nullptr;
    ReleaseSRWLockExclusive(&g_terminalLock);
}
