// One channel end to end: the real control in the test host plays a channel through the
// stand-in engine and the stand-in media player, and stops it again; the engine's re-init
// request, the removals that fail and the mute or volume setting at the first playing.
#include "framework/OlePtr.h"
#include "tests/control/KvxTestModule.h"
#include "tests/control/RoadTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ControlHostWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace roadtest;
using kvxhost::HostVariant;

namespace {

const wchar_t kChannelName[] = L"CCTV-1 \u7efc\u5408";

size_t IndexOf(const std::vector<std::wstring>& texts, const std::wstring& prefix)
{
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    }
    return texts.size();
}

TEST_F(RoadTest, ChannelPlaysShowsItsSpeedAndStops)
{
    const size_t from = EngineLines().size();
    PutUrl(L"chan-7", kChannelName);
    Play();
    ASSERT_TRUE(WaitEngineLine("action=addv2&chn=chan-7&limit_up=-1&limit_down=-1", 5000, from));

    // The player reads the engine's local stream.
    ASSERT_TRUE(WaitCodec("options", "", 10000));
    std::vector<CodecLine> codec = CodecLines();
    const std::string url = " http://127.0.0.1:" + std::to_string(m_httpPort);
    std::string options;
    for (const CodecLine& line : codec) {
        if (line.what == "options")
            options = line.text;
    }
    ASSERT_GE(options.size(), url.size());
    EXPECT_EQ(options.substr(options.size() - url.size()), url) << options;

    const std::wstring playing = std::wstring(L"playing ") + kChannelName;
    ASSERT_TRUE(WaitTextStarting(playing + L" ", 10000));
    std::vector<std::wstring> texts = Texts();
    EXPECT_LT(IndexOf(texts, L"connecting"), IndexOf(texts, L"buffering 20.0 "));
    EXPECT_LT(IndexOf(texts, L"buffering 20.0 "), IndexOf(texts, playing));
    EXPECT_TRUE(::IsWindowVisible(::GetWindow(m_playerHost, GW_CHILD)));

    // Status requests every 3 s while the program runs; the reply's speed reaches the text. Only
    // requests seen arriving are timed: one may have come before the watch began.
    const size_t earlier = EngineLinesStarting("action=status", from).size();
    std::vector<DWORD> arrivals;
    ASSERT_TRUE(kvxtest::WaitFor(
        [&] {
            const size_t n = EngineLinesStarting("action=status", from).size() - earlier;
            while (arrivals.size() < n)
                arrivals.push_back(::GetTickCount());
            return arrivals.size() >= 3;
        },
        20000))
        << arrivals.size() << " status requests after the " << earlier << " before the watch";
    for (const std::string& line : EngineLinesStarting("action=status", from))
        EXPECT_EQ(line, "action=status&chn=101");
    // A busy machine delays the control's timer and this thread's look at the transcript.
    // A late look at one arrival and a prompt one at the next shortens the gap seen (by over half
    // a second seen under load); a second timer would halve it.
    const DWORD latest = 3000 + kvxtest::ScaledDeadline(1500);
    const DWORD slack = std::min<DWORD>(kvxtest::ScaledDeadline(1000), 2000);
    for (size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 3000u - slack) << i;
        EXPECT_LE(arrivals[i] - arrivals[i - 1], latest) << i;
    }
    EXPECT_TRUE(WaitText(playing + L" 1536", 5000));

    // MediaStop quits the program and removes the channel before it returns.
    const size_t beforeStop = EngineLines().size();
    Stop();
    EXPECT_EQ(EngineLinesStarting("action=remove", beforeStop), std::vector<std::string>{"action=remove&chn=101"});
    // The quit is sent again every 100 ms until the program has gone, so a slow program gets more than one.
    EXPECT_TRUE(WaitCodec("exit", "quit", 5000)) << SeenSoFar();
    EXPECT_GE(CountCodec("cmd", "quit"), 1u);
    EXPECT_TRUE(kvxtest::WaitFor([&] { return !Texts().empty() && Texts().back() == L"stopped"; }, 5000));
    EXPECT_FALSE(::IsWindowVisible(::GetWindow(m_playerHost, GW_CHILD)));
    EXPECT_EQ(Host().CallLong(kMediaGetPlaying), 0);

    // No more status requests once the program has gone.
    const size_t stopped = EngineLinesStarting("action=status", from).size();
    EXPECT_FALSE(kvxtest::WaitFor([&] { return EngineLinesStarting("action=status", from).size() > stopped; }, 4000));

    // The handle is kept: a second stop removes it again.
    const size_t beforeSecond = EngineLines().size();
    Stop();
    EXPECT_EQ(EngineLinesStarting("action=remove", beforeSecond), std::vector<std::string>{"action=remove&chn=101"});
    EXPECT_EQ(CountCodec("start", ""), 1u);
}

