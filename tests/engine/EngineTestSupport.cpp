#include <winsock2.h>

#include "tests/engine/EngineTestSupport.h"

#include "engine/P2PRequests.h"
#include "tests/support/TestSupport.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace enginetest {

int FreePort()
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    WSACleanup();
    return ntohs(address.sin_port);
}

CString Beside(const wchar_t* name)
{
    return kvxtest::BinDir() + L"\\" + name;
}

void WriteConf(int port, const wchar_t* keyHex)
{
    std::string text = "[section1]\r\n";
    if (port)
        text += "mox_port=" + std::to_string(port) + "\r\n";
    if (keyHex)
        text += "request_key=" + CString(keyHex).ToAnsi() + "\r\n";
    kvxtest::WriteFileBytes(Beside(L"mox.conf"), text);
}

void WriteScript(const std::string& rules)
{
    static int serial = 0;
    std::string text = "# script " + std::to_string(++serial) + "\n" + rules + "\n";
    if (rules.find("quit ") != 0 && rules.find("\nquit ") == std::string::npos)
        text += "quit exit action=quit&result=0\n";
    // The engine reads the script anew for every connection.
    EXPECT_TRUE(kvxtest::ReplaceFileBytes(Beside(L"engine-script.txt"), text)) << "engine-script.txt";
}

std::vector<std::string> Transcript()
{
    std::string text;
    kvxtest::ReadFileBytes(Beside(L"engine-transcript.txt"), &text);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> WaitTranscript(size_t count, DWORD timeoutMs)
{
    std::vector<std::string> lines;
    kvxtest::WaitFor([&] { return (lines = Transcript()).size() > count; }, timeoutMs);
    return lines;
}

void RemoveMarker()
{
    DeleteFileW(Beside(L"engine-ready.txt"));
}

std::vector<DWORD> EngineChildren()
{
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"mox_release.exe") == 0)
            children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

EngineStart WaitEngineStart(const std::vector<DWORD>& before)
{
    auto newChildRuns = [&] {
        for (DWORD pid : EngineChildren()) {
            if (std::find(before.begin(), before.end(), pid) != before.end())
                continue;
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            const bool runs = process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
            if (process)
                CloseHandle(process);
            if (runs)
                return true;
        }
        return false;
    };
    const CString marker = Beside(L"engine-ready.txt");
    kvxtest::WaitFor([&] { return kvxtest::FileExists(marker) || !newChildRuns(); }, kvxtest::kHangGuardMs);
    if (kvxtest::FileExists(marker))
        return EngineStart::Ready;
    if (newChildRuns())
        return EngineStart::Stuck;
    fprintf(stderr, "the control's window started no engine program (a failed process start)\n");
    return EngineStart::NotStarted;
}

bool WaitMarker(Marker* marker, DWORD timeoutMs)
{
    std::string text;
    if (!kvxtest::WaitFor([&] { return kvxtest::ReadFileBytes(Beside(L"engine-ready.txt"), &text) && !text.empty(); },
                          timeoutMs))
        return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "pid")
            marker->pid = static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10));
        else if (key == "exe")
            marker->exe = CString::FromUtf8(value.c_str());
        else if (key == "cwd")
            marker->cwd = CString::FromUtf8(value.c_str());
        else if (key == "port")
            marker->port = atoi(value.c_str());
    }
    return true;
}

void Ping()
{
    static const char text[] = "action=ping";
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    size_t before = Transcript().size();
    EXPECT_GE(P2PSendRequest(text, sizeof text - 1, reply.data()), 0);
    std::vector<std::string> lines = Transcript();
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines.back(), "action=ping");
}

namespace {
const wchar_t kFakeClass[] = L"KvxFakeEngineControl";
}

FakeControl::FakeControl()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kFakeClass;
        RegisterClassW(&wc);
        registered = true;
    }
    m_window = CreateWindowExW(0, kFakeClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), this);
}

FakeControl::~FakeControl()
{
    Destroy();
}

void FakeControl::Register()
{
    P2PRegisterControl(this);
}

void FakeControl::Destroy()
{
    P2PUnregisterControl(this);
    InterlockedExchange(&m_dead, 1);
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

void FakeControl::Touch() const
{
    if (m_dead)
        InterlockedIncrement(&m_callsAfterDeath);
}

ULONGLONG FakeControl::GetCurrentChannel() const
{
    Touch();
    return static_cast<ULONGLONG>(InterlockedCompareExchange64(const_cast<volatile LONG64*>(&m_channel), 0, 0));
}

HWND FakeControl::GetControlWindow() const
{
    Touch();
    return m_window;
}

void FakeControl::FireNotifyChannelLoaded(long result)
{
    Touch();
    if (m_window)
        PostMessageW(m_window, WM_FAKE_CHANNEL_LOADED, 0, result);
}

bool FakeControl::WaitMessages(size_t count, DWORD timeoutMs)
{
    return kvxtest::WaitFor([&] { return m_messages.size() >= count; }, timeoutMs);
}

LRESULT CALLBACK FakeControl::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<FakeControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && (msg == WM_ENGINE_STATUS || msg == WM_FAKE_CHANNEL_LOADED)) {
        self->m_messages.push_back({msg, wParam, lParam});
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

}  // namespace enginetest

#include "engine/P2PCommandQueue.h"

namespace enginetest {

CP2PTerminal* EngineSuite::s_terminal = nullptr;
int EngineSuite::s_port = 0;

void EngineSuite::SetUpTestSuite()
{
    s_port = FreePort();
    WriteConf(s_port);
    WriteScript("");
    RemoveMarker();
    s_terminal = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    ASSERT_EQ(marker.port, s_port);
}

void EngineSuite::TearDownTestSuite()
{
    WriteScript("");
    P2PQuit();
    CP2PTerminal::Release(s_terminal);
    s_terminal = nullptr;
}

std::string RequestAfter(size_t count)
{
    std::vector<std::string> lines = WaitTranscript(count);
    return lines.size() > count ? lines[count] : std::string("<none>");
}

}  // namespace enginetest
