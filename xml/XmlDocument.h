// CXmlDocument: one XML (or HTML-like) document held as a single UTF-16 string and indexed by
// a table of element records that hold only offsets, lengths and links into that string.
//
// A document belongs to one thread at a time; nothing is locked. It is created by its user
// (the control's and the updater's language lookups make one per lookup), parsed at once
// (empty), and frees its table and saved positions when it is destroyed. Operations report
// with booleans, counts and empty strings and throw nothing of their own; details of loads
// and parses go as result records into the result text. A string argument may lie in the
// document's own text or result text: every method reads it as it was when the call began.
//
// Two editions are built from these sources: the control's (current) and the update
// program's (older tokenizer and path rules, plus RestartLevel). The edition of a document
// is chosen at construction from the build's default (kvx_xml: current, kvx_xml_update:
// update) and may be changed per document with SetEdition.
#pragma once

#include "framework/CString.h"

#include <cstdint>

class CXmlElementTable;
class CXmlPositionMapSet;
class CXmlTextFile;
class CXmlTokenCursor;
class CXmlPathCursor;
class CXmlOpenTagStack;
struct XmlElementRecord;

// Document flags.
constexpr uint32_t XML_DOC_UTF16LE_BOM = 0x1;
constexpr uint32_t XML_DOC_UTF8_BOM = 0x4;
constexpr uint32_t XML_DOC_IGNORE_CASE = 0x8;
constexpr uint32_t XML_DOC_READ_FILE = 0x10;
constexpr uint32_t XML_DOC_WRITE_FILE = 0x20;
constexpr uint32_t XML_DOC_APPEND_FILE = 0x40;
constexpr uint32_t XML_DOC_UTF16BE_BOM = 0x80;
constexpr uint32_t XML_DOC_TRIM = 0x100;
constexpr uint32_t XML_DOC_TRIM_COLLAPSE = 0x200;
constexpr uint32_t XML_DOC_FILE_MODES = XML_DOC_READ_FILE | XML_DOC_WRITE_FILE;

// Node types: ReadNode's result, FindNextNode's result and mask, the position's node type.
constexpr int XML_NODE_END_TAG = 0;  // tokenizer; as a position node type: no current node
constexpr int XML_NODE_ELEMENT = 1;
constexpr int XML_NODE_TEXT = 2;
constexpr int XML_NODE_WHITESPACE = 4;
constexpr int XML_NODE_CDATA = 8;
constexpr int XML_NODE_PI = 16;
constexpr int XML_NODE_COMMENT = 32;
constexpr int XML_NODE_DOCTYPE = 64;
constexpr int XML_NODE_LONE_END_TAG = 128;
constexpr int XML_NODE_ERROR = 0x8000;
constexpr int XML_NODE_SYNTAX_ERROR = -1;  // tokenizer
constexpr int XML_NODE_END_OF_TEXT = -2;  // tokenizer

// Node flags of the editing operations.
constexpr uint32_t XML_NODE_FLAG_CDATA = 0x1;
constexpr uint32_t XML_NODE_FLAG_NO_BREAKS = 0x2;
constexpr uint32_t XML_NODE_FLAG_SPACE_EMPTY = 0x4;
constexpr uint32_t XML_NODE_FLAG_KEEP_REFS = 0x8;
constexpr uint32_t XML_NODE_FLAG_START_TAG_ONLY = 0x10;
constexpr uint32_t XML_NODE_FLAG_ATTRIBUTE = 0x100;
constexpr uint32_t XML_NODE_FLAG_REPLACE_CONTENT = 0x1000;
constexpr uint32_t XML_NODE_FLAG_BEFORE = 0x2000;
constexpr uint32_t XML_NODE_FLAG_CHILD = 0x4000;

// Result-record flags of AddResultRecord: which attribute names the text and the number get.
constexpr uint32_t XML_RESULT_COUNT = 0x1;  // number as "count"
constexpr uint32_t XML_RESULT_TYPE = 0x2;  // text as "type"
constexpr uint32_t XML_RESULT_N = 0x4;  // number as "n"
constexpr uint32_t XML_RESULT_ENCODING = 0x8;  // text as "encoding"
constexpr uint32_t XML_RESULT_LENGTH = 0x10;  // number as "length"
constexpr uint32_t XML_RESULT_UPDATE = 0x20;  // update the first record of that name
constexpr uint32_t XML_RESULT_MSG = 0x40;  // text as "msg"

