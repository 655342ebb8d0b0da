#include "engine/P2PRequests.h"

#include "engine/P2PTerminal.h"
#include "engine/P2PTransport.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

SRWLOCK g_initLock = SRWLOCK_INIT;
char g_storedInitRequest[1024];

const char kNullText[] = "(null)";

// Set on threads whose requests must not create the terminal.
thread_local bool t_createNoTerminal = false;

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

size_t CountOf(const char* text, const char* pattern)
{
    size_t n = 0;
    for (const char* p = strstr(text, pattern); p; p = strstr(p + 1, pattern))
        ++n;
    return n;
}

// "[name,value2,value3,value4,value5,value6" at p into record; the fields read replace the
// record's, up to the first that is missing or malformed. The name ends at ',' and is cut to fit.
void ReadDetailItem(const char* p, P2PChannelDetail* record)
{
    if (*p++ != '[')
        return;
    size_t length = strcspn(p, ",");
    if (length == 0)
        return;
    size_t kept = length < sizeof record->name - 1 ? length : sizeof record->name - 1;
    memcpy(record->name, p, kept);
    record->name[kept] = '\0';
    p += length;
    P2PChannelDetail read = *record;
    do {
        if (*p++ != ',' || !ReadUInt32At(p, &read.value2))
            break;
        record->value2 = read.value2;
        if (*p++ != ',' || !ReadUInt32At(p, &read.value3))
            break;
        record->value3 = read.value3;
        if (*p++ != ',' || !ReadUInt64At(p, &read.value4))
            break;
        record->value4 = read.value4;
        if (*p++ != ',' || !ReadUInt64At(p, &read.value5))
            break;
        record->value5 = read.value5;
        if (*p++ != ',' || !ReadUInt32At(p, &read.value6))
            break;
        record->value6 = read.value6;
    } while (false);
}

bool CopyText(const char* text, char* out, size_t outSize)
{
    size_t n = strlen(text);
    if (!out || n >= outSize)
        return false;
    memcpy(out, text, n + 1);
    return true;
}

}  // namespace

void P2PCreateNoTerminalOnThisThread()
{
    t_createNoTerminal = true;
}

int P2PSendRequest(const char* text, int length, char reply[P2P_REPLY_BUFFER])
{
    if (t_createNoTerminal) {
        if (!CP2PTerminal::Exists())
            return -1;
    } else {
        CP2PTerminal::GetInstance();
    }
    return CP2PTerminal::Exchange(text, length, reply);
}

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
    // Written whatever the result; a value that is no number gives no handle (0).
    UINT64 handle;
    if (!P2PReadUInt64(ValueText(pairs[3]), &handle))
        handle = 0;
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
    // "[result,speed,value3,value4,value5,value6": the fields read replace the record's, up to
    // the first that is missing or malformed; the others keep their values, and the result is
    // the record's as it then stands.
    const char* item = ValueText(pairs[2]);
    if (strlen(item) < 2)
        return status->result;
    const char* p = item + 1;
    P2PChannelStatus read = *status;
    do {
        if (!ReadIntAt(p, &read.result))
            break;
        if (*p++ != ',' || !ReadUInt32At(p, &read.speed))
            break;
        if (*p++ != ',' || !ReadIntAt(p, &read.value3))
            break;
        if (*p++ != ',' || !ReadUInt64At(p, &read.value4))
            break;
        if (*p++ != ',' || !ReadUInt64At(p, &read.value5))
            break;
        if (*p++ != ',' || !ReadIntAt(p, &read.value6))
            break;
    } while (false);
    *status = read;
    return status->result;
}

