// Play threads that are overtaken: a stop or a second MediaPlay while an add is under way, an
// engine status that comes after the stop, the control destroyed with engine requests pending,
// and a host that destroys the control from inside an event handler.
#include "tests/control/KvxTestModule.h"
#include "tests/control/RoadTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ControlHostWait.h"
#include "control/KVXPlayThread.h"
#include "engine/P2PControlLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace roadtest;
using kvxhost::HostEvent;
using kvxhost::HostVariant;

namespace {

const char kEchoAdd[] = "addv2 reply action=addv2&chn={chn}&result=0&chn_handle={chn}\n";
const char kEchoStatus[] = "status reply action=status&chn={chn}&info=[0,2048,1,100,200,7]\n";

std::vector<std::string> Removals(const std::vector<const char*>& channels)
{
    std::vector<std::string> lines;
    for (const char* channel : channels)
        lines.push_back(std::string("action=remove&chn=") + channel);
    return lines;
}

bool AnyTextHas(const std::vector<std::wstring>& texts, const std::wstring& part)
{
    for (const std::wstring& text : texts) {
        if (text.find(part) != std::wstring::npos)
            return true;
    }
    return false;
}

// A top-level window that counts the messages the control sends it as its control bar.
class CountingBar {
public:
    CountingBar()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &CountingBar::Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvxRoadCountingBar";
        ::RegisterClassW(&wc);
        m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                   nullptr);
    }
    ~CountingBar() { ::DestroyWindow(m_hwnd); }
    HWND Hwnd() const { return m_hwnd; }
    static LONG Count() { return s_count; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == kvxhost::WM_CONTROLBAR_UPDATE) {
            ++s_count;
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    HWND m_hwnd = nullptr;
    static LONG s_count;
};
LONG CountingBar::s_count = 0;

class RoadRaceTest : public RoadTest {
protected:
    void Reopen()
    {
        OpenControl();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(InitPlayer(InitParams()), 0);
    }
};

