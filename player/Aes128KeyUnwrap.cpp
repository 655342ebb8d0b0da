// Hexadecimal key unwrap (RFC 3394 with a one-byte step counter).
#include "player/Aes128Decrypt.h"
#include "player/AesInternal.h"

#include <cstring>

using namespace aes_detail;

int AesKeyUnwrap(const unsigned char* key, int n, const char* hexText, unsigned char* output) {
    if (n < 1 || !hexText || !output) return -1;
    unsigned char a[8];
    // Reading stops at the first non-digit, so a short text (its NUL) is never read past.
    for (int i = 0; i < 8 * (n + 1); ++i) {
        int hi = HexNibble(hexText[2 * i]);
        if (hi < 0) return -1;
        int lo = HexNibble(hexText[2 * i + 1]);
        if (lo < 0) return -1;
        unsigned char b = static_cast<unsigned char>((hi << 4) | lo);
        if (i < 8)
            a[i] = b;
        else
            output[i - 8] = b;
    }
    AesKeySchedule* ctx = AesDecryptInit(key, 16);
    if (!ctx) return -1;
    unsigned char block[16];
    for (int j = 5; j >= 0; --j) {
        for (int i = n; i >= 1; --i) {
            unsigned int t = static_cast<unsigned int>(n * j + i);
            std::memcpy(block, a, 8);
            block[7] ^= static_cast<unsigned char>(t & 0xFF);
            std::memcpy(block + 8, output + 8 * (i - 1), 8);
            AesDecrypt(ctx, block, block);
            std::memcpy(a, block, 8);
            std::memcpy(output + 8 * (i - 1), block + 8, 8);
        }
    }
    AesDecryptDeinit(ctx);
    for (unsigned char b : a)
        if (b != 0xA6) return -1;
    return 0;
}
