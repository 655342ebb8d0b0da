// Load and Save through files made by the tests: the detection order (mark, declaration or
// meta charset, leading '<' or the UTF-8 test, else the ANSI code page), the result records of
// each case, round trips, lossy and impossible conversions, and file errors.
#include "tests/support/TestSupport.h"
#include "tests/xml_files/XmlFilesTestUtil.h"
#include "xml/XmlDocument.h"
#include "xml/XmlEncoding.h"

#include <gtest/gtest.h>

#include <windows.h>

using kvxtest::ReadFileBytes;
using kvxtest::TempDir;
using kvxtest::WriteFileBytes;
using xmltest::Bytes;
using xmltest::Utf16Be;
using xmltest::Utf16Le;

namespace {

const uint32_t kMarkFlags = XML_DOC_UTF8_BOM | XML_DOC_UTF16LE_BOM | XML_DOC_UTF16BE_BOM;

struct LoadCase {
    const char* name;
    std::string bytes;
    const wchar_t* text;      // the document text after Load
    const wchar_t* result;    // the result text after Load, exactly
    bool loaded;              // Load's result
    uint32_t markFlags;       // mark flags of the document after Load
    bool keepsBytes;          // Save writes the same bytes back
};

const std::string kHtmlGb2312 =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/></head>"
    "<body>\xC4\xE3\xBA\xC3</body></html>";
const std::wstring kHtmlGb2312Text =
    L"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/></head>"
    L"<body>\u4f60\u597d</body></html>";
const std::string kDeclared1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xC3\xA9</r>";

std::vector<LoadCase> LoadCases()
{
    return {
        {"UTF-8 with mark", Bytes("\xEF\xBB\xBF<r>\xC3\xA9</r>"), L"<r>\u00e9</r>",
         L"<bom/><read encoding=\"UTF-8\" length=\"9\"/><converted_to encoding=\"UTF-16\" length=\"8\"/>", true,
         XML_DOC_UTF8_BOM, true},
        {"UTF-8 without mark", Bytes("<r>\xC3\xA9</r>"), L"<r>\u00e9</r>",
         L"<read encoding=\"UTF-8\" length=\"9\"/><converted_to encoding=\"UTF-16\" length=\"8\"/>", true, 0, true},
        {"UTF-16LE with mark", "\xFF\xFE" + Utf16Le(L"<r>\u00e9\u4e2d</r>"), L"<r>\u00e9\u4e2d</r>",
         L"<bom/><read encoding=\"UTF-16LE\" length=\"9\"/>", true, XML_DOC_UTF16LE_BOM, true},
        {"UTF-16BE with mark", "\xFE\xFF" + Utf16Be(L"<r>\u00e9\u4e2d</r>"), L"<r>\u00e9\u4e2d</r>",
         L"<bom/><read encoding=\"UTF-16BE\" length=\"9\"/><endian_swap/>", true, XML_DOC_UTF16BE_BOM, true},
        {"UTF-16LE without mark", Utf16Le(L"<r>x</r>"), L"<r>x</r>",
         L"<read encoding=\"UTF-8\" length=\"16\"/><nulls_removed count=\"8\"/>"
         L"<converted_to encoding=\"UTF-16\" length=\"8\"/>",
         true, 0, false},
        {"UTF-16 with an odd byte", "\xFF\xFE" + Utf16Le(L"<r>x</r>") + "\x41", L"<r>x</r>",
         L"<bom/><read encoding=\"UTF-16LE\" length=\"8\"/>", true, XML_DOC_UTF16LE_BOM, false},
        {"declared windows-1252", kDeclared1252,
         L"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u00c3\u00a9</r>",
         L"<read encoding=\"windows-1252\" length=\"54\"/><converted_to encoding=\"UTF-16\" length=\"54\"/>", true, 0,
         true},
        {"HTML meta charset gb2312", kHtmlGb2312, kHtmlGb2312Text.c_str(),
         L"<read encoding=\"gb2312\" length=\"112\"/><converted_to encoding=\"UTF-16\" length=\"110\"/>", true, 0,
         true},
        {"lone mark", Bytes("\xEF\xBB\xBF"), L"", L"<bom/><read encoding=\"UTF-8\" length=\"0\"/>", false,
         XML_DOC_UTF8_BOM, true},
        {"empty file", "", L"", L"<read encoding=\"\" length=\"0\"/>", false, 0, true},  // no mark any more
        {"leading blank, valid UTF-8", Bytes(" <r>\xC3\xA9</r>"), L" <r>\u00e9</r>",
         L"<read encoding=\"UTF-8\" length=\"10\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"9\"/>",
         true, 0, true},
        {"leading blank, not UTF-8 (ANSI 1252)", Bytes(" <r>\xC4\xE3\xBA\xC3</r>"), L" <r>\u00c4\u00e3\u00ba\u00c3</r>",
         L"<read encoding=\"\" length=\"12\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"12\"/>",
         true, 0, false},
        {"declared page the platform lacks (gb18030)",
         "<?xml version=\"1.0\" encoding=\"gb18030\"?><r>\xD6\xD0</r>", L"",
         L"<read encoding=\"gb18030\" length=\"49\"/><converted_to encoding=\"UTF-16\" length=\"0\"/>", false, 0,
         false},
        {"declared page the platform lacks (euc-kr, 51949)",
         "<?xml version=\"1.0\" encoding=\"euc-kr\"?><r>\xC7\xD1</r>", L"",
         L"<read encoding=\"euc-kr\" length=\"48\"/><converted_to encoding=\"UTF-16\" length=\"0\"/>", false, 0,
         false},
        {"byte file declaring UTF-16", "<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>", L"",
         L"<read encoding=\"utf-16\" length=\"43\"/><converted_to encoding=\"UTF-16\" length=\"0\"/>", false, 0,
         false},
    };
}

class LoadSave : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(LoadSave, LoadCases)
{
    // The ANSI case reads its bytes in code page 1252.
    ASSERT_EQ(GetACP(), 1252u) << "run with LC_ALL=C.UTF-8";
    int index = 0;
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        CString path;
        path.Format(L"%s\\case%d.xml", m_dir.Path().GetString(), index++);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        CXmlDocument doc;
        doc.SetDocFlags(XML_DOC_UTF16BE_BOM | XML_DOC_UTF16LE_BOM | XML_DOC_UTF8_BOM);  // replaced by the file's
        EXPECT_EQ(doc.Load(path), c.loaded);
        EXPECT_EQ(doc.GetDocumentText(), CString(c.text));
        EXPECT_EQ(doc.GetResultText(), CString(c.result));
        EXPECT_EQ(doc.GetDocFlags() & kMarkFlags, c.markFlags);
        EXPECT_EQ(doc.GetDocFlags() & (XML_DOC_FILE_MODES | XML_DOC_APPEND_FILE), 0u);

