// The media player driver inside the real control: KVX.ocx activated in the test host, the
// stand-in engine answering the add, status and remove requests, and the stand-in media player
// (mox_codec.exe) started beside the control's file. The program runs from a folder of its own
// that holds copies of itself, KVX.ocx, mox_codec.exe and mox_release.exe, so that nothing here
// touches the build's bin folder or the prefix's registration (a test takes the player away);
// the control's class object is registered for this process only.
#include "player/Aes128.h"
#include "player/PlayerWrapKey.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ControlHost.h"
#include "tests/support/HandleCount.h"
#include "tests/support/IsolatedRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kvxhost::CControlHost;
using kvxhost::ControlBarUpdate;
using kvxhost::HostVariant;
using kvxtest::TempDir;
using kvxtest::kHangGuardMs;
using kvxtest::WaitFor;

namespace {

const wchar_t kIsolatedVariable[] = L"KVX_PLAYER_CONTROL_ISOLATED";
const wchar_t kBinVariable[] = L"KVX_PLAYER_CONTROL_BIN";
const wchar_t kControlClsid[] = L"{E0EBC950-E657-43EA-90CE-8F50670767B7}";

enum : DISPID {
    kMediaPutUrl = 1,
    kMediaPlay = 2,
    kMediaPause = 3,
    kMediaPutVolume = 4,
    kMediaStop = 6,
    kMediaMute = 7,
    kMediaGetTime = 8,
    kMediaSetTime = 9,
    kMediaGetLength = 10,
    kMediaGetPlaying = 11,
    kMediaSetSeekBar = 14,
    kMediaGetDestroyType = 15,
    kMediaSetDestroyType = 16,
    kInitPlayer = 18,
    kMediaSetControlHandle = 21,
    kServiceQuit = 22,
    kMediaResumeChannel = 23,
    kMediaSetLanguage = 24,
};

constexpr unsigned long long kNoPosition = ~0ull;
constexpr WORD kModeDefault = 32770;
constexpr WORD kModeStretch = 32771;
constexpr unsigned long long kDestroyCompleted = 1;
constexpr unsigned long long kDestroyInterrupted = 2;
constexpr unsigned long long kDestroyQuit = 3;

const char kOptionsSeekBar[] =
    "-af volume=10 -softvol -softvol-max 200 -slave -quiet -idx -autosync 30 -mc 2.0 -cache 8192 "
    "-cache-min 10 -wid %d %s";
const char kOptionsNoSeekBar[] =
    "-af volume=-200 -softvol -softvol-max 200 -slave -quiet -identify -osdlevel 0 -nomouseinput -idx "
    "-autosync 30 -mc 2.0 -cache 2048 -cache-min 20 -wid %d %s";

// The channel gets handle 101; status and removal succeed.
const char kEngineRules[] =
    "addv2 reply action=addv2&chn={chn}&result=0&chn_handle=101\n"
    "status reply action=status&chn=101&info=[0,1572864,1,100,200,7]\n"
    "remove reply action=remove&chn={chn}&result=0";

const char kLanguage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<LANGUAGE>\r\n"
    "<STATUS_CHANNEL_CONNECT>connecting</STATUS_CHANNEL_CONNECT>\r\n"
    "<STATUS_CHANNEL_BUFFERING>buffering %.1f %d</STATUS_CHANNEL_BUFFERING>\r\n"
    "<STATUS_CHANNEL_PLAYING>playing %s %d</STATUS_CHANNEL_PLAYING>\r\n"
    "<STATUS_CHANNEL_STOP>stopped</STATUS_CHANNEL_STOP>\r\n"
    "</LANGUAGE>\r\n";

const char kPlaying[] = "say ID_LENGTH=600\nsay Starting playback...\n";

std::string Narrow(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s[i]);
    return out;
}

DWORD HandleCount()
{
    return kvxtest::CountOpenHandles();
}

bool ProcessEnded(DWORD pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h)
        return true;
    bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// What one or more runs of the stand-in wrote to their transcript.
struct Entry {
    unsigned long tick = 0;
    std::string what;
    std::string text;
};

class CodecTranscript {
public:
    void SetPath(const CString& path) { m_path = path; }
    std::vector<Entry> Entries() const
    {
        std::string bytes;
        kvxtest::ReadFileBytes(m_path, &bytes);
        std::vector<Entry> entries;
        std::istringstream in(bytes);
        std::string line;
        while (std::getline(in, line)) {
            Entry e;
            std::istringstream fields(line);
            fields >> e.tick >> e.what;
            std::getline(fields, e.text);
            if (!e.text.empty() && e.text[0] == ' ')
                e.text.erase(0, 1);
            entries.push_back(e);
        }
        return entries;
    }
    std::vector<std::string> All(const std::string& what) const
    {
        std::vector<std::string> out;
        for (const Entry& e : Entries())
            if (e.what == what)
                out.push_back(e.text);
        return out;
    }
    int Count(const std::string& what, const std::string& text) const
    {
        int n = 0;
        for (const std::string& t : All(what))
            n += t == text;
        return n;
    }
    DWORD Pid(size_t run = 0) const
    {
        auto starts = All("start");
        return starts.size() > run ? static_cast<DWORD>(std::stoul(starts[run])) : 0;
    }

private:
    CString m_path;
};

