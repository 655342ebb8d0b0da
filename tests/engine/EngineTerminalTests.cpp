// The terminal's life: starting the engine program, ending it, sharing it between controls.
#include <winsock2.h>

#include "engine/P2PCommandQueue.h"
#include "engine/P2PRequests.h"
#include "engine/P2PTerminal.h"
#include "engine/P2PTransport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/HandleCount.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace enginetest;

namespace {

class TerminalLifecycle : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(CP2PTerminal::Exists());
        m_port = FreePort();
        WriteConf(m_port);
        WriteScript("");
        RemoveMarker();
    }
    void TearDown() override { EXPECT_FALSE(CP2PTerminal::Exists()); }

    // Opens the engine process named by the marker.
    HANDLE OpenEngine(const Marker& marker)
    {
        return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, marker.pid);
    }

    int m_port = 0;
};

DWORD ExitCodeOf(HANDLE process)
{
    DWORD code = 12345;
    GetExitCodeProcess(process, &code);
    return code;
}

CString CurrentFolder()
{
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    return cwd;
}

TEST_F(TerminalLifecycle, StartsEngineFromHostFolderAndLetsItEndAfterQuit)
{
    CString log = CurrentFolder() + L"\\p2pTerminal.log";
    kvxtest::WriteFileBytes(log, "old contents");
    CP2PTerminal* terminal = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    EXPECT_EQ(marker.exe.CompareNoCase(kvxtest::BinDir() + L"\\mox_release.exe"), 0) << marker.exe.ToUtf8();
    EXPECT_EQ(marker.cwd.CompareNoCase(kvxtest::BinDir()), 0) << marker.cwd.ToUtf8();
    EXPECT_EQ(marker.port, m_port);
    EXPECT_EQ(terminal->EngineProcessId(), marker.pid);
    std::string contents = "missing";
    ASSERT_TRUE(kvxtest::ReadFileBytes(log, &contents));
    EXPECT_EQ(contents, "");

    HANDLE engine = OpenEngine(marker);
    ASSERT_TRUE(engine);
    WriteScript("quit exit bye");
    EXPECT_EQ(P2PQuit(), 2);
    ASSERT_EQ(WaitForSingleObject(engine, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(ExitCodeOf(engine), 7u);

    // No engine listens any more: requests fail at once.
    DWORD start = GetTickCount();
    EXPECT_EQ(P2PQuit(), -1);
    EXPECT_LT(GetTickCount() - start, 2000u);
    // and a queued status reports its failure.
    FakeControl control;
    control.SetCurrentChannel(5);
    control.Register();
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(1));
    EXPECT_EQ(control.Messages()[0].msg, WM_ENGINE_STATUS);
    EXPECT_EQ(control.Messages()[0].lParam, -1);
    control.Destroy();

    start = GetTickCount();
    CP2PTerminal::Release(terminal);
    EXPECT_LT(GetTickCount() - start, 1500u);
    CloseHandle(engine);
}

TEST_F(TerminalLifecycle, EngineStillRunningIsTerminatedAfterTwoSeconds)
{
    WriteScript("quit reply staying");
    CP2PTerminal* terminal = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    HANDLE engine = OpenEngine(marker);
    ASSERT_TRUE(engine);
    DWORD start = GetTickCount();
    CP2PTerminal::Release(terminal);
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 6000u);
    ASSERT_EQ(WaitForSingleObject(engine, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(ExitCodeOf(engine), 0u);
    CloseHandle(engine);
}

TEST_F(TerminalLifecycle, MissingPortGivesMinusOneForEveryRequest)
{
    WriteConf(0);
    CP2PTerminal* terminal = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    EXPECT_EQ(marker.port, 0);
    EXPECT_EQ(P2PQuit(), -1);
    UINT64 handle = 3;
    EXPECT_EQ(P2PAddV2("tv", -1, -1, &handle), -1);
    EXPECT_EQ(handle, 3u);
    CP2PTerminal::Release(terminal);
}

TEST_F(TerminalLifecycle, RequestBeforeAnyControlCreatesTheTerminal)
{
    P2PQuit();
    EXPECT_TRUE(CP2PTerminal::Exists());
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    // The control that comes later takes over the terminal and deletes it.
    CP2PTerminal* terminal = CP2PTerminal::Acquire();
    EXPECT_EQ(terminal->EngineProcessId(), marker.pid);
    WriteScript("");
    P2PQuit();
    CP2PTerminal::Release(terminal);
}

// Two controls whose lives overlap share the terminal; the last one to go deletes it, and a
// later control starts a new engine.
TEST_F(TerminalLifecycle, OverlappingControlsShareOneTerminal)
{
    CP2PTerminal* first = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    RemoveMarker();
    CP2PTerminal* second = CP2PTerminal::Acquire();
    EXPECT_EQ(first, second);
    CP2PTerminal::Release(first);
    EXPECT_TRUE(CP2PTerminal::Exists());
    EXPECT_EQ(CP2PTerminal::GetInstance(), second);
    WriteScript("quit reply still-here");
    EXPECT_EQ(P2PQuit(), 9);
    EXPECT_FALSE(kvxtest::FileExists(Beside(L"engine-ready.txt")));

    HANDLE engine = OpenEngine(marker);
    ASSERT_TRUE(engine);
    WriteScript("");
    P2PQuit();
    CP2PTerminal::Release(second);
    EXPECT_FALSE(CP2PTerminal::Exists());
    EXPECT_EQ(WaitForSingleObject(engine, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(engine);

    CP2PTerminal* third = CP2PTerminal::Acquire();
    Marker next;
    ASSERT_TRUE(WaitMarker(&next));
    EXPECT_NE(next.pid, marker.pid);
    P2PQuit();
    CP2PTerminal::Release(third);
}

// A status command queued after the terminal was deleted is dropped: no engine is started and
// nothing is posted.
TEST_F(TerminalLifecycle, StatusQueuedAfterDeletionIsDropped)
{
    FakeControl control;
    control.SetCurrentChannel(5);
    control.Register();
    P2PQueueStatus(5, &g_channelStatus);
    P2PQueueChannelList();
    ASSERT_TRUE(control.WaitMessages(1));
    EXPECT_EQ(control.Messages()[0].msg, FakeControl::WM_FAKE_CHANNEL_LOADED);
    EXPECT_FALSE(CP2PTerminal::Exists());
    EXPECT_FALSE(kvxtest::FileExists(Beside(L"engine-ready.txt")));
    control.Destroy();
}

// A fake control that notes the thread the worker asks it from.
class WorkerWatch : public FakeControl {
public:
    ULONGLONG GetCurrentChannel() const override
    {
        InterlockedExchange(&m_workerThread, static_cast<LONG>(GetCurrentThreadId()));
        return FakeControl::GetCurrentChannel();
    }
    DWORD WorkerThreadId() const { return static_cast<DWORD>(m_workerThread); }

private:
    mutable volatile LONG m_workerThread = 0;
};

// The sockets open in this process now.
std::vector<SOCKET> OpenSockets()
{
    std::vector<SOCKET> sockets;
    for (ULONG_PTR value : kvxtest::OpenHandleValues()) {
        int type = 0;
        int length = sizeof type;
        if (getsockopt(static_cast<SOCKET>(value), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0)
            sockets.push_back(static_cast<SOCKET>(value));
    }
    return sockets;
}

// The last terminal goes while the worker waits for a reply, and another user of Winsock in the
// host then starts it again and opens sockets, one of which may take the handle value of the
// worker's socket. When the worker's exchange ends, it closes its own socket and none of theirs.
// The worker is held (suspended) from its wait for the reply until the sockets are open, as a
// busy machine may hold it.
TEST_F(TerminalLifecycle, ExchangeUnderWayWhenTheLastTerminalGoesClosesNoOtherSocket)
{
    DeleteFileW(Beside(L"gate-last"));
    WriteScript(
        "status reply action=status&chn={chn}&info=[0,1024]\n"
        "status gate gate-last action=status&chn={chn}&info=[0,2048]\n"
        "quit exit bye");
    CP2PTerminal* terminal = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    WorkerWatch control;
    control.SetCurrentChannel(5);
    control.Register();
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(1));
    HANDLE worker = OpenThread(THREAD_SUSPEND_RESUME, FALSE, control.WorkerThreadId());
    ASSERT_TRUE(worker);

    size_t before = Transcript().size();
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_EQ(RequestAfter(before), "action=status&chn=5");  // its reply waits for the gate
    ASSERT_NE(SuspendThread(worker), static_cast<DWORD>(-1));
    const std::vector<SOCKET> workers = OpenSockets();
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(P2PQuit(), 2);  // the engine ends
    CP2PTerminal::Release(terminal);

    WSADATA wsa;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    std::vector<SOCKET> others;
    for (int i = 0; i < 16; ++i)
        others.push_back(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ResumeThread(worker);
    CloseHandle(worker);
    // The exchange has ended, without a reply, when the worker reports.
    ASSERT_TRUE(control.WaitMessages(2));
    EXPECT_EQ(control.Messages()[1].lParam, -1);
    for (SOCKET s : others) {
        int type = 0;
        int length = sizeof type;
        EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0)
            << "socket 0x" << std::hex << s << (workers.size() == 1 && s == workers[0] ? " (the worker's value)" : "")
            << " closed, error " << std::dec << WSAGetLastError();
        closesocket(s);
    }
    WSACleanup();
    control.Destroy();
    DeleteFileW(Beside(L"gate-last"));
}

// The request key lives in mox.conf; the engine reads the same setting.
TEST_F(TerminalLifecycle, RequestKeySettingIsSharedWithTheEngine)
{
    WriteConf(m_port, L"112233445566778899aabbccddeeff10");
    CP2PTerminal* terminal = CP2PTerminal::Acquire();
    Marker marker;
    ASSERT_TRUE(WaitMarker(&marker));
    unsigned char key[16];
    P2PGetRequestKey(key);
    EXPECT_EQ(key[0], 0x11);
    EXPECT_EQ(key[15], 0x10);
    size_t before = Transcript().size();
    WriteScript("quit exit 12345");
    EXPECT_EQ(P2PQuit(), 4);
    EXPECT_EQ(RequestAfter(before), "action=quit");
    CP2PTerminal::Release(terminal);
    WriteConf(m_port);
}

}  // namespace