        CString copy = path + L".saved";
        EXPECT_TRUE(doc.Save(copy) || doc.GetDocumentText().IsEmpty());
        if (c.keepsBytes) {
            std::string saved;
            ASSERT_TRUE(ReadFileBytes(copy, &saved));
            EXPECT_EQ(saved, c.bytes) << "round trip";
        }
    }
}

// The same bytes as the ANSI case above, read under ANSI code page 936 (LC_ALL=zh_CN.UTF-8).
TEST_F(LoadSave, AnsiCodePage936)
{
    unsigned expected = xmltest::ExpectedAnsiCodePage();
    if (expected != 936)
        GTEST_SKIP() << "run by the test started with LC_ALL=zh_CN.UTF-8";
    ASSERT_EQ(GetACP(), expected);
    CString path = m_dir / L"ansi.xml";
    ASSERT_TRUE(WriteFileBytes(path, Bytes(" <r>\xC4\xE3\xBA\xC3</r>")));
    CXmlDocument doc;
    EXPECT_TRUE(doc.Load(path));
    EXPECT_EQ(doc.GetDocumentText(), CString(L" <r>\u4f60\u597d</r>"));
    EXPECT_EQ(doc.GetResultText(), CString(L"<read encoding=\"\" length=\"12\"/><utf8_detection/>"
                                           L"<converted_to encoding=\"UTF-16\" length=\"10\"/>"));
    // Saved without a declaration it becomes UTF-8, without a mark.
    CString saved = m_dir / L"saved.xml";
    EXPECT_TRUE(doc.Save(saved));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(saved, &bytes));
    EXPECT_EQ(bytes, Bytes(" <r>\xE4\xBD\xA0\xE5\xA5\xBD</r>"));
}