// Runs on a thread of its own: finds a message box of this process, reads its text, opens the
// box's thread for waiting (the caller closes it) and closes the box.
bool DismissMessageBox(CString* text, HANDLE* boxThread, DWORD timeoutMs)
{
    DWORD end = GetTickCount() + timeoutMs;
    while (GetTickCount() < end) {
        if (HWND box = kvxtest::FindOwnMessageBox()) {
            *text += kvxtest::MessageBoxText(box);
            *boxThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(box, nullptr));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return true;
        }
        Sleep(20);
    }
    return false;
}

class PlayerControlTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_ready = false;
        // The control and the player beside this program and the engine: copies of this build's.
        wchar_t bin[MAX_PATH] = {};
        ASSERT_NE(GetEnvironmentVariableW(kBinVariable, bin, MAX_PATH), 0u);
        for (const wchar_t* name : {L"KVX.ocx", L"mox_codec.exe"})
            ASSERT_TRUE(kvxtest::CopyFileTo(CString(bin) + L"\\" + name, enginetest::Beside(name))) << name;
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // The control's class object from the copy, for this process only.
        HMODULE module = LoadLibraryW(kvxtest::BinDir() + L"\\KVX.ocx");
        ASSERT_TRUE(module) << "KVX.ocx";
        using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto getClassObject = kvxtest::GetExport<GetClassObjectFn>(module, "DllGetClassObject");
        ASSERT_TRUE(getClassObject);
        CLSID clsid = {};
        CLSIDFromString(kControlClsid, &clsid);
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        HRESULT registered =
            CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &s_cookie);
        factory->Release();
        ASSERT_EQ(registered, S_OK);

        enginetest::WriteConf(enginetest::FreePort());
        enginetest::WriteScript(kEngineRules);
        ASSERT_TRUE(kvxtest::WriteFileBytes(enginetest::Beside(L"language.xml"), kLanguage));

        CControlHost::Options options;
        options.adviseEvents = false;
        for (int attempt = 1;; ++attempt) {
            enginetest::RemoveMarker();
            const std::vector<DWORD> engines = enginetest::EngineChildren();
            s_container = new CControlHost;
            ASSERT_EQ(s_container->Create(kControlClsid, options), S_OK);
            const enginetest::EngineStart start = enginetest::WaitEngineStart(engines);
            if (start == enginetest::EngineStart::Ready)
                break;
            ASSERT_TRUE(start == enginetest::EngineStart::NotStarted && attempt < 3)
                << "the control's window starts the engine";
            s_container->Destroy();
            delete s_container;
            s_container = nullptr;
        }
        enginetest::Marker marker;
        ASSERT_TRUE(enginetest::WaitMarker(&marker, kvxtest::kHangGuardMs)) << "the control's window starts the engine";
        s_control = s_container->ControlWindow();
        ASSERT_TRUE(s_control);
        s_playerHost = FindWindowExW(s_control, nullptr, L"QiraPlayerOcx", nullptr);
        ASSERT_TRUE(s_playerHost);
        s_player = GetWindow(s_playerHost, GW_CHILD);
        ASSERT_TRUE(s_player);
        ASSERT_EQ(s_container->Invoke(kMediaSetLanguage, {std::wstring(enginetest::Beside(L"language.xml"))}), S_OK);
        const HostVariant bar = HostVariant::Handle(s_container->ControlBar().Hwnd());
        ASSERT_EQ(s_container->Invoke(kMediaSetControlHandle, {bar}), S_OK);
        s_httpPort = enginetest::FreePort();
        std::wstring param = L"address_server_ip=127.0.0.1&key=k&http_port=" + std::to_wstring(s_httpPort);
        ASSERT_EQ(s_container->CallLong(kInitPlayer, {param}), 0);
        s_ready = true;
    }

    static void TearDownTestSuite()
    {
        if (s_container) {
            if (s_container->HasControl()) {
                s_container->Invoke(kMediaStop);
                s_container->Invoke(kServiceQuit);
            }
            s_container->Destroy();
            delete s_container;
            s_container = nullptr;
        }
        if (s_cookie)
            CoRevokeClassObject(s_cookie);
        s_cookie = 0;
        OleUninitialize();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << "no control";
        ASSERT_EQ(Call(kMediaSetSeekBar, {1}), S_OK);
        ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(false)}), S_OK);
        ASSERT_EQ(s_container->CallLong(kMediaPutVolume, {50}), 50);
        ASSERT_EQ(Call(kMediaSetDestroyType, {0}), S_OK);
        m_script = m_dir / L"codec-script.txt";
        SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", m_script);
        SendMessageW(s_playerHost, WM_COMMAND, MAKEWPARAM(kModeDefault, 0), 0);
        s_container->ControlBar().Clear();
    }

    void TearDown() override
    {
        if (s_ready)
            Call(kMediaStop);
        SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", nullptr);
        SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", nullptr);
    }

    HRESULT Call(DISPID id, std::initializer_list<HostVariant> args = {}) { return s_container->Invoke(id, args); }
    unsigned long long CallUI8(DISPID id)
    {
        HostVariant result;
        EXPECT_EQ(s_container->Invoke(id, {}, &result), S_OK) << id;
        EXPECT_EQ(result.Type(), VT_UI8) << id;
        return result.AsUI8(0x5A5A5A5A5A5A5A5Aull);
    }
    bool Playing() { return s_container->CallLong(kMediaGetPlaying) == 1; }
    // A new player program may take seconds to start on a busy machine. Wine now and then fails
    // a process start under heavy load (error 1359); the control shows that in a box, which is
    // closed here, and the channel is played again.
    testing::AssertionResult WaitPlaying(DWORD ms = kHangGuardMs)
    {
        for (int attempt = 1;; ++attempt) {
            HWND box = nullptr;
            const bool ended = WaitFor([&] {
                box = kvxtest::FindOwnMessageBox();
                if (box && kvxtest::MessageBoxText(box) != L"Players start failure:1359")
                    box = nullptr;
                return box || Playing();
            }, ms);
            if (ended && !box)
                return testing::AssertionSuccess();
            if (!box || attempt == 3)
                break;
            std::fprintf(stderr, "the player program's start failed with 1359; playing again\n");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            WaitFor([&] { return !IsWindow(box); }, kHangGuardMs);
            Call(kMediaStop);
            Play(m_lastScript);
        }
        return testing::AssertionFailure() << "not playing; the player's transcript:" << Transcript();
    }
    std::string Transcript() const
    {
        std::string seen;
        for (const Entry& e : codec.Entries())
            seen += "\n  " + std::to_string(e.tick) + " " + e.what + " " + e.text;
        return seen;
    }
    bool WaitCommand(const std::string& text, int count = 1, DWORD ms = kHangGuardMs)
    {
        return WaitFor([&] { return codec.Count("cmd", text) >= count; }, ms);
    }

    // A channel played with the stand-in following script; each play has a transcript of its own.
    void Play(const std::string& script)
    {
        static int serial = 0;
        CString name;
        name.Format(L"codec-%d.txt", ++serial);
        CString transcript = m_dir / name;
        codec.SetPath(transcript);
        SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", transcript);
        m_lastScript = script;
        ASSERT_TRUE(kvxtest::ReplaceFileBytes(m_script, script));
        ASSERT_EQ(Call(kMediaPutUrl, {L"channel-7", L"News"}), S_OK);
        ASSERT_EQ(Call(kMediaPlay), S_OK);
    }

    std::string ExpectedOptions(const char* format) const
    {
        char text[1024];
        std::snprintf(text, sizeof text, format, static_cast<int>(reinterpret_cast<INT_PTR>(s_playerHost)),
                      ("http://127.0.0.1:" + std::to_string(s_httpPort)).c_str());
        return text;
    }

    std::vector<ControlBarUpdate> TimeUpdates() const
    {
        std::vector<ControlBarUpdate> time;
        for (const ControlBarUpdate& update : s_container->ControlBar().Updates())
            if (update.kind == 1)
                time.push_back(update);
        return time;
    }

    static CControlHost* s_container;
    static HWND s_control, s_playerHost, s_player;
    static int s_httpPort;
    static DWORD s_cookie;
    static bool s_ready;

    TempDir m_dir;
    CString m_script;
    std::string m_lastScript;  // of the last Play
    CodecTranscript codec;
};

