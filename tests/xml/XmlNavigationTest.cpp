#include "xml/XmlDocument.h"
#include "xml/XmlElementTable.h"
#include "xml/XmlPathCursor.h"
#include "xml/XmlTokenCursor.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlNavigation, LanguageFileRoadOfTheControl)
{
    CXmlDocument doc(L"<LANGUAGE><A>x</A><B>y</B></LANGUAGE>");
    EXPECT_TRUE(doc.FindChildElement(L"B"));
    EXPECT_STREQ(L"LANGUAGE", doc.GetElementNameAt(doc.GetCurrentIndex()).GetString());
    EXPECT_STREQ(L"y", doc.GetChildText().GetString());
    EXPECT_FALSE(doc.FindChildElement(L"Missing"));
    EXPECT_STREQ(L"y", doc.GetChildText().GetString());
}

TEST(XmlNavigation, ChildNameMatchesExactlyOrIgnoringCase)
{
    struct { uint32_t flags; const wchar_t* name; const wchar_t* text; } cases[] = {
        {0, L"ab", L"2"},
        {0, L"Ab", L"1"},
        {0, L"AB", L""},
        {0, L"b", L"3"},
        {0, L"c", L""},
        {XML_DOC_IGNORE_CASE, L"ab", L"1"},
        {XML_DOC_IGNORE_CASE, L"AB", L"1"},
        {XML_DOC_IGNORE_CASE, L"B", L"3"},
        {XML_DOC_IGNORE_CASE, L"c", L""},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        doc.SetDocFlags(c.flags);
        doc.SetDocumentText(L"<r><Ab>1</Ab><ab>2</ab><b>3</b></r>");
        EXPECT_EQ(doc.FindChildElement(c.name), *c.text != 0) << c.name << " " << c.flags;
        EXPECT_STREQ(c.text, doc.GetChildText().GetString()) << c.name << " " << c.flags;
    }
}

// Siblings are passed over by their first eight units where those already differ from the
// name looked for: names that share 7, 8 or 9 leading units with it, that it begins or that
// begin it, that end at a unit that ends tokens, in the last units of the text.
TEST(XmlNavigation, ChildNamesThatShareLeadingUnits)
{
    const wchar_t* siblings = L"<r><STATUS_A>1</STATUS_A><STATUS_TEXT_1>2</STATUS_TEXT_1>"
                              L"<STATUS_TEXT_12>3</STATUS_TEXT_12><STATUS_T>4</STATUS_T><STATUS_TEX>5</STATUS_TEX>"
                              L"<a=b>6</a=b><\u9891\u9053_01>7</\u9891\u9053_01><\u9891\u9053_02>8</\u9891\u9053_02>"
                              L"<ab-c>9</ab-c><ab>10</ab><x y='1'>11</x><last>12</last></r>";
    struct { uint32_t flags; const wchar_t* name; const wchar_t* text; } cases[] = {
        {0, L"STATUS_TEXT_12", L"3"},
        {0, L"STATUS_TEXT_1", L"2"},
        {0, L"STATUS_TEXT_123", L""},
        {0, L"STATUS_TEXT_", L""},
        {0, L"STATUS_TEX", L"5"},
        {0, L"STATUS_T", L"4"},
        {0, L"STATUS_", L""},
        {0, L"STATUS_A", L"1"},
        {0, L"status_text_12", L""},
        {XML_DOC_IGNORE_CASE, L"status_text_12", L"3"},
        {XML_DOC_IGNORE_CASE, L"status_a", L"1"},
        {0, L"a", L"6"},
        {0, L"\u9891\u9053_02", L"8"},
        {0, L"\u9891\u9053_0", L""},
        {0, L"ab", L"10"},
        {0, L"ab-c", L"9"},
        {0, L"ab-", L""},
        {0, L"x", L"11"},
        {0, L"last", L"12"},
        {0, L"las", L""},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        doc.SetDocFlags(c.flags);
        doc.SetDocumentText(siblings);
        EXPECT_EQ(doc.FindChildElement(c.name), *c.text != 0) << CString(c.name).ToUtf8() << " " << c.flags;
        EXPECT_STREQ(c.text, doc.GetChildText().GetString()) << CString(c.name).ToUtf8() << " " << c.flags;
    }
    // Elements whose name lies within the text's last eight units.
    struct { const wchar_t* text; const wchar_t* name; bool found; } ends[] = {
        {L"<a/>", L"a", true},
        {L"<a/>", L"ab", false},
        {L"<abcdefgh/>", L"abcdefgh", true},
        {L"<abcdefgh/>", L"abcdefg", false},
        {L"<abcdefgh/>", L"abcdefghi", false},
        {L"<abc/>", L"abc", true},
        {L"<abc/>", L"abd", false},
        {L"<abcde/>", L"abcde", true},
        {L"<abcde/>", L"abcdf", false},
    };
    for (const auto& e : ends) {
        CXmlDocument doc(e.text);
        EXPECT_EQ(e.found, doc.FindElement(e.name)) << CString(e.text).ToUtf8() << " " << CString(e.name).ToUtf8();
    }
}