// Under 936 the ANSI page is multi-byte: the cut-character measurement works on it.
TEST(TextConverterAnsiCodePage, TailOnTheAnsiPage)
{
    unsigned expected = xmltest::ExpectedAnsiCodePage();
    if (expected != 936)
        GTEST_SKIP() << "run by the test started with LC_ALL=zh_CN.UTF-8";
    ASSERT_EQ(GetACP(), expected);
    std::string bytes = Bytes("abc\xC4\xE3\xBA");
    CXmlTextConverter converter(L"", bytes.data(), static_cast<int>(bytes.size()));
    int tail = -1;
    EXPECT_TRUE(converter.MeasureIncompleteTail(&tail));
    EXPECT_GE(tail, 1);
}

TEST_F(LoadSave, MissingFileAndFolder)
{
    struct Case {
        CString path;
        int error;
    } cases[] = {
        {m_dir / L"missing.xml", ERROR_FILE_NOT_FOUND},
        {m_dir / L"no-folder\\missing.xml", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        CXmlDocument doc(L"<old/>");
        EXPECT_FALSE(doc.Load(c.path));
        EXPECT_TRUE(doc.GetDocumentText().IsEmpty());
        EXPECT_EQ(doc.GetElementCount(), 1);
        EXPECT_FALSE(doc.FindElement());
        // Only the file's record: file_error with the system's line and the error number.
        CXmlDocument records(doc.GetResultText());
        ASSERT_TRUE(records.FindElement());
        EXPECT_EQ(records.GetNodeName(), CString(L"file_error"));
        CString number;
        number.Format(L"%d", c.error);
        EXPECT_EQ(records.GetAttribute(L"n"), number);
        EXPECT_FALSE(records.GetAttribute(L"msg").IsEmpty());
        EXPECT_EQ(records.GetAttribute(L"msg").FindOneOf(L"\r\n"), -1);
        EXPECT_FALSE(records.FindElement());

        CString text = L"unchanged";
        CString result;
        uint32_t flags = 0x1308;
        EXPECT_FALSE(CXmlDocument::ReadFileText(c.path, text, &result, &flags));
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_EQ(result, doc.GetResultText());
        EXPECT_EQ(flags, 0x1308u);
    }
}

// The lengths of the class are 32-bit: a larger file is refused at Open, before its text is read.
TEST_F(LoadSave, FileTooLargeForThe32BitLengths)
{
    CString path = m_dir / L"large.xml";
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "<r>", 3, &written, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 0x80000000LL + 16;  // sparse: no disk space is used
    bool grown = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(grown);
    CXmlDocument doc;
    EXPECT_FALSE(doc.Load(path));
    EXPECT_TRUE(doc.GetDocumentText().IsEmpty());
    CXmlDocument records(doc.GetResultText());
    ASSERT_TRUE(records.FindElement());
    EXPECT_EQ(records.GetNodeName(), CString(L"file_error"));
    EXPECT_EQ(records.GetAttribute(L"n"), CString(L"223"));
    EXPECT_FALSE(records.FindElement());
    DeleteFileW(path);
}

TEST_F(LoadSave, MarkFlagsFollowTheLastFile)
{
    CString be = m_dir / L"be.xml";
    CString plain = m_dir / L"plain.xml";
    ASSERT_TRUE(WriteFileBytes(be, "\xFE\xFF" + Utf16Be(L"<r/>")));
    ASSERT_TRUE(WriteFileBytes(plain, "<r/>"));
    CXmlDocument doc;
    EXPECT_TRUE(doc.Load(be));
    EXPECT_EQ(doc.GetDocFlags() & kMarkFlags, static_cast<uint32_t>(XML_DOC_UTF16BE_BOM));
    EXPECT_TRUE(doc.Load(plain));
    EXPECT_EQ(doc.GetDocFlags() & kMarkFlags, 0u);
}

// Mode flags of the caller never turn a read into a write (which would empty the file).
TEST_F(LoadSave, ReadFileTextIgnoresWriteModeFlags)
{
    CString path = m_dir / L"keep.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<r>kept</r>"));
    const uint32_t modes[] = {XML_DOC_WRITE_FILE, XML_DOC_APPEND_FILE, XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE};
    for (uint32_t mode : modes) {
        uint32_t flags = mode | XML_DOC_UTF8_BOM;
        CString text;
        EXPECT_TRUE(CXmlDocument::ReadFileText(path, text, nullptr, &flags));
        EXPECT_EQ(text, CString(L"<r>kept</r>"));
        EXPECT_EQ(flags, 0u);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, &bytes));
        EXPECT_EQ(bytes, "<r>kept</r>");
    }
    CXmlDocument doc;
    doc.SetDocFlags(XML_DOC_APPEND_FILE);
    EXPECT_TRUE(doc.Load(path));
    EXPECT_EQ(doc.GetDocumentText(), CString(L"<r>kept</r>"));
    EXPECT_FALSE(doc.Load(m_dir / L"not-made.xml"));
    EXPECT_FALSE(kvxtest::FileExists(m_dir / L"not-made.xml"));
}

