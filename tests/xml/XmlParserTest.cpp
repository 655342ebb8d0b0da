#include "xml/XmlDocument.h"
#include "xml/XmlElementTable.h"
#include "xml/XmlTokenCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

XmlElementRecord Rec(const CXmlDocument& doc, int index)
{
    XmlElementRecord r{};
    EXPECT_TRUE(doc.GetElementRecord(index, &r)) << index;
    return r;
}

struct WellFormedCase {
    const char* what;
    const wchar_t* text;
    bool wellFormed;
    const wchar_t* records;
};

TEST(XmlParser, IsWellFormedWithResultRecords)
{
    const WellFormedCase cases[] = {
        {"empty element", L"<a/>", true, L""},
        {"empty text", L"", false, L""},
        {"declaration, comment and whitespace around the root",
         L"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<r a=\"1\"><b>t</b></r>\r\n", true, L""},
        {"root with a sibling", L"<a/><b/>", false, L"<root_has_sibling/>"},
        {"text only", L"text only", false, L"<no_root_element/>"},
        {"lone end tag", L"<a></b></a>", false, L"<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
        {"case mismatch", L"<A></a>", false,
         L"<lone_end_tag tagname=\"a\" offset=\"3\"/><unended_start_tag tagname=\"A\" offset=\"0\" offset2=\"7\"/>"},
        {"stray lt", L"<r>a < b</r>", false, L"<first_tag_syntax offset=\"5\"/>"},
        {"unterminated markup at the end", L"<r/><!-- x", false,
         L"<unterminated_tag_syntax type=\"comment\" offset=\"4\"/>"},
        {"doctype record stays in the node", L"<!DOCTYPE r [<!X>]><r/>", true, L""},
        // Open tags are counted until an end tag closes another than the innermost one.
        {"end tag of an outer open tag", L"<r><a><b><c></a></r>", false,
         L"<unended_start_tag tagname=\"c\" offset=\"9\" offset2=\"12\"/>"
         L"<unended_start_tag tagname=\"b\" offset=\"6\" offset2=\"12\"/>"},
        {"lone end tag, then the open tags close", L"<r><a></x></a><c><d></d></c></r>", false,
         L"<lone_end_tag tagname=\"x\" offset=\"6\"/>"},
        {"open tags at the end of the text", L"<r><s>", false,
         L"<unended_start_tag tagname=\"s\" offset=\"3\" offset2=\"6\"/>"
         L"<unended_start_tag tagname=\"r\" offset=\"0\" offset2=\"6\"/><root_has_sibling/>"},
        {"end tag named like a longer open tag", L"<rr><r></rr>", false,
         L"<unended_start_tag tagname=\"r\" offset=\"4\" offset2=\"7\"/>"},
        {"unended start tags", L"<r><a><b></r>", false,
         L"<unended_start_tag tagname=\"b\" offset=\"6\" offset2=\"9\"/>"
         L"<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"9\"/>"},
        {"unended at the end of the text", L"<a>", false, L"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"3\"/>"},
        {"single-quoted gt in attribute", L"<a x='1>2'/>", true, L""},
        {"unquoted value with slashes", L"<a href=x/y/></a>", true, L""},
        {"valueless attribute", L"<option selected></option>", true, L""},
    };
    for (const WellFormedCase& c : cases) {
        CXmlDocument doc;
        EXPECT_EQ(c.wellFormed, doc.SetDocumentText(c.text)) << c.what;
        EXPECT_EQ(c.wellFormed, doc.IsWellFormed()) << c.what;
        EXPECT_STREQ(c.records, doc.GetResultText().GetString()) << c.what;
    }
}

TEST(XmlParser, NewDocumentIsEmptyAndParsed)
{
    CXmlDocument doc;
    EXPECT_EQ(8, doc.GetElementCapacity());
    EXPECT_EQ(1, doc.GetElementCount());
    EXPECT_EQ(0, Rec(doc, 0).firstChild);
    EXPECT_EQ(0, doc.GetNodeType());
    EXPECT_FALSE(doc.IsWellFormed());
}

TEST(XmlParser, RecordsHoldOffsetsLinksAndFlags)
{
    CXmlDocument doc(L"<r><a>x</a><b/><c></c></r>");
    ASSERT_EQ(5, doc.GetElementCount());
    XmlElementRecord r = Rec(doc, 1), a = Rec(doc, 2), b = Rec(doc, 3), c = Rec(doc, 4);
    EXPECT_EQ(0, r.start);
    EXPECT_EQ(26, r.length);
    EXPECT_EQ(3, r.startTagLength);
    EXPECT_EQ(4, r.endTagLength);
    EXPECT_EQ(0, r.Level());
    EXPECT_EQ(2, r.firstChild);
    EXPECT_EQ(1, a.Level());
    EXPECT_EQ(XML_REC_FIRST_CHILD, a.Flags());
    EXPECT_EQ(4, a.previous);  // first child points to the last
    EXPECT_EQ(3, a.next);
    EXPECT_EQ(0u, b.Flags());
    EXPECT_EQ(2, b.previous);
    EXPECT_TRUE(b.IsStartTagOnly());
    EXPECT_EQ(0, c.next);
    EXPECT_EQ(3, c.previous);
    EXPECT_EQ(0, c.ContentLength());
    EXPECT_EQ(26, Rec(doc, 0).length);
    EXPECT_EQ(1, Rec(doc, 0).firstChild);
}

TEST(XmlParser, UnendedStartTagsPassTheirChildrenUp)
{
    CXmlDocument doc(L"<r><a><b></r>");
    XmlElementRecord r = Rec(doc, 1), a = Rec(doc, 2), b = Rec(doc, 3);
    EXPECT_EQ(13, r.length);
    EXPECT_EQ(2, r.firstChild);
    EXPECT_TRUE(a.IsStartTagOnly());
    EXPECT_TRUE(b.IsStartTagOnly());
    EXPECT_TRUE(a.Has(XML_REC_NO_END_TAG));
    EXPECT_TRUE(b.Has(XML_REC_NO_END_TAG));
    EXPECT_EQ(1, a.parent);
    EXPECT_EQ(1, b.parent);
    EXPECT_EQ(3, a.next);
    EXPECT_EQ(0, b.next);
    EXPECT_EQ(3, a.previous);
    EXPECT_EQ(0, a.firstChild);
    // b lost its first-child mark when it was passed up.
    EXPECT_FALSE(b.Has(XML_REC_FIRST_CHILD));
    EXPECT_TRUE(Rec(doc, 0).Has(XML_REC_ILL_FORMED));
    // Levels are those written when the records were made.
    EXPECT_EQ(1, a.Level());
    EXPECT_EQ(2, b.Level());
}

TEST(XmlParser, PassedUpChildrenKeepNoStaleFirstChildMark)
{
    CXmlDocument doc(L"<r><u><a/><b><c/></b></r>");
    // r: u, a, b; c stays below b.
    XmlElementRecord u = Rec(doc, 2), a = Rec(doc, 3), b = Rec(doc, 4), c = Rec(doc, 5);
    EXPECT_TRUE(u.Has(XML_REC_FIRST_CHILD));
    EXPECT_FALSE(a.Has(XML_REC_FIRST_CHILD));
    EXPECT_EQ(1, a.parent);
    EXPECT_EQ(1, b.parent);
    EXPECT_EQ(4, c.parent);
    EXPECT_TRUE(c.Has(XML_REC_FIRST_CHILD));
    EXPECT_EQ(4, Rec(doc, 2).previous);
}

TEST(XmlParser, LoneEndTagFlags)
{
    CXmlDocument doc(L"<a></b></a>");
    EXPECT_TRUE(Rec(doc, 1).Has(XML_REC_CONTENT_ERROR));
    EXPECT_TRUE(Rec(doc, 0).Has(XML_REC_ILL_FORMED));

    // Inside an element that is later passed up, the flag moves to the enclosing element.
    CXmlDocument moved(L"<r><u></x></r>");
    EXPECT_FALSE(Rec(moved, 2).Has(XML_REC_CONTENT_ERROR));
    EXPECT_TRUE(Rec(moved, 1).Has(XML_REC_CONTENT_ERROR));
    EXPECT_STREQ(L"<lone_end_tag tagname=\"x\" offset=\"6\"/><unended_start_tag tagname=\"u\" offset=\"3\" offset2=\"10\"/>",
                 moved.GetResultText().GetString());
}

TEST(XmlParser, EndTagsMatchOpenTagsByName)
{
    struct { const char* what; const wchar_t* text; uint32_t flags; bool wellFormed; } cases[] = {
        {"exact", L"<a><b></b></a>", 0, true},
        {"case differs", L"<A></a>", 0, false},
        {"case ignored under flag 8", L"<A><b></B></a>", XML_DOC_IGNORE_CASE, true},
        {"folding stops after a non-ASCII unit", L"<\u00E9A></\u00E9a>", XML_DOC_IGNORE_CASE, false},
        {"folding before a non-ASCII unit", L"<A\u00E9></a\u00E9>", XML_DOC_IGNORE_CASE, true},
        {"end tag matches the name before '='", L"<a=b></a>", 0, true},
        {"end tag with '=' matches the whole name", L"<a=b></a=b>", 0, true},
        {"end tag longer than the open name", L"<a></a=b>", 0, false},
        {"innermost of two equal names", L"<a><a></a></a>", 0, true},
        {"outer tag closes the inner", L"<a><b><c></a>", 0, false},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        doc.SetDocFlags(c.flags);
        EXPECT_EQ(c.wellFormed, doc.SetDocumentText(c.text)) << c.what;
    }
    CXmlDocument inner(L"<a><a></a></a>");
    XmlElementRecord outer{}, nested{};
    ASSERT_TRUE(inner.GetElementRecord(1, &outer));
    ASSERT_TRUE(inner.GetElementRecord(2, &nested));
    EXPECT_EQ(14, outer.length);
    EXPECT_EQ(7, nested.length);
}

// The same text with a space before the '>' of every tag that is only a name and before every
// '>' that follows a quote: the parser then reads every tag the general way. at, when given,
// gets the index in the result of each index of the text, its end included.
std::wstring SpacedTags(const std::wstring& text, std::vector<int>* at = nullptr)
{
    std::vector<bool> spaceBefore(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '"' || text[i] == '\'') && i + 1 < text.size() && text[i + 1] == '>')
            spaceBefore[i + 1] = true;
        if (text[i] != '<')
            continue;
        size_t n = i + 1 + (i + 1 < text.size() && text[i + 1] == '/');
        if (n >= text.size() || !std::iswalpha(text[n]) || text[n] >= 0x80)
            continue;
        while (n < text.size() && !wcschr(L" \t\r\n/>", text[n]))
            ++n;
        if (n < text.size() && text[n] == '>')
            spaceBefore[n] = true;
    }
    std::wstring out;
    if (at)
        at->assign(text.size() + 1, 0);
    for (size_t i = 0; i <= text.size(); ++i) {
        if (spaceBefore[i])
            out += L' ';
        if (at)
            (*at)[i] = static_cast<int>(out.size());
        if (i < text.size())
            out += text[i];
    }
    return out;
}

