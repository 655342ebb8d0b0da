// The media player driver inside the control, with no run of the media player program: its
// window in the player host window and how it is fitted, the dispatch methods that read and set
// it, its mute message and the one-second tick that sends the position to the control bar.
#include "tests/control/KvxTestModule.h"
#include "tests/support/ControlHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kvxtest;
using kvxhost::CControlHost;
using kvxhost::ControlBarUpdate;
using kvxhost::HostVariant;

namespace {

constexpr UINT WM_PLAYER_MUTE = 2029;
constexpr WPARAM kPlayerTick = 2;
constexpr WORD kModeDefault = 32770;
constexpr WORD kModeStretch = 32771;
constexpr unsigned long long kNoPosition = ~0ull;

enum : DISPID {
    kMediaPause = 3,
    kMediaPutVolume = 4,
    kMediaMute = 7,
    kMediaGetTime = 8,
    kMediaSetTime = 9,
    kMediaGetLength = 10,
    kMediaGetPlaying = 11,
    kMediaSetSeekBar = 14,
    kMediaGetDestroyType = 15,
    kMediaSetDestroyType = 16,
    kMediaSetSize = 17,
    kMediaSetControlHandle = 21,
    kMediaResumeChannel = 23,
};

SIZE WindowSize(HWND hwnd)
{
    RECT rect = {};
    ::GetWindowRect(hwnd, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

POINT OriginInParent(HWND hwnd)
{
    RECT rect = {};
    ::GetWindowRect(hwnd, &rect);
    POINT origin = {rect.left, rect.top};
    ::ScreenToClient(::GetParent(hwnd), &origin);
    return origin;
}

// Records the WM_PLAYER_MUTE messages that reach the control's window.
WNDPROC g_controlProc = nullptr;
std::vector<WPARAM> g_muteMessages;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PLAYER_MUTE)
        g_muteMessages.push_back(wParam);
    return ::CallWindowProcW(g_controlProc, hwnd, msg, wParam, lParam);
}

class PlayerWiringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(), 0); }

    void SetUp() override { Open(); }

    // A new control in a new host; the previous one goes first (one control per process).
    void Open()
    {
        m_host.reset();
        m_host = std::make_unique<CControlHost>();
        ASSERT_EQ(m_host->Create(kControlProgId), S_OK);
        m_control = m_host->ControlWindow();
        ASSERT_NE(m_control, nullptr);
        m_playerHost = ::FindWindowExW(m_control, nullptr, L"QiraPlayerOcx", nullptr);
        ASSERT_NE(m_playerHost, nullptr);
        m_player = ::GetWindow(m_playerHost, GW_CHILD);
        ASSERT_NE(m_player, nullptr);
    }

    unsigned long long CallUI8(DISPID id, std::initializer_list<HostVariant> args = {})
    {
        HostVariant result;
        EXPECT_EQ(m_host->Invoke(id, args, &result), S_OK) << id;
        EXPECT_EQ(result.Type(), VT_UI8) << id;
        return result.AsUI8(0x5A5A5A5A5A5A5A5Aull);
    }

    std::vector<ControlBarUpdate> TimeUpdates() const
    {
        std::vector<ControlBarUpdate> time;
        for (const ControlBarUpdate& update : m_host->ControlBar().Updates()) {
            if (update.kind == 1)
                time.push_back(update);
        }
        return time;
    }

    std::unique_ptr<CControlHost> m_host;
    HWND m_control = nullptr;
    HWND m_playerHost = nullptr;
    HWND m_player = nullptr;
};