// The control's edition refuses Load and Save in the file modes and changes nothing; the
// update program's edition has no file modes, so it loads and saves whatever mode bits are set,
// and writes the whole file (appending is one of the modes).
TEST_F(LoadSave, FileModesOfTheTwoEditions)
{
    const CString path = m_dir / L"doc.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<r>new</r>"));
    const CString out = m_dir / L"out.xml";
    struct Case {
        const char* name;
        XmlEdition edition;
        uint32_t mode;
        bool served;
    } cases[] = {
        {"control, read-file mode", XmlEdition::Current, XML_DOC_READ_FILE, false},
        {"control, write-file mode", XmlEdition::Current, XML_DOC_WRITE_FILE, false},
        {"control, appending", XmlEdition::Current, XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE, false},
        {"control, both modes", XmlEdition::Current, XML_DOC_READ_FILE | XML_DOC_WRITE_FILE, false},
        {"control, no mode", XmlEdition::Current, 0, true},
        {"update, read-file bit", XmlEdition::Update, XML_DOC_READ_FILE, true},
        {"update, write-file bit", XmlEdition::Update, XML_DOC_WRITE_FILE, true},
        {"update, append bits", XmlEdition::Update, XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE, true},
        {"update, both bits", XmlEdition::Update, XML_DOC_READ_FILE | XML_DOC_WRITE_FILE, true},
        {"update, no mode", XmlEdition::Update, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(out, "<old/>"));
        CXmlDocument doc;
        doc.SetEdition(c.edition);
        ASSERT_TRUE(doc.SetDocumentText(L"<r>kept</r>"));
        doc.SetDocFlags(c.mode | XML_DOC_UTF8_BOM);
        std::string bytes;
        if (!c.served) {
            EXPECT_FALSE(doc.Load(path));
            EXPECT_EQ(doc.GetDocumentText(), CString(L"<r>kept</r>"));
            EXPECT_TRUE(doc.GetResultText().IsEmpty());
            EXPECT_FALSE(doc.Save(out));
            EXPECT_TRUE(doc.GetResultText().IsEmpty());
            ASSERT_TRUE(ReadFileBytes(out, &bytes));
            EXPECT_EQ(bytes, "<old/>");
            EXPECT_EQ(doc.GetDocFlags(), c.mode | XML_DOC_UTF8_BOM);
            continue;
        }
        EXPECT_TRUE(doc.Load(path));
        EXPECT_EQ(doc.GetDocumentText(), CString(L"<r>new</r>"));
        EXPECT_EQ(doc.GetResultText(),
                  CString(L"<read encoding=\"UTF-8\" length=\"10\"/><converted_to encoding=\"UTF-16\" length=\"10\"/>"));
        EXPECT_EQ(doc.GetDocFlags() & kMarkFlags, 0u);
        ASSERT_TRUE(doc.FindElement(L"r"));
        EXPECT_EQ(doc.GetText(), CString(L"new"));
        EXPECT_TRUE(doc.Save(out));
        EXPECT_EQ(doc.GetResultText(),
                  CString(L"<converted_from encoding=\"UTF-16\" length=\"10\"/><write encoding=\"UTF-8\" length=\"10\"/>"));
        ASSERT_TRUE(ReadFileBytes(out, &bytes));
        EXPECT_EQ(bytes, "<r>new</r>");
    }
}

