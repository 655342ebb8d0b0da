// The reply readers of the detail, buffer, global, running-channel and addr requests.
#include "engine/P2PRequests.h"
#include "engine/P2PTransport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The reply as the transport hands it on: in a buffer of its size, r = bytes - 1.
struct Reply {
    std::vector<char> bytes;
    int r;
    explicit Reply(const std::string& text) : bytes(P2P_REPLY_BUFFER, '\0'), r(static_cast<int>(text.size()) - 1)
    {
        memcpy(bytes.data(), text.data(), text.size());
    }
    char* Data() { return bytes.data(); }
};

std::string DetailItems(int count)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? ",[n" : "[n") + std::to_string(i) + ",1,2,3,4,5]";
    return list + "]";
}

TEST(EngineReaders, DetailReplies)
{
    struct Case {
        const char* reply;
        UINT32 capacity;
        int result;
        UINT32 capacityAfter;
        int items;   // records compared with the expected two below
    } cases[] = {
        {"action=detail&chn=9&n=2&list=[[one,1,2,3,4,5],[two,6,7,8,9,10]]", 6600, 0, 176, 2},
        {"action=detail&chn=9&n=2&list=[[one,1,2,3,4,5],[two,6,7,8,9,10]]", 176, 0, 176, 2},
        {"action=detail&chn=9&n=2&list=[[one,1,2,3,4,5],[two,6,7,8,9,10]]", 175, 176, 175, 0},
        {"action=detail&chn=9&n=1&list=[[one,1,2,3,4,5]]", 88, 0, 88, 1},
        {"action=detail&chn=8&n=1&list=[[one,1,2,3,4,5]]", 88, -1, 88, 0},
        {"action=detail&chn=&n=1&list=[[one,1,2,3,4,5]]", 88, -1, 88, 0},
        {"action=detail&chn=9&list=[[one,1,2,3,4,5]]", 88, -1, 88, 0},
        {"action=detail&chn=9&n=1&list=", 88, -1, 88, 0},
        {"a", 88, -1, 88, 0},
        {"", 88, -1, 88, 0},
    };
    for (const Case& c : cases) {
        Reply reply(c.reply);
        P2PChannelDetail records[3];
        memset(records, 0x5A, sizeof records);
        UINT32 capacity = c.capacity;
        EXPECT_EQ(P2PReadDetailReply(reply.Data(), reply.r, 9, records, &capacity), c.result) << c.reply;
        EXPECT_EQ(capacity, c.capacityAfter) << c.reply;
        if (c.items >= 1) {
            EXPECT_STREQ(records[0].name, "one");
            EXPECT_EQ(records[0].value2, 1u);
            EXPECT_EQ(records[0].value3, 2u);
            EXPECT_EQ(records[0].value4, 3u);
            EXPECT_EQ(records[0].value5, 4u);
            EXPECT_EQ(records[0].value6, 5u);
        } else {
            EXPECT_EQ(records[0].value2, 0x5A5A5A5Au) << c.reply;
        }
        if (c.items >= 2) {
            EXPECT_STREQ(records[1].name, "two");
            EXPECT_EQ(records[1].value6, 10u);
            EXPECT_EQ(records[1].value4, 8u);
        } else {
            EXPECT_EQ(records[1].value2, 0x5A5A5A5Au) << c.reply;
        }
        EXPECT_EQ(records[2].value2, 0x5A5A5A5Au) << c.reply;
    }
}

// 75 items fill the queue's 6600 bytes; one more asks for 6688. A name of more than 59
// characters is cut; fields the item does not give keep their values.
TEST(EngineReaders, DetailCapacityAndLongNames)
{
    std::vector<P2PChannelDetail> records(76);
    UINT32 capacity = 6600;
    Reply full("action=detail&chn=9&n=75&list=" + DetailItems(75));
    EXPECT_EQ(P2PReadDetailReply(full.Data(), full.r, 9, records.data(), &capacity), 0);
    EXPECT_EQ(capacity, 6600u);
    EXPECT_STREQ(records[74].name, "n74");
    EXPECT_EQ(records[74].value6, 5u);

    Reply over("action=detail&chn=9&n=76&list=" + DetailItems(76));
    capacity = 6600;
    EXPECT_EQ(P2PReadDetailReply(over.Data(), over.r, 9, records.data(), &capacity), 6688);
    EXPECT_EQ(capacity, 6600u);

    std::string longName(80, 'L');
    Reply cut("action=detail&chn=9&n=2&list=[[" + longName + ",1,2,3,4,5],[short,7]]");
    memset(records.data(), 0x11, sizeof(P2PChannelDetail) * 2);
    capacity = 176;
    EXPECT_EQ(P2PReadDetailReply(cut.Data(), cut.r, 9, records.data(), &capacity), 0);
    EXPECT_EQ(std::string(records[0].name), std::string(59, 'L'));
    EXPECT_EQ(records[0].value2, 1u);
    EXPECT_EQ(records[0].value6, 5u);
    EXPECT_STREQ(records[1].name, "short");
    EXPECT_EQ(records[1].value2, 7u);
    EXPECT_EQ(records[1].value3, 0x11111111u);
}

