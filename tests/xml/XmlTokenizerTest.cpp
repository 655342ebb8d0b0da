#include "xml/XmlDocument.h"
#include "xml/XmlTokenCursor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Node {
    int type;
    int start;
    int length;
    bool operator==(const Node& o) const { return type == o.type && start == o.start && length == o.length; }
};

std::ostream& operator<<(std::ostream& os, const Node& n)
{
    return os << "{" << n.type << "," << n.start << "," << n.length << "}";
}

std::vector<Node> Tokenize(const wchar_t* text, uint32_t flags = 0, std::vector<CString>* messages = nullptr,
                           std::vector<uint32_t>* tokenFlags = nullptr)
{
    CXmlTokenCursor cursor(text, flags);
    std::vector<Node> nodes;
    XmlNodeToken token;
    for (int guard = 0; guard < 1000; ++guard) {
        int type = cursor.ReadNode(token);
        if (type == XML_NODE_END_OF_TEXT)
            break;
        EXPECT_EQ(type, token.type);
        nodes.push_back({type, token.start, token.length});
        if (messages)
            messages->push_back(token.message);
        if (tokenFlags)
            tokenFlags->push_back(token.flags);
    }
    return nodes;
}

struct NodeCase {
    const char* what;
    const wchar_t* text;
    std::vector<Node> nodes;
};

// Text, quoted values and closing delimiters are searched a block of units at a time: each
// construct read after 0 to 17 units of text gives the same nodes, moved by that many units,
// and the same records of an unterminated construct at the end of the text.
TEST(XmlTokenizer, NodesDoNotDependOnWhereTheyLie)
{
    const NodeCase cases[] = {
        {"long text", L"<t>abcdefghijklmnopqrstuvwxyz0123456789 gt> more</t>",
         {{1, 0, 3}, {2, 3, 40}, {2, 43, 5}, {0, 48, 4}}},
        {"quoted values", L"<a x=\"0123456789>>>>>>>>\" y='>\"' z=1>", {{1, 0, 37}}},
        {"CDATA", L"<![CDATA[ ]] ]> x]]]>", {{8, 0, 21}}},
        {"comment", L"<!-- -> -- > --->", {{32, 0, 17}}},
        {"processing instruction", L"<?pi a > b ?>", {{16, 0, 13}}},
        {"end tag", L"</name-of-some-length   >", {{0, 0, 25}}},
        {"unterminated value", L"<a x='0123456789>>", {{-1, 0, 18}}},
        {"unterminated CDATA", L"<![CDATA[ 0123456789 ]]", {{-1, 0, 23}}},
        {"unterminated comment", L"<!-- 0123456789 --", {{-1, 0, 18}}},
        {"unterminated end tag", L"</abcdefghijklmnop", {{-1, 0, 18}}},
    };
    for (const NodeCase& c : cases) {
        std::vector<CString> expectedMessages;
        EXPECT_EQ(Tokenize(c.text, 0, &expectedMessages), c.nodes) << c.what;
        for (int pad = 1; pad <= 17; ++pad) {
            const std::wstring text = std::wstring(static_cast<size_t>(pad), L'x') + c.text;
            std::vector<Node> expected{{2, 0, pad}};
            for (const Node& n : c.nodes)
                expected.push_back({n.type, n.start + pad, n.length});
            std::vector<CString> messages;
            EXPECT_EQ(Tokenize(text.c_str(), 0, &messages), expected) << c.what << ", after " << pad;
            ASSERT_EQ(messages.size(), expectedMessages.size() + 1) << c.what;
            // The records name the construct's start.
            CString moved = expectedMessages.back();
            CString from, to;
            from.Format(L"offset=\"%d\"", 0);
            to.Format(L"offset=\"%d\"", pad);
            const int at = moved.Find(from);
            if (at >= 0)
                moved = CString(moved.GetString(), at) + to + (moved.GetString() + at + from.GetLength());
            EXPECT_EQ(messages.back(), moved) << c.what << ", after " << pad;
        }
    }
}

