// CMPlayer end to end with the mox_codec.exe stand-in: this program plays the control's part
// (a fake owner with a real window on the test's thread, a player host window holding the
// CMPlayer window) and starts runs on a play thread, as the control does.
#include "player/Aes128.h"
#include "player/CMPlayer.h"
#include "player/PlayerWrapKey.h"
#include "tests/support/HandleCount.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kvxtest::TempDir;
using kvxtest::kHangGuardMs;
using kvxtest::WaitFor;

namespace {

const UINT WM_TEST_ENGINE_TIMER = WM_APP + 1;
const char kOptionsSeekBar[] =
    "-af volume=10 -softvol -softvol-max 200 -slave -quiet -idx -autosync 30 -mc 2.0 -cache 8192 "
    "-cache-min 10 -wid %d %s";
const char kOptionsNoSeekBar[] =
    "-af volume=-200 -softvol -softvol-max 200 -slave -quiet -identify -osdlevel 0 -nomouseinput -idx "
    "-autosync 30 -mc 2.0 -cache 2048 -cache-min 20 -wid %d %s";
const int kPort = 8931;

std::string Narrow(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
        out += static_cast<char>(s[i]);
    return out;
}

// Reads and closes every message box of this process while it lives. A box waits for a user,
// which a test has not got: one nobody closes holds its thread, and a test joining that thread,
// for good.
class BoxCloser {
public:
    BoxCloser() : m_thread([this] { Run(); }) {}
    ~BoxCloser()
    {
        m_stop = true;
        m_thread.join();
    }
    // The texts of the boxes closed since the last call.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> texts;
        texts.swap(m_texts);
        return texts;
    }

private:
    void Run()
    {
        HWND closed = nullptr;
        while (!m_stop) {
            HWND box = kvxtest::FindOwnMessageBox();
            if (box && box != closed) {
                CString text = kvxtest::MessageBoxText(box);
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_texts.push_back(Narrow(text));
                }
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                closed = box;
            }
            Sleep(20);
        }
    }
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    std::thread m_thread;
};

