// Documents that write their markup to a file while it is added.
#include "tests/support/TestSupport.h"
#include "tests/xml_edit/XmlEditCheck.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlTextFile.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kvxtest::ReadFileBytes;
using kvxtest::TempDir;
using kvxtest::WriteFileBytes;

using Step = std::function<bool(CXmlDocument&)>;

XmlElementRecord RecordOf(const CXmlDocument& doc, int index)
{
    XmlElementRecord r{};
    EXPECT_TRUE(doc.GetElementRecord(index, &r));
    return r;
}

// A declaration, an element that stays open, two children (one after a comment) and the
// end tag that closes it.
std::vector<Step> Sequence()
{
    return {
        [](CXmlDocument& d) { return d.DoAddNode(XML_NODE_PI, L"xml version=\"1.0\"", 0); },
        [](CXmlDocument& d) { return d.AddElement(L"root", nullptr, XML_NODE_FLAG_START_TAG_ONLY); },
        [](CXmlDocument& d) { return d.AddElement(L"item", L"a<b"); },
        [](CXmlDocument& d) { return d.DoAddNode(XML_NODE_COMMENT, L" c ", 0); },
        [](CXmlDocument& d) { return d.AddElement(L"item"); },
        [](CXmlDocument& d) { return d.SetAttribute(L"k", L"\"1\""); },
        [](CXmlDocument& d) { return d.AddElement(L"v", nullptr, XML_NODE_FLAG_START_TAG_ONLY); },
        [](CXmlDocument& d) { return d.SetTextAt(d.GetCurrentIndex(), L"x & y"); },
        [](CXmlDocument& d) { return d.DoAddMarkup(L"<m n=\"2\">t</m>", 0); },
        [](CXmlDocument& d) { return d.DoAddNode(XML_NODE_LONE_END_TAG, L"root", 0); },
    };
}

const wchar_t kSequenceText[] =
    L"|<?xml version=\"1.0\"?>|<root>|<item>a&lt;b</item>|<!-- c -->|<item k=\"&quot;1&quot;\"/>|"
    L"<v>x &amp; y</v>|<m n=\"2\">t</m></root>|";

class XmlWriteFile : public ::testing::Test {
protected:
    CString Path(const wchar_t* name) const { return m_dir / name; }

    std::string FileText(const wchar_t* name) const
    {
        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(Path(name), &bytes));
        return bytes;
    }

    TempDir m_dir;
};

// The document's own check after each step: the table keeps the element added last as the
// document's only child, and the document record spans what is left of the text.
void ExpectStreamedTable(const CXmlDocument& doc)
{
    const XmlElementRecord root = RecordOf(doc, 0);
    EXPECT_EQ(doc.GetDocumentText().GetLength(), root.length);
    const int current = doc.GetCurrentIndex();
    if (!current)
        return;
    EXPECT_EQ(current, root.firstChild);
    const XmlElementRecord e = RecordOf(doc, current);
    EXPECT_EQ(0, e.parent);
    EXPECT_EQ(0, e.next);
    EXPECT_EQ(current, e.previous);
    EXPECT_TRUE(e.Has(XML_REC_FIRST_CHILD));
    EXPECT_EQ(0, doc.GetParentIndex());
    EXPECT_LE(e.End(), doc.GetDocumentText().GetLength());
    if (e.start >= 0)
        EXPECT_EQ(L'<', doc.GetDocumentText()[e.start]);
    else
        EXPECT_LE(e.End(), 0);  // written out whole
}