std::wstring WithoutOffsets(const CString& result)
{
    std::wstring text = result.GetString(), out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 7, L"offset=") == 0 || text.compare(i, 8, L"offset2=") == 0) {
            i = text.find('"', text.find('"', i) + 1);
            continue;
        }
        out += text[i];
    }
    return out;
}

// The scans a test chooses, until it ends.
class CScansChoice {
public:
    explicit CScansChoice(bool wide) { SetXmlWideScans(wide); }
    ~CScansChoice() { SetXmlWideScans(m_wide); }
    CScansChoice(const CScansChoice&) = delete;
    CScansChoice& operator=(const CScansChoice&) = delete;

private:
    const bool m_wide = UseXmlWideScans();
};

// Lines of a language file: names of 1 to 20 units, some holding a '<' at any place, with
// texts of 0 to 40 units, so that tags and their ends fall anywhere in a window of the scans.
std::wstring LanguageLines()
{
    std::wstring text = L"<LANGUAGE>\r\n";
    for (int k = 0; k < 120; ++k) {
        std::wstring name(static_cast<size_t>(1 + k % 20), L'n');
        name[0] = static_cast<wchar_t>('A' + k % 26);
        if (k % 3 == 1 && name.size() > 1)
            name[static_cast<size_t>(k / 3) % (name.size() - 1) + 1] = '<';
        const std::wstring words(static_cast<size_t>(k % 41), static_cast<wchar_t>(k % 2 ? 0x72b6 : 'w'));
        text += std::wstring(static_cast<size_t>(k % 5), L' ') + L"<" + name + L">" + words + L"</" + name + L">\r\n";
    }
    return text + L"</LANGUAGE>";
}