TEST_F(RoadTest, PlayingTextFollowsTheProgramsStartingLine)
{
    const struct {
        const char* name;
        std::vector<std::string> script;
        bool plays;
    } cases[] = {
        {"starts", {"say Cache fill: 20.00%", "sleep 300", "say Starting playback..."}, true},
        {"keeps buffering", {"say Cache fill: 20.00%"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCodecScript(c.script);
        Host().ControlBar().Clear();
        PutUrl(L"chan-8", L"Eight");
        Play();
        ASSERT_TRUE(WaitTextStarting(L"buffering 20.0 ", kProgramStartMs));
        if (c.plays) {
            EXPECT_TRUE(WaitTextStarting(L"playing Eight ", 5000));
        } else {
            EXPECT_FALSE(kvxtest::WaitFor([&] { return !TextsStarting(Texts(), L"playing").empty(); }, 2500));
        }
        Stop();
        EXPECT_TRUE(WaitText(L"stopped", 5000));
    }
}

TEST_F(RoadTest, FailedRemovalsAreRetriedByTheNextFailingStop)
{
    // The engine's handle is the channel id; its removal replies are taken in turn.
    struct StopCase {
        const char* channel;  // played before the stop; null: a second stop of the same channel
        std::vector<int> replies;  // to the removals this stop sends, in order
        std::vector<std::string> removed;
    };
    const StopCase stops[] = {
        {"11", {-1}, {"11"}},
        {"12", {-1, -1}, {"12", "11"}},
        {"13", {-1, -1, -1}, {"13", "11", "12"}},
        {"14", {0}, {"14"}},                          // the list stays as it is
        {"15", {-1, 0, 0, 0}, {"15", "11", "12", "13"}},  // emptied, then 15 joins it
        {nullptr, {-1, 0}, {"15", "15"}},
        {"16", {-1, -1}, {"16", "15"}},
    };
    std::string rules = "addv2 reply action=addv2&chn={chn}&result=0&chn_handle={chn}\n"
                        "status reply action=status&chn={chn}&info=[0,1024,1,100,200,7]\n";
    for (const StopCase& stop : stops) {
        for (int reply : stop.replies)
            rules += "remove reply action=remove&chn={chn}&result=" + std::to_string(reply) + "\n";
    }
    enginetest::WriteScript(rules);

    for (const StopCase& stop : stops) {
        SCOPED_TRACE(stop.channel ? stop.channel : "again");
        if (stop.channel) {
            Host().ControlBar().Clear();
            const std::wstring id(stop.channel, stop.channel + strlen(stop.channel));
            PutUrl(id, L"ch" + id);
            Play();
            ASSERT_TRUE(WaitTextStarting(L"playing ch" + id + L" ", kProgramStartMs));
        }
        const size_t before = EngineLines().size();
        Stop();
        std::vector<std::string> expected;
        for (const std::string& channel : stop.removed)
            expected.push_back("action=remove&chn=" + channel);
        EXPECT_EQ(EngineLinesStarting("action=remove", before), expected);
    }
}

TEST_F(RoadTest, AddAnsweredWithMinusTwoSendsTheStoredInitAgain)
{
    std::string init;
    for (const std::string& line : EngineLines()) {
        if (line.compare(0, 14, "action=initv3&") == 0)
            init = line;
    }
    ASSERT_FALSE(init.empty());

    const struct {
        const char* name;
        std::vector<std::string> addReplies;
        const char* reinitReply;
        size_t requests;  // add, init, add
        const wchar_t* text;  // shown after the last request (its beginning, where a speed ends it)
        bool plays;
    } cases[] = {
        {"second add succeeds",
         {"action=addv2&chn={chn}&result=-2&chn_handle=0", "action=addv2&chn={chn}&result=0&chn_handle=101"},
         "action=initv3&result=0", 3, L"playing Road ", true},
        {"second add fails",
         {"action=addv2&chn={chn}&result=-2&chn_handle=0", "action=addv2&chn={chn}&result=-7&chn_handle=22"},
         "action=initv3&result=0", 3, L"add failed Road -7", false},
        {"init fails", {"action=addv2&chn={chn}&result=-2&chn_handle=0"}, "action=initv3&result=-3", 2,
         L"init error -3", false},
    };
    const std::string add = "action=addv2&chn=road&limit_up=-1&limit_down=-1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rules;
        for (const std::string& reply : c.addReplies)
            rules += "addv2 reply " + reply + "\n";
        rules += std::string(kPlayingRules) + "\ninitv3 reply " + c.reinitReply + "\n";
        enginetest::WriteScript(rules);
        Host().ControlBar().Clear();
        const size_t codecStarts = CountCodec("start", "");
        const size_t from = EngineLines().size();
        PutUrl(L"road", L"Road");
        Play();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return EngineLines().size() >= from + c.requests; }, 10000));
        std::vector<std::string> lines = EngineLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
        lines.resize(c.requests);
        std::vector<std::string> expected = {add, init, add};
        expected.resize(c.requests);
        EXPECT_EQ(lines, expected);

        // A failed re-init is shown at once, as a failed add is.
        EXPECT_TRUE(WaitTextStarting(c.text, 10000));
        if (c.plays) {
            EXPECT_EQ(CountCodec("start", ""), codecStarts + 1);
        } else {
            EXPECT_FALSE(kvxtest::WaitFor([&] { return CountCodec("start", "") > codecStarts; }, 1500));
            EXPECT_TRUE(TextsStarting(Texts(), L"buffering").empty());
        }
        Stop();
        EXPECT_EQ(Host().CallLong(kMediaGetPlaying), 0);
    }
}