// The control's part: a window on the test's thread that receives what the driver posts.
class FakeOwner : public IMPlayerOwner {
public:
    FakeOwner()
    {
        static ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = &FakeOwner::Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"FakeKvxOwner";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        m_hwnd = CreateWindowExW(0, L"FakeKvxOwner", L"owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~FakeOwner() { DestroyWindow(m_hwnd); }

    HWND GetOwnerWindow() const override { return m_hwnd; }
    void SetEngineStatusTimer(bool enable) override { PostMessageW(m_hwnd, WM_TEST_ENGINE_TIMER, enable, 0); }
    void UpdateStatusText() override { ++statusUpdates; }

    CMPlayer* player = nullptr;
    std::vector<int> states;   // the state read when each WM_PLAYER_STATE was handled
    std::vector<int> mutes;
    int ticks = 0;
    int statusUpdates = 0;
    bool engineTimer = false;
    int secondCommand = 0;     // at the first PLAYING: 0 volume, 1 mute
    bool sawPlaying = false;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<FakeOwner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        switch (msg) {
        case WM_PLAYER_STATE: {
            int state = self->player->GetState();
            self->states.push_back(state);
            if (state == CMPlayer::PLAYER_PLAYING && !self->sawPlaying) {
                // As the control's status refresh does: display mode, then volume or mute.
                self->sawPlaying = true;
                self->player->SetAspectMode(1);
                if (self->secondCommand == 0)
                    self->player->SetVolume(80);
                else
                    self->player->Mute(1);
            }
            return 0;
        }
        case WM_PLAYER_MUTE:
            self->mutes.push_back(static_cast<int>(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == IDT_PLAYER_TICK)
                ++self->ticks;
            return 0;
        case WM_TEST_ENGINE_TIMER:
            self->engineTimer = wParam != 0;
            if (wParam)
                SetTimer(hwnd, IDT_ENGINE_STATUS, ENGINE_STATUS_INTERVAL_MS, nullptr);
            else
                KillTimer(hwnd, IDT_ENGINE_STATUS);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }
    HWND m_hwnd = nullptr;
};

// A driver whose program path a test may point elsewhere.
class TestPlayer : public CMPlayer {
public:
    void UseProgram(const CString& path) { m_strProgramPath = path; }
    const CString& ProgramPath() const { return m_strProgramPath; }
};

struct Entry {
    unsigned long tick;
    std::string what;
    std::string text;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_transcript = m_dir / L"transcript.txt";
        m_script = m_dir / L"script.txt";
        SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", m_transcript);
        SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", m_script);
        m_host = CreateWindowExW(0, L"STATIC", L"player host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 500, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(m_host);
        ASSERT_TRUE(player.Create(L"", WS_CHILD, RECT{0, 0, 800, 500}, m_host, 0xFFFF));
        player.SetRenderWindow(m_host);
        player.SetOwnerCtrl(&owner);
        owner.player = &player;
        CString url;
        url.Format(L"http://127.0.0.1:%d", kPort);
        player.SetUrl(url);
    }
    void TearDown() override
    {
        player.Quit();
        for (const std::string& text : boxes.Take())
            ADD_FAILURE() << "a message box came up: " << text;
        player.DestroyWindow();
        DestroyWindow(m_host);
        SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", nullptr);
        SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", nullptr);
    }

    void Script(const std::string& text) { ASSERT_TRUE(kvxtest::ReplaceFileBytes(m_script, text)); }

    // Runs f on a play thread while this thread keeps handling messages. A play thread that
    // does not come back fails the test; one that never does ends this program, as it still
    // uses the fixture.
    void OnPlayThread(const std::function<void()>& f)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            playThreadId = GetCurrentThreadId();
            f();
            done = true;
        });
        bool finished = WaitFor([&] { return done.load(); }, kHangGuardMs);
        EXPECT_TRUE(finished) << "play thread did not return in time";
        // What the late thread still posts to this one is handled before the join.
        if (!finished && !WaitFor([&] { return done.load(); }, kHangGuardMs)) {
            std::printf("the play thread is stuck; the test program ends\n");
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        t.join();
    }

    // The control's play thread: the start's failure comes back to it rather than a box. Wine
    // now and then fails a process start under heavy load with error 1359; that start is made
    // again, as the test's own helper processes are.
    void StartOnPlayThread()
    {
        CString failure;
        OnPlayThread([&] {
            for (int attempt = 0;; ++attempt) {
                failure = L"";
                player.SetState(CMPlayer::PLAYER_STARTING);
                player.Start(&failure);
                if (failure != L"Players start failure:1359" || attempt == 4)
                    break;
                std::fprintf(stderr, "the player program's start failed with 1359; starting again\n");
            }
        });
        EXPECT_TRUE(failure.IsEmpty()) << Narrow(failure);
    }

    // A start whose failure shows its box, as the window's own restart does.
    void StartOnPlayThreadShowingBox()
    {
        OnPlayThread([this] {
            player.SetState(CMPlayer::PLAYER_STARTING);
            player.Start();
        });
    }

    std::vector<Entry> Transcript() const
    {
        std::string bytes;
        kvxtest::ReadFileBytes(m_transcript, &bytes);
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
        for (const Entry& e : Transcript())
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
    bool WaitForCommand(const std::string& text, int count = 1, DWORD ms = kHangGuardMs)
    {
        return WaitFor([&] { return Count("cmd", text) >= count; }, ms);
    }
    // A new player program may take seconds to start on a busy machine.
    testing::AssertionResult WaitForState(int state, DWORD ms = kHangGuardMs)
    {
        if (WaitFor([&] { return player.GetState() == state; }, ms))
            return testing::AssertionSuccess();
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << "state " << player.GetState() << ", not " << state << "; the player's transcript:";
        for (const Entry& e : Transcript())
            failure << "\n  " << e.tick << " " << e.what << " " << e.text;
        return failure;
    }
    DWORD LastPid() const
    {
        auto starts = All("start");
        return starts.empty() ? 0 : static_cast<DWORD>(std::stoul(starts.back()));
    }
    static bool ProcessEnded(DWORD pid)
    {
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!h)
            return true;
        bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        CloseHandle(h);
        return ended;
    }
    std::string ExpectedOptions(const char* format) const
    {
        char text[1024];
        std::snprintf(text, sizeof text, format, static_cast<int>(reinterpret_cast<INT_PTR>(m_host)),
                      ("http://127.0.0.1:" + std::to_string(kPort)).c_str());
        return text;
    }

    TempDir m_dir;
    CString m_transcript, m_script;
    HWND m_host = nullptr;
    FakeOwner owner;
    TestPlayer player;
    std::atomic<DWORD> playThreadId{0};
    BoxCloser boxes;
};

const char kPlaying[] = "say ID_LENGTH=600\nsay Starting playback...\n";

}  // namespace