TEST(XmlTokenizer, ReadNodeSplitsTextIntoNodes)
{
    const NodeCase cases[] = {
        {"element with text", L"<a>x</a>", {{1, 0, 3}, {2, 3, 1}, {0, 4, 4}}},
        {"gt in text ends the text node", L"x>y", {{2, 0, 2}, {2, 2, 1}}},
        {"leading gt does not end the text", L">y", {{2, 0, 2}}},
        {"text ends before lt", L"a>b<c/>", {{2, 0, 2}, {2, 2, 1}, {1, 3, 4}}},
        {"whitespace node", L" \t\r\n<a/>", {{4, 0, 4}, {1, 4, 4}}},
        {"whitespace turned text keeps leading blanks", L"  x <a/>", {{2, 0, 4}, {1, 4, 4}}},
        {"end tag with empty name", L"</>", {{0, 0, 3}}},
        {"single-quoted value holds gt", L"<a x='1>2'/>", {{1, 0, 12}}},
        {"double-quoted value holds gt", L"<a x=\"1>2\">t</a>", {{1, 0, 11}, {2, 11, 1}, {0, 12, 4}}},
        {"unquoted value ends at gt", L"<a href=x/y/>", {{1, 0, 13}}},
        {"doctype with internal subset", L"<!DOCTYPE r [<!ELEMENT r (#PCDATA)>]>", {{64, 0, 37}}},
        {"doctype with bad markup declaration", L"<!DOCTYPE r [<!X>]>", {{64, 0, 19}}},
        {"quoted gt in doctype declaration", L"<!DOCTYPE r [<!ENTITY e 'a>b'>]><r/>", {{64, 0, 32}, {1, 32, 4}}},
        {"comment", L"<!-- c --><r/>", {{32, 0, 10}, {1, 10, 4}}},
        {"shortest comment", L"<!---->", {{32, 0, 7}}},
        {"comment delimiter may reuse the opening", L"<!-->", {{32, 0, 5}}},
        {"pi", L"<?xml version=\"1.0\"?><r/>", {{16, 0, 21}, {1, 21, 4}}},
        {"cdata holds markup", L"<![CDATA[<x>]]>", {{8, 0, 15}}},
        {"stray lt", L"a < b", {{2, 0, 2}, {-1, 2, 3}}},
        {"error node ends before lt", L"<<a/>", {{-1, 0, 1}, {1, 1, 4}}},
        {"error node runs to gt", L"<!x y>z", {{-1, 0, 6}, {2, 6, 1}}},
        {"unterminated comment", L"<!-- x", {{-1, 0, 6}}},
        {"unterminated start tag", L"<a x='>", {{-1, 0, 7}}},
    };
    for (const NodeCase& c : cases)
        EXPECT_EQ(c.nodes, Tokenize(c.text)) << c.what;
}

TEST(XmlTokenizer, ProcessingInstructionNeedsRoomForItsDelimiter)
{
    // '<?>' closes only where the '>' lies beyond offset 2 of the text.
    EXPECT_EQ((std::vector<Node>{{-1, 0, 3}}), Tokenize(L"<?>"));
    EXPECT_EQ((std::vector<Node>{{4, 0, 1}, {16, 1, 3}}), Tokenize(L" <?>"));
}

struct EmptyCase {
    const char* what;
    const wchar_t* tag;
    bool current;  // empty-element tag in the control's edition
    bool update;   // and in the update program's
};

