#include <winsock2.h>
#include <ws2tcpip.h>

#include "engine/P2PTransport.h"

#include "engine/P2PCommandQueue.h"
#include "engine/P2PTerminal.h"
#include "framework/AfxHex.h"


#include <openssl/evp.h>

#include <cstring>
#include <string>

const unsigned char P2P_DEFAULT_REQUEST_KEY[P2P_KEY_BYTES] = {
    0x3c, 0x71, 0xe8, 0xd4, 0xf2, 0x9b, 0x06, 0xa7, 0xe5, 0xd1, 0xc8, 0x4b, 0x7f, 0x03, 0xa9, 0x6e,
};

namespace {

SRWLOCK g_keyLock = SRWLOCK_INIT;
unsigned char g_requestKeySetting[P2P_KEY_BYTES] = {
    0x3c, 0x71, 0xe8, 0xd4, 0xf2, 0x9b, 0x06, 0xa7, 0xe5, 0xd1, 0xc8, 0x4b, 0x7f, 0x03, 0xa9, 0x6e,
};

// g_requestKey is shared by every exchange; this lock covers filling it and enciphering with it.
SRWLOCK g_cipherLock = SRWLOCK_INIT;
unsigned char g_requestKey[32];
const unsigned char g_zeroIv[16] = {};

int RunCipher(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
              const unsigned char key[32], bool encrypt)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return -1;
    int produced = 0;
    int last = 0;
    bool ok;
    if (encrypt)
        ok = EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, g_zeroIv) == 1 &&
             EVP_EncryptUpdate(context, output, &produced, input, inputLength) == 1 &&
             EVP_EncryptFinal_ex(context, output + produced, &last) == 1;
    else
        ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, g_zeroIv) == 1 &&
             EVP_DecryptUpdate(context, output, &produced, input, inputLength) == 1 &&
             EVP_DecryptFinal_ex(context, output + produced, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return -1;
    *outputLength = produced + last;
    return 0;
}

int CipherWithKey(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
                  const unsigned char* key, int keyLength, bool encrypt)
{
    unsigned char full[32] = {};
    if (key && keyLength > 0)
        memcpy(full, key, static_cast<size_t>(keyLength < 32 ? keyLength : 32));
    int result = RunCipher(input, inputLength, output, outputLength, full, encrypt);
    SecureZeroMemory(full, sizeof full);
    return result;
}

// Closes the socket on every way out of the exchange.
class CSocketHolder {
public:
    explicit CSocketHolder(SOCKET s) : m_socket(s) {}
    ~CSocketHolder() { if (m_socket != INVALID_SOCKET) closesocket(m_socket); }
    CSocketHolder(const CSocketHolder&) = delete;
    CSocketHolder& operator=(const CSocketHolder&) = delete;
    SOCKET Get() const { return m_socket; }

private:
    SOCKET m_socket;
};

}  // namespace

void P2PSetRequestKey(const unsigned char key[P2P_KEY_BYTES])
{
    AcquireSRWLockExclusive(&g_keyLock);
    memcpy(g_requestKeySetting, key, P2P_KEY_BYTES);
    ReleaseSRWLockExclusive(&g_keyLock);
}

void P2PGetRequestKey(unsigned char key[P2P_KEY_BYTES])
{
    AcquireSRWLockShared(&g_keyLock);
    memcpy(key, g_requestKeySetting, P2P_KEY_BYTES);
    ReleaseSRWLockShared(&g_keyLock);
}

bool P2PReadRequestKeySetting(const wchar_t* confPath, unsigned char key[P2P_KEY_BYTES])
{
    memcpy(key, P2P_DEFAULT_REQUEST_KEY, P2P_KEY_BYTES);
    wchar_t text[80] = {};
    DWORD n = GetPrivateProfileStringW(L"section1", L"request_key", L"", text, 80, confPath);
    if (n != 2 * P2P_KEY_BYTES)
        return false;
    unsigned char parsed[P2P_KEY_BYTES];
    const bool ok = AfxParseHexBytes(text, parsed, P2P_KEY_BYTES);
    if (ok)
        memcpy(key, parsed, P2P_KEY_BYTES);
    SecureZeroMemory(parsed, sizeof parsed);
    SecureZeroMemory(text, sizeof text);
    return ok;
}

int P2PSetCipherKey(const char* keyText)
{
    size_t n = keyText ? strlen(keyText) : 0;
    if (n > 32)
        n = 32;
    memset(g_requestKey, 0, sizeof g_requestKey);
    if (n)
        memcpy(g_requestKey, keyText, n);
    return 0;
}

int P2PCipher(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength, int flag)
{
    return RunCipher(input, inputLength, output, outputLength, g_requestKey, flag == 0);
}