TEST(PlayerArguments, WrapKeySettingAndArgumentBlocks)
{
    TempDir dir;
    CString ini = dir / L"mox_codec.ini";
    struct Case {
        const char* what;
        const char* file;
        bool read;
        const char* key;
    } const cases[] = {
        {"no file", nullptr, false, nullptr},
        {"32 digits", "[codec]\r\nwrap_key=00112233445566778899aabbccddeeff\r\n", true, "00112233445566778899AABBCCDDEEFF"},
        {"31 digits", "[codec]\r\nwrap_key=00112233445566778899AABBCCDDEEF\r\n", false, nullptr},
        {"not hexadecimal", "[codec]\r\nwrap_key=0011223344556677889XAABBCCDDEEFF\r\n", false, nullptr},
        {"other section", "[player]\r\nwrap_key=00112233445566778899AABBCCDDEEFF\r\n", false, nullptr},
    };
    for (const Case& c : cases) {
        DeleteFileW(ini);
        if (c.file) {
            ASSERT_TRUE(kvxtest::WriteFileBytes(ini, c.file));
        }
        unsigned char key[16];
        EXPECT_EQ(ReadPlayerWrapKey(ini, key), c.read) << c.what;
        char hex[33] = {};
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02X", key[i]);
        if (c.read) {
            EXPECT_STREQ(hex, c.key) << c.what;
        } else {
            EXPECT_EQ(memcmp(key, kDefaultPlayerWrapKey, 16), 0) << c.what << ": the default";
        }
    }

    // 8k bytes are k blocks; one more byte is k+1 blocks with zero padding.
    EXPECT_EQ(EncodePlayerArguments("", kDefaultPlayerWrapKey), nullptr);
    for (const char* text : {"12345678", "1234567812345678", "123456789"}) {
        auto hex = EncodePlayerArguments(text, kDefaultPlayerWrapKey);
        ASSERT_TRUE(hex);
        size_t blocks = (strlen(text) + 7) / 8;
        EXPECT_EQ(strlen(hex.get()), 16 * (blocks + 1)) << text;
        std::vector<unsigned char> plain(8 * blocks + 1, 0xEE);
        ASSERT_EQ(AesKeyUnwrap(kDefaultPlayerWrapKey, static_cast<int>(blocks), hex.get(), plain.data()), 0);
        std::string padded(text);
        padded.resize(8 * blocks, '\0');
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data()), 8 * blocks), padded) << text;
    }
}

TEST_F(PlayerTest, CommandLineCarriesBothOptionTexts)
{
    Script(kPlaying);
    for (int seekBar : {1, 0}) {
        player.SetSeekBar(seekBar);
        StartOnPlayThread();
        ASSERT_TRUE(WaitFor([&] { return !All("options").empty(); }, kHangGuardMs)) << "program did not start";
        ASSERT_TRUE(All("error").empty()) << All("error")[0];
        std::string cmdline = All("cmdline").back();
        std::string path = Narrow(player.ProgramPath());
        ASSERT_EQ(cmdline.compare(0, path.size() + 4, "\"" + path + "\"  "), 0) << cmdline;
        std::string hex = cmdline.substr(path.size() + 4);
        ASSERT_FALSE(hex.empty());
        EXPECT_EQ(hex.back(), ' ') << "one blank after the argument";
        hex.pop_back();
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        ASSERT_EQ(hex.size() % 16, 0u);
        EXPECT_EQ(Narrow(player.GetCommandLine()), cmdline);

        int blocks = static_cast<int>(hex.size() / 16) - 1;
        std::vector<unsigned char> plain(8 * blocks + 1, 0);
        ASSERT_EQ(AesKeyUnwrap(kDefaultPlayerWrapKey, blocks, hex.c_str(), plain.data()), 0);
        std::string expected = ExpectedOptions(seekBar ? kOptionsSeekBar : kOptionsNoSeekBar);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain.data())), expected);
        EXPECT_EQ(All("options").back(), expected) << "as the program unwrapped it";
        EXPECT_EQ(static_cast<size_t>(blocks), (expected.size() + 7) / 8);
        player.Quit();
        ASSERT_TRUE(WaitFor([&] { return ProcessEnded(LastPid()); }, kHangGuardMs));
        DeleteFileW(m_transcript);
    }
}

