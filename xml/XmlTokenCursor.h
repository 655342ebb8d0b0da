// CXmlTokenCursor: a scanner over one NUL-terminated wide text, and XmlNodeToken, what it
// reads for one node. Made on the stack by the document for one scan and dropped after it;
// it never reads past the text's NUL and allocates nothing but the records of a node.
#pragma once

#include "framework/CString.h"
#include "xml/XmlDocument.h"
#include "xml/XmlScanCode.h"

#include <cstdint>

class CXmlTextFile;

// Cursor flags besides the document flags it was made with.
enum : uint32_t {
    XML_CURSOR_IGNORE_CASE = 0x8,
    XML_CURSOR_QUOTED = 0x8000,              // FindAttribute's last token was quoted
    XML_CURSOR_UPDATE_EDITION = 0x40000000,  // the update program's rules
};

// Token flags.
enum : uint32_t { XML_TOKEN_EMPTY_ELEMENT = 0x10000 };

struct XmlNodeToken {
    int type = 0;
    int start = 0;
    int length = 0;
    uint32_t flags = 0;
    CString message;  // result records of the syntax errors met in this node
};

class CXmlTokenCursor {
public:
    CXmlTokenCursor(const wchar_t* text, uint32_t flags, CXmlTextFile* file = nullptr);

    void Reset() { m_tokenStart = 0; m_tokenEnd = -1; m_index = 0; }
    int ReadNode(XmlNodeToken& token)
    {
        if (!m_pFile && ReadPlainTag(token))
            return token.type;
        const int type = ReadNodeInText(token);
        return m_pFile ? ReadRestOfNode(token, type) : type;
    }
    bool SkipWhitespace();
    bool NextToken();
    wchar_t NextChar() { return m_text[++m_index]; }
    CString GetTokenText() const { return CString(m_text + m_tokenStart, GetTokenLength()); }
    int GetTokenLength() const { return m_tokenEnd - m_tokenStart + 1; }
    const wchar_t* GetTokenStart() const { return m_text + m_tokenStart; }
    bool TokenEquals(const wchar_t* name) const;
    // NextToken from index, then TokenEquals(name): the same answer, without reading the
    // whole token when the name differs early. The cursor is left anywhere.
    bool TokenAtEquals(int index, const wchar_t* name);
    bool FindAttribute(const wchar_t* name, int n = -1, CString* nameOut = nullptr);
    int SeekTag(int offset);

    int m_tokenStart = 0;
    int m_tokenEnd = -1;
    int m_index = 0;
    const wchar_t* m_text;
    uint32_t m_flags;
    int m_attrStart = 0;
    int m_attrLength = 0;
    CXmlTextFile* m_pFile;

private:
    // A start or end tag that is only a name starting with a letter, read as ReadNodeInText
    // reads it, without the general scan; false (nothing read) for anything else.
    bool ReadPlainTag(XmlNodeToken& token);
    enum Kind { kStartTag, kEndTag, kPI, kComment, kCData, kError, kDecl };
    enum Stop { kClosed, kBeforeLt, kEndOfText };
    bool UpdateEdition() const { return (m_flags & XML_CURSOR_UPDATE_EDITION) != 0; }
    int ReadNodeInText(XmlNodeToken& token);
    int ReadRestOfNode(XmlNodeToken& token, int type);
    Stop Scan(int& i, Kind kind, int nameEnd, uint32_t* tokenFlags);
    int ReadDoctype(int start, int i, XmlNodeToken& token);
    int ReadTagName(int i);
};

// A quick refusal for TokenAtEquals when many tokens are held against one name (the finders'
// walk over siblings): made once for the name, it looks at the first eight units of a token
// only. Case-sensitive, as TokenAtEquals is without XML_CURSOR_IGNORE_CASE.
class CXmlTokenPrefix {
public:
    explicit CXmlTokenPrefix(const wchar_t* name);
    // False only when TokenAtEquals(index, name) is false for the token at text + index;
    // the eight units from there must lie within the text (its NUL included).
    bool MayEqual(const wchar_t* token) const;

private:
    // The name's first units up to the first one that ends a token or a match (at most
    // eight), the rest zero, and a byte mask of those units.
    wchar_t m_units[8] = {};
    unsigned m_mask = 0;
};

