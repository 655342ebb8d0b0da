// AES-128 encryption side: block encryption, the hexadecimal key wrap and the modes.
#include "player/Aes128.h"
#include "player/AesInternal.h"

#include <cstring>
#include <new>
#include <vector>

using namespace aes_detail;

namespace {

void AesEncryptBlock(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    uint32_t s0 = GetWord(in) ^ rk[0], s1 = GetWord(in + 4) ^ rk[1];
    uint32_t s2 = GetWord(in + 8) ^ rk[2], s3 = GetWord(in + 12) ^ rk[3];
    auto col = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return kEncTable[a >> 24] ^ AesRotateWord(kEncTable[(b >> 16) & 0xFF], 8) ^
               AesRotateWord(kEncTable[(c >> 8) & 0xFF], 16) ^
               AesRotateWord(kEncTable[d & 0xFF], 24) ^ k;
    };
    for (int r = 1; r < 10; ++r) {
        rk += 4;
        uint32_t t0 = col(s0, s1, s2, s3, rk[0]);
        uint32_t t1 = col(s1, s2, s3, s0, rk[1]);
        uint32_t t2 = col(s2, s3, s0, s1, rk[2]);
        uint32_t t3 = col(s3, s0, s1, s2, rk[3]);
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(Sbox(a >> 24)) << 24) | (uint32_t(Sbox(b >> 16)) << 16) |
                (uint32_t(Sbox(c >> 8)) << 8) | Sbox(d)) ^ k;
    };
    PutWord(out, last(s0, s1, s2, s3, rk[0]));
    PutWord(out + 4, last(s1, s2, s3, s0, rk[1]));
    PutWord(out + 8, last(s2, s3, s0, s1, rk[2]));
    PutWord(out + 12, last(s3, s0, s1, s2, rk[3]));
}

// Frees a schedule when the scope ends.
struct EncryptContext {
    explicit EncryptContext(const unsigned char* key) : ctx(AesEncryptInit(key, 16)) {}
    ~EncryptContext() { AesEncryptDeinit(ctx); }
    EncryptContext(const EncryptContext&) = delete;
    EncryptContext& operator=(const EncryptContext&) = delete;
    AesKeySchedule* ctx;
};

void Xor16(unsigned char* dst, const unsigned char* src) {
    for (int i = 0; i < 16; ++i) dst[i] ^= src[i];
}

// Doubling in GF(2^128) for the OMAC1 subkeys.
void AesGfDouble(unsigned char* block) {
    int carry = block[0] & 0x80;
    for (int i = 0; i < 15; ++i) block[i] = static_cast<unsigned char>((block[i] << 1) | (block[i + 1] >> 7));
    block[15] = static_cast<unsigned char>(block[15] << 1);
    if (carry) block[15] ^= 0x87;
}

void Omac1(const AesKeySchedule* ctx, const unsigned char* data, size_t length, unsigned char* mac) {
    unsigned char cbc[16] = {}, pad[16] = {};
    AesEncrypt(ctx, pad, pad);
    AesGfDouble(pad);
    size_t left = length;
    const unsigned char* pos = data;
    while (left > 16) {
        Xor16(cbc, pos);
        AesEncrypt(ctx, cbc, cbc);
        pos += 16;
        left -= 16;
    }
    if (left < 16) {
        for (size_t i = 0; i < left; ++i) cbc[i] ^= pos[i];
        cbc[left] ^= 0x80;
        AesGfDouble(pad);
    } else {
        Xor16(cbc, pos);
    }
    Xor16(cbc, pad);
    AesEncrypt(ctx, cbc, mac);
}

void Ctr(const AesKeySchedule* ctx, const unsigned char* counter, unsigned char* data, size_t length) {
    unsigned char cb[16], buf[16];
    std::memcpy(cb, counter, 16);
    for (size_t off = 0; off < length; off += 16) {
        AesEncrypt(ctx, cb, buf);
        size_t len = length - off < 16 ? length - off : 16;
        for (size_t i = 0; i < len; ++i) data[off + i] ^= buf[i];
        for (int i = 15; i >= 0; --i)
            if (++cb[i]) break;
    }
}