TEST_F(PlayerTest, StartupLinesThenPlaying)
{
    Script("say ID_LENGTH=5400.12\nsay ID_VIDEO_WIDTH=640\nsay ID_VIDEO_HEIGHT=360\nsay Cache fill: 45.50%\n"
           "say  Title: Evening news\nsay ID_AUDIO_CODEC=mp3\nsay Video: no video\nsay ID_AUDIO_NCH=2\n"
           "sleep 300\nsay Starting playback...\n");
    EXPECT_EQ(player.GetLength(), 7200);
    StartOnPlayThread();
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STARTING);
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING));
    unsigned long playingAt = GetTickCount();
    unsigned long saidAt = 0;
    for (const Entry& e : Transcript())
        if (e.what == "said" && e.text == "Starting playback...")
            saidAt = e.tick;
    ASSERT_NE(saidAt, 0u);
    // The startup timer reads the line; how soon is the machine's load as much as the product's.
    std::printf("PLAYING %lu ms after \"Starting\" was written\n", playingAt - saidAt);
    EXPECT_EQ(player.GetLength(), 5400);
    EXPECT_EQ(player.GetVideoWidth(), 640);
    EXPECT_EQ(player.GetVideoHeight(), 360);
    EXPECT_FLOAT_EQ(player.GetCacheFill(), 45.0f);
    EXPECT_EQ(player.GetTitle(), L"Evening news");
    EXPECT_EQ(player.GetAudioCodec(), L"mp3");
    EXPECT_EQ(player.GetAudioChannels(), 2);
    EXPECT_EQ(player.HasVideo(), 0);
    EXPECT_GT(owner.statusUpdates, 0) << "status refreshed while starting";
    EXPECT_TRUE(WaitFor([&] { return owner.engineTimer; }, kHangGuardMs)) << "timer 2028 set on the control";
    EXPECT_TRUE(WaitFor([&] { return owner.ticks >= 2; }, kHangGuardMs)) << "one-second WM_TIMER 2 posted";
    EXPECT_TRUE(WaitForCommand("get_time_pos"));
    ASSERT_GE(owner.states.size(), 2u);
    EXPECT_EQ(owner.states.front(), CMPlayer::PLAYER_STARTING);
    player.Quit();
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STOPPED);
    EXPECT_TRUE(WaitFor([&] { return !owner.engineTimer; }, kHangGuardMs)) << "timer 2028 killed when the run ends";
    int ticks = owner.ticks;
    kvxtest::PumpFor(1500);
    EXPECT_EQ(owner.ticks, ticks) << "no tick after the run";
}

TEST_F(PlayerTest, BackToBackCommandsAndNoHandleLeftAfterTwentyRuns)
{
    Script(kPlaying);
    auto run = [&](int i) {
        owner.sawPlaying = false;
        owner.secondCommand = i % 2;
        DeleteFileW(m_transcript);
        StartOnPlayThread();
        ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING)) << "run " << i;
        ASSERT_TRUE(owner.sawPlaying);
        const char* second = i % 2 ? "mute 1" : "volume 80 1";
        EXPECT_TRUE(WaitForCommand("vo_fullscreen 1", 1, kHangGuardMs)) << "run " << i;
        EXPECT_TRUE(WaitForCommand(second, 1, kHangGuardMs)) << "run " << i << ": the second command was lost";
        DWORD pid = LastPid();
        player.Quit();
        EXPECT_EQ(player.GetDestroyType(), CMPlayer::DESTROY_QUIT);
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs));
    };
    run(0);  // the first run sets up what stays (thread pools, the cursor)
    // Each run's play thread has been joined and Quit has released its run.
    DWORD before = 0, after = 0;
    before = kvxtest::CountOpenHandles();
    for (int i = 1; i <= 20; ++i)
        run(i);
    EXPECT_TRUE(WaitFor([&] { return (after = kvxtest::CountOpenHandles()) <= before + 2; }, kHangGuardMs))
        << "handles before " << before << ", after " << after;
    EXPECT_EQ(owner.mutes.size(), 10u);
}

