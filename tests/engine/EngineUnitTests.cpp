// Frames, reply pairs and the command queue, without an engine.
#include "engine/P2PCommandQueue.h"
#include "engine/P2PTransport.h"

#include "OpensslVectors.h"

#include <gtest/gtest.h>

#include <process.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* data, int length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string FrameHex(const std::string& text)
{
    unsigned char frame[4 + 400] = {};
    int n = P2PBuildFrame(text.data(), static_cast<int>(text.size()), frame);
    return n < 0 ? std::string("refused") : Hex(frame, n);
}

TEST(EngineFrame, QuitFrameWithDefaultKey)
{
    P2PSetRequestKey(P2P_DEFAULT_REQUEST_KEY);
    EXPECT_EQ(FrameHex("action=quit"), "000000105e99ca4c7ced99ac9cab2effccbd3c6b");
}

TEST(EngineFrame, FramesEqualOpensslCommandLine)
{
    P2PSetRequestKey(P2P_DEFAULT_REQUEST_KEY);
    int checked = 0;
    for (const OpensslVector* v = kOpensslVectors; v->text; ++v, ++checked) {
        std::string text = v->text;
        size_t cipherLength = strlen(v->cipherHex) / 2;
        char length[9];
        snprintf(length, sizeof length, "%08zx", cipherLength);
        EXPECT_EQ(FrameHex(text), std::string(length) + v->cipherHex) << text;
    }
    EXPECT_GE(checked, 5) << "the openssl command line was not found at configure time";
}

TEST(EngineFrame, LengthsAndLimit)
{
    P2PSetRequestKey(P2P_DEFAULT_REQUEST_KEY);
    struct Case {
        size_t textLength;
        int frameLength;
    } cases[] = {{0, 20}, {15, 20}, {16, 36}, {31, 36}, {32, 52}, {383, 388}, {384, -1}, {1000, -1}};
    for (const Case& c : cases) {
        std::string text(c.textLength, 'k');
        unsigned char frame[1100] = {};
        int n = P2PBuildFrame(text.data(), static_cast<int>(text.size()), frame);
        EXPECT_EQ(n, c.frameLength) << c.textLength;
        if (n > 0) {
            UINT32 l = (UINT32(frame[0]) << 24) | (UINT32(frame[1]) << 16) | (UINT32(frame[2]) << 8) | frame[3];
            EXPECT_EQ(l, static_cast<UINT32>(n - 4));
        }
    }
}

TEST(EngineFrame, KeySettingChangesFrameAndRoundTrips)
{
    const unsigned char other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    P2PSetRequestKey(other);
    unsigned char frame[64] = {};
    int n = P2PBuildFrame("action=quit", 11, frame);
    P2PSetRequestKey(P2P_DEFAULT_REQUEST_KEY);
    ASSERT_EQ(n, 20);
    EXPECT_NE(Hex(frame, n), "000000105e99ca4c7ced99ac9cab2effccbd3c6b");
    unsigned char plain[64] = {};
    int plainLength = 0;
    ASSERT_EQ(P2PDecrypt(frame + 4, 16, plain, &plainLength, other, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), plainLength), "action=quit");
    // A wrong key does not decipher into the text.
    int badLength = 0;
    int bad = P2PDecrypt(frame + 4, 16, plain, &badLength, P2P_DEFAULT_REQUEST_KEY, 16);
    EXPECT_TRUE(bad != 0 || std::string(reinterpret_cast<char*>(plain), badLength) != "action=quit");
}

TEST(EngineFrame, KeySettingFromConfFile)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring conf = std::wstring(temp) + L"kvx-engine-key-test.conf";
    unsigned char key[16];
    WritePrivateProfileStringW(L"section1", L"request_key", L"000102030405060708090a0b0c0d0eFF", conf.c_str());
    EXPECT_TRUE(P2PReadRequestKeySetting(conf.c_str(), key));
    EXPECT_EQ(Hex(key, 16), "000102030405060708090a0b0c0d0eff");
    WritePrivateProfileStringW(L"section1", L"request_key", L"00010203", conf.c_str());
    EXPECT_FALSE(P2PReadRequestKeySetting(conf.c_str(), key));
    EXPECT_EQ(Hex(key, 16), "3c71e8d4f29b06a7e5d1c84b7f03a96e");
    WritePrivateProfileStringW(L"section1", L"request_key", nullptr, conf.c_str());
    EXPECT_FALSE(P2PReadRequestKeySetting(conf.c_str(), key));
    EXPECT_EQ(Hex(key, 16), "3c71e8d4f29b06a7e5d1c84b7f03a96e");
    DeleteFileW(conf.c_str());
}

// (key, value) with "-" for an absent value.
std::string Pairs(const std::string& reply)
{
    std::vector<char> buffer(reply.begin(), reply.end());
    buffer.push_back('\0');
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(buffer.data(), pairs);
    std::string out;
    for (const P2PReplyPair& p : pairs)
        out += std::string("(") + p.key + "," + (p.value ? p.value : "-") + ")";
    return out;
}