int P2PEncrypt(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
               const unsigned char* key, int keyLength)
{
    return CipherWithKey(input, inputLength, output, outputLength, key, keyLength, true);
}

int P2PDecrypt(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
               const unsigned char* key, int keyLength)
{
    return CipherWithKey(input, inputLength, output, outputLength, key, keyLength, false);
}

int P2PBuildFrame(const char* text, int length, unsigned char* frame)
{
    if (!text || length < 0 || length > P2P_MAX_REQUEST)
        return -1;
    // The key travels as a zero-terminated text: a zero byte in the setting cuts it there.
    char keyText[P2P_KEY_BYTES + 1] = {};
    P2PGetRequestKey(reinterpret_cast<unsigned char*>(keyText));
    int cipherLength = 0;
    AcquireSRWLockExclusive(&g_cipherLock);
    P2PSetCipherKey(keyText);
    int result = P2PCipher(reinterpret_cast<const unsigned char*>(text), length, frame + 4, &cipherLength, 0);
    ReleaseSRWLockExclusive(&g_cipherLock);
    SecureZeroMemory(keyText, sizeof keyText);
    if (result != 0)
        return -1;
    UINT32 n = static_cast<UINT32>(cipherLength);
    frame[0] = static_cast<unsigned char>(n >> 24);
    frame[1] = static_cast<unsigned char>(n >> 16);
    frame[2] = static_cast<unsigned char>(n >> 8);
    frame[3] = static_cast<unsigned char>(n);
    return cipherLength + 4;
}

void CP2PTerminal::Log(const char* text)
{
}

int CP2PTerminal::Exchange(const char* text, int length, char* reply)
{
    if (!text || !reply || length < 0 || length > P2P_MAX_REQUEST) {
        Log("Request too long");
        return -1;
    }
    CSocketHolder sock(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (sock.Get() == INVALID_SOCKET) {
        Log("Create Socket Error");
        return -1;
    }
    DWORD sendTimeout = P2P_SEND_TIMEOUT;
    if (setsockopt(sock.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout),
                   sizeof sendTimeout) != 0) {
        Log("SetSend Timeout Error");
        return -1;
    }
    DWORD recvTimeout = P2P_RECV_TIMEOUT;
    if (setsockopt(sock.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&recvTimeout),
                   sizeof recvTimeout) != 0) {
        Log("SetRecv Timeout Error");
        return -1;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(g_enginePort & 0xFFFF));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Log("Connect Server Failed");
        return -1;
    }

    unsigned char frame[P2P_REPLY_BUFFER] = {};
    int frameLength = P2PBuildFrame(text, length, frame);
    if (frameLength < 0) {
        Log("Cipher failed");
        return -1;
    }
    if (send(sock.Get(), reinterpret_cast<const char*>(frame), frameLength, 0) != frameLength) {
        Log("send failed");
        return -1;
    }

    int count = -1;
    std::string replyText;
    char chunk[1024];
    for (;;) {
        memset(chunk, 0, sizeof chunk);
        int n = recv(sock.Get(), chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0) {
            Log("recv failed");
            return -1;
        }
        // The caller's buffer holds at most P2P_REPLY_BUFFER - 1 bytes of reply.
        if (count + 1 + n > P2P_REPLY_BUFFER - 1) {
            Log("reply too long");
            return -1;
        }
        replyText.append(chunk, strnlen(chunk, static_cast<size_t>(n)));
        count += n;
    }
    memcpy(reply, replyText.c_str(), replyText.size() + 1);
    return count;
}

int P2PSendRequest(const char* text, int length, char reply[P2P_REPLY_BUFFER])
{
    // A command still queued when the terminal was deleted must not start the engine again.
    if (P2PIsWorkerThread()) {
        if (!CP2PTerminal::Exists())
            return -1;
    } else {
        CP2PTerminal::GetInstance();
    }
    return CP2PTerminal::Exchange(text, length, reply);
}

void ParseReplyPairs(char* text, std::vector<P2PReplyPair>& pairs)
{
    if (!text)
        return;
    char* key = text;
    char* value = nullptr;
    char* cursor = text;
    while (*cursor) {
        while (*cursor && *cursor != '=' && *cursor != '&')
            ++cursor;
        if (*cursor == '=') {
            *cursor++ = '\0';
            if (*cursor == '&') {
                *cursor = '\0';
                pairs.push_back({key, cursor});
                ++cursor;
                key = cursor;
                value = nullptr;
                continue;
            }
            if (!*cursor)
                break;
            value = cursor;
            continue;
        }
        if (*cursor == '&') {
            *cursor++ = '\0';
            pairs.push_back({key, value});
            value = nullptr;
            key = cursor;
        }
    }
    if (*key && value)
        pairs.push_back({key, value});
}
