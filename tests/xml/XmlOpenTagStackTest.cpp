// The open-tag stack of the file modes (names counted per level, buckets, element paths)
// and the tokenizer reading a file block by block through its streaming file.
#include "tests/support/TestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlTextFile.h"
#include "xml/XmlTokenCursor.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using kvxtest::TempDir;
using kvxtest::WriteFileBytes;

namespace {

int Push(CXmlOpenTagStack& s, const wchar_t* name) { return s.Push(name, static_cast<int>(wcslen(name))); }
int PushTag(CXmlOpenTagStack& s, const wchar_t* name) { return s.PushTag(name, static_cast<int>(wcslen(name))); }
int Unwind(CXmlOpenTagStack& s, const wchar_t* name)
{
    return s.UnwindToParent(name, static_cast<int>(wcslen(name)));
}
std::wstring Path(const CXmlOpenTagStack& s) { return std::wstring(s.GetCurrentPath().GetString()); }

TEST(OpenTagStackFileModes, HashTagNameSumsUnitsModulo23)
{
    CXmlOpenTagStack exact(false);
    CXmlOpenTagStack folding(true);
    EXPECT_EQ(exact.HashTagName(L"a", 1), 97 % 23);
    EXPECT_EQ(exact.HashTagName(L"ab", 2), (97 + 98) % 23);
    EXPECT_EQ(exact.HashTagName(L"AB", 2), (65 + 66) % 23);
    EXPECT_EQ(folding.HashTagName(L"AB", 2), (97 + 98) % 23);
    EXPECT_EQ(folding.HashTagName(L"aB", 2), folding.HashTagName(L"ab", 2));
    EXPECT_EQ(exact.HashTagName(L"", 0), 0);
    // Only A..Z fold; other units count as they are.
    EXPECT_EQ(folding.HashTagName(L"\u00c4", 1), 0xC4 % 23);
}

TEST(OpenTagStackFileModes, NamesCountedPerLevelGiveNumberedPaths)
{
    CXmlOpenTagStack s;
    EXPECT_EQ(Path(s), L"");
    Push(s, L"r");
    EXPECT_EQ(Path(s), L"/r");
    EXPECT_EQ(s.GetLevelCount(), 1);
    PushTag(s, L"b");
    EXPECT_EQ(Path(s), L"/r/b");
    PushTag(s, L"c");
    EXPECT_EQ(Path(s), L"/r/c");
    int b = PushTag(s, L"b");
    EXPECT_EQ(s.GetEntry(b).count, 2);
    EXPECT_EQ(Path(s), L"/r/b[2]");
    // A third b with content: its children form a level of their own.
    Push(s, L"b");
    EXPECT_EQ(Path(s), L"/r/b[3]");
    PushTag(s, L"c");
    EXPECT_EQ(Path(s), L"/r/b[3]/c");
    EXPECT_EQ(s.GetLevelCount(), 2);
    ASSERT_TRUE(s.PopLevel());
    EXPECT_EQ(Path(s), L"/r/b[3]");
    // The inner level's names are forgotten, the outer ones kept.
    PushTag(s, L"c");
    EXPECT_EQ(Path(s), L"/r/c[2]");
    Push(s, L"b");
    PushTag(s, L"c");
    EXPECT_EQ(Path(s), L"/r/b[4]/c");
    ASSERT_TRUE(s.PopLevel());
    ASSERT_TRUE(s.PopLevel());
    EXPECT_EQ(Path(s), L"/r");
    EXPECT_EQ(s.GetLevelCount(), 0);
    EXPECT_FALSE(s.PopLevel());
    EXPECT_EQ(Path(s), L"/r");
    // A second top-level r is counted at the top level.
    Push(s, L"r");
    EXPECT_EQ(Path(s), L"/r[2]");
}

TEST(OpenTagStackFileModes, OpenLastTagOpensTheElementCountedLast)
{
    CXmlOpenTagStack s;
    EXPECT_EQ(s.OpenLastTag(), 0);
    EXPECT_EQ(s.GetLevelCount(), 0);
    const int r = PushTag(s, L"r");
    EXPECT_EQ(s.OpenLastTag(), r);
    EXPECT_EQ(s.GetLevelCount(), 1);
    // Open already, with nothing counted inside: nothing changes.
    EXPECT_EQ(s.OpenLastTag(), 0);
    EXPECT_EQ(s.GetLevelCount(), 1);
    PushTag(s, L"a");
    EXPECT_EQ(Path(s), L"/r/a");
}

TEST(OpenTagStackFileModes, SameNameAtDifferentLevelsCountsApart)
{
    CXmlOpenTagStack s;
    Push(s, L"a");
    Push(s, L"a");
    Push(s, L"a");
    EXPECT_EQ(Path(s), L"/a/a/a");
    ASSERT_TRUE(s.PopLevel());
    PushTag(s, L"a");
    EXPECT_EQ(Path(s), L"/a/a/a[2]");
    ASSERT_TRUE(s.PopLevel());
    PushTag(s, L"a");
    EXPECT_EQ(Path(s), L"/a/a[2]");
}

TEST(OpenTagStackFileModes, CaseFollowsTheStackFlag)
{
    CXmlOpenTagStack exact(false);
    Push(exact, L"r");
    PushTag(exact, L"Item");
    PushTag(exact, L"item");
    EXPECT_EQ(Path(exact), L"/r/item");
    PushTag(exact, L"Item");
    EXPECT_EQ(Path(exact), L"/r/Item[2]");

    CXmlOpenTagStack folding(true);
    Push(folding, L"r");
    PushTag(folding, L"Item");
    PushTag(folding, L"ITEM");
    EXPECT_EQ(Path(folding), L"/r/Item[2]");  // the first spelling is kept
    EXPECT_EQ(Unwind(folding, L"R"), 1);
    EXPECT_EQ(folding.GetLevelCount(), 0);
}

TEST(OpenTagStackFileModes, UnwindToParentEndsTheNamedElementAndThoseInsideIt)
{
    CXmlOpenTagStack s;
    Push(s, L"r");
    Push(s, L"a");
    Push(s, L"b");
    PushTag(s, L"x");
    // An end tag that names no open element changes nothing.
    EXPECT_EQ(Unwind(s, L"q"), 0);
    EXPECT_EQ(s.GetLevelCount(), 3);
    EXPECT_EQ(Path(s), L"/r/a/b/x");
    // '</a>' also ends the unended b.
    EXPECT_EQ(Unwind(s, L"a"), 2);
    EXPECT_EQ(s.GetLevelCount(), 1);
    EXPECT_EQ(Path(s), L"/r/a");
    Push(s, L"a");
    EXPECT_EQ(Path(s), L"/r/a[2]");
    EXPECT_EQ(Unwind(s, L"a"), 1);
    EXPECT_EQ(Unwind(s, L"r"), 1);
    EXPECT_EQ(s.GetLevelCount(), 0);
    EXPECT_EQ(Unwind(s, L"r"), 0);
}

// Many names spread over all buckets and colliding in some: counts stay per name and per
// level, and popped levels leave nothing behind in the buckets.
TEST(OpenTagStackFileModes, ManyNamesThroughTheBuckets)
{
    CXmlOpenTagStack s;
    Push(s, L"root");
    const int kNames = 60;
    std::vector<std::wstring> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back(L"n" + std::to_wstring(i));
    // "n1" and "n10".. share sums with others: 23 buckets for 60 names must collide.
    for (int round = 1; round <= 3; ++round) {
        for (const std::wstring& n : names) {
            int e = PushTag(s, n.c_str());
            EXPECT_EQ(s.GetEntry(e).count, round) << n.c_str();
        }
    }
    EXPECT_EQ(s.GetHighestEntry(), 1 + kNames);
    EXPECT_GE(s.GetCapacity(), 1 + kNames + 1);
    for (const std::wstring& n : names) {
        Push(s, n.c_str());
        PushTag(s, L"leaf");
        PushTag(s, L"leaf");
        ASSERT_TRUE(s.PopLevel());
    }
    EXPECT_EQ(s.GetHighestEntry(), 1 + kNames);
    EXPECT_EQ(Path(s), L"/root/n59[4]");
    ASSERT_TRUE(s.PopLevel());
    EXPECT_EQ(s.GetHighestEntry(), 1);
    // The freed entries are out of their buckets: new names under a new element start at 1.
    Push(s, L"root");
    for (const std::wstring& n : names) {
        int e = PushTag(s, n.c_str());
        EXPECT_EQ(s.GetEntry(e).count, 1);
        EXPECT_EQ(s.GetEntry(e).bucket, s.HashTagName(n.c_str(), static_cast<int>(n.size())));
    }
}

// The parser's own use of the stack is unchanged beside the file-mode operations.
TEST(OpenTagStackFileModes, ParserOperationsStillWork)
{
    CXmlOpenTagStack s;
    EXPECT_EQ(s.GetCapacity(), 7);
    for (int i = 0; i < 10; ++i)
        s.PushName(L"t", 1, i + 1);
    EXPECT_EQ(s.GetDepth(), 10);
    EXPECT_GE(s.GetCapacity(), 14);
    EXPECT_EQ(s.FindMatch(L"t", 1), 10);
    s.Pop();
    EXPECT_EQ(s.FindMatch(L"t", 1), 9);
    EXPECT_EQ(s.GetElementAt(9), 9);
}

struct StreamNode {
    int type;
    std::wstring markup;
    std::wstring name;
};

// Reads the file's nodes with a cursor over a streaming text, as the file hands it over.
std::vector<StreamNode> StreamNodes(const CString& path, int bufferSize, int* maxLength)
{
    std::vector<StreamNode> nodes;
    CXmlTextFile file(XML_DOC_READ_FILE);
    if (!file.Open(path))
        return nodes;
    file.SetBufferSize(bufferSize);
    CString text;
    file.SetStreamText(&text);
    CXmlTokenCursor cursor(text.GetString(), 0, &file);
    XmlNodeToken token;
    *maxLength = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        int type = cursor.ReadNode(token);
        if (type == XML_NODE_END_OF_TEXT)
            break;
        if (text.GetLength() > *maxLength)
            *maxLength = text.GetLength();
        StreamNode node{type, std::wstring(text.GetString() + token.start, static_cast<size_t>(token.length)),
                        std::wstring()};
        if (type == XML_NODE_ELEMENT || type == XML_NODE_END_TAG || type == XML_NODE_PI)
            node.name = std::wstring(cursor.GetTokenStart(), static_cast<size_t>(cursor.GetTokenLength()));
        nodes.push_back(node);
    }
    file.SetStreamText(nullptr);
    file.Close();
    return nodes;
}