TEST(EngineReplyPairs, Table)
{
    struct Case {
        const char* reply;
        const char* pairs;
    } cases[] = {
        {"a=1&b=2", "(a,1)(b,2)"},
        {"a=&b=2", "(a,)(b,2)"},
        {"a&b=2", "(a,-)(b,2)"},
        {"a=1&b=", "(a,1)"},
        {"a=1&b", "(a,1)"},
        {"a=1=2&b=3", "(a,2)(b,3)"},
        {"a=1&&b=2", "(a,1)(,-)(b,2)"},
        {"", ""},
        {"action=initv3&result=0", "(action,initv3)(result,0)"},
        {"action=status&chn=5&x=", "(action,status)(chn,5)"},
        {"=1", ""},
        {"a=1&", "(a,1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pairs(c.reply), c.pairs) << c.reply;
}

TEST(EngineNumbers, ReadersTable)
{
    struct IntCase {
        const char* text;
        bool ok;
        int value;
    } ints[] = {{"0", true, 0}, {" 7", true, 7}, {"-2", true, -2}, {"+3x", true, 3}, {"", false, 0},
                {"x1", false, 0}, {"-", false, 0}, {"2147483647", true, 2147483647},
                {"-2147483648", true, INT_MIN}, {"2147483648", false, 0}};
    for (const IntCase& c : ints) {
        int v = 12345;
        EXPECT_EQ(P2PReadInt(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct U64Case {
        const char* text;
        bool ok;
        UINT64 value;
    } u64s[] = {{"12345", true, 12345},
                {"-5", true, 18446744073709551611ULL},
                {"2147483648", true, 2147483648ULL},
                {"4294967296", true, 4294967296ULL},
                {"18446744073709551615", true, 18446744073709551615ULL},
                {"18446744073709551616", false, 0},
                {"", false, 0},
                {"abc", false, 0}};
    for (const U64Case& c : u64s) {
        UINT64 v = 99;
        EXPECT_EQ(P2PReadUInt64(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

P2PCommand Command(INT32 code, UINT64 channel)
{
    P2PCommand c;
    memset(&c, 0, sizeof c);
    c.code = code;
    c.channel = channel;
    return c;
}

TEST(EngineQueue, TakesCommandsInPushOrderWithSequence)
{
    CP2PCommandQueue queue;
    queue.Push(Command(P2P_CMD_STATUS, 10));
    queue.Push(Command(P2P_CMD_CHANNEL_LIST, 1));
    P2PCommand c;
    queue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_STATUS);
    EXPECT_EQ(c.channel, 10u);
    EXPECT_EQ(c.sequence, 1);
    queue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_CHANNEL_LIST);
    EXPECT_EQ(c.sequence, 2);
}

struct WaitingPop {
    CP2PCommandQueue* queue;
    P2PCommand first;
    P2PCommand second;
};

unsigned __stdcall PopTwice(void* argument)
{
    WaitingPop* w = static_cast<WaitingPop*>(argument);
    w->queue->PopOrWait(w->first);
    w->queue->PopOrWait(w->second);
    return 0;
}

TEST(EngineQueue, EmptyQueueWaitsForThePush)
{
    CP2PCommandQueue queue;
    WaitingPop w = {&queue, {}, {}};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PopTwice, &w, 0, nullptr));
    ASSERT_TRUE(thread);
    // Nothing pushed: the taker stays blocked on the event.
    EXPECT_EQ(WaitForSingleObject(thread, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    queue.Push(Command(P2P_CMD_STATUS, 42));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
    // The wait gives the zero command; the next take finds the pushed one.
    EXPECT_EQ(w.first.code, P2P_CMD_NONE);
    EXPECT_EQ(w.second.code, P2P_CMD_STATUS);
    EXPECT_EQ(w.second.channel, 42u);
}

TEST(EngineQueue, PushFunctionsBuildTheirCommands)
{
    P2PChannelStatus status = {};
    P2PQueueStatus(0x1122334455667788ULL, &status);
    P2PQueueChannelList();
    P2PCommand c;
    g_commandQueue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_STATUS);
    EXPECT_EQ(c.channel, 0x1122334455667788ULL);
    EXPECT_EQ(c.record, &status);
    EXPECT_EQ(c.capacity, nullptr);
    for (INT32 r : c.reserve)
        ASSERT_EQ(r, 0);
    g_commandQueue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_CHANNEL_LIST);
    EXPECT_EQ(c.channel, 1u);
    EXPECT_EQ(c.callback, &AppendChannelToFile);
    EXPECT_EQ(c.capacity, nullptr);
    EXPECT_EQ(P2PFetchChannelList(1, AppendChannelToFile, nullptr), 0);
}

TEST(EngineQueue, DetailAndRunningChannelCommandsCarryTheirRooms)
{
    P2PQueueDetail(12);
    P2PQueueFetchRC(0x55667788u, 0x11223344u);
    P2PQueueFetchRCChannel(0x0102030405060708ULL);
    P2PQueueGlobal();
    P2PCommand c;
    g_commandQueue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_DETAIL);
    EXPECT_EQ(c.channel, 12u);
    EXPECT_EQ(c.record, g_commandQueue.DetailBuffer());
    EXPECT_EQ(c.capacity, g_commandQueue.DetailCapacity());
    EXPECT_EQ(*g_commandQueue.DetailCapacity(), 6600u);
    g_commandQueue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_FETCHRC);
    EXPECT_EQ(c.channel, 0x1122334455667788ULL);
    EXPECT_EQ(c.record, nullptr);
    g_commandQueue.PopOrWait(c);
    EXPECT_EQ(c.channel, 0x0102030405060708ULL);
    EXPECT_EQ(*g_commandQueue.FetchRCCapacity(), 512u);
    g_commandQueue.PopOrWait(c);
    EXPECT_EQ(c.code, P2P_CMD_GLOBAL);
    EXPECT_EQ(c.channel, 0u);
    for (INT32 r : c.reserve)
        ASSERT_EQ(r, 0);
}

}  // namespace
