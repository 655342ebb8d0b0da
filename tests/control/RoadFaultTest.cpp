// Faults on a channel's road as a host and its user meet them: the start-failure box of a
// control without its media player program, an add or a re-sent init that fails while another
// channel plays, a new run after one that had buffered, and the player's output arriving in a
// burst before it reports playback.
#include "framework/OlePtr.h"
#include "player/MPlayerOwner.h"
#include "tests/control/KvxTestModule.h"
#include "tests/control/RoadTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace roadtest;
using kvxhost::HostVariant;

namespace {

constexpr DISPID kMediaSetLoadPercent = 12;
const wchar_t kStartFailure[] = L"Players start failure:2";

std::string Quoted(const std::vector<std::wstring>& texts)
{
    std::string seen;
    for (const std::wstring& text : texts)
        seen += " \"" + CString(text.c_str()).ToUtf8() + "\"";
    return seen.empty() ? " (none)" : seen;
}

struct BoxSearch {
    HWND box = nullptr;
    CString text;
};

// A visible dialog box of this process, with the texts of its static controls.
BoxSearch FindBox()
{
    BoxSearch search;
    search.box = kvxtest::FindOwnMessageBox();
    if (search.box)
        search.text = kvxtest::MessageBoxText(search.box);
    return search;
}

void PressOk(HWND box)
{
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
}

// Closes every box of this process once deadlineMs has passed without Done, so that a host call
// that waits for the box comes back and the test can say how long it took.
class BoxRescuer {
public:
    explicit BoxRescuer(DWORD deadlineMs)
        : m_thread([this, deadlineMs] {
              const DWORD begin = ::GetTickCount();
              while (!m_done) {
                  if (::GetTickCount() - begin >= deadlineMs) {
                      if (HWND box = FindBox().box) {
                          m_rescued = true;
                          PressOk(box);
                      }
                  }
                  ::Sleep(20);
              }
          })
    {
    }
    ~BoxRescuer() { Done(); }
    void Done()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Rescued() const { return m_rescued; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};

class RoadFaultTest : public RoadTest {
protected:
    std::wstring LastText() const
    {
        const std::vector<std::wstring> texts = Texts();
        return texts.empty() ? std::wstring() : texts.back();
    }