// OMAC1 of the tweak block [t] followed by data.
bool TweakedOmac(const AesKeySchedule* ctx, unsigned char t, const unsigned char* data, size_t length,
                 unsigned char* mac) {
    std::vector<unsigned char> buf;
    try {
        buf.assign(16 + length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    buf[15] = t;
    if (length) std::memcpy(buf.data() + 16, data, length);
    Omac1(ctx, buf.data(), buf.size(), mac);
    return true;
}

int EaxMacs(const AesKeySchedule* ctx, const unsigned char* nonce, size_t nonceLength,
            const unsigned char* header, size_t headerLength, const unsigned char* cipher,
            size_t cipherLength, unsigned char* n, unsigned char* tag) {
    unsigned char h[16], c[16];
    if (!TweakedOmac(ctx, 0, nonce, nonceLength, n) || !TweakedOmac(ctx, 1, header, headerLength, h) ||
        !TweakedOmac(ctx, 2, cipher, cipherLength, c))
        return -1;
    for (int i = 0; i < 16; ++i) tag[i] = static_cast<unsigned char>(n[i] ^ h[i] ^ c[i]);
    return 0;
}

}  // namespace

AesKeySchedule* AesEncryptInit(const unsigned char* key, size_t keyLength) {
    if (!key || keyLength != 16) return nullptr;
    auto* ctx = new (std::nothrow) AesKeySchedule;
    if (ctx) AesExpandKey(key, ctx->words);
    return ctx;
}

void AesEncrypt(const AesKeySchedule* context, const unsigned char* input, unsigned char* output) {
    AesEncryptBlock(context->words, input, output);
}

void AesEncryptDeinit(AesKeySchedule* context) { delete context; }

int AesKeyWrap(const unsigned char* key, int n, const unsigned char* plain, unsigned char* work,
               char* outText) {
    if (n < 1 || !plain || !work || !outText) return -1;
    unsigned char* a = work;
    std::memset(a, 0xA6, 8);
    std::memmove(work + 8, plain, 8 * static_cast<size_t>(n));
    EncryptContext c(key);
    if (!c.ctx) return -1;
    unsigned char block[16];
    for (int j = 0; j <= 5; ++j) {
        for (int i = 1; i <= n; ++i) {
            unsigned char* r = work + 8 * i;
            std::memcpy(block, a, 8);
            std::memcpy(block + 8, r, 8);
            AesEncrypt(c.ctx, block, block);
            std::memcpy(a, block, 8);
            a[7] ^= static_cast<unsigned char>(static_cast<unsigned int>(n * j + i) & 0xFF);
            std::memcpy(r, block + 8, 8);
        }
    }
    static const char kDigits[] = "0123456789ABCDEF";
    char* out = outText + std::strlen(outText);
    for (int i = 0; i < 8 * (n + 1); ++i) {
        *out++ = kDigits[work[i] >> 4];
        *out++ = kDigits[work[i] & 0x0F];
    }
    *out = '\0';
    return 0;
}

int AesOmac1(const unsigned char* key, const unsigned char* data, size_t dataLength,
             unsigned char* mac) {
    EncryptContext c(key);
    if (!c.ctx) return -1;
    Omac1(c.ctx, data, dataLength, mac);
    return 0;
}

int AesEncryptOneBlock(const unsigned char* key, const unsigned char* input, unsigned char* output) {
    EncryptContext c(key);
    if (!c.ctx) return -1;
    AesEncrypt(c.ctx, input, output);
    return 0;
}

int AesCtrEncrypt(const unsigned char* key, const unsigned char* counter, unsigned char* data,
                  size_t dataLength) {
    EncryptContext c(key);
    if (!c.ctx) return -1;
    Ctr(c.ctx, counter, data, dataLength);
    return 0;
}

int AesEaxEncrypt(const unsigned char* key, const unsigned char* nonce, size_t nonceLength,
                  const unsigned char* header, size_t headerLength, unsigned char* data,
                  size_t dataLength, unsigned char* tag) {
    EncryptContext c(key);
    if (!c.ctx) return -1;
    unsigned char n[16], h[16], m[16];
    if (!TweakedOmac(c.ctx, 0, nonce, nonceLength, n) || !TweakedOmac(c.ctx, 1, header, headerLength, h))
        return -1;
    Ctr(c.ctx, n, data, dataLength);
    if (!TweakedOmac(c.ctx, 2, data, dataLength, m)) return -1;
    for (int i = 0; i < 16; ++i) tag[i] = static_cast<unsigned char>(n[i] ^ h[i] ^ m[i]);
    return 0;
}

int AesEaxDecrypt(const unsigned char* key, const unsigned char* nonce, size_t nonceLength,
                  const unsigned char* header, size_t headerLength, unsigned char* data,
                  size_t dataLength, const unsigned char* tag) {
    EncryptContext c(key);
    if (!c.ctx) return -1;
    unsigned char n[16], expected[16];
    if (EaxMacs(c.ctx, nonce, nonceLength, header, headerLength, data, dataLength, n, expected) != 0)
        return -1;
    for (int i = 0; i < 16; ++i)
        if (expected[i] != tag[i]) return -2;
    Ctr(c.ctx, n, data, dataLength);
    return 0;
}

int AesCbcEncrypt(const unsigned char* key, const unsigned char* iv, unsigned char* data,
                  size_t dataLength) {
    EncryptContext c(key);
    if (!c.ctx) return -1;
    unsigned char cbc[16];
    std::memcpy(cbc, iv, 16);
    for (size_t b = 0; b < dataLength / 16; ++b) {
        Xor16(cbc, data + 16 * b);
        AesEncrypt(c.ctx, cbc, cbc);
        std::memcpy(data + 16 * b, cbc, 16);
    }
    return 0;
}

int AesCbcDecrypt(const unsigned char* key, const unsigned char* iv, unsigned char* data,
                  size_t dataLength) {
    AesKeySchedule* ctx = AesDecryptInit(key, 16);
    if (!ctx) return -1;
    unsigned char cbc[16], tmp[16];
    std::memcpy(cbc, iv, 16);
    for (size_t b = 0; b < dataLength / 16; ++b) {
        unsigned char* pos = data + 16 * b;
        std::memcpy(tmp, pos, 16);
        AesDecrypt(ctx, pos, pos);
        Xor16(pos, cbc);
        std::memcpy(cbc, tmp, 16);
    }
    AesDecryptDeinit(ctx);
    return 0;
}