CControlHost* PlayerControlTest::s_container = nullptr;
HWND PlayerControlTest::s_control = nullptr;
HWND PlayerControlTest::s_playerHost = nullptr;
HWND PlayerControlTest::s_player = nullptr;
int PlayerControlTest::s_httpPort = 0;
DWORD PlayerControlTest::s_cookie = 0;
bool PlayerControlTest::s_ready = false;

TEST_F(PlayerControlTest, CommandLineCarriesTheOptionTextOfTheSeekBarFlag)
{
    const struct {
        long seekBar;
        const char* options;
    } cases[] = {{1, kOptionsSeekBar}, {0, kOptionsNoSeekBar}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seekBar);
        ASSERT_EQ(Call(kMediaSetSeekBar, {c.seekBar}), S_OK);
        Play(kPlaying);
        ASSERT_TRUE(WaitFor([&] { return !codec.All("options").empty() || !codec.All("error").empty(); }, kHangGuardMs))
            << "the program did not start";
        ASSERT_TRUE(codec.All("error").empty()) << codec.All("error")[0];

        // The quoted path of the program beside the control's file, two blanks, the wrapped
        // option text in uppercase hexadecimal, one blank.
        const std::string cmdline = codec.All("cmdline")[0];
        const std::string path = Narrow(kvxtest::BinDir() + L"\\mox_codec.exe");
        ASSERT_EQ(cmdline.compare(0, path.size() + 4, "\"" + path + "\"  "), 0) << cmdline;
        std::string hex = cmdline.substr(path.size() + 4);
        ASSERT_FALSE(hex.empty());
        EXPECT_EQ(hex.back(), ' ') << "one blank after the argument";
        hex.pop_back();
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        ASSERT_EQ(hex.size() % 16, 0u);
        ASSERT_GE(hex.size(), 32u);

        const int blocks = static_cast<int>(hex.size() / 16) - 1;
        std::vector<unsigned char> plain(8 * blocks + 1, 0);
        ASSERT_EQ(AesKeyUnwrap(kDefaultPlayerWrapKey, blocks, hex.c_str(), plain.data()), 0);
        const std::string expected = ExpectedOptions(c.options);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data())), expected);
        EXPECT_EQ(static_cast<size_t>(blocks), (expected.size() + 7) / 8) << "zero padding to whole blocks only";
        EXPECT_EQ(codec.All("options")[0], expected) << "as the program unwrapped it";

        ASSERT_TRUE(WaitPlaying());
        ASSERT_EQ(Call(kMediaStop), S_OK);
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(codec.Pid()); }, kHangGuardMs));
    }
}

