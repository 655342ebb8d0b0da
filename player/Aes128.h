// The AES-128 module: FIPS-197 block cipher, the hexadecimal key wrap and unwrap, OMAC1 (CMAC),
// CTR, EAX, CBC and one-block encryption (library kvx_aes; the decryption half alone is
// Aes128Decrypt.h / kvx_aes_decrypt).
//
// Plain functions without state: every call takes the key from its caller, builds a key
// schedule, uses it and frees it. Any thread may call them. Results: 0 success, -1 when no key
// schedule could be made (key length not 16, no memory) or the unwrap's check failed, -2 for an
// EAX tag mismatch.
#pragma once

#include "player/Aes128Decrypt.h"

#include <cstddef>

// Encryption schedule for a 16-byte key; null for any other length or without memory.
AesKeySchedule* AesEncryptInit(const unsigned char* key, size_t keyLength);
// One 16-byte block; output may be the input.
void AesEncrypt(const AesKeySchedule* context, const unsigned char* input, unsigned char* output);
void AesEncryptDeinit(AesKeySchedule* context);

// Wraps n 64-bit blocks of plain text (8n bytes) under the 16-byte key. work (8(n+1) bytes)
// receives the wrapped bytes; 16(n+1) uppercase hexadecimal digits are appended to outText,
// which must be zero-terminated with room for them and the terminating zero. The step counter
// is XORed into the register's last byte only (see AesKeyUnwrap).
// Returns 0, or -1 (n < 1, or no key schedule) leaving outText untouched.
int AesKeyWrap(const unsigned char* key, int n, const unsigned char* plain, unsigned char* work,
               char* outText);

int AesOmac1(const unsigned char* key, const unsigned char* data, size_t dataLength,
             unsigned char* mac);
int AesEncryptOneBlock(const unsigned char* key, const unsigned char* input, unsigned char* output);
// The caller's counter block is left unchanged.
int AesCtrEncrypt(const unsigned char* key, const unsigned char* counter, unsigned char* data,
                  size_t dataLength);
int AesEaxEncrypt(const unsigned char* key, const unsigned char* nonce, size_t nonceLength,
                  const unsigned char* header, size_t headerLength, unsigned char* data,
                  size_t dataLength, unsigned char* tag);
// -2 on a tag mismatch, data left unchanged.
int AesEaxDecrypt(const unsigned char* key, const unsigned char* nonce, size_t nonceLength,
                  const unsigned char* header, size_t headerLength, unsigned char* data,
                  size_t dataLength, const unsigned char* tag);
// Whole 16-byte blocks in place; a trailing partial block is left as it is, no padding.
int AesCbcEncrypt(const unsigned char* key, const unsigned char* iv, unsigned char* data,
                  size_t dataLength);
int AesCbcDecrypt(const unsigned char* key, const unsigned char* iv, unsigned char* data,
                  size_t dataLength);
