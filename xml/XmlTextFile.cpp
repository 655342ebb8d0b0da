#include "xml/XmlTextFile.h"

#include "xml/XmlEncoding.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlResult.h"
#include "xml/XmlScanCode.h"

#include <windows.h>

#include <share.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

const int kProbeBytes = 1024;
// A file up to this size is read whole by Open.
const int kReadWholeBytes = 256 * 1024;
// Open's first read: a file shorter than this is read whole, and measured, by it alone.
const int kFirstReadBytes = 32 * 1024;
// A UTF-8 block up to this size is converted without measuring first.
const int kOnePassBytes = 1024 * 1024;
const int kMessageRoom = 100;
const uint32_t kModeFlags = XML_DOC_READ_FILE | XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE;
const uint32_t kMarkFlags = XML_DOC_UTF8_BOM | XML_DOC_UTF16LE_BOM | XML_DOC_UTF16BE_BOM;

struct ByteOrderMark {
    const char* bytes;
    int length;
    const wchar_t* encoding;
    uint32_t flag;
};

// Searched in this order, reading and writing.
const ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF", 3, L"UTF-8", XML_DOC_UTF8_BOM},
    {"\xFF\xFE", 2, L"UTF-16LE", XML_DOC_UTF16LE_BOM},
    {"\xFE\xFF", 2, L"UTF-16BE", XML_DOC_UTF16BE_BOM},
};

const ByteOrderMark* MarkOfFlags(uint32_t flags)
{
    for (const ByteOrderMark& mark : kMarks) {
        if (flags & mark.flag)
            return &mark;
    }
    return nullptr;
}

// Room for count units plus a hundredth, within the 32-bit lengths of the text.
int WithSlack(int count)
{
    long long room = static_cast<long long>(count) + count / 100;
    return room > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(room);
}

// Index of the first 0 unit of the count units at p, or count; a block of 16 bytes at a time.
template <typename Unit> int FirstZero(const Unit* p, int count)
{
    int i = 0;
#if KVX_XML_SSE2
    const int perBlock = static_cast<int>(16 / sizeof(Unit));
    const __m128i zero = _mm_setzero_si128();
    for (; count - i >= perBlock; i += perBlock) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit = sizeof(Unit) == 1 ? _mm_cmpeq_epi8(v, zero) : _mm_cmpeq_epi16(v, zero);
        if (_mm_movemask_epi8(hit))
            break;
    }
#endif
    while (i < count && p[i])
        ++i;
    return i;
}

bool IsUtf32(const CString& encoding, XmlEdition edition)
{
    return CodePageFromEncodingName(encoding, edition) == XML_CP_UTF32;
}

}  // namespace

CXmlTextFile::CXmlTextFile(uint32_t flags, XmlEdition edition) : m_nFlags(flags), m_edition(edition)
{
    if (flags & XML_DOC_WRITE_FILE)
        m_pOpenTags.reset(new CXmlOpenTagStack((flags & XML_DOC_IGNORE_CASE) != 0));
}

CXmlTextFile::~CXmlTextFile()
{
    if (m_fp)
        fclose(m_fp);
    if (m_hRead != INVALID_HANDLE_VALUE)
        CloseHandle(m_hRead);
}

bool CXmlTextFile::IsUtf16File() const
{
    return m_nUnitSize == 2;
}

void CXmlTextFile::AddRecord(const wchar_t* name, const wchar_t* value, uint32_t flags, int number)
{
    CXmlDocument::AddResultRecord(m_strResult, name, value, flags, number);
}

bool CXmlTextFile::Seek(long long offset, int origin)
{
    return _fseeki64(m_fp, offset, origin) == 0;
}

