// The own UTF-8/UTF-16/UTF-32 codecs, the converter's pairs of code pages, and the measurement
// of a character cut at the end of a block.
#include "tests/xml_files/XmlFilesTestUtil.h"
#include "xml/XmlEncoding.h"
#include "xml/XmlUtf8.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using xmltest::Bytes;

namespace {

TEST(Utf8Codec, ReadChar)
{
    struct Case {
        std::string bytes;
        int codePoint;
        int consumed;
    } cases[] = {
        {Bytes("A"), 0x41, 1},
        {Bytes("\xC3\xA9"), 0xE9, 2},
        {Bytes("\xE2\x82\xAC"), 0x20AC, 3},
        {Bytes("\xF0\x9F\x98\x80"), 0x1F600, 4},
        {Bytes("\x80\x41"), -1, 1},         // 80 asks for one continuation byte; 41 is none
        {Bytes("\xF8\x80\x80"), -1, 1},
        {Bytes("\xE2\x82"), -1, 2},          // cut by the end
        {Bytes("\xA9\x80\x80"), 0x9000, 3},  // A0..BF start a three-byte form
        {Bytes("\xC0\x80"), 0, 2},           // no test for overlong forms
    };
    for (const Case& c : cases) {
        const char* p = c.bytes.data();
        EXPECT_EQ(CXmlDocument::ReadUtf8Char(p, c.bytes.data() + c.bytes.size()), c.codePoint);
        EXPECT_EQ(p - c.bytes.data(), c.consumed);
    }
}

TEST(Utf16Codec, ReadChar)
{
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    const wchar_t reversed[] = {0xDC00, 0xD800, 0};  // a trailing surrogate first still combines
    const wchar_t lone[] = {0xD800, 0};
    const wchar_t plain[] = {0x20AC, 0};
    const wchar_t* p = pair;
    EXPECT_EQ(CXmlDocument::ReadUtf16Char(p, pair + 2), 0x1F600);
    EXPECT_EQ(p, pair + 2);
    p = reversed;
    EXPECT_EQ(CXmlDocument::ReadUtf16Char(p, nullptr), 0x10000);
    EXPECT_EQ(p, reversed + 2);
    p = lone;
    EXPECT_EQ(CXmlDocument::ReadUtf16Char(p, nullptr), -1);  // next unit is 0
    EXPECT_EQ(p, lone + 1);
    p = pair;
    EXPECT_EQ(CXmlDocument::ReadUtf16Char(p, pair + 1), -1);  // end after the first unit
    EXPECT_EQ(p, pair + 1);
    p = plain;
    EXPECT_EQ(CXmlDocument::ReadUtf16Char(p, plain + 1), 0x20AC);
}

TEST(Utf8Codec, AppendChar)
{
    struct Case {
        int codePoint;
        std::string utf8;
        int utf16Units;
    } cases[] = {
        {0x41, Bytes("A"), 1},
        {0xE9, Bytes("\xC3\xA9"), 1},
        {0x20AC, Bytes("\xE2\x82\xAC"), 1},
        {0x1F600, Bytes("\xF0\x9F\x98\x80"), 2},
    };
    for (const Case& c : cases) {
        int count = 0;
        CXmlDocument::AppendUtf8Char(c.codePoint, nullptr, count);
        EXPECT_EQ(count, static_cast<int>(c.utf8.size()));
        char out[8] = {};
        count = 1;
        CXmlDocument::AppendUtf8Char(c.codePoint, out, count);
        EXPECT_EQ(std::string(out + 1, static_cast<size_t>(count - 1)), c.utf8);
        int units = 0;
        CXmlDocument::AppendUtf16Char(c.codePoint, nullptr, units);
        EXPECT_EQ(units, c.utf16Units);
    }
    wchar_t out[3] = {};
    int units = 0;
    CXmlDocument::AppendUtf16Char(0x1F600, out, units);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
}

TEST(Utf8Codec, Validity)
{
    struct Case {
        std::string bytes;
        bool valid;
        bool cut;
        int multiByte;
    } cases[] = {
        {Bytes("abc\0\xFF\xFE"), true, false, 0},  // a 0 byte ends the test
        {Bytes("ab\xE2\x82"), false, true, 1},
        {Bytes("ab\xE2\x41"), false, false, 1},
        {Bytes("\xC3\xA9t\xC3\xA9"), true, false, 2},
        {Bytes("x\xF8"), false, true, 1},  // the cursor stands after F8, at the end
        {Bytes(""), true, false, 0},
    };
    for (const Case& c : cases) {
        int multi = -1;
        bool cut = !c.cut;
        EXPECT_EQ(CXmlDocument::IsValidUtf8(c.bytes.data(), static_cast<int>(c.bytes.size()), &multi, &cut), c.valid)
            << c.bytes;
        EXPECT_EQ(cut, c.cut) << c.bytes;
        EXPECT_EQ(multi, c.multiByte) << c.bytes;
    }
}

TEST(Utf8Codec, WholeTexts)
{
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(CXmlDocument::ConvertUtf16ToUtf8(nullptr, L"a\u00e9", 0), 3);
    EXPECT_EQ(CXmlDocument::ConvertUtf16ToUtf8(out, L"a\u00e9", 3), 3);
    EXPECT_EQ(std::string(out, 4), Bytes("a\xC3\xA9x"));  // no terminator
    EXPECT_EQ(CXmlDocument::ConvertUtf16ToUtf8(out, L"a\u00e9", 4), 3);
    EXPECT_EQ(std::string(out, 4), Bytes("a\xC3\xA9\0"));
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(CXmlDocument::ConvertUtf16ToUtf8(out, L"a\u00e9", 2), 1);  // the é does not fit
    EXPECT_EQ(out[1], 'x');
    const wchar_t lone[] = {L'a', 0xD800, 0};
    EXPECT_EQ(CXmlDocument::ConvertUtf16ToUtf8(out, lone, 8), 2);
    EXPECT_EQ(std::string(out, 2), "a?");

    std::string utf8 = Bytes("a\xC3\xA9\xF0\x9F\x98\x80\x80z");
    int units = CXmlDocument::ConvertUtf8ToUtf16(nullptr, utf8.data(), static_cast<int>(utf8.size()));
    EXPECT_EQ(units, 6);  // a, é, a pair, '?' for the stray 80, z
    std::vector<wchar_t> wide(static_cast<size_t>(units) + 1, L'#');
    EXPECT_EQ(CXmlDocument::ConvertUtf8ToUtf16(wide.data(), utf8.data(), static_cast<int>(utf8.size())),
              static_cast<int>(utf8.size()));
    EXPECT_EQ(std::wstring(wide.data(), 6), std::wstring(L"a\u00e9\xD83D\xDE00?z"));
    std::string withNul = Bytes("ab\0cd");
    EXPECT_EQ(CXmlDocument::ConvertUtf8ToUtf16(nullptr, withNul.data(), 5), 2);
}

// Convert: measure, then fill; the count is kept as the capacity.
template <typename Unit>
std::vector<Unit> ConvertAll(CXmlTextConverter& converter, const wchar_t* target, int* measured = nullptr)
{
    int count = converter.Convert(nullptr, target);
    if (measured)
        *measured = count;
    EXPECT_EQ(converter.GetCapacity(), count);
    std::vector<Unit> out(static_cast<size_t>(count) + 1);
    int filled = converter.Convert(out.data());
    EXPECT_EQ(filled, count);
    out.resize(static_cast<size_t>(filled));
    return out;
}

TEST(TextConverter, PairsOfCodePages)
{
    const wchar_t text[] = L"a\u00e9\u20ac\xD83D\xDE00";  // 5 units, 4 characters
    {
        CXmlTextConverter c(L"UTF-16", text, 5);
        std::vector<char> out = ConvertAll<char>(c, L"UTF-8");
        EXPECT_EQ(std::string(out.begin(), out.end()), Bytes("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
        EXPECT_FALSE(c.HasConversionLoss());
    }
    {
        CXmlTextConverter c(L"UTF-16", text, 5);
        std::vector<uint32_t> out = ConvertAll<uint32_t>(c, L"UTF-32");
        EXPECT_EQ(out, (std::vector<uint32_t>{0x61, 0xE9, 0x20AC, 0x1F600}));
    }
    {
        const uint32_t units[] = {0x61, 0xE9, 0x1F600};
        CXmlTextConverter c(L"UTF-32BE", units, 3);  // any name that starts with UTF-32
        std::vector<wchar_t> out = ConvertAll<wchar_t>(c, L"UTF-16");
        EXPECT_EQ(std::wstring(out.begin(), out.end()), std::wstring(L"a\u00e9\xD83D\xDE00"));
        std::vector<char> utf8 = ConvertAll<char>(c, L"utf-8");
        EXPECT_EQ(std::string(utf8.begin(), utf8.end()), Bytes("a\xC3\xA9\xF0\x9F\x98\x80"));
        EXPECT_EQ(c.Convert(nullptr, L"windows-1252"), 0);  // UTF-32 to a platform page: nothing
    }
    {
        std::string utf8 = Bytes("a\xC3\xA9\x80");
        CXmlTextConverter c(L"UTF-8", utf8.data(), 4);
        std::vector<uint32_t> out = ConvertAll<uint32_t>(c, L"UTF-32");
        EXPECT_EQ(out, (std::vector<uint32_t>{0x61, 0xE9, '?'}));
    }
    {
        std::string latin = Bytes("caf\xE9");
        CXmlTextConverter c(L"windows-1252", latin.data(), 4);
        EXPECT_EQ(c.Convert(nullptr, L"UTF-32"), 0);  // a platform page to UTF-32: nothing
        std::vector<wchar_t> wide = ConvertAll<wchar_t>(c, L"UTF-16");
        EXPECT_EQ(std::wstring(wide.begin(), wide.end()), L"caf\u00e9");
        std::vector<char> utf8 = ConvertAll<char>(c, L"UTF-8");  // two platform steps
        EXPECT_EQ(std::string(utf8.begin(), utf8.end()), Bytes("caf\xC3\xA9"));
    }
    {
        std::string gbk = Bytes("a\xD6\xD0");
        CXmlTextConverter c(L"gb2312", gbk.data(), 3);
        std::vector<char> latin = ConvertAll<char>(c, L"windows-1252");
        EXPECT_EQ(std::string(latin.begin(), latin.end()), "a?");
        EXPECT_TRUE(c.HasConversionLoss());
    }
}

TEST(TextConverter, LossAndFailures)
{
    const wchar_t text[] = L"x\u4e2d";
    {
        CXmlTextConverter c(L"UTF-16", text, 2);
        std::vector<char> out = ConvertAll<char>(c, L"windows-1252");
        EXPECT_EQ(std::string(out.begin(), out.end()), "x?");
        EXPECT_TRUE(c.HasConversionLoss());
        ConvertAll<char>(c, L"UTF-8");  // 65001 takes no used-default-character flag
        EXPECT_FALSE(c.HasConversionLoss());
        ConvertAll<char>(c, L"gbk");
        EXPECT_FALSE(c.HasConversionLoss());
    }
    {
        // UTF-16 to UTF-16 has no conversion; nor have the pages the platform lacks.
        CXmlTextConverter c(L"UTF-16", text, 2);
        EXPECT_EQ(c.Convert(nullptr, L"utf-16"), 0);
        EXPECT_EQ(c.Convert(nullptr, L"gb18030"), 0);
        EXPECT_NE(c.GetPlatformError(), 0u);
        EXPECT_EQ(c.Convert(nullptr, L"euc-kr"), 0);
        EXPECT_EQ(c.Convert(nullptr, L"x-cp20936"), 0);
    }
    {
        std::string gbk = Bytes("\xD6\xD0");
        CXmlTextConverter c(L"gb18030", gbk.data(), 2);
        EXPECT_EQ(c.Convert(nullptr, L"UTF-16"), 0);
        CXmlTextConverter empty(L"UTF-8", "", 0);
        EXPECT_EQ(empty.Convert(nullptr, L"UTF-16"), 0);
    }
}

// UTF-8 to UTF-16 through the converter (its own decoder), measured and then filled.
std::wstring ConverterUtf16(const std::string& bytes)
{
    CXmlTextConverter c(L"UTF-8", bytes.data(), static_cast<int>(bytes.size()));
    const int units = c.Convert(nullptr, L"UTF-16");
    std::wstring out(static_cast<size_t>(units) + 1, L'#');
    const int filled = c.Convert(&out[0]);
    EXPECT_EQ(filled, units);
    EXPECT_EQ(out[static_cast<size_t>(units)], L'#');  // nothing past the measured room
    out.resize(static_cast<size_t>(filled));
    return out;
}

std::wstring PlatformUtf16(const std::string& bytes)
{
    const int n = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), n, nullptr, 0);
    std::wstring out(static_cast<size_t>(units), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), n, &out[0], units);
    return out;
}