TEST_F(PlayerControlTest, TwentyRunsPlayAndGetTheDisplayModeThenTheVolumeOrMute)
{
    DWORD worstLatency = 0;
    DWORD before = 0;
    auto run = [&](int i) {
        SCOPED_TRACE(testing::Message() << "run " << i);
        const bool mute = i % 2 == 1;
        ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(mute)}), S_OK);
        s_container->ControlBar().Clear();
        const int length = 600 + i;
        Play("say ID_VIDEO_WIDTH=640\nsay ID_LENGTH=" + std::to_string(length) +
             ".25\nsay Cache fill:  5.50%\nsay Starting playback...\n");
        ASSERT_TRUE(WaitPlaying());
        const DWORD playingAt = GetTickCount();
        unsigned long saidAt = 0;
        for (const Entry& e : codec.Entries())
            if (e.what == "said" && e.text == "Starting playback...")
                saidAt = e.tick;
        ASSERT_NE(saidAt, 0u);
        worstLatency = std::max<DWORD>(worstLatency, playingAt - static_cast<DWORD>(saidAt));
        EXPECT_EQ(CallUI8(kMediaGetLength), static_cast<unsigned long long>(length));

        // The display mode first; then the mute or the volume, at once or, when the busy program
        // took the mode too late, at the next playing refresh.
        std::string setting;
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& command : codec.All("cmd"))
                if (command.compare(0, 5, "mute ") == 0 || command.compare(0, 7, "volume ") == 0)
                    return !(setting = command).empty();
            return false;
        }, kHangGuardMs)) << "no mute or volume";
        EXPECT_EQ(codec.All("cmd")[0], "vo_fullscreen 1");
        EXPECT_EQ(setting, mute ? "mute 1" : "volume 50 1");
        // The start-up refresh showed the cache fill of the start-up lines.
        bool buffering = false;
        for (const ControlBarUpdate& u : s_container->ControlBar().Updates())
            buffering = buffering || (u.kind == 0 && u.text.compare(0, 14, L"buffering 5.0 ") == 0);
        EXPECT_TRUE(buffering);

        const DWORD pid = codec.Pid();
        ASSERT_EQ(Call(kMediaStop), S_OK);
        EXPECT_FALSE(Playing());
        EXPECT_EQ(CallUI8(kMediaGetDestroyType), kDestroyQuit);
        EXPECT_EQ(codec.Count("exit", "quit"), 1) << "ended by itself on quit";
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs));
        EXPECT_EQ(codec.All("start").size(), 1u);
    };
    run(0);  // the first run sets up what stays (threads of the engine client, the cursor)
    before = HandleCount();
    DWORD begin = GetTickCount();
    for (int i = 1; i <= 20 && !HasFatalFailure(); ++i)
        run(i);
    std::printf("20 runs in %lu ms; slowest PLAYING after \"Starting\": %lu ms\n", GetTickCount() - begin,
                worstLatency);
    // The last run's play thread may still be on its way out, with its handle.
    DWORD after = HandleCount();
    EXPECT_TRUE(WaitFor([&] { return (after = HandleCount()) <= before + 2; }, kHangGuardMs))
        << "handles before " << before << ", after " << after;
    std::printf("handles before the 20 runs %lu, after %lu\n", before, after);
}

// A program slow to take its input when it starts playing: the first playing refresh finds the
// pipe full and its mute or volume dropped; a later refresh sends it.
TEST_F(PlayerControlTest, MuteOrVolumeTheProgramHadNoRoomForGoesAtALaterRefresh)
{
    for (const bool mute : {false, true}) {
        SCOPED_TRACE(mute ? "mute" : "volume");
        ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(mute)}), S_OK);
        const CString go = m_dir / (mute ? L"go-mute" : L"go-volume");
        const CString hear = m_dir / (mute ? L"hear-mute" : L"hear-volume");
        Play("deaf 8192\nwaitfile " + Narrow(go) + "\nsay ID_LENGTH=600\nsay Starting playback...\nwaitfile " +
             Narrow(hear) + "\nhear\n");
        ASSERT_TRUE(WaitFor([&] { return !codec.All("deaf").empty(); }, kHangGuardMs)) << Transcript();
        // Display mode commands go out while the program starts; they fill its input pipe.
        bool full = false;
        for (int i = 0; i < 2000 && !(full = !codec.All("full").empty()); ++i)
            SendMessageW(s_playerHost, WM_COMMAND, MAKEWPARAM(i % 2 ? kModeDefault : kModeStretch, 0), 0);
        ASSERT_TRUE(full) << "the pipe never filled";
        // The first playing refresh tries the setting, then shows the player window. This
        // thread is busy in the control's waits for the program by then, so another one lets the
        // program read again once the window shows.
        ASSERT_FALSE(IsWindowVisible(s_player));
        ASSERT_TRUE(kvxtest::WriteFileBytes(go, ""));
        std::atomic<bool> shown{false};
        std::thread listen([&] {
            for (DWORD end = GetTickCount() + kHangGuardMs; !(shown = IsWindowVisible(s_player)) && GetTickCount() < end;)
                Sleep(10);
            kvxtest::WriteFileBytes(hear, "");
        });
        const bool sent = WaitCommand(mute ? "mute 1" : "volume 50 1");
        listen.join();
        EXPECT_TRUE(shown) << "the player window was not shown";
        EXPECT_TRUE(sent) << "the first playing's setting was never sent";
        EXPECT_EQ(codec.All("start").size(), 1u) << "the program was restarted";
        ASSERT_EQ(Call(kMediaStop), S_OK);
        ASSERT_TRUE(WaitFor([&] { return s_container->ControlBar().LastText() == L"stopped"; }, kHangGuardMs));
        s_container->ControlBar().Clear();
    }
}