// Which rules a document follows.
enum class XmlEdition { Current, Update };

// A string argument: a plain wide string (possibly null) or a CString, taken without copying.
class CXmlStringArg {
public:
    CXmlStringArg(const wchar_t* text = nullptr) : m_text(text) {}
    CXmlStringArg(const CString& text) : m_text(text.GetString()) {}
    const wchar_t* GetString() const { return m_text; }

private:
    const wchar_t* m_text;
};

// One insertion: on the way in the node the markup goes next to (length 0: none), on the way
// out where the markup (without added line breaks) lies and the text actually inserted.
struct XmlInsertRequest {
    explicit XmlInsertRequest(uint32_t flags = 0) : nodeFlags(flags) {}
    int nodeType = 0;
    int offset = 0;
    int length = 0;
    uint32_t nodeFlags;
    CString markup;
};

class CXmlDocument {
public:
    CXmlDocument();
    explicit CXmlDocument(const CXmlStringArg& text);
    ~CXmlDocument();
    // Copies are deep: text, position, records and saved positions (XmlCopy.cpp).
    CXmlDocument(const CXmlDocument& other);
    CXmlDocument& operator=(const CXmlDocument& other);

    // Edition: the build's default, which every new document takes.
    static XmlEdition DefaultEdition();
    XmlEdition GetEdition() const { return m_edition; }
    void SetEdition(XmlEdition edition) { m_edition = edition; }

    // Text and parse.
    const CString& GetDocumentText() const { return m_strDoc; }
    const CString& GetResultText() const { return m_strResult; }
    bool SetDocumentText(const CXmlStringArg& text);
    bool SetDocumentText(const CString& text) { return SetDocumentText(CXmlStringArg(text)); }
    bool SetDocumentText(const wchar_t* text) { return SetDocumentText(CXmlStringArg(text)); }
    // The same, taking over the string's characters instead of copying them.
    bool SetDocumentText(CString&& text);
    bool ParseDocument();
    bool IsWellFormed() const;

    uint32_t GetDocFlags() const { return m_nDocFlags; }
    void SetDocFlags(uint32_t flags) { m_nDocFlags = flags; }

    // Position.
    void ResetPosition() { SetPosition(0, 0, 0); }
    void RestartLevel();                      // update edition: before the first element, parent kept
    int GetParentIndex() const { return m_iPosParent; }
    int GetCurrentIndex() const { return m_iPos; }
    int GetChildIndex() const { return m_iPosChild; }
    int GetNodeType() const { return m_nNodeType; }
    int GetNodeOffset() const { return m_nNodeOffset; }
    int GetNodeLength() const { return m_nNodeLength; }

    // Navigation.
    bool FindElement(const CXmlStringArg& path = CXmlStringArg());
    bool FindChildElement(const CXmlStringArg& path = CXmlStringArg());
    int FindNextNode(int typeMask = 0);
    bool EnterElement();
    bool LeaveElement();

    // Reading.
    CString GetElementNameAt(int index) const;
    CString GetElementPathAt(int index) const;
    CString GetNodeName() const;
    CString GetTextAt(int index) const;
    CString GetText() const { return GetTextAt(m_iPos); }
    CString GetChildText() const { return GetTextAt(m_iPosChild); }
    CString GetContentMarkupAt(int index) const;
    CString GetAttributeAt(int index, const CXmlStringArg& name) const;
    CString GetAttribute(const CXmlStringArg& name) const { return GetAttributeAt(m_iPos, name); }
    bool GetAttributeByIndex(int n, CString* name, CString* value) const;
    CString GetAttributeName(int n) const;

    // Element records, read-only: the number handed out (next unused) and a copy of one
    // record; false for an index that is out of range.
    int GetElementCount() const { return m_iPosFree; }
    bool GetElementRecord(int index, XmlElementRecord* record) const;
    int GetElementCapacity() const;

    // Entities.
    static CString DecodeEntities(const CXmlStringArg& text, int length = -1, uint32_t flags = 0);