TEST_F(LoadSave, SaveRecords)
{
    struct Case {
        const char* name;
        uint32_t flags;
        const wchar_t* text;
        std::string bytes;
        const wchar_t* result;
    } cases[] = {
        {"UTF-8 mark", XML_DOC_UTF8_BOM, L"<r>\u00e9</r>", Bytes("\xEF\xBB\xBF<r>\xC3\xA9</r>"),
         L"<bom/><converted_from encoding=\"UTF-16\" length=\"8\"/><write encoding=\"UTF-8\" length=\"9\"/>"},
        {"UTF-16LE mark", XML_DOC_UTF16LE_BOM, L"<r>\u00e9</r>", "\xFF\xFE" + Utf16Le(L"<r>\u00e9</r>"),
         L"<bom/><write encoding=\"UTF-16LE\" length=\"8\"/>"},
        {"UTF-16BE mark", XML_DOC_UTF16BE_BOM, L"<r>\u00e9</r>", "\xFE\xFF" + Utf16Be(L"<r>\u00e9</r>"),
         L"<bom/><endian_swap/><write encoding=\"UTF-16BE\" length=\"8\"/>"},
        {"no mark, nothing declared", 0, L"<r>\u00e9</r>", Bytes("<r>\xC3\xA9</r>"),
         L"<converted_from encoding=\"UTF-16\" length=\"8\"/><write encoding=\"UTF-8\" length=\"9\"/>"},
        {"declared ISO-8859-7", 0, L"<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?><r>\u03b1</r>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?><r>\xE1</r>",
         L"<converted_from encoding=\"UTF-16\" length=\"51\"/><write encoding=\"ISO-8859-7\" length=\"51\"/>"},
        {"declared, lossy", 0, L"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u4e2d\u00e9</r>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>?\xE9</r>",
         L"<converted_from encoding=\"UTF-16\" length=\"54\"/><conversion_loss/>"
         L"<write encoding=\"windows-1252\" length=\"54\"/>"},
        {"empty text", 0, L"", "", L"<write encoding=\"\" length=\"0\"/>"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString path;
        path.Format(L"%s\\save%d.xml", m_dir.Path().GetString(), index++);
        CXmlDocument doc(c.text);
        doc.SetDocFlags(c.flags);
        EXPECT_TRUE(doc.Save(path));
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, &bytes));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(doc.GetResultText(), CString(c.result));
        EXPECT_EQ(doc.GetDocFlags(), c.flags);
        EXPECT_EQ(doc.GetDocumentText(), CString(c.text));
    }
}

// A text that cannot be converted into the encoding to be written leaves the old file alone.
TEST_F(LoadSave, SaveThatCannotConvertKeepsTheOldFile)
{
    const wchar_t* texts[] = {
        L"<?xml version=\"1.0\" encoding=\"gb18030\"?><r>\u4e2d</r>",  // a page the platform lacks
        L"<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>",              // UTF-16 in a byte file
        L"<?xml version=\"1.0\" encoding=\"x-cp20936\"?><r/>",
    };
    CString path = m_dir / L"old.xml";
    for (const wchar_t* text : texts) {
        ASSERT_TRUE(WriteFileBytes(path, "<old>kept</old>"));
        CXmlDocument doc(text);
        EXPECT_FALSE(doc.Save(path));
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, &bytes));
        EXPECT_EQ(bytes, "<old>kept</old>");
        CXmlDocument records(doc.GetResultText());
        ASSERT_TRUE(records.FindElement());
        EXPECT_EQ(records.GetNodeName(), CString(L"file_error"));
        EXPECT_FALSE(records.GetAttribute(L"n").IsEmpty());
        // The same document with a mark is written as UTF-16.
        doc.SetDocFlags(XML_DOC_UTF16LE_BOM);
        EXPECT_TRUE(doc.Save(path));
        ASSERT_TRUE(ReadFileBytes(path, &bytes));
        EXPECT_EQ(bytes, "\xFF\xFE" + Utf16Le(text));
    }
    // A missing folder is a failed Save too, with the platform's error.
    CXmlDocument doc(L"<r/>");
    EXPECT_FALSE(doc.Save(m_dir / L"no-folder\\x.xml"));
    EXPECT_NE(doc.GetResultText().Find(L"n=\"3\""), -1) << doc.GetResultText().ToUtf8();
}

