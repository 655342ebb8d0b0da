// Mutated replies through every reply reader and the pair parser: no crash, no read or write
// outside the reply, and every result either -1 or a number the reply really holds.
#include "engine/P2PRequests.h"
#include "engine/P2PTransport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kSeeds[] = {
    "action=initv3&result=0",
    "action=initv3&result=-7",
    "action=addv2&chn=abc&result=0&handle=4294967296",
    "action=addv2&chn=abc&result=-2&handle=-5",
    "action=remove&chn=12&result=0",
    "action=pause&result=3",
    "action=status&chn=77&info=[0,20480,1,100,200,7]",
    "action=status&chn=77&info=[5,1",
    "a=1=2&b=3&&c&=",
    "action=detail&chn=77&n=2&list=[[one,1,2,3,4,5],[two,6,7,8,9,10]]",
    "action=buffer&chn=77&a=100&b=18446744073709551615",
    "action=global&a=1&b=2&c=3&d=4294967296",
    "action=fetchrc&list={{5,3},{4294967296,0},{7,-1}}",
    "action=addr&ip=10.0.0.1&port=80&ip2=10.0.0.2&port2=-8",
};

const char kAlphabet[] = "=&[]{},-+0123456789 ax\0";

std::string Mutate(std::mt19937& rng, std::string text)
{
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < steps; ++i) {
        size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        switch (rng() % 6) {
        case 0:
            if (at < text.size())
                text[at] = c;
            break;
        case 1:
            text.insert(text.begin() + static_cast<long>(at), c);
            break;
        case 2:
            if (at < text.size())
                text.erase(at, 1 + rng() % 3);
            break;
        case 3:
            text.resize(at);
            break;
        case 4:
            text += text.substr(at);
            break;
        default:
            text.insert(at, std::to_string(static_cast<INT64>(rng()) * static_cast<INT64>(rng() % 3 ? 1 : -1000000)));
            break;
        }
        if (text.size() > 4000)
            text.resize(4000);
    }
    return text;
}

// The numbers the reply text holds: the digits from any digit on (the status item is read from
// its second character, so "[77" holds 7 as well), and its negative when a '-' stands right before.
struct Held {
    bool negative;
    unsigned long long magnitude;
};

std::vector<Held> HeldNumbers(const std::string& reply)
{
    std::vector<Held> numbers;
    for (size_t i = 0; i < reply.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(reply[i])))
            continue;
        errno = 0;
        unsigned long long m = strtoull(reply.c_str() + i, nullptr, 10);
        if (errno == 0)
            numbers.push_back({i > 0 && reply[i - 1] == '-', m});
    }
    return numbers;
}

bool Holds(const std::string& reply, long long value)
{
    for (const Held& h : HeldNumbers(reply)) {
        if ((h.negative && value == -static_cast<long long>(h.magnitude)) ||
            (value >= 0 && static_cast<unsigned long long>(value) == h.magnitude))
            return true;
    }
    return false;
}

bool HoldsHandle(const std::string& reply, UINT64 handle)
{
    for (const Held& h : HeldNumbers(reply)) {
        if ((h.negative && handle == 0 - h.magnitude) || handle == h.magnitude)
            return true;
    }
    return false;
}

// A reply in a buffer of the transport's size, with guard bytes behind its terminator.
struct Buffer {
    std::vector<char> bytes;
    explicit Buffer(const std::string& text) : bytes(P2P_REPLY_BUFFER, '\x5A')
    {
        size_t n = strnlen(text.c_str(), text.size());
        memcpy(bytes.data(), text.data(), n);
        bytes[n] = '\0';
    }
    char* Data() { return bytes.data(); }
    bool GuardIntact(size_t textLength) const
    {
        for (size_t i = textLength + 1; i < bytes.size(); ++i) {
            if (bytes[i] != '\x5A')
                return false;
        }
        return true;
    }
};