std::vector<StreamNode> TextNodes(const CString& text)
{
    std::vector<StreamNode> nodes;
    CXmlTokenCursor cursor(text.GetString(), 0);
    XmlNodeToken token;
    for (int guard = 0; guard < 10000; ++guard) {
        int type = cursor.ReadNode(token);
        if (type == XML_NODE_END_OF_TEXT)
            break;
        StreamNode node{type, std::wstring(text.GetString() + token.start, static_cast<size_t>(token.length)),
                        std::wstring()};
        if (type == XML_NODE_ELEMENT || type == XML_NODE_END_TAG || type == XML_NODE_PI)
            node.name = std::wstring(cursor.GetTokenStart(), static_cast<size_t>(cursor.GetTokenLength()));
        nodes.push_back(node);
    }
    return nodes;
}

// Nodes cut by block ends (tag names, attribute values, comments, CDATA, text) come out
// whole and as from the whole text, while the text keeps only a window of the file.
TEST(TokenCursorStreaming, NodesAcrossBlockEndsAsFromTheWholeText)
{
    std::wstring body = L"<?xml version=\"1.0\"?>\r\n<catalogue>";
    for (int i = 0; i < 40; ++i) {
        body += L"<item id=\"" + std::to_wstring(i) + L"\" name='n" + std::to_wstring(i) + L"'>text &amp; " +
                std::to_wstring(i) + L"<!-- note " + std::to_wstring(i) + L" --><![CDATA[<raw>]]><e/></item>\r\n";
    }
    body += L"</catalogue>";
    std::string bytes(body.begin(), body.end());
    TempDir dir;
    CString path = dir / L"stream.xml";
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    CString whole(body.c_str());
    std::vector<StreamNode> expected = TextNodes(whole);
    ASSERT_GT(expected.size(), 200u);
    for (int bufferSize : {4, 16, 64, 1000}) {
        int maxLength = 0;
        std::vector<StreamNode> got = StreamNodes(path, bufferSize, &maxLength);
        ASSERT_EQ(got.size(), expected.size()) << "buffer " << bufferSize;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, expected[i].type) << "buffer " << bufferSize << " node " << i;
            EXPECT_EQ(got[i].markup, expected[i].markup) << "buffer " << bufferSize << " node " << i;
            EXPECT_EQ(got[i].name, expected[i].name) << "buffer " << bufferSize << " node " << i;
        }
        EXPECT_LT(maxLength, static_cast<int>(body.size()) / 2) << "buffer " << bufferSize;
    }
}

