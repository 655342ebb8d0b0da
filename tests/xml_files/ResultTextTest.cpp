// The English line for result records (sentences per record, parse sentences after the first
// dropped), DescribeResult after real loads and saves, and the module's small string functions.
#include "tests/support/TestSupport.h"
#include "tests/xml_files/XmlFilesTestUtil.h"
#include "xml/XmlDocument.h"
#include "xml/XmlResult.h"
#include "xml/XmlTextFile.h"

#include <gtest/gtest.h>

#include <windows.h>

using kvxtest::TempDir;
using kvxtest::WriteFileBytes;
using xmltest::Bytes;
using xmltest::Utf16Be;
using xmltest::Utf16Le;

namespace {

TEST(DescribeResult, Sentences)
{
    struct Case {
        const wchar_t* records;
        const wchar_t* line;
    } cases[] = {
        {L"", L""},
        {L"<bom/><read encoding=\"UTF-8\" length=\"120\"/><converted_to encoding=\"UTF-16\" length=\"118\"/>"
         L"<lone_end_tag tagname=\"x\" offset=\"40\"/><no_root_element/>",
         L"BOM + UTF-8 length 120 to UTF-16 length 118 lone end tag 'x' at offset 40"},
        {L"<read encoding=\"\" length=\"0\"/>", L"length 0"},
        {L"<read length=\"0\"/>", L"length 0"},
        {L"<converted_from encoding=\"UTF-16\" length=\"5\"/><write encoding=\"UTF-8\" length=\"7\"/>",
         L"UTF-16 length 5 to UTF-8 length 7"},
        {L"<file_error msg=\"Access &quot;denied&quot; &amp; more\" n=\"5\"/>", L"Access \"denied\" & more"},
        {L"<file_error msg=\"\" n=\"1234\"/><bom/>", L"BOM +"},
        {L"<read encoding=\"UTF-8\" length=\"16\"/><nulls_removed count=\"8\"/><utf8_detection/>"
         L"<endian_swap/><conversion_loss/><truncation_error encoding=\"ANSI\"/>",
         L"UTF-8 length 16 removed 8 nulls (used UTF-8 detection) endian swap (chars lost in conversion!) "
         L"encoding ANSI adjustment error"},
        {L"<root_has_sibling/><no_root_element/>", L"root element has sibling"},
        {L"<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"10\"/>",
         L"start tag 'a' at offset 3 expecting end tag at offset 10"},
        {L"<first_tag_syntax offset=\"1\"/>", L"tag syntax error at offset 1 expecting tag name / ! or ?"},
        {L"<exclamation_tag_syntax offset=\"2\"/>", L"tag syntax error at offset 2 expecting 'DOCTYPE' [ or -"},
        {L"<doctype_tag_syntax offset=\"3\"/>", L"tag syntax error at offset 3 expecting markup declaration"},
        {L"<comment_tag_syntax offset=\"4\"/>", L"tag syntax error at offset 4 expecting - to begin comment"},
        {L"<cdata_section_syntax offset=\"5\"/><bom/>", L"tag syntax error at offset 5 expecting 'CDATA' BOM +"},
        {L"<unterminated_tag_syntax type=\"comment\" offset=\"6\"/>", L"unterminated tag at offset 6"},
        {L"<something_else x=\"1\"/><bom/>", L"BOM +"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CXmlDocument::DescribeResultText(c.records), CString(c.line)) << CString(c.records).ToUtf8();
}

class DescribeAfterFiles : public ::testing::Test {
protected:
    CString Load(const std::string& bytes, CXmlDocument& doc)
    {
        CString path = m_dir / L"f.xml";
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        doc.Load(path);
        return doc.DescribeResult();
    }
    TempDir m_dir;
};

TEST_F(DescribeAfterFiles, Loads)
{
    // 40 units of text, a lone end tag, and no element: 120 bytes after the mark, 118 units.
    std::string body = Bytes("\xC3\xA9\xC3\xA9") + std::string(38, 'a') + "</x>" + std::string(74, 'b');
    ASSERT_EQ(body.size(), 120u);
    CXmlDocument doc;
    EXPECT_EQ(Load("\xEF\xBB\xBF" + body, doc), CString(L"BOM + UTF-8 length 120 to UTF-16 length 118 lone end tag 'x' at offset 40"));
    EXPECT_EQ(Load("", doc), CString(L"length 0"));
    EXPECT_EQ(Load("\xFE\xFF" + Utf16Be(L"<r/>"), doc), CString(L"BOM + UTF-16BE length 4 endian swap"));
    EXPECT_EQ(Load(Utf16Le(L"<r/>"), doc), CString(L"UTF-8 length 8 removed 4 nulls to UTF-16 length 4"));
    EXPECT_EQ(Load(Bytes(" <r>\xC3\xA9</r>"), doc),
              CString(L"UTF-8 length 10 (used UTF-8 detection) to UTF-16 length 9"));
    // A declared name holding a quote and an ampersand is stored escaped and read back as it was.
    EXPECT_EQ(Load("<?xml version=\"1.0\" encoding='q\"&amp;'?><r/>", doc),
              CString(L"q\"&amp; length 44 to UTF-16 length 44"));
    EXPECT_NE(doc.GetResultText().Find(L"encoding=\"q&quot;&amp;amp;\""), -1) << doc.GetResultText().ToUtf8();
    EXPECT_EQ(Load("<r><a></r>", doc), CString(L"UTF-8 length 10 to UTF-16 length 10 start tag 'a' at offset 3 "
                                               L"expecting end tag at offset 6"));

    CXmlDocument missing;
    EXPECT_FALSE(missing.Load(m_dir / L"missing.xml"));
    CXmlDocument records(missing.GetResultText());
    ASSERT_TRUE(records.FindElement(L"file_error"));
    EXPECT_EQ(missing.DescribeResult(), records.GetAttribute(L"msg"));
    EXPECT_FALSE(missing.DescribeResult().IsEmpty());
}

TEST_F(DescribeAfterFiles, Saves)
{
    CXmlDocument doc(L"<r>\u00e9</r>");
    EXPECT_TRUE(doc.Save(m_dir / L"s.xml"));
    EXPECT_EQ(doc.DescribeResult(), CString(L"UTF-16 length 8 to UTF-8 length 9"));
    CXmlDocument lossy(L"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>\u4e2d</r>");
    EXPECT_TRUE(lossy.Save(m_dir / L"l.xml"));
    EXPECT_EQ(lossy.DescribeResult(),
              CString(L"UTF-16 length 51 to (chars lost in conversion!) iso-8859-1 length 51"));
    lossy.SetDocFlags(XML_DOC_UTF16LE_BOM);
    EXPECT_TRUE(lossy.Save(m_dir / L"l16.xml"));
    EXPECT_EQ(lossy.DescribeResult(), CString(L"BOM + UTF-16LE length 51"));
}

// A block of a multi-byte page too short to show a character boundary.
TEST(TextFileRecords, TruncationError)
{
    TempDir dir;
    CString path = dir / L"gbk.txt";
    ASSERT_TRUE(WriteFileBytes(path, Bytes("\xC4\xE3\xBA\xC3")));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    CString encoding = L"gb2312";
    file.ExchangeEncoding(&encoding);
    EXPECT_EQ(file.GetEncoding(), CString(L"gb2312"));
    file.SetBlockBytes(2);
    char block[4] = {};
    ASSERT_TRUE(file.ReadBlock(block));
    EXPECT_TRUE(file.HoldBackPartialChar(block));
    EXPECT_EQ(file.GetResultText(),
              CString(L"<read encoding=\"gb2312\" length=\"2\"/><truncation_error encoding=\"gb2312\"/>"));
    EXPECT_EQ(CXmlDocument::DescribeResultText(file.GetResultText()),
              CString(L"gb2312 length 2 encoding gb2312 adjustment error"));
    file.Close();
}

TEST(StringFunctions, ReplaceStringRange)
{
    struct Case {
        const wchar_t* text;
        int index;
        int remove;
        const wchar_t* insert;
        const wchar_t* result;
    } cases[] = {
        {L"abcdef", 2, 0, L"XY", L"abXYcdef"},  // inserts
        {L"abcdef", 2, 3, L"", L"abf"},         // deletes
        {L"abcdef", 2, 3, nullptr, L"abf"},
        {L"abcdef", 6, 0, L"gh", L"abcdefgh"},  // appends
        {L"abcdef", 1, 2, L"1234", L"a1234def"},
        {L"abcdef", 0, 6, L"z", L"z"},
        {L"", 0, 0, L"new", L"new"},
    };
    for (const Case& c : cases) {
        CString text = c.text;
        ReplaceStringRange(text, c.index, c.remove, c.insert);
        EXPECT_EQ(text, CString(c.result));
    }
    CString big(L'x', 300);
    ReplaceStringRange(big, 150, 0, CString(L'y', 500));
    EXPECT_EQ(big.GetLength(), 800);
    EXPECT_EQ(big.Mid(150, 500), CString(L'y', 500));
    EXPECT_EQ(big.Right(150), CString(L'x', 150));
}

TEST(StringFunctions, FormatDecimal)
{
    EXPECT_EQ(FormatDecimal(0), CString(L"0"));
    EXPECT_EQ(FormatDecimal(-17), CString(L"-17"));
    EXPECT_EQ(FormatDecimal(2147483647), CString(L"2147483647"));
}

}  // namespace