TEST(XmlNavigation, LanguageAndServerListRoadOfTheUpdater)
{
    CXmlDocument doc(L"<?xml version=\"1.0\"?><LANGUAGE><Title>T &amp; U</Title></LANGUAGE>");
    doc.SetEdition(XmlEdition::Update);
    doc.RestartLevel();
    ASSERT_TRUE(doc.FindElement(L"LANGUAGE"));
    ASSERT_TRUE(doc.FindChildElement(L"Title"));
    EXPECT_STREQ(L"T & U", doc.GetChildText().GetString());

    CXmlDocument list(L"<list><server><name>a</name><url>http://a/</url></server>"
                      L"<server><name>b</name><url>http://b/</url></server></list>");
    list.SetEdition(XmlEdition::Update);
    list.RestartLevel();
    ASSERT_TRUE(list.FindElement(L"list"));
    ASSERT_TRUE(list.EnterElement());
    CString seen;
    while (list.FindElement(L"server")) {
        ASSERT_TRUE(list.FindChildElement(L"name"));
        seen += list.GetChildText();
        ASSERT_TRUE(list.EnterElement());
        EXPECT_STREQ(L"name", list.GetElementNameAt(list.GetCurrentIndex()).GetString());
        ASSERT_TRUE(list.FindElement(L"url"));
        seen += list.GetText();
        ASSERT_TRUE(list.LeaveElement());
        EXPECT_STREQ(L"server", list.GetNodeName().GetString());
    }
    EXPECT_STREQ(L"ahttp://a/bhttp://b/", seen.GetString());
    ASSERT_TRUE(list.LeaveElement());
    EXPECT_STREQ(L"list", list.GetNodeName().GetString());
    EXPECT_FALSE(list.LeaveElement());
}

TEST(XmlNavigation, RepeatedFindChildElement)
{
    CXmlDocument doc(L"<r><A>1</A><x/><A>2</A></r>");
    ASSERT_TRUE(doc.FindChildElement(L"A"));
    EXPECT_STREQ(L"1", doc.GetChildText().GetString());
    ASSERT_TRUE(doc.FindChildElement(L"A"));
    EXPECT_STREQ(L"2", doc.GetChildText().GetString());
    int second = doc.GetChildIndex();
    EXPECT_FALSE(doc.FindChildElement(L"A"));
    EXPECT_EQ(second, doc.GetChildIndex());
    doc.ResetPosition();
    ASSERT_TRUE(doc.FindChildElement());
    EXPECT_STREQ(L"A", doc.GetElementNameAt(doc.GetChildIndex()).GetString());
}

struct PathCase {
    const wchar_t* path;
    bool current;  // found in the control's edition
    bool update;   // found in the update program's
};

TEST(XmlNavigation, FindElementPathsInBothEditions)
{
    const PathCase cases[] = {
        {L"r", true, true},       {L"r[5]", true, true},   {L"r[@x=1]", true, true}, {L"r/b", true, true},
        {L"r/@x", true, true},    {L"", true, true},       {L"/r", false, false},    {L"//r", false, false},
        {L"r b", false, true},    {L"r]", false, true},    {L"r[x", false, true},    {L"r/", false, true},
        {L"R", false, false},     {L"rr", false, false},
    };
    for (const PathCase& c : cases) {
        for (int edition = 0; edition < 2; ++edition) {
            CXmlDocument doc(L"<r x=\"1\"><b/></r>");
            doc.SetEdition(edition ? XmlEdition::Update : XmlEdition::Current);
            EXPECT_EQ(edition ? c.update : c.current, doc.FindElement(c.path))
                << CString(c.path).ToUtf8() << " edition " << edition;
        }
    }
    CXmlDocument doc(L"<r/>");
    EXPECT_TRUE(doc.FindElement(CXmlStringArg()));
}

