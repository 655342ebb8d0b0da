#include "tests/xml_edit/XmlEditCheck.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlNames.h"

#include <vector>

namespace {

// Names that all fall into the same bucket of a map of the given size.
std::vector<CString> CollidingNames(int count, unsigned buckets)
{
    std::vector<CString> names;
    for (int i = 0; static_cast<int>(names.size()) < count; ++i) {
        CString name;
        name.Format(L"n%d", i);
        if (HashName(name.GetString(), buckets) == 0)
            names.push_back(name);
    }
    return names;
}

TEST(XmlSavedPositions, SaveAndRestoreEachKind)
{
    CXmlDocument doc(L"<r><a><b/></a><c/><!--k--></r>");
    EXPECT_TRUE(doc.SavePosition(L"start"));
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    const int r = doc.GetCurrentIndex(), a = doc.GetChildIndex();
    ASSERT_TRUE(doc.SavePosition(L"child"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SavePosition(L"current"));
    ASSERT_TRUE(doc.FindElement(L"c"));
    const int c = doc.GetCurrentIndex();
    ASSERT_EQ(XML_NODE_COMMENT, doc.FindNextNode(XML_NODE_COMMENT));
    ASSERT_TRUE(doc.SavePosition(L"comment"));
    ASSERT_TRUE(doc.SavePosition(L""));

    ASSERT_TRUE(doc.RestorePosition(L"child"));
    EXPECT_EQ(0, doc.GetParentIndex());
    EXPECT_EQ(r, doc.GetCurrentIndex());
    EXPECT_EQ(a, doc.GetChildIndex());
    ASSERT_TRUE(doc.RestorePosition(L"current"));
    EXPECT_EQ(r, doc.GetParentIndex());
    EXPECT_EQ(a, doc.GetCurrentIndex());
    EXPECT_EQ(0, doc.GetChildIndex());
    EXPECT_EQ(XML_NODE_ELEMENT, doc.GetNodeType());
    ASSERT_TRUE(doc.RestorePosition(L"comment"));
    EXPECT_EQ(c, doc.GetCurrentIndex());
    EXPECT_EQ(0, doc.GetNodeOffset());
    EXPECT_EQ(0, doc.GetNodeLength());
    ASSERT_TRUE(doc.RestorePosition(L"start"));
    EXPECT_EQ(0, doc.GetParentIndex());
    EXPECT_EQ(0, doc.GetCurrentIndex());
    EXPECT_EQ(0, doc.GetNodeType());
    EXPECT_TRUE(doc.RestorePosition(L""));
    EXPECT_FALSE(doc.RestorePosition(L"Child"));  // names compare exactly
    EXPECT_FALSE(doc.RestorePosition(nullptr));
    EXPECT_FALSE(doc.SavePosition(nullptr));
}

TEST(XmlSavedPositions, MapsAndOverwrites)
{
    CXmlDocument doc(L"<r><a/><b/></r>");
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.SavePosition(L"p", 0));
    ASSERT_TRUE(doc.SavePosition(L"p", 1));
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    const int b = doc.GetChildIndex();
    ASSERT_TRUE(doc.SavePosition(L"p", 0));
    ASSERT_TRUE(doc.RestorePosition(L"p", 1));
    EXPECT_EQ(CString(L"a"), doc.GetElementNameAt(doc.GetChildIndex()));
    ASSERT_TRUE(doc.RestorePosition(L"p", 0));
    EXPECT_EQ(b, doc.GetChildIndex());

    CXmlDocument fresh(L"<r/>");
    EXPECT_TRUE(fresh.SetPositionMapSize(13, 0));
    EXPECT_FALSE(fresh.SetPositionMapSize(13, 0));
    ASSERT_TRUE(fresh.SavePosition(L"x", 3));  // makes maps 1 to 3 as well
    EXPECT_FALSE(fresh.SetPositionMapSize(5, 2));
    EXPECT_TRUE(fresh.SetPositionMapSize(5, 4));
    EXPECT_FALSE(fresh.RestorePosition(L"x", 2));
    EXPECT_TRUE(fresh.RestorePosition(L"x", 3));
}

TEST(XmlSavedPositions, BadSizesAndMapNumbersAreRefused)
{
    CXmlDocument doc(L"<r/>");
    EXPECT_FALSE(doc.SetPositionMapSize(0, 0));
    EXPECT_FALSE(doc.SetPositionMapSize(-3, 0));
    EXPECT_FALSE(doc.SetPositionMapSize(7, -1));
    EXPECT_FALSE(doc.SetPositionMapSize(7, 0x7FFFFFFF));
    EXPECT_FALSE(doc.SavePosition(L"x", -1));
    EXPECT_FALSE(doc.SavePosition(L"x", CXmlDocument::kMaxPositionMap + 1));
    EXPECT_FALSE(doc.RestorePosition(L"x", 0x7FFFFFFF));
    EXPECT_TRUE(doc.SavePosition(L"x", CXmlDocument::kMaxPositionMap));
    EXPECT_TRUE(doc.RestorePosition(L"x", CXmlDocument::kMaxPositionMap));
    // map 0 was made with the default size by the save above
    EXPECT_FALSE(doc.SetPositionMapSize(0, 0));
    EXPECT_TRUE(doc.SavePosition(L"y", 0));
    EXPECT_TRUE(doc.RestorePosition(L"y", 0));
}

TEST(XmlSavedPositions, CollidingNamesGrowTheirBucket)
{
    CXmlDocument doc(L"<r><e0/><e1/><e2/><e3/><e4/><e5/><e6/><e7/></r>");
    const std::vector<CString> names = CollidingNames(8, 7);
    std::vector<int> saved;
    for (const CString& name : names) {
        ASSERT_TRUE(doc.FindChildElement());
        saved.push_back(doc.GetChildIndex());
        ASSERT_TRUE(doc.SavePosition(name));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(doc.RestorePosition(names[i])) << i;
        EXPECT_EQ(saved[i], doc.GetChildIndex());
    }
    // Removing one element forgets its name only; the others in the bucket still restore.
    ASSERT_TRUE(doc.RestorePosition(names[3]));
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(i != 3, doc.RestorePosition(names[i])) << i;
        if (i != 3) {
            EXPECT_EQ(saved[i], doc.GetChildIndex());
        }
    }
    // After a save into the pruned bucket all the rest are still there.
    ASSERT_TRUE(doc.SavePosition(L"late"));
    EXPECT_TRUE(doc.RestorePosition(names[7]));
}

