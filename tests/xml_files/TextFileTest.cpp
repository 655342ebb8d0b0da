// CXmlTextFile's block streaming: reading a file block by block with the bytes of a cut
// character held back for the next block, the keep mark, and the piecewise writer.
#include "tests/support/TestSupport.h"
#include "tests/xml_files/XmlFilesTestUtil.h"
#include "xml/XmlTextFile.h"

#include <gtest/gtest.h>

#include <windows.h>

using kvxtest::ReadFileBytes;
using kvxtest::TempDir;
using kvxtest::WriteFileBytes;
using xmltest::Bytes;
using xmltest::Utf16Le;

namespace {

// Reads the whole file with ReadMoreText, consuming everything after each block; returns
// the texts of the blocks.
std::vector<CString> StreamBlocks(CXmlTextFile& file)
{
    std::vector<CString> blocks;
    CString text;
    file.SetStreamText(&text);
    for (int guard = 0; guard < 1000; ++guard) {
        file.SetConsumedOffset(text.GetLength());
        if (!file.ReadMoreText())
            break;
        blocks.push_back(text);
    }
    file.SetStreamText(nullptr);
    return blocks;
}

CString Joined(const std::vector<CString>& blocks)
{
    CString all;
    for (const CString& b : blocks)
        all += b;
    return all;
}

TEST(TextFileStreaming, Utf8CharactersCutByTheBlockEnd)
{
    TempDir dir;
    CString path = dir / L"s.xml";
    // Blocks of 8 bytes: the first ends inside the é, the second inside the euro sign.
    std::string bytes = Bytes("<r>abcd\xC3\xA9wxyz\xE2\x82\xAC<s/></r>");
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetEncoding(), CString(L"UTF-8"));
    file.SetBufferSize(4);
    std::vector<CString> blocks = StreamBlocks(file);
    EXPECT_EQ(Joined(blocks), CString(L"<r>abcd\u00e9wxyz\u20ac<s/></r>"));
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], CString(L"<r>abcd"));  // the é's first byte went back to the file
    EXPECT_EQ(blocks[1], CString(L"\u00e9wxyz"));  // and the euro sign's first two
    for (const CString& b : blocks)
        EXPECT_EQ(b.Find(L'\uFFFD'), -1) << b.ToUtf8();
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetFlags() & (XML_DOC_READ_FILE | XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE), 0u);
    EXPECT_FALSE(file.Close());
}

TEST(TextFileStreaming, Utf16PairCutByTheBlockEnd)
{
    TempDir dir;
    CString path = dir / L"s16.xml";
    // After the mark, blocks of 8 bytes (4 units): the pair takes units 3 and 4.
    std::wstring text = L"<r>\xD83D\xDE00xy</r>";
    ASSERT_TRUE(WriteFileBytes(path, "\xFF\xFE" + Utf16Le(text)));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetUnitSize(), 2);
    file.SetBufferSize(4);
    std::vector<CString> blocks = StreamBlocks(file);
    EXPECT_EQ(Joined(blocks), CString(text.c_str()));
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], CString(L"<r>"));
    file.Close();
}

TEST(TextFileStreaming, DoubleByteCharactersCutByTheBlockEnd)
{
    TempDir dir;
    CString path = dir / L"gbk.xml";
    // 你好 repeated after a declaration: the block ends fall inside characters.
    std::string bytes = "<?xml version=\"1.0\" encoding=\"gb2312\"?><r>";
    std::wstring expected = L"<?xml version=\"1.0\" encoding=\"gb2312\"?><r>";
    for (int i = 0; i < 40; ++i) {
        bytes += (i % 3 == 0) ? "x\xC4\xE3\xBA\xC3" : "\xC4\xE3\xBA\xC3";
        expected += (i % 3 == 0) ? L"x\u4f60\u597d" : L"\u4f60\u597d";
    }
    bytes += "</r>";
    expected += L"</r>";
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetEncoding(), CString(L"gb2312"));
    file.SetBufferSize(20);
    std::vector<CString> blocks = StreamBlocks(file);
    EXPECT_GE(blocks.size(), 4u);
    EXPECT_EQ(Joined(blocks), CString(expected.c_str()));
    file.Close();
}

TEST(TextFileStreaming, KeepMarkCollectsTheConsumedText)
{
    TempDir dir;
    CString path = dir / L"k.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<r>0123456789abcdefghij</r>"));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    file.SetBufferSize(4);
    CString text;
    file.SetStreamText(&text);
    ASSERT_TRUE(file.ReadMoreText());
    CString first = text;
    ASSERT_GE(first.GetLength(), 4);
    file.SetKeepMark(1);
    file.SetConsumedOffset(first.GetLength());
    ASSERT_TRUE(file.ReadMoreText());
    EXPECT_EQ(file.GetTrimmedLength(), first.GetLength());
    EXPECT_EQ(file.TakeKeptText(), first.Mid(1));
    EXPECT_EQ(file.TakeKeptText(), CString());
    file.Close();
}