TEST(XmlNavigation, PathValidation)
{
    for (const wchar_t* valid : {L"a", L"a[2]", L"a[12]", L"a[@x]", L"a[@x=v]", L"a[@x='v]']", L"a[x]", L"a[0]",
                                 L"a/b", L"a/b[3]/c", L"a/@x", L"/a/b", L"//a", L"//a[2]", L"[2]"})
        EXPECT_NE(XML_PATH_INVALID, CXmlPathCursor(valid).GetKind()) << CString(valid).ToUtf8();
    for (const wchar_t* invalid : {L"a b", L"a]", L"a[x", L"a/", L"/", L"//", L"//a/b", L"a/@x/y", L"//a/@x",
                                   L"a[2]x", L"a[@x='v]", L"a=b"})
        EXPECT_EQ(XML_PATH_INVALID, CXmlPathCursor(invalid).GetKind()) << CString(invalid).ToUtf8();
    EXPECT_EQ(XML_PATH_NONE, CXmlPathCursor(L"").GetKind());
    EXPECT_EQ(XML_PATH_NONE, CXmlPathCursor(nullptr).GetKind());
    EXPECT_EQ(XML_PATH_RELATIVE, CXmlPathCursor(L"a").GetKind());
    EXPECT_EQ(XML_PATH_ABSOLUTE, CXmlPathCursor(L"/a").GetKind());
    EXPECT_EQ(XML_PATH_ANYWHERE, CXmlPathCursor(L"//a").GetKind());
    EXPECT_EQ(XML_PATH_INVALID, CXmlPathCursor(L"a[x]", true).GetKind());
}

TEST(XmlNavigation, FindNextNodeOverProcessingInstructionAndElement)
{
    CXmlDocument doc(L"<?pi x?><r/>");
    EXPECT_EQ(XML_NODE_PI, doc.FindNextNode(0));
    EXPECT_STREQ(L"pi", doc.GetNodeName().GetString());
    EXPECT_STREQ(L"pi x", doc.GetText().GetString());
    EXPECT_EQ(XML_NODE_ELEMENT, doc.FindNextNode(0));
    EXPECT_STREQ(L"r", doc.GetNodeName().GetString());
    EXPECT_EQ(0, doc.FindNextNode(0));
}