// A close that fails (the data cannot be flushed: the device is full) is a failed Save.
TEST_F(LoadSave, FailingCloseFailsTheSave)
{
    CXmlDocument doc(L"<r>small enough to stay in the stream's buffer</r>");
    EXPECT_FALSE(doc.Save(L"Z:\\dev\\full"));
    CXmlDocument records(doc.GetResultText());
    bool fileError = false;
    while (records.FindElement()) {
        if (records.GetNodeName() == L"file_error") {
            fileError = true;
            EXPECT_EQ(records.GetAttribute(L"n"), CString(L"112")) << doc.GetResultText().ToUtf8();
        }
    }
    EXPECT_TRUE(fileError) << doc.GetResultText().ToUtf8();
}

TEST_F(LoadSave, WriteFileTextMarksAndAppending)
{
    CString path = m_dir / L"w.txt";
    struct Case {
        uint32_t flags;
        std::string bytes;
    } cases[] = {
        {XML_DOC_UTF8_BOM, Bytes("\xEF\xBB\xBF<a>\xC3\xA9</a>")},
        {XML_DOC_UTF16LE_BOM, "\xFF\xFE" + Utf16Le(L"<a>\u00e9</a>")},
        {XML_DOC_UTF16BE_BOM, "\xFE\xFF" + Utf16Be(L"<a>\u00e9</a>")},
        {0, Bytes("<a>\xC3\xA9</a>")},
    };
    for (const Case& c : cases) {
        uint32_t flags = c.flags;
        CString result;
        EXPECT_TRUE(CXmlDocument::WriteFileText(path, L"<a>\u00e9</a>", &result, &flags));
        EXPECT_EQ(flags, c.flags);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, &bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
    // Appending to a non-empty file writes no mark.
    ASSERT_TRUE(WriteFileBytes(path, "\xEF\xBB\xBF<a/>"));
    uint32_t flags = XML_DOC_UTF8_BOM | XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE;
    CString result;
    EXPECT_TRUE(CXmlDocument::WriteFileText(path, L"<b/>", &result, &flags));
    EXPECT_EQ(flags, static_cast<uint32_t>(XML_DOC_UTF8_BOM));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF<a/><b/>");
    EXPECT_EQ(result.Find(L"<bom/>"), -1);
    // Appending to an empty file does write it.
    ASSERT_TRUE(WriteFileBytes(path, ""));
    flags = XML_DOC_UTF16LE_BOM | XML_DOC_APPEND_FILE | XML_DOC_WRITE_FILE;
    EXPECT_TRUE(CXmlDocument::WriteFileText(path, L"<b/>", &result, &flags));
    ASSERT_TRUE(ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, "\xFF\xFE" + Utf16Le(L"<b/>"));
}

TEST_F(LoadSave, CallerEncoding)
{
    CString path = m_dir / L"e.txt";
    // Writing: a byte file takes the caller's encoding, even over a UTF-8 mark.
    CString encoding = L"windows-1252";
    uint32_t flags = 0;
    EXPECT_TRUE(CXmlDocument::WriteFileText(path, L"caf\u00e9", nullptr, &flags, &encoding));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, Bytes("caf\xE9"));
    // UTF-32 is written as 32-bit units in machine order, four bytes each.
    encoding = L"UTF-32";
    CString result;
    EXPECT_TRUE(CXmlDocument::WriteFileText(path, L"<a/>\xD83D\xDE00", &result, nullptr, &encoding));
    ASSERT_TRUE(ReadFileBytes(path, &bytes));
    EXPECT_EQ(bytes, std::string("<\0\0\0a\0\0\0/\0\0\0>\0\0\0\0\xF6\x01\0", 20));
    EXPECT_EQ(result, CString(L"<converted_from encoding=\"UTF-16\" length=\"6\"/><write encoding=\"UTF-32\" length=\"20\"/>"));
    encoding = L"windows-1252";
    // Reading: the caller forces the encoding of a byte file; a UTF-16 file tells its own.
    ASSERT_TRUE(WriteFileBytes(path, Bytes("\xEF\xBB\xBF" "caf\xE9")));
    CString text;
    EXPECT_TRUE(CXmlDocument::ReadFileText(path, text, nullptr, nullptr, &encoding));
    EXPECT_EQ(text, CString(L"caf\u00e9"));
    ASSERT_TRUE(WriteFileBytes(path, "\xFF\xFE" + Utf16Le(L"x")));
    encoding = L"windows-1252";
    EXPECT_TRUE(CXmlDocument::ReadFileText(path, text, nullptr, nullptr, &encoding));
    EXPECT_EQ(text, CString(L"x"));
    EXPECT_EQ(encoding, CString(L"UTF-16LE"));
    // An empty name receives the encoding known at opening: here the leading '<'.
    ASSERT_TRUE(WriteFileBytes(path, Bytes("<r>\xC3\xA9</r>")));
    encoding.Empty();
    EXPECT_TRUE(CXmlDocument::ReadFileText(path, text, nullptr, nullptr, &encoding));
    EXPECT_EQ(encoding, CString(L"UTF-8"));
}