int P2PReadDetailReply(char* reply, int r, UINT64 channel, P2PChannelDetail* records, UINT32* capacity)
{
    if (r <= 0 || !records || !capacity)
        return -1;
    size_t items = CountOf(reply, "],") + 1;
    UINT64 needed = static_cast<UINT64>(items) * sizeof(P2PChannelDetail);
    if (*capacity < needed)
        return needed > 0x7FFFFFFF ? -1 : static_cast<int>(needed);
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() <= 3)
        return -1;
    UINT64 replyChannel;
    if (!P2PReadUInt64(ValueText(pairs[1]), &replyChannel) || replyChannel != channel)
        return -1;
    const char* list = ValueText(pairs[3]);
    if (strlen(list) < 2)
        return -1;
    // "[[item],[item],...]": each item read into the next slot.
    const char* p = list + 1;
    for (size_t slot = 0; slot < items; ++slot) {
        ReadDetailItem(p, &records[slot]);
        p = strchr(p, ']');
        if (!p || *++p != ',')
            break;
        ++p;
    }
    *capacity = static_cast<UINT32>(needed);
    return 0;
}

int P2PReadBufferReply(char* reply, int r, UINT64 channel, UINT64* first, UINT64* second)
{
    if (r < 0 || !first || !second)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() <= 3)
        return -1;
    UINT64 replyChannel, a, b;
    if (!P2PReadUInt64(ValueText(pairs[1]), &replyChannel) || replyChannel != channel ||
        !P2PReadUInt64(ValueText(pairs[2]), &a) || !P2PReadUInt64(ValueText(pairs[3]), &b))
        return -1;
    *first = a;
    *second = b;
    return 0;
}

int P2PReadGlobalReply(char* reply, int r, UINT64 results[4])
{
    if (r <= 0 || !results)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() <= 4)
        return -1;
    UINT64 read[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!P2PReadUInt64(ValueText(pairs[i + 1]), &read[i]))
            return -1;
    }
    memcpy(results, read, sizeof read);
    return 0;
}

int P2PReadFetchRCReply(char* reply, int r, P2PRunningChannel* records, UINT32* capacity)
{
    if (r <= 0 || !records || !capacity)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() < 2)
        return -1;
    const char* list = ValueText(pairs[1]);
    if (strlen(list) < 2)
        return -1;
    size_t count = strcmp(list, "{}") == 0 ? 0 : CountOf(list, "},") + 1;
    UINT64 needed = static_cast<UINT64>(count) * sizeof(P2PRunningChannel);
    if (*capacity < needed)
        return needed > 0x7FFFFFFF ? -1 : static_cast<int>(needed);
    // "{{channel,flag},{channel,flag},...}": every item well formed and the list closed after
    // the counted items, or nothing is taken.
    std::vector<P2PRunningChannel> read(count);
    if (count > 0) {
        const char* p = list + 1;
        for (size_t i = 0; i < count; ++i) {
            int flag;
            if (*p++ != '{' || !ReadUInt64At(p, &read[i].channel) || *p++ != ',' || !ReadIntAt(p, &flag) ||
                *p++ != '}')
                return -1;
            read[i].flag = flag != 0 ? 1 : 0;
            if (*p++ != (i + 1 < count ? ',' : '}'))
                return -1;
        }
        memcpy(records, read.data(), count * sizeof(P2PRunningChannel));
    }
    *capacity = static_cast<UINT32>(needed);
    return 0;
}