TEST(XmlSavedPositions, ForgottenAfterRemovalAndNewText)
{
    CXmlDocument doc(L"<r><a><b/></a><c/></r>");
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement(L"b"));
    ASSERT_TRUE(doc.SavePosition(L"under-a"));
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement(L"c"));
    ASSERT_TRUE(doc.SavePosition(L"c"));
    ASSERT_TRUE(doc.RestorePosition(L"under-a"));
    ASSERT_TRUE(doc.LeaveElement());  // a is the child again
    const int current = doc.GetCurrentIndex(), child = doc.GetChildIndex();
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_FALSE(doc.RestorePosition(L"under-a"));
    EXPECT_EQ(current, doc.GetCurrentIndex());
    EXPECT_NE(child, doc.GetChildIndex());
    EXPECT_TRUE(doc.RestorePosition(L"c"));

    ASSERT_TRUE(doc.SetDocumentText(L"<r><a><b/></a><c/></r>"));
    EXPECT_FALSE(doc.RestorePosition(L"c"));
}

TEST(XmlSavedPositions, CopyOfAPrunedBucket)
{
    CXmlDocument doc(L"<r><a/><b/></r>");
    ASSERT_TRUE(doc.SetPositionMapSize(1));  // one bucket: every name collides
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.SavePosition(L"a"));
    ASSERT_TRUE(doc.SavePosition(L"a", 2));
    ASSERT_TRUE(doc.RemoveChildElement());  // the only slot of both buckets is dropped
    CXmlDocument copy(doc);
    EXPECT_FALSE(copy.RestorePosition(L"a"));
    ASSERT_TRUE(copy.FindChildElement(L"b"));
    ASSERT_TRUE(copy.SavePosition(L"b"));
    ASSERT_TRUE(copy.SavePosition(L"b2", 2));
    EXPECT_TRUE(copy.RestorePosition(L"b"));
    EXPECT_TRUE(copy.RestorePosition(L"b2", 2));
    CXmlDocument again;
    again = copy;
    EXPECT_TRUE(again.RestorePosition(L"b"));
    EXPECT_EQ(CString(L"b"), again.GetElementNameAt(again.GetChildIndex()));
    EXPECT_TRUE(IndexMatchesFreshParse(again));
}

}  // namespace