TEST(EngineReaders, BufferAndGlobalReplies)
{
    struct BufferCase {
        const char* reply;
        int r;   // -2: the text's own
        int result;
        UINT64 first, second;   // start at 1, 2
    } buffers[] = {
        {"action=buffer&chn=9&a=100&b=18446744073709551615", -2, 0, 100, 18446744073709551615ULL},
        {"action=buffer&chn=9&a=0&b=7&c=1", -2, 0, 0, 7},
        {"action=buffer&chn=9&a=100", -2, -1, 1, 2},
        {"action=buffer&chn=8&a=100&b=5", -2, -1, 1, 2},
        {"action=buffer&chn=9&a=&b=5", -2, -1, 1, 2},
        {"action=buffer&chn=9&a=3&b=x", -2, -1, 1, 2},
        {"action=buffer&chn=9&a=100&b=5", -1, -1, 1, 2},
    };
    for (const BufferCase& c : buffers) {
        Reply reply(c.reply);
        UINT64 first = 1, second = 2;
        EXPECT_EQ(P2PReadBufferReply(reply.Data(), c.r == -2 ? reply.r : c.r, 9, &first, &second), c.result) << c.reply;
        EXPECT_EQ(first, c.first) << c.reply;
        EXPECT_EQ(second, c.second) << c.reply;
    }
    struct GlobalCase {
        const char* reply;
        int result;
        UINT64 values[4];   // start at 9
    } globals[] = {
        {"action=global&a=1&b=2&c=3&d=4294967296", 0, {1, 2, 3, 4294967296ULL}},
        {"action=global&a=1&b=2&c=3&d=4&e=5", 0, {1, 2, 3, 4}},
        {"action=global&a=1&b=2&c=3", -1, {9, 9, 9, 9}},
        {"action=global&a=1&b=2&c=&d=4", -1, {9, 9, 9, 9}},
        {"action=global&a=1&b&c=3&d=4", -1, {9, 9, 9, 9}},
        {"a", -1, {9, 9, 9, 9}},
    };
    for (const GlobalCase& c : globals) {
        Reply reply(c.reply);
        UINT64 values[4] = {9, 9, 9, 9};
        EXPECT_EQ(P2PReadGlobalReply(reply.Data(), reply.r, values), c.result) << c.reply;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], c.values[i]) << c.reply << " value " << i;
    }
}

