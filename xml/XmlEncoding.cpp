#include "xml/XmlEncoding.h"

#include "xml/XmlNames.h"
#include "xml/XmlUtf8.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

const int kMaxEncodingName = 100;
const int kTailSearchLimit = 40;
const int kTailRoom = 80;

int ReadEntryNumber(const wchar_t* digits, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (digits[i] - L'0');
    return value;
}

}  // namespace

const XmlEncodingNameTable& EncodingNameTable(XmlEdition edition)
{
    return edition == XmlEdition::Update ? g_updateEncodingNames : g_encodingNames;
}

int LookupEncodingName(const XmlEncodingNameTable& table, const wchar_t* name)
{
    if (!name || !*name)
        return XML_CP_ANSI;
    if (wcsncmp(name, L"UTF-32", 6) == 0)
        return XML_CP_UTF32;
    wchar_t lowered[kMaxEncodingName];
    int length = 0;
    for (; name[length]; ++length) {
        if (length >= kMaxEncodingName - 1)
            return -1;
        wchar_t ch = name[length];
        lowered[length] = (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch + (L'a' - L'A')) : ch;
    }
    lowered[length] = 0;
    const wchar_t* entry = table.buckets[HashName(lowered, static_cast<unsigned>(table.bucketCount))];
    while (*entry) {
        int entryLength = ReadEntryNumber(entry, 2);
        const wchar_t* entryName = entry + 7;
        if (entryLength == length && wmemcmp(entryName, lowered, static_cast<size_t>(length)) == 0)
            return ReadEntryNumber(entry + 2, 5);
        entry = entryName + entryLength;
    }
    return -1;
}

int CodePageFromEncodingName(const wchar_t* name, XmlEdition edition)
{
    return LookupEncodingName(EncodingNameTable(edition), name);
}

int CXmlDocument::LookupCodePage(const CXmlStringArg& name)
{
    return CodePageFromEncodingName(name.GetString(), DefaultEdition());
}

bool CodePageRejectsDefaultChar(int codePage)
{
    switch (codePage) {
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:
    case 52936: case 54936: case 65000: case 65001:
        return true;
    default:
        return codePage >= 57002 && codePage <= 57011;
    }
}

bool IsMultiByteCodePage(int codePage)
{
    switch (codePage) {
    case 874: case 932: case 936: case 949: case 950: case 1361:
    case 10001: case 10002: case 10003: case 10008: case 10021:
    case 20000: case 20001: case 20002: case 20003: case 20004:
    case 20833: case 20932: case 20936: case 20949:
    case 50220: case 50221: case 50222: case 50225: case 50227:
    case 50930: case 50931: case 50933: case 50935: case 50937: case 50939:
    case 51932: case 51936: case 51949: case 52936: case 54936:
        return true;
    default:
        return false;
    }
}

// ---- own codecs ----

int CXmlDocument::ReadUtf8Char(const char*& cursor, const char* end)
{
    if (cursor >= end)
        return -1;
    unsigned lead = static_cast<unsigned char>(*cursor++);
    if (lead < 0x80)
        return static_cast<int>(lead);
    int more;
    unsigned value;
    if (!(lead & 0x20)) {
        more = 1;
        value = lead & 0x1F;
    } else if (!(lead & 0x10)) {
        more = 2;
        value = lead & 0x0F;
    } else if (!(lead & 0x08)) {
        more = 3;
        value = lead & 0x07;
    } else {
        return -1;
    }
    for (; more > 0; --more) {
        if (cursor >= end)
            return -1;
        unsigned next = static_cast<unsigned char>(*cursor);
        if (!(next & 0x80))
            return -1;
        value = (value << 6) | (next & 0x3F);
        ++cursor;
    }
    return static_cast<int>(value);
}

