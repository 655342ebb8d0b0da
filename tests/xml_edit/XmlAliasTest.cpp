// String arguments that lie in the document's own text or result text: every public method
// that takes one does what it does with a separate copy of the same characters.
#include "tests/support/TestSupport.h"
#include "tests/xml_edit/XmlEditCheck.h"

#include <functional>
#include <string>

namespace {

using Setup = std::function<void(CXmlDocument&)>;
// Makes the call with arg and gives what it returned, as text.
using Call = std::function<CString(CXmlDocument&, const wchar_t* arg)>;

enum class Source { Text, Result };

struct AliasCase {
    const char* what;
    CString text;
    Setup setup;
    Source source;
    int at;  // where the argument starts in its source
    Call call;
    const wchar_t* returned;  // by the call with a copy
};

CString Flag(bool value) { return value ? L"1" : L"0"; }

// Everything a call can change: its answer, both texts, the position and the records handed out.
std::string Outcome(const CXmlDocument& doc, const CString& returned)
{
    CString line;
    line.Format(L"returned [%s]\ntext [%s]\nresult [%s]\nposition %d %d %d, node %d %d %d, elements %d",
                returned.GetString(), doc.GetDocumentText().GetString(), doc.GetResultText().GetString(),
                doc.GetParentIndex(), doc.GetCurrentIndex(), doc.GetChildIndex(), doc.GetNodeType(),
                doc.GetNodeOffset(), doc.GetNodeLength(), doc.GetElementCount());
    return Narrow(line);
}

void OnRoot(CXmlDocument& doc) { ASSERT_TRUE(doc.FindElement()); }

// parent r, current its first child
void OnFirstChild(CXmlDocument& doc)
{
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement());
}

TEST(XmlAliasing, ArgumentsFromTheDocumentsOwnTexts)
{
    kvxtest::TempDir dir;
    const CString input = dir / L"in.xml";
    const CString output = dir / L"out.xml";
    ASSERT_TRUE(kvxtest::WriteFileBytes(input, "<q>loaded</q>"));
    auto none = [](CXmlDocument&) {};
    const AliasCase cases[] = {
        {"SetDocumentText, its own text", L"<r><a/></r>", OnFirstChild, Source::Text, 0,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.SetDocumentText(arg)); }, L"1"},
        {"SetDocumentText, a tail of its own text", L"<?xml version=\"1.0\"?><r/>", OnRoot, Source::Text, 21,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.SetDocumentText(arg)); }, L"1"},
        {"SetDocumentText, its result text", L"<r><a></r>", none, Source::Result, 0,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.SetDocumentText(arg)); }, L"1"},
        {"Load, a path in the text", L"<r/>" + input, OnRoot, Source::Text, 4,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.Load(arg)); }, L"1"},
        {"Save, a path in the text", L"<r/>" + output, OnRoot, Source::Text, 4,
         [&output](CXmlDocument& d, const wchar_t* arg) {
             std::string bytes;
             const bool saved = d.Save(arg);
             EXPECT_TRUE(kvxtest::ReadFileBytes(output, &bytes));
             EXPECT_TRUE(DeleteFileW(output));
             return Flag(saved) + L" " + CString::FromUtf8(bytes.c_str());
         },
         nullptr},
        {"FindElement, a path in the text", L"<r><a/><b/></r>b",
         [](CXmlDocument& d) {
             ASSERT_TRUE(d.FindElement());
             ASSERT_TRUE(d.EnterElement());
         },
         Source::Text, 15, [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.FindElement(arg)); }, L"1"},
        {"FindChildElement, a path in the text", L"<r><a/><b/></r>b", OnRoot, Source::Text, 15,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.FindChildElement(arg)); }, L"1"},
        {"GetAttribute, a name in the text", L"<r x=\"1\" y=\"2\"/>y", OnRoot, Source::Text, 16,
         [](CXmlDocument& d, const wchar_t* arg) { return d.GetAttribute(arg); }, L"2"},
        {"AddElement, name and value in the text", L"<r><a/></r>b", OnFirstChild, Source::Text, 11,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.AddElement(arg, arg)); }, L"1"},
        {"DoAddNode, a comment in the text", L"<r><a/></r>note", OnFirstChild, Source::Text, 11,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.DoAddNode(XML_NODE_COMMENT, arg, 0)); }, L"1"},
        {"DoAddMarkup, markup in the text", L"<r><a/></r><b/>", OnFirstChild, Source::Text, 11,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.DoAddMarkup(arg, 0)); }, L"1"},
        {"DoAddMarkup, markup in the result text", L"<r><a></r>", OnFirstChild, Source::Result, 0,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.DoAddMarkup(arg, 0)); }, L"1"},
        {"SetTextAt, a text in the text", L"<r><a/></r>x & y", OnFirstChild, Source::Text, 11,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.SetTextAt(d.GetCurrentIndex(), arg)); }, L"1"},
        {"SetAttribute, name and value in the text", L"<r><a/></r>k", OnFirstChild, Source::Text, 11,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.SetAttribute(arg, arg)); }, L"1"},
        {"SetContentMarkup, markup in the result text", L"<r><a></r>", OnRoot, Source::Result, 0,
         [](CXmlDocument& d, const wchar_t* arg) { return Flag(d.SetContentMarkup(arg)); }, L"1"},
        {"SavePosition and RestorePosition, a name in the text", L"<r><a/></r>mark", OnFirstChild, Source::Text,
         11,
         [](CXmlDocument& d, const wchar_t* arg) {
             const bool saved = d.SavePosition(arg);
             d.ResetPosition();
             return Flag(saved) + Flag(d.RestorePosition(arg));
         },
         L"11"},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument aliased(c.text);
        CXmlDocument copied(c.text);
        c.setup(aliased);
        c.setup(copied);
        const CString& source = c.source == Source::Text ? aliased.GetDocumentText() : aliased.GetResultText();
        ASSERT_LE(c.at, source.GetLength());
        const CString copy(source.GetString() + c.at);
        ASSERT_FALSE(copy.IsEmpty());
        const CString withCopy = c.call(copied, copy);
        if (c.returned) {
            EXPECT_EQ(Narrow(withCopy), Narrow(c.returned));
        }
        EXPECT_EQ(Outcome(aliased, c.call(aliased, source.GetString() + c.at)), Outcome(copied, withCopy));
    }
}