    // Result records: appends (or, with XML_RESULT_UPDATE, updates) one record; number and
    // number2 are -1 when not given. Writes nothing once the text holds 1000 characters.
    static void AddResultRecord(CString& result, const wchar_t* name, const wchar_t* value,
                                uint32_t flags, int number = -1, int number2 = -1);
    // Appends records written elsewhere (a node's or a file's), keeping the same bound.
    static void AppendResultRecords(CString& result, const CString& records);

    // Files and encodings
    // Load reads a file into the document (mark, declared encoding, leading '<' or the UTF-8
    // test, else the ANSI code page) and parses it; Save writes the text back in the encoding
    // that the mark flags or the declaration name. Both refuse in the file modes.
    bool Load(const CXmlStringArg& path);
    bool Save(const CXmlStringArg& path);
    // result, flags and encoding may be null; flags receive the mark flags of the file.
    static bool ReadFileText(const CXmlStringArg& path, CString& text, CString* result = nullptr,
                             uint32_t* flags = nullptr, CString* encoding = nullptr,
                             XmlEdition edition = DefaultEdition());
    static bool WriteFileText(const CXmlStringArg& path, const CString& text, CString* result = nullptr,
                              uint32_t* flags = nullptr, CString* encoding = nullptr,
                              XmlEdition edition = DefaultEdition());
    static int LookupCodePage(const CXmlStringArg& name);
    static CString FindDeclaredEncoding(const CXmlStringArg& text, XmlEdition edition = DefaultEdition());
    // Own codecs: -1 for an invalid or cut sequence; the Append functions only count when
    // out is null.
    static int ReadUtf8Char(const char*& cursor, const char* end);
    static int ReadUtf16Char(const wchar_t*& cursor, const wchar_t* end);
    static void AppendUtf8Char(int codePoint, char* out, int& count);
    static void AppendUtf16Char(int codePoint, wchar_t* out, int& count);
    static bool IsValidUtf8(const char* bytes, int length, int* multiByteCount, bool* cutAtEnd);
    static int ConvertUtf16ToUtf8(char* out, const wchar_t* text, int capacity);
    static int ConvertUtf8ToUtf16(wchar_t* out, const char* bytes, int length);
    // One line of English for the records of the result text (or of any records text).
    CString DescribeResult() const { return DescribeResultText(m_strResult); }
    static CString DescribeResultText(const CString& records);

    // ---- Editing, escaping and saved positions (XmlEdit.cpp, XmlEscape.cpp,
    // XmlSavedPositions.cpp). Edits refuse with false and leave the document unchanged. ----
    static CString EncodeEntities(const CXmlStringArg& text, uint32_t flags = 0);
    static CString EncodeCData(const wchar_t* text);
    static bool BuildNodeMarkup(CString& out, int nodeType, const wchar_t* text);

    bool AddElement(const CXmlStringArg& name, const CXmlStringArg& value = CXmlStringArg(), uint32_t flags = 0)
    {
        return DoAddElement(name, value, flags);
    }
    bool SetAttribute(const CXmlStringArg& name, const CXmlStringArg& value, uint32_t flags = 0)
    {
        return SetAttributeAt(m_iPos, name, value, flags);
    }
    bool SetAttribute(const CXmlStringArg& name, int value, uint32_t flags = 0)
    {
        return SetAttributeAt(m_iPos, name, value, flags);
    }
    bool RemoveElement();
    bool RemoveChildElement();
    bool RemoveNode();

    bool DoAddElement(const CXmlStringArg& name, const CXmlStringArg& value, uint32_t flags);
    bool DoAddElement(const CXmlStringArg& name, int value, uint32_t flags);
    bool DoAddNode(int nodeType, const CXmlStringArg& text, uint32_t flags);
    bool DoAddMarkup(const CXmlStringArg& markup, uint32_t flags);
    bool SetTextAt(int index, const CXmlStringArg& text, uint32_t flags = 0);
    bool SetTextAt(int index, int value);
    bool SetAttributeAt(int index, const CXmlStringArg& name, const CXmlStringArg& value, uint32_t flags = 0);
    bool SetAttributeAt(int index, const CXmlStringArg& name, int value, uint32_t flags = 0);
    bool SetContentMarkup(const CXmlStringArg& markup);
    CString GetElementMarkupAt(int index) const;