// Plain tags are read in line while the general reading takes over at anything else: both
// give the same tree, the same flags and the same result records, with the wide scans (where
// the processor has them) and without.
TEST(XmlParser, PlainTagsBuildTheTreeTheGeneralReadingBuilds)
{
    std::wstring deep;
    for (int i = 0; i < 40; ++i)
        deep += L"<n>";
    deep += L"<x/></m>";
    for (int i = 0; i < 30; ++i)
        deep += L"</n>";
    // Grows the table while a chain is open, and fills the first 65,536-record page.
    std::wstring big = L"<r>";
    for (int i = 0; i < 3000; ++i)
        big += L"<n>";
    for (int i = 0; i < 3000; ++i)
        big += L"</n>";
    for (int i = 0; i < 70000; ++i)
        big += i % 7 ? L"<s></s>" : L"<s><t>x</t></s>";
    big += L"</r>";
    // The first page fills while the second is a small heap block: 2,815,507 units reserve
    // 44,000 records, which grow to 66,000 in the middle of a run of plain tags.
    std::wstring pages = L"<r>" + std::wstring(2325500, L'x');
    for (int i = 0; i < 70000; ++i)
        pages += L"<s></s>";
    pages += L"</r>";
    const std::wstring lines = LanguageLines();
    struct { const wchar_t* text; uint32_t flags; XmlEdition edition = XmlEdition::Current; } cases[] = {
        {L"<a><b></b><c>text</c></a>", 0},
        {L"<a><b></a>", 0},
        {L"<a></b></a>", 0},
        {L"<a><b><c></a>", 0},
        {L"<A><b></B></a>", XML_DOC_IGNORE_CASE},
        {L"<A><b></B></a>", 0},
        {L"<a>x > y &amp; z<b>q</b>></a>", 0},
        {L"<r><_x></_x><y></y><:z></:z></r>", 0},
        {L"<r><x></y></x></r>", 0},
        {L"<html><body><br><br><p>one<p>two</body></html>", 0},
        {L"<a></><b></b></a>", 0},
        {L"<a=b></a><c></c=d>", 0},
        {L"<a>\u00e9<b></b><\u00e9></\u00e9></a>", 0},
        {L"<a><b/><c d='1'></c><e\t></e\n></a>", 0},
        {L"<a><!-- <b> --><b></b><![CDATA[<c>]]><?p <d>?></a>", 0},
        {L"<a><b", 0},
        {L"<a></a", 0},
        {L"<a><b>", 0},
        {L"<a></a><b></b>", 0},
        {L" text <a></a> more ", 0},
        {deep.c_str(), 0},
        {big.c_str(), 0},
        {pages.c_str(), 0},
        {L"<a></ab></a>", 0},
        {L"<ab></a></ab>", 0},
        {L"<r><k1></k12><k12></k1></k12></r>", 0},
        {L"<a><b c='1'><d></d></b></a>", 0},
        {L"<r><a<b>x</a<b><c<></c<><d><</d></r>", 0},
        {L"<r><a<b></a<b><a<<></a<<></r>", 0},
        {lines.c_str(), 0},
        {L"<rows>\n<row id=\"1\" name=\"item 1\"><a>value 7</a><b>37</b></row>\n<row\tid='2'\r\n  x=\"\"></row></rows>",
         0},
        {L"<a x=\"1\"><b y=\"<c>\" z='\"'></b><c w=\"1\"></c w=\"1\"></a>", 0},
        {L"<a x=\">\"><b x=\"1>\"></b x=\"1>\"></a>", 0},
        {L"<a x=\"1\"/><b x='1'/></b><c x=\"1\"y=\"2\"></c><d x = \"1\"></d><e x=1></e></a>", 0},
        {L"<a x=\"1\" y></a><b ='1'></b><c x==\"1\"></c><d x<=\"1\"></d><e x=\"1\"></e x></a>", 0},
        {L"<A x=\"1\"><b y='2'></B></a>", XML_DOC_IGNORE_CASE},
        {L"<a><b x=\"1\">", 0},
        {L"<a><b x=\"1", 0},
        {L"<a><b x=\"1\"", 0},
        {L"<a><b x=\"1\"/><c x=\"/\"></c><d x=1/></d></a>", 0, XmlEdition::Update},
    };
    for (const bool wide : {false, true}) {
        if (wide && !UseXmlWideScans())
            continue;
        const CScansChoice choice(wide);
        for (const auto& c : cases) {
            std::vector<int> at;
            const std::wstring spaced = SpacedTags(c.text, &at);
            ASSERT_NE(spaced, c.text);
            CXmlDocument plain, general;
            plain.SetDocFlags(c.flags);
            general.SetDocFlags(c.flags);
            plain.SetEdition(c.edition);
            general.SetEdition(c.edition);
            EXPECT_EQ(plain.SetDocumentText(c.text), general.SetDocumentText(spaced.c_str())) << spaced;
            EXPECT_EQ(WithoutOffsets(plain.GetResultText()), WithoutOffsets(general.GetResultText())) << spaced;
            ASSERT_EQ(plain.GetElementCount(), general.GetElementCount()) << spaced;
            for (int e = 0; e < plain.GetElementCount(); ++e) {
                const XmlElementRecord p = Rec(plain, e), g = Rec(general, e);
                EXPECT_EQ(std::make_tuple(p.levelFlags, p.parent, p.firstChild, p.next, p.previous),
                          std::make_tuple(g.levelFlags, g.parent, g.firstChild, g.next, g.previous))
                    << spaced << " element " << e;
                // The same tags, apart from the added spaces.
                auto spacedAt = [&at](int offset) { return at[static_cast<size_t>(offset)]; };
                const int pEnd = p.start + p.length, gEnd = g.start + g.length;
                EXPECT_EQ(std::make_tuple(spacedAt(p.start), spacedAt(p.start + p.startTagLength), spacedAt(pEnd),
                                          spacedAt(pEnd - p.endTagLength)),
                          std::make_tuple(g.start, g.start + g.startTagLength, gEnd, gEnd - g.endTagLength))
                    << spaced << " element " << e;
            }
        }
    }
}

