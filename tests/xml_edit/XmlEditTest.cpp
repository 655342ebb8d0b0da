#include "tests/xml_edit/XmlEditCheck.h"

#include "xml/XmlElementTable.h"

#include <functional>

namespace {

using Setup = std::function<void(CXmlDocument&)>;

// parent r, current a (the first child of the root)
void OnFirstChild(CXmlDocument& doc)
{
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.EnterElement());
}

void OnRoot(CXmlDocument& doc) { ASSERT_TRUE(doc.FindElement()); }

XmlElementRecord RecordOf(const CXmlDocument& doc, int index)
{
    XmlElementRecord r{};
    EXPECT_TRUE(doc.GetElementRecord(index, &r));
    return r;
}

struct AddCase {
    const char* what;
    const wchar_t* text;
    Setup setup;
    const wchar_t* name;
    const wchar_t* value;
    uint32_t flags;
    bool added;
    const wchar_t* expected;  // '|' = CR LF
};

TEST(XmlAddElement, LaysOutEscapesAndKeepsTheIndexInStep)
{
    const AddCase cases[] = {
        {"after the current element, escaped", L"<r>|<a/>|</r>", OnFirstChild, L"b", L"x & y", 0, true,
         L"<r>|<a/>|<b>x &amp; y</b>|</r>"},
        {"value as CDATA with ]]> split", L"<r>|<a/>|</r>", OnFirstChild, L"b", L"a]]>b", XML_NODE_FLAG_CDATA, true,
         L"<r>|<a/>|<b><![CDATA[a]]]]><![CDATA[>b]]></b>|</r>"},
        {"empty element with space", L"<r>|<a/>|</r>", OnFirstChild, L"b", nullptr, XML_NODE_FLAG_SPACE_EMPTY, true,
         L"<r>|<a/>|<b />|</r>"},
        {"empty element", L"<r>|<a/>|</r>", OnFirstChild, L"b", L"", 0, true, L"<r>|<a/>|<b/>|</r>"},
        {"start tag only", L"<r>|<a/>|</r>", OnFirstChild, L"b", nullptr, XML_NODE_FLAG_START_TAG_ONLY, true,
         L"<r>|<a/>|<b>|</r>"},
        {"start tag only with a value is refused", L"<r>|<a/>|</r>", OnFirstChild, L"b", L"v",
         XML_NODE_FLAG_START_TAG_ONLY, false, L"<r>|<a/>|</r>"},
        {"empty name is refused", L"<r>|<a/>|</r>", OnFirstChild, L"", nullptr, 0, false, L"<r>|<a/>|</r>"},
        {"no name is refused", L"<r>|<a/>|</r>", OnFirstChild, nullptr, nullptr, 0, false, L"<r>|<a/>|</r>"},
        {"a name that makes an end tag is refused", L"<r>|<a/>|</r>", OnFirstChild, L"/r", nullptr, 0, false,
         L"<r>|<a/>|</r>"},
        {"before the current element", L"<r>|<a/>|</r>", OnFirstChild, L"b", nullptr, XML_NODE_FLAG_BEFORE, true,
         L"<r>|<b/>|<a/>|</r>"},
        {"first child at the content start after the line break", L"<r>|<a/>|</r>", OnRoot, L"b", nullptr,
         XML_NODE_FLAG_CHILD | XML_NODE_FLAG_BEFORE, true, L"<r>|<b/>|<a/>|</r>"},
        {"appended child after the last line break", L"<r>|<a/>|</r>", OnRoot, L"b", nullptr, XML_NODE_FLAG_CHILD,
         true, L"<r>|<a/>|<b/>|</r>"},
        {"child of <a/>", L"<a/>", OnRoot, L"b", nullptr, XML_NODE_FLAG_CHILD, true, L"<a>|<b/>|</a>"},
        {"child of <a/> without breaks", L"<a/>", OnRoot, L"b", nullptr, XML_NODE_FLAG_CHILD | XML_NODE_FLAG_NO_BREAKS,
         true, L"<a><b/></a>"},
        {"child of <a></a>", L"<a></a>", OnRoot, L"b", nullptr, XML_NODE_FLAG_CHILD, true, L"<a>|<b/>|</a>"},
        {"child of <a></a> without breaks", L"<a></a>", OnRoot, L"b", nullptr,
         XML_NODE_FLAG_CHILD | XML_NODE_FLAG_NO_BREAKS, true, L"<a><b/></a>"},
        {"child of an element without end tag", L"<r><br></r>", OnFirstChild, L"i", L"t", XML_NODE_FLAG_CHILD, true,
         L"<r><br>|<i>t</i>|</br></r>"},
        {"child of an element without end tag, no breaks", L"<r><br></r>", OnFirstChild, L"i", nullptr,
         XML_NODE_FLAG_CHILD | XML_NODE_FLAG_NO_BREAKS, true, L"<r><br><i/></br></r>"},
        {"child mode without a current element is refused", L"<r/>", [](CXmlDocument&) {}, L"b", nullptr,
         XML_NODE_FLAG_CHILD, false, L"<r/>"},
        {"into an empty document", L"", [](CXmlDocument&) {}, L"a", nullptr, 0, true, L"|<a/>|"},
        {"into an empty document without breaks", L"", [](CXmlDocument&) {}, L"a", L"v", XML_NODE_FLAG_NO_BREAKS,
         true, L"<a>v</a>"},
        {"nested later elements move", L"<r><a/><c><d/></c></r>", OnFirstChild, L"b", L"1",
         XML_NODE_FLAG_NO_BREAKS, true, L"<r><a/><b>1</b><c><d/></c></r>"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(Lines(c.text));
        c.setup(doc);
        const int before = doc.GetElementCount();
        EXPECT_EQ(c.added, doc.AddElement(c.name, c.value, c.flags));
        EXPECT_EQ(Lines(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        if (c.added) {
            const int e = before;
            const bool child = (c.flags & XML_NODE_FLAG_CHILD) != 0;
            EXPECT_EQ(e, child ? doc.GetChildIndex() : doc.GetCurrentIndex());
            EXPECT_EQ(CString(c.name), doc.GetElementNameAt(e));
            EXPECT_EQ((c.flags & XML_NODE_FLAG_START_TAG_ONLY) != 0, RecordOf(doc, e).Has(XML_REC_NO_END_TAG));
        } else {
            EXPECT_EQ(before, doc.GetElementCount());
        }
    }
}

TEST(XmlAddElement, ParentGrowsByMarkupAndLineBreak)
{
    CXmlDocument doc(Lines(L"<r>|<a/>|</r>"));
    OnFirstChild(doc);
    const int rootLength = RecordOf(doc, 1).length;
    ASSERT_TRUE(doc.AddElement(L"b", L"x & y"));
    EXPECT_EQ(rootLength + 18, RecordOf(doc, 1).length);
    EXPECT_EQ(CString(L"x & y"), doc.GetText());
    // the new element is current: the next one goes after it
    ASSERT_TRUE(doc.DoAddElement(L"n", 7, 0));
    EXPECT_EQ(Lines(L"<r>|<a/>|<b>x &amp; y</b>|<n>7</n>|</r>"), doc.GetDocumentText());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
}

TEST(XmlAddElement, StartTagOnlyParentOpensWithEndTag)
{
    CXmlDocument doc(L"<a/>");
    OnRoot(doc);
    ASSERT_TRUE(doc.AddElement(L"b", nullptr, XML_NODE_FLAG_CHILD));
    XmlElementRecord a = RecordOf(doc, 1);
    EXPECT_EQ(3, a.startTagLength);
    EXPECT_EQ(4, a.endTagLength);
    CXmlDocument br(L"<r><br></r>");
    OnFirstChild(br);
    ASSERT_TRUE(br.AddElement(L"i", nullptr, XML_NODE_FLAG_CHILD));
    EXPECT_FALSE(RecordOf(br, 2).Has(XML_REC_NO_END_TAG));
    EXPECT_EQ(5, RecordOf(br, 2).endTagLength);
}

TEST(XmlAddElement, AfterANonElementNode)
{
    CXmlDocument doc(L"<r><a/><!--c--><b/></r>");
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_EQ(XML_NODE_COMMENT, doc.FindNextNode(XML_NODE_COMMENT));
    ASSERT_TRUE(doc.AddElement(L"n", nullptr, XML_NODE_FLAG_NO_BREAKS));
    EXPECT_EQ(CString(L"<r><a/><!--c--><n/><b/></r>"), doc.GetDocumentText());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    EXPECT_EQ(CString(L"n"), doc.GetElementNameAt(doc.GetCurrentIndex()));
}

TEST(XmlAddNode, NodesAndRefusals)
{
    struct Case {
        const char* what;
        int type;
        const wchar_t* text;
        bool added;
        const wchar_t* expected;
    } cases[] = {
        {"comment on its own line", XML_NODE_COMMENT, L"x", true, L"<r><a/><!--x-->|</r>"},
        {"text never gets line breaks", XML_NODE_TEXT, L"a<b", true, L"<r><a/>a&lt;b</r>"},
        {"CDATA", XML_NODE_CDATA, L"<x>", true, L"<r><a/><![CDATA[<x>]]></r>"},
        {"CDATA holding ]]> is refused", XML_NODE_CDATA, L"a]]>", false, L"<r><a/></r>"},
        {"processing instruction", XML_NODE_PI, L"pi d", true, L"<r><a/><?pi d?>|</r>"},
        {"empty element", XML_NODE_ELEMENT, L"e k=\"1\"", true, L"<r><a/><e k=\"1\"/></r>"},
        {"element without a name is refused", XML_NODE_ELEMENT, L"", false, L"<r><a/></r>"},
        {"lone end tag", XML_NODE_LONE_END_TAG, L"z", true, L"<r><a/></z></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(L"<r><a/></r>");
        OnFirstChild(doc);
        EXPECT_EQ(c.added, doc.DoAddNode(c.type, c.text, 0));
        EXPECT_EQ(Lines(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        if (c.added && c.type != XML_NODE_ELEMENT) {
            EXPECT_EQ(c.type, doc.GetNodeType());
            CString node = doc.GetDocumentText().Mid(doc.GetNodeOffset(), doc.GetNodeLength());
            CString built;
            ASSERT_TRUE(CXmlDocument::BuildNodeMarkup(built, c.type, c.text));
            EXPECT_EQ(built, node);
        }
    }
}

TEST(XmlAddMarkup, InsertsParsedElements)
{
    struct Case {
        const char* what;
        const wchar_t* markup;
        bool result;
        const wchar_t* expected;
    } cases[] = {
        {"one element with whitespace around", L"  <m><n/></m>  ", true, L"<r><a/><m><n/></m>|<z/></r>"},
        {"two top-level elements", L"<m/><n/>", false, L"<r><a/><m/><n/>|<z/></r>"},
        {"plain text", L"txt", false, L"<r><a/>txt<z/></r>"},
        {"unended element", L"<m>", false, L"<r><a/><m><z/></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(L"<r><a/><z/></r>");
        OnFirstChild(doc);
        EXPECT_EQ(c.result, doc.DoAddMarkup(c.markup, 0));
        EXPECT_EQ(Lines(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        // A fresh parse passes z up from the unended m and keeps z's deeper level.
        EXPECT_TRUE(IndexMatchesFreshParse(doc, CString(c.markup) != L"<m>"));
    }
}

TEST(XmlRemove, ElementsWithTheirLineBreaksAndSubtrees)
{
    struct Case {
        const char* what;
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {"with surrounding line breaks", L"<r>|<a/>|</r>", L"<r>|</r>"},
        {"followed by text", L"<r><a/> tail</r>", L"<r> tail</r>"},
        {"with a subtree", L"<r>|<a><b><c/></b>t</a>|<d/>|</r>", L"<r>|<d/>|</r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(Lines(c.text));
        OnFirstChild(doc);
        const int a = doc.GetCurrentIndex();
        const int count = doc.GetElementCount();
        ASSERT_TRUE(doc.RemoveElement());
        EXPECT_EQ(Lines(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_EQ(0, doc.GetCurrentIndex());
        for (int i = a; i < count; ++i) {
            if (doc.GetElementNameAt(i) == L"d")
                continue;
            EXPECT_TRUE(RecordOf(doc, i).IsReleased()) << i;
        }
        EXPECT_FALSE(doc.RemoveElement());
    }
}

TEST(XmlRemove, PreviousSiblingBecomesCurrentOrChild)
{
    CXmlDocument doc(L"<r><p/><a/><q/></r>");
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(CString(L"p"), doc.GetElementNameAt(doc.GetChildIndex()));
    EXPECT_EQ(CString(L"<r><p/><q/></r>"), doc.GetDocumentText());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(L"q"));
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_EQ(CString(L"p"), doc.GetElementNameAt(doc.GetCurrentIndex()));
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    // A fresh parse hands out no released record before it.
    const int count = doc.GetElementCount();
    ASSERT_TRUE(doc.AddElement(L"n"));
    EXPECT_EQ(count, doc.GetCurrentIndex());
}

TEST(XmlRemove, NodesLeaveThePositionOnTheNodeBefore)
{
    {
        CXmlDocument doc(Lines(L"<r><a/>|<!--c--><b/></r>"));
        OnFirstChild(doc);
        ASSERT_EQ(XML_NODE_COMMENT, doc.FindNextNode(XML_NODE_COMMENT));
        ASSERT_TRUE(doc.RemoveNode());
        EXPECT_EQ(Lines(L"<r><a/>|<b/></r>"), doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_EQ(XML_NODE_WHITESPACE, doc.GetNodeType());
        EXPECT_EQ(7, doc.GetNodeOffset());
        EXPECT_EQ(2, doc.GetNodeLength());
    }
    {
        CXmlDocument doc(L"<r><a/><!--c--><b/></r>");
        OnFirstChild(doc);
        ASSERT_EQ(XML_NODE_COMMENT, doc.FindNextNode(XML_NODE_COMMENT));
        ASSERT_TRUE(doc.RemoveNode());
        EXPECT_EQ(CString(L"<r><a/><b/></r>"), doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_EQ(XML_NODE_ELEMENT, doc.GetNodeType());
        EXPECT_EQ(CString(L"a"), doc.GetElementNameAt(doc.GetCurrentIndex()));
    }
    {
        // an element as the node: no whitespace removed
        CXmlDocument doc(L"<r><a/> <b/></r>");
        OnFirstChild(doc);
        ASSERT_TRUE(doc.FindElement(L"b"));
        ASSERT_TRUE(doc.RemoveNode());
        EXPECT_EQ(CString(L"<r><a/> </r>"), doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_EQ(XML_NODE_WHITESPACE, doc.GetNodeType());
    }
    {
        CXmlDocument doc(L"<r><a/></x></r>");
        ASSERT_TRUE(RecordOf(doc, 1).Has(XML_REC_CONTENT_ERROR));
        OnFirstChild(doc);
        ASSERT_EQ(XML_NODE_LONE_END_TAG, doc.FindNextNode(XML_NODE_LONE_END_TAG));
        ASSERT_TRUE(doc.RemoveNode());
        EXPECT_EQ(CString(L"<r><a/></r>"), doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_FALSE(RecordOf(doc, 1).Has(XML_REC_CONTENT_ERROR));
    }
}

TEST(XmlSetText, ElementsAndNodes)
{
    struct Case {
        const char* what;
        const wchar_t* text;
        const wchar_t* value;
        uint32_t flags;
        bool set;
        const wchar_t* expected;
    } cases[] = {
        {"escaped", L"<r><a>old</a><z/></r>", L"x<y", 0, true, L"<r><a>x&lt;y</a><z/></r>"},
        {"CDATA", L"<r><a>old</a><z/></r>", L"a]]>b", XML_NODE_FLAG_CDATA, true,
         L"<r><a><![CDATA[a]]]]><![CDATA[>b]]></a><z/></r>"},
        {"start-tag-only element", L"<r><a/><z/></r>", L"t", 0, true, L"<r><a>t</a><z/></r>"},
        {"element without end tag, its children passed up", L"<r><a><z/></r>", L"t", 0, true,
         L"<r><a>t</a><z/></r>"},
        {"mixed content replaced", L"<r><a>x<!--c-->y</x></a></r>", L"t", 0, true, L"<r><a>t</a></r>"},
        {"element with a child refused", L"<r><a><b/></a></r>", L"t", 0, false, L"<r><a><b/></a></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(c.text);
        OnFirstChild(doc);
        const int a = doc.GetCurrentIndex();
        EXPECT_EQ(c.set, doc.SetTextAt(a, c.value, c.flags));
        EXPECT_EQ(CString(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        // z, passed up by the first parse, keeps its deeper level
        EXPECT_TRUE(IndexMatchesFreshParse(doc, CString(c.text).Find(L"<a><z/></r>") < 0));
        if (c.set) {
            EXPECT_EQ(CString(c.value), doc.GetTextAt(a));
            EXPECT_FALSE(RecordOf(doc, a).Has(XML_REC_CONTENT_ERROR));
        }
    }
    CXmlDocument doc(L"<r><a/><!--c--><b/></r>");
    OnFirstChild(doc);
    ASSERT_EQ(XML_NODE_COMMENT, doc.FindNextNode(XML_NODE_COMMENT));
    ASSERT_TRUE(doc.SetTextAt(doc.GetCurrentIndex(), L"longer"));
    EXPECT_EQ(CString(L"<r><a/><!--longer--><b/></r>"), doc.GetDocumentText());
    EXPECT_EQ(13, doc.GetNodeLength());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    EXPECT_FALSE(doc.SetTextAt(0, L"x"));
}

TEST(XmlSetContentMarkup, ReplacesChildren)
{
    struct Case {
        const char* what;
        const wchar_t* markup;
        bool result;
        const wchar_t* expected;
        int children;
    } cases[] = {
        {"two elements", L"<b/><c/>", true, L"<r><a><b/><c/></a><z/></r>", 2},
        {"plain text", L"txt", true, L"<r><a>txt</a><z/></r>", 0},
        {"unended", L"<b>", false, L"<r><a><b></a><z/></r>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc(L"<r><a>old<x><y/></x></a><z/></r>");
        OnFirstChild(doc);
        ASSERT_TRUE(doc.SavePosition(L"y-pos"));
        ASSERT_TRUE(doc.FindChildElement(L"x"));
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.FindChildElement(L"y"));
        ASSERT_TRUE(doc.SavePosition(L"inner"));
        ASSERT_TRUE(doc.RestorePosition(L"y-pos"));
        EXPECT_EQ(c.result, doc.SetContentMarkup(c.markup));
        EXPECT_EQ(CString(c.expected), doc.GetDocumentText()) << Narrow(doc.GetDocumentText());
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_FALSE(doc.RestorePosition(L"inner"));
        EXPECT_TRUE(doc.RestorePosition(L"y-pos"));
        int n = 0;
        while (doc.FindChildElement())
            ++n;
        EXPECT_EQ(c.children, n);
    }
    CXmlDocument doc(L"<r/>");
    EXPECT_FALSE(doc.SetContentMarkup(L"<b/>"));
}

TEST(XmlElementMarkup, ExtendsOverLineBreakBeforeTag)
{
    CXmlDocument doc(Lines(L"<r><a/>|<b/> t</r>"));
    EXPECT_EQ(Lines(L"<a/>|"), doc.GetElementMarkupAt(2));
    EXPECT_EQ(CString(L"<b/>"), doc.GetElementMarkupAt(3));
    EXPECT_EQ(CString(), doc.GetElementMarkupAt(0));
}

TEST(XmlEscape, EncodeAndBuild)
{
    EXPECT_EQ(CString(L"a&lt;b &amp; c&gt;\"'"), CXmlDocument::EncodeEntities(L"a<b & c>\"'", 0));
    EXPECT_EQ(CString(L"&quot;&apos;"), CXmlDocument::EncodeEntities(L"\"'", XML_NODE_FLAG_ATTRIBUTE));
    EXPECT_EQ(CString(L"&amp; &#x41; &amp;x &amp;"), CXmlDocument::EncodeEntities(L"&amp; &#x41; &x &", XML_NODE_FLAG_KEEP_REFS));
    EXPECT_EQ(CString(L"<![CDATA[]]]]><![CDATA[>]]>"), CXmlDocument::EncodeCData(L"]]>"));
    EXPECT_EQ(CString(L"<![CDATA[]]>"), CXmlDocument::EncodeCData(L""));
    CString out(L"keep");
    EXPECT_FALSE(CXmlDocument::BuildNodeMarkup(out, XML_NODE_CDATA, L"]]>"));
    EXPECT_EQ(CString(L"keep"), out);
    EXPECT_TRUE(CXmlDocument::BuildNodeMarkup(out, XML_NODE_COMMENT, L"x"));
    EXPECT_EQ(CString(L"<!--x-->"), out);
}

TEST(XmlCopy, DeepCopiesAndSelfAssignment)
{
    CXmlDocument doc(L"<r><a x=\"1\"/><b/></r>");
    OnFirstChild(doc);
    ASSERT_TRUE(doc.SavePosition(L"a"));
    const CString text = doc.GetDocumentText();
    CXmlDocument& self = doc;
    doc = self;
    EXPECT_EQ(text, doc.GetDocumentText());
    EXPECT_EQ(CString(L"a"), doc.GetElementNameAt(doc.GetCurrentIndex()));
    EXPECT_TRUE(IndexMatchesFreshParse(doc));

    CXmlDocument copy(doc);
    CXmlDocument assigned;
    assigned = doc;
    for (CXmlDocument* d : {&copy, &assigned}) {
        EXPECT_EQ(text, d->GetDocumentText());
        EXPECT_EQ(doc.GetCurrentIndex(), d->GetCurrentIndex());
        EXPECT_EQ(CString(L"1"), d->GetAttribute(L"x"));
        EXPECT_GE(d->GetElementCapacity(), 8);
    }
    // Editing the copy leaves the original's text and records as they were.
    ASSERT_TRUE(copy.AddElement(L"n", L"v"));
    ASSERT_TRUE(copy.SetAttribute(L"x", L"22"));
    EXPECT_TRUE(IndexMatchesFreshParse(copy));
    EXPECT_EQ(text, doc.GetDocumentText());
    EXPECT_TRUE(IndexMatchesFreshParse(doc));
    ASSERT_TRUE(doc.RemoveElement());
    EXPECT_TRUE(IndexMatchesFreshParse(assigned));
    EXPECT_TRUE(assigned.RestorePosition(L"a"));
    EXPECT_FALSE(doc.RestorePosition(L"a"));

    // Nothing is copied to or from a document in a file mode.
    CXmlDocument streaming(L"<s/>");
    streaming.SetDocFlags(XML_DOC_READ_FILE);
    CXmlDocument target(L"<t/>");
    target = streaming;
    EXPECT_EQ(CString(L"<t/>"), target.GetDocumentText());
    streaming = target;
    EXPECT_EQ(CString(L"<s/>"), streaming.GetDocumentText());
}

TEST(XmlEditModes, ReadFileModeRefusesEdits)
{
    CXmlDocument doc(L"<r><a/></r>");
    OnFirstChild(doc);
    doc.SetDocFlags(XML_DOC_READ_FILE);
    EXPECT_FALSE(doc.AddElement(L"b"));
    EXPECT_FALSE(doc.SetAttribute(L"x", 1));
    EXPECT_FALSE(doc.SetTextAt(doc.GetCurrentIndex(), L"t"));
    EXPECT_FALSE(doc.DoAddNode(XML_NODE_COMMENT, L"c", 0));
    EXPECT_FALSE(doc.DoAddMarkup(L"<m/>", 0));
    EXPECT_FALSE(doc.RemoveElement());
    EXPECT_FALSE(doc.RemoveNode());
    EXPECT_FALSE(doc.SavePosition(L"p"));
    EXPECT_FALSE(doc.SetPositionMapSize(3));
    EXPECT_EQ(CString(L"<r><a/></r>"), doc.GetDocumentText());
}

}  // namespace

namespace {

// A run of mixed edits on one nested document; the index must match a fresh parse after
// every step and the text stays one well-formed element.
TEST(XmlEditSequence, EveryStepKeepsTheIndexInStep)
{
    CXmlDocument doc(Lines(L"<?xml version=\"1.0\"?>|<root>|<a><b/></a>|<z>tail</z>|</root>|"));
    int step = 0;
    auto check = [&](bool ok) {
        ++step;
        SCOPED_TRACE(step);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(IndexMatchesFreshParse(doc));
        EXPECT_TRUE(CXmlDocument(doc.GetDocumentText()).IsWellFormed()) << Narrow(doc.GetDocumentText());
    };
    ASSERT_TRUE(doc.FindChildElement(L"a"));
    ASSERT_TRUE(doc.EnterElement());
    check(doc.SavePosition(L"a"));
    check(doc.AddElement(L"c", L"1 < 2"));
    check(doc.SavePosition(L"c"));
    check(doc.SetTextAt(doc.GetCurrentIndex(), L""));
    check(doc.AddElement(L"d", nullptr, XML_NODE_FLAG_CHILD));
    check(doc.AddElement(L"e", L"x", XML_NODE_FLAG_CHILD | XML_NODE_FLAG_BEFORE));
    check(doc.SetAttribute(L"k", L"v\"w"));
    check(doc.DoAddMarkup(L"<m><n/><o>t</o></m>", XML_NODE_FLAG_CHILD));
    check(doc.RestorePosition(L"a"));
    check(doc.SetAttribute(L"id", 7));
    check(doc.FindChildElement(L"b"));
    check(doc.SetAttribute(L"long", L"a fairly long value to move everything"));
    check(doc.RemoveChildElement());
    check(doc.AddElement(L"b2", L"y", XML_NODE_FLAG_CHILD));
    check(doc.RestorePosition(L"c"));
    check(doc.SetContentMarkup(L"<p/>text<q>old</q>"));
    check(doc.FindChildElement(L"q"));
    check(doc.SetTextAt(doc.GetChildIndex(), L"new & more"));
    check(doc.EnterElement());
    check(doc.DoAddNode(XML_NODE_COMMENT, L" note ", 0));
    check(doc.DoAddNode(XML_NODE_TEXT, L" more text", 0));
    check(doc.RemoveNode());
    check(doc.LeaveElement());
    check(doc.RemoveElement());
    check(doc.FindElement(L"z"));
    check(doc.AddElement(L"last", nullptr, XML_NODE_FLAG_BEFORE));
    check(doc.RestorePosition(L"a"));
    check(doc.RemoveElement());
    EXPECT_FALSE(doc.RestorePosition(L"a"));
    check(doc.FindElement(L"last"));
    check(doc.RemoveElement());
    EXPECT_EQ(Lines(L"<?xml version=\"1.0\"?>|<root>|<z>tail</z>|</root>|"), doc.GetDocumentText())
        << Narrow(doc.GetDocumentText());
}

}  // namespace