int P2PReadAddrReply(char* reply, int r, char* text1, size_t text1Size, char* text3, size_t text3Size,
                     int* number2, int* number4)
{
    if (r <= 0 || !number2 || !number4)
        return -1;
    std::vector<P2PReplyPair> pairs;
    ParseReplyPairs(reply, pairs);
    if (pairs.size() <= 4)
        return -1;
    const char* a = ValueText(pairs[1]);
    const char* b = ValueText(pairs[3]);
    int n2, n4;
    if (strlen(a) >= text1Size || strlen(b) >= text3Size || !text1 || !text3 ||
        !P2PReadInt(ValueText(pairs[2]), &n2) || !P2PReadInt(ValueText(pairs[4]), &n4))
        return -1;
    CopyText(a, text1, text1Size);
    CopyText(b, text3, text3Size);
    *number2 = n2;
    *number4 = n4;
    return 0;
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

int P2PInit(const char* serverAddress, int serverPort, const char* user, const char* password,
            const char* key, const char* cachePath, int httpPort, int delay)
{
    if (IsUnsafeValue(serverAddress) || IsUnsafeValue(user) || IsUnsafeValue(password) || IsUnsafeValue(key) ||
        IsUnsafeValue(cachePath))
        return -1;
    char text[P2P_REPLY_BUFFER] = {};
    // No application id is given: the pair travels with the text of a missing one.
    int n = snprintf(text, sizeof text,
                     "action=init&auth_ip=%s&auth_port=%d&usr=%s&pws=%s&cache_path=%s&http_port=%d&delay=%d"
                     "&cache_mode=mix&key=%s&appid=%s",
                     TextOrNull(serverAddress), serverPort, TextOrNull(user), TextOrNull(password),
                     TextOrNull(cachePath), httpPort, delay, TextOrNull(key), kNullText);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    SecureZeroMemory(text, sizeof text);
    return P2PReadInitReply(reply.data(), r);
}

void P2PUninit()
{
    static const char text[] = "action=uninit";
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    P2PSendRequest(text, static_cast<int>(sizeof text - 1), reply.data());
}

int P2PDetail(UINT64 channel, P2PChannelDetail* records, UINT32* capacity)
{
    if (!records || !capacity)
        return -1;
    char text[P2P_REPLY_BUFFER] = {};
    int n = snprintf(text, sizeof text, "action=detail&chn=%" PRIu64, channel);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    return P2PReadDetailReply(reply.data(), r, channel, records, capacity);
}

int P2PBuffer(UINT64 channel, UINT64* first, UINT64* second)
{
    if (!first || !second)
        return -1;
    char text[P2P_REPLY_BUFFER] = {};
    int n = snprintf(text, sizeof text, "action=buffer&chn=%" PRIu64, channel);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    return P2PReadBufferReply(reply.data(), r, channel, first, second);
}

int P2PGlobal(UINT64 results[4])
{
    if (!results)
        return -1;
    static const char text[] = "action=global";
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = P2PSendRequest(text, static_cast<int>(sizeof text - 1), reply.data());
    return P2PReadGlobalReply(reply.data(), r, results);
}

int P2PFetchRC(P2PRunningChannel* records, UINT32* capacity)
{
    if (!records || !capacity)
        return -1;
    static const char text[] = "action=fetchrc";
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = P2PSendRequest(text, static_cast<int>(sizeof text - 1), reply.data());
    return P2PReadFetchRCReply(reply.data(), r, records, capacity);
}

int P2PAddr(const char* server, int port, char* text1, size_t text1Size, char* text3, size_t text3Size,
            int* number2, int* number4)
{
    if (!text1 || !text3 || !number2 || !number4 || IsUnsafeValue(server))
        return -1;
    char text[2048] = {};
    int n = snprintf(text, sizeof text, "action=addr&server=%s&port=%d", TextOrNull(server), port);
    std::vector<char> reply(P2P_REPLY_BUFFER, '\0');
    int r = Send(text, n, sizeof text, reply.data());
    return P2PReadAddrReply(reply.data(), r, text1, text1Size, text3, text3Size, number2, number4);
}

int P2PRemoveAllRunning()
{
    P2PRunningChannel records[P2P_RUNNING_CHANNELS] = {};
    UINT32 capacity = sizeof records;
    int result = P2PFetchRC(records, &capacity);
    if (result < 0)
        return result;
    // A list that did not fit was not read: nothing to store or remove.
    if (result == 0) {
        CP2PTerminal::StoreRunningChannels(records);
        for (UINT32 i = 0; i < capacity / sizeof(P2PRunningChannel); ++i)
            P2PRemove(records[i].channel);
    }
    return result;
}