// The host's own mute or volume while the program plays: a call that comes while the program's
// input is full waits out the handover and sends nothing; once the program reads again, a later
// playing refresh sends the latest mute and the latest volume, each once. A call that goes at
// once is not sent again.
TEST_F(PlayerControlTest, HostsMuteOrVolumeTheProgramHadNoRoomForGoesOnceItReadsAgain)
{
    struct Setting {
        DISPID id;
        long value;
    };
    struct Expected {
        const char* command;
        int count;
    };
    const struct {
        const char* name;
        bool muted;  // at the start: the first playing sends "mute 1", else "volume 50 1"
        bool full;   // the host's calls come while the program's input is full
        std::vector<Setting> calls;
        std::vector<Expected> commands;  // how often each reached the program in the whole run
    } cases[] = {
        {"mute on", false, true, {{kMediaMute, 1}}, {{"volume 50 1", 1}, {"mute 1", 1}}},
        {"mute off", true, true, {{kMediaMute, 0}}, {{"mute 1", 1}, {"mute 0", 1}}},
        {"mute on, then off", false, true, {{kMediaMute, 1}, {kMediaMute, 0}}, {{"mute 1", 0}, {"mute 0", 1}}},
        {"volume, the latest of two",
         false,
         true,
         {{kMediaPutVolume, 30}, {kMediaPutVolume, 70}},
         {{"volume 50 1", 1}, {"volume 30 1", 0}, {"volume 70 1", 1}}},
        {"mute and volume", false, true, {{kMediaMute, 1}, {kMediaPutVolume, 70}}, {{"mute 1", 1}, {"volume 70 1", 1}}},
        {"mute at once", false, false, {{kMediaMute, 1}}, {{"mute 1", 1}}},
        {"volume at once", false, false, {{kMediaPutVolume, 40}}, {{"volume 50 1", 1}, {"volume 40 1", 1}}},
    };
    // Without the seek bar a program that answers no poll while it does not read is not restarted.
    ASSERT_EQ(Call(kMediaSetSeekBar, {0}), S_OK);
    auto statusTexts = [] {
        size_t n = 0;
        for (const ControlBarUpdate& u : s_container->ControlBar().Updates())
            n += u.kind == 0;
        return n;
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(c.muted)}), S_OK);
        ASSERT_EQ(s_container->CallLong(kMediaPutVolume, {50}), 50);
        CString deafName, hearName;
        deafName.Format(L"deaf-%d", ++serial);
        hearName.Format(L"hear-%d", serial);
        const CString deaf = m_dir / deafName, hear = m_dir / hearName;
        Play(c.full ? std::string(kPlaying) + "waitfile " + Narrow(deaf) + "\ndeaf 8192\nwaitfile " + Narrow(hear) +
                          "\nhear\n"
                    : std::string(kPlaying));
        ASSERT_TRUE(WaitPlaying());
        ASSERT_TRUE(WaitCommand(c.muted ? "mute 1" : "volume 50 1")) << "the first playing's setting" << Transcript();
        if (c.full) {
            ASSERT_TRUE(kvxtest::WriteFileBytes(deaf, ""));
            ASSERT_TRUE(WaitFor([&] { return !codec.All("deaf").empty(); }, kHangGuardMs)) << Transcript();
            bool full = false;
            for (int i = 0; i < 2000 && !(full = !codec.All("full").empty()); ++i)
                SendMessageW(s_playerHost, WM_COMMAND, MAKEWPARAM(i % 2 ? kModeDefault : kModeStretch, 0), 0);
            ASSERT_TRUE(full) << "the pipe never filled";
        }
        for (const Setting& s : c.calls) {
            if (s.id == kMediaMute) {
                ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(s.value != 0)}), S_OK);
            } else {
                ASSERT_EQ(s_container->CallLong(kMediaPutVolume, {s.value}), s.value);
            }
        }
        if (c.full) {
            ASSERT_TRUE(kvxtest::WriteFileBytes(hear, ""));
        }
        for (const Expected& e : c.commands) {
            if (e.count > 0) {
                EXPECT_TRUE(WaitCommand(e.command, e.count))
                    << e.command << " never reached the program" << Transcript();
            }
        }
        // Three more refreshes while playing, then the stop: the program reads every command
        // written before "quit" first.
        const size_t refreshes = statusTexts();
        ASSERT_TRUE(WaitFor([&] { return statusTexts() >= refreshes + 3; }, kHangGuardMs));
        EXPECT_TRUE(Playing());
        ASSERT_EQ(Call(kMediaStop), S_OK);
        ASSERT_TRUE(WaitFor([&] { return codec.Count("exit", "quit") == 1; }, kHangGuardMs)) << Transcript();
        for (const Expected& e : c.commands)
            EXPECT_EQ(codec.Count("cmd", e.command), e.count) << e.command << Transcript();
        EXPECT_EQ(codec.All("start").size(), 1u) << "the program was restarted";
        ASSERT_TRUE(WaitFor([&] { return s_container->ControlBar().LastText() == L"stopped"; }, kHangGuardMs));
        s_container->ControlBar().Clear();
    }
}

