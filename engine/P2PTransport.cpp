#include "engine/P2PTransport.h"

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