// A name of the given length whose units alternate between letters and units that go on a
// name ('_', digits, '-', '.', a non-ASCII letter).
std::wstring MixedName(int length)
{
    const wchar_t others[] = {'_', '7', '-', '.', 0x9891};
    std::wstring name;
    for (int k = 0; k < length; ++k)
        name += k % 2 ? others[(k / 2) % 5] : static_cast<wchar_t>('a' + k % 26);
    return name;
}

// An end tag that is only a name closes the innermost tag when the whole names agree, which
// the parser compares a block of units at a time: names of every length up to 20, at every
// position in a block, against end tags that differ in one unit anywhere, run one unit longer
// or stop one unit short.
TEST(XmlParser, PlainEndTagsCompareWholeNames)
{
    for (int length = 1; length <= 20; ++length) {
        const std::wstring name = MixedName(length);
        std::vector<std::pair<std::wstring, bool>> ends = {{name, true}, {name + L"x", false}, {name + L"-", false}};
        if (length > 1)
            ends.push_back({name.substr(0, static_cast<size_t>(length - 1)), false});
        for (int k = 0; k < length; ++k) {
            std::wstring other = name;
            wchar_t& u = other[static_cast<size_t>(k)];
            u = k % 2 ? static_cast<wchar_t>(u + 1) : static_cast<wchar_t>(u ^ 0x20);  // case, or the next unit
            ends.push_back({other, false});
        }
        for (const auto& end : ends) {
            for (int pad = 0; pad < 8; ++pad) {
                const std::wstring text =
                    std::wstring(static_cast<size_t>(pad), L' ') + L"<r><" + name + L">t</" + end.first + L"></r>";
                CXmlDocument doc;
                const CString where = CString(text.c_str());
                EXPECT_EQ(end.second, doc.SetDocumentText(text.c_str())) << where.ToUtf8();
                if (!end.second)
                    continue;
                const XmlElementRecord e = Rec(doc, 2);
                EXPECT_EQ(pad + 3, e.start) << where.ToUtf8();
                EXPECT_EQ(2 * length + 6, e.length) << where.ToUtf8();
                EXPECT_EQ(length + 3, e.endTagLength) << where.ToUtf8();
                EXPECT_EQ(static_cast<int>(text.size()) - pad, Rec(doc, 1).length) << where.ToUtf8();
            }
        }
        // The end tag as the text's last units, and cut before its '>' or within its name.
        for (int pad = 0; pad < 8; ++pad) {
            const std::wstring open = std::wstring(static_cast<size_t>(pad), L' ') + L"<" + name + L">t</";
            CXmlDocument whole, cut, part;
            EXPECT_TRUE(whole.SetDocumentText((open + name + L">").c_str())) << length << " " << pad;
            EXPECT_EQ(2 * length + 6, Rec(whole, 1).length) << length << " " << pad;
            EXPECT_FALSE(cut.SetDocumentText((open + name).c_str())) << length << " " << pad;
            EXPECT_EQ(0, Rec(cut, 1).endTagLength) << length << " " << pad;
            EXPECT_FALSE(part.SetDocumentText((open + name.substr(0, static_cast<size_t>(length) / 2)).c_str()))
                << length << " " << pad;
        }
    }
}