// Both editions read the same files; they differ where their name tables differ.
TEST_F(LoadSave, EditionsDifferByTheirNameTables)
{
    CString path = m_dir / L"kr.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"euc-kr\"?><r>\xC7\xD1</r>"));
    CXmlDocument update;
    update.SetEdition(XmlEdition::Update);
    EXPECT_TRUE(update.Load(path));  // 949
    EXPECT_EQ(update.GetDocumentText(), CString(L"<?xml version=\"1.0\" encoding=\"euc-kr\"?><r>\ud55c</r>"));
    CXmlDocument control;
    control.SetEdition(XmlEdition::Current);
    EXPECT_FALSE(control.Load(path));  // 51949, which the platform lacks
    EXPECT_TRUE(control.GetDocumentText().IsEmpty());
}

// Language files as the control and the updater read them.
TEST_F(LoadSave, LanguageFiles)
{
    const std::wstring xml = L"<LANGUAGE>\r\n<STATUS_CHANNEL_PLAYING>\u64ad\u653e\u4e2d</STATUS_CHANNEL_PLAYING>\r\n"
                             L"<UPDATE_DLG_CAPTION>Update &amp; more</UPDATE_DLG_CAPTION>\r\n</LANGUAGE>\r\n";
    std::string utf8Bytes = CString(xml.c_str()).ToUtf8();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8", utf8Bytes},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8Bytes},
        {"UTF-16LE with mark", "\xFF\xFE" + Utf16Le(xml)},
        {"UTF-16BE with mark", "\xFE\xFF" + Utf16Be(xml)},
    };
    for (XmlEdition edition : {XmlEdition::Current, XmlEdition::Update}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CString path = m_dir / L"language.xml";
            ASSERT_TRUE(WriteFileBytes(path, c.bytes));
            CXmlDocument doc;
            doc.SetEdition(edition);
            EXPECT_TRUE(doc.Load(path));
            EXPECT_TRUE(doc.FindElement(L"LANGUAGE"));
            EXPECT_TRUE(doc.FindChildElement(L"STATUS_CHANNEL_PLAYING"));
            EXPECT_EQ(doc.GetChildText(), CString(L"\u64ad\u653e\u4e2d"));
            doc.ResetPosition();
            EXPECT_TRUE(doc.FindChildElement(L"UPDATE_DLG_CAPTION"));
            EXPECT_EQ(doc.GetChildText(), CString(L"Update & more"));
        }
    }
    // ASCII stored as 16-bit units without a mark reads as its ASCII text.
    CString path = m_dir / L"ascii16.xml";
    ASSERT_TRUE(WriteFileBytes(path, Utf16Le(L"<LANGUAGE><MENUE_STRETCH>Stretch</MENUE_STRETCH></LANGUAGE>")));
    CXmlDocument doc;
    EXPECT_TRUE(doc.Load(path));
    EXPECT_TRUE(doc.FindChildElement(L"MENUE_STRETCH"));
    EXPECT_EQ(doc.GetChildText(), CString(L"Stretch"));
}