bool CXmlTextFile::Open(const CXmlStringArg& path)
{
    m_strResult.Empty();
    if (m_fp) {
        fclose(m_fp);
        m_fp = nullptr;
    }
    if (m_hRead != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hRead);
        m_hRead = INVALID_HANDLE_VALUE;
    }
    m_pAhead.reset();
    m_nAheadLength = 0;
    m_nHandlePos = 0;
    m_nUnitSize = 1;
    m_nFileLength = 0;
    const wchar_t* name = path.GetString();
    if (m_nFlags & XML_DOC_READ_FILE)
        return OpenForReading(name ? name : L"");

    const wchar_t* mode = (m_nFlags & XML_DOC_APPEND_FILE) ? L"ab" : (m_nFlags & XML_DOC_WRITE_FILE) ? L"wb" : L"rb";
    SetLastError(0);
    m_fp = _wfsopen(name ? name : L"", mode, _SH_DENYNO);
    if (!m_fp) {
        DWORD error = GetLastError();
        return ReportFileError(error ? error : ERROR_FILE_NOT_FOUND);
    }
    int markLength = 0;
    bool marked = false;
    auto fail = [this]() {
        DWORD error = GetLastError();
        fclose(m_fp);
        m_fp = nullptr;
        return ReportFileError(error);
    };
    if (m_nFlags & XML_DOC_WRITE_FILE) {
        // Lengths and offsets are 32-bit: a larger file is refused before anything is written.
        if (m_nFlags & XML_DOC_APPEND_FILE) {
            if (!Seek(0, SEEK_END))
                return fail();
            long long length = _ftelli64(m_fp);
            if (length < 0)
                return fail();
            if (length > INT_MAX) {
                SetLastError(ERROR_FILE_TOO_LARGE);
                return fail();
            }
            m_nFileLength = static_cast<int>(length);
        }
        if (const ByteOrderMark* mark = MarkOfFlags(m_nFlags)) {
            m_strEncoding = mark->encoding;
            if (mark->length == 2)
                m_nUnitSize = 2;
            if (m_nFileLength == 0) {
                if (fwrite(mark->bytes, static_cast<size_t>(mark->length), 1, m_fp) != 1)
                    return fail();
                markLength = mark->length;
                marked = true;
            }
        }
    }
    m_nFilePos = (m_nFlags & XML_DOC_APPEND_FILE) ? m_nFileLength : markLength;
    if (marked)
        AddRecord(L"bom", nullptr, 0);
    return true;
}

bool CXmlTextFile::OpenForReading(const wchar_t* name)
{
    m_hRead = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hRead == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return ReportFileError(error ? error : ERROR_FILE_NOT_FOUND);
    }
    auto fail = [this](DWORD error) {
        CloseHandle(m_hRead);
        m_hRead = INVALID_HANDLE_VALUE;
        m_pAhead.reset();
        m_nAheadLength = 0;
        return ReportFileError(error);
    };
    // The first read asks for more than most files hold: a file it reads short is read whole
    // and measured by it. Any other file is measured, and read again from its start.
    m_pAhead.reset(new char[static_cast<size_t>(kFirstReadBytes) + 4]);
    DWORD got = 0;
    const BOOL first = ReadFile(m_hRead, m_pAhead.get(), static_cast<DWORD>(kFirstReadBytes), &got, nullptr);
    const bool whole = first && got < static_cast<DWORD>(kFirstReadBytes);
    if (!whole) {
        // Lengths and offsets are 32-bit: a larger file is refused before the rest is read.
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_hRead, &size))
            return fail(GetLastError());
        if (size.QuadPart > INT_MAX)
            return fail(ERROR_FILE_TOO_LARGE);
        m_nFileLength = static_cast<int>(size.QuadPart);
        LARGE_INTEGER start = {};
        if (got && !SetFilePointerEx(m_hRead, start, nullptr, FILE_BEGIN))
            return fail(GetLastError());
        got = 0;
    } else {
        m_nFileLength = static_cast<int>(got);
    }
    // The mark flags describe this file, an empty one too.
    m_nFlags &= ~kMarkFlags;
    int markLength = 0;
    bool marked = false;
    const int probeLength = m_nFileLength < kProbeBytes ? m_nFileLength : kProbeBytes;
    if (probeLength > 0) {
        if (!whole) {
            // A small file is read whole now; the rest of a larger one when its block is read.
            // When the whole file cannot be read, the probe alone still may be.
            const int ahead = m_nFileLength <= kReadWholeBytes ? m_nFileLength : probeLength;
            m_pAhead.reset(new char[static_cast<size_t>(ahead) + 4]);
            BOOL ok = ReadFile(m_hRead, m_pAhead.get(), static_cast<DWORD>(ahead), &got, nullptr);
            if (!ok && ahead > probeLength) {
                LARGE_INTEGER start = {};
                got = 0;
                ok = SetFilePointerEx(m_hRead, start, nullptr, FILE_BEGIN) &&
                     ReadFile(m_hRead, m_pAhead.get(), static_cast<DWORD>(probeLength), &got, nullptr);
            }
            if (!ok || got < static_cast<DWORD>(probeLength)) {
                DWORD error = ok ? 0 : GetLastError();
                return fail(error ? error : ERROR_HANDLE_EOF);
            }
        }
        m_nAheadLength = static_cast<int>(got);
        m_nHandlePos = got;
        const char* probe = m_pAhead.get();
        for (const ByteOrderMark& mark : kMarks) {
            if (probeLength >= mark.length && memcmp(probe, mark.bytes, static_cast<size_t>(mark.length)) == 0) {
                m_nFlags |= mark.flag;
                m_strEncoding = mark.encoding;
                if (mark.length == 2)
                    m_nUnitSize = 2;
                markLength = mark.length;
                marked = true;
                break;
            }
        }
        if (!marked) {
            CXmlTextConverter converter(L"UTF-8", probe, probeLength, m_edition);
            int units = converter.Convert(nullptr, L"UTF-16");
            std::vector<wchar_t> text(static_cast<size_t>(units) + 1);
            units = converter.Convert(text.data());
            text[static_cast<size_t>(units)] = 0;
            m_strEncoding = CXmlDocument::FindDeclaredEncoding(text.data(), m_edition);
            if (m_strEncoding.IsEmpty() && probe[0] == '<')
                m_strEncoding = L"UTF-8";
        }
    }
    m_nFilePos = markLength;
    if (marked)
        AddRecord(L"bom", nullptr, 0);
    return true;
}

