// The own UTF-8/UTF-16/UTF-32 codecs, the converter's pairs of code pages, and the measurement
// of a character cut at the end of a block.
#include "tests/xml_files/XmlFilesTestUtil.h"
#include "xml/XmlEncoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