TEST(XmlParser, TakenOverTextParsesAsACopiedOne)
{
    const wchar_t* text = L"<r><a>x</b></r>";
    CXmlDocument copied(text);
    CXmlDocument taken(L"<old/>");
    EXPECT_FALSE(taken.SetDocumentText(CString(text)));
    EXPECT_EQ(taken.GetDocumentText(), copied.GetDocumentText());
    EXPECT_EQ(taken.GetResultText(), copied.GetResultText());
    ASSERT_EQ(taken.GetElementCount(), copied.GetElementCount());
    for (int i = 0; i < copied.GetElementCount(); ++i) {
        const XmlElementRecord a = Rec(copied, i), b = Rec(taken, i);
        EXPECT_EQ(std::make_tuple(a.start, a.length, a.startTagLength, a.endTagLength, a.levelFlags, a.parent),
                  std::make_tuple(b.start, b.length, b.startTagLength, b.endTagLength, b.levelFlags, b.parent));
    }
    // In a file mode the text is refused and the document stays as it was.
    taken.SetDocFlags(XML_DOC_READ_FILE);
    CString other(L"<other/>");
    EXPECT_FALSE(taken.SetDocumentText(std::move(other)));
    EXPECT_EQ(taken.GetDocumentText(), CString(text));
}