// Character classes of the tokenizer.
bool IsXmlWhitespace(wchar_t c);
bool IsXmlNameStart(wchar_t c);
// Length of the tag name that starts at name (up to whitespace, '/', '>' or the NUL), and
// whether that tag name is exactly the length characters of other.
int XmlTagNameLength(const wchar_t* name);
#if KVX_XML_SSE2
// The scans below read the text in whole aligned blocks of eight units, from the block that
// holds their start (the units before the start masked off) up to the block that holds the
// unit they stop at; an aligned block never crosses the end of a memory page, so the reads
// stay within the pages that hold the text. hits gives a byte mask (two bits per unit) of
// the units of one block that may stop the scan; stops confirms one.
template <typename Hits, typename Stops> inline int XmlScanBlocks(const wchar_t* t, int i, Hits hits, Stops stops)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(t + i);
    const uintptr_t skew = at & 15;
    const __m128i* block = reinterpret_cast<const __m128i*>(at - skew);
    unsigned mask = static_cast<unsigned>(hits(_mm_load_si128(block))) & (0xFFFFu << skew);
    for (;;) {
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            const int k = static_cast<int>(reinterpret_cast<const wchar_t*>(block) - t) + static_cast<int>(bit >> 1);
            if (stops(t[k]))
                return k;
            mask &= ~(3u << bit);
        }
        mask = static_cast<unsigned>(hits(_mm_load_si128(++block)));
    }
}
#endif

// Index of the first a, b or NUL at or after i. The text ends with a NUL, so the scan ends.
inline int XmlFindAny(const wchar_t* t, int i, wchar_t a, wchar_t b)
{
#if KVX_XML_SSE2
    if (!(reinterpret_cast<uintptr_t>(t) & 1)) {
        const __m128i va = _mm_set1_epi16(static_cast<short>(a));
        const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
        const __m128i zero = _mm_setzero_si128();
        return XmlScanBlocks(
            t, i,
            [&](__m128i v) {
                return _mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)), _mm_cmpeq_epi16(v, zero)));
            },
            [](wchar_t) { return true; });
    }
#endif
    for (;; ++i) {
        const wchar_t c = t[i];
        if (!c || c == a || c == b)
            return i;
    }
}

// Index of the first '<' or the NUL at or after i.
inline int XmlFindTagStart(const wchar_t* text, int i)
{
    return XmlFindAny(text, i, '<', '<');
}

#if KVX_XML_SSE2
// One bit per unit of the sixteen at p (unaligned) that the test marks; test gives 0xFFFF or
// 0 per unit of a block of eight.
template <typename Test> inline unsigned XmlWindowMask(const wchar_t* p, Test test)
{
    const __m128i a = test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i b = test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
#endif

// XmlFindTagStart where every unit up to t[length] may be read: windows of sixteen units from
// i itself while they lie within, so that a stop near i (the line break and indent between
// tags) takes one window whatever the text's alignment; the block scan for the rest.
inline int XmlFindTagStartWithin(const wchar_t* t, int i, int length)
{
#if KVX_XML_SSE2
    const __m128i lt = _mm_set1_epi16('<');
    const __m128i zero = _mm_setzero_si128();
    for (; length - i >= 15; i += 16) {
        const unsigned mask = XmlWindowMask(
            t + i, [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi16(v, lt), _mm_cmpeq_epi16(v, zero)); });
        if (mask)
            return i + __builtin_ctz(mask);
    }
#endif
    return XmlFindTagStart(t, i);
}

