// The command queue's worker against the stand-in engine, seen by a fake control.
#include "engine/P2PCommandQueue.h"
#include "engine/P2PRequests.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace enginetest;

namespace {

class EngineWorker : public EngineSuite {};

const char kStatusReply[] = "status reply action=status&chn={chn}&info=[0,20480,1,100,200,7]";

TEST_F(EngineWorker, StatusOfCurrentChannelPostsSpeedAndResult)
{
    WriteScript(kStatusReply);
    FakeControl control;
    control.SetCurrentChannel(5);
    control.Register();
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(1));
    EXPECT_EQ(control.Messages()[0].msg, WM_ENGINE_STATUS);
    EXPECT_EQ(control.Messages()[0].wParam, 20u);
    EXPECT_EQ(control.Messages()[0].lParam, 0);
    EXPECT_EQ(g_channelStatus.speed, 20480u);
    EXPECT_EQ(g_channelStatus.value4, 100u);
    EXPECT_EQ(g_channelStatus.value6, 7);

    // A failed status still reports, with the speed of the last good one.
    WriteScript("status close");
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(2));
    EXPECT_EQ(control.Messages()[1].wParam, 20u);
    EXPECT_EQ(control.Messages()[1].lParam, -1);
    control.Destroy();
}

TEST_F(EngineWorker, StatusOfChannelNoLongerCurrentIsNotPosted)
{
    DeleteFileW(Beside(L"gate1"));
    // The first status waits for the gate and reports speed 10240; the next one 20480.
    WriteScript(
        "status gate gate1 action=status&chn={chn}&info=[0,10240]\n"
        "status reply action=status&chn={chn}&info=[0,20480]");
    FakeControl control;
    control.SetCurrentChannel(5);
    control.Register();
    size_t before = Transcript().size();
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_EQ(RequestAfter(before), "action=status&chn=5");
    control.SetCurrentChannel(6);
    kvxtest::WriteFileBytes(Beside(L"gate1"), "open");
    P2PQueueStatus(6, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(1));
    // Commands run in push order: had the first been posted, it would have come first.
    EXPECT_EQ(control.Messages()[0].wParam, 20u);
    EXPECT_EQ(control.Messages().size(), 1u);
    control.Destroy();
    DeleteFileW(Beside(L"gate1"));
}

TEST_F(EngineWorker, ChannelListReportsZeroWithoutConnection)
{
    FakeControl control;
    control.Register();
    size_t before = Transcript().size();
    P2PQueueChannelList();
    ASSERT_TRUE(control.WaitMessages(1));
    EXPECT_EQ(control.Messages()[0].msg, FakeControl::WM_FAKE_CHANNEL_LOADED);
    EXPECT_EQ(control.Messages()[0].lParam, 0);
    Ping();
    EXPECT_EQ(Transcript().size(), before + 1);
    control.Destroy();
}

TEST_F(EngineWorker, ResultsWithoutControlAreDropped)
{
    DeleteFileW(Beside(L"gate2"));
    WriteScript(
        "status reply action=status&chn={chn}&info=[0,20480]\n"
        "status gate gate2 action=status&chn={chn}&info=[0,20480]");
    size_t before = Transcript().size();
    P2PQueueStatus(5, &g_channelStatus);
    P2PQueueChannelList();
    P2PQueueStatus(5, &g_channelStatus);
    // The second status reaching the engine means the first two commands are done.
    std::vector<std::string> lines = WaitTranscript(before + 1);
    ASSERT_GE(lines.size(), before + 2);
    FakeControl control;
    control.SetCurrentChannel(7);
    control.Register();
    kvxtest::WriteFileBytes(Beside(L"gate2"), "open");
    P2PQueueChannelList();
    ASSERT_TRUE(control.WaitMessages(1));
    // Commands run in push order: a status posted to this control would have come first.
    EXPECT_EQ(control.Messages()[0].msg, FakeControl::WM_FAKE_CHANNEL_LOADED);
    control.Destroy();
    DeleteFileW(Beside(L"gate2"));
}

