#include "engine/P2PRequests.h"

#include "engine/P2PTransport.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

SRWLOCK g_initLock = SRWLOCK_INIT;
char g_storedInitRequest[1024];

const char kNullText[] = "(null)";

bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Blanks, sign and digits at p; p moves past them. False when there is no digit or the
// magnitude does not fit 64 bits.
bool ReadDecimal(const char*& p, bool* negative, UINT64* magnitude)
{
    while (IsBlank(*p))
        ++p;
    *negative = false;
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    UINT64 m = 0;
    while (*p >= '0' && *p <= '9') {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (m > (UINT64_MAX - digit) / 10)
            return false;
        m = m * 10 + digit;
        ++p;
    }
    *magnitude = m;
    return true;
}

bool ReadIntAt(const char*& p, int* value)
{
    bool negative;
    UINT64 m;
    if (!ReadDecimal(p, &negative, &m))
        return false;
    if (negative ? m > 0x80000000ULL : m > 0x7FFFFFFFULL)
        return false;
    *value = negative ? static_cast<int>(-static_cast<INT64>(m)) : static_cast<int>(m);
    return true;
}

bool ReadUInt32At(const char*& p, UINT32* value)
{
    bool negative;
    UINT64 m;
    if (!ReadDecimal(p, &negative, &m))
        return false;
    if (negative ? m > 0x80000000ULL : m > 0xFFFFFFFFULL)
        return false;
    *value = negative ? static_cast<UINT32>(0u - static_cast<UINT32>(m)) : static_cast<UINT32>(m);
    return true;
}

bool ReadUInt64At(const char*& p, UINT64* value)
{
    bool negative;
    UINT64 m;
    if (!ReadDecimal(p, &negative, &m))
        return false;
    if (negative && m > 0x8000000000000000ULL)
        return false;
    *value = negative ? 0 - m : m;
    return true;
}

const char* ValueText(const P2PReplyPair& pair)
{
    return pair.value ? pair.value : "";
}

// A host's text that would add pairs to the request or cut it.
bool IsUnsafeValue(const char* text)
{
    if (!text)
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '&' || *p < 0x20 || *p == 0x7F)
            return true;
    }
    return false;
}

const char* TextOrNull(const char* text)
{
    return text ? text : kNullText;
}

// The exchange for a formatted request; -1 when formatting failed or was cut.
int Send(const char* text, int formatted, size_t bufferSize, char* reply)
{
    if (formatted < 0 || static_cast<size_t>(formatted) >= bufferSize)
        return -1;
    return P2PSendRequest(text, formatted, reply);
}

// The init reply's rule: exactly the pairs "action" and "result", and a number as result.
bool ReadInitReplyRule(char* reply, int r, int* result)
{
    if (r <= 0)
        return false;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() != 2 || strcmp(pairs[0].key, "action") != 0 || strcmp(pairs[1].key, "result") != 0)
        return false;
    return P2PReadInt(ValueText(pairs[1]), result);
}

int ReadPairCountReply(char* reply, int r, bool exact, size_t count, size_t position)
{
    if (r < 0)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (exact ? pairs.size() != count : pairs.size() <= count)
        return -1;
    int result;
    return P2PReadInt(ValueText(pairs[position]), &result) ? result : -1;
}

int SimpleChannelRequest(const char* format, UINT64 channel, int (*reader)(char*, int))
{
    char text[P2P_REPLY_BUFFER] = {};
    int n = snprintf(text, sizeof text, format, channel);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    return reader(reply.data(), r);
}

}  // namespace

bool P2PReadInt(const char* text, int* value)
{
    return text && ReadIntAt(text, value);
}

bool P2PReadUInt64(const char* text, UINT64* value)
{
    return text && ReadUInt64At(text, value);
}

int P2PReadInitReply(char* reply, int r)
{
    int result;
    return ReadInitReplyRule(reply, r, &result) ? result : -1;
}

int P2PReadAddReply(char* reply, int r, UINT64* channelHandle)
{
    if (r < 0)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() <= 3)
        return -1;
    UINT64 handle;
    if (!P2PReadUInt64(ValueText(pairs[3]), &handle))
        return -1;
    // The play thread writes the handle while the worker reads it.
    InterlockedExchange64(reinterpret_cast<volatile LONG64*>(channelHandle), static_cast<LONG64>(handle));
    int result;
    return P2PReadInt(ValueText(pairs[2]), &result) ? result : -1;
}

int P2PReadRemoveReply(char* reply, int r)
{
    return ReadPairCountReply(reply, r, false, 2, 2);
}

int P2PReadPauseReply(char* reply, int r)
{
    return ReadPairCountReply(reply, r, true, 2, 1);
}

