// The page value of config.ini: decoding by CUrlCipher, the page key setting, and the rule
// that picks what the view may open.
#include "KeyWrapFixture.h"
#include "advertise/PageAddress.h"
#include "advertise/UrlCipher.h"
#include "framework/CString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

CUrlCipher::PageKey ToPageKey(const Key16& key)
{
    CUrlCipher::PageKey pageKey;
    std::copy(key.begin(), key.end(), pageKey.bytes);
    return pageKey;
}

struct DecodeResult {
    BOOL ok;
    CString text;
};

DecodeResult Decode(const std::string& value, const Key16& key = DefaultPageKey())
{
    DecodeResult result{FALSE, CString(L"untouched")};
    result.ok = CUrlCipher::Instance().Decode(CString::FromAnsi(value.c_str()), result.text, ToPageKey(key));
    return result;
}

TEST(KeyWrapFixture, MatchesRfc3394AndOpenSsl)
{
    // RFC 3394, 4.1: 128 bits of key data with a 128-bit key.
    Key16 key = KeyFromHex("000102030405060708090A0B0C0D0E0F");
    std::string data("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
    EXPECT_EQ(WrapHex(key, data), "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
    for (const std::string& text : {std::string("http://127.0.0.1:80/ad.html"), std::string("0123456789abcdef"),
                                    std::string(120, 'x')})
        EXPECT_EQ(WrapHex(DefaultPageKey(), text), OpenSslWrapHex(DefaultPageKey(), text)) << text;
}

TEST(UrlCipherDecode, ValidValuesGiveThePageText)
{
    const std::string url = "http://127.0.0.1:8080/ad.html";
    const std::string upper = WrapHex(DefaultPageKey(), url);
    const std::string max(120, 'p');  // n = 15: 256 digits
    struct Case {
        const char* name;
        std::string value;
        CString expected;
    } cases[] = {
        {"uppercase", upper, L"http://127.0.0.1:8080/ad.html"},
        {"lowercase", WrapHex(DefaultPageKey(), url, true), L"http://127.0.0.1:8080/ad.html"},
        {"mixed case", upper.substr(0, 20) + WrapHex(DefaultPageKey(), url, true).substr(20),
         L"http://127.0.0.1:8080/ad.html"},
        {"one trailing character", upper + "Z", L"http://127.0.0.1:8080/ad.html"},
        {"fifteen trailing characters", upper + "~!@# $%^&*()_+Q", L"http://127.0.0.1:8080/ad.html"},
        {"seven trailing hex digits", upper + "0123456", L"http://127.0.0.1:8080/ad.html"},
        {"one block", WrapHex(DefaultPageKey(), "a.html"), L"a.html"},
        {"text filling its blocks", WrapHex(DefaultPageKey(), "16-chars.htm.htm"), L"16-chars.htm.htm"},
        {"fifteen blocks", WrapHex(DefaultPageKey(), max), CString(L'p', 120)},
        {"text ends at its first zero byte", WrapHex(DefaultPageKey(), std::string("page\0junk", 9)), L"page"},
        {"text beginning with a zero byte", WrapHex(DefaultPageKey(), std::string("\0abc", 4)), L""},
        {"integrity block alone", "A6A6A6A6A6A6A6A6", L""},
        {"integrity block alone, lowercase, trailing", "a6a6a6a6a6a6a6a6xyz", L""},
        {"empty value", "", L""},
    };
    for (const Case& c : cases) {
        DecodeResult result = Decode(c.value);
        EXPECT_TRUE(result.ok) << c.name;
        EXPECT_EQ(result.text.str(), c.expected.str()) << c.name;
    }
}

TEST(UrlCipherDecode, DamagedOrForeignValuesFail)
{
    const std::string good = WrapHex(DefaultPageKey(), "http://127.0.0.1:8080/ad.html");
    std::string damaged = good;
    damaged[21] = damaged[21] == '0' ? '1' : '0';
    std::string blank = good;
    blank[5] = ' ';
    std::string letter = good;
    letter[30] = 'G';
    struct Case {
        const char* name;
        std::string value;
    } cases[] = {
        {"one digit changed", damaged},
        {"another key", WrapHex(KeyFromHex("00112233445566778899AABBCCDDEEFF"), "http://127.0.0.1:8080/ad.html")},
        {"ten characters", good.substr(0, 10)},
        {"fifteen characters", good.substr(0, 15)},
        {"one block short", good.substr(0, good.size() - 16)},
        {"a blank among the digits", blank},
        {"a letter that is no digit", letter},
        {"integrity block damaged", "A6A6A6A6A6A6A6A7"},
    };
    for (const Case& c : cases) {
        DecodeResult result = Decode(c.value);
        EXPECT_FALSE(result.ok) << c.name;
    }
}

TEST(UrlCipherDecode, PageTextIsInTheAnsiCodePage)
{
    // "café.html" in code page 1252.
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
    DecodeResult result = Decode(WrapHex(DefaultPageKey(), "caf\xE9.html"));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text.str(), std::wstring(L"caf\u00E9.html"));
}

TEST(UrlCipherPageKey, SettingOrDefault)
{
    kvxtest::TempDir dir;
    const CString config = dir / L"config.ini";
    CUrlCipher::PageKey key;
    struct Case {
        const char* name;
        const char* file;  // null: no file
        BOOL ok;
        const char* keyHex;
    } cases[] = {
        {"no file", nullptr, TRUE, "5169726157656254764164506F703136"},
        {"no setting", "[QIRA]\r\nWEB_TV_AD_POP=00\r\n", TRUE, "5169726157656254764164506F703136"},
        {"empty setting", "[QIRA]\r\nWEB_TV_AD_KEY=\r\n", TRUE, "5169726157656254764164506F703136"},
        {"setting", "[QIRA]\r\nWEB_TV_AD_KEY=00112233445566778899aabbccddeeff\r\n", TRUE,
         "00112233445566778899AABBCCDDEEFF"},
        {"setting in another section", "[OTHER]\r\nWEB_TV_AD_KEY=00112233445566778899AABBCCDDEEFF\r\n", TRUE,
         "5169726157656254764164506F703136"},
        {"too short", "[QIRA]\r\nWEB_TV_AD_KEY=00112233445566778899AABBCCDDEE\r\n", FALSE, nullptr},
        {"not hexadecimal", "[QIRA]\r\nWEB_TV_AD_KEY=00112233445566778899AABBCCDDEEFG\r\n", FALSE, nullptr},
    };
    for (const Case& c : cases) {
        DeleteFileW(config);
        if (c.file) {
            ASSERT_TRUE(kvxtest::WriteFileBytes(config, c.file));
        }
        BOOL ok = CUrlCipher::ReadPageKey(config, key);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok && c.keyHex) {
            Key16 expected = KeyFromHex(c.keyHex);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), key.bytes)) << c.name;
        }
    }
}