TEST_F(PlayerControlTest, PositionAnswersReachMediaGetTimeOnce)
{
    const struct {
        const char* answer;
        unsigned long long position;  // kNoPosition: the answer changes nothing
    } cases[] = {
        {"ANS_TIME_POSITION=42.7", 43},
        {"ANS_TIME_POSITION=400000", 359999},
        {"ANS_TIME_POSITION=-1.0", kNoPosition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        s_container->ControlBar().Clear();
        Play(std::string(kPlaying) + "answer " + c.answer + "\n");
        ASSERT_TRUE(WaitPlaying());
        // The start position 0 may be taken first, by MediaGetTime or by the tick.
        std::vector<unsigned long long> seen;
        unsigned long long got = kNoPosition;
        if (c.position != kNoPosition) {
            ASSERT_TRUE(WaitFor([&] {
                got = CallUI8(kMediaGetTime);
                seen.push_back(got);
                return got != kNoPosition && got != 0;
            }, kHangGuardMs));
            EXPECT_EQ(got, c.position);
            EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition) << "taken once";
        } else {
            ASSERT_TRUE(WaitFor([&] {
                seen.push_back(CallUI8(kMediaGetTime));
                return codec.All("answered").size() >= 4;
            }, kHangGuardMs));
            for (unsigned long long p : seen)
                EXPECT_TRUE(p == 0 || p == kNoPosition) << p;
        }
        // The answers keep coming; what the tick takes goes to the control bar, with the length.
        if (c.position != kNoPosition) {
            ASSERT_TRUE(WaitFor([&] {
                for (const ControlBarUpdate& u : TimeUpdates())
                    if (u.position == (c.position & 0xFFFF))
                        return true;
                return false;
            }, kHangGuardMs));
        }
        for (const ControlBarUpdate& u : TimeUpdates()) {
            EXPECT_EQ(u.length, 600u);
            EXPECT_TRUE(u.position == 0 || (c.position != kNoPosition && u.position == (c.position & 0xFFFF)))
                << u.position;
        }
        ASSERT_EQ(Call(kMediaStop), S_OK);
        EXPECT_EQ(CallUI8(kMediaGetTime), 0u) << "a stop sets the position to 0";
        EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition);
    }
}

TEST_F(PlayerControlTest, PauseLetsOnlyPauseAndQuitThrough)
{
    Play(kPlaying);
    ASSERT_TRUE(WaitPlaying());
    ASSERT_TRUE(WaitCommand("volume 50 1"));
    ASSERT_TRUE(WaitCommand("get_time_pos"));

    ASSERT_EQ(Call(kMediaPause), S_OK);
    EXPECT_FALSE(Playing());
    ASSERT_TRUE(WaitCommand("pause"));
    ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(true)}), S_OK);
    EXPECT_EQ(s_container->CallLong(kMediaPutVolume, {30}), 30);
    ASSERT_EQ(Call(kMediaSetTime, {HostVariant::UI8(30)}), S_OK);
    SendMessageW(s_playerHost, WM_COMMAND, MAKEWPARAM(kModeStretch, 0), 0);
    // Beside the refresh for the paused state, at least two more (the one-second ticks) while
    // paused: two poll periods without a poll.
    const size_t updates = s_container->ControlBar().Count();
    ASSERT_TRUE(WaitFor([&] { return s_container->ControlBar().Count() >= updates + 3; }, kHangGuardMs));
    ASSERT_EQ(Call(kMediaPause), S_OK);
    ASSERT_TRUE(WaitCommand("pause", 2));
    EXPECT_FALSE(Playing());
    ASSERT_EQ(Call(kMediaResumeChannel), S_OK);
    EXPECT_TRUE(Playing());
    ASSERT_TRUE(WaitCommand("pause", 3));
    const std::vector<std::string> commands = codec.All("cmd");
    const size_t first = std::find(commands.begin(), commands.end(), "pause") - commands.begin();
    ASSERT_LE(first + 3, commands.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin() + first, commands.begin() + first + 3),
              (std::vector<std::string>{"pause", "pause", "pause"}))
        << "only pause reached the program while paused";
    // Playing again: the display mode chosen while paused goes out, and polling resumes; mute and
    // volume went out at the first playing only.
    ASSERT_TRUE(WaitCommand("vo_fullscreen 0"));
    ASSERT_TRUE(WaitCommand("get_time_pos", codec.Count("cmd", "get_time_pos") + 1));
    for (const std::string& command : codec.All("cmd"))
        EXPECT_TRUE(command.compare(0, 5, "mute ") != 0 &&
                    (command.compare(0, 7, "volume ") != 0 || command == "volume 50 1"))
            << command;

    ASSERT_EQ(Call(kMediaPause), S_OK);
    ASSERT_TRUE(WaitCommand("pause", 4));
    ASSERT_EQ(Call(kMediaStop), S_OK);
    EXPECT_EQ(codec.Count("exit", "quit"), 1) << "quit passes while paused";
    EXPECT_EQ(CallUI8(kMediaGetDestroyType), kDestroyQuit);
}