TEST_F(PlayerTest, PositionAnswers)
{
    CString answer = m_dir / L"answer.txt";
    Script(std::string(kPlaying) + "answerfile " + Narrow(answer) + "\n");
    player.SetSeekBar(0);
    ASSERT_TRUE(kvxtest::ReplaceFileBytes(answer, "ANS_TIME_POSITION=42.7\n"));
    StartOnPlayThread();
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING));

    int got = -1;
    ASSERT_TRUE(WaitFor([&] { return (got = player.TakePosition()) != -1 && got != 0; }, kHangGuardMs));
    EXPECT_EQ(got, 43);
    EXPECT_EQ(player.TakePosition(), -1) << "taken once";

    // A negative answer changes nothing: nothing but -1 until the next good answer.
    ASSERT_TRUE(kvxtest::ReplaceFileBytes(answer, "ANS_TIME_POSITION=-1.0\n"));
    size_t answered = All("answered").size();
    std::vector<int> seen;
    ASSERT_TRUE(WaitFor([&] {
        seen.push_back(player.TakePosition());
        return Count("answered", "ANS_TIME_POSITION=-1.0") >= 3;
    }, kHangGuardMs));
    ASSERT_TRUE(kvxtest::ReplaceFileBytes(answer, "ANS_TIME_POSITION=9\n"));
    ASSERT_TRUE(WaitFor([&] {
        int p = player.TakePosition();
        seen.push_back(p);
        return p == 10;
    }, kHangGuardMs));
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        ASSERT_TRUE(seen[i] == -1 || seen[i] == 43) << "position " << seen[i] << " after a negative answer";
    EXPECT_GT(All("answered").size(), answered);

    ASSERT_TRUE(kvxtest::ReplaceFileBytes(answer, "ANS_TIME_POSITION=400000\n"));
    ASSERT_TRUE(WaitFor([&] { return (got = player.TakePosition()) > 10; }, kHangGuardMs));
    EXPECT_EQ(got, 359999);
}

TEST_F(PlayerTest, PauseLetsOnlyPauseAndQuitThrough)
{
    Script(kPlaying);
    StartOnPlayThread();
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING));
    ASSERT_TRUE(WaitForCommand("volume 80 1"));
    ASSERT_TRUE(WaitForCommand("get_time_pos"));

    player.Pause(1);
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_PAUSED);
    ASSERT_TRUE(WaitForCommand("pause"));
    size_t atPause = All("cmd").size();
    player.Mute(1);
    player.SetVolume(150);
    player.Seek(30);
    player.SetAspectMode(0);
    EXPECT_EQ(player.SendCommand(L"get_time_pos"), -1);
    EXPECT_EQ(player.GetVolume(), 100) << "150 is stored as 100";
    int ticks = owner.ticks;
    ASSERT_TRUE(WaitFor([&] { return owner.ticks >= ticks + 2; }, kHangGuardMs)) << "the tick keeps running while paused";
    player.Pause(1);
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_PAUSED);
    ASSERT_TRUE(WaitForCommand("pause", 2));
    player.Pause(0);
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_PLAYING);
    ASSERT_TRUE(WaitForCommand("pause", 3));
    // Up to the "pause" that ended the pause: the polling resumes after it.
    auto commands = All("cmd");
    std::vector<std::string> whilePaused;
    for (auto c = commands.begin() + atPause; c != commands.end(); ++c) {
        whilePaused.push_back(*c);
        if (std::count(whilePaused.begin(), whilePaused.end(), "pause") == 2)
            break;
    }
    EXPECT_EQ(whilePaused, (std::vector<std::string>{"pause", "pause"})) << "only pause reached the program";
    EXPECT_EQ(owner.mutes.back(), 1) << "WM_PLAYER_MUTE posted even though nothing was sent";
    ASSERT_TRUE(WaitForCommand("get_time_pos", Count("cmd", "get_time_pos") + 1)) << "polling resumes";
    player.Pause(1);
    player.Quit();
    EXPECT_GE(Count("cmd", "quit"), 1) << "quit passes while paused";
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STOPPED);
    player.Pause(1);
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STOPPED) << "no pause without a run";
}

