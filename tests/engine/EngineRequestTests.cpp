// Each request's text and reply rule, end to end against the stand-in engine.
#include <winsock2.h>

#include "engine/P2PRequests.h"
#include "engine/P2PTransport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace enginetest;

namespace {

class EngineRequests : public EngineSuite {};

int InitAll(const char* password)
{
    return P2PInitV3("auth.example:8080", 9000, "alice", password, "k=1", "C:\\cache", 8901, 30, "qira", "up.example");
}

const char kInitText[] =
    "action=initv3&init_url=auth.example:8080&usr=alice&pws=pa=ss&cache_path=C:\\x5Ccache&http_port=8901"
    "&delay=30&cache_mode=mix&key=k=1&appid=qira";

// Runs before any init reply met its rule in this process.
TEST_F(EngineRequests, ReinitWithNothingStoredMakesNoConnection)
{
    ASSERT_FALSE(P2PHasStoredInitRequest());
    size_t before = Transcript().size();
    EXPECT_EQ(P2PReinit(), -1);
    Ping();
    EXPECT_EQ(Transcript().size(), before + 1);
}

TEST_F(EngineRequests, RequestTexts)
{
    WriteScript("");
    UINT64 handle = 0;
    P2PChannelStatus status = {};
    struct Case {
        const char* name;
        void (*send)(UINT64* handle, P2PChannelStatus* status);
        const char* text;
    } cases[] = {
        {"init", [](UINT64*, P2PChannelStatus*) { InitAll("pa=ss"); }, kInitText},
        {"init with missing texts",
         [](UINT64*, P2PChannelStatus*) { P2PInitV3(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr); },
         "action=initv3&init_url=(null)&usr=(null)&pws=(null)&cache_path=(null)&http_port=0&delay=0&cache_mode=mix"
         "&key=(null)&appid=(null)"},
        {"add", [](UINT64* h, P2PChannelStatus*) { P2PAddV2("tv=1", -1, -1, h); },
         "action=addv2&chn=tv=1&limit_up=-1&limit_down=-1"},
        {"remove", [](UINT64*, P2PChannelStatus*) { P2PRemove(18446744073709551611ULL); },
         "action=remove&chn=18446744073709551611"},
        {"status", [](UINT64*, P2PChannelStatus* s) { P2PStatus(4294967296ULL, s); }, "action=status&chn=4294967296"},
        {"pause", [](UINT64*, P2PChannelStatus*) { P2PPause(7); }, "action=pause&chn=7"},
        {"resume", [](UINT64*, P2PChannelStatus*) { P2PResume(8); }, "action=resume&chn=8"},
        {"older init", [](UINT64*, P2PChannelStatus*) { P2PInit("auth.example", 8080, "alice", "pa=ss", "k=1", "C:\\cache", 8901, 30); },
         "action=init&auth_ip=auth.example&auth_port=8080&usr=alice&pws=pa=ss&cache_path=C:\\x5Ccache&http_port=8901"
         "&delay=30&cache_mode=mix&key=k=1&appid=(null)"},
        {"uninit", [](UINT64*, P2PChannelStatus*) { P2PUninit(); }, "action=uninit"},
        {"detail", [](UINT64*, P2PChannelStatus*) {
             P2PChannelDetail records[2];
             UINT32 capacity = sizeof records;
             P2PDetail(18446744073709551615ULL, records, &capacity); },
         "action=detail&chn=18446744073709551615"},
        {"buffer", [](UINT64*, P2PChannelStatus*) { UINT64 a, b; P2PBuffer(9, &a, &b); }, "action=buffer&chn=9"},
        {"global", [](UINT64*, P2PChannelStatus*) { UINT64 v[4]; P2PGlobal(v); }, "action=global"},
        {"fetchrc", [](UINT64*, P2PChannelStatus*) {
             P2PRunningChannel records[2];
             UINT32 capacity = sizeof records;
             P2PFetchRC(records, &capacity); },
         "action=fetchrc"},
        {"addr", [](UINT64*, P2PChannelStatus*) {
             char a[16], b[16];
             int x, y;
             P2PAddr("srv=1.example", -3, a, sizeof a, b, sizeof b, &x, &y); },
         "action=addr&server=srv=1.example&port=-3"},
    };
    for (const Case& c : cases) {
        size_t before = Transcript().size();
        c.send(&handle, &status);
        EXPECT_EQ(RequestAfter(before), c.text) << c.name;
    }
    size_t before = Transcript().size();
    WriteScript("quit reply ok");
    EXPECT_EQ(P2PQuit(), 1);
    EXPECT_EQ(RequestAfter(before), "action=quit");
}

struct ReplyCase {
    const char* rule;   // the stand-in's rule for the request
    int result;
};

TEST_F(EngineRequests, InitReplyRules)
{
    const ReplyCase cases[] = {
        {"reply action=initv3&result=0", 0},
        {"reply action=initv3&result=7", 7},
        {"reply action=initv3&result=-3", -3},
        {"reply action=initv3&result=0&extra=1", -1},
        {"reply action=initv3&code=0", -1},
        {"reply result=0&action=initv3", -1},
        {"reply action=initv3&result=", -1},
        {"reply action=initv3&result", -1},
        {"reply action=initv3&result=x", -1},
        {"reply a", -1},
        {"reply ab", -1},
        {"close", -1},
    };
    for (const ReplyCase& c : cases) {
        WriteScript(std::string("initv3 ") + c.rule);
        EXPECT_EQ(InitAll("pa=ss"), c.result) << c.rule;
    }
}

// Only an init reply that meets the rule replaces the stored text; the re-sent init is that
// text byte for byte.
TEST_F(EngineRequests, StoredInitTextIsResentAfterAddAsksForIt)
{
    WriteScript("initv3 reply action=initv3&result=7");
    ASSERT_EQ(InitAll("pa=ss"), 7);
    WriteScript("initv3 reply action=initv3&result=0&third=1");
    ASSERT_EQ(P2PInitV3("other", 1, "bob", "pw", "k", "c", 1, 1, "a", "u"), -1);

    WriteScript(
        "addv2 reply action=addv2&chn=tv&result=-2&handle=0\n"
        "addv2 reply action=addv2&chn=tv&result=0&handle=31\n"
        "initv3 reply action=initv3&result=0");
    UINT64 handle = 0;
    EXPECT_EQ(P2PAddV2("tv", -1, -1, &handle), -2);
    size_t before = Transcript().size();
    EXPECT_EQ(P2PReinit(), 0);
    EXPECT_EQ(RequestAfter(before), kInitText);
    EXPECT_EQ(P2PAddV2("tv", -1, -1, &handle), 0);
    EXPECT_EQ(handle, 31u);

    WriteScript("initv3 reply action=initv3&result=9&x=1");
    EXPECT_EQ(P2PReinit(), -1);
}

TEST_F(EngineRequests, AddReplyRulesAndHandle)
{
    struct Case {
        const char* rule;
        int result;
        UINT64 handle;   // after the call; starts at 555
    } cases[] = {
        {"reply action=addv2&chn=tv&result=0&handle=12345", 0, 12345},
        {"reply action=addv2&chn=tv&result=0&handle=-5", 0, 18446744073709551611ULL},
        {"reply action=addv2&chn=tv&result=0&handle=2147483648", 0, 2147483648ULL},
        {"reply action=addv2&chn=tv&result=0&handle=4294967296", 0, 4294967296ULL},
        {"reply action=addv2&chn=tv&result=-2&handle=77", -2, 77},
        {"reply action=addv2&chn=tv&result=4&handle=78", 4, 78},
        {"reply action=addv2&chn=tv&result=0", -1, 555},
        {"reply action=addv2&chn=tv&result=4&handle=0", 4, 0},
        {"reply action=addv2&chn=tv&result=&handle=79", -1, 79},
        {"reply action=addv2&chn=tv&result=0&handle=", -1, 555},   // a last pair without a value is no pair
        {"reply action=addv2&chn=tv&result=0&handle=&x=1", 0, 0},
        {"reply action=addv2&chn=tv&result=0&handle=zz", 0, 0},
        {"reply action=addv2&chn=tv&result=3&handle&x=1", 3, 0},
        {"reply action=addv2&chn=tv&result=x&handle=&x=1", -1, 0},
        {"reply action=addv2&chn=tv&result=0&handle=18446744073709551616", 0, 0},
        {"close", -1, 555},
    };
    for (const auto& c : cases) {
        WriteScript(std::string("addv2 ") + c.rule);
        UINT64 handle = 555;
        EXPECT_EQ(P2PAddV2("tv", -1, -1, &handle), c.result) << c.rule;
        EXPECT_EQ(handle, c.handle) << c.rule;
    }
}

TEST_F(EngineRequests, RemoveAndPauseReplyRules)
{
    const ReplyCase removes[] = {
        {"reply action=remove&chn=3&result=0", 0},
        {"reply action=remove&chn=3&result=12", 12},
        {"reply action=remove&chn=3&result=0&more=1", 0},
        {"reply action=remove&result=0", -1},
        {"reply action=remove&chn=3&result=", -1},
        {"reply action=remove&chn=3&result&x=1", -1},
        {"close", -1},
    };
    for (const ReplyCase& c : removes) {
        WriteScript(std::string("remove ") + c.rule);
        EXPECT_EQ(P2PRemove(3), c.result) << c.rule;
    }
    const ReplyCase pauses[] = {
        {"reply action=pause&result=0", 0},
        {"reply action=pause&result=6", 6},
        {"reply action=pause&result=0&x=1", -1},
        {"reply action=pause", -1},
    };
    for (const ReplyCase& c : pauses) {
        WriteScript(std::string("pause ") + c.rule);
        EXPECT_EQ(P2PPause(3), c.result) << c.rule;
    }
}

TEST_F(EngineRequests, OlderInitAndAddrReplyRules)
{
    const ReplyCase inits[] = {
        {"reply action=init&result=0", 0},
        {"reply action=init&result=4", 4},
        {"reply action=init&result=0&x=1", -1},
        {"reply action=init&code=0", -1},
        {"reply action=init&result=", -1},
        {"close", -1},
    };
    for (const ReplyCase& c : inits) {
        WriteScript(std::string("init ") + c.rule);
        EXPECT_EQ(P2PInit("a", 1, "u", "p", "k", "c", 1, 1), c.result) << c.rule;
    }

    WriteScript("addr reply action=addr&ip=10.1.2.3&port=81&ip2=10.1.2.4&port2=82");
    char a[16] = "old", b[8] = "old";
    int x = 0, y = 0;
    EXPECT_EQ(P2PAddr("s", 1, a, sizeof a, b, sizeof b, &x, &y), -1);   // 8 characters do not fit in b
    EXPECT_STREQ(b, "old");
    char c[16];
    EXPECT_EQ(P2PAddr("s", 1, a, sizeof a, c, sizeof c, &x, &y), 0);
    EXPECT_STREQ(a, "10.1.2.3");
    EXPECT_STREQ(c, "10.1.2.4");
    EXPECT_EQ(x, 81);
    EXPECT_EQ(y, 82);
    size_t before = Transcript().size();
    EXPECT_EQ(P2PAddr("s&port=9", 1, a, sizeof a, c, sizeof c, &x, &y), -1);
    EXPECT_EQ(P2PInit("a", 1, "u&x=1", "p", "k", "c", 1, 1), -1);
    Ping();
    EXPECT_EQ(Transcript().size(), before + 1);
}

// The running channels are fetched into the terminal's list and each is removed; a list that
// does not fit the 32 records is neither stored nor removed.
TEST_F(EngineRequests, RemoveAllRunningRemovesEachFetchedChannel)
{
    WriteScript(
        "fetchrc reply action=fetchrc&list={{5,1},{4294967296,0}}\n"
        "remove reply action=remove&chn={chn}&result=0");
    size_t before = Transcript().size();
    EXPECT_EQ(P2PRemoveAllRunning(), 0);
    std::vector<std::string> lines = WaitTranscript(before + 2);
    ASSERT_GE(lines.size(), before + 3);
    EXPECT_EQ(lines[before], "action=fetchrc");
    EXPECT_EQ(lines[before + 1], "action=remove&chn=5");
    EXPECT_EQ(lines[before + 2], "action=remove&chn=4294967296");
    P2PRunningChannel stored[P2P_RUNNING_CHANNELS];
    s_terminal->RunningChannels(stored);
    EXPECT_EQ(stored[0].channel, 5u);
    EXPECT_EQ(stored[0].flag, 1);
    EXPECT_EQ(stored[1].channel, 4294967296ULL);
    EXPECT_EQ(stored[2].channel, 0u);

    std::string list = "{";
    for (int i = 0; i < 33; ++i)
        list += (i ? ",{" : "{") + std::to_string(i + 100) + ",1}";
    WriteScript("fetchrc reply action=fetchrc&list=" + list + "}");
    before = Transcript().size();
    EXPECT_EQ(P2PRemoveAllRunning(), 528);
    Ping();
    EXPECT_EQ(Transcript().size(), before + 2);
    s_terminal->RunningChannels(stored);
    EXPECT_EQ(stored[0].channel, 5u);

    WriteScript("fetchrc close");
    EXPECT_EQ(P2PRemoveAllRunning(), -1);
}

TEST_F(EngineRequests, StatusReplyRulesAndRecord)
{
    struct Case {
        const char* rule;
        int result;
        P2PChannelStatus after;   // the record starts as {9, 9, 9, 9, 9, 9}
    } cases[] = {
        {"reply action=status&chn={chn}&info=[0,20480,1,100,200,7]", 0, {0, 7, 20480, 1, 100, 200}},
        {"reply action=status&chn={chn}&info=[3,4096]", 3, {3, 9, 4096, 9, 9, 9}},
        {"reply action=status&chn={chn}&info=[-2", -2, {-2, 9, 9, 9, 9, 9}},
        {"reply action=status&chn=6&info=[0,20480,1,100,200,7]", -1, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info=[0,20480,x,100", 0, {0, 9, 20480, 9, 9, 9}},
        // No number read: the record stays and its result is returned.
        {"reply action=status&chn={chn}&s=[]", 9, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info=&x=1", 9, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info=[", 9, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info=7", 9, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info=[x,1", 9, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info&x=1", 9, {9, 9, 9, 9, 9, 9}},
        // A last pair without a value is no pair: two pairs are too few.
        {"reply action=status&chn={chn}&info=", -1, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}&info", -1, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn={chn}", -1, {9, 9, 9, 9, 9, 9}},
        {"reply act=status&chn={chn}&info=[0,1,1,1,1,1]", -1, {9, 9, 9, 9, 9, 9}},
        {"reply action=status&chn=&info=[0,1,1,1,1,1]", -1, {9, 9, 9, 9, 9, 9}},
        {"close", -1, {9, 9, 9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        WriteScript(std::string("status ") + c.rule);
        P2PChannelStatus status = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(P2PStatus(5, &status), c.result) << c.rule;
        EXPECT_EQ(status.result, c.after.result) << c.rule;
        EXPECT_EQ(status.speed, c.after.speed) << c.rule;
        EXPECT_EQ(status.value3, c.after.value3) << c.rule;
        EXPECT_EQ(status.value4, c.after.value4) << c.rule;
        EXPECT_EQ(status.value5, c.after.value5) << c.rule;
        EXPECT_EQ(status.value6, c.after.value6) << c.rule;
    }
}

TEST_F(EngineRequests, ExchangeResultIsReplyBytesMinusOne)
{
    struct Case {
        const char* rule;
        int result;
    } cases[] = {
        {"reply 0123456789", 9},
        {"reply x", 0},
        {"close", -1},
        {"trickle 5 action=quit&result=0", 19},
        {"oversized 1024", 1023},
        {"oversized 4096", 4095},
        {"oversized 8191", 8190},
        {"oversized 8192", -1},
        {"oversized 100000", -1},
        {"delay 300 late", 3},
    };
    for (const auto& c : cases) {
        WriteScript(std::string("quit ") + c.rule);
        EXPECT_EQ(P2PQuit(), c.result) << c.rule;
    }
    // Multiples of the chunk size come back as exactly the bytes sent.
    WriteScript("quit oversized 3072");
    std::vector<char> reply(P2P_REPLY_BUFFER, '\x01');
    ASSERT_EQ(P2PSendRequest("action=quit", 11, reply.data()), 3071);
    EXPECT_EQ(std::string(reply.data()), "a=" + std::string(3070, 'x'));
    // A failed exchange leaves the buffer as it was.
    WriteScript("quit oversized 9000");
    std::vector<char> untouched(P2P_REPLY_BUFFER, '\x01');
    EXPECT_EQ(P2PSendRequest("action=quit", 11, untouched.data()), -1);
    EXPECT_EQ(untouched[0], '\x01');
    EXPECT_EQ(untouched[P2P_REPLY_BUFFER - 1], '\x01');
}

TEST_F(EngineRequests, UnsafeOrOverlongRequestsMakeNoConnection)
{
    WriteScript("* reply action=x&result=0&a=0&b=0");
    UINT64 handle = 0;
    std::string longPath(400, 'p');
    struct Case {
        const char* name;
        int (*send)(UINT64* handle, const std::string& longText);
    } refused[] = {
        {"channel id with &", [](UINT64* h, const std::string&) { return P2PAddV2("tv&chn=9", -1, -1, h); }},
        {"channel id with newline", [](UINT64* h, const std::string&) { return P2PAddV2("tv\n", -1, -1, h); }},
        {"channel id with tab", [](UINT64* h, const std::string&) { return P2PAddV2("t\tv", -1, -1, h); }},
        {"password with &", [](UINT64*, const std::string&) { return InitAll("p&usr=root"); }},
        {"user with control", [](UINT64*, const std::string&) {
             return P2PInitV3("u", 1, "al\x01ice", "p", "k", "c", 1, 1, "a", "u"); }},
        {"url with &", [](UINT64*, const std::string&) { return P2PInitV3("a&b", 1, "u", "p", "k", "c", 1, 1, "a", "u"); }},
        {"key with DEL", [](UINT64*, const std::string&) { return P2PInitV3("a", 1, "u", "p", "k\x7f", "c", 1, 1, "a", "u"); }},
        {"appid with CR", [](UINT64*, const std::string&) { return P2PInitV3("a", 1, "u", "p", "k", "c", 1, 1, "a\r", "u"); }},
        {"long init", [](UINT64*, const std::string& t) { return P2PInitV3("a", 1, "u", "p", "k", t.c_str(), 1, 1, "a", "u"); }},
        {"long add", [](UINT64* h, const std::string& t) { return P2PAddV2(t.c_str(), -1, -1, h); }},
    };
    for (const Case& c : refused) {
        size_t before = Transcript().size();
        EXPECT_EQ(c.send(&handle, longPath), -1) << c.name;
        Ping();
        EXPECT_EQ(Transcript().size(), before + 1) << c.name;
    }
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    std::string text384(384, 'q');
    size_t before = Transcript().size();
    EXPECT_EQ(P2PSendRequest(text384.c_str(), 384, reply.data()), -1);
    Ping();
    EXPECT_EQ(Transcript().size(), before + 1);

    // 383 bytes is the longest text that travels; texts for the other sides of the server
    // ('=' and bytes above 0x7F) go as they stand.
    std::string id383(383 - strlen("action=addv2&chn=&limit_up=-1&limit_down=-1"), 'i');
    before = Transcript().size();
    EXPECT_EQ(P2PAddV2(id383.c_str(), -1, -1, &handle), 0);
    EXPECT_EQ(RequestAfter(before), "action=addv2&chn=" + id383 + "&limit_up=-1&limit_down=-1");
    before = Transcript().size();
    EXPECT_EQ(P2PAddV2("k=v\xe9", -1, -1, &handle), 0);
    EXPECT_EQ(RequestAfter(before), "action=addv2&chn=k=v\xe9&limit_up=-1&limit_down=-1");
}

// The log file stays empty: no request text, password or key reaches it.
TEST_F(EngineRequests, LogStaysEmpty)
{
    WriteScript("initv3 reply action=initv3&result=0");
    EXPECT_EQ(InitAll("secret-pw"), 0);
    std::string log = "missing";
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    ASSERT_TRUE(kvxtest::ReadFileBytes(CString(cwd) + L"\\p2pTerminal.log", &log));
    EXPECT_EQ(log, "");
}

// The engine's local stream: the stand-in serves it on the init request's http_port.
TEST_F(EngineRequests, StandInServesHttpStreamAfterInit)
{
    int httpPort = FreePort();
    WriteScript("initv3 reply action=initv3&result=0");
    ASSERT_EQ(P2PInitV3("a", 1, "u", "p", "k", "c", httpPort, 1, "a", "u"), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(httpPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char get[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(s, get, sizeof get - 1, 0);
    std::string got;
    char chunk[4096];
    while (got.size() < 200000) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        got.append(chunk, static_cast<size_t>(n));
    }
    closesocket(s);
    EXPECT_EQ(got.compare(0, 15, "HTTP/1.0 200 OK"), 0);
    EXPECT_GE(got.size(), 200000u);
}

}  // namespace