bool CXmlTextFile::FetchBytes(char* out, int count)
{
    int done = 0;
    if (m_nFilePos >= 0 && m_nFilePos < m_nAheadLength) {
        done = m_nAheadLength - m_nFilePos < count ? m_nAheadLength - m_nFilePos : count;
        memcpy(out, m_pAhead.get() + m_nFilePos, static_cast<size_t>(done));
    }
    if (done == count)
        return true;
    SetLastError(0);
    if (m_hRead == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const long long at = static_cast<long long>(m_nFilePos) + done;
    if (at != m_nHandlePos) {
        LARGE_INTEGER to;
        to.QuadPart = at;
        if (!SetFilePointerEx(m_hRead, to, nullptr, FILE_BEGIN))
            return false;
        m_nHandlePos = at;
    }
    DWORD got = 0;
    const BOOL ok = ReadFile(m_hRead, out + done, static_cast<DWORD>(count - done), &got, nullptr);
    m_nHandlePos += got;
    return ok && got == static_cast<DWORD>(count - done);
}

bool CXmlTextFile::ReadBlock(void* buffer)
{
    m_nUnitsInBlock = m_nBlockBytes / m_nUnitSize;
    if (m_nBlockBytes > 0 && !FetchBytes(static_cast<char*>(buffer), m_nBlockBytes)) {
        DWORD error = GetLastError();
        return ReportFileError(error ? error : ERROR_HANDLE_EOF);
    }
    FinishBlock(buffer);
    return true;
}

void CXmlTextFile::FinishBlock(void* buffer)
{
    m_nFilePos += m_nBlockBytes;
    AddRecord(L"read", m_strEncoding, XML_RESULT_ENCODING | XML_RESULT_LENGTH, m_nUnitsInBlock);

    int removed = 0;
    if (m_nUnitSize == 2) {
        wchar_t* units = static_cast<wchar_t*>(buffer);
        int kept = FirstZero(units, m_nUnitsInBlock);
        for (int i = kept; i < m_nUnitsInBlock; ++i) {
            if (units[i])
                units[kept++] = units[i];
        }
        removed = m_nUnitsInBlock - kept;
    } else {
        char* bytes = static_cast<char*>(buffer);
        int kept = FirstZero(bytes, m_nUnitsInBlock);
        for (int i = kept; i < m_nUnitsInBlock; ++i) {
            if (bytes[i])
                bytes[kept++] = bytes[i];
        }
        removed = m_nUnitsInBlock - kept;
    }
    if (removed) {
        AddRecord(L"nulls_removed", nullptr, XML_RESULT_COUNT, removed);
        m_nUnitsInBlock -= removed;
    }
    if (m_nUnitSize == 2 && (m_nFlags & XML_DOC_UTF16BE_BOM)) {
        wchar_t* units = static_cast<wchar_t*>(buffer);
        for (int i = 0; i < m_nUnitsInBlock; ++i) {
            unsigned u = static_cast<unsigned short>(units[i]);
            units[i] = static_cast<wchar_t>(((u & 0xFF) << 8) | (u >> 8));
        }
        AddRecord(L"endian_swap", nullptr, 0);
    }
}

bool CXmlTextFile::ReadText(CString& text)
{
    m_strResult.Empty();
    if (m_nBlockBytes <= 0) {
        AddRecord(L"read", m_strEncoding, XML_RESULT_ENCODING | XML_RESULT_LENGTH, 0);
        return true;
    }
    int remaining = m_nFileLength - m_nFilePos;
    if (remaining < 0)
        remaining = 0;
    bool moreFollow = true;
    if (m_nBlockBytes >= remaining) {
        m_nBlockBytes = remaining;
        moreFollow = false;
    }

    if (IsUtf16File()) {
        // Room for every byte of the block: an odd last byte is read, then dropped.
        int units = (m_nBlockBytes + 1) / 2;
        wchar_t* buffer = text.GetBufferSetLength(WithSlack(units));
        bool ok = ReadBlock(buffer);
        if (ok && moreFollow)
            HoldBackPartialChar(buffer);
        text.ReleaseBuffer(ok ? m_nUnitsInBlock : 0);
        return ok;
    }

    // The last block of a file read whole at Open is taken where it lies.
    std::vector<char> spare;
    char* block;
    if (!moreFollow && m_nFilePos >= 0 && m_nBlockBytes <= m_nAheadLength - m_nFilePos) {
        block = m_pAhead.get() + m_nFilePos;
        m_nUnitsInBlock = m_nBlockBytes;
        FinishBlock(block);
    } else {
        spare.resize(static_cast<size_t>(m_nBlockBytes) + 4);
        block = spare.data();
        if (!ReadBlock(block)) {
            text.Empty();
            return false;
        }
    }
    if (m_strEncoding.IsEmpty()) {
        bool cut = false;
        bool valid = CXmlDocument::IsValidUtf8(block, m_nUnitsInBlock, nullptr, &cut);
        if (valid || (cut && moreFollow)) {
            m_strEncoding = L"UTF-8";
            AddRecord(L"read", m_strEncoding, XML_RESULT_UPDATE | XML_RESULT_ENCODING);
        }
        AddRecord(L"utf8_detection", nullptr, 0);
    }
    if (moreFollow)
        HoldBackPartialChar(block);
    // A byte file read as UTF-32 decodes its whole 32-bit units.
    int sourceUnits = IsUtf32(m_strEncoding, m_edition) ? m_nUnitsInBlock / 4 : m_nUnitsInBlock;
    CXmlTextConverter converter(m_strEncoding, block, sourceUnits, m_edition);
    int count;
    if (sourceUnits <= kOnePassBytes && CodePageFromEncodingName(m_strEncoding, m_edition) == XML_CP_UTF8) {
        // UTF-8 gives at most one unit per byte: a block of moderate size is converted in one
        // pass, into room for a unit per byte.
        wchar_t* buffer = text.GetBufferSetLength(WithSlack(sourceUnits));
        converter.SetCapacity(sourceUnits);
        count = converter.Convert(buffer, L"UTF-16");
    } else {
        count = converter.Convert(nullptr, L"UTF-16");
        wchar_t* buffer = text.GetBufferSetLength(WithSlack(count));
        count = converter.Convert(buffer);
    }
    text.ReleaseBuffer(count);
    AddRecord(L"converted_to", L"UTF-16", XML_RESULT_ENCODING | XML_RESULT_LENGTH, count);
    return true;
}

bool CXmlTextFile::HoldBackPartialChar(void* block)
{
    // The units of a UTF-16 file are in machine order by now, whatever its mark.
    CXmlTextConverter converter(IsUtf16File() ? CString(L"UTF-16") : m_strEncoding, block, m_nUnitsInBlock,
                                m_edition);
    int tail = 0;
    if (!converter.MeasureIncompleteTail(&tail)) {
        AddRecord(L"truncation_error", m_strEncoding.IsEmpty() ? L"ANSI" : m_strEncoding.GetString(),
                  XML_RESULT_ENCODING);
        return true;
    }
    if (tail > 0) {
        // The handle is placed again when the next block is read.
        m_nFilePos -= tail;
        m_nBlockBytes -= tail;
        m_nUnitsInBlock -= tail / m_nUnitSize;
        AddRecord(L"read", nullptr, XML_RESULT_UPDATE | XML_RESULT_LENGTH, m_nUnitsInBlock);
    }
    return true;
}

bool CXmlTextFile::WriteBlock(const void* bytes, const wchar_t* units)
{
    m_nBlockBytes = m_nUnitsInBlock * m_nUnitSize;
    const void* data = bytes ? bytes : static_cast<const void*>(units);
    std::vector<wchar_t> swapped;
    if (!bytes && units && m_nUnitSize == 2 && (m_nFlags & XML_DOC_UTF16BE_BOM)) {
        swapped.assign(units, units + m_nUnitsInBlock);
        for (wchar_t& unit : swapped) {
            unsigned u = static_cast<unsigned short>(unit);
            unit = static_cast<wchar_t>(((u & 0xFF) << 8) | (u >> 8));
        }
        data = swapped.data();
        AddRecord(L"endian_swap", nullptr, 0);
    }
    SetLastError(0);
    if (!m_fp || !data || m_nBlockBytes <= 0 || fwrite(data, static_cast<size_t>(m_nBlockBytes), 1, m_fp) != 1) {
        DWORD error = GetLastError();
        return ReportFileError(error ? error : ERROR_WRITE_FAULT);
    }
    m_nFilePos += m_nBlockBytes;
    AddRecord(L"write", m_strEncoding, XML_RESULT_ENCODING | XML_RESULT_LENGTH, m_nUnitsInBlock);
    return true;
}

bool CXmlTextFile::WriteText(const wchar_t* text, int length)
{
    m_strResult.Empty();
    if (!text)
        text = L"";
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    if (length == 0) {
        AddRecord(L"write", m_strEncoding, XML_RESULT_ENCODING | XML_RESULT_LENGTH, 0);
        return true;
    }
    if (IsUtf16File()) {
        m_nUnitsInBlock = length;
        return WriteBlock(nullptr, text);
    }
    CXmlTextConverter converter(L"UTF-16", text, length, m_edition);
    int count = converter.Convert(nullptr, m_strEncoding);
    if (count <= 0) {
        DWORD error = converter.GetPlatformError();
        return ReportFileError(error ? error : ERROR_NO_UNICODE_TRANSLATION);
    }
    // The UTF-32 codec counts 32-bit units; the block counts bytes.
    int unitBytes = IsUtf32(m_strEncoding, m_edition) ? 4 : 1;
    if (count > INT_MAX / unitBytes)
        return ReportFileError(ERROR_ARITHMETIC_OVERFLOW);
    std::vector<char> buffer(static_cast<size_t>(count) * static_cast<size_t>(unitBytes));
    count = converter.Convert(buffer.data());
    AddRecord(L"converted_from", L"UTF-16", XML_RESULT_ENCODING | XML_RESULT_LENGTH, length);
    if (converter.HasConversionLoss())
        AddRecord(L"conversion_loss", nullptr, 0);
    m_nUnitsInBlock = count * unitBytes;
    return WriteBlock(buffer.data(), nullptr);
}

bool CXmlTextFile::CanWriteText(const CString& text)
{
    if (text.IsEmpty() || IsUtf16File())
        return true;
    CXmlTextConverter converter(L"UTF-16", text.GetString(), text.GetLength(), m_edition);
    int count = converter.Convert(nullptr, m_strEncoding);
    if (count <= 0) {
        DWORD error = converter.GetPlatformError();
        return ReportFileError(error ? error : ERROR_NO_UNICODE_TRANSLATION);
    }
    if (IsUtf32(m_strEncoding, m_edition) && count > INT_MAX / 4)
        return ReportFileError(ERROR_ARITHMETIC_OVERFLOW);
    return true;
}

void CXmlTextFile::ChooseWriteEncoding(const CString& text)
{
    if (const ByteOrderMark* mark = MarkOfFlags(m_nFlags)) {
        m_strEncoding = mark->encoding;
        m_nUnitSize = mark->length == 2 ? 2 : 1;
    } else if (!text.IsEmpty()) {
        m_strEncoding = CXmlDocument::FindDeclaredEncoding(text, m_edition);
        if (m_strEncoding.IsEmpty())
            m_strEncoding = L"UTF-8";
    }
}

bool CXmlTextFile::Close()
{
    if (m_hRead != INVALID_HANDLE_VALUE) {
        bool closed = CloseHandle(m_hRead) != FALSE;
        DWORD error = closed ? 0 : GetLastError();
        m_hRead = INVALID_HANDLE_VALUE;
        m_pAhead.reset();
        m_nAheadLength = 0;
        if (!closed)
            ReportFileError(error ? error : ERROR_INVALID_HANDLE);
        m_nFlags &= ~kModeFlags;
        return closed;
    }
    if (!m_fp)
        return false;
    // The run-time's close does not always report a flush that failed: flush first.
    SetLastError(0);
    bool closed = !(m_nFlags & (XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE)) || fflush(m_fp) == 0;
    DWORD error = GetLastError();
    if (fclose(m_fp) != 0 && closed) {
        closed = false;
        error = GetLastError();
    }
    m_fp = nullptr;
    if (!closed)
        ReportFileError(error ? error : ERROR_WRITE_FAULT);
    m_nFlags &= ~kModeFlags;
    return closed;
}

bool CXmlTextFile::ReportFileError()
{
    return ReportFileError(GetLastError());
}

bool CXmlTextFile::ReportFileError(DWORD error)
{
    wchar_t message[kMessageRoom];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  message, kMessageRoom, nullptr);
    if (length == 0 || length >= static_cast<DWORD>(kMessageRoom))
        length = 0;
    message[length] = 0;
    CString line(message);
    int cut = line.FindOneOf(L"\r\n");
    if (cut >= 0)
        line = line.Left(cut);
    AddRecord(L"file_error", line, XML_RESULT_MSG | XML_RESULT_N, static_cast<int>(error));
    return false;
}

