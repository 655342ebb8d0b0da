// AES-128 (FIPS-197) block decryption and the hexadecimal key unwrap.
//
// This is the half of the AES-128 module that a program needing only to decode wrapped text
// links (library kvx_aes_decrypt); Aes128.h declares the whole module (library kvx_aes).
// Plain functions without state: every call takes the key from its caller, builds a key
// schedule, uses it and frees it. Any thread may call them.
#pragma once

#include <cstddef>

// A key schedule: 44 round-key words (encryption order, or the equivalent inverse cipher's).
struct AesKeySchedule;

// Decryption schedule for a 16-byte key; null for any other length or without memory.
AesKeySchedule* AesDecryptInit(const unsigned char* key, size_t keyLength);
// One 16-byte block; output may be the input.
void AesDecrypt(const AesKeySchedule* context, const unsigned char* input, unsigned char* output);
void AesDecryptDeinit(AesKeySchedule* context);

// Unwraps n 64-bit blocks from hexText: the first 16*(n+1) characters are read as hexadecimal
// digits (either case; text after them is ignored). The integrity register is checked against
// eight 0xA6 bytes. The step counter is XORed into the register's last byte only (low 8 bits),
// which equals RFC 3394 up to n = 42 and is the wrap's own form beyond.
// Returns 0 with the n*8 plain bytes in output, or -1 for a short or non-hexadecimal text, a
// failed check, n < 1, or no key schedule. After -1 the output means nothing.
int AesKeyUnwrap(const unsigned char* key, int n, const char* hexText, unsigned char* output);