TEST(XmlParser, NullTextEmptiesTheDocument)
{
    CXmlDocument doc(L"<r/>");
    EXPECT_FALSE(doc.SetDocumentText(CXmlStringArg()));
    EXPECT_TRUE(doc.GetDocumentText().IsEmpty());
    EXPECT_EQ(8, doc.GetElementCapacity());
    EXPECT_EQ(1, doc.GetElementCount());
}

TEST(XmlParser, DeepNestingSaturatesTheLevel)
{
    const int depth = 70000;
    std::wstring text;
    for (int i = 0; i < depth; ++i)
        text += L"<a>";
    text += L"x";
    for (int i = 0; i < depth; ++i)
        text += L"</a>";
    CXmlDocument doc(text.c_str());
    EXPECT_TRUE(doc.IsWellFormed());
    ASSERT_EQ(depth + 1, doc.GetElementCount());
    EXPECT_EQ(65535, Rec(doc, 65536).Level());
    XmlElementRecord deepest = Rec(doc, depth);
    EXPECT_EQ(65535, deepest.Level());
    // Nothing spilled into the record flags.
    EXPECT_EQ(XML_REC_FIRST_CHILD, deepest.Flags());
    EXPECT_FALSE(deepest.IsReleased());
    EXPECT_STREQ(L"x", doc.GetTextAt(depth).GetString());
}