void CXmlTextFile::ExchangeEncoding(CString* encoding)
{
    if (!encoding || *encoding == m_strEncoding)
        return;
    if (m_nUnitSize == 1 && !encoding->IsEmpty())
        m_strEncoding = *encoding;
    else
        *encoding = m_strEncoding;
}

bool CXmlTextFile::IsAtFirstBlock() const
{
    if (m_nFlags & XML_DOC_READ_FILE)
        return m_nFilePos < m_nBlockBytes + 5;
    return m_nFilePos < 5;
}

bool CXmlTextFile::ReadMoreText()
{
    m_nTrimmed = 0;
    if (!m_pDocText || m_hRead == INVALID_HANDLE_VALUE || m_nFilePos >= m_nFileLength)
        return false;
    CString& text = *m_pDocText;
    int length = text.GetLength();
    int consumed = m_nConsumed < 0 ? 0 : m_nConsumed > length ? length : m_nConsumed;
    if (m_nKeepMark >= 0) {
        if (m_nKeepMark < consumed)
            m_strKept += text.Mid(m_nKeepMark, consumed - m_nKeepMark);
        m_nKeepMark = 0;
    }
    int unconsumed = length - consumed;
    if (unconsumed > length / 2 && m_nBufferSize <= INT_MAX / 2)
        m_nBufferSize *= 2;
    ReplaceStringRange(text, 0, consumed, CXmlStringArg());
    m_nTrimmed = consumed;
    int block = m_nBufferSize - unconsumed;
    if (block < 0)
        block = 0;
    m_nBlockBytes = (block & ~3) + 4;
    CString more;
    bool ok = ReadText(more);
    text += more;
    m_nConsumed = 0;
    return ok;
}

CString CXmlTextFile::TakeKeptText()
{
    CString kept = m_strKept;
    m_strKept.Empty();
    m_nKeepMark = -1;
    return kept;
}

bool CXmlTextFile::WriteMarkup(CString& text, int length, bool flush)
{
    if (length < 0 || length > text.GetLength())
        length = text.GetLength();
    if (!m_bWritten && m_strEncoding.IsEmpty() && !text.IsEmpty()) {
        m_strEncoding = CXmlDocument::FindDeclaredEncoding(text, m_edition);
        if (m_strEncoding.IsEmpty())
            m_strEncoding = L"UTF-8";
    }
    bool ok = WriteText(text.GetString(), length);
    m_bWritten = true;
    ReplaceStringRange(text, 0, length, CXmlStringArg());
    if (flush && m_fp) {
        SetLastError(0);
        if (fflush(m_fp) != 0) {
            DWORD error = GetLastError();
            ok = ReportFileError(error ? error : ERROR_WRITE_FAULT);
        }
    }
    return ok;
}