TEST(XmlTokenizer, EmptyElementTagsInBothEditions)
{
    const EmptyCase cases[] = {
        {"bare", L"<a/>", true, true},
        {"blank before slash", L"<a />", true, true},
        {"unquoted value then blank", L"<a x=1 />", true, true},
        {"quoted value then slash", L"<a x=\"1\"/>", true, true},
        {"valueless attribute then slash", L"<a b/>", true, false},
        {"slash inside unquoted value", L"<a href=x/>", false, false},
        {"path as unquoted value", L"<a href=x/y/>", false, false},
        {"single quotes holding gt", L"<a x='1>2'/>", true, true},
    };
    for (const EmptyCase& c : cases) {
        for (int edition = 0; edition < 2; ++edition) {
            std::vector<uint32_t> flags;
            std::vector<Node> nodes = Tokenize(c.tag, edition ? static_cast<uint32_t>(XML_CURSOR_UPDATE_EDITION) : 0u, nullptr, &flags);
            ASSERT_EQ(1u, nodes.size()) << c.what;
            EXPECT_EQ(1, nodes[0].type) << c.what;
            EXPECT_EQ(static_cast<int>(wcslen(c.tag)), nodes[0].length) << c.what;
            bool empty = (flags[0] & XML_TOKEN_EMPTY_ELEMENT) != 0;
            EXPECT_EQ(edition ? c.update : c.current, empty) << c.what << " edition " << edition;
        }
    }
}

TEST(XmlTokenizer, UpdateEditionFollowsQuotesAfterUnquotedStart)
{
    // Current: the value 'b="c' is unquoted and the first '>' closes. Update: 'b' starts no
    // value, the next '=' does, and its quotes protect the '>'.
    const wchar_t* text = L"<a x=b=\"c>d\">";
    EXPECT_EQ((std::vector<Node>{{1, 0, 10}, {2, 10, 3}}), Tokenize(text));
    EXPECT_EQ((std::vector<Node>{{1, 0, 13}}), Tokenize(text, XML_CURSOR_UPDATE_EDITION));
}

TEST(XmlTokenizer, UpdateEditionReadsMarkupDeclarationsAtTopLevel)
{
    EXPECT_EQ((std::vector<Node>{{-1, 0, 12}}), Tokenize(L"<!ELEMENT x>"));
    EXPECT_EQ((std::vector<Node>{{64, 0, 12}}), Tokenize(L"<!ELEMENT x>", XML_CURSOR_UPDATE_EDITION));
}

struct RecordCase {
    const char* what;
    const wchar_t* text;
    int node;
    const wchar_t* message;
};

TEST(XmlTokenizer, SyntaxRecords)
{
    const RecordCase cases[] = {
        {"stray lt", L"a < b", 1,
         L"<first_tag_syntax offset=\"2\"/><unterminated_tag_syntax type=\"tag\" offset=\"2\"/>"},
        {"unterminated comment", L"<!-- x", 0, L"<unterminated_tag_syntax type=\"comment\" offset=\"0\"/>"},
        {"bad exclamation", L"<!x>", 0, L"<exclamation_tag_syntax offset=\"0\"/>"},
        {"bad comment opening", L"<!-x>", 0, L"<comment_tag_syntax offset=\"0\"/>"},
        {"bad cdata opening", L"<![x>", 0, L"<cdata_section_syntax offset=\"0\"/>"},
        {"unterminated start tag", L"<a", 0, L"<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/>"},
        {"unterminated end tag", L"</a", 0, L"<unterminated_tag_syntax type=\"end_tag\" offset=\"0\"/>"},
        {"unterminated cdata", L"<![CDATA[x", 0, L"<unterminated_tag_syntax type=\"cdata_section\" offset=\"0\"/>"},
        {"unterminated pi", L"<?pi", 0,
         L"<unterminated_tag_syntax type=\"processing_instruction\" offset=\"0\"/>"},
        {"unterminated doctype", L"<!DOCTYPE r [", 0, L"<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/>"},
        {"lone lt at the end", L"x<", 1, L"<unterminated_tag_syntax type=\"tag\" offset=\"1\"/>"},
        {"bad declaration kept inside doctype", L"<!DOCTYPE r [<!X>]>", 0, L"<doctype_tag_syntax offset=\"0\"/>"},
    };
    for (const RecordCase& c : cases) {
        std::vector<CString> messages;
        std::vector<Node> nodes = Tokenize(c.text, 0, &messages);
        ASSERT_LT(static_cast<size_t>(c.node), nodes.size()) << c.what;
        EXPECT_STREQ(c.message, messages[static_cast<size_t>(c.node)].GetString()) << c.what;
    }
}

