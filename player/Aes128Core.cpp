// AES-128 round tables, key expansion and the decryption side.
#include "player/AesInternal.h"
#include "player/Aes128Decrypt.h"

#include <array>
#include <new>

namespace aes_detail {
namespace {

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

constexpr std::array<uint8_t, 256> MakeSbox() {
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse as x^254 (0 maps to 0).
        uint8_t inv = 1, base = uint8_t(x);
        for (int e = 254; e; e >>= 1) {
            if (e & 1) inv = Mul(inv, base);
            base = Mul(base, base);
        }
        if (x == 0) inv = 0;
        s[x] = uint8_t(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInvSbox() {
    std::array<uint8_t, 256> r{};
    for (int x = 0; x < 256; ++x) r[kSbox[x]] = uint8_t(x);
    return r;
}

constexpr std::array<uint8_t, 256> kInv = MakeInvSbox();

constexpr std::array<uint32_t, 256> MakeEncTable() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kSbox[x];
        t[x] = (uint32_t(Mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | Mul(s, 3);
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeDecTable() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kInv[x];
        t[x] = (uint32_t(Mul(s, 14)) << 24) | (uint32_t(Mul(s, 9)) << 16) |
               (uint32_t(Mul(s, 13)) << 8) | Mul(s, 11);
    }
    return t;
}

constexpr std::array<uint32_t, 256> kEnc = MakeEncTable();
constexpr std::array<uint32_t, 256> kDec = MakeDecTable();

static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kInv[0x63] == 0x00);
static_assert(kEnc[0] == 0xC66363A5u && kDec[0] == 0x51F4A750u);

constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

}  // namespace

const uint32_t kEncTable[256] = {
#define ROW(i) kEnc[i], kEnc[i + 1], kEnc[i + 2], kEnc[i + 3], kEnc[i + 4], kEnc[i + 5], kEnc[i + 6], kEnc[i + 7]
#define BLOCK(i) ROW(i), ROW(i + 8), ROW(i + 16), ROW(i + 24)
    BLOCK(0), BLOCK(32), BLOCK(64), BLOCK(96), BLOCK(128), BLOCK(160), BLOCK(192), BLOCK(224)
#undef ROW
#define ROW(i) kDec[i], kDec[i + 1], kDec[i + 2], kDec[i + 3], kDec[i + 4], kDec[i + 5], kDec[i + 6], kDec[i + 7]
};
const uint32_t kDecTable[256] = {
    BLOCK(0), BLOCK(32), BLOCK(64), BLOCK(96), BLOCK(128), BLOCK(160), BLOCK(192), BLOCK(224)
#undef ROW
#define ROW(i) kInv[i], kInv[i + 1], kInv[i + 2], kInv[i + 3], kInv[i + 4], kInv[i + 5], kInv[i + 6], kInv[i + 7]
};
const uint8_t kInvSbox[256] = {
    BLOCK(0), BLOCK(32), BLOCK(64), BLOCK(96), BLOCK(128), BLOCK(160), BLOCK(192), BLOCK(224)
#undef ROW
#undef BLOCK
};

void AesExpandKey(const unsigned char* key, uint32_t* w) {
    for (int i = 0; i < 4; ++i) w[i] = GetWord(key + 4 * i);
    for (int i = 4; i < 44; ++i) {
        uint32_t t = w[i - 1];
        if (i % 4 == 0) {
            // RotWord then SubWord, then the round constant.
            t = (uint32_t(Sbox(t >> 16)) << 24) | (uint32_t(Sbox(t >> 8)) << 16) |
                (uint32_t(Sbox(t)) << 8) | Sbox(t >> 24);
            t ^= uint32_t(kRcon[i / 4 - 1]) << 24;
        }
        w[i] = w[i - 4] ^ t;
    }
}

void AesExpandDecryptKey(const unsigned char* key, uint32_t* w) {
    uint32_t e[44];
    AesExpandKey(key, e);
    for (int r = 0; r <= 10; ++r)
        for (int c = 0; c < 4; ++c) w[4 * r + c] = e[4 * (10 - r) + c];
    // Equivalent inverse cipher: InvMixColumns on round keys 1 to 9.
    for (int i = 4; i < 40; ++i) {
        uint32_t x = w[i];
        w[i] = kDecTable[Sbox(x >> 24)] ^ AesRotateWord(kDecTable[Sbox(x >> 16)], 8) ^
               AesRotateWord(kDecTable[Sbox(x >> 8)], 16) ^ AesRotateWord(kDecTable[Sbox(x)], 24);
    }
}

void AesDecryptBlock(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    uint32_t s0 = GetWord(in) ^ rk[0], s1 = GetWord(in + 4) ^ rk[1];
    uint32_t s2 = GetWord(in + 8) ^ rk[2], s3 = GetWord(in + 12) ^ rk[3];
    auto col = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return kDecTable[a >> 24] ^ AesRotateWord(kDecTable[(b >> 16) & 0xFF], 8) ^
               AesRotateWord(kDecTable[(c >> 8) & 0xFF], 16) ^
               AesRotateWord(kDecTable[d & 0xFF], 24) ^ k;
    };
    for (int r = 1; r < 10; ++r) {
        rk += 4;
        uint32_t t0 = col(s0, s3, s2, s1, rk[0]);
        uint32_t t1 = col(s1, s0, s3, s2, rk[1]);
        uint32_t t2 = col(s2, s1, s0, s3, rk[2]);
        uint32_t t3 = col(s3, s2, s1, s0, rk[3]);
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(kInvSbox[a >> 24]) << 24) | (uint32_t(kInvSbox[(b >> 16) & 0xFF]) << 16) |
                (uint32_t(kInvSbox[(c >> 8) & 0xFF]) << 8) | kInvSbox[d & 0xFF]) ^ k;
    };
    PutWord(out, last(s0, s3, s2, s1, rk[0]));
    PutWord(out + 4, last(s1, s0, s3, s2, rk[1]));
    PutWord(out + 8, last(s2, s1, s0, s3, rk[2]));
    PutWord(out + 12, last(s3, s2, s1, s0, rk[3]));
}

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace aes_detail

using namespace aes_detail;

AesKeySchedule* AesDecryptInit(const unsigned char* key, size_t keyLength) {
    if (!key || keyLength != 16) return nullptr;
    auto* ctx = new (std::nothrow) AesKeySchedule;
    if (ctx) AesExpandDecryptKey(key, ctx->words);
    return ctx;
}

void AesDecrypt(const AesKeySchedule* context, const unsigned char* input, unsigned char* output) {
    AesDecryptBlock(context->words, input, output);
}

void AesDecryptDeinit(AesKeySchedule* context) { delete context; }