// Files of the sizes around which reading changes (the 1024-byte probe, a file read whole by
// Open's first read below 32 KB and by a read of its own up to 256 KB, a UTF-8 block converted
// in one pass up to 1 MB), with multi-byte
// characters at every offset of the blocks: the text is the platform's conversion of the
// bytes, and the records are those of any file of that kind.
TEST_F(LoadSave, FilesAroundTheReadingSizes)
{
    // 2-, 3- and 4-byte characters between runs of ASCII of other lengths, and one cut sequence.
    const std::string pattern = Bytes("ab\xC3\xA9xyz\xE4\xB8\xAD" "0123456789\xF0\x9F\x98\x80q\xE4\xB8" "c");
    struct Case {
        const char* name;
        size_t size;
        const char* mark;
    } cases[] = {
        {"UTF-8 probe - 1", 1023, "\xEF\xBB\xBF"},
        {"UTF-8 probe", 1024, "\xEF\xBB\xBF"},
        {"UTF-8 probe + 1", 1025, "\xEF\xBB\xBF"},
        {"UTF-8 first read short", 32 * 1024 - 1, "\xEF\xBB\xBF"},
        {"UTF-8 first read full", 32 * 1024, "\xEF\xBB\xBF"},
        {"UTF-8 first read full, one more", 32 * 1024 + 1, "\xEF\xBB\xBF"},
        {"no mark, first read short", 32 * 1024 - 1, ""},
        {"no mark, first read full", 32 * 1024, ""},
        {"UTF-16LE odd, first read short", 32 * 1024 - 1, "\xFF\xFE"},
        {"UTF-16LE, first read full", 32 * 1024, "\xFF\xFE"},
        {"UTF-8 read whole, last", 256 * 1024, "\xEF\xBB\xBF"},
        {"UTF-8 read in two", 256 * 1024 + 1, "\xEF\xBB\xBF"},
        {"UTF-8 one pass, last", 1024 * 1024 + 3, "\xEF\xBB\xBF"},
        {"UTF-8 measured first", 1024 * 1024 + 4, "\xEF\xBB\xBF"},
        {"no mark, read whole", 256 * 1024, ""},
        {"no mark, read in two", 256 * 1024 + 1, ""},
        {"UTF-16LE odd, read whole", 256 * 1024 - 1, "\xFF\xFE"},
        {"UTF-16LE odd, read in two", 256 * 1024 + 1, "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mark = c.mark;
        const bool utf16 = mark == "\xFF\xFE";
        std::string bytes = mark + "<r>";
        while (bytes.size() < c.size)
            bytes += utf16 ? std::string("\xE9\x00\x2D\x4E" "a\x00", 6) : pattern;
        bytes.resize(c.size);
        CString path = m_dir / L"sized.xml";
        ASSERT_TRUE(WriteFileBytes(path, bytes));

        const char* body = bytes.data() + mark.size();
        const int bodyLength = static_cast<int>(bytes.size() - mark.size());
        std::wstring expected;
        CString records = mark.empty() ? L"" : L"<bom/>";
        if (utf16) {
            expected.assign(reinterpret_cast<const wchar_t*>(body), static_cast<size_t>(bodyLength / 2));
            records.AppendFormat(L"<read encoding=\"UTF-16LE\" length=\"%d\"/>", bodyLength / 2);
        } else {
            const int units = MultiByteToWideChar(CP_UTF8, 0, body, bodyLength, nullptr, 0);
            expected.resize(static_cast<size_t>(units));
            MultiByteToWideChar(CP_UTF8, 0, body, bodyLength, &expected[0], units);
            records.AppendFormat(L"<read encoding=\"UTF-8\" length=\"%d\"/>"
                                 L"<converted_to encoding=\"UTF-16\" length=\"%d\"/>", bodyLength, units);
        }
        CString text, result;
        EXPECT_TRUE(CXmlDocument::ReadFileText(path, text, &result));
        EXPECT_TRUE(text == CString(expected)) << "lengths " << text.GetLength() << " " << expected.size();
        EXPECT_EQ(result, records);
    }
}

}  // namespace