TEST(XmlTokenizer, NextTokenSplitsAtTokenEnds)
{
    CXmlTokenCursor cursor(L"  <?xml a='b'", 0);
    std::vector<CString> tokens;
    while (cursor.NextToken())
        tokens.push_back(cursor.GetTokenText());
    ASSERT_EQ(8u, tokens.size());
    EXPECT_EQ(CString(L"<"), tokens[0]);
    EXPECT_EQ(CString(L"?"), tokens[1]);
    EXPECT_EQ(CString(L"xml"), tokens[2]);
    EXPECT_EQ(CString(L"a"), tokens[3]);
    EXPECT_EQ(CString(L"="), tokens[4]);
    EXPECT_EQ(CString(L"'"), tokens[5]);
}

TEST(XmlTokenizer, TokenEqualsStopsAtNameMatchEnds)
{
    CXmlTokenCursor cursor(L"a", 0);
    ASSERT_TRUE(cursor.NextToken());
    for (const wchar_t* yes : {L"a", L"a[2]", L"a/b", L"a=b", L"a b", L"a]"})
        EXPECT_TRUE(cursor.TokenEquals(yes)) << CString(yes).ToUtf8();
    for (const wchar_t* no : {L"ab", L"A", L"", L"b", L"a@"})
        EXPECT_FALSE(cursor.TokenEquals(no)) << CString(no).ToUtf8();
    EXPECT_FALSE(cursor.TokenEquals(nullptr));

    CXmlTokenCursor folding(L"Ab", XML_CURSOR_IGNORE_CASE);
    ASSERT_TRUE(folding.NextToken());
    EXPECT_TRUE(folding.TokenEquals(L"aB"));
}

TEST(XmlTokenizer, FindAttributeByNameAndIndex)
{
    const wchar_t* tag = L"<a b c=\"1\" d = '2>' e=x/y/>";
    struct { const wchar_t* name; int n; const wchar_t* value; const wchar_t* foundName; } cases[] = {
        {L"b", -1, L"b", L"b"}, {L"c", -1, L"1", L"c"}, {L"d", -1, L"2>", L"d"}, {L"e", -1, L"x/y/", L"e"},
        {nullptr, 0, L"b", L"b"}, {nullptr, 1, L"1", L"c"}, {nullptr, 3, L"x/y/", L"e"},
    };
    for (const auto& c : cases) {
        CXmlTokenCursor cursor(tag, 0);
        cursor.m_index = 1;
        CString name;
        ASSERT_TRUE(cursor.FindAttribute(c.name, c.n, &name));
        EXPECT_EQ(CString(c.value), cursor.GetTokenText());
        EXPECT_EQ(CString(c.foundName), name);
    }
    CXmlTokenCursor missing(tag, 0);
    missing.m_index = 1;
    EXPECT_FALSE(missing.FindAttribute(L"z"));
    CXmlTokenCursor beyond(tag, 0);
    beyond.m_index = 1;
    EXPECT_FALSE(beyond.FindAttribute(nullptr, 4, nullptr));
    CXmlTokenCursor gt(L"<a x=>", 0);
    gt.m_index = 1;
    ASSERT_TRUE(gt.FindAttribute(L"x"));
    EXPECT_EQ(CString(L">"), gt.GetTokenText());
}

// Texts laid out by a test: each copy of a text starts a given number of units into a
// 16-byte block, or ends with its NUL as the last unit before a page that may not be read.
class CPlacedText {
public:
    CPlacedText()
    {
        const DWORD page = 4096;
        m_base = static_cast<wchar_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (m_base)
            m_guarded = VirtualProtect(reinterpret_cast<char*>(m_base) + page, page, PAGE_NOACCESS, &old) != 0;
        m_pageEnd = m_base + page / sizeof(wchar_t);
    }
    ~CPlacedText()
    {
        if (m_base)
            VirtualFree(m_base, 0, MEM_RELEASE);
    }
    CPlacedText(const CPlacedText&) = delete;
    CPlacedText& operator=(const CPlacedText&) = delete;

