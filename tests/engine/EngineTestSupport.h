// Helpers of the tests that run the terminal against the stand-in engine. The test program runs
// in a folder of its own (IsolatedMain.cpp) with a copy of mox_release.exe beside it; mox.conf,
// the script, the transcript and the ready marker all lie in that folder.
#pragma once

#include "engine/P2PControlLink.h"
#include "framework/CString.h"

#include <windows.h>

#include <string>
#include <vector>

namespace enginetest {

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort();

// mox.conf beside the test program; port 0 leaves the key out, keyHex null the request key.
void WriteConf(int port, const wchar_t* keyHex = nullptr);
// The stand-in's script; a line "quit exit action=quit&result=0" is added unless the script has
// its own quit rule, and a serial comment so that every script starts its rules afresh.
void WriteScript(const std::string& rules);
std::vector<std::string> Transcript();
// Waits until the transcript has more than count lines; returns its lines.
std::vector<std::string> WaitTranscript(size_t count, DWORD timeoutMs = 10000);
CString Beside(const wchar_t* name);

struct Marker {
    DWORD pid = 0;
    CString exe;
    CString cwd;
    int port = -1;
};
void RemoveMarker();
bool WaitMarker(Marker* marker, DWORD timeoutMs = 15000);

// The process ids of this process's running mox_release.exe children.
std::vector<DWORD> EngineChildren();
// Whether a control window created just now started the engine program: Ready once the ready
// marker is there; NotStarted when no mox_release.exe child outside before runs (Wine now and
// then fails a process start under heavy load, error 1359, and the terminal then goes on
// without its program: a test that needs one opens its control again); Stuck when one runs
// without a marker up to the hang guard.
enum class EngineStart { Ready, NotStarted, Stuck };
EngineStart WaitEngineStart(const std::vector<DWORD>& before);

// Sends a request the stand-in records and answers, so that every earlier connection is in the
// transcript when it returns.
void Ping();

// A control as the worker sees it: a real window on the test's thread that collects the
// messages the worker posts, and a check that nothing calls it after it was unregistered.
class FakeControl : public IP2PControlLink {
public:
    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    static constexpr UINT WM_FAKE_CHANNEL_LOADED = WM_APP + 7;

    FakeControl();
    ~FakeControl();
    void Register();
    // Unregisters, then marks the object dead and destroys its window.
    void Destroy();

    ULONGLONG GetCurrentChannel() const override;
    HWND GetControlWindow() const override;
    void FireNotifyChannelLoaded(long result) override;

    void SetCurrentChannel(ULONGLONG channel) { InterlockedExchange64(&m_channel, static_cast<LONG64>(channel)); }
    const std::vector<Message>& Messages() const { return m_messages; }
    LONG CallsAfterDeath() const { return m_callsAfterDeath; }
    bool WaitMessages(size_t count, DWORD timeoutMs = 10000);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void Touch() const;

    HWND m_window = nullptr;
    volatile LONG64 m_channel = 0;
    volatile LONG m_dead = 0;
    mutable volatile LONG m_callsAfterDeath = 0;
    std::vector<Message> m_messages;
};

}  // namespace enginetest

#include "engine/P2PTerminal.h"

#include <gtest/gtest.h>

namespace enginetest {

// A suite with one terminal and a running stand-in engine for all its tests.
class EngineSuite : public testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    static CP2PTerminal* s_terminal;
    static int s_port;
};

// The request text the stand-in recorded for the next connection after count lines.
std::string RequestAfter(size_t count);

}  // namespace enginetest