TEST_F(PlayerWiringTest, PlayerWindowIsAHiddenChildOfThePlayerHostWindowAndGoesWithTheControl)
{
    EXPECT_EQ(::GetParent(m_player), m_playerHost);
    EXPECT_EQ(::GetDlgCtrlID(m_player), 0xFFFF);
    EXPECT_FALSE(::IsWindowVisible(m_player));
    EXPECT_EQ(::GetWindowLongPtrW(m_player, GWL_STYLE) & (WS_CHILD | WS_TABSTOP), WS_CHILD);
    EXPECT_EQ(WindowSize(m_player).cx, 800);
    EXPECT_EQ(WindowSize(m_player).cy, 500);
    EXPECT_EQ(::GetWindow(m_player, GW_HWNDNEXT), nullptr);  // the only child

    m_host->Destroy();
    EXPECT_FALSE(::IsWindow(m_player));
    EXPECT_FALSE(::IsWindow(m_playerHost));
    EXPECT_EQ(m_host->LastObjectReleaseCount(), 0u);
}

TEST_F(PlayerWiringTest, PlayerWindowFillsThePlayerHostWindowInBothDisplayModes)
{
    // The driver knows no video aspect ratio, so both modes fill the host window.
    const struct {
        WORD command;  // context-menu command chosen first, 0 for none
        int cx, cy;
    } cases[] = {{0, 320, 200}, {kModeStretch, 640, 360}, {kModeDefault, 200, 300}, {kModeStretch, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.cx << "x" << c.cy);
        if (c.command)
            ::SendMessageW(m_playerHost, WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
        EXPECT_EQ(m_host->CallLong(kMediaSetSize, {c.cx, c.cy}), 0);
        EXPECT_EQ(WindowSize(m_player).cx, c.cx);
        EXPECT_EQ(WindowSize(m_player).cy, c.cy);
        EXPECT_EQ(OriginInParent(m_player).x, 0);
        EXPECT_EQ(OriginInParent(m_player).y, 0);

        // MediaSetSize fits the player window even when the host window keeps its size.
        ::MoveWindow(m_player, 7, 5, 10, 10, TRUE);
        EXPECT_EQ(m_host->CallLong(kMediaSetSize, {c.cx, c.cy}), 0);
        EXPECT_EQ(WindowSize(m_player).cx, c.cx);
        EXPECT_EQ(WindowSize(m_player).cy, c.cy);
        EXPECT_EQ(OriginInParent(m_player).x, 0);
        EXPECT_EQ(OriginInParent(m_player).y, 0);

        // A host window sized by anyone else takes the player window along.
        ::MoveWindow(m_playerHost, 0, 0, c.cx + 30, c.cy + 20, TRUE);
        EXPECT_EQ(WindowSize(m_player).cx, c.cx + 30);
        EXPECT_EQ(WindowSize(m_player).cy, c.cy + 20);
        EXPECT_EQ(OriginInParent(m_player).x, 0);
        EXPECT_EQ(OriginInParent(m_player).y, 0);
    }
    EXPECT_FALSE(::IsWindowVisible(m_player));  // stopped: sizing does not show it
}

TEST_F(PlayerWiringTest, DispatchMethodsReadAndSetTheStoppedPlayer)
{
    EXPECT_EQ(m_host->CallLong(kMediaGetPlaying), 0);
    EXPECT_EQ(CallUI8(kMediaGetLength), 7200u);  // the length a player has before its first run

    EXPECT_EQ(CallUI8(kMediaGetDestroyType), 0u);
    for (long type : {2L, 3L, 1L, 0L}) {
        ASSERT_EQ(m_host->Invoke(kMediaSetDestroyType, {type}), S_OK);
        EXPECT_EQ(CallUI8(kMediaGetDestroyType), static_cast<unsigned long long>(type));
    }
    // By name, without the module state switch.
    ASSERT_EQ(m_host->InvokeByName(L"MediaSetDestroyType", {2}), S_OK);
    HostVariant type;
    ASSERT_EQ(m_host->InvokeByName(L"MediaGetDestroyType", {}, &type), S_OK);
    EXPECT_EQ(type.AsUI8(), 2u);

    // The start position is taken once; then no new position has arrived.
    EXPECT_EQ(CallUI8(kMediaGetTime), 0u);
    EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition);
    EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition);

    EXPECT_EQ(m_host->CallLong(kMediaPutVolume, {150}), 100);
    EXPECT_EQ(m_host->CallLong(kMediaPutVolume, {-5}), 0);
    EXPECT_EQ(m_host->CallLong(kMediaPutVolume, {37}), 37);

    // Without a run, pause, resume, seek and the seek-bar flag leave the player stopped.
    ASSERT_EQ(m_host->Invoke(kMediaResumeChannel), S_OK);
    EXPECT_EQ(m_host->CallLong(kMediaGetPlaying), 0);
    ASSERT_EQ(m_host->Invoke(kMediaPause), S_OK);
    ASSERT_EQ(m_host->Invoke(kMediaSetTime, {HostVariant::UI8(0x100000000ull + 30)}), S_OK);
    ASSERT_EQ(m_host->Invoke(kMediaSetSeekBar, {0}), S_OK);
    ASSERT_EQ(m_host->Invoke(kMediaResumeChannel), S_OK);
    EXPECT_EQ(m_host->CallLong(kMediaGetPlaying), 0);
    EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition);
    EXPECT_EQ(CallUI8(kMediaGetLength), 7200u);
}

