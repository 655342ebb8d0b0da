#include "xml/XmlDocument.h"
#include "xml/XmlTokenCursor.h"

#include <gtest/gtest.h>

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

TEST(XmlTokenizer, SeekTagSkipsWhitespaceBeforeTag)
{
    CXmlTokenCursor cursor(L"x  <a/> y", 0);
    EXPECT_EQ(3, cursor.SeekTag(1));
    EXPECT_EQ(7, cursor.SeekTag(7));
    EXPECT_EQ(6, cursor.m_tokenEnd);
}

}  // namespace
