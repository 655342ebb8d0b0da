// The test container holding KVX.ocx, registered with Wine's regsvr32 in the run's prefix.
// Skipped while KVX.ocx is not built beside the tests.
#include "tests/host/KvxHostSupport.h"
#include "tests/support/ControlHost.h"
#include "tests/support/ControlHostWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using kvxhost::CControlHost;
using kvxhost::HostEvent;
using kvxhost::HostVariant;

namespace {

constexpr DISPID kMediaPutVolume = 4;
constexpr DISPID kNotifyParent = 2;

SIZE ClientSize(HWND hwnd)
{
    RECT rc = {};
    GetClientRect(hwnd, &rc);
    return SIZE{rc.right, rc.bottom};
}

class ControlHostKvx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvxtest::FileExists(kvxtest::KvxOcxPath()))
            GTEST_SKIP() << "KVX.ocx is not built";
        ASSERT_TRUE(kvxtest::RegisterKvx());
    }

    // The control's player host window, where a double click asks for full screen.
    static HWND PlayerHostWindow(HWND control)
    {
        return FindWindowExW(control, nullptr, L"QiraPlayerOcx", nullptr);
    }
};

}  // namespace

TEST_F(ControlHostKvx, CreatedByProgIdWithItsEventInterfaceConnected)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kKvxProgId), S_OK);
    EXPECT_TRUE(host.IsAdvised());
    EXPECT_TRUE(IsEqualIID(host.EventIid(), kvxtest::kKvxEventsIid));
    EXPECT_EQ(host.EventName(1), L"EndofStream");
    EXPECT_EQ(host.EventName(2), L"NotifyParent");
    EXPECT_EQ(host.EventName(3), L"NotifyChannelLoaded");
    EXPECT_GE(host.Log().inPlaceActivate, 1);

    EXPECT_EQ(host.CallLong(kMediaPutVolume, {150}), 100);
    HostVariant result;
    ASSERT_EQ(host.InvokeByName(L"MediaPutVolume", {-5}, &result), S_OK);
    EXPECT_EQ(result.AsLong(-1), 0);
    ASSERT_EQ(host.InvokeByName(L"MediaSetControlHandle", {HostVariant::Handle(host.ControlBar().Hwnd())}), S_OK);
}

TEST_F(ControlHostKvx, ControlWindowIsAChildOfTheContainerAndFollowsItsSize)
{
    CControlHost host;
    CControlHost::Options options;
    options.width = 580;
    options.height = 430;
    ASSERT_EQ(host.Create(kvxtest::kKvxProgId, options), S_OK);
    HWND control = host.ControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), host.ContainerWindow());
    EXPECT_TRUE(IsWindowVisible(control));
    EXPECT_EQ(ClientSize(control).cx, 580);
    EXPECT_EQ(ClientSize(control).cy, 430);
    for (SIZE size : {SIZE{320, 240}, SIZE{800, 500}}) {
        host.Resize(size.cx, size.cy);
        EXPECT_TRUE(kvxtest::WaitFor(
            [&] { return ClientSize(control).cx == size.cx && ClientSize(control).cy == size.cy; }, 5000))
            << size.cx << "x" << size.cy << " gave " << ClientSize(control).cx << "x" << ClientSize(control).cy;
    }
}

TEST_F(ControlHostKvx, EventsReachTheSinkOnTheHostThreadUntilUnadvise)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kKvxProgId), S_OK);
    HWND player = PlayerHostWindow(host.ControlWindow());
    ASSERT_NE(player, nullptr);

    SendMessageW(player, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    HostEvent event;
    ASSERT_TRUE(kvxtest::WaitForEvent(host, kNotifyParent, 5000, 1, &event));
    EXPECT_EQ(event.name, L"NotifyParent");
    EXPECT_EQ(event.args, std::vector<long>{1});
    EXPECT_EQ(event.threadId, GetCurrentThreadId());

    host.UnadviseEvents();
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    SendMessageW(player, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    kvxtest::PumpFor(50);
    EXPECT_EQ(host.EventCount(kNotifyParent), 1u);

    ASSERT_EQ(host.AdviseEvents(), S_OK);
    SendMessageW(player, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(kvxtest::WaitForEvent(host, kNotifyParent, 5000, 2));
}

TEST_F(ControlHostKvx, TeardownReleasesTheHostAndTheControlWindow)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kKvxProgId), S_OK);
    HWND control = host.ControlWindow();
    ASSERT_NE(control, nullptr);
    host.Destroy();
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(host.SiteRefsHeldByControl(), 0u);
    EXPECT_EQ(host.FrameRefsHeldByControl(), 0u);
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    EXPECT_EQ(host.LastObjectReleaseCount(), 0u);

    // A process serves one control at a time: the next one works like the first.
    ASSERT_EQ(host.Create(kvxtest::kKvxProgId), S_OK);
    EXPECT_EQ(host.CallLong(kMediaPutVolume, {150}), 100);
}

TEST_F(ControlHostKvx, HostMayDestroyTheControlFromItsEventHandler)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kKvxProgId), S_OK);
    HWND control = host.ControlWindow();
    HWND player = PlayerHostWindow(control);
    ASSERT_NE(player, nullptr);
    host.SetEventCallback([&](const HostEvent& event) {
        if (event.dispid == kNotifyParent)
            host.Destroy();
    });
    SendMessageW(player, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(kvxtest::WaitFor([&] { return !host.HasControl(); }, 5000));
    kvxtest::PumpFor(100);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(host.SiteRefsHeldByControl(), 0u);
    EXPECT_EQ(host.EventCount(kNotifyParent), 1u);
}
