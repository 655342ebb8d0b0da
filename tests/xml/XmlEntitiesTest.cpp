#include "xml/XmlDocument.h"
#include "xml/XmlNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    const char* what;
    const wchar_t* text;
    uint32_t flags;
    std::wstring expected;
};

TEST(XmlEntities, DecodeEntities)
{
    const DecodeCase cases[] = {
        {"decimal and hexadecimal", L"&#65;&#x42;&#X43;", 0, L"ABC"},
        {"digits stop the number", L"&#65x;", 0, L"A"},
        {"leading blank and sign", L"&# +66;", 0, L"B"},
        {"beyond the BMP", L"&#x10000;&#x1F600;", 0, std::wstring{0xD800, 0xDC00, 0xD83D, 0xDE00}},
        {"negative number as a pair from its low bits", L"&#-1;", 0, std::wstring{0xDBBF, 0xDFFF}},
        {"number beyond 32 bits clamps", L"&#99999999;", 0,
         std::wstring{static_cast<wchar_t>(0xD800 + (((99999999 - 0x10000) & 0xFFFFF) >> 10)),
                      static_cast<wchar_t>(0xDC00 + ((99999999 - 0x10000) & 0x3FF))}},
        {"zero is no reference", L"&#0;", 0, L"&#0;"},
        {"no digits", L"&#;", 0, L"&#;"},
        {"named lower case", L"&eacute;", 0, L"\u00E9"},
        {"named capital", L"&Eacute;", 0, L"\u00C9"},
        {"named all capitals takes the capital spelling", L"&EACUTE;", 0, L"\u00C9"},
        {"case pair", L"&Dagger;&dagger;&dArr;&darr;", 0, L"\u2021\u2020\u21D3\u2193"},
        {"basic five", L"&lt;&gt;&amp;&quot;&apos;", 0, L"<>&\"'"},
        {"capitals of a basic name", L"&AMP;", 0, L"&"},
        {"largest code point", L"&diams;", 0, L"\u2666"},
        {"unknown name", L"&bogus;", 0, L"&bogus;"},
        {"empty name", L"&;", 0, L"&;"},
        {"no semicolon", L"&amp b", 0, L"&amp b"},
        {"name longer than nine", L"&abcdefghij;", 0, L"&abcdefghij;"},
        {"non-ASCII in the name", L"&am\u00E9;", 0, L"&am\u00E9;"},
        {"ampersand at the end", L"a&", 0, L"a&"},
        {"trim", L"  a  b  ", XML_DOC_TRIM, L"a  b"},
        {"trim and collapse", L"  a \t\r\n b  ", XML_DOC_TRIM_COLLAPSE, L"a b"},
        {"whitespace only", L" \t ", XML_DOC_TRIM, L""},
        {"whitespace only collapsed", L" \t ", XML_DOC_TRIM_COLLAPSE, L""},
        {"decoded space is content", L"  &#32;a", XML_DOC_TRIM, L" a"},
        {"undecoded ampersand is content", L" & ", XML_DOC_TRIM_COLLAPSE, L"&"},
        {"no trimming without the flags", L"  a  ", 0, L"  a  "},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(c.expected, CXmlDocument::DecodeEntities(c.text, -1, c.flags).str()) << c.what;
}

TEST(XmlEntities, DecodeReadsNothingBeyondTheGivenLength)
{
    EXPECT_STREQ(L"a&a", CXmlDocument::DecodeEntities(L"a&amp;", 3).GetString());
    EXPECT_STREQ(L"&lt", CXmlDocument::DecodeEntities(L"&lt;", 3).GetString());
    EXPECT_STREQ(L"", CXmlDocument::DecodeEntities(CXmlStringArg()).GetString());
}

TEST(XmlEntities, EveryTableNameDecodes)
{
    // A sample across the three HTML sets and apos.
    struct { const wchar_t* name; wchar_t code; } names[] = {
        {L"nbsp", 0xA0}, {L"yuml", 0xFF}, {L"fnof", 0x192}, {L"Alpha", 0x391}, {L"omega", 0x3C9},
        {L"thetasym", 0x3D1}, {L"bull", 0x2022}, {L"hellip", 0x2026}, {L"rArr", 0x21D2}, {L"forall", 0x2200},
        {L"lceil", 0x2308}, {L"loz", 0x25CA}, {L"OElig", 0x152}, {L"euro", 0x20AC}, {L"rsaquo", 0x203A},
        {L"zwnj", 0x200C}, {L"apos", 0x27}, {L"thinsp", 0x2009},
    };
    for (const auto& n : names) {
        CString ref = CString(L"&") + n.name + L";";
        CString decoded = CXmlDocument::DecodeEntities(ref);
        ASSERT_EQ(1, decoded.GetLength()) << ref.ToUtf8();
        EXPECT_EQ(n.code, decoded[0]) << ref.ToUtf8();
    }
}

TEST(XmlNames, HashAndCompare)
{
    EXPECT_EQ(static_cast<unsigned>('a' + 'b') % 130, HashName(L"ab", 130));
    EXPECT_EQ(0u, HashName(L"", 7));
    EXPECT_EQ(0, CompareNameChars(L"abc", L"abd", 2, false));
    EXPECT_LT(CompareNameChars(L"abc", L"abd", 3, false), 0);
    EXPECT_EQ(0, CompareNameChars(L"aBc", L"AbC", 3, true));
    EXPECT_NE(0, CompareNameChars(L"aBc", L"AbC", 3, false));
    // After a matched unit of 128 or above, folding stops.
    EXPECT_NE(0, CompareNameChars(L"\u00E9a", L"\u00E9A", 2, true));
    EXPECT_EQ(0, CompareNameChars(L"a\u00E9", L"A\u00E9", 2, true));
}

}  // namespace