TEST(XmlParser, LongTagsKeepTheirWholeLengths)
{
    // A start tag beyond 22 bits and an end tag beyond 10 bits of length.
    std::wstring value(4200000, L'v');
    std::wstring text = L"<r><a x=\"" + value + L"\">t</a><b>u</b" + std::wstring(1100, L' ') + L"></r>";
    CXmlDocument doc(text.c_str());
    EXPECT_TRUE(doc.IsWellFormed());
    XmlElementRecord a = Rec(doc, 2), b = Rec(doc, 3);
    EXPECT_EQ(static_cast<int>(value.size()) + 8, a.startTagLength);
    EXPECT_EQ(1, a.ContentLength());
    EXPECT_EQ(1104, b.endTagLength);
    EXPECT_EQ(1, b.ContentLength());
    EXPECT_STREQ(L"t", doc.GetTextAt(2).GetString());
    EXPECT_STREQ(L"u", doc.GetTextAt(3).GetString());
    EXPECT_STREQ(L"u", doc.GetContentMarkupAt(3).GetString());
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    EXPECT_EQ(static_cast<int>(value.size()), doc.GetAttributeAt(2, L"x").GetLength());
}

TEST(XmlParser, ManyUnclosedTagsBuildTheSameTreeInLinearTime)
{
    const int count = 100000;
    std::wstring text = L"<html><body>";
    for (int i = 0; i < count; ++i)
        text += L"<br>";
    text += L"</body></html>";
    CXmlDocument doc(text.c_str());
    EXPECT_TRUE(doc.IsWellFormed() == false);
    ASSERT_EQ(count + 3, doc.GetElementCount());
    const int firstBr = 3, lastBr = count + 2;
    EXPECT_EQ(firstBr, Rec(doc, 2).firstChild);
    EXPECT_EQ(lastBr, Rec(doc, firstBr).previous);
    for (int i = firstBr; i <= lastBr; ++i) {
        XmlElementRecord br = Rec(doc, i);
        ASSERT_EQ(2, br.parent) << i;
        ASSERT_EQ(i == lastBr ? 0 : i + 1, br.next) << i;
        if (i > firstBr) {
            ASSERT_EQ(i - 1, br.previous) << i;
        }
        ASSERT_EQ(i == firstBr ? XML_REC_FIRST_CHILD | XML_REC_NO_END_TAG : static_cast<uint32_t>(XML_REC_NO_END_TAG),
                  br.Flags()) << i;
        ASSERT_EQ(0, br.firstChild);
        ASSERT_TRUE(br.IsStartTagOnly());
        ASSERT_EQ(std::min(i - 1, 65535), br.Level());
    }
    // The innermost first; the result text stays bounded.
    CString first;
    first.Format(L"<unended_start_tag tagname=\"br\" offset=\"%d\" offset2=\"%d\"/>", 12 + 4 * (count - 1), 12 + 4 * count);
    EXPECT_EQ(0, doc.GetResultText().Find(first.GetString()));
    EXPECT_LT(doc.GetResultText().GetLength(), 1100);
}