TEST_F(RoadRaceTest, StopDuringASlowAddStartsNoPlayerAndRemovesTheLateChannel)
{
    const struct {
        const char* name;
        int lateRemoval;  // the engine's answer to the removal of the late channel 31
        std::vector<const char*> nextStop;  // what a later failing stop of channel 32 removes
    } cases[] = {
        {"late channel removed", 0, {"32"}},
        {"late removal fails", -1, {"32", "31"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases)
            Reopen();
        enginetest::WriteScript("addv2 delay 2000 action=addv2&chn={chn}&result=0&chn_handle=31\n"
                                "addv2 reply action=addv2&chn={chn}&result=0&chn_handle=32\n" +
                                std::string(kEchoStatus) + "remove reply action=remove&chn={chn}&result=" +
                                std::to_string(c.lateRemoval) +
                                "\nremove reply action=remove&chn={chn}&result=-1\n"
                                "remove reply action=remove&chn={chn}&result=0\n");
        const size_t codecStarts = CountCodec("start", "");
        const size_t from = EngineLines().size();
        PutUrl(L"slow", L"Slow");
        Play();
        ASSERT_TRUE(WaitEngineLine("action=addv2&chn=slow&limit_up=-1&limit_down=-1", 5000, from));
        Stop();
        EXPECT_TRUE(EngineLinesStarting("action=remove", from).empty());  // no channel yet

        EXPECT_TRUE(WaitEngineLine("action=remove&chn=31", 8000, from));
        EXPECT_FALSE(kvxtest::WaitFor([&] { return CountCodec("start", "") > codecStarts; }, 1500));
        EXPECT_EQ(Host().CallLong(kMediaGetPlaying), 0);
        EXPECT_TRUE(TextsStarting(Texts(), L"buffering").empty());
        EXPECT_TRUE(TextsStarting(Texts(), L"playing").empty());

        PutUrl(L"next", L"Next");
        Play();
        ASSERT_TRUE(WaitTextStarting(L"playing Next ", kProgramStartMs));
        const size_t before = EngineLines().size();
        Stop();
        EXPECT_EQ(EngineLinesStarting("action=remove", before), Removals(c.nextStop));
    }
}

// Polls cond without dispatching posted messages.
template <typename Cond>
bool WaitWithoutPumping(Cond cond, DWORD ms)
{
    const DWORD begin = ::GetTickCount();
    while (!cond()) {
        if (::GetTickCount() - begin >= ms)
            return false;
        ::Sleep(5);
    }
    return true;
}

TEST_F(RoadRaceTest, TwoQuickPlaysPlayOnlyTheSecondChannel)
{
    const struct {
        const char* name;
        bool slowFirstAdd;  // the second MediaPlay comes while the first add waits for its answer
    } cases[] = {{"first add still under way", true}, {"first add answered", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases)
            Reopen();
        std::string rules = std::string(kEchoAdd) + kEchoStatus + "remove reply action=remove&chn={chn}&result=0\n";
        if (c.slowFirstAdd)
            rules = "addv2 delay 1000 action=addv2&chn={chn}&result=0&chn_handle={chn}\n" + rules;
        enginetest::WriteScript(rules);
        Host().ControlBar().Clear();
        const size_t codecStarts = CountCodec("start", "");
        const size_t from = EngineLines().size();
        PutUrl(L"41", L"Forty-one");
        Play();
        if (c.slowFirstAdd) {
            ASSERT_TRUE(WaitEngineLine("action=addv2&chn=41&limit_up=-1&limit_down=-1", 5000, from));
        } else {
            // The first add's result waits in the host's queue, not yet taken by the control.
            ASSERT_TRUE(WaitWithoutPumping([] {
                MSG msg;
                return ::PeekMessageW(&msg, nullptr, WM_PLAY_STEP, WM_PLAY_STEP, PM_NOREMOVE) != FALSE;
            }, 5000));
        }
        PutUrl(L"42", L"Forty-two");
        Play();

        ASSERT_TRUE(WaitTextStarting(L"playing Forty-two ", kProgramStartMs));
        EXPECT_TRUE(WaitEngineLine("action=remove&chn=41", 8000, from));
        EXPECT_TRUE(WaitEngineLine("action=addv2&chn=42&limit_up=-1&limit_down=-1", 100, from));
        kvxtest::PumpFor(300);
        EXPECT_EQ(CountCodec("start", ""), codecStarts + 1);
        EXPECT_FALSE(AnyTextHas(Texts(), L"Forty-one"));
        EXPECT_EQ(EngineLinesStarting("action=remove", from), Removals({"41"}));

        const size_t before = EngineLines().size();
        Stop();
        EXPECT_EQ(EngineLinesStarting("action=remove", before), Removals({"42"}));
    }
}

// The engine status asked for while the channel played comes after MediaStop: posted before the
// stop and taken after it, or answered only after the stop. It shows neither its speed nor the
// background's empty text; the stop text stays the last one.
TEST_F(RoadRaceTest, EngineStatusThatComesAfterTheStopChangesNothing)
{
    const struct {
        const char* name;
        const char* info;       // the held status reply's numbers: result and speed (7 after the shift)
        bool postedBeforeStop;  // answered and posted before MediaStop, taken after it
    } cases[] = {
        {"good status posted before the stop", "[0,7168,1,100,200,7]", true},
        {"failed status posted before the stop", "[-2,7168,1,100,200,7]", true},
        {"failed status answered after the stop", "[-2,7168,1,100,200,7]", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gate = "gate-late-" + std::to_string(++round);
        const CString gateFile = enginetest::Beside(CString::FromUtf8(gate.c_str()));
        ::DeleteFileW(gateFile);
        enginetest::WriteScript("addv2 reply action=addv2&chn={chn}&result=0&chn_handle=101\n"
                                "status gate " + gate + " action=status&chn=101&info=" + c.info + "\n"
                                "remove reply action=remove&chn={chn}&result=0\n");
        Host().ControlBar().Clear();
        const size_t from = EngineLines().size();
        PutUrl(L"late", L"Late");
        Play();
        ASSERT_TRUE(WaitTextStarting(L"playing Late ", kProgramStartMs));
        ASSERT_TRUE(WaitEngineLine("action=status&chn=101", kvxtest::kHangGuardMs, from));

        size_t afterStop = 0;
        if (c.postedBeforeStop) {
            ASSERT_TRUE(kvxtest::WriteFileBytes(gateFile, "open"));
            ASSERT_TRUE(WaitWithoutPumping([] {
                MSG msg;
                return ::PeekMessageW(&msg, nullptr, WM_ENGINE_STATUS, WM_ENGINE_STATUS, PM_NOREMOVE) != FALSE;
            }, kvxtest::kHangGuardMs));
            afterStop = Texts().size();
            Stop();
        } else {
            afterStop = Texts().size();
            Stop();
            ASSERT_TRUE(WaitText(L"stopped", 5000));
            ASSERT_TRUE(kvxtest::WriteFileBytes(gateFile, "open"));
        }
        // The channel list's answer comes from the worker after the status's.
        const size_t loaded = Host().EventCount(kNotifyChannelLoaded);
        Call(kFetchChannelList);
        ASSERT_TRUE(kvxtest::WaitFor([&] { return Host().EventCount(kNotifyChannelLoaded) > loaded; },
                                     kvxtest::kHangGuardMs));
        ASSERT_TRUE(WaitText(L"stopped", 5000));
        const std::vector<std::wstring> texts = Texts();
        ASSERT_GT(texts.size(), afterStop);
        for (size_t i = afterStop; i < texts.size(); ++i) {
            EXPECT_FALSE(texts[i].empty()) << "text " << i << "\n" << SeenSoFar();
            EXPECT_NE(texts[i], L"playing Late 7") << "text " << i << "\n" << SeenSoFar();
        }
        EXPECT_EQ(texts.back(), L"stopped") << SeenSoFar();
        ::DeleteFileW(gateFile);
    }
}

TEST_F(RoadRaceTest, ControlDestroyedWithAnAddAndAStatusPendingEndsQuietly)
{
    enginetest::WriteScript(std::string(kEchoAdd) +
                            "addv2 delay 2000 action=addv2&chn={chn}&result=0&chn_handle={chn}\n"
                            "status delay 2500 action=status&chn={chn}&info=[0,2048,1,100,200,7]\n"
                            "remove reply action=remove&chn={chn}&result=0\n");
    const size_t from = EngineLines().size();
    PutUrl(L"51", L"Fifty-one");
    Play();
    ASSERT_TRUE(WaitTextStarting(L"playing Fifty-one ", kProgramStartMs));
    ASSERT_TRUE(WaitEngineLine("action=status&chn=51", 8000, from));  // answered 2.5 s later

    CountingBar bar;
    ASSERT_NE(bar.Hwnd(), nullptr);
    Call(kMediaSetControlHandle, {HostVariant::Handle(bar.Hwnd())});
    PutUrl(L"52", L"Fifty-two");
    Play();
    ASSERT_TRUE(WaitEngineLine("action=addv2&chn=52&limit_up=-1&limit_down=-1", 5000, from));
    Call(kFetchChannelList);
    const LONG barMessages = CountingBar::Count();
    const size_t events = Host().Events().size();

    // The host lets go of the control at once; the play thread and the worker still wait.
    Host().Destroy();
    EXPECT_EQ(CountingBar::Count(), barMessages);
    // The abandoned thread removes the channel it added after all, then the engine is ended.
    EXPECT_TRUE(WaitEngineLine("action=remove&chn=52", 8000, from));
    EXPECT_TRUE(WaitProcessEnd(m_enginePid, 15000));
    kvxtest::PumpFor(500);
    EXPECT_EQ(CountingBar::Count(), barMessages);
    EXPECT_EQ(Host().Events().size(), events);
    m_host.reset();
    m_enginePid = 0;

    // The host goes on: a new control plays a channel.
    WriteCodecScript(kPlayingScript);
    Reopen();
    enginetest::WriteScript(kPlayingRules);
    PutUrl(L"again", L"Again");
    Play();
    EXPECT_TRUE(WaitTextStarting(L"playing Again ", kProgramStartMs));
    Stop();
}

TEST_F(RoadRaceTest, HostDestroysTheControlInsideAnEventHandler)
{
    const struct {
        const char* name;
        DISPID event;
        bool playing;
    } cases[] = {
        {"channel list loaded", kNotifyChannelLoaded, false},
        {"channel list loaded while playing", kNotifyChannelLoaded, true},
        {"double click while playing", kNotifyParent, true},
    };
    size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases)
            Reopen();
        if (c.playing) {
            ++runs;
            PutUrl(L"chan-e", L"Events");
            Play();
            ASSERT_TRUE(WaitTextStarting(L"playing Events ", kProgramStartMs));
        }
        size_t handled = 0;
        Host().SetEventCallback([&](const HostEvent& event) {
            if (event.dispid == c.event) {
                ++handled;
                Host().Destroy();
            }
        });
        const HWND control = m_control;
        if (c.event == kNotifyChannelLoaded)
            Call(kFetchChannelList);
        else
            ::PostMessageW(m_playerHost, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
        EXPECT_TRUE(kvxtest::WaitFor([&] { return !Host().HasControl(); }, 5000));
        kvxtest::PumpFor(200);
        EXPECT_EQ(handled, 1u);
        EXPECT_FALSE(::IsWindow(control));
        EXPECT_EQ(Host().SiteRefsHeldByControl(), 0u);
        if (c.playing) {
            EXPECT_TRUE(WaitCodec("exit", "", 5000, runs));  // the player program went with the control
        }
        Host().SetEventCallback(nullptr);
    }
    // The host keeps running.
    Reopen();
    EXPECT_EQ(Host().CallLong(kMediaPutVolume, {150}), 100);
}

}  // namespace