TEST_F(RoadTest, FirstPlayingAppliesMuteOrVolumeOnce)
{
    const struct {
        const char* name;
        std::vector<std::pair<DISPID, HostVariant>> before;  // calls before MediaPlay
        const char* command;
    } cases[] = {
        {"defaults", {}, "volume 50 1"},
        {"muted", {{kMediaMute, HostVariant::Bool(true)}}, "mute 1"},
        {"volume set", {{kMediaMute, HostVariant::Bool(false)}, {kMediaPutVolume, HostVariant(37)}}, "volume 37 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& call : c.before)
            Call(call.first, {call.second});
        const size_t base = CodecLines().size();
        Host().ControlBar().Clear();
        PutUrl(L"chan-9", L"Nine");
        Play();
        // The speed in the text is the engine's last status reply, which may come from the case before.
        ASSERT_TRUE(WaitTextStarting(L"playing Nine ", kProgramStartMs));
        // Two more playing refreshes (one a second) send the display mode again, nothing else.
        auto commands = [&] {
            std::vector<CodecLine> lines = CodecLines();
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(base));
            return lines;
        };
        ASSERT_TRUE(kvxtest::WaitFor(
            [&] {
                size_t modes = 0;
                for (const CodecLine& line : commands())
                    modes += line.what == "cmd" && line.text == "vo_fullscreen 1";
                return modes >= 3;
            },
            10000));
        std::vector<CodecLine> lines = commands();
        size_t starting = lines.size(), applied = lines.size(), count = 0, others = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].what == "said" && lines[i].text == "Starting playback...")
                starting = i;
            if (lines[i].what != "cmd")
                continue;
            if (lines[i].text == c.command) {
                applied = i;
                ++count;
            } else if (lines[i].text.compare(0, 5, "mute ") == 0 || lines[i].text.compare(0, 7, "volume ") == 0) {
                ++others;
            }
        }
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(others, 0u);
        EXPECT_LT(starting, applied);
        Stop();
        ASSERT_TRUE(WaitText(L"stopped", 5000));
    }
}