    // Saved positions; map numbers run from 0 to kMaxPositionMap.
    static const int kMaxPositionMap = 1023;
    bool SavePosition(const CXmlStringArg& name, int map = 0);
    bool RestorePosition(const CXmlStringArg& name, int map = 0);
    bool SetPositionMapSize(int buckets, int map = 0);

private:
    int InsertMarkup(int parent, int& after, XmlInsertRequest& request);
    void ReplaceDocumentText(int offset, int count, const CXmlStringArg& text);
    void ShiftOffsets(int index, int delta, bool skipChildren);
    void ShiftNodeOffsets(int parent, int before, int delta);
    void LinkElement(int parent, int sibling, int element);
    int UnlinkElement(int index);
    int ReleaseElement(int index);
    int ReleaseElementTree(int index);
    int DoRemoveElement(int index);
    void DoRemoveNode(int parent, int& current, int& type, int& offset, int& length);
    int ParseMarkupUnder(int level, const CString& markup, int& temp);
    void PruneSavedPositions();
    // ---- end of editing section ----

public:
    // ---- Write-file mode (XmlEditWrite.cpp) ----
    // The owner opens file with XML_DOC_WRITE_FILE (and XML_DOC_APPEND_FILE to append) and
    // hands it over: the document takes the write mode, adds markup as usual and writes the
    // text before each insertion point out once the text outgrows the file's buffer size and
    // the string's room; the table keeps only the element added last. EndWriteFile writes the
    // rest, flushes, leaves the mode and empties the document; the file stays the owner's,
    // who closes it. The file's open-tag stack counts the elements written, so that
    // GetElementPathAt gives the path of the one added last.
    bool BeginWriteFile(CXmlTextFile* file);
    bool EndWriteFile();

private:
    int LinkStreamedElement(int parent, int sibling, int element);
    void LinkAsOnlyElement(int parent, int sibling, int element);
    bool StreamOutNeeded(int newLength) const;
    void StreamOut(int length);
    void CountStreamedMarkup(int parent, int offset, int length, bool endTagsOnly = false);
    bool AddStreamedMarkup(int parent, int after, const XmlInsertRequest& request, int first, int temp,
                           int spanStart, int delta, bool result);
    // ---- end of write-file section ----

private:
    void InitMembers();
    void SetPosition(int parent, int current, int child);
    int GetParentAt(int index) const;
    int AllocateElement();
    bool ReserveElements(int n);
    XmlElementRecord& Record(int index) const;
    bool IsLiveElement(int index) const;
    bool InFileMode(uint32_t modes) const;
    // The document flags that Load and Save hand to the file.
    uint32_t FileFlags() const;
    uint32_t CursorFlags() const;
    uint32_t DecodeFlags() const;
    bool PlaceOnTag(CXmlTokenCursor& cursor, int index) const;
    static void FormatToBuffer(wchar_t* buffer, int size, const wchar_t* format, int value);
    void CloseUnended(int parent, CXmlOpenTagStack& stack, int keepDepth, int offset2);

    int ParseChildren(int parent, CXmlTokenCursor& cursor, int textLength);
    int AddParsedElement(int parent, int start, int end, int level);
    int ParsePlainTags(const wchar_t* t, int length, int i, int& open, int& chained, int& first, int levelBase);
    // ParsePlainTags with the scans of Scans; the wide scans' copy is built for AVX2.
    template <class Scans>
    int ParsePlainTagsWith(const wchar_t* t, int length, int i, int& open, int& chained, int& first, int levelBase);
    int ParsePlainTagsWide(const wchar_t* t, int length, int i, int& open, int& chained, int& first, int levelBase);
    int FindElementFrom(int parent, int after, CXmlPathCursor& path) const;
    bool FindElementImpl(const CXmlStringArg& path);

    CString m_strDoc;
    CString m_strResult;
    int m_iPosParent = 0;
    int m_iPos = 0;
    int m_iPosChild = 0;
    int m_iPosFree = 1;
    int m_iPosDeleted = 0;
    int m_nNodeType = 0;
    int m_nNodeOffset = 0;
    int m_nNodeLength = 0;
    uint32_t m_nDocFlags = 0;
    CXmlTextFile* m_pFile = nullptr;
    CXmlPositionMapSet* m_pSavedPosMaps = nullptr;
    CXmlElementTable* m_pElemTable = nullptr;
    XmlEdition m_edition;
};