int CXmlDocument::ReadUtf16Char(const wchar_t*& cursor, const wchar_t* end)
{
    unsigned first = static_cast<unsigned short>(*cursor++);
    if (first < 0xD800 || first > 0xDFFF)
        return static_cast<int>(first);
    if ((end && cursor >= end) || *cursor == 0)
        return -1;
    unsigned second = static_cast<unsigned short>(*cursor++);
    return static_cast<int>((((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000);
}

void CXmlDocument::AppendUtf8Char(int codePoint, char* out, int& count)
{
    unsigned cp = static_cast<unsigned>(codePoint);
    int length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (out) {
        unsigned char* p = reinterpret_cast<unsigned char*>(out) + count;
        switch (length) {
        case 1:
            p[0] = static_cast<unsigned char>(cp);
            break;
        case 2:
            p[0] = static_cast<unsigned char>(0xC0 | ((cp >> 6) & 0x1F));
            p[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        case 3:
            p[0] = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
            p[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            p[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        default:
            p[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
            p[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            p[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            p[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        }
    }
    count += length;
}

void CXmlDocument::AppendUtf16Char(int codePoint, wchar_t* out, int& count)
{
    unsigned cp = static_cast<unsigned>(codePoint);
    if (cp > 0xFFFF) {
        if (out) {
            out[count] = static_cast<wchar_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            out[count + 1] = static_cast<wchar_t>(0xDC00 | (cp & 0x3FF));
        }
        count += 2;
    } else {
        if (out)
            out[count] = static_cast<wchar_t>(cp);
        count += 1;
    }
}

bool CXmlDocument::IsValidUtf8(const char* bytes, int length, int* multiByteCount, bool* cutAtEnd)
{
    int multi = 0;
    bool cut = false;
    bool valid = true;
    const char* p = bytes;
    const char* end = bytes + (length > 0 ? length : 0);
    while (p < end && *p) {
        if (!(static_cast<unsigned char>(*p) & 0x80)) {
            ++p;
            continue;
        }
        ++multi;
        if (ReadUtf8Char(p, end) == -1) {
            valid = false;
            cut = p == end;
            break;
        }
    }
    if (multiByteCount)
        *multiByteCount = multi;
    if (cutAtEnd)
        *cutAtEnd = cut;
    return valid;
}

int CXmlDocument::ConvertUtf16ToUtf8(char* out, const wchar_t* text, int capacity)
{
    int count = 0;
    if (!text)
        return 0;
    const wchar_t* p = text;
    while (*p) {
        int cp = ReadUtf16Char(p, nullptr);
        if (cp == -1)
            cp = '?';
        if (out && count + 4 > capacity) {
            int needed = 0;
            AppendUtf8Char(cp, nullptr, needed);
            if (count + needed > capacity)
                return count;
        }
        AppendUtf8Char(cp, out, count);
    }
    if (out && count < capacity)
        out[count] = 0;
    return count;
}

int CXmlDocument::ConvertUtf8ToUtf16(wchar_t* out, const char* bytes, int length)
{
    int count = 0;
    const char* p = bytes;
    const char* end = bytes + (length > 0 ? length : 0);
    while (p < end) {
        int cp = ReadUtf8Char(p, end);
        if (cp == 0) {
            if (out)
                out[count] = 0;
            break;
        }
        if (cp == -1)
            cp = '?';
        AppendUtf16Char(cp, out, count);
    }
    return out ? static_cast<int>(p - bytes) : count;
}

// ---- CXmlTextConverter ----

CXmlTextConverter::CXmlTextConverter(const wchar_t* sourceEncoding, const void* source, int sourceLength,
                                     XmlEdition edition)
    : m_strSource(sourceEncoding), m_pSource(source), m_nSourceLength(sourceLength < 0 ? 0 : sourceLength),
      m_edition(edition)
{
}

int CXmlTextConverter::Convert(void* output, const wchar_t* targetEncoding)
{
    if (targetEncoding)
        m_strTarget = targetEncoding;
    int target = CodePageFromEncodingName(m_strTarget, m_edition);
    int source = CodePageFromEncodingName(m_strSource, m_edition);
    if (target == -1)
        target = XML_CP_ANSI;
    if (source == -1)
        source = XML_CP_ANSI;
    m_bConversionLoss = false;
    m_nPlatformError = 0;
    int room = output ? m_nCapacity : 0;
    int count = 0;

    if (source == XML_CP_UTF32) {
        const uint32_t* units = static_cast<const uint32_t*>(m_pSource);
        if (target == XML_CP_UTF8 || target == XML_CP_UTF16) {
            for (int i = 0; i < m_nSourceLength; ++i) {
                int cp = static_cast<int>(units[i]);
                int needed = 0;
                if (target == XML_CP_UTF8)
                    CXmlDocument::AppendUtf8Char(cp, nullptr, needed);
                else
                    CXmlDocument::AppendUtf16Char(cp, nullptr, needed);
                if (output && count + needed > room)
                    break;
                if (target == XML_CP_UTF8)
                    CXmlDocument::AppendUtf8Char(cp, static_cast<char*>(output), count);
                else
                    CXmlDocument::AppendUtf16Char(cp, static_cast<wchar_t*>(output), count);
            }
        }
    } else if (target == XML_CP_UTF32) {
        uint32_t* out = static_cast<uint32_t*>(output);
        if (source == XML_CP_UTF16) {
            const wchar_t* p = static_cast<const wchar_t*>(m_pSource);
            const wchar_t* end = p + m_nSourceLength;
            while (p < end && !(out && count >= room)) {
                int cp = CXmlDocument::ReadUtf16Char(p, end);
                if (out)
                    out[count] = static_cast<uint32_t>(cp == -1 ? '?' : cp);
                ++count;
            }
        } else if (source == XML_CP_UTF8) {
            const char* p = static_cast<const char*>(m_pSource);
            const char* end = p + m_nSourceLength;
            while (p < end && !(out && count >= room)) {
                int cp = CXmlDocument::ReadUtf8Char(p, end);
                if (out)
                    out[count] = static_cast<uint32_t>(cp == -1 ? '?' : cp);
                ++count;
            }
        }
    } else if (source == XML_CP_UTF8 && target == XML_CP_UTF16) {
        count = ConvertUtf8ToUtf16Units(output);
    } else {
        count = ConvertPlatform(source, target, output);
    }
    m_nCapacity = count;
    return count;
}

// UTF-8 to UTF-16 by the own decoder, with the platform conversion's contract: no room (0)
// measures, too little room or a negative one fails with the platform's error.
int CXmlTextConverter::ConvertUtf8ToUtf16Units(void* output)
{
    if (m_nSourceLength <= 0)
        return 0;
    const int room = output ? m_nCapacity : 0;
    if (room < 0) {
        m_nPlatformError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const int n = DecodeUtf8ToUtf16(static_cast<const char*>(m_pSource), m_nSourceLength,
                                    room ? static_cast<wchar_t*>(output) : nullptr, room);
    if (n <= 0) {
        m_nPlatformError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    return n;
}

int CXmlTextConverter::ConvertPlatform(int source, int target, void* output)
{
    int room = output ? m_nCapacity : 0;
    if (m_nSourceLength <= 0)
        return 0;
    BOOL usedDefault = FALSE;
    if (source == XML_CP_UTF16) {
        BOOL* loss = CodePageRejectsDefaultChar(target) ? nullptr : &usedDefault;
        int n = WideCharToMultiByte(static_cast<UINT>(target), 0, static_cast<const wchar_t*>(m_pSource),
                                    m_nSourceLength, static_cast<char*>(output), room, nullptr, loss);
        if (n <= 0)
            m_nPlatformError = GetLastError();
        m_bConversionLoss = usedDefault != FALSE;
        return n > 0 ? n : 0;
    }
    if (target == XML_CP_UTF16) {
        int n = MultiByteToWideChar(static_cast<UINT>(source), 0, static_cast<const char*>(m_pSource),
                                    m_nSourceLength, static_cast<wchar_t*>(output), room);
        if (n <= 0)
            m_nPlatformError = GetLastError();
        return n > 0 ? n : 0;
    }
    std::vector<wchar_t> wide(static_cast<size_t>(m_nSourceLength));
    int units = MultiByteToWideChar(static_cast<UINT>(source), 0, static_cast<const char*>(m_pSource),
                                    m_nSourceLength, wide.data(), m_nSourceLength);
    if (units <= 0) {
        m_nPlatformError = GetLastError();
        return 0;
    }
    BOOL* loss = CodePageRejectsDefaultChar(target) ? nullptr : &usedDefault;
    int n = WideCharToMultiByte(static_cast<UINT>(target), 0, wide.data(), units, static_cast<char*>(output), room,
                                nullptr, loss);
    if (n <= 0)
        m_nPlatformError = GetLastError();
    m_bConversionLoss = usedDefault != FALSE;
    return n > 0 ? n : 0;
}

bool CXmlTextConverter::MeasureIncompleteTail(int* tail)
{
    *tail = 0;
    int page = CodePageFromEncodingName(m_strSource, m_edition);
    if (page == -1)
        page = XML_CP_ANSI;
    if (page == XML_CP_UTF16) {
        if (m_nSourceLength > 0) {
            const wchar_t* end = static_cast<const wchar_t*>(m_pSource) + m_nSourceLength;
            const wchar_t* last = end - 1;
            if (CXmlDocument::ReadUtf16Char(last, end) == -1)
                *tail = 2;
        }
        return true;
    }
    const char* bytes = static_cast<const char*>(m_pSource);
    int length = m_nSourceLength;
    if (page == XML_CP_UTF8) {
        if (length <= 0)
            return true;
        const char* end = bytes + length;
        for (int i = length - 1; i >= 1; --i) {
            const char* p = bytes + i;
            if (CXmlDocument::ReadUtf8Char(p, end) != -1) {
                *tail = static_cast<int>(end - p);
                return true;
            }
        }
        *tail = length;
        return true;
    }
    if (page == XML_CP_ANSI)
        page = static_cast<int>(GetACP());
    if (!IsMultiByteCodePage(page) || length <= 0)
        return true;

    UINT cp = static_cast<UINT>(page);
    std::vector<wchar_t> reference(static_cast<size_t>(length) * 2);
    int refCount = MultiByteToWideChar(cp, 0, bytes, length, reference.data(), length * 2);
    if (refCount < 0)
        refCount = 0;
    wchar_t whole[kTailRoom];
    wchar_t parts[kTailRoom];
    int matches = 0;
    for (int t = 1; t < kTailSearchLimit && t <= length; ++t) {
        const char* tailBytes = bytes + length - t;
        int n = MultiByteToWideChar(cp, 0, tailBytes, t, whole, kTailRoom);
        if (n < 1 || n > refCount ||
            wmemcmp(whole, reference.data() + refCount - n, static_cast<size_t>(n)) != 0)
            continue;
        if (++matches < 3)
            continue;
        for (int j = 1; j < t; ++j) {
            int a = MultiByteToWideChar(cp, 0, tailBytes, j, parts, kTailRoom);
            if (a < 0)
                a = 0;
            if (a >= kTailRoom)
                continue;
            int b = MultiByteToWideChar(cp, 0, tailBytes + j, t - j, parts + a, kTailRoom - a);
            if (b >= 1 && a + b == n && wmemcmp(parts, whole, static_cast<size_t>(n)) == 0) {
                *tail = t - j;
                return true;
            }
        }
    }
    return false;
}