TEST_F(PlayerWiringTest, MuteRequestsComeBackToTheControlAsPlayerMuteMessages)
{
    g_muteMessages.clear();
    g_controlProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(m_control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc)));
    ASSERT_NE(g_controlProc, nullptr);

    const struct {
        HostVariant mute;
        WPARAM posted;
    } cases[] = {{HostVariant::Bool(true), 1}, {HostVariant::Bool(false), 0}, {HostVariant(2), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posted);
        const size_t before = g_muteMessages.size();
        ASSERT_EQ(m_host->Invoke(kMediaMute, {c.mute}), S_OK);
        ASSERT_TRUE(WaitFor([&] { return g_muteMessages.size() > before; }, 3000));
        EXPECT_EQ(g_muteMessages.size(), before + 1);
        EXPECT_EQ(g_muteMessages.back(), c.posted);
    }
    ::SetWindowLongPtrW(m_control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_controlProc));
}

TEST_F(PlayerWiringTest, TickSendsAPositionThatArrivedToTheControlBarOnce)
{
    // A fresh player holds one untaken position, 0, with the length 7200. The driver posts the
    // tick; it is sent here so that its handling is over when the call returns.
    for (bool takenByGetTime : {false, true}) {
        SCOPED_TRACE(takenByGetTime);
        Open();
        ASSERT_EQ(m_host->Invoke(kMediaSetControlHandle, {HostVariant::Handle(m_host->ControlBar().Hwnd())}), S_OK);
        m_host->ControlBar().Clear();
        if (takenByGetTime) {
            EXPECT_EQ(CallUI8(kMediaGetTime), 0u);
        }

        ::SendMessageW(m_control, WM_TIMER, kPlayerTick, 0);
        std::vector<ControlBarUpdate> time = TimeUpdates();
        if (takenByGetTime) {
            EXPECT_TRUE(time.empty());
        } else {
            ASSERT_EQ(time.size(), 1u);
            EXPECT_EQ(time[0].raw, 7200);
            EXPECT_EQ(time[0].position, 0u);
            EXPECT_EQ(time[0].length, 7200u);
            EXPECT_FALSE(time[0].fromOtherThread);
        }

        // The tick took the position: neither the next tick nor MediaGetTime sees it again.
        ::SendMessageW(m_control, WM_TIMER, kPlayerTick, 0);
        EXPECT_EQ(TimeUpdates().size(), takenByGetTime ? 0u : 1u);
        EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition);
    }
}

TEST_F(PlayerWiringTest, TickWithoutAControlBarStillTakesThePosition)
{
    ::SendMessageW(m_control, WM_TIMER, kPlayerTick, 0);
    EXPECT_EQ(CallUI8(kMediaGetTime), kNoPosition);
    EXPECT_EQ(m_host->ControlBar().Count(), 0u);
}

}  // namespace