// The text to write given as the result that receives the records.
TEST(XmlAliasing, WriteFileTextGivenItsOwnTextAsResult)
{
    kvxtest::TempDir dir;
    const CString text = L"<r>\u00e9</r>";
    CString records;
    ASSERT_TRUE(CXmlDocument::WriteFileText(dir / L"copy.xml", text, &records));
    CString shared = text;
    EXPECT_TRUE(CXmlDocument::WriteFileText(dir / L"shared.xml", shared, &shared));
    EXPECT_EQ(Narrow(shared), Narrow(records));
    std::string copyBytes, sharedBytes;
    ASSERT_TRUE(kvxtest::ReadFileBytes(dir / L"copy.xml", &copyBytes));
    ASSERT_TRUE(kvxtest::ReadFileBytes(dir / L"shared.xml", &sharedBytes));
    EXPECT_EQ(sharedBytes, copyBytes);
    EXPECT_EQ(copyBytes, "<r>\xC3\xA9</r>");
}

// The encoding asked for given as the result that receives the records.
TEST(XmlAliasing, ReadFileTextGivenItsEncodingAsResult)
{
    kvxtest::TempDir dir;
    ASSERT_TRUE(kvxtest::WriteFileBytes(dir / L"r.xml", "<r>\xC3\xA9</r>"));
    CString text, records, encoding = L"windows-1252";
    ASSERT_TRUE(CXmlDocument::ReadFileText(dir / L"r.xml", text, &records, nullptr, &encoding));
    EXPECT_EQ(text.str(), L"<r>\u00c3\u00a9</r>");
    CString sharedText, shared = L"windows-1252";
    EXPECT_TRUE(CXmlDocument::ReadFileText(dir / L"r.xml", sharedText, &shared, nullptr, &shared));
    EXPECT_EQ(sharedText.str(), text.str());
    EXPECT_EQ(shared.str(), encoding.str());  // the encoding is written last
}

}  // namespace