// A node still open when the file ends is read as the tokenizer reads it at the end of a text.
TEST(TokenCursorStreaming, FileEndingInsideANode)
{
    TempDir dir;
    CString path = dir / L"cut.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<r>some text<!-- never closed"));
    int maxLength = 0;
    std::vector<StreamNode> got = StreamNodes(path, 4, &maxLength);
    std::vector<StreamNode> expected = TextNodes(CString(L"<r>some text<!-- never closed"));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, expected[i].type) << i;
        EXPECT_EQ(got[i].markup, expected[i].markup) << i;
    }
    EXPECT_EQ(got.back().type, XML_NODE_SYNTAX_ERROR);
}

// Without a streaming text the cursor's file is not asked for anything.
TEST(TokenCursorStreaming, FileWithoutStreamTextIsNotRead)
{
    TempDir dir;
    CString path = dir / L"idle.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<a/>"));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    const int position = file.GetFilePosition();
    CXmlTokenCursor cursor(L"<b/>", 0, &file);
    XmlNodeToken token;
    EXPECT_EQ(cursor.ReadNode(token), XML_NODE_ELEMENT);
    EXPECT_EQ(cursor.ReadNode(token), XML_NODE_END_OF_TEXT);
    EXPECT_EQ(file.GetFilePosition(), position);
    file.Close();
}

}  // namespace