TEST(EngineFuzz, MutatedRepliesGiveMinusOneOrHeldValues)
{
    std::mt19937 rng(20261215);
    const int rounds = 100000;
    for (int round = 0; round < rounds; ++round) {
        std::string mutated = Mutate(rng, kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])]);
        std::string reply(mutated.c_str());  // what the transport hands on: up to a zero byte
        int r = static_cast<int>(reply.size()) - 1;

        {
            Buffer b(reply);
            int result = P2PReadInitReply(b.Data(), r);
            ASSERT_TRUE(result == -1 || Holds(reply, result)) << reply;
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
        {
            Buffer b(reply);
            UINT64 handle = 0xABCDEF;
            int result = P2PReadAddReply(b.Data(), r, &handle);
            ASSERT_TRUE(result == -1 || Holds(reply, result)) << reply;
            ASSERT_TRUE(handle == 0xABCDEF || handle == 0 || HoldsHandle(reply, handle)) << reply;
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
        {
            Buffer b(reply);
            int result = P2PReadRemoveReply(b.Data(), r);
            ASSERT_TRUE(result == -1 || Holds(reply, result)) << reply;
        }
        {
            Buffer b(reply);
            int result = P2PReadPauseReply(b.Data(), r);
            ASSERT_TRUE(result == -1 || Holds(reply, result)) << reply;
        }
        {
            Buffer b(reply);
            P2PChannelStatus status = {};
            status.result = -99999;
            int result = P2PReadStatusReply(b.Data(), r, 77, &status);
            ASSERT_TRUE(result == -1 || result == -99999 || Holds(reply, result)) << reply;
            ASSERT_TRUE(result == -1 || status.result == result) << reply;
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
        {
            Buffer b(reply);
            P2PChannelDetail records[6];
            memset(records, 0x5A, sizeof records);
            for (int i = 0; i < 4; ++i)
                records[i].name[sizeof records[i].name - 1] = '\0';
            UINT32 capacity = 4 * sizeof(P2PChannelDetail);
            int result = P2PReadDetailReply(b.Data(), r, 77, records, &capacity);
            ASSERT_TRUE(result == -1 || result == 0 || (result > 352 && result % 88 == 0)) << reply;
            ASSERT_TRUE(result == 0 ? capacity % 88 == 0 && capacity <= 352 : capacity == 352) << reply;
            for (int i = 0; i < 4; ++i)
                ASSERT_LT(strnlen(records[i].name, sizeof records[i].name), sizeof records[i].name) << reply;
            for (size_t i = 0; i < sizeof records[4] * 2; ++i)
                ASSERT_EQ(reinterpret_cast<const unsigned char*>(&records[4])[i], 0x5A) << reply;
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
        {
            Buffer b(reply);
            UINT64 first = 0xABCDEF, second = 0xABCDEF;
            int result = P2PReadBufferReply(b.Data(), r, 77, &first, &second);
            ASSERT_TRUE(result == -1 || result == 0) << reply;
            if (result == 0)
                ASSERT_TRUE(HoldsHandle(reply, first) && HoldsHandle(reply, second)) << reply;
            else
                ASSERT_TRUE(first == 0xABCDEF && second == 0xABCDEF) << reply;
        }
        {
            Buffer b(reply);
            UINT64 values[4] = {0xABCDEF, 0xABCDEF, 0xABCDEF, 0xABCDEF};
            int result = P2PReadGlobalReply(b.Data(), r, values);
            ASSERT_TRUE(result == -1 || result == 0) << reply;
            for (UINT64 v : values)
                ASSERT_TRUE(result == 0 ? HoldsHandle(reply, v) : v == 0xABCDEF) << reply;
        }
        {
            Buffer b(reply);
            P2PRunningChannel records[6];
            memset(records, 0x5A, sizeof records);
            UINT32 capacity = 4 * sizeof(P2PRunningChannel);
            int result = P2PReadFetchRCReply(b.Data(), r, records, &capacity);
            ASSERT_TRUE(result == -1 || result == 0 || (result > 64 && result % 16 == 0)) << reply;
            ASSERT_TRUE(result == 0 ? capacity % 16 == 0 && capacity <= 64 : capacity == 64) << reply;
            for (UINT32 i = 0; i < (result == 0 ? capacity / 16 : 0); ++i) {
                ASSERT_TRUE(HoldsHandle(reply, records[i].channel)) << reply;
                ASSERT_TRUE(records[i].flag == 0 || records[i].flag == 1) << reply;
            }
            for (UINT32 i = (result == 0 ? capacity / 16 : 0); i < 6; ++i)
                ASSERT_EQ(records[i].channel, 0x5A5A5A5A5A5A5A5AULL) << reply;
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
        {
            Buffer b(reply);
            char text1[24], text3[24];
            memset(text1, 0x5A, sizeof text1);
            memset(text3, 0x5A, sizeof text3);
            int number2 = -99999, number4 = -99999;
            int result = P2PReadAddrReply(b.Data(), r, text1, 16, text3, 16, &number2, &number4);
            ASSERT_TRUE(result == -1 || result == 0) << reply;
            if (result == 0) {
                ASSERT_LT(strnlen(text1, 16), 16u) << reply;
                ASSERT_LT(strnlen(text3, 16), 16u) << reply;
                ASSERT_NE(reply.find(text1), std::string::npos) << reply;
                ASSERT_NE(reply.find(text3), std::string::npos) << reply;
                ASSERT_TRUE(Holds(reply, number2) && Holds(reply, number4)) << reply;
            } else {
                ASSERT_EQ(number2, -99999) << reply;
                ASSERT_EQ(text1[0], '\x5A') << reply;
            }
            for (int i = 16; i < 24; ++i)
                ASSERT_TRUE(text1[i] == '\x5A' && text3[i] == '\x5A') << reply;
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
        {
            Buffer b(reply);
            std::vector<P2PReplyPair> pairs;
            ParseReplyPairs(b.Data(), pairs);
            const char* begin = b.Data();
            const char* end = begin + reply.size();
            for (const P2PReplyPair& p : pairs) {
                ASSERT_TRUE(p.key >= begin && p.key <= end) << reply;
                ASSERT_TRUE(p.key + strlen(p.key) <= end) << reply;
                if (p.value) {
                    ASSERT_TRUE(p.value >= begin && p.value <= end) << reply;
                    ASSERT_TRUE(p.value + strlen(p.value) <= end) << reply;
                }
            }
            ASSERT_TRUE(b.GuardIntact(reply.size())) << reply;
        }
    }
}

}  // namespace