    // A copy of the registered KVX.ocx in a folder without mox_codec.exe, whose class object
    // serves this process while the returned cookie is registered.
    static DWORD RegisterControlWithoutPlayer()
    {
        static IClassFactory* factory = [] {
            IClassFactory* made = nullptr;
            const std::optional<CString> registered =
                kvxtest::ReadClassesValue(CString(L"CLSID\\") + kvxtest::kControlClsid + L"\\InprocServer32");
            if (!registered)
                return made;
            const CString folder = kvxtest::BinDir() + L"\\without-player";
            ::CreateDirectoryW(folder, nullptr);
            // Another name: the loader would take a module of the same name for the one loaded already.
            const CString copy = folder + L"\\KVX-without-player.ocx";
            if (!kvxtest::CopyFileTo(*registered, copy))
                return made;
            // Kept for the process: the engine worker of the copy never ends.
            HMODULE module = ::LoadLibraryW(copy);
            using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
            auto getClassObject = module ? kvxtest::GetExport<GetClassObjectFn>(module, "DllGetClassObject") : nullptr;
            if (getClassObject)
                getClassObject(kvxtest::GuidFrom(kvxtest::kControlClsid), IID_IClassFactory,
                               reinterpret_cast<void**>(&made));
            return made;
        }();
        DWORD cookie = 0;
        if (factory)
            ::CoRegisterClassObject(kvxtest::GuidFrom(kvxtest::kControlClsid), factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie);
        return cookie;
    }
};

// The play thread shows the start-failure box; the host's thread goes on meanwhile, and the
// thread left behind ends quietly once the box is closed.
TEST_F(RoadFaultTest, StartFailureBoxKeepsNoHostCallWaiting)
{
    const struct {
        const char* name;
        bool playAgain;  // else MediaStop
    } cases[] = {
        {"stop, then destruction", false},
        {"another play, then destruction", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The class object is registered with this thread's apartment, which must outlive the
        // hosts: each of them initialises OLE and uninitialises it again at its end.
        CloseControl();
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        struct Registration {
            DWORD cookie = RegisterControlWithoutPlayer();
            ~Registration()
            {
                if (cookie)
                    ::CoRevokeClassObject(cookie);
                ::OleUninitialize();
            }
        } registration;
        ASSERT_NE(registration.cookie, 0u) << "a copy of KVX.ocx without mox_codec.exe beside it";
        OpenControl();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(InitPlayer(InitParams()), 0);

        const size_t from = EngineLines().size();
        PutUrl(L"chan-1", L"One");
        Play();
        BoxSearch shown;
        ASSERT_TRUE(kvxtest::WaitFor([&] { return (shown = FindBox()).box != nullptr; }, 10000))
            << "no start-failure box; " << SeenSoFar();
        EXPECT_EQ(shown.text, CString(kStartFailure));
        const DWORD boxThread = ::GetWindowThreadProcessId(shown.box, nullptr);
        HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, boxThread);
        ASSERT_NE(thread, nullptr);
        struct CloseThread {
            HANDLE h;
            ~CloseThread() { ::CloseHandle(h); }
        } closeThread{thread};
        EXPECT_NE(boxThread, ::GetCurrentThreadId()) << "the box belongs to the play thread";
        // Owned by the host's top-level window, so that it stays above it.
        EXPECT_EQ(::GetWindow(shown.box, GW_OWNER), Host().FrameWindow());

        DWORD callMs = 0, destroyMs = 0;
        {
            BoxRescuer rescuer(kvxtest::ScaledDeadline(20000));
            DWORD begin = ::GetTickCount();
            if (c.playAgain) {
                PutUrl(L"chan-2", L"Two");
                Play();
            } else {
                Stop();
            }
            callMs = ::GetTickCount() - begin;
            HostVariant quit;
            Host().Invoke(kServiceQuit, {}, &quit);
            begin = ::GetTickCount();
            Host().Destroy();
            destroyMs = ::GetTickCount() - begin;
            rescuer.Done();
            EXPECT_FALSE(rescuer.Rescued()) << "a host call waited until the box was closed";
        }
        // How long the calls took is shown, not bounded: a loaded machine stretches it, and the
        // rescuer above already fails a call that waited for the box.
        std::printf("%s: %s took %lu ms, the destruction %lu ms\n", c.name, c.playAgain ? "MediaPlay" : "MediaStop",
                    static_cast<unsigned long>(callMs), static_cast<unsigned long>(destroyMs));
        if (!c.playAgain) {
            EXPECT_EQ(EngineLinesStarting("action=remove", from).size(), 1u) << "MediaStop removes the channel";
        }

        // The box is still up; closing it ends its thread without touching the control.
        const BoxSearch still = FindBox();
        EXPECT_EQ(still.box, shown.box);
        if (still.box)
            PressOk(still.box);
        EXPECT_TRUE(kvxtest::WaitFor([&] { return ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000))
            << "the play thread did not end after its box was closed";
        EXPECT_EQ(FindBox().box, nullptr) << "another box: " << FindBox().text.ToUtf8();
        CloseControl();
    }
}

// The previous channel's program quits while the next channel is added; the add fails, or the
// engine asks for the init request again and that fails. The failure is the last text, also
// once the quit's state change has been handled and over a stop that is reported late.
TEST_F(RoadFaultTest, FailedAddOrReinitWhileAnotherChannelPlaysShowsTheFailure)
{
    const struct {
        const char* name;
        const char* rules;  // the replies to Two's requests
        bool reinit;
        const wchar_t* failed;
    } cases[] = {
        {"add fails", "addv2 reply action=addv2&chn={chn}&result=5&chn_handle=102\n", false, L"add failed Two 5"},
        {"re-sent init fails",
         "addv2 reply action=addv2&chn={chn}&result=-2&chn_handle=0\ninitv3 reply action=initv3&result=7\n", true,
         L"init error 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::WriteScript(std::string("addv2 reply action=addv2&chn={chn}&result=0&chn_handle=101\n") +
                                c.rules +
                                "status reply action=status&chn=101&info=[0,1572864,1,100,200,7]\n"
                                "remove reply action=remove&chn={chn}&result=0");
        Host().ControlBar().Clear();
        const size_t codecStarts = CountCodec("start", "");
        const size_t codecQuits = CountCodec("exit", "quit");
        PutUrl(L"chan1", L"One");
        Play();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return !TextsStarting(Texts(), L"playing One ").empty(); }, kProgramStartMs))
            << SeenSoFar();