// Many status commands are queued while the control goes away: nothing reaches it after
// P2PUnregisterControl has returned.
TEST_F(EngineWorker, ResultsAfterControlDestroyedAreDroppedUnderLoad)
{
    WriteScript(kStatusReply);
    std::vector<std::unique_ptr<FakeControl>> controls;
    size_t delivered = 0;
    for (int round = 0; round < 50; ++round) {
        controls.push_back(std::make_unique<FakeControl>());
        FakeControl& control = *controls.back();
        control.SetCurrentChannel(1000 + round);
        control.Register();
        for (int i = 0; i < 4; ++i)
            P2PQueueStatus(1000 + round, &g_channelStatus);
        if (round % 2)
            kvxtest::PumpFor(round % 7);
        delivered += control.Messages().size();
        control.Destroy();
    }
    FakeControl last;
    last.Register();
    P2PQueueChannelList();
    ASSERT_TRUE(last.WaitMessages(1, 60000));
    last.Destroy();
    for (const auto& control : controls)
        EXPECT_EQ(control->CallsAfterDeath(), 0);
    EXPECT_EQ(last.Messages().size(), 1u);
    RecordProperty("delivered", static_cast<int>(delivered));
}

// The detail, buffer, global and running-channel commands fill the queue's rooms; each detail
// starts from the room's whole capacity.
TEST_F(EngineWorker, DetailBufferGlobalAndRunningChannelCommands)
{
    WriteScript(
        "detail reply action=detail&chn={chn}&n=2&list=[[one,1,2,3,4,5],[two,6,7,8,9,10]]\n"
        "detail reply action=detail&chn={chn}&n=3&list=[[a,1],[b,2],[c,3]]\n"
        "buffer reply action=buffer&chn={chn}&a=1&b=2\n"
        "global reply action=global&a=1&b=2&c=3&d=4\n"
        "fetchrc reply action=fetchrc&list={{5,1},{4294967296,0}}\n" +
        std::string(kStatusReply));
    FakeControl control;
    control.SetCurrentChannel(5);
    control.Register();
    size_t before = Transcript().size();
    P2PQueueDetail(5);
    P2PQueueBuffer(5);
    P2PQueueGlobal();
    P2PQueueFetchRC(6, 1);
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(1));
    std::vector<std::string> lines = Transcript();
    ASSERT_GE(lines.size(), before + 5);
    const char* const texts[] = {"action=detail&chn=5", "action=buffer&chn=5", "action=global", "action=fetchrc",
                                 "action=status&chn=5"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(lines[before + i], texts[i]);
    EXPECT_EQ(*g_commandQueue.DetailCapacity(), 176u);
    EXPECT_STREQ(g_commandQueue.DetailBuffer()[1].name, "two");
    EXPECT_EQ(g_commandQueue.DetailBuffer()[1].value5, 9u);
    EXPECT_EQ(*g_commandQueue.FetchRCCapacity(), 32u);
    EXPECT_EQ(g_commandQueue.FetchRCBuffer()[1].channel, 4294967296ULL);
    EXPECT_EQ(g_commandQueue.FetchRCBuffer()[0].flag, 1);

    P2PQueueDetail(5);
    P2PQueueStatus(5, &g_channelStatus);
    ASSERT_TRUE(control.WaitMessages(2));
    EXPECT_EQ(*g_commandQueue.DetailCapacity(), 264u);
    EXPECT_STREQ(g_commandQueue.DetailBuffer()[2].name, "c");
    EXPECT_EQ(g_commandQueue.DetailBuffer()[2].value2, 3u);
    control.Destroy();
}

// An engine that never answers: the call returns -1 after the receive time-out, and the
// host's thread is not held up by the status commands queued meanwhile.
TEST_F(EngineWorker, HangingEngineTimesOutWithoutBlockingTheHost)
{
    WriteScript(
        "status hang\n"
        "status reply action=status&chn={chn}&info=[0,30720]\n"
        "quit hang");
    FakeControl control;
    control.SetCurrentChannel(9);
    control.Register();
    size_t before = Transcript().size();
    P2PQueueStatus(9, &g_channelStatus);
    ASSERT_EQ(RequestAfter(before), "action=status&chn=9");

    DWORD start = GetTickCount();
    for (int i = 0; i < 3; ++i)
        P2PQueueStatus(9, &g_channelStatus);
    EXPECT_LT(GetTickCount() - start, 500u);

    start = GetTickCount();
    EXPECT_EQ(P2PQuit(), -1);
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 14000u);
    EXPECT_LT(waited, 25000u);

    ASSERT_TRUE(control.WaitMessages(4, 20000));
    EXPECT_EQ(control.Messages()[0].lParam, -1);
    EXPECT_EQ(control.Messages()[1].lParam, 0);
    EXPECT_EQ(control.Messages()[3].wParam, 30u);
    control.Destroy();
    WriteScript("");
}

}  // namespace