TEST(TextFileStreaming, WriterTakesTheDeclaredEncodingAndCutsWhatItWrote)
{
    TempDir dir;
    CString path = dir / L"w.xml";
    CXmlTextFile file(XML_DOC_WRITE_FILE);
    ASSERT_TRUE(file.Open(path));
    CString piece = L"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>caf\u00e9";
    EXPECT_TRUE(file.WriteMarkup(piece, -1, false));
    EXPECT_TRUE(piece.IsEmpty());
    EXPECT_EQ(file.GetEncoding(), CString(L"windows-1252"));
    piece = L"\u00e9</r>tail";
    EXPECT_TRUE(file.WriteMarkup(piece, 5, true));
    EXPECT_EQ(piece, CString(L"tail"));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes));  // flushed
    EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>caf\xE9\xE9</r>");
    EXPECT_TRUE(file.Close());
}

TEST(TextFileStreaming, WriterWithoutDeclarationWritesUtf8AndAppends)
{
    TempDir dir;
    CString path = dir / L"a.xml";
    ASSERT_TRUE(WriteFileBytes(path, "\xEF\xBB\xBF<a/>"));
    CXmlTextFile file(XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE | XML_DOC_UTF8_BOM);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetFilePosition(), 7);
    EXPECT_TRUE(file.GetResultText().IsEmpty());  // no mark written
    CString piece = L"<b>\u00e9</b>";
    EXPECT_TRUE(file.WriteMarkup(piece, -1, true));
    EXPECT_TRUE(file.Close());
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, Bytes("\xEF\xBB\xBF<a/><b>\xC3\xA9</b>"));
}

TEST(TextFileStreaming, FileLargerThanWhatOpenReadsAhead)
{
    TempDir dir;
    CString path = dir / L"large.xml";
    // Past 256 KB only the probe is read by Open; blocks of 1000 bytes end inside characters
    // (2- and 3-byte ones after ASCII, whose cut the tail measurement tells).
    std::string bytes = "<r>";
    std::wstring expected = L"<r>";
    while (bytes.size() < 300 * 1024) {
        bytes += Bytes("abc\xC3\xA9x\xE4\xB8\xADyz");
        expected += L"abc\u00e9x\u4e2dyz";
    }
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    file.SetBufferSize(1000);
    std::vector<CString> blocks = StreamBlocks(file);
    EXPECT_GT(blocks.size(), 300u);
    EXPECT_TRUE(Joined(blocks) == CString(expected.c_str()));
    for (const CString& b : blocks)
        ASSERT_EQ(b.Find(L'\uFFFD'), -1);
    EXPECT_TRUE(file.Close());
}

TEST(TextFile, ReadBlockRemovesNulsAndSwaps)
{
    TempDir dir;
    CString path = dir / L"be.txt";
    std::string bytes = "\xFE\xFF" + std::string("\0a\0\0\0b", 6);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    CXmlTextFile file(XML_DOC_READ_FILE);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetFilePosition(), 2);
    file.SetBlockBytes(6);
    wchar_t units[3] = {};
    EXPECT_TRUE(file.ReadBlock(units));
    EXPECT_EQ(file.GetUnitsInBlock(), 2);
    EXPECT_EQ(units[0], L'a');
    EXPECT_EQ(units[1], L'b');
    EXPECT_EQ(file.GetResultText(),
              CString(L"<bom/><read encoding=\"UTF-16BE\" length=\"3\"/><nulls_removed count=\"1\"/><endian_swap/>"));
    EXPECT_TRUE(file.IsAtFirstBlock());
    file.Close();
}

}  // namespace

namespace {

TEST(TextFile, FileErrorRecords)
{
    // The first line of the system's message and the error number.
    CXmlTextFile file(XML_DOC_READ_FILE);
    EXPECT_FALSE(file.ReportFileError(ERROR_FILE_NOT_FOUND));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(file.ReportFileError());
    CXmlDocument records(file.GetResultText());
    ASSERT_TRUE(records.FindElement(L"file_error"));
    wchar_t expected[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0,
                   expected, 256, nullptr);
    CString line(expected);
    if (line.FindOneOf(L"\r\n") >= 0)
        line = line.Left(line.FindOneOf(L"\r\n"));
    EXPECT_FALSE(line.IsEmpty());
    EXPECT_EQ(records.GetAttribute(L"msg"), line);
    EXPECT_EQ(records.GetAttribute(L"n"), CString(L"2"));
    ASSERT_TRUE(records.FindElement(L"file_error"));
    EXPECT_EQ(records.GetAttribute(L"n"), CString(L"5"));
    EXPECT_FALSE(records.FindElement());
}

}  // namespace
