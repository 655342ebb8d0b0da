#include "xml/XmlDocument.h"
#include "xml/XmlElementTable.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlEditions, ParserFollowsTheEditionsTokenizer)
{
    // '<a b/>' is an empty-element tag only in the control's edition; in the update
    // program's it stays open and is closed as unended, with the same children for r.
    const wchar_t* text = L"<r><a b/><c/></r>";
    CXmlDocument current;
    current.SetEdition(XmlEdition::Current);
    EXPECT_TRUE(current.SetDocumentText(text));
    EXPECT_STREQ(L"", current.GetResultText().GetString());

    CXmlDocument update;
    update.SetEdition(XmlEdition::Update);
    EXPECT_FALSE(update.SetDocumentText(text));
    EXPECT_STREQ(L"<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"13\"/>", update.GetResultText().GetString());
    for (CXmlDocument* doc : {&current, &update}) {
        ASSERT_TRUE(doc->FindChildElement(L"a"));
        ASSERT_TRUE(doc->FindChildElement(L"c"));
        EXPECT_STREQ(L"/r/c", doc->GetElementPathAt(doc->GetChildIndex()).GetString());
    }
}

TEST(XmlEditions, FileModesRefuseInTheCurrentEditionOnly)
{
    CXmlDocument doc;
    doc.SetEdition(XmlEdition::Current);
    doc.SetDocumentText(L"<r><a>x</a></r>");
    doc.SetDocFlags(XML_DOC_READ_FILE);
    EXPECT_FALSE(doc.SetDocumentText(L"<x/>"));
    EXPECT_STREQ(L"<r><a>x</a></r>", doc.GetDocumentText().GetString());
    EXPECT_TRUE(doc.FindElement(L"r"));
    EXPECT_FALSE(doc.FindChildElement(L"a"));
    EXPECT_STREQ(L"", doc.GetContentMarkupAt(1).GetString());
    EXPECT_TRUE(doc.IsWellFormed());

    doc.ResetPosition();
    doc.SetDocFlags(XML_DOC_WRITE_FILE);
    EXPECT_FALSE(doc.FindElement(L"r"));
    EXPECT_FALSE(doc.SetDocumentText(L"<x/>"));

    doc.SetEdition(XmlEdition::Update);
    EXPECT_TRUE(doc.FindElement(L"r"));
    EXPECT_TRUE(doc.FindChildElement(L"a"));
    EXPECT_STREQ(L"<a>x</a>", doc.GetContentMarkupAt(1).GetString());
    EXPECT_TRUE(doc.SetDocumentText(L"<x/>"));
}

TEST(XmlEditions, RestartLevelKeepsTheParent)
{
    CXmlDocument doc(L"<r><a/><b/></r>");
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(L"b"));
    doc.RestartLevel();
    EXPECT_EQ(1, doc.GetParentIndex());
    EXPECT_EQ(0, doc.GetCurrentIndex());
    ASSERT_TRUE(doc.FindElement());
    EXPECT_STREQ(L"a", doc.GetNodeName().GetString());
}

TEST(XmlEditions, DefaultOfThisBuild)
{
    CXmlDocument doc;
    EXPECT_EQ(CXmlDocument::DefaultEdition(), doc.GetEdition());
#ifdef KVX_XML_EXPECT_UPDATE_EDITION
    EXPECT_EQ(XmlEdition::Update, CXmlDocument::DefaultEdition());
#else
    EXPECT_EQ(XmlEdition::Current, CXmlDocument::DefaultEdition());
#endif
}

}  // namespace