        const size_t from = EngineLines().size();
        const size_t shownBefore = Texts().size();
        PutUrl(L"chan2", L"Two");
        Play();
        ASSERT_TRUE(WaitEngineLine("action=addv2&chn=chan2&limit_up=-1&limit_down=-1", 5000, from)) << SeenSoFar();
        if (c.reinit) {
            ASSERT_TRUE(kvxtest::WaitFor([&] { return !EngineLinesStarting("action=initv3&", from).empty(); }, 5000))
                << "the init request is sent again; " << SeenSoFar();
        }
        EXPECT_TRUE(WaitCodec("exit", "quit", 5000, codecQuits + 1)) << "the program of One quits";
        const std::wstring failed = c.failed;
        EXPECT_TRUE(kvxtest::WaitFor([&] { return LastText() == failed; }, 5000)) << SeenSoFar();
        EXPECT_FALSE(kvxtest::WaitFor([&] { return LastText() != failed; }, 1500))
            << "a later text:" << Quoted(Texts());
        // A refresh of its own shows the status the control keeps.
        Call(kMediaSetLoadPercent, {HostVariant(0)});
        EXPECT_EQ(LastText(), failed);
        // A stop of One's program reported after the failure: the failure stays on show.
        const size_t shown = Texts().size();
        ::PostMessageW(m_control, WM_PLAYER_STATE, 0, 0);
        ASSERT_TRUE(kvxtest::WaitFor([&] { return Texts().size() > shown; }, 5000)) << "the state change is handled";
        EXPECT_EQ(LastText(), failed) << Quoted(Texts());

        const std::vector<std::wstring> texts = Texts();
        const std::vector<std::wstring> switched(texts.begin() + static_cast<std::ptrdiff_t>(shownBefore), texts.end());
        EXPECT_TRUE(TextsStarting(switched, L"buffering").empty()) << Quoted(switched);
        EXPECT_TRUE(TextsStarting(switched, L"playing").empty()) << Quoted(switched);
        EXPECT_EQ(Host().CallLong(kMediaGetPlaying), 0);
        EXPECT_EQ(CountCodec("start", ""), codecStarts + 1) << "no program for Two";
        Stop();
    }
}

// A channel whose program had buffered to 87% gives way to the next: every buffering text of the
// new run shows the new run's cache fill, 0 until its program reports one.
TEST_F(RoadFaultTest, NewRunsBufferingTextsShowItsOwnCacheFill)
{
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        WriteCodecScript({"say Cache fill: 87.00%", "say Starting playback..."});
        PutUrl(L"chan1", L"One");
        Play();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return !TextsStarting(Texts(), L"playing One ").empty(); }, kProgramStartMs))
            << SeenSoFar();

        WriteCodecScript({"sleep 600", "say Cache fill: 5.00%", "say Starting playback..."});
        const size_t shownBefore = Texts().size();
        PutUrl(L"chan2", L"Two");
        Play();
        ASSERT_TRUE(kvxtest::WaitFor(
            [&] {
                const std::vector<std::wstring> texts = Texts();
                return !TextsStarting({texts.begin() + static_cast<std::ptrdiff_t>(shownBefore), texts.end()},
                                      L"playing Two ")
                            .empty();
            },
            kProgramStartMs))
            << SeenSoFar();
        const std::vector<std::wstring> texts = Texts();
        const std::vector<std::wstring> buffering = TextsStarting(
            {texts.begin() + static_cast<std::ptrdiff_t>(shownBefore), texts.end()}, L"buffering ");
        ASSERT_FALSE(buffering.empty()) << Quoted(texts);
        EXPECT_EQ(buffering.front().compare(0, 14, L"buffering 0.0 "), 0) << Quoted(buffering);
        for (const std::wstring& text : buffering)
            EXPECT_TRUE(text.compare(0, 14, L"buffering 0.0 ") == 0 || text.compare(0, 14, L"buffering 5.0 ") == 0)
                << Quoted(buffering);
        Stop();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return LastText() == L"stopped"; }, 5000)) << "texts:" << Quoted(Texts());
        Host().ControlBar().Clear();
    }
}