std::string Hex(const std::string& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

TEST(TextConverter, Utf8ToUtf16IllFormedSequences)
{
    // Each ill-formed sequence is one U+FFFD: a lead byte whose sequence would run past the end
    // with every byte to the end; else the bytes that continue the sequence, where a second
    // byte that makes an overlong form, a surrogate or a value past U+10FFFF still counts.
    struct Case {
        std::string bytes;
        std::wstring units;
    } cases[] = {
        {Bytes("a\xC3\xA9z"), L"a\u00e9z"},
        {Bytes("\xE2\x82\xAC"), L"\u20ac"},
        {Bytes("\xF0\x9F\x98\x80"), L"\xD83D\xDE00"},
        {Bytes("\xF4\x8F\xBF\xBF"), L"\xDBFF\xDFFF"},            // U+10FFFF
        {Bytes("\xEF\xBF\xBF"), L"\xFFFF"},
        {Bytes("a\0b"), std::wstring(L"a\0b", 3)},               // a NUL byte is a character
        {Bytes("\x80"), L"\xFFFD"},                               // a lone continuation byte
        {Bytes("\xBF\x80"), L"\xFFFD\xFFFD"},
        {Bytes("\xC0\xAF"), L"\xFFFD\xFFFD"},                     // overlong: C0 and C1 never start
        {Bytes("\xC1\xBF"), L"\xFFFD\xFFFD"},
        {Bytes("\xE0\x80\x80"), L"\xFFFD\xFFFD"},                 // overlong three-byte form
        {Bytes("\xE0\xA0\x80"), L"\u0800"},
        {Bytes("\xED\xA0\x80"), L"\xFFFD\xFFFD"},                 // an encoded surrogate
        {Bytes("\xED\x9F\xBF"), L"\ud7ff"},
        {Bytes("\xF0\x8F\xBF\xBF"), L"\xFFFD\xFFFD\xFFFD"},       // overlong four-byte form
        {Bytes("\xF4\x90\x80\x80"), L"\xFFFD\xFFFD\xFFFD"},       // past U+10FFFF
        {Bytes("\xF5\x80"), L"\xFFFD\xFFFD"},
        {Bytes("\xF8\x88\x80\x80\x80"), L"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {Bytes("\xFF"), L"\xFFFD"},
        {Bytes("\xE2\x82"), L"\xFFFD"},                           // cut by the end
        {Bytes("\xE2z"), L"\xFFFD"},                               // the end comes first: z is taken
        {Bytes("\xF0\x9Fzz"), L"\xFFFDzz"},
        {Bytes("\xF0zz"), L"\xFFFD"},
        {Bytes("\xE0\x80z"), L"\xFFFDz"},
        {Bytes("\xE2\x82z"), L"\xFFFDz"},
        {Bytes("\xE2z\xAC"), L"\xFFFDz\xFFFD"},
        {Bytes("\xF0\x9F\x98"), L"\xFFFD"},
        {Bytes("\xF0\x9F\x98z"), L"\xFFFDz"},
        {Bytes("\xF0\x9F"), L"\xFFFD"},
        {Bytes("\xC3"), L"\xFFFD"},
        {Bytes("\xC3\xC3\xA9"), L"\xFFFD\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConverterUtf16(c.bytes), c.units) << Hex(c.bytes);
        EXPECT_EQ(PlatformUtf16(c.bytes), c.units) << "platform: " << Hex(c.bytes);
    }
}

// Every sequence of up to four bytes drawn from the bytes that decide the decoding, alone and
// followed by an ASCII letter, gives what the platform's conversion gives.
TEST(TextConverter, Utf8ToUtf16AgreesWithThePlatform)
{
    const unsigned char alphabet[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                      0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF};
    const size_t n = sizeof alphabet;
    int mismatches = 0;
    std::string bytes;
    for (size_t length = 1; length <= 4; ++length) {
        size_t total = 1;
        for (size_t k = 0; k < length; ++k)
            total *= n;
        for (size_t code = 0; code < total && mismatches < 400; ++code) {
            bytes.clear();
            for (size_t k = 0, rest = code; k < length; ++k, rest /= n)
                bytes += static_cast<char>(alphabet[rest % n]);
            for (int tail = 0; tail < 2; ++tail) {
                if (tail)
                    bytes += 'z';
                const std::wstring own = ConverterUtf16(bytes), platform = PlatformUtf16(bytes);
                if (own != platform) {
                    ADD_FAILURE() << Hex(bytes) << ": " << Hex(CString(own.c_str(), static_cast<int>(own.size())).ToUtf8())
                                  << "against " << Hex(CString(platform.c_str(), static_cast<int>(platform.size())).ToUtf8());
                    ++mismatches;
                }
            }
        }
    }
}

// The decoder takes ASCII a block at a time: a character at every offset around the blocks'
// edges, and an output room that ends inside a block, give the platform's units and counts.
TEST(TextConverter, Utf8ToUtf16BlockEdges)
{
    const std::string tricky[] = {Bytes("\xC3\xA9"), Bytes("\xF0\x9F\x98\x80"), Bytes("\xE2\x82"), Bytes("\x80"),
                                  Bytes("\xED\xA0\x80"), Bytes("\xFF")};
    for (const std::string& middle : tricky) {
        for (int before = 0; before <= 40; ++before) {
            for (int after : {0, 1, 15, 16, 17, 33}) {
                std::string bytes = std::string(static_cast<size_t>(before), 'a') + middle +
                                    std::string(static_cast<size_t>(after), 'b');
                EXPECT_EQ(ConverterUtf16(bytes), PlatformUtf16(bytes)) << before << " " << Hex(middle) << " " << after;
            }
        }
    }
    // Too little room fails as the platform's conversion does, writing nothing past the room;
    // no room at all measures.
    for (int length : {2, 15, 16, 17, 40}) {
        const std::string bytes(static_cast<size_t>(length), 'x');
        CXmlTextConverter c(L"UTF-8", bytes.data(), length);
        ASSERT_EQ(c.Convert(nullptr, L"UTF-16"), length);
        std::wstring out(static_cast<size_t>(length), L'#');
        c.SetCapacity(length - 1);
        EXPECT_EQ(c.Convert(&out[0]), 0) << length;
        EXPECT_EQ(c.GetPlatformError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(out[static_cast<size_t>(length - 1)], L'#') << length;
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, &out[0], length - 1), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::wstring untouched(static_cast<size_t>(length), L'#');
        c.SetCapacity(0);
        EXPECT_EQ(c.Convert(&untouched[0]), length);
        EXPECT_EQ(untouched, std::wstring(static_cast<size_t>(length), L'#'));
    }
}

// A run that holds every kind of sequence, well-formed and not, again and again.
std::string MixedRun(size_t bytes)
{
    const std::string parts[] = {Bytes("plain ascii text "), Bytes("\xC3\xA9"), Bytes("\xE2\x82\xAC"),
                                 Bytes("\xF0\x9F\x98\x80"), Bytes("\xE2\x82"), Bytes("\x80\xBF\x80"),
                                 Bytes("\xED\xA0\x80"), Bytes("\xF4\x90\x80\x80"), Bytes("\xC3z"),
                                 Bytes("\xFF"), Bytes("\xF0\x9F\x98"), Bytes("\0")};
    std::string run;
    for (size_t k = 0; run.size() < bytes; ++k)
        run += parts[k % (sizeof parts / sizeof parts[0])];
    run.resize(bytes);
    return run;
}

std::wstring WholeUtf16(const std::string& bytes)
{
    const int n = static_cast<int>(bytes.size());
    std::wstring out(static_cast<size_t>(DecodeUtf8ToUtf16(bytes.data(), n, nullptr, 0)), L'#');
    EXPECT_EQ(DecodeUtf8ToUtf16(bytes.data(), n, &out[0], static_cast<int>(out.size())), static_cast<int>(out.size()));
    return out;
}

// A run of a few MB with every kind of sequence, through the converter and by itself.
TEST(TextConverter, LongUtf8RunAgreesWithThePlatform)
{
    const std::string bytes = MixedRun((3u << 20) + 123);
    const std::wstring platform = PlatformUtf16(bytes);
    EXPECT_EQ(ConverterUtf16(bytes), platform);
    EXPECT_EQ(WholeUtf16(bytes), platform);
    CXmlTextConverter c(L"UTF-8", bytes.data(), static_cast<int>(bytes.size()));
    const int units = c.Convert(nullptr, L"UTF-16");
    std::wstring out(static_cast<size_t>(units), L'#');
    c.SetCapacity(units - 1);
    EXPECT_EQ(c.Convert(&out[0]), 0);
    EXPECT_EQ(c.GetPlatformError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(out[static_cast<size_t>(units - 1)], L'#');
}

int Tail(const wchar_t* encoding, const void* source, int length, bool* judged = nullptr)
{
    CXmlTextConverter c(encoding, source, length);
    int tail = -1;
    bool ok = c.MeasureIncompleteTail(&tail);
    if (judged)
        *judged = ok;
    return tail;
}

TEST(TextConverter, IncompleteTail)
{
    const wchar_t cutPair[] = {L'a', 0xD83D};
    const wchar_t wholePair[] = {L'a', 0xD83D, 0xDE00};
    EXPECT_EQ(Tail(L"UTF-16", cutPair, 2), 2);
    EXPECT_EQ(Tail(L"UTF-16", wholePair, 3), 2);  // a trailing surrogate alone is also held back
    EXPECT_EQ(Tail(L"UTF-16", L"ab", 2), 0);

    std::string utf8 = Bytes("ab\xE2\x82");
    EXPECT_EQ(Tail(L"UTF-8", utf8.data(), 4), 2);
    utf8 = Bytes("ab\xF0\x9F");
    EXPECT_EQ(Tail(L"UTF-8", utf8.data(), 4), 2);
    utf8 = Bytes("a\xC3\xA9");
    EXPECT_EQ(Tail(L"UTF-8", utf8.data(), 3), 0);
    EXPECT_EQ(Tail(L"UTF-8", "a", 1), 1);  // a run of one byte is always held back
    utf8 = Bytes("\xE2\x82");
    EXPECT_EQ(Tail(L"UTF-8", utf8.data(), 2), 2);

    bool judged = false;
    std::string latin = Bytes("caf\xE9");
    EXPECT_EQ(Tail(L"windows-1252", latin.data(), 4, &judged), 0);
    EXPECT_TRUE(judged);

    // GBK: 你好 with the second character cut after its lead byte.
    std::string gbk = Bytes("abc\xC4\xE3\xBA");
    int tail = Tail(L"gb2312", gbk.data(), static_cast<int>(gbk.size()), &judged);
    EXPECT_TRUE(judged);
    EXPECT_GE(tail, 1);
    EXPECT_LE(tail, 3);
}

}  // namespace