TEST(PageAddress, TextAfterTheFirstEndMarker)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"http://a/b", L"http://a/b"},
        {L"prefix<EOF>http://a/b", L"http://a/b"},
        {L"<EOF>page.html", L"page.html"},
        {L"a<EOF>b<EOF>c", L"b<EOF>c"},
        {L"page<EOF>", L""},
        {L"<eof>page.html", L"<eof>page.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageNameFromText(c.text).str(), std::wstring(c.expected));
}

TEST(PageAddress, OnlyWebAddressesAndFilesOfTheFolder)
{
    const wchar_t* folder = L"C:\\Program Files\\Qira";
    struct Case {
        const wchar_t* name;
        const wchar_t* expected;  // empty: nothing is opened
    } cases[] = {
        {L"http://ad.example.com/pop.html", L"http://ad.example.com/pop.html"},
        {L"https://ad.example.com/pop.html?a=1", L"https://ad.example.com/pop.html?a=1"},
        {L"HTTP://AD.EXAMPLE.COM/", L"HTTP://AD.EXAMPLE.COM/"},
        {L"pop.html", L"C:\\Program Files\\Qira\\pop.html"},
        {L"ads\\pop.html", L"C:\\Program Files\\Qira\\ads\\pop.html"},
        {L"ads/pop.html", L"C:\\Program Files\\Qira\\ads/pop.html"},
        {L"", L""},
        {L"http://", L""},
        {L"http:://ad.example.com/", L""},
        {L"ftp://ad.example.com/pop.html", L""},
        {L"file:///C:/Windows/win.ini", L""},
        {L"javascript:alert(1)", L""},
        {L"C:\\Windows\\win.ini", L""},
        {L"C:pop.html", L""},
        {L"\\\\server\\share\\pop.html", L""},
        {L"\\Windows\\win.ini", L""},
        {L"/etc/passwd", L""},
        {L"..\\secret.html", L""},
        {L"ads\\..\\..\\secret.html", L""},
        {L"pop.html:stream", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageTarget(folder, c.name).str(), std::wstring(c.expected));
}

}  // namespace