TEST_F(PlayerTest, QuitEndsCooperativeAndStubbornPrograms)
{
    struct Case {
        const char* what;
        const char* extra;
        bool cooperative;
    } const cases[] = {
        {"takes quit", "", true},
        {"ignores quit", "ignorequit\n", false},
    };
    for (const Case& c : cases) {
        DeleteFileW(m_transcript);
        Script(std::string(c.extra) + kPlaying);
        StartOnPlayThread();
        ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING)) << c.what;
        DWORD pid = LastPid();
        DWORD begin = GetTickCount();
        OnPlayThread([this] { player.Quit(); });
        DWORD took = GetTickCount() - begin;
        EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STOPPED) << c.what;
        EXPECT_EQ(player.GetDestroyType(), CMPlayer::DESTROY_QUIT) << c.what;
        EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs)) << c.what;
        if (c.cooperative) {
            EXPECT_EQ(Count("exit", "quit"), 1) << c.what;
            EXPECT_LT(took, 2000u) << c.what;
        } else {
            EXPECT_TRUE(All("exit").empty()) << c.what << ": terminated, not ended by itself";
            EXPECT_GE(Count("cmd", "quit"), 10) << c.what;
            EXPECT_LE(Count("cmd", "quit"), 51) << c.what;
            EXPECT_GE(took, 4500u) << c.what;
            EXPECT_LT(took, 9000u) << c.what;
        }
        // Quit without a run changes nothing.
        player.SetDestroyType(CMPlayer::DESTROY_NONE);
        player.Quit();
        EXPECT_EQ(player.GetDestroyType(), CMPlayer::DESTROY_NONE);
    }
}

TEST_F(PlayerTest, ProgramEndingByItself)
{
    struct Case {
        const char* what;
        int seekBar;
        const char* script;
        int destroyType;
    } const cases[] = {
        {"near the end", 0, "answer ANS_TIME_POSITION=597.0\nwaitcmd get_time_pos\nsleep 1200\nexit 0\n",
         CMPlayer::DESTROY_COMPLETED},
        {"elsewhere", 0, "answer ANS_TIME_POSITION=589.0\nwaitcmd get_time_pos\nsleep 1200\nexit 0\n",
         CMPlayer::DESTROY_INTERRUPTED},
        {"dies near the end, seek bar", 1, "answer ANS_TIME_POSITION=597.0\nwaitcmd get_time_pos\nsleep 1200\ndie\n",
         CMPlayer::DESTROY_INTERRUPTED},
    };
    for (const Case& c : cases) {
        DeleteFileW(m_transcript);
        player.SetSeekBar(c.seekBar);
        player.SetDestroyType(CMPlayer::DESTROY_NONE);
        Script(std::string(kPlaying) + c.script);
        StartOnPlayThread();
        ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING)) << c.what;
        DWORD pid = LastPid();
        ASSERT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs)) << c.what;
        DWORD endedAt = GetTickCount();
        ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_STOPPED, kHangGuardMs)) << c.what;
        // The 1 s poll notices it; a busy machine delays the poll and this thread's look.
        std::printf("%s: the end noticed %lu ms after it\n", c.what, GetTickCount() - endedAt);
        EXPECT_EQ(player.GetDestroyType(), c.destroyType) << c.what;
        EXPECT_EQ(player.GetLength(), 600);
    }
}

TEST_F(PlayerTest, ExitingWhileStartingStops)
{
    Script("say ID_LENGTH=600\nsay Exiting... (End of file)\nsleep 5000\n");
    StartOnPlayThread();
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_STOPPED));
    DWORD pid = LastPid();
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, kHangGuardMs)) << "the run was ended";
    EXPECT_EQ(player.GetDestroyType(), CMPlayer::DESTROY_INTERRUPTED);
    ASSERT_TRUE(WaitFor([&] { return owner.states.size() >= 4 && !owner.engineTimer; }, kHangGuardMs));
    std::vector<int> last(owner.states.end() - 3, owner.states.end());
    EXPECT_EQ(last, (std::vector<int>{CMPlayer::PLAYER_STOPPED, CMPlayer::PLAYER_STOPPED, CMPlayer::PLAYER_STOPPED}));
    EXPECT_FALSE(owner.sawPlaying);
}

TEST_F(PlayerTest, SilentProgramIsRestartedWithSeekBar)
{
    Script("say Starting playback...\nanswer none\n");
    StartOnPlayThread();
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING));
    ASSERT_TRUE(WaitFor([&] { return All("start").size() >= 2; }, kHangGuardMs)) << "no restart";
    auto entries = Transcript();
    int pollsBeforeRestart = 0;
    for (const Entry& e : entries) {
        if (e.what == "start" && pollsBeforeRestart > 0)
            break;
        pollsBeforeRestart += e.what == "cmd" && e.text == "get_time_pos";
    }
    EXPECT_EQ(pollsBeforeRestart, 5);
    EXPECT_GE(Count("cmd", "quit"), 1);
    EXPECT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING)) << "the new run plays";
}

