// Shared inside the AES-128 module: the round tables and the key expansion.
#pragma once

#include <cstdint>

struct AesKeySchedule {
    uint32_t words[44];
};

namespace aes_detail {

// Column tables: S-box (or inverse S-box) combined with (Inv)MixColumns, one column; the other
// three columns are byte rotations of the same word.
extern const uint32_t kEncTable[256];
extern const uint32_t kDecTable[256];
extern const uint8_t kInvSbox[256];

inline uint32_t AesRotateWord(uint32_t x, int bits) { return (x >> bits) | (x << (32 - bits)); }
inline uint8_t Sbox(uint32_t x) { return static_cast<uint8_t>(kEncTable[x & 0xFF] >> 8); }

inline uint32_t GetWord(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void PutWord(unsigned char* p, uint32_t w) {
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

void AesExpandKey(const unsigned char* key, uint32_t* words);
void AesExpandDecryptKey(const unsigned char* key, uint32_t* words);
void AesDecryptBlock(const uint32_t* words, const unsigned char* in, unsigned char* out);
// Value of one hexadecimal digit, or -1 when the character is none.
int HexNibble(char c);

}  // namespace aes_detail