// One test of a bit mask over the units below 64: NUL, tab, line feed, carriage return,
// space, '/' and '>'.
inline bool IsXmlTagNameEnd(wchar_t c)
{
    const uint64_t ends = (1ull << 0) | (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ') |
                          (1ull << '/') | (1ull << '>');
    return static_cast<unsigned>(c) < 64 && ((ends >> static_cast<unsigned>(c)) & 1) != 0;
}

#if KVX_XML_SSE2
// 0xFFFF for each of the eight units in v that may end a tag name: every unit below '0' and
// every '>'. The few of them that do not ('-', '.' and the like) are passed over one by one.
inline __m128i XmlMayEndTagName(__m128i v)
{
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i below = _mm_set1_epi16(static_cast<short>(0x8000 ^ '0'));
    return _mm_or_si128(_mm_cmplt_epi16(_mm_xor_si128(v, flip), below), _mm_cmpeq_epi16(v, _mm_set1_epi16('>')));
}
#endif

// Index of the first unit at or after i that ends a tag name (IsXmlTagNameEnd); the NUL at
// the latest.
inline int XmlFindTagNameEnd(const wchar_t* t, int i)
{
#if KVX_XML_SSE2
    if (!(reinterpret_cast<uintptr_t>(t) & 1))
        return XmlScanBlocks(
            t, i, [](__m128i v) { return _mm_movemask_epi8(XmlMayEndTagName(v)); }, IsXmlTagNameEnd);
#endif
    while (!IsXmlTagNameEnd(t[i]))
        ++i;
    return i;
}

// XmlFindTagNameEnd where every unit up to t[length] may be read: a name that ends within
// sixteen units of i takes one window.
inline int XmlFindTagNameEndWithin(const wchar_t* t, int i, int length)
{
#if KVX_XML_SSE2
    for (; length - i >= 15; i += 16) {
        unsigned mask = XmlWindowMask(t + i, XmlMayEndTagName);
        for (; mask; mask &= mask - 1) {
            const int k = i + __builtin_ctz(mask);
            if (IsXmlTagNameEnd(t[k]))
                return k;
        }
    }
#endif
    return XmlFindTagNameEnd(t, i);
}

// Whether the parser uses the wide scans (AVX2): the processor's answer, asked once.
// SetXmlWideScans lets a test choose (false: the SSE2 ones); it is not for concurrent use.
bool UseXmlWideScans();
void SetXmlWideScans(bool wide);

// The parser's scans over a text whose units up to t[length] may be read: two 16-byte loads per
// window of sixteen units here, one 32-byte load in XmlWideScans. Both give what
// XmlFindTagStart and XmlFindTagNameEnd give.
struct XmlNarrowScans {
    static int FindTagStart(const wchar_t* t, int i, int length) { return XmlFindTagStartWithin(t, i, length); }
    static int FindTagNameEnd(const wchar_t* t, int i, int length) { return XmlFindTagNameEndWithin(t, i, length); }
};

#if KVX_XML_SSE2
// Callable only where UseXmlWideScans() is true; inlined into callers built for AVX2.
struct XmlWideScans {
    __attribute__((target("avx2"))) static int FindTagStart(const wchar_t* t, int i, int length)
    {
        const __m256i lt = _mm256_set1_epi16('<');
        const __m256i zero = _mm256_setzero_si256();
        for (; length - i >= 15; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
            const unsigned mask = static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi16(v, lt), _mm256_cmpeq_epi16(v, zero))));
            if (mask)
                return i + static_cast<int>(__builtin_ctz(mask) >> 1);
        }
        return XmlFindTagStart(t, i);
    }
    __attribute__((target("avx2"))) static int FindTagNameEnd(const wchar_t* t, int i, int length)
    {
        // As XmlFindTagNameEnd: every unit below '0' and every '>' may end the name.
        const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
        const __m256i below = _mm256_set1_epi16(static_cast<short>(0x8000 ^ '0'));
        const __m256i gt = _mm256_set1_epi16('>');
        for (; length - i >= 15; i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
            unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_cmpgt_epi16(below, _mm256_xor_si256(v, flip)), _mm256_cmpeq_epi16(v, gt))));
            while (mask) {
                const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
                const int k = i + static_cast<int>(bit >> 1);
                if (IsXmlTagNameEnd(t[k]))
                    return k;
                mask &= ~(3u << bit);
            }
        }
        return XmlFindTagNameEnd(t, i);
    }
};
#endif