int P2PReadStatusReply(char* reply, int r, UINT64 channel, P2PChannelStatus* status)
{
    if (r < 0)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() < 3 || strcmp(pairs[0].key, "action") != 0)
        return -1;
    UINT64 replyChannel;
    if (!P2PReadUInt64(ValueText(pairs[1]), &replyChannel) || replyChannel != channel)
        return -1;
    const char* item = ValueText(pairs[2]);
    if (strlen(item) < 2)
        return -1;
    // "[result,speed,value3,value4,value5,value6": the fields read replace the record's.
    const char* p = item + 1;
    P2PChannelStatus read = *status;
    int fields = 0;
    do {
        if (!ReadIntAt(p, &read.result))
            break;
        ++fields;
        if (*p++ != ',' || !ReadUInt32At(p, &read.speed))
            break;
        ++fields;
        if (*p++ != ',' || !ReadIntAt(p, &read.value3))
            break;
        ++fields;
        if (*p++ != ',' || !ReadUInt64At(p, &read.value4))
            break;
        ++fields;
        if (*p++ != ',' || !ReadUInt64At(p, &read.value5))
            break;
        ++fields;
        if (*p++ != ',' || !ReadIntAt(p, &read.value6))
            break;
        ++fields;
    } while (false);
    if (fields == 0)
        return -1;
    *status = read;
    return status->result;
}

int P2PInitV3(const char* initUrl, int serverPort, const char* user, const char* password,
              const char* key, const char* cachePath, int httpPort, int delay, const char* appId,
              const char* upgradeServer)
{
    if (IsUnsafeValue(initUrl) || IsUnsafeValue(user) || IsUnsafeValue(password) || IsUnsafeValue(key) ||
        IsUnsafeValue(cachePath) || IsUnsafeValue(appId))
        return -1;
    char text[1024] = {};
    int n = snprintf(text, sizeof text,
                     "action=initv3&init_url=%s&usr=%s&pws=%s&cache_path=%s&http_port=%d&delay=%d"
                     "&cache_mode=mix&key=%s&appid=%s",
                     TextOrNull(initUrl), TextOrNull(user), TextOrNull(password), TextOrNull(cachePath),
                     httpPort, delay, TextOrNull(key), TextOrNull(appId));
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    int result = -1;
    bool met = ReadInitReplyRule(reply.data(), r, &result);
    if (met) {
        AcquireSRWLockExclusive(&g_initLock);
        memcpy(g_storedInitRequest, text, sizeof g_storedInitRequest);
        ReleaseSRWLockExclusive(&g_initLock);
    }
    SecureZeroMemory(text, sizeof text);
    return met ? result : -1;
}

int P2PReinit()
{
    char text[1024];
    AcquireSRWLockShared(&g_initLock);
    memcpy(text, g_storedInitRequest, sizeof text);
    ReleaseSRWLockShared(&g_initLock);
    int result = -1;
    if (text[0]) {
        std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
        int r = P2PSendRequest(text, static_cast<int>(strlen(text)), reply.data());
        if (!ReadInitReplyRule(reply.data(), r, &result))
            result = -1;
    }
    SecureZeroMemory(text, sizeof text);
    return result;
}

bool P2PHasStoredInitRequest()
{
    AcquireSRWLockShared(&g_initLock);
    bool stored = g_storedInitRequest[0] != '\0';
    ReleaseSRWLockShared(&g_initLock);
    return stored;
}

int P2PAddV2(const char* channelId, int limitUp, int limitDown, UINT64* channelHandle)
{
    if (!channelHandle || IsUnsafeValue(channelId))
        return -1;
    char text[P2P_REPLY_BUFFER] = {};
    int n = snprintf(text, sizeof text, "action=addv2&chn=%s&limit_up=%d&limit_down=%d", TextOrNull(channelId),
                     limitUp, limitDown);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    return P2PReadAddReply(reply.data(), r, channelHandle);
}

int P2PRemove(UINT64 channel)
{
    return SimpleChannelRequest("action=remove&chn=%" PRIu64, channel, P2PReadRemoveReply);
}

int P2PPause(UINT64 channel)
{
    return SimpleChannelRequest("action=pause&chn=%" PRIu64, channel, P2PReadPauseReply);
}

int P2PResume(UINT64 channel)
{
    return SimpleChannelRequest("action=resume&chn=%" PRIu64, channel, P2PReadPauseReply);
}

int P2PStatus(UINT64 channel, P2PChannelStatus* status)
{
    if (!status)
        return -1;
    char text[P2P_REPLY_BUFFER] = {};
    int n = snprintf(text, sizeof text, "action=status&chn=%" PRIu64, channel);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    return P2PReadStatusReply(reply.data(), r, channel, status);
}

int P2PQuit()
{
    static const char text[] = "action=quit";
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    return P2PSendRequest(text, static_cast<int>(sizeof text - 1), reply.data());
}