    bool IsReady() const { return m_base && m_guarded; }
    // The text, units to NUL included, skew units into a block (0 to 7) at the page's start.
    const wchar_t* At(const std::wstring& text, int skew)
    {
        wchar_t* at = m_base + skew;
        std::copy(text.c_str(), text.c_str() + text.size() + 1, at);
        return at;
    }
    // The text with its NUL as the page's last unit.
    const wchar_t* AtPageEnd(const std::wstring& text)
    {
        wchar_t* at = m_pageEnd - static_cast<ptrdiff_t>(text.size() + 1);
        std::copy(text.c_str(), text.c_str() + text.size() + 1, at);
        return at;
    }

private:
    wchar_t* m_base = nullptr;
    wchar_t* m_pageEnd = nullptr;
    bool m_guarded = false;
};

int ScalarFindAny(const wchar_t* t, int i, wchar_t a, wchar_t b)
{
    while (t[i] && t[i] != a && t[i] != b)
        ++i;
    return i;
}

// wcschr finds the NUL too.
int ScalarTagNameEnd(const wchar_t* t, int i)
{
    while (!wcschr(L"\t\n\r />", t[i]))
        ++i;
    return i;
}

struct ScanCase {
    const char* what;
    std::wstring text;
};

// The wide scans are used wherever the processor has AVX2, so that the tests below compare
// them with the others there.
TEST(XmlTokenizer, WideScansAreUsedWhereTheProcessorHasThem)
{
#if KVX_XML_SSE2
    EXPECT_EQ(__builtin_cpu_supports("avx2") != 0, UseXmlWideScans());
#else
    EXPECT_FALSE(UseXmlWideScans());
#endif
}

// The block scans give what a scan unit by unit gives, from every start, wherever the text
// lies in its block, and with the text's NUL at the end of a readable page (a read past it
// would fault). The scans bounded by the text's length read windows from the start itself;
// the wide ones (where the processor has them) too.
TEST(XmlTokenizer, BlockScansStopWhereUnitScansStop)
{
    CPlacedText place;
    ASSERT_TRUE(place.IsReady());
    const ScanCase cases[] = {
        {"no stop before the NUL", L"abcdefghijklmnopqrstuvwxyz0123456789"},
        {"stop in the first unit", L"<abc>"},
        {"name ends in every way", L"a\tb\nc\rd e/f>g"},
        {"units below '0' that end no name", L"a-b.c!d\"e#f$g%h&i'j(k)l*m+n,o\x01p\x1fq"},
        {"units above '0' that end no name", L"a0b9c:d;e<f=g?h@i[j]k~l"},
        {"units from 0x8000 up", L"\x8000\x802f\x803e\xfffe\xffff\x9891\x9053>"},
        {"stops at block edges", L"0123456>89abcde<ghijklmn/pqrstuv wxyz"},
        {"long text then a stop", std::wstring(70, L'x') + L"<" + std::wstring(9, L'y') + L">"},
        {"stops a window apart", std::wstring(15, L'x') + L"<" + std::wstring(15, L'y') + L">" + std::wstring(16, L'z') +
                                     L"/" + std::wstring(31, L'w') + L"<"},
        {"stops that end no name in a window, then one that does",
         L"a-b.c-d.e-f.g-h.i-j.k-l.m-n.o-p.q-r.s-t.u-v.w-x.y-z>0-1.2-3 4"},
        {"only stops", L">>>>>>>>>><<<<<<<<</////////"},
        {"empty", L""},
    };
    for (const ScanCase& c : cases) {
        for (int skew = -1; skew < 8; ++skew) {
            const wchar_t* t = skew < 0 ? place.AtPageEnd(c.text) : place.At(c.text, skew);
            const int length = static_cast<int>(c.text.size());
            for (int i = 0; i <= length; ++i) {
                EXPECT_EQ(ScalarFindAny(t, i, '<', '>'), XmlFindAny(t, i, '<', '>'))
                    << c.what << ", skew " << skew << ", from " << i;
                EXPECT_EQ(ScalarFindAny(t, i, '<', '<'), XmlFindTagStart(t, i))
                    << c.what << ", skew " << skew << ", from " << i;
                EXPECT_EQ(ScalarTagNameEnd(t, i), XmlFindTagNameEnd(t, i))
                    << c.what << ", skew " << skew << ", from " << i;
                EXPECT_EQ(ScalarFindAny(t, i, '<', '<'), XmlNarrowScans::FindTagStart(t, i, length))
                    << c.what << ", skew " << skew << ", from " << i;
                EXPECT_EQ(ScalarTagNameEnd(t, i), XmlNarrowScans::FindTagNameEnd(t, i, length))
                    << c.what << ", skew " << skew << ", from " << i;
#if KVX_XML_SSE2
                if (UseXmlWideScans()) {
                    EXPECT_EQ(ScalarFindAny(t, i, '<', '<'), XmlWideScans::FindTagStart(t, i, length))
                        << c.what << ", skew " << skew << ", from " << i;
                    EXPECT_EQ(ScalarTagNameEnd(t, i), XmlWideScans::FindTagNameEnd(t, i, length))
                        << c.what << ", skew " << skew << ", from " << i;
                }
#endif
            }
            EXPECT_EQ(ScalarTagNameEnd(t, 0), XmlTagNameLength(t)) << c.what << ", skew " << skew;
        }
    }
}