// Output arrives faster than one timer tick reads it: the cache fill read last before
// "Starting" still reaches the control bar before the playing text.
TEST_F(RoadFaultTest, BurstOfOutputBeforeStartingStillShowsTheLastCacheFill)
{
    std::vector<std::string> script;
    for (int i = 0; i < 300; ++i) {
        script.push_back("say burst line " + std::to_string(i));
        script.push_back("sleep 1");
    }
    script.push_back("say Cache fill: 23.50%");
    script.push_back("sleep 3");
    script.push_back("say Starting playback...");
    WriteCodecScript(script);

    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Host().ControlBar().Clear();
        PutUrl(L"burst", L"Burst");
        Play();
        const bool playing =
            kvxtest::WaitFor([&] { return !TextsStarting(Texts(), L"playing Burst ").empty(); }, kProgramStartMs);
        const std::vector<std::wstring> texts = Texts();
        ASSERT_TRUE(playing) << "texts:" << Quoted(texts) << "; box: \"" << FindBox().text.ToUtf8() << "\"";
        // The last buffering text before the first playing text, whatever speed it shows.
        std::wstring lastBuffering;
        for (const std::wstring& text : texts) {
            if (text.compare(0, 8, L"playing ") == 0)
                break;
            if (text.compare(0, 10, L"buffering ") == 0)
                lastBuffering = text;
        }
        EXPECT_EQ(lastBuffering.compare(0, 15, L"buffering 23.0 "), 0) << "texts:" << Quoted(texts);
        Stop();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return LastText() == L"stopped"; }, 5000)) << "texts:" << Quoted(Texts());
    }
}

// Channel One's program answers no position polls and ignores "quit", and the host switches to
// Two while it plays: the play thread's quit takes its time, and the seek-bar restart comes due
// on the host's thread meanwhile. Two plays, with no box, and no program but Two's is started.
TEST_F(RoadFaultTest, SwitchAwayFromAProgramThatAnswersNothingPlaysTheNextChannel)
{
    WriteCodecScript({"answer none", "ignorequit", "say ID_LENGTH=7200", "say Cache fill: 20.00%",
                      "say Starting playback..."});
    PutUrl(L"chan1", L"One");
    Play();
    ASSERT_TRUE(WaitTextStarting(L"playing One ", kProgramStartMs));

    WriteCodecScript(kPlayingScript);
    const size_t shownBefore = Texts().size();
    const size_t codecStarts = CountCodec("start", "");
    PutUrl(L"chan2", L"Two");
    Play();
    const bool playing = kvxtest::WaitFor(
        [&] {
            const std::vector<std::wstring> texts = Texts();
            return !TextsStarting({texts.begin() + static_cast<std::ptrdiff_t>(shownBefore), texts.end()},
                                  L"playing Two ")
                        .empty();
        },
        kProgramStartMs);
    const BoxSearch box = FindBox();
    if (box.box)
        PressOk(box.box);
    EXPECT_EQ(box.box, nullptr) << "a box: " << box.text.ToUtf8();
    ASSERT_TRUE(playing) << SeenSoFar();
    EXPECT_EQ(CountCodec("start", ""), codecStarts + 1) << "only Two's program; " << SeenSoFar();
    EXPECT_TRUE(WaitCodec("cmd", "get_time_pos", 5000, CountCodec("cmd", "get_time_pos") + 1))
        << "Two's program is polled; " << SeenSoFar();
    Stop();
    EXPECT_TRUE(kvxtest::WaitFor([&] { return LastText() == L"stopped"; }, 10000)) << "texts:" << Quoted(Texts());
}

}  // namespace