TEST_F(PlayerControlTest, MediaStopQuitsCooperativeAndStubbornPrograms)
{
    const struct {
        const char* what;
        const char* script;
        bool cooperative;
    } cases[] = {
        {"takes quit", "", true},
        {"ignores quit", "ignorequit\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Play(std::string(c.script) + kPlaying);
        ASSERT_TRUE(WaitPlaying());
        const DWORD pid = codec.Pid();
        const DWORD begin = GetTickCount();
        ASSERT_EQ(Call(kMediaStop), S_OK);
        const DWORD took = GetTickCount() - begin;
        EXPECT_FALSE(Playing());
        EXPECT_EQ(CallUI8(kMediaGetDestroyType), kDestroyQuit);
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs));
        EXPECT_FALSE(IsWindowVisible(s_player));
        if (c.cooperative) {
            EXPECT_EQ(codec.Count("exit", "quit"), 1);
            EXPECT_LT(took, 2000u);
        } else {
            EXPECT_TRUE(codec.All("exit").empty()) << "terminated, not ended by itself";
            EXPECT_GE(codec.Count("cmd", "quit"), 10);
            EXPECT_LE(codec.Count("cmd", "quit"), 51);
            EXPECT_GE(took, 4500u);
            EXPECT_LT(took, 9000u);
        }
        EXPECT_TRUE(WaitFor([&] { return s_container->ControlBar().LastText() == L"stopped"; }, kHangGuardMs));
    }
}

TEST_F(PlayerControlTest, ProgramEndingByItselfStopsTheControl)
{
    const struct {
        const char* what;
        long seekBar;
        const char* script;
        bool plays;
        unsigned long long destroyType;
    } cases[] = {
        // Untaken start position 0 against the length 3: within 5 of it.
        {"ends near the end", 0, "say ID_LENGTH=3\nsay Starting playback...\nwaitcmd vo_fullscreen\nexit 0\n", true,
         kDestroyCompleted},
        {"ends elsewhere", 0,
         "say ID_LENGTH=600\nsay Starting playback...\nanswer ANS_TIME_POSITION=589.0\nwaitcmd get_time_pos\n"
         "sleep 700\nexit 0\n",
         true, kDestroyInterrupted},
        {"ends near the end, seek bar", 1, "say ID_LENGTH=3\nsay Starting playback...\nwaitcmd vo_fullscreen\ndie\n",
         true, kDestroyInterrupted},
        {"Exiting while starting", 1, "say ID_LENGTH=600\nsay Exiting... (End of file)\nsleep 5000\n", false,
         kDestroyInterrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Call(kMediaSetSeekBar, {c.seekBar}), S_OK);
        ASSERT_EQ(Call(kMediaSetDestroyType, {0}), S_OK);
        Play(c.script);
        ASSERT_TRUE(WaitFor([&] { return codec.Pid() != 0; }, kHangGuardMs)) << "no player started" << Transcript();
        const DWORD pid = codec.Pid();
        bool sawPlaying = false;
        ASSERT_TRUE(WaitFor([&] {
            sawPlaying = sawPlaying || Playing();
            return ProcessEnded(pid);
        }, kHangGuardMs));
        const DWORD endedAt = GetTickCount();
        ASSERT_TRUE(WaitFor([&] { return s_container->ControlBar().LastText() == L"stopped"; }, kHangGuardMs));
        // The 1 s poll notices it; a busy machine delays the poll and this thread's look.
        std::printf("%s: the end noticed %lu ms after it\n", c.what, GetTickCount() - endedAt);
        EXPECT_FALSE(Playing());
        EXPECT_FALSE(IsWindowVisible(s_player));
        EXPECT_EQ(CallUI8(kMediaGetDestroyType), c.destroyType);
        EXPECT_EQ(sawPlaying, c.plays);
        if (!c.plays) {
            EXPECT_TRUE(codec.All("exit").empty()) << "the run was ended by the driver";
            EXPECT_EQ(codec.Count("cmd", "vo_fullscreen 1"), 0) << "the control never saw PLAYING";
        }
        EXPECT_EQ(codec.Count("cmd", "quit"), 0);
    }
}

