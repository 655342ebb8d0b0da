#include <winsock2.h>

#include "engine/P2PTerminal.h"

#include "engine/P2PTransport.h"
#include "framework/AfxHandle.h"

#include <cstring>
#include <string>
#include <vector>

volatile LONG g_enginePort = 0;

namespace {

// Guards g_pP2PTerminal and the terminal's reference count.
SRWLOCK g_terminalLock = SRWLOCK_INIT;
CP2PTerminal* g_pP2PTerminal = nullptr;

const wchar_t kConfSection[] = L"section1";

// Set once while the module's globals are built, before any terminal exists.
P2PTerminalStartHook g_startHook = nullptr;

// Closes the socket on every way out of the exchange.
class CSocketHolder {
public:
    explicit CSocketHolder(SOCKET s) : m_socket(s) {}
    ~CSocketHolder() { if (m_socket != INVALID_SOCKET) closesocket(m_socket); }
    CSocketHolder(const CSocketHolder&) = delete;
    CSocketHolder& operator=(const CSocketHolder&) = delete;
    SOCKET Get() const { return m_socket; }

private:
    SOCKET m_socket;
};

// One use of Winsock for the length of an exchange. The worker's exchanges hold no reference to
// the terminal, so the last release may run WSACleanup meanwhile on another thread; were that
// the last cleanup, it would close the exchange's socket, whose value another thread could take
// before the socket holder closed it again. (Under Wine the last WSACleanup closes every socket
// of the process, a recv waiting on one fails at once with WSAEINVAL, and the freed handle
// value is the next one handed out.)
class CWinsockUse {
public:
    CWinsockUse()
    {
        WSADATA wsa;
        m_started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }
    ~CWinsockUse()
    {
        if (m_started)
            WSACleanup();
    }
    CWinsockUse(const CWinsockUse&) = delete;
    CWinsockUse& operator=(const CWinsockUse&) = delete;
    explicit operator bool() const { return m_started; }

private:
    bool m_started;
};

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

void P2PSetTerminalStartHook(P2PTerminalStartHook hook)
{
    g_startHook = hook;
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

    if (g_startHook)
        g_startHook();

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
}

CP2PTerminal::~CP2PTerminal()
{
    CHandleOwner process(m_engineProcess.hProcess);
    CHandleOwner thread(m_engineProcess.hThread);
    if (process) {
        if (WaitForSingleObject(process.Get(), 2000) != WAIT_OBJECT_0)
            TerminateProcess(process.Get(), 0);
    }
    WSACleanup();
    if (m_pLogFile)
        fclose(m_pLogFile);
    AcquireSRWLockExclusive(&g_terminalLock);
    if (g_pP2PTerminal == this)
        g_pP2PTerminal = nullptr;
    ReleaseSRWLockExclusive(&g_terminalLock);
}

void CP2PTerminal::Log(const char* text)
{
}

int CP2PTerminal::Exchange(const char* text, int length, char* reply)
{
    if (!text || !reply || length < 0 || length > P2P_MAX_REQUEST) {
        Log("Request too long");
        return -1;
    }
    // Ends after the socket holder.
    CWinsockUse winsock;
    if (!winsock) {
        Log("Create Socket Error");
        return -1;
    }
    CSocketHolder sock(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (sock.Get() == INVALID_SOCKET) {
        Log("Create Socket Error");
        return -1;
    }
    DWORD sendTimeout = P2P_SEND_TIMEOUT;
    if (setsockopt(sock.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout),
                   sizeof sendTimeout) != 0) {
        Log("SetSend Timeout Error");
        return -1;
    }
    DWORD recvTimeout = P2P_RECV_TIMEOUT;
    if (setsockopt(sock.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&recvTimeout),
                   sizeof recvTimeout) != 0) {
        Log("SetRecv Timeout Error");
        return -1;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(g_enginePort & 0xFFFF));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Log("Connect Server Failed");
        return -1;
    }

    unsigned char frame[P2P_REPLY_BUFFER] = {};
    int frameLength = P2PBuildFrame(text, length, frame);
    if (frameLength < 0) {
        Log("Cipher failed");
        return -1;
    }
    if (send(sock.Get(), reinterpret_cast<const char*>(frame), frameLength, 0) != frameLength) {
        Log("send failed");
        return -1;
    }

    int count = -1;
    std::string replyText;
    char chunk[1024];
    for (;;) {
        memset(chunk, 0, sizeof chunk);
        int n = recv(sock.Get(), chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0) {
            Log("recv failed");
            return -1;
        }
        // The caller's buffer holds at most P2P_REPLY_BUFFER - 1 bytes of reply.
        if (count + 1 + n > P2P_REPLY_BUFFER - 1) {
            Log("reply too long");
            return -1;
        }
        replyText.append(chunk, strnlen(chunk, static_cast<size_t>(n)));
        count += n;
    }
    memcpy(reply, replyText.c_str(), replyText.size() + 1);
    return count;
}