// A start tag of a name and quoted attributes ends where the cursor ends it; one the parser
// leaves to the cursor gives 0, and so does every text of a tag's first units. None is read
// past its NUL, at the end of a readable page or anywhere in a block.
TEST(XmlTokenizer, QuotedStartTagsEndWhereTheCursorEndsThem)
{
    CPlacedText place;
    ASSERT_TRUE(place.IsReady());
    const struct {
        const wchar_t* tag;
        bool read;  // false: left to the cursor
    } cases[] = {
        {L"<row id=\"1\" name=\"item 1\">", true},
        {L"<a\tx='\"'\r\n  y=\"<\" z=\"\">", true},
        {L"<abcdefghijklmnopqrstu x=\"\x9891\">", true},
        {L"<a>", true},
        {L"<a x=\">\">", false},
        {L"<a x=\"1\"/>", false},
        {L"<a x=1>", false},
        {L"<a x>", false},
        {L"<a x=\"1\" >", false},  // the plain-tag tree test relies on this one
        {L"<1 x=\"1\">", false},
    };
    for (const auto& c : cases) {
        const std::wstring tag = c.tag;
        const int length = static_cast<int>(tag.size());
        if (c.read) {
            CXmlTokenCursor cursor(c.tag, 0);
            XmlNodeToken token;
            ASSERT_EQ(XML_NODE_ELEMENT, cursor.ReadNode(token)) << c.tag;
            EXPECT_EQ(length, token.length) << c.tag;
            EXPECT_EQ(0u, token.flags & XML_TOKEN_EMPTY_ELEMENT) << c.tag;
        }
        for (int units = 1; units <= length; ++units) {
            const std::wstring text = tag.substr(0, static_cast<size_t>(units));
            const int expected = units == length && c.read ? length : 0;
            for (int skew = -1; skew < 8; ++skew) {
                const wchar_t* t = skew < 0 ? place.AtPageEnd(text) : place.At(text, skew);
                EXPECT_EQ(expected, XmlQuotedStartTagEnd(t, 0, units)) << text << ", skew " << skew;
                EXPECT_EQ(expected, XmlQuotedStartTagEnd(t, 0)) << text << ", skew " << skew;
#if KVX_XML_SSE2
                if (UseXmlWideScans()) {
                    EXPECT_EQ(expected, XmlQuotedStartTagEnd<XmlWideScans>(t, 0, units)) << text << ", skew " << skew;
                }
#endif
            }
        }
    }
}

