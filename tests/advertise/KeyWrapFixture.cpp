#include "KeyWrapFixture.h"

#include <openssl/evp.h>

#include <cctype>
#include <vector>

namespace {

std::string Hex(const std::vector<unsigned char>& bytes, bool lower)
{
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char* digits = lower ? kLower : kUpper;
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::vector<unsigned char> Padded(const std::string& plain)
{
    std::vector<unsigned char> bytes(plain.begin(), plain.end());
    do
        bytes.push_back(0);
    while (bytes.size() % 8 != 0);
    // A text of whole blocks gets no extra block of zeros.
    if (!plain.empty() && plain.size() % 8 == 0)
        bytes.resize(plain.size());
    return bytes;
}

}  // namespace

Key16 DefaultPageKey()
{
    return KeyFromHex("5169726157656254764164506F703136");
}

Key16 KeyFromHex(const std::string& hex)
{
    Key16 key = {};
    for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i)
        key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

std::string WrapHex(const Key16& key, const std::string& plain, bool lower)
{
    std::vector<unsigned char> r = Padded(plain);
    const size_t n = r.size() / 8;
    unsigned char a[8];
    for (unsigned char& b : a)
        b = 0xA6;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (size_t j = 0; j <= 5; ++j) {
        for (size_t i = 1; i <= n; ++i) {
            unsigned char block[16], out[32];
            int outLength = 0;
            std::copy(a, a + 8, block);
            std::copy(r.begin() + 8 * (i - 1), r.begin() + 8 * i, block + 8);
            EVP_EncryptUpdate(ctx, out, &outLength, block, 16);
            unsigned long long t = n * j + i;
            for (int k = 0; k < 8; ++k)
                a[k] = static_cast<unsigned char>(out[k] ^ ((t >> (8 * (7 - k))) & 0xFF));
            std::copy(out + 8, out + 16, r.begin() + 8 * (i - 1));
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    std::vector<unsigned char> wrapped(a, a + 8);
    wrapped.insert(wrapped.end(), r.begin(), r.end());
    return Hex(wrapped, lower);
}

std::string OpenSslWrapHex(const Key16& key, const std::string& plain)
{
    std::vector<unsigned char> in = Padded(plain);
    std::vector<unsigned char> out(in.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    int length = 0, last = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, key.data(), nullptr) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, out.data() + length, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::string();
    out.resize(static_cast<size_t>(length + last));
    return Hex(out, false);
}
