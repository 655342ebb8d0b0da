#include "tests/xml_edit/XmlEditCheck.h"

#include "xml/XmlElementTable.h"

namespace {

TEST(XmlSetAttribute, AddsAndReplacesInTheStartTag)
{
    struct Case {
        const char* what;
        const wchar_t* text;
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* expected;
    } cases[] = {
        {"start tag", L"<r><a>t</a></r>", L"x", L"1", L"<r><a x=\"1\">t</a></r>"},
        {"empty-element tag", L"<r><a/></r>", L"x", L"1", L"<r><a x=\"1\"/></r>"},
        {"empty-element tag with space", L"<r><a /></r>", L"x", L"1", L"<r><a x=\"1\" /></r>"},
        {"after the last attribute", L"<r><a y=\"2\" >t</a></r>", L"x", L"1", L"<r><a y=\"2\" x=\"1\" >t</a></r>"},
        {"unquoted value", L"<r><a x=1>t</a></r>", L"x", L"2", L"<r><a x=\"2\">t</a></r>"},
        {"single-quoted value", L"<r><a x='1'>t</a></r>", L"x", L"2", L"<r><a x=\"2\">t</a></r>"},
        {"valueless attribute", L"<r><a x>t</a></r>", L"x", L"2", L"<r><a x=\"2\">t</a></r>"},
        {"valueless attribute before another", L"<r><a x y=\"3\">t</a></r>", L"x", L"2",
         L"<r><a x=\"2\" y=\"3\">t</a></r>"},
        {"x=> keeps the tag's >", L"<r><a x=>t</a></r>", L"x", L"2", L"<r><a x=\"2\">t</a></r>"},
        {"x=> on an empty-element tag", L"<r><a x=/><b/></r>", L"x", L"2", L"<r><a x=\"2\"><b/></r>"},
        {"every escape", L"<r><a/></r>", L"x", L"<&>\"'", L"<r><a x=\"&lt;&amp;&gt;&quot;&apos;\"/></r>"},
        {"stray quote does not reach the content", L"<r><a \"q>t\" x=\"9\"</a></r>", L"x", L"1",
         L"<r><a \"q x=\"1\">t\" x=\"9\"</a></r>"},
        {"second attribute replaced", L"<r><a y=\"2\" x=\"1\"/><b/></r>", L"x", L"long value",
         L"<r><a y=\"2\" x=\"long value\"/><b/></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(c.text);
        ASSERT_TRUE(doc.FindChildElement());
        ASSERT_TRUE(doc.EnterElement());
        const int a = doc.GetCurrentIndex();
        const CString contentBefore = doc.GetContentMarkupAt(a);
        ASSERT_TRUE(doc.SetAttribute(c.name, c.value));
        EXPECT_EQ(CString(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_EQ(contentBefore, doc.GetContentMarkupAt(a));
        if (CString(c.what).Find(L"stray") < 0) {
            EXPECT_EQ(CString(c.value), doc.GetAttribute(c.name));
        }
    }
}

TEST(XmlSetAttribute, IntegerFormCaseFlagAndRefusals)
{
    CXmlDocument doc(L"<r><a X=\"1\"/><b/></r>");
    doc.SetDocFlags(XML_DOC_IGNORE_CASE);
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetAttribute(L"x", -42));
    EXPECT_EQ(CString(L"<r><a X=\"-42\"/><b/></r>"), doc.GetDocumentText());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    EXPECT_FALSE(doc.SetAttribute(L"", L"1"));
    EXPECT_FALSE(doc.SetAttribute(nullptr, L"1"));
    CXmlDocument empty(L"<r/>");
    EXPECT_FALSE(empty.SetAttribute(L"x", L"1"));  // no current element
    EXPECT_EQ(CString(L"<r/>"), empty.GetDocumentText());
}

TEST(XmlSetAttribute, ProcessingInstruction)
{
    CXmlDocument doc(L"<?xml version=\"1.0\"?><r><a/></r>");
    ASSERT_EQ(XML_NODE_PI, doc.FindNextNode(XML_NODE_PI));
    ASSERT_TRUE(doc.SetAttribute(L"encoding", L"UTF-8"));
    EXPECT_EQ(CString(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a/></r>"), doc.GetDocumentText());
    EXPECT_EQ(21 + 17, doc.GetNodeLength());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    EXPECT_EQ(CString(L"UTF-8"), doc.GetAttribute(L"encoding"));
    // An unquoted value that runs into the "?>" leaves the closing characters in place.
    CXmlDocument pi(L"<?pi v=1?><r/>");
    ASSERT_EQ(XML_NODE_PI, pi.FindNextNode(XML_NODE_PI));
    ASSERT_TRUE(pi.SetAttribute(L"v", L"2"));
    EXPECT_EQ(CString(L"<?pi v=\"2\"?><r/>"), pi.GetDocumentText());
    EXPECT_TRUE(IndexMatchesFreshParse(pi));
}

}  // namespace