TEST_F(PlayerControlTest, SilentProgramIsRestartedAndPlaysMutedAgain)
{
    ASSERT_EQ(Call(kMediaMute, {HostVariant::Bool(true)}), S_OK);
    Play("say ID_LENGTH=600\nsay Starting playback...\nanswer none\n");
    ASSERT_TRUE(WaitPlaying());
    // Five polls a second apart, the quit, then a new program, which may be slow to start.
    ASSERT_TRUE(WaitFor([&] { return codec.All("start").size() >= 2; }, kHangGuardMs)) << "no restart" << Transcript();
    EXPECT_EQ(codec.Count("exit", "quit"), 1) << "the silent program was quit";
    EXPECT_TRUE(ProcessEnded(codec.Pid(0)));
    ASSERT_TRUE(WaitPlaying()) << "the new run plays";
    EXPECT_TRUE(IsWindowVisible(s_player));
    // The new program is polled in turn.
    ASSERT_TRUE(WaitFor([&] { return codec.Count("cmd", "get_time_pos") >= 6; }, kHangGuardMs)) << Transcript();

    // Commands of each program, split at the second start.
    std::vector<std::string> first, second;
    size_t starts = 0;
    for (const Entry& e : codec.Entries()) {
        starts += e.what == "start";
        if (e.what == "cmd")
            (starts == 1 ? first : second).push_back(e.text);
    }
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "vo_fullscreen 1");
    EXPECT_EQ(first[1], "mute 1");
    EXPECT_EQ(std::count(first.begin(), first.end(), "get_time_pos"), 5) << "five unanswered polls, then the restart";
    EXPECT_EQ(first.back(), "quit");
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], "vo_fullscreen 1");
    // Every refresh while playing sends the display mode, so a tick's refresh may send one more
    // before the new run's first playing; the mute follows the display mode.
    const auto firstOther = std::find_if(second.begin(), second.end(),
                                         [](const std::string& c) { return c != "vo_fullscreen 1"; });
    ASSERT_NE(firstOther, second.end());
    EXPECT_EQ(*firstOther, "mute 1") << "the restarted program plays muted too";

    const DWORD pid = codec.Pid(1);
    ASSERT_EQ(Call(kMediaStop), S_OK);
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs));
    EXPECT_EQ(codec.Count("exit", "quit"), 2);
}

TEST_F(PlayerControlTest, FloodingProgramDoesNotFreezeTheHost)
{
    Play("flood 40000 ID_JUNK=" + std::string(90, 'x') + "\nsay Starting playback...\n");
    std::atomic<bool> stop{false}, stopped{false};
    std::atomic<DWORD> worst{0};
    std::atomic<int> probes{0};
    HWND target = s_container->FrameWindow();
    std::thread prober([&] {
        while (!stop) {
            DWORD begin = GetTickCount();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, kHangGuardMs, &result);
            DWORD took = GetTickCount() - begin;
            if (took > worst)
                worst = took;
            ++probes;
            Sleep(20);
        }
        stopped = true;
    });
    const DWORD begin = GetTickCount();
    // Reading the flood takes 2-4 s here and 30 to 60 times that in the emulated machine under
    // load: the guard against a hang is three times the usual one.
    const bool playing = WaitPlaying(3 * kHangGuardMs);
    const DWORD took = GetTickCount() - begin;
    stop = true;
    WaitFor([&] { return stopped.load(); }, kHangGuardMs);  // its last probe needs this thread
    prober.join();
    std::printf("flood of 40000 lines read in %lu ms, %d probes, slowest answer %lu ms\n", took, probes.load(),
                worst.load());
    EXPECT_TRUE(playing) << "\"Starting\" after the flood was not seen";
    EXPECT_EQ(codec.All("flooded").size(), 1u) << "the program wrote all of it";
    // Read on the host's thread, the flood would hold one answer back for most of its reading time;
    // a busy machine delays a few answers by a share of it.
    EXPECT_LT(worst.load(), std::max<DWORD>(kvxtest::ScaledDeadline(1000), took / 4))
        << "the host's thread stopped answering";
}

TEST_F(PlayerControlTest, MissingProgramShowsTheStartFailure)
{
    // The program beside the control's file is this test's own copy.
    const CString program = kvxtest::BinDir() + L"\\mox_codec.exe";
    const CString away = kvxtest::BinDir() + L"\\mox_codec.away";
    ASSERT_TRUE(MoveFileW(program, away));
    struct Restore {
        CString from, to;
        ~Restore() { MoveFileW(from, to); }
    } restore{away, program};

    const DWORD before = HandleCount();
    const std::vector<ULONG_PTR> beforeValues = kvxtest::OpenHandleValues();
    CString text;
    HANDLE boxThread = nullptr;
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        DismissMessageBox(&text, &boxThread, kHangGuardMs);
        closed = true;
    });
    Play(kPlaying);
    // The box is shown on the control's play thread; this thread pumps meanwhile.
    EXPECT_TRUE(WaitFor([&] { return closed.load(); }, kHangGuardMs));
    closer.join();
    EXPECT_EQ(text, L"Players start failure:2");
    EXPECT_FALSE(Playing());
    EXPECT_TRUE(codec.All("start").empty());
    ASSERT_EQ(Call(kMediaStop), S_OK);
    EXPECT_TRUE(WaitFor([&] { return s_container->ControlBar().LastText() == L"stopped"; }, kHangGuardMs));
    // The play thread's own handles (its thread, its message queue) stay open until it ends,
    // which it does once its box is closed; on a slow machine that can come after the stop text,
    // and it may need this thread (the box's owner is this thread's window).
    ASSERT_NE(boxThread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(boxThread, 0) == WAIT_OBJECT_0; }, kHangGuardMs))
        << "the play thread did not end after its box was closed";
    CloseHandle(boxThread);
    DWORD after = HandleCount();
    EXPECT_TRUE(WaitFor([&] { return (after = HandleCount()) <= before; }, kHangGuardMs))
        << "pipes left behind: before " << before << ", after " << after << "; new: "
        << kvxtest::DescribeHandlesNotIn(beforeValues);
}

}  // namespace

int main(int argc, char** argv)
{
    return kvxtest::RunTestsInOwnFolder(argc, argv, kIsolatedVariable, kBinVariable);
}