TEST_F(PlayerTest, SilentProgramPollPatternWithoutSeekBar)
{
    Script("say Starting playback...\nanswer none\n");
    player.SetSeekBar(0);
    StartOnPlayThread();
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING));
    ASSERT_TRUE(WaitForCommand("get_time_pos", 6, kHangGuardMs));
    std::vector<unsigned long> at;
    for (const Entry& e : Transcript())
        if (e.what == "cmd" && e.text == "get_time_pos")
            at.push_back(e.tick);
    ASSERT_GE(at.size(), 6u);
    for (int i = 1; i < 5; ++i)
        EXPECT_LT(at[i] - at[i - 1], 1200u) << "poll " << i + 1;
    EXPECT_GE(at[5] - at[4], 4000u) << "nine polls skipped";
    EXPECT_LT(at[5] - at[4], 7000u);
    EXPECT_EQ(All("start").size(), 1u) << "no restart without the seek bar";
}

TEST_F(PlayerTest, FloodingProgramDoesNotFreezeTheHost)
{
    std::string junk(90, 'x');
    Script("flood 40000 ID_JUNK=" + junk + "\nsay Starting playback...\n");
    std::atomic<bool> stop{false}, stopped{false};
    std::atomic<DWORD> worst{0};
    HWND target = owner.GetOwnerWindow();
    std::thread prober([&] {
        while (!stop) {
            DWORD begin = GetTickCount();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, kHangGuardMs, &result);
            DWORD took = GetTickCount() - begin;
            if (took > worst)
                worst = took;
            Sleep(20);
        }
        stopped = true;
    });
    StartOnPlayThread();
    DWORD begin = GetTickCount();
    // Reading the flood takes 2-4 s here and 30 to 60 times that in the emulated machine under
    // load: the guard against a hang is three times the usual one.
    bool playing = WaitForState(CMPlayer::PLAYER_PLAYING, 3 * kHangGuardMs);
    DWORD took = GetTickCount() - begin;
    stop = true;
    WaitFor([&] { return stopped.load(); }, kHangGuardMs);  // its last probe needs this thread
    prober.join();
    EXPECT_TRUE(playing) << "\"Starting\" after the flood was not seen";
    std::printf("flood of 40000 lines read in %lu ms, slowest answer %lu ms\n", took, worst.load());
    EXPECT_EQ(All("flooded").size(), 1u) << "the program wrote all of it";
    // Read on the host's thread, the flood would hold one answer back for most of its reading time;
    // a busy machine delays a few answers by a share of it.
    EXPECT_LT(worst.load(), std::max<DWORD>(kvxtest::ScaledDeadline(1000), took / 4))
        << "the host's thread stopped answering";
}

TEST_F(PlayerTest, MissingProgramShowsStartFailure)
{
    player.UseProgram(m_dir / L"mox_codec.exe");
    DWORD before = 0, after = 0;
    before = kvxtest::CountOpenHandles();
    StartOnPlayThreadShowingBox();
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{"Players start failure:2"});
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STARTING) << "a failed start leaves the state";
    EXPECT_EQ(player.SendCommand(L"pause"), -1) << "no pipe is held";
    EXPECT_FALSE(owner.engineTimer);
    // The play thread, which showed the box, has been joined: what the start made is closed.
    EXPECT_TRUE(WaitFor([&] { return (after = kvxtest::CountOpenHandles()) <= before + 1; }, kHangGuardMs))
        << "pipes left behind: before " << before << ", after " << after;
    player.SetState(CMPlayer::PLAYER_STOPPED);
}

TEST_F(PlayerTest, SecondStartWhileRunningIsRefused)
{
    Script(kPlaying);
    StartOnPlayThread();
    ASSERT_TRUE(WaitForState(CMPlayer::PLAYER_PLAYING));
    StartOnPlayThreadShowingBox();
    EXPECT_EQ(boxes.Take(), std::vector<std::string>{"Create anonymous pipe failed"});
    EXPECT_EQ(All("start").size(), 1u);
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STARTING);
    player.Quit();
    EXPECT_EQ(player.GetState(), CMPlayer::PLAYER_STOPPED);
}