// Equal runs of every length up to 20, and runs that differ in one unit anywhere: in the first
// block, in the overlapping last block, at the last unit.
TEST(XmlTokenizer, UnitsEqualComparesEveryUnit)
{
    for (int count = 0; count <= 20; ++count) {
        std::wstring a;
        for (int k = 0; k < count; ++k)
            a += static_cast<wchar_t>(k % 2 ? 0x9891 + k : 'a' + k);
        EXPECT_TRUE(XmlUnitsEqual(a.c_str(), a.c_str(), count)) << count;
        const std::wstring copy = a;
        EXPECT_TRUE(XmlUnitsEqual(a.c_str(), copy.c_str(), count)) << count;
        for (int k = 0; k < count; ++k) {
            for (wchar_t other : {static_cast<wchar_t>(a[static_cast<size_t>(k)] ^ 1), static_cast<wchar_t>(0)}) {
                std::wstring b = a;
                b[static_cast<size_t>(k)] = other;
                EXPECT_FALSE(XmlUnitsEqual(a.c_str(), b.c_str(), count)) << count << " differing at " << k;
                EXPECT_FALSE(XmlUnitsEqual(b.c_str(), a.c_str(), count)) << count << " differing at " << k;
            }
        }
        // Units past the count do not matter.
        const std::wstring longer = a + L"x", other = a + L"y";
        EXPECT_TRUE(XmlUnitsEqual(longer.c_str(), other.c_str(), count)) << count;
    }
}

// CXmlTokenPrefix refuses a token only where TokenAtEquals refuses it: names and tokens made of
// units that end tokens, end matches or neither, near to each other and to the block's eight
// units, against the same names and tokens read by TokenAtEquals.
TEST(XmlTokenizer, TokenPrefixRefusesOnlyWhatTokenAtEqualsRefuses)
{
    const wchar_t units[] = {'a', 'b', 'A', '_', '-', '0', ' ', '/', '=', '[', ']', '>', '<', '?', '\t', 0xE9, 0x8061, 0};
    const int unitCount = static_cast<int>(sizeof units / sizeof units[0]);
    std::mt19937 random(20261217);
    auto unit = [&]() { return units[random() % unitCount]; };
    int refused = 0;
    for (int n = 0; n < 30000; ++n) {
        // A name of up to 11 units, then a token that copies its first units and goes on
        // differently.
        std::wstring name;
        const int nameLength = static_cast<int>(random() % 12);
        for (int k = 0; k < nameLength; ++k)
            name += random() % 4 ? static_cast<wchar_t>('a' + random() % 3) : unit();
        std::wstring token = name.substr(0, random() % (name.size() + 1));
        while (token.size() < 12)
            token += random() % 3 ? unit() : static_cast<wchar_t>('a' + random() % 3);
        const std::wstring nameText = name.substr(0, name.find(L'\0'));
        std::wstring text = L"<" + token + L"        ";
        CXmlTokenCursor cursor(text.c_str(), 0);
        const bool equal = cursor.TokenAtEquals(1, nameText.c_str());
        const CXmlTokenPrefix prefix(nameText.c_str());
        const bool may = prefix.MayEqual(text.c_str() + 1);
        if (!may)
            ++refused;
        EXPECT_TRUE(may || !equal) << "name " << CString(nameText.c_str()).ToUtf8() << ", token "
                                   << CString(text.c_str()).ToUtf8();
    }
    // The quick test refuses most of the differing tokens.
    EXPECT_GT(refused, 10000);
    EXPECT_TRUE(CXmlTokenPrefix(nullptr).MayEqual(L"abcdefgh"));
}

TEST(XmlTokenizer, SeekTagSkipsWhitespaceBeforeTag)
{
    CXmlTokenCursor cursor(L"x  <a/> y", 0);
    EXPECT_EQ(3, cursor.SeekTag(1));
    EXPECT_EQ(7, cursor.SeekTag(7));
    EXPECT_EQ(6, cursor.m_tokenEnd);
}

}  // namespace