TEST_F(RoadTest, MediaPlayBeforeTheControlsWindowExistsDoesNothing)
{
    CloseControl();
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    // A control that was never activated has no window.
    COlePtr<IDispatch> control;
    ASSERT_EQ(::CoCreateInstance(kvxtest::GuidFrom(kvxtest::kControlClsid), nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IDispatch, control.AsOut()),
              S_OK);
    auto call = [&](DISPID id, std::vector<HostVariant> args) {
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            reversed.push_back(*it->Get());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                             0};
        HostVariant result;
        EXPECT_EQ(control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result.Get(), nullptr, nullptr), S_OK);
        return result.AsLong(-999);
    };
    // Its first engine request starts the engine.
    m_engineBase = enginetest::Transcript().size();
    enginetest::RemoveMarker();
    call(kInitPlayer, {HostVariant(L"key=a")});
    enginetest::Marker marker;
    ASSERT_TRUE(enginetest::WaitMarker(&marker));
    EXPECT_EQ(call(kInitPlayer, {HostVariant(L"key=b")}), 0);

    call(kMediaPutUrl, {HostVariant(L"chan-x"), HostVariant(L"X")});
    call(kMediaPlay, {});
    EXPECT_FALSE(kvxtest::WaitFor([&] { return !EngineLinesStarting("action=addv2").empty(); }, 1500));
    EXPECT_EQ(call(kInitPlayer, {HostVariant(L"key=c")}), 0);
    std::vector<std::string> lines = EngineLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("&key=b&"), std::string::npos);
    EXPECT_NE(lines.back().find("&key=c&"), std::string::npos);
    EXPECT_TRUE(EngineLinesStarting("action=addv2").empty());
    EXPECT_EQ(CountCodec("start", ""), 0u);

    call(kServiceQuit, {});
    control.Release();
    ::OleUninitialize();
    EXPECT_TRUE(WaitProcessEnd(marker.pid, 10000));
    // The engine client it created stays until a control's window takes and gives it back.
    kvxhost::CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kControlProgId), S_OK);
    host.Destroy();
}

TEST_F(RoadTest, PositionAndLengthOfARealRunReachTheControlBar)
{
    // The driver stores the answered position plus one: 70000 s, and 80000 s of length.
    WriteCodecScript({"say ID_LENGTH=80000", "answer ANS_TIME_POSITION=69999.0", "say Starting playback..."});
    PutUrl(L"chan-t", L"Time");
    Play();
    kvxhost::ControlBarUpdate update;
    ASSERT_TRUE(kvxtest::WaitForControlBar(
        Host(), [](const kvxhost::ControlBarUpdate& u) { return u.kind == 1 && u.raw == 0x11703880; }, 10000,
        &update));
    EXPECT_EQ(update.position, 4464u);
    EXPECT_EQ(update.length, 14464u);
    EXPECT_FALSE(update.fromOtherThread);
    for (const kvxhost::ControlBarUpdate& u : Host().ControlBar().Updates()) {
        if (u.kind == 1) {
            EXPECT_EQ(u.length, 14464u);
        }
    }
    Stop();
}

// The add's reply writes the engine's handle whenever it has more than three pairs, whatever its
// result: the stop after a failed add removes the handle of that reply (none for 0), and a reply
// of three pairs leaves the handle as it was.
TEST_F(RoadTest, FailedAddWritesTheHandleTheNextStopRemoves)
{
    const struct {
        const char* name;
        const char* addReply;  // to the second channel's add
        const wchar_t* text;
        std::vector<std::string> removed;  // by the stop after it
    } cases[] = {
        {"handle 0", "action=addv2&chn={chn}&result=4&chn_handle=0", L"add failed Two 4", {}},
        {"handle 77", "action=addv2&chn={chn}&result=4&chn_handle=77", L"add failed Two 4", {"action=remove&chn=77"}},
        {"three pairs", "action=addv2&chn={chn}&result=4", L"add failed Two -1", {"action=remove&chn=12345"}},
    };
    size_t quits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::WriteScript(std::string("addv2 reply action=addv2&chn={chn}&result=0&chn_handle=12345\n") +
                                "addv2 reply " + c.addReply + "\n" +
                                "status reply action=status&chn={chn}&info=[0,1024,1,100,200,7]\n"
                                "remove reply action=remove&chn={chn}&result=0");
        Host().ControlBar().Clear();
        PutUrl(L"12345", L"One");
        Play();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return !TextsStarting(Texts(), L"playing One").empty(); }, 10000))
            << SeenSoFar();
        size_t before = EngineLines().size();
        Stop();
        ASSERT_EQ(EngineLinesStarting("action=remove", before), std::vector<std::string>{"action=remove&chn=12345"});
        // The control is stopped, its program gone, before the next channel.
        ASSERT_TRUE(WaitCodec("exit", "quit", 5000, ++quits));
        ASSERT_TRUE(kvxtest::WaitFor([&] { return !Texts().empty() && Texts().back() == L"stopped"; }, 5000))
            << SeenSoFar();

        PutUrl(L"chan2", L"Two");
        Play();
        ASSERT_TRUE(WaitText(c.text, 10000)) << SeenSoFar();
        before = EngineLines().size();
        Stop();
        EXPECT_EQ(EngineLinesStarting("action=remove", before), c.removed);
    }
}

}  // namespace
