// The engine transport: the request enciphered with AES-256-CBC behind a 4-byte big-endian
// length, and the reply's key=value pairs. The connection itself (one TCP connection to
// 127.0.0.1 per request, the plain-text reply read until the engine closes it) is
// CP2PTerminal::Exchange (P2PTerminal.h); nothing here calls up into the terminal or the queue.
#pragma once

#include <windows.h>

#include <vector>

constexpr int P2P_MAX_REQUEST = 383;      // longest request text; its ciphertext is 384 bytes
constexpr int P2P_REPLY_BUFFER = 8192;    // a reply holds at most 8191 bytes and its zero
constexpr DWORD P2P_SEND_TIMEOUT = 3000;
constexpr DWORD P2P_RECV_TIMEOUT = 15000;
constexpr int P2P_KEY_BYTES = 16;

// The default request key, 3c71e8d4f29b06a7e5d1c84b7f03a96e.
extern const unsigned char P2P_DEFAULT_REQUEST_KEY[P2P_KEY_BYTES];

// The request key setting (section "section1", key "request_key" of mox.conf: 32 hex digits);
// every terminal construction sets it. A missing or malformed value gives the default.
void P2PSetRequestKey(const unsigned char key[P2P_KEY_BYTES]);
void P2PGetRequestKey(unsigned char key[P2P_KEY_BYTES]);
// Reads the setting from an INI file into key; false (and the default) when absent or malformed.
bool P2PReadRequestKeySetting(const wchar_t* confPath, unsigned char key[P2P_KEY_BYTES]);

// Fills the AES-256 key: the first min(strlen, 32) bytes of keyText, zero-filled to 32.
int P2PSetCipherKey(const char* keyText);
// flag 0: enciphers input with the request key and the zero IV; otherwise deciphers.
// Returns 0, or -1 when the cipher fails. output needs inputLength + 16 bytes.
int P2PCipher(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength, int flag);
// The same cipher with a caller-given key (first min(keyLength, 32) bytes, zero-padded).
int P2PEncrypt(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
               const unsigned char* key, int keyLength);
int P2PDecrypt(const unsigned char* input, int inputLength, unsigned char* output, int* outputLength,
               const unsigned char* key, int keyLength);

// Builds the request frame for text into frame (at least 4 + 384 bytes) with the current request
// key. Returns the frame's length, or -1 when the text is longer than P2P_MAX_REQUEST or the
// cipher fails.
int P2PBuildFrame(const char* text, int length, unsigned char* frame);

// One reply pair; value is null when the pair had no value ("a&b=2" gives (a, none)).
struct P2PReplyPair {
    const char* key;
    const char* value;
};

// Splits a reply text in place ('=' ending a key and '&' ending a pair become zero bytes) and
// appends its pairs to pairs.
void ParseReplyPairs(char* text, std::vector<P2PReplyPair>& pairs);