TEST(XmlNavigation, FindNextNodeWithMaskSkipsElements)
{
    CXmlDocument doc(L"<e>a<b>inner</b>c</e>");
    ASSERT_TRUE(doc.FindElement(L"e"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(XML_NODE_TEXT, doc.FindNextNode(XML_NODE_TEXT));
    EXPECT_STREQ(L"a", doc.GetText().GetString());
    EXPECT_EQ(XML_NODE_TEXT, doc.FindNextNode(XML_NODE_TEXT));
    EXPECT_STREQ(L"c", doc.GetText().GetString());
    EXPECT_STREQ(L"b", doc.GetElementNameAt(doc.GetCurrentIndex()).GetString());
    EXPECT_EQ(0, doc.FindNextNode(XML_NODE_TEXT));
    // FindElement goes on from the element before the node.
    EXPECT_FALSE(doc.FindElement(L"b"));
}

TEST(XmlNavigation, FindNextNodeReachesLoneEndTagsAndErrors)
{
    CXmlDocument doc(L"<r>x</y><!-- c --><![CDATA[d]]>< z</r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.EnterElement());
    struct { int type; const wchar_t* name; const wchar_t* text; } expected[] = {
        {XML_NODE_TEXT, L"#text", L"x"},
        {XML_NODE_LONE_END_TAG, L"y", L"y"},
        {XML_NODE_COMMENT, L"#comment", L" c "},
        {XML_NODE_CDATA, L"#cdata-section", L"d"},
        {XML_NODE_ERROR, L"", L"< z"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(e.type, doc.FindNextNode(0));
        EXPECT_STREQ(e.name, doc.GetNodeName().GetString());
        EXPECT_STREQ(e.text, doc.GetText().GetString());
    }
    EXPECT_EQ(0, doc.FindNextNode(0));

    // At the top level every end tag is lone.
    CXmlDocument top(L"<a/></b><!DOCTYPE d>");
    EXPECT_EQ(XML_NODE_ELEMENT, top.FindNextNode(0));
    EXPECT_EQ(XML_NODE_LONE_END_TAG, top.FindNextNode(0));
    EXPECT_EQ(XML_NODE_DOCTYPE, top.FindNextNode(0));
    EXPECT_STREQ(L"d", top.GetNodeName().GetString());
    EXPECT_EQ(0, top.FindNextNode(0));
}

TEST(XmlNavigation, ShortNodesReadAsEmptyText)
{
    CXmlDocument doc(L"<k><![C]]></k>");
    EXPECT_TRUE(doc.FindElement(L"k"));
    EXPECT_STREQ(L"", doc.GetText().GetString());
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_EQ(XML_NODE_CDATA, doc.FindNextNode(0));
    EXPECT_STREQ(L"", doc.GetText().GetString());

    CXmlDocument comment(L"<!--><r/>");
    ASSERT_EQ(XML_NODE_COMMENT, comment.FindNextNode(0));
    EXPECT_STREQ(L"", comment.GetText().GetString());
}

TEST(XmlNavigation, ElementPaths)
{
    CXmlDocument doc(L"<r><b/><c/><b><d/></b></r>");
    EXPECT_STREQ(L"/r", doc.GetElementPathAt(1).GetString());
    EXPECT_STREQ(L"/r/b", doc.GetElementPathAt(2).GetString());
    EXPECT_STREQ(L"/r/c", doc.GetElementPathAt(3).GetString());
    EXPECT_STREQ(L"/r/b[2]", doc.GetElementPathAt(4).GetString());
    EXPECT_STREQ(L"/r/b[2]/d", doc.GetElementPathAt(5).GetString());
    EXPECT_STREQ(L"", doc.GetElementPathAt(0).GetString());
    EXPECT_FALSE(doc.FindElement(doc.GetElementPathAt(1)));
}

struct TextCase {
    const char* what;
    const wchar_t* text;
    const wchar_t* expected;
};

TEST(XmlReading, ElementText)
{
    const TextCase cases[] = {
        {"entity", L"<k>a &amp; b</k>", L"a & b"},
        {"cdata not decoded", L"<k><![CDATA[<x>&amp;]]></k>", L"<x>&amp;"},
        {"comment dropped", L"<k>a<!-- c -->b</k>", L"ab"},
        {"child element", L"<k><i/></k>", L""},
        {"mixed", L"<k>x<?pi?>y<![CDATA[&amp;]]>z &lt; </k>", L"xy&amp;z < "},
        {"empty element", L"<k/>", L""},
        {"unended element", L"<k>", L""},
    };
    for (const TextCase& c : cases) {
        CXmlDocument doc(c.text);
        ASSERT_TRUE(doc.FindElement(L"k")) << c.what;
        EXPECT_STREQ(c.expected, doc.GetText().GetString()) << c.what;
    }
}

TEST(XmlReading, TrimmingFollowsTheDocumentFlagsInTheCurrentEditionOnly)
{
    CXmlDocument doc(L"<k>  a  b  </k>");
    doc.FindElement(L"k");
    doc.SetDocFlags(XML_DOC_TRIM);
    EXPECT_STREQ(L"a  b", doc.GetText().GetString());
    doc.SetDocFlags(XML_DOC_TRIM_COLLAPSE);
    EXPECT_STREQ(L"a b", doc.GetText().GetString());
    doc.SetEdition(XmlEdition::Update);
    EXPECT_STREQ(L"  a  b  ", doc.GetText().GetString());
}

TEST(XmlReading, ContentMarkup)
{
    CXmlDocument doc(L"<r><a>x<b/></a><c/></r>");
    EXPECT_STREQ(L"<a>x<b/></a><c/>", doc.GetContentMarkupAt(1).GetString());
    EXPECT_STREQ(L"x<b/>", doc.GetContentMarkupAt(2).GetString());
    EXPECT_STREQ(L"", doc.GetContentMarkupAt(4).GetString());
    EXPECT_STREQ(L"", doc.GetContentMarkupAt(0).GetString());
}

TEST(XmlReading, Attributes)
{
    CXmlDocument doc(L"<r><a href=x/y/ t=\"&lt;&#65;\" q='1>2'/><option selected></option><e x=></e></r>");
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_STREQ(L"x/y/", doc.GetAttribute(L"href").GetString());
    EXPECT_STREQ(L"<A", doc.GetAttribute(L"t").GetString());
    EXPECT_STREQ(L"1>2", doc.GetAttribute(L"q").GetString());
    EXPECT_STREQ(L"", doc.GetAttribute(L"missing").GetString());
    CString name, value;
    ASSERT_TRUE(doc.GetAttributeByIndex(1, &name, &value));
    EXPECT_STREQ(L"t", name.GetString());
    EXPECT_STREQ(L"<A", value.GetString());
    EXPECT_STREQ(L"q", doc.GetAttributeName(2).GetString());
    EXPECT_FALSE(doc.GetAttributeByIndex(3, &name, &value));
    EXPECT_STREQ(L"", doc.GetAttributeName(3).GetString());
    ASSERT_TRUE(doc.FindElement(L"option"));
    EXPECT_STREQ(L"selected", doc.GetAttribute(L"selected").GetString());
    ASSERT_TRUE(doc.FindElement(L"e"));
    EXPECT_STREQ(L">", doc.GetAttribute(L"x").GetString());

    CXmlDocument pi(L"<?xml version=\"1.0\" encoding='UTF-8'?><r/>");
    ASSERT_EQ(XML_NODE_PI, pi.FindNextNode(0));
    EXPECT_STREQ(L"UTF-8", pi.GetAttribute(L"encoding").GetString());
    ASSERT_TRUE(pi.GetAttributeByIndex(0, &name, &value));
    EXPECT_STREQ(L"version", name.GetString());
    EXPECT_STREQ(L"1.0", value.GetString());
}

TEST(XmlReading, RefusesBadArgumentsWithoutCrashing)
{
    CXmlDocument doc(L"<r a=\"1\"><b/></r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    EXPECT_STREQ(L"", doc.GetAttribute(CXmlStringArg()).GetString());
    EXPECT_STREQ(L"", doc.GetAttribute(L"").GetString());
    for (int bad : {-1, 3, 8, 1000, 0x7FFFFFFF, -0x7FFFFFFF}) {
        EXPECT_STREQ(L"", doc.GetElementNameAt(bad).GetString()) << bad;
        EXPECT_STREQ(L"", doc.GetElementPathAt(bad).GetString()) << bad;
        EXPECT_STREQ(L"", doc.GetTextAt(bad).GetString()) << bad;
        EXPECT_STREQ(L"", doc.GetContentMarkupAt(bad).GetString()) << bad;
        EXPECT_STREQ(L"", doc.GetAttributeAt(bad, L"a").GetString()) << bad;
        XmlElementRecord r;
        EXPECT_FALSE(doc.GetElementRecord(bad, &r)) << bad;
    }
    EXPECT_STREQ(L"1", doc.GetAttributeAt(1, L"a").GetString());
    // A name that points into the document's own text reads like any other.
    EXPECT_TRUE(doc.FindChildElement(doc.GetDocumentText().GetString() + 10));
}

TEST(XmlNavigation, EnterAndLeave)
{
    CXmlDocument doc(L"<r><a><x/></a><b/></r>");
    EXPECT_FALSE(doc.EnterElement());
    EXPECT_FALSE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(1, doc.GetParentIndex());
    EXPECT_STREQ(L"b", doc.GetNodeName().GetString());
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(0, doc.GetParentIndex());
    EXPECT_EQ(1, doc.GetCurrentIndex());
    EXPECT_STREQ(L"b", doc.GetElementNameAt(doc.GetChildIndex()).GetString());
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(0, doc.GetCurrentIndex());
    EXPECT_FALSE(doc.EnterElement());
    doc.RestartLevel();
    EXPECT_EQ(4, doc.GetParentIndex());
}

}  // namespace

namespace {

TEST(XmlPathCursor, AttributePredicateMatchesDecodedValues)
{
    struct { const wchar_t* test; bool match; } cases[] = {
        {L"@x", true}, {L"@x=1", true}, {L"@x='1'", true}, {L"@x=2", false}, {L"@y", false},
        {L"@t=a&amp;b", true}, {L"@t=\"a&b\"", true}, {L"@X", false},
    };
    for (const auto& c : cases) {
        CXmlPathCursor path(c.test);
        CXmlTokenCursor tag(L"<a x=\"1\" t='a&#38;b'>", 0);
        tag.m_index = 1;
        EXPECT_EQ(c.match, path.MatchAttributePredicate(tag)) << CString(c.test).ToUtf8();
    }
}

}  // namespace
