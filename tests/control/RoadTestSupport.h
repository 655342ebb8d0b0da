// A channel's road through the real control in the test host, against the stand-in engine
// (mox_release.exe beside the test program, which runs from a folder of its own, see
// tests/engine/IsolatedMain.cpp) and the stand-in media player (mox_codec.exe beside KVX.ocx,
// driven by a script and writing a transcript, both made by each test).
//
// Every test gets a new control in a new host, a new engine run (the control's window starts
// it) and a language file whose patterns show their arguments; the fixture sends InitPlayer
// with a free HTTP port, so the player's media URL is set. TearDown ends the engine with
// ServiceQuit and tears the host down.
#pragma once

#include "tests/support/ControlHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace roadtest {

// Dispatch identifiers of _DKVX.
enum : DISPID {
    kMediaPutUrl = 1,
    kMediaPlay = 2,
    kMediaPutVolume = 4,
    kMediaFullScreen = 5,
    kMediaStop = 6,
    kMediaMute = 7,
    kMediaGetPlaying = 11,
    kMediaSetDownSpd = 13,
    kMediaSetSize = 17,
    kInitPlayer = 18,
    kFetchChannelList = 19,
    kMediaPutSkinPath = 20,
    kMediaSetControlHandle = 21,
    kServiceQuit = 22,
    kMediaSetLanguage = 24,
};
enum : DISPID { kNotifyParent = 2, kNotifyChannelLoaded = 3 };

// How long a wait that includes a player program's start may take before it counts as a hang.
const DWORD kProgramStartMs = kvxtest::kHangGuardMs;

// The engine's answers for a channel that plays: handle 101, 1.5 MB/s (1536 after the shift).
extern const char kPlayingRules[];
// The stand-in player's script of a program that starts playing and runs until it is told to quit.
extern const std::vector<std::string> kPlayingScript;

// One line of the stand-in player's transcript: "<tick> <what> <text>".
struct CodecLine {
    DWORD tick = 0;
    std::string what;
    std::string text;
};

class RoadTest : public testing::Test {
protected:
    static void SetUpTestSuite();

    void SetUp() override;
    void TearDown() override;

    // A new control in a new host with its engine started; the old one goes first.
    void OpenControl();
    void CloseControl();

    kvxhost::CControlHost& Host() { return *m_host; }
    long InitPlayer(const std::wstring& params);
    // The parameter string the fixture initialises with.
    std::wstring InitParams() const;
    void PutUrl(const std::wstring& id, const std::wstring& name);
    void Play();
    void Stop();
    void Call(DISPID id, std::initializer_list<kvxhost::HostVariant> args = {});

    // The stand-in engine's request texts since this test began.
    std::vector<std::string> EngineLines() const;
    // Waits until the engine has received the request text line after line from.
    bool WaitEngineLine(const std::string& line, DWORD timeoutMs, size_t from = 0);
    // The request texts from from on that begin with prefix.
    std::vector<std::string> EngineLinesStarting(const std::string& prefix, size_t from = 0) const;

    void WriteCodecScript(const std::vector<std::string>& lines);
    std::vector<CodecLine> CodecLines() const;
    // Waits until the player's transcript has a line of what whose text begins with text.
    bool WaitCodec(const std::string& what, const std::string& text, DWORD timeoutMs, size_t count = 1);
    size_t CountCodec(const std::string& what, const std::string& text) const;

    // The status texts the control bar received, in order.
    std::vector<std::wstring> Texts() const;
    // Both say what the control bar received and what the player did when the text does not come.
    testing::AssertionResult WaitText(const std::wstring& text, DWORD timeoutMs);
    // For texts that end in the engine's last reported speed, which is 0 or a status reply's,
    // whichever came first: waits for a text that begins with prefix.
    testing::AssertionResult WaitTextStarting(const std::wstring& prefix, DWORD timeoutMs);
    bool SawText(const std::wstring& text) const;
    // For a failure's message: the status texts received and the player's transcript from
    // line codecFrom on.
    std::string SeenSoFar(size_t codecFrom = 0) const;

    static int s_enginePort;
    std::unique_ptr<kvxtest::TempDir> m_dir;  // language file, player script and transcript
    std::unique_ptr<kvxhost::CControlHost> m_host;
    HWND m_control = nullptr;
    HWND m_playerHost = nullptr;
    DWORD m_enginePid = 0;
    int m_httpPort = 0;
    size_t m_engineBase = 0;  // transcript lines of earlier tests
};

// The control bar's texts that begin with prefix.
std::vector<std::wstring> TextsStarting(const std::vector<std::wstring>& texts, const std::wstring& prefix);

// Waits for a process to end, pumping messages.
bool WaitProcessEnd(DWORD pid, DWORD timeoutMs);

}  // namespace roadtest