// Whether the count units at a and at b are the same.
inline bool XmlUnitsEqual(const wchar_t* a, const wchar_t* b, int count)
{
    int k = 0;
#if KVX_XML_SSE2
    auto same = [a, b](int at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(x, y)) == 0xFFFF;
    };
    if (count >= 8) {
        for (; k + 8 <= count; k += 8) {
            if (!same(k))
                return false;
        }
        // The last units in one block that overlaps the ones compared.
        return k == count || same(count - 8);
    }
#endif
    for (; k < count; ++k) {
        if (a[k] != b[k])
            return false;
    }
    return true;
}

inline bool XmlTagNameIs(const wchar_t* name, const wchar_t* other, int length)
{
    for (int i = 0; i < length; ++i) {
        if (name[i] != other[i] || !name[i])
            return false;
    }
    return IsXmlTagNameEnd(name[length]);
}

// A start or end tag at t[i] that is only a name starting with a letter: the index past its
// '>', and in name where the name starts (i + 2 for an end tag); 0 for anything else.
inline int XmlPlainTagEnd(const wchar_t* t, int i, int& name)
{
    if (t[i] != '<')
        return 0;
    name = i + 1;
    wchar_t c = t[name];
    if (c == '/')
        c = t[++name];
    if ((static_cast<unsigned>(c) | 0x20) - 'a' > static_cast<unsigned>('z' - 'a'))
        return 0;
    const int n = XmlFindTagNameEnd(t, name + 1);
    return t[n] == '>' ? n + 1 : 0;
}

// A start tag at t[i] whose name starts with a letter and that ends with a '>' right after
// its name or right after the closing quote of its last attribute, each attribute being
// whitespace, a name, '=' and a quoted value that holds no '>': the index past its '>'. The
// cursor reads such a tag up to the same '>', as no empty element, and none of its units but
// the last is a '>'. 0 for anything else. Every unit up to t[length] may be read (-1: only
// up to the text's NUL).
template <class Scans = XmlNarrowScans> inline int XmlQuotedStartTagEnd(const wchar_t* t, int i, int length = -1)
{
    if (t[i] != '<' || (static_cast<unsigned>(t[i + 1]) | 0x20) - 'a' > static_cast<unsigned>('z' - 'a'))
        return 0;
    int n = Scans::FindTagNameEnd(t, i + 2, length);
    if (t[n] == '>')
        return n + 1;
    auto isSpace = [](wchar_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    // Units that end an attribute's name here: NUL, whitespace, quotes, '/', '<', '=' and '>'.
    const uint64_t nameEnds = (1ull << 0) | (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ') |
                              (1ull << '"') | (1ull << '\'') | (1ull << '/') | (1ull << '<') | (1ull << '=') |
                              (1ull << '>');
    while (isSpace(t[n])) {
        int a = n + 1;
        while (isSpace(t[a]))
            ++a;
        int e = a;
        while (static_cast<unsigned>(t[e]) >= 64 || !((nameEnds >> static_cast<unsigned>(t[e])) & 1))
            ++e;
        if (e == a || t[e] != '=')
            return 0;
        const wchar_t quote = t[e + 1];
        if (quote != '"' && quote != '\'')
            return 0;
        const int close = XmlFindAny(t, e + 2, quote, '>');
        if (t[close] != quote)
            return 0;
        n = close + 1;
        if (t[n] == '>')
            return n + 1;
    }
    return 0;
}

inline bool CXmlTokenCursor::ReadPlainTag(XmlNodeToken& token)
{
    int name = 0;
    const int end = XmlPlainTagEnd(m_text, m_index, name);
    if (!end)
        return false;
    token.type = name == m_index + 2 ? XML_NODE_END_TAG : XML_NODE_ELEMENT;
    token.start = m_index;
    token.length = end - m_index;
    token.flags = 0;
    token.message.Empty();
    m_tokenStart = name;
    m_tokenEnd = end - 2;
    m_index = end;
    return true;
}