TEST(XmlParser, ResultTextStaysBounded)
{
    std::wstring lone = L"<r>";
    std::wstring stray = L"<r>";
    for (int i = 0; i < 20000; ++i) {
        lone += L"</x>";
        stray += L"< ";
    }
    lone += L"</r>";
    stray += L"</r>";
    CXmlDocument a(lone.c_str());
    CXmlDocument b(stray.c_str());
    EXPECT_FALSE(a.IsWellFormed());
    EXPECT_FALSE(b.IsWellFormed());
    EXPECT_LT(a.GetResultText().GetLength(), 1100);
    EXPECT_LT(b.GetResultText().GetLength(), 1100);
    EXPECT_EQ(0, b.GetResultText().Find(L"<first_tag_syntax offset=\"3\"/>"));

    // A doctype full of bad declarations is one node whose records stay bounded too.
    std::wstring doctype = L"<!DOCTYPE r [";
    for (int i = 0; i < 20000; ++i)
        doctype += L"<!X>";
    doctype += L"< <r/>";
    CXmlDocument c(doctype.c_str());
    EXPECT_LT(c.GetResultText().GetLength(), 2200);
}

TEST(XmlResultRecords, AddAndUpdate)
{
    CString result;
    CXmlDocument::AddResultRecord(result, L"read", L"UTF-8", XML_RESULT_ENCODING | XML_RESULT_LENGTH, 120);
    EXPECT_STREQ(L"<read encoding=\"UTF-8\" length=\"120\"/>", result.GetString());
    CXmlDocument::AddResultRecord(result, L"read", nullptr, XML_RESULT_UPDATE | XML_RESULT_LENGTH, 100);
    EXPECT_STREQ(L"<read encoding=\"UTF-8\" length=\"100\"/>", result.GetString());
    CXmlDocument::AddResultRecord(result, L"bom", nullptr, 0);
    CXmlDocument::AddResultRecord(result, L"bom", nullptr, XML_RESULT_UPDATE | XML_RESULT_COUNT, 3);
    EXPECT_STREQ(L"<read encoding=\"UTF-8\" length=\"100\"/><bom count=\"3\"/>", result.GetString());
    CXmlDocument::AddResultRecord(result, L"missing", L"x", XML_RESULT_UPDATE, 1);
    EXPECT_STREQ(L"<read encoding=\"UTF-8\" length=\"100\"/><bom count=\"3\"/>", result.GetString());

    CString escaped;
    CXmlDocument::AddResultRecord(escaped, L"lone_end_tag", L"a\"&<b'", 0, 4, 9);
    EXPECT_STREQ(L"<lone_end_tag tagname=\"a&quot;&amp;&lt;b&apos;\" offset=\"4\" offset2=\"9\"/>", escaped.GetString());
    CXmlDocument read(escaped);
    ASSERT_TRUE(read.FindElement(L"lone_end_tag"));
    EXPECT_STREQ(L"a\"&<b'", read.GetAttribute(L"tagname").GetString());

    CString n;
    CXmlDocument::AddResultRecord(n, L"file_error", L"Denied", XML_RESULT_MSG | XML_RESULT_N, -1);
    EXPECT_STREQ(L"<file_error msg=\"Denied\" n=\"-1\"/>", n.GetString());
}

TEST(XmlResultRecords, LimitOfOneThousandCharacters)
{
    CString full(L'x', 999);
    CXmlDocument::AddResultRecord(full, L"bom", nullptr, 0);
    EXPECT_EQ(999 + 6, full.GetLength());
    CString stop(L'x', 1000);
    CXmlDocument::AddResultRecord(stop, L"bom", nullptr, 0);
    EXPECT_EQ(1000, stop.GetLength());
}

}  // namespace
