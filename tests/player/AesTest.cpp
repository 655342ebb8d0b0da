// AES-128 block cipher, hexadecimal key wrap and the modes, against published vectors.
#include "player/Aes128.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Hex(const char* text) {
    std::vector<unsigned char> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string Wrap(const std::vector<unsigned char>& key, const std::vector<unsigned char>& plain) {
    int n = static_cast<int>(plain.size() / 8);
    std::vector<unsigned char> work(8 * (n + 1));
    std::vector<char> text(16 * (n + 1) + 1, 0);
    EXPECT_EQ(AesKeyWrap(key.data(), n, plain.data(), work.data(), text.data()), 0);
    return text.data();
}

// RFC 3394 wrap with its step counter as a 64-bit number (bits = 64) or as the module's one-byte
// counter (bits = 8), built on the block cipher alone.
std::string ReferenceWrap(const std::vector<unsigned char>& key, std::vector<unsigned char> r, int bits) {
    int n = static_cast<int>(r.size() / 8);
    unsigned char a[8], b[16];
    std::memset(a, 0xA6, 8);
    for (int j = 0; j <= 5; ++j)
        for (int i = 1; i <= n; ++i) {
            std::memcpy(b, a, 8);
            std::memcpy(b + 8, &r[8 * (i - 1)], 8);
            EXPECT_EQ(AesEncryptOneBlock(key.data(), b, b), 0);
            std::memcpy(a, b, 8);
            unsigned long long t = static_cast<unsigned long long>(n) * j + i;
            for (int k = 0; k < bits / 8; ++k) a[7 - k] ^= static_cast<unsigned char>(t >> (8 * k));
            std::memcpy(&r[8 * (i - 1)], b + 8, 8);
        }
    return ToHex(a, 8) + ToHex(r.data(), r.size());
}

const auto kRfcKek = Hex("000102030405060708090A0B0C0D0E0F");

}  // namespace

