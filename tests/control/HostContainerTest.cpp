// KVX.ocx in the project's own test container: activation, events through its sink, Advise and
// Unadvise, and a teardown that leaves no references behind.
#include "tests/control/KvxTestModule.h"
#include "tests/support/ControlHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvxtest;
using kvxhost::CControlHost;

namespace {

class HostContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(), 0); }
};

TEST_F(HostContainerTest, EventsReachTheSinkUntilUnadviseAndAgainAfterAdvise)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kControlProgId), S_OK);
    HWND control = host.ControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(::GetParent(control), host.ContainerWindow());
    ASSERT_TRUE(host.IsAdvised());

    ASSERT_EQ(host.Invoke(19), S_OK);  // FetchChannelList
    ASSERT_TRUE(WaitFor([&] { return host.EventCount(3) == 1; }, 5000));
    auto events = host.Events();
    EXPECT_EQ(events[0].name, L"NotifyChannelLoaded");
    ASSERT_EQ(events[0].args.size(), 1u);
    EXPECT_EQ(events[0].args[0], 0);
    EXPECT_EQ(events[0].threadId, ::GetCurrentThreadId());

    HWND playerHost = ::FindWindowExW(control, nullptr, L"QiraPlayerOcx", nullptr);
    ASSERT_NE(playerHost, nullptr);
    ::PostMessageW(playerHost, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    ASSERT_TRUE(WaitFor([&] { return host.EventCount(2) == 1; }, 5000));
    events = host.Events();
    EXPECT_EQ(events.back().name, L"NotifyParent");
    EXPECT_EQ(events.back().args, std::vector<long>{1});

    host.UnadviseEvents();
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    host.ClearEvents();
    ASSERT_EQ(host.Invoke(19), S_OK);
    ::PostMessageW(playerHost, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    PumpFor(300);
    EXPECT_EQ(host.Events().size(), 0u);

    ASSERT_EQ(host.AdviseEvents(), S_OK);
    ::PostMessageW(playerHost, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    ASSERT_TRUE(WaitFor([&] { return host.EventCount(2) == 1; }, 5000));

    host.Resize(300, 180);
    RECT rect = {};
    EXPECT_TRUE(WaitFor([&] {
        ::GetClientRect(control, &rect);
        return rect.right == 300 && rect.bottom == 180;
    }, 5000));

    host.Destroy();
    EXPECT_FALSE(::IsWindow(control));
    EXPECT_EQ(host.SiteRefsHeldByControl(), 0u);
    EXPECT_EQ(host.FrameRefsHeldByControl(), 0u);
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    EXPECT_EQ(host.LastObjectReleaseCount(), 0u);
}

}  // namespace
