// CXmlTextFile: one text file opened for one read or one write of a document's text.
//
// A local of CXmlDocument::ReadFileText or WriteFileText: made with the document's flags plus
// one mode flag (read 0x10, write 0x20, append 0x40 with write), opened, used once, closed by
// Close and destroyed (the destructor closes a file that is still open). It recognises and
// writes byte-order marks, decides the encoding, converts between the file's encoding and the
// UTF-16 document text, and writes result records of every step into its own result text.
//
// The block-streaming members (ReadMoreText, the keep mark, WriteMarkup) serve a document in
// a streaming file mode; nothing in the system switches a document into one. A file made for
// writing owns the open-tag stack that counts the elements written, for their paths.
#pragma once

#include "framework/CString.h"
#include "xml/XmlDocument.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class CXmlOpenTagStack;

class CXmlTextFile {
public:
    static const int kDefaultBufferSize = 16384;

    CXmlTextFile(uint32_t flags, XmlEdition edition = CXmlDocument::DefaultEdition());
    ~CXmlTextFile();
    CXmlTextFile(const CXmlTextFile&) = delete;
    CXmlTextFile& operator=(const CXmlTextFile&) = delete;

    // Opens in the mode of the flags; reading, it takes the mark or the declared encoding,
    // writing, it writes the mark that the flags name (not when appending to a non-empty file).
    bool Open(const CXmlStringArg& path);
    // Reads the block bytes into buffer, removes NUL units and swaps big-endian units.
    bool ReadBlock(void* buffer);
    // Reads the block bytes and converts them into text (UTF-16).
    bool ReadText(CString& text);
    // Gives back to the file the bytes of a character that the block's end cut.
    bool HoldBackPartialChar(void* block);
    // Writes the units in block: bytes of a converted text, or UTF-16 units (swapped for a
    // big-endian file).
    bool WriteBlock(const void* bytes, const wchar_t* units);
    // Converts length units of text (-1: all) into the file's encoding and writes them.
    bool WriteText(const wchar_t* text, int length = -1);
    // Finds out, without touching the file, whether text converts into the file's encoding;
    // records "file_error" when it does not. Call before Open to keep an old file intact.
    bool CanWriteText(const CString& text);
    // False when no file was open or when closing (flushing) it failed ("file_error").
    bool Close();
    // Records "file_error" for the platform's last error; always false.
    bool ReportFileError();
    bool ReportFileError(DWORD error);
    // Forces the encoding of a byte file, or hands the file's encoding to the caller.
    void ExchangeEncoding(CString* encoding);
    bool IsAtFirstBlock() const;

    // Writing: the encoding that the mark flags name, else the declared one ("UTF-8" when
    // nothing is declared) for a non-empty text.
    void ChooseWriteEncoding(const CString& text);

    // Block streaming.
    void SetStreamText(CString* text) { m_pDocText = text; }
    CString* GetStreamText() const { return m_pDocText; }
    bool ReadMoreText();
    void SetConsumedOffset(int offset) { m_nConsumed = offset; }
    int GetConsumedOffset() const { return m_nConsumed; }
    int GetTrimmedLength() const { return m_nTrimmed; }
    void SetKeepMark(int offset) { m_nKeepMark = offset; }
    CString TakeKeptText();
    bool WriteMarkup(CString& text, int length, bool flush);
    // The writer's open-tag stack; none for a file made for reading.
    CXmlOpenTagStack* GetOpenTagStack() const { return m_pOpenTags.get(); }

    uint32_t GetFlags() const { return m_nFlags; }
    const CString& GetResultText() const { return m_strResult; }
    const CString& GetEncoding() const { return m_strEncoding; }
    int GetFileLength() const { return m_nFileLength; }
    int GetFilePosition() const { return m_nFilePos; }
    int GetUnitSize() const { return m_nUnitSize; }
    int GetUnitsInBlock() const { return m_nUnitsInBlock; }
    int GetBlockBytes() const { return m_nBlockBytes; }
    void SetBlockBytes(int bytes) { m_nBlockBytes = bytes; }
    int GetBufferSize() const { return m_nBufferSize; }
    void SetBufferSize(int bytes) { m_nBufferSize = bytes; }

private:
    bool IsUtf16File() const;
    void AddRecord(const wchar_t* name, const wchar_t* value, uint32_t flags, int number = -1);
    bool Seek(long long offset, int origin);
    bool OpenForReading(const wchar_t* name);
    // Reading: count bytes from the file position into out, from the bytes read ahead first.
    bool FetchBytes(char* out, int count);
    // The steps of a block after its bytes are in buffer: the record, NUL removal, swapping.
    void FinishBlock(void* buffer);

    // A reader holds a handle of the platform and the bytes read at Open from the file's start
    // (its probe, or the whole of a small file); a writer holds a stream of the run-time.
    FILE* m_fp = nullptr;
    HANDLE m_hRead = INVALID_HANDLE_VALUE;
    std::unique_ptr<char[]> m_pAhead;
    int m_nAheadLength = 0;
    long long m_nHandlePos = 0;
    uint32_t m_nFlags;
    int m_nBlockBytes = 0;
    int m_nBufferSize = kDefaultBufferSize;
    int m_nFileLength = 0;
    int m_nFilePos = 0;
    int m_nUnitSize = 1;
    int m_nUnitsInBlock = 0;
    CString m_strResult;
    CString m_strEncoding;
    XmlEdition m_edition;
    // Streaming only: the document text read into, the writer's open tags, the consumed
    // offset, the length cut from the front last, the keep mark and the kept text.
    CString* m_pDocText = nullptr;
    std::unique_ptr<CXmlOpenTagStack> m_pOpenTags;
    int m_nConsumed = 0;
    int m_nTrimmed = 0;
    int m_nKeepMark = -1;
    CString m_strKept;
    bool m_bWritten = false;
};