TEST(Aes128, BlockCipherFips197Examples) {
    struct Case {
        const char* what;
        const char* key;
        const char* plain;
        const char* cipher;
    } const cases[] = {
        {"appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {"appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841D02DC09FBDC118597196A0B32"},
    };
    for (const Case& c : cases) {
        auto key = Hex(c.key), plain = Hex(c.plain);
        unsigned char out[16];
        AesKeySchedule* enc = AesEncryptInit(key.data(), 16);
        ASSERT_NE(enc, nullptr);
        AesEncrypt(enc, plain.data(), out);
        EXPECT_EQ(ToHex(out, 16), c.cipher) << c.what;
        AesEncrypt(enc, plain.data(), plain.data());  // in place
        EXPECT_EQ(ToHex(plain.data(), 16), c.cipher) << c.what << " in place";
        AesEncryptDeinit(enc);
        AesKeySchedule* dec = AesDecryptInit(key.data(), 16);
        ASSERT_NE(dec, nullptr);
        AesDecrypt(dec, out, out);
        EXPECT_EQ(ToHex(out, 16), ToHex(Hex(c.plain).data(), 16)) << c.what << " decrypt";
        AesDecryptDeinit(dec);
        EXPECT_EQ(AesEncryptOneBlock(key.data(), Hex(c.plain).data(), out), 0);
        EXPECT_EQ(ToHex(out, 16), c.cipher) << c.what << " one block";
    }
}

TEST(Aes128, OnlySixteenByteKeys) {
    unsigned char key[32] = {};
    EXPECT_EQ(AesEncryptInit(key, 24), nullptr);
    EXPECT_EQ(AesEncryptInit(key, 32), nullptr);
    EXPECT_EQ(AesDecryptInit(key, 32), nullptr);
    EXPECT_EQ(AesDecryptInit(key, 15), nullptr);
}

TEST(Aes128, KeyWrapTable) {
    const std::string rfc = "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5";
    auto plain = Hex("00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(Wrap(kRfcKek, plain), rfc) << "RFC 3394 section 4.1";

    // Wrap appends to the text it is given.
    {
        std::vector<unsigned char> work(24);
        char text[64] = "X:";
        ASSERT_EQ(AesKeyWrap(kRfcKek.data(), 2, plain.data(), work.data(), text), 0);
        EXPECT_EQ(std::string(text), "X:" + rfc);
        EXPECT_EQ(ToHex(work.data(), 24), rfc) << "work area holds the wrapped bytes";
    }

    std::string lower = rfc;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto otherKey = kRfcKek;
    otherKey[15] ^= 1;

    struct Case {
        const char* what;
        std::vector<unsigned char> key;
        std::string text;
        int result;
    } const cases[] = {
        {"RFC vector", kRfcKek, rfc, 0},
        {"lower case", kRfcKek, lower, 0},
        {"text after the digits ignored", kRfcKek, rfc + "zz !", 0},
        {"one character short", kRfcKek, rfc.substr(0, rfc.size() - 1), -1},
        {"empty", kRfcKek, "", -1},
        {"blank among digits", kRfcKek, rfc.substr(0, 10) + " " + rfc.substr(11), -1},
        {"non-hexadecimal letter", kRfcKek, "G" + rfc.substr(1), -1},
        {"wrong key", otherKey, rfc, -1},
        {"altered text", kRfcKek, rfc.substr(0, 47) + "4", -1},
    };
    for (const Case& c : cases) {
        unsigned char out[16] = {};
        EXPECT_EQ(AesKeyUnwrap(c.key.data(), 2, c.text.c_str(), out), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(ToHex(out, 16), "00112233445566778899AABBCCDDEEFF") << c.what;
        }
    }

    // One block: 32 characters, upper case, round trip.
    auto one = Hex("0123456789ABCDEF");
    std::string w1 = Wrap(kRfcKek, one);
    EXPECT_EQ(w1.size(), 32u);
    EXPECT_EQ(w1.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    unsigned char back[8];
    EXPECT_EQ(AesKeyUnwrap(kRfcKek.data(), 1, w1.c_str(), back), 0);
    EXPECT_EQ(ToHex(back, 8), "0123456789ABCDEF");

    // No blocks: refused, the text untouched.
    unsigned char work[24];
    char text[64] = "";
    EXPECT_EQ(AesKeyWrap(kRfcKek.data(), 0, plain.data(), work, text), -1);
    EXPECT_STREQ(text, "");
}

TEST(Aes128, KeyWrapCounterIsOneByte) {
    auto key = Hex("5A5A5A5A00112233445566778899AABB");
    for (int n : {2, 5, 42, 43, 60}) {
        std::vector<unsigned char> plain(8 * n);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 + n);
        std::string got = Wrap(key, plain);
        ASSERT_EQ(got.size(), static_cast<size_t>(16 * (n + 1)));
        EXPECT_EQ(got, ReferenceWrap(key, plain, 8)) << "one-byte form, n=" << n;
        if (n <= 42)
            EXPECT_EQ(got, ReferenceWrap(key, plain, 64)) << "equals RFC 3394 up to 42 blocks, n=" << n;
        else
            EXPECT_NE(got, ReferenceWrap(key, plain, 64)) << "differs from RFC 3394 from 43 blocks, n=" << n;
        std::vector<unsigned char> back(plain.size());
        EXPECT_EQ(AesKeyUnwrap(key.data(), n, got.c_str(), back.data()), 0) << n;
        EXPECT_EQ(back, plain) << n;
    }
}

TEST(Aes128, Omac1Rfc4493) {
    auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    auto msg = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        size_t length;
        const char* mac;
    } const cases[] = {
        {0, "BB1D6929E95937287FA37D129B756746"},
        {16, "070A16B46B4D4144F79BDD9DD04A287C"},
        {40, "DFA66747DE9AE63030CA32611497C827"},
        {64, "51F0BEBF7E3B9D92FC49741779363CFE"},
    };
    for (const Case& c : cases) {
        unsigned char mac[16];
        EXPECT_EQ(AesOmac1(key.data(), msg.data(), c.length, mac), 0);
        EXPECT_EQ(ToHex(mac, 16), c.mac) << c.length << " bytes";
    }
}

TEST(Aes128, CtrAndCbcSp80038a) {
    auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    auto plain = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");

    auto counter = Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    auto ctr = plain;
    ctr.resize(20);  // a partial last block
    EXPECT_EQ(AesCtrEncrypt(key.data(), counter.data(), ctr.data(), ctr.size()), 0);
    EXPECT_EQ(ToHex(ctr.data(), ctr.size()), "874D6191B620E3261BEF6864990DB6CE9806F66B");
    EXPECT_EQ(ToHex(counter.data(), 16), "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF") << "counter unchanged";

    auto iv = Hex("000102030405060708090a0b0c0d0e0f");
    auto cbc = plain;
    EXPECT_EQ(AesCbcEncrypt(key.data(), iv.data(), cbc.data(), cbc.size()), 0);
    EXPECT_EQ(ToHex(cbc.data(), 32), "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2");
    EXPECT_EQ(AesCbcDecrypt(key.data(), iv.data(), cbc.data(), cbc.size()), 0);
    EXPECT_EQ(cbc, plain);
    EXPECT_EQ(ToHex(iv.data(), 16), "000102030405060708090A0B0C0D0E0F") << "IV unchanged";

    auto twenty = plain;
    twenty.resize(20);
    EXPECT_EQ(AesCbcEncrypt(key.data(), iv.data(), twenty.data(), 20), 0);
    EXPECT_EQ(ToHex(twenty.data(), 20), "7649ABAC8119B246CEE98E9B12E9197DAE2D8A57") << "only 16 bytes change";
}

TEST(Aes128, EaxVectors) {
    struct Case {
        const char *key, *nonce, *header, *plain, *cipher, *tag;
    } const cases[] = {
        {"233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B", "",
         "", "E037830E8389F27B025A2D6527E79D01"},
        {"91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD", "FA3BFD4806EB53FA",
         "F7FB", "19DD", "5C4C9331049D0BDAB0277408F67967E5"},
    };
    for (const Case& c : cases) {
        auto key = Hex(c.key), nonce = Hex(c.nonce), header = Hex(c.header), data = Hex(c.plain);
        data.reserve(1);
        unsigned char tag[16];
        EXPECT_EQ(AesEaxEncrypt(key.data(), nonce.data(), nonce.size(), header.data(), header.size(),
                                data.data(), data.size(), tag), 0);
        EXPECT_EQ(ToHex(data.data(), data.size()), c.cipher);
        EXPECT_EQ(ToHex(tag, 16), c.tag);
        auto bad = std::vector<unsigned char>(tag, tag + 16);
        bad[3] ^= 0x10;
        auto copy = data;
        EXPECT_EQ(AesEaxDecrypt(key.data(), nonce.data(), nonce.size(), header.data(), header.size(),
                                copy.data(), copy.size(), bad.data()), -2);
        EXPECT_EQ(copy, data) << "unchanged on mismatch";
        EXPECT_EQ(AesEaxDecrypt(key.data(), nonce.data(), nonce.size(), header.data(), header.size(),
                                copy.data(), copy.size(), tag), 0);
        EXPECT_EQ(ToHex(copy.data(), copy.size()), c.plain);
    }
}
