#include "framework/CString.h"

#include <gtest/gtest.h>

TEST(CString, FormatUsesWideStringsForPercentS)
{
    CString name(L"频道");
    CString text;
    text.Format(L"%s:%d:%hs", name.GetString(), 42, "ansi");
    EXPECT_EQ(text, L"频道:42:ansi");
    text.AppendFormat(L"|%I64u", 18446744073709551615ull);
    EXPECT_EQ(text, L"频道:42:ansi|18446744073709551615");
}

TEST(CString, SearchAndSlices)
{
    struct Case {
        const wchar_t* what;
        CString got;
        const wchar_t* want;
    };
    CString s(L"key=value&next=2");
    const Case cases[] = {
        {L"Left past end", s.Left(100), L"key=value&next=2"},
        {L"Left negative", s.Left(-1), L""},
        {L"Mid from =", s.Mid(s.Find(L'=') + 1, 5), L"value"},
        {L"Mid past end", s.Mid(50), L""},
        {L"Right", s.Right(6), L"next=2"},
        {L"SpanExcluding", s.SpanExcluding(L"&"), L"key=value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(s.Find(L"next"), 10);
    EXPECT_EQ(s.Find(L"next", 11), -1);
    EXPECT_EQ(s.ReverseFind(L'='), 14);
}

TEST(CString, TokenizeSkipsEmptyTokens)
{
    CString s(L"&a=1&&b=2&");
    int pos = 0;
    EXPECT_EQ(s.Tokenize(L"&", pos), L"a=1");
    EXPECT_EQ(s.Tokenize(L"&", pos), L"b=2");
    EXPECT_EQ(s.Tokenize(L"&", pos), L"");
    EXPECT_EQ(pos, -1);
}

TEST(CString, CodePageRoundTrips)
{
    CString s(L"Grüße 中文");
    std::string utf8 = s.ToUtf8();
    EXPECT_EQ(utf8, "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(CString::FromUtf8(utf8.c_str()), s);
    EXPECT_EQ(CString::FromAnsi(nullptr), L"");
    EXPECT_EQ(CString(L"plain").ToAnsi(), "plain");
}

TEST(CString, BufferAndEdits)
{
    CString s;
    wchar_t* buffer = s.GetBuffer(16);
    wcscpy(buffer, L"abc");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    s.Insert(1, L"XY");
    EXPECT_EQ(s, L"aXYbc");
    s.Delete(1, 2);
    EXPECT_EQ(s.Replace(L"b", L"bb"), 1);
    EXPECT_EQ(s, L"abbc");
    // GetBufferSetLength keeps the characters it had, whether it grows or cuts.
    CString grown(s);
    buffer = grown.GetBufferSetLength(6);
    EXPECT_EQ(grown.GetLength(), 6);
    EXPECT_EQ(std::wstring(buffer, 4), L"abbc");
    buffer[4] = 'd';
    buffer[5] = 'e';
    grown.ReleaseBuffer(6);
    EXPECT_EQ(grown, L"abbcde");
    grown.GetBufferSetLength(2);
    EXPECT_EQ(grown, L"ab");
    EXPECT_EQ(CString(L"  x \r\n").Trim(), L"x");
    EXPECT_EQ(CString(L"MixEd").MakeUpper(), L"MIXED");
    EXPECT_EQ(CString(L"abc").CompareNoCase(L"ABC"), 0);
    s = s.GetString() + 1;  // assigning from its own characters
    EXPECT_EQ(s, L"bbc");
}