TEST(EngineReaders, FetchRCReplies)
{
    struct Case {
        const char* reply;
        UINT32 capacity;
        int result;
        UINT32 capacityAfter;
        int records;   // records read, compared with {5,1}, {4294967296,0}, {7,1}
    } cases[] = {
        {"action=fetchrc&list={{5,3},{4294967296,0},{7,-1}}", 512, 0, 48, 3},
        {"action=fetchrc&list={{5,3},{4294967296,0},{7,-1}}", 48, 0, 48, 3},
        {"action=fetchrc&list={{5,3},{4294967296,0},{7,-1}}", 47, 48, 47, 0},
        {"action=fetchrc&list={{5,1}}&more=1", 512, 0, 16, 1},
        {"action=fetchrc&list={}", 512, 0, 0, 0},
        {"action=fetchrc&list={}", 0, 0, 0, 0},
        {"action=fetchrc&list={{5,1},{x,0}}", 512, -1, 512, 0},
        {"action=fetchrc&list={{5,1},{6}}", 512, -1, 512, 0},
        {"action=fetchrc&list={{5,1}", 512, -1, 512, 0},
        {"action=fetchrc&list={{5,1}},x},", 512, -1, 512, 0},
        {"action=fetchrc&list=&x=1", 512, -1, 512, 0},
        {"action=fetchrc&list=}", 512, -1, 512, 0},
        {"action=fetchrc", 512, -1, 512, 0},
        {"a", 512, -1, 512, 0},
    };
    const P2PRunningChannel expected[] = {{5, 1}, {4294967296ULL, 0}, {7, 1}};
    for (const Case& c : cases) {
        Reply reply(c.reply);
        P2PRunningChannel records[4];
        memset(records, 0x5A, sizeof records);
        UINT32 capacity = c.capacity;
        EXPECT_EQ(P2PReadFetchRCReply(reply.Data(), reply.r, records, &capacity), c.result) << c.reply;
        EXPECT_EQ(capacity, c.capacityAfter) << c.reply;
        for (int i = 0; i < 4; ++i) {
            if (i < c.records) {
                EXPECT_EQ(records[i].channel, expected[i].channel) << c.reply;
                EXPECT_EQ(records[i].flag, expected[i].flag) << c.reply;
            } else {
                EXPECT_EQ(records[i].channel, 0x5A5A5A5A5A5A5A5AULL) << c.reply << " record " << i;
            }
        }
    }
    // 32 records fill the terminal's list; 33 ask for 528 bytes.
    std::string list = "{";
    for (int i = 0; i < 33; ++i)
        list += (i ? ",{" : "{") + std::to_string(i + 100) + ",1}";
    list += "}";
    P2PRunningChannel records[33] = {};
    UINT32 capacity = 512;
    Reply over("action=fetchrc&list=" + list);
    EXPECT_EQ(P2PReadFetchRCReply(over.Data(), over.r, records, &capacity), 528);
    EXPECT_EQ(records[0].channel, 0u);
    capacity = 528;
    Reply fits("action=fetchrc&list=" + list);
    EXPECT_EQ(P2PReadFetchRCReply(fits.Data(), fits.r, records, &capacity), 0);
    EXPECT_EQ(records[32].channel, 132u);
}

TEST(EngineReaders, AddrReplies)
{
    struct Case {
        const char* reply;
        size_t room;   // of both texts
        int result;
        const char* text1;
        int number2;
        const char* text3;
        int number4;
    } cases[] = {
        {"action=addr&ip=10.0.0.1&port=80&ip2=10.0.0.2&port2=-8", 16, 0, "10.0.0.1", 80, "10.0.0.2", -8},
        {"action=addr&ip=10.0.0.1&port=80&ip2=&port2=8&x=1", 16, 0, "10.0.0.1", 80, "", 8},
        {"action=addr&ip=123456789012345&port=1&ip2=b&port2=2", 16, 0, "123456789012345", 1, "b", 2},
        {"action=addr&ip=1234567890123456&port=1&ip2=b&port2=2", 16, -1, "old", 5, "old", 5},
        {"action=addr&ip=a&port=1&ip2=b", 16, -1, "old", 5, "old", 5},
        {"action=addr&ip=a&port=&ip2=b&port2=2", 16, -1, "old", 5, "old", 5},
        {"action=addr&ip=a&port=1&ip2=b&port2=x", 16, -1, "old", 5, "old", 5},
        {"a", 16, -1, "old", 5, "old", 5},
    };
    for (const Case& c : cases) {
        Reply reply(c.reply);
        char text1[32] = "old", text3[32] = "old";
        memset(text1 + 4, 0x5A, sizeof text1 - 4);
        memset(text3 + 4, 0x5A, sizeof text3 - 4);
        int number2 = 5, number4 = 5;
        EXPECT_EQ(P2PReadAddrReply(reply.Data(), reply.r, text1, c.room, text3, c.room, &number2, &number4), c.result)
            << c.reply;
        EXPECT_STREQ(text1, c.text1) << c.reply;
        EXPECT_STREQ(text3, c.text3) << c.reply;
        EXPECT_EQ(number2, c.number2) << c.reply;
        EXPECT_EQ(number4, c.number4) << c.reply;
        EXPECT_EQ(text1[c.room], '\x5A') << c.reply;
        EXPECT_EQ(text3[c.room], '\x5A') << c.reply;
    }
}

}  // namespace