TEST_F(XmlWriteFile, AddsWriteTheSameMarkupAsInMemoryWhateverTheBufferSize)
{
    CXmlDocument memory;
    for (const Step& step : Sequence())
        ASSERT_TRUE(step(memory));
    ASSERT_EQ(Lines(kSequenceText), memory.GetDocumentText()) << Narrow(memory.GetDocumentText());
    const std::string expected = Lines(kSequenceText).ToUtf8();

    struct Case {
        const char* what;
        int bufferSize;
        bool writesEarly;  // the text before the insertion point goes out during the adds
    } cases[] = {
        {"default buffer: everything goes out at the end", CXmlTextFile::kDefaultBufferSize, false},
        {"tiny buffer: each add that needs room writes out first", 8, true},
        {"buffer of a few tags", 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlTextFile file(XML_DOC_WRITE_FILE);
        ASSERT_TRUE(file.Open(Path(L"out.xml")));
        file.SetBufferSize(c.bufferSize);
        CXmlDocument doc;
        ASSERT_TRUE(doc.BeginWriteFile(&file));
        EXPECT_EQ(static_cast<uint32_t>(XML_DOC_WRITE_FILE), doc.GetDocFlags() & XML_DOC_FILE_MODES);
        int longest = 0;
        for (const Step& step : Sequence()) {
            ASSERT_TRUE(step(doc)) << Narrow(doc.GetDocumentText());
            ExpectStreamedTable(doc);
            longest = std::max(longest, doc.GetDocumentText().GetLength());
        }
        if (c.writesEarly) {
            EXPECT_GT(file.GetFilePosition(), 0);
            EXPECT_LT(longest, memory.GetDocumentText().GetLength());
        } else {
            EXPECT_EQ(0, file.GetFilePosition());
        }
        // The text held plus what went out is the whole markup.
        EXPECT_EQ(expected.size(), static_cast<size_t>(file.GetFilePosition()) + doc.GetDocumentText().ToUtf8().size());
        ASSERT_TRUE(doc.EndWriteFile());
        EXPECT_EQ(0u, doc.GetDocFlags() & (XML_DOC_FILE_MODES | XML_DOC_APPEND_FILE));
        EXPECT_TRUE(doc.GetDocumentText().IsEmpty());
        EXPECT_NE(-1, doc.GetResultText().Find(L"<write"));
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(expected, FileText(L"out.xml"));
    }
}

TEST_F(XmlWriteFile, MarkAndAppendComeFromTheFileFlags)
{
    {
        CXmlTextFile file(XML_DOC_WRITE_FILE | XML_DOC_UTF8_BOM);
        ASSERT_TRUE(file.Open(Path(L"bom.xml")));
        CXmlDocument doc;
        ASSERT_TRUE(doc.BeginWriteFile(&file));
        ASSERT_TRUE(doc.AddElement(L"a", L"\u00e9", XML_NODE_FLAG_NO_BREAKS));
        ASSERT_TRUE(doc.EndWriteFile());
        file.Close();
        EXPECT_EQ(std::string("\xEF\xBB\xBF<a>\xC3\xA9</a>"), FileText(L"bom.xml"));
    }
    {
        ASSERT_TRUE(WriteFileBytes(Path(L"log.xml"), "<a/>"));
        CXmlTextFile file(XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE | XML_DOC_UTF8_BOM);
        ASSERT_TRUE(file.Open(Path(L"log.xml")));
        CXmlDocument doc;
        ASSERT_TRUE(doc.BeginWriteFile(&file));
        EXPECT_EQ(static_cast<uint32_t>(XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE),
                  doc.GetDocFlags() & (XML_DOC_FILE_MODES | XML_DOC_APPEND_FILE));
        ASSERT_TRUE(doc.AddElement(L"b", L"1", XML_NODE_FLAG_NO_BREAKS));
        ASSERT_TRUE(doc.AddElement(L"c", nullptr, XML_NODE_FLAG_NO_BREAKS));
        ASSERT_TRUE(doc.EndWriteFile());
        file.Close();
        EXPECT_EQ(std::string("<a/><b>1</b><c/>"), FileText(L"log.xml"));
    }
}

TEST_F(XmlWriteFile, OnlyAWriterFileStartsTheMode)
{
    CXmlDocument doc;
    EXPECT_FALSE(doc.BeginWriteFile(nullptr));
    ASSERT_TRUE(WriteFileBytes(Path(L"in.xml"), "<a/>"));
    CXmlTextFile reader(XML_DOC_READ_FILE);
    ASSERT_TRUE(reader.Open(Path(L"in.xml")));
    EXPECT_FALSE(doc.BeginWriteFile(&reader));
    EXPECT_EQ(0u, doc.GetDocFlags() & XML_DOC_FILE_MODES);
    EXPECT_FALSE(doc.EndWriteFile());
    reader.Close();

    CXmlTextFile file(XML_DOC_WRITE_FILE);
    ASSERT_TRUE(file.Open(Path(L"twice.xml")));
    ASSERT_TRUE(doc.BeginWriteFile(&file));
    EXPECT_FALSE(doc.BeginWriteFile(&file));
    ASSERT_TRUE(doc.EndWriteFile());
    EXPECT_FALSE(doc.EndWriteFile());
    file.Close();
}

TEST_F(XmlWriteFile, RefusedOperationsLeaveDocumentAndFileUnchanged)
{
    CXmlTextFile file(XML_DOC_WRITE_FILE);
    ASSERT_TRUE(file.Open(Path(L"refused.xml")));
    CXmlDocument doc;
    ASSERT_TRUE(doc.BeginWriteFile(&file));
    ASSERT_TRUE(doc.AddElement(L"r", nullptr, XML_NODE_FLAG_START_TAG_ONLY | XML_NODE_FLAG_NO_BREAKS));
    ASSERT_TRUE(doc.AddElement(L"a", L"1", XML_NODE_FLAG_NO_BREAKS));

    CXmlDocument other(L"<z/>");
    const struct {
        const char* what;
        std::function<bool(CXmlDocument&)> op;
    } refused[] = {
        {"child element", [](CXmlDocument& d) { return d.AddElement(L"c", nullptr, XML_NODE_FLAG_CHILD); }},
        {"child markup", [](CXmlDocument& d) { return d.DoAddMarkup(L"<c/>", XML_NODE_FLAG_CHILD); }},
        {"text of an element that is not open", [](CXmlDocument& d) { return d.SetTextAt(d.GetCurrentIndex(), L"t"); }},
        {"content markup", [](CXmlDocument& d) { return d.SetContentMarkup(L"<c/>"); }},
        {"remove element", [](CXmlDocument& d) { return d.RemoveElement(); }},
        {"remove child", [](CXmlDocument& d) { return d.RemoveChildElement(); }},
        {"remove node", [](CXmlDocument& d) { return d.RemoveNode(); }},
        {"set text", [](CXmlDocument& d) { return d.SetDocumentText(L"<q/>"); }},
        {"find element", [](CXmlDocument& d) { return d.FindElement(L"a"); }},
        {"find child", [](CXmlDocument& d) { return d.FindChildElement(); }},
        {"save position", [](CXmlDocument& d) { return d.SavePosition(L"p"); }},
        {"save", [this](CXmlDocument& d) { return d.Save(Path(L"saved.xml")); }},
        {"load", [this](CXmlDocument& d) { return d.Load(Path(L"refused.xml")); }},
        {"element markup", [](CXmlDocument& d) { return !d.GetElementMarkupAt(d.GetCurrentIndex()).IsEmpty(); }},
        {"content markup read", [](CXmlDocument& d) { return !d.GetContentMarkupAt(d.GetCurrentIndex()).IsEmpty(); }},
        {"copy into", [&other](CXmlDocument& d) {
             d = other;
             return d.GetDocumentText() == other.GetDocumentText();
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const CString text = doc.GetDocumentText();
        const int current = doc.GetCurrentIndex(), parent = doc.GetParentIndex(), child = doc.GetChildIndex();
        const int count = doc.GetElementCount();
        const uint32_t flags = doc.GetDocFlags();
        EXPECT_FALSE(c.op(doc));
        EXPECT_EQ(text, doc.GetDocumentText());
        EXPECT_EQ(current, doc.GetCurrentIndex());
        EXPECT_EQ(parent, doc.GetParentIndex());
        EXPECT_EQ(child, doc.GetChildIndex());
        EXPECT_EQ(count, doc.GetElementCount());
        EXPECT_EQ(flags, doc.GetDocFlags());
    }
    EXPECT_FALSE(kvxtest::FileExists(Path(L"saved.xml")));
    other = doc;
    EXPECT_EQ(CString(L"<z/>"), other.GetDocumentText());

    ASSERT_TRUE(doc.DoAddNode(XML_NODE_LONE_END_TAG, L"r", 0));
    ASSERT_TRUE(doc.EndWriteFile());
    file.Close();
    EXPECT_EQ(std::string("<r><a>1</a></r>"), FileText(L"refused.xml"));
}

TEST_F(XmlWriteFile, MarkupOfSeveralElementsLeavesNoRecords)
{
    CXmlTextFile file(XML_DOC_WRITE_FILE);
    ASSERT_TRUE(file.Open(Path(L"markup.xml")));
    const CXmlOpenTagStack& stack = *file.GetOpenTagStack();
    CXmlDocument doc;
    ASSERT_TRUE(doc.BeginWriteFile(&file));
    ASSERT_TRUE(doc.AddElement(L"r", nullptr, XML_NODE_FLAG_START_TAG_ONLY | XML_NODE_FLAG_NO_BREAKS));
    EXPECT_EQ(CString(L"/r"), stack.GetCurrentPath());

    // One element without children stays as the element added last.
    ASSERT_TRUE(doc.DoAddMarkup(L" <s/> ", XML_NODE_FLAG_NO_BREAKS));
    EXPECT_EQ(CString(L"s"), doc.GetElementNameAt(doc.GetCurrentIndex()));
    EXPECT_EQ(CString(L"/r/s"), doc.GetElementPathAt(doc.GetCurrentIndex()));
    ExpectStreamedTable(doc);

    // Two elements, or one with a child: inserted, reported false, and no records kept.
    const wchar_t* const several[] = {L"<a/><b/>", L"<p><q/></p>"};
    for (const wchar_t* markup : several) {
        SCOPED_TRACE(Narrow(markup));
        const int end = doc.GetDocumentText().GetLength() + static_cast<int>(wcslen(markup));
        const bool single = markup[1] == 'p';
        EXPECT_EQ(single, doc.DoAddMarkup(markup, XML_NODE_FLAG_NO_BREAKS));
        EXPECT_EQ(1, doc.GetElementCount());
        EXPECT_EQ(0, doc.GetCurrentIndex());
        EXPECT_EQ(0, doc.GetNodeType());
        EXPECT_EQ(end, doc.GetNodeOffset());
        EXPECT_EQ(0, RecordOf(doc, 0).firstChild);
        ExpectStreamedTable(doc);
    }
    EXPECT_EQ(CString(L"/r/p"), stack.GetCurrentPath());

    // Adding goes on at the end of the text.
    ASSERT_TRUE(doc.AddElement(L"t", L"1", XML_NODE_FLAG_NO_BREAKS));
    EXPECT_EQ(CString(L"/r/t"), doc.GetElementPathAt(doc.GetCurrentIndex()));
    ExpectStreamedTable(doc);
    ASSERT_TRUE(doc.DoAddNode(XML_NODE_LONE_END_TAG, L"r", 0));
    ASSERT_TRUE(doc.EndWriteFile());
    file.Close();
    EXPECT_EQ(std::string("<r><s/><a/><b/><p><q/></p><t>1</t></r>"), FileText(L"markup.xml"));
}

// The path of what was added last follows the nesting in the file: start tags without end
// tag and entered elements hold what follows, end tags written close their element.
TEST_F(XmlWriteFile, PathsOfTheElementsAdded)
{
    using PathStep = std::pair<Step, const wchar_t*>;
    const Step enter = [](CXmlDocument& d) { return d.EnterElement(); };
    const struct Case {
        const char* what;
        std::vector<PathStep> steps;
        const wchar_t* file;
    } cases[] = {
        {"start tag left open, closed by a lone end tag",
         {{[](CXmlDocument& d) { return d.AddElement(L"root", nullptr, XML_NODE_FLAG_START_TAG_ONLY); }, L"/root"},
          {[](CXmlDocument& d) { return d.AddElement(L"item", L"a"); }, L"/root/item"},
          {[](CXmlDocument& d) { return d.DoAddNode(XML_NODE_COMMENT, L"c", 0); }, L"/root/item"},
          {[](CXmlDocument& d) { return d.AddElement(L"item"); }, L"/root/item[2]"},
          {[](CXmlDocument& d) { return d.AddElement(L"v", nullptr, XML_NODE_FLAG_START_TAG_ONLY); }, L"/root/v"},
          // The text closes v: what follows is v's sibling.
          {[](CXmlDocument& d) { return d.SetTextAt(d.GetCurrentIndex(), L"x"); }, L"/root/v"},
          {[](CXmlDocument& d) { return d.AddElement(L"item"); }, L"/root/item[3]"},
          {[](CXmlDocument& d) { return d.DoAddMarkup(L"<m>t</m>", 0); }, L"/root/m"},
          {[](CXmlDocument& d) { return d.DoAddNode(XML_NODE_LONE_END_TAG, L"root", 0); }, L"/root"},
          {[](CXmlDocument& d) { return d.AddElement(L"root"); }, L"/root[2]"}},
         L"|<root>|<item>a</item>|<!--c-->|<item/>|<v>x</v>|<item/>|<m>t</m></root>|<root/>|"},
        {"entered elements",
         {{[](CXmlDocument& d) { return d.AddElement(L"r"); }, L"/r"},
          {enter, nullptr},
          {[](CXmlDocument& d) { return d.AddElement(L"a", L"1"); }, L"/r/a"},
          {[](CXmlDocument& d) { return d.AddElement(L"a"); }, L"/r/a[2]"},
          {enter, nullptr},
          {[](CXmlDocument& d) { return d.AddElement(L"b"); }, L"/r/a[2]/b"},
          {[](CXmlDocument& d) { return d.AddElement(L"c", L"x"); }, L"/r/a[2]/c"},
          {[](CXmlDocument& d) { return d.AddElement(L"b"); }, L"/r/a[2]/b[2]"}},
         L"|<r>|<a>1</a>|<a>|<b/>|<c>x</c>|<b/>|</a>|</r>|"},
        {"an entered start tag without end tag, and a comment that opens its parent",
         {{[](CXmlDocument& d) { return d.AddElement(L"r", nullptr, XML_NODE_FLAG_START_TAG_ONLY); }, L"/r"},
          {enter, nullptr},
          {[](CXmlDocument& d) { return d.AddElement(L"p"); }, L"/r/p"},
          {enter, nullptr},
          {[](CXmlDocument& d) { return d.DoAddNode(XML_NODE_COMMENT, L"c", 0); }, nullptr},
          {[](CXmlDocument& d) { return d.AddElement(L"q"); }, L"/r/p/q"},
          {[](CXmlDocument& d) { return d.AddElement(L"q"); }, L"/r/p/q[2]"}},
         L"|<r>|<p>|<!--c-->|<q/>|<q/>|</p>|</r>|"},
        {"markup of several elements, then the end of the text",
         {{[](CXmlDocument& d) { return d.AddElement(L"r", nullptr, XML_NODE_FLAG_START_TAG_ONLY); }, L"/r"},
          {[](CXmlDocument& d) { return !d.DoAddMarkup(L"<p><q/></p><p>", 0); }, L"/r/p[2]"},
          {[](CXmlDocument& d) { return d.AddElement(L"s"); }, L"/r/p[2]/s"},
          {[](CXmlDocument& d) { return d.AddElement(L"t"); }, L"/r/p[2]/t"}},
         L"|<r><p><q/></p><p>|<s/>|<t/>|"},
        {"markup of several elements in an entered element ends it",
         {{[](CXmlDocument& d) { return d.AddElement(L"r"); }, L"/r"},
          {enter, nullptr},
          {[](CXmlDocument& d) { return !d.DoAddMarkup(L"<a/><b/>", 0); }, L"/r"},
          {[](CXmlDocument& d) { return d.AddElement(L"z"); }, L"/z"}},
         L"|<r>|<a/><b/>|</r>|<z/>|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlTextFile file(XML_DOC_WRITE_FILE);
        ASSERT_TRUE(file.Open(Path(L"paths.xml")));
        CXmlDocument doc;
        ASSERT_TRUE(doc.BeginWriteFile(&file));
        int n = 0;
        for (const PathStep& step : c.steps) {
            SCOPED_TRACE(++n);
            ASSERT_TRUE(step.first(doc)) << Narrow(doc.GetDocumentText());
            if (!step.second)
                continue;
            const int current = doc.GetCurrentIndex();
            const CString path = current ? doc.GetElementPathAt(current) : file.GetOpenTagStack()->GetCurrentPath();
            EXPECT_EQ(Narrow(step.second), Narrow(path)) << Narrow(doc.GetDocumentText());
        }
        EXPECT_EQ(CString(), doc.GetElementPathAt(0));
        ASSERT_TRUE(doc.EndWriteFile());
        file.Close();
        EXPECT_EQ(Lines(c.file).ToUtf8(), FileText(L"paths.xml"));
    }
}

TEST_F(XmlWriteFile, AttributeThatOutgrowsTheTextWritesOutWhatPrecedesTheTag)
{
    CXmlTextFile file(XML_DOC_WRITE_FILE);
    ASSERT_TRUE(file.Open(Path(L"attr.xml")));
    file.SetBufferSize(4);
    CXmlDocument doc;
    ASSERT_TRUE(doc.BeginWriteFile(&file));
    ASSERT_TRUE(doc.AddElement(L"r", nullptr, XML_NODE_FLAG_START_TAG_ONLY | XML_NODE_FLAG_NO_BREAKS));
    ASSERT_TRUE(doc.AddElement(L"a", nullptr, XML_NODE_FLAG_NO_BREAKS));
    const CString big(L'x', 200);
    ASSERT_TRUE(doc.SetAttribute(L"k", big));
    // The tag now starts the text; what came before it is in the file.
    EXPECT_EQ(0, RecordOf(doc, doc.GetCurrentIndex()).start);
    EXPECT_EQ(CString(L"<a k=\"") + big + L"\"/>", doc.GetDocumentText());
    EXPECT_EQ(3, file.GetFilePosition());
    ExpectStreamedTable(doc);
    ASSERT_TRUE(doc.SetAttribute(L"n", 1));
    ASSERT_TRUE(doc.EndWriteFile());
    file.Close();
    EXPECT_EQ(std::string("<r><a k=\"") + std::string(200, 'x') + "\" n=\"1\"/>", FileText(L"attr.xml"));
}

}  // namespace
