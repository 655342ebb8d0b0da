#include "xml/XmlTokenCursor.h"

#include "xml/XmlDocument.h"
#include "xml/XmlNames.h"
#include "xml/XmlTextFile.h"

#include <cstdint>
#include <cstring>

namespace {

enum : unsigned char {
    kWs = 1,         // whitespace
    kNameStart = 2,  // starts a tag name
    kTagNameEnd = 4, // ends a tag name in ReadNode (as the NUL does)
    kTokenEnd = 8,   // ends a token in NextToken
    kAttrEnd = 16,   // ends an attribute name in FindAttribute
    kValueEnd = 32,  // ends an unquoted value in FindAttribute
    kMatchEnd = 64,  // may follow a name that TokenEquals matched
};

struct CharTable {
    unsigned char c[128];
    CharTable()
    {
        for (int i = 0; i < 128; ++i)
            c[i] = 0;
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] |= kNameStart;
        for (int i = 'a'; i <= 'z'; ++i)
            c[i] |= kNameStart;
        c['_'] |= kNameStart;
        c[':'] |= kNameStart;
        for (int i = 0x7B; i < 128; ++i)
            c[i] |= kNameStart;
        for (int ch : {'\t', '\n', '\r', ' '})
            c[ch] |= kWs | kTagNameEnd | kTokenEnd | kAttrEnd | kValueEnd;
        c['/'] |= kTagNameEnd | kTokenEnd | kAttrEnd | kMatchEnd;
        c['>'] |= kTagNameEnd | kTokenEnd | kAttrEnd | kValueEnd;
        for (int ch : {'!', '"', '\'', ';', '<', '=', '?', '\\'})
            c[ch] |= kTokenEnd;
        c['='] |= kAttrEnd | kMatchEnd;
        c['?'] |= kAttrEnd;
        c[0] |= kTagNameEnd | kMatchEnd;
        c[' '] |= kMatchEnd;
        c['['] |= kMatchEnd;
        c[']'] |= kMatchEnd;
    }
};

const CharTable g_chars;

inline bool Is(wchar_t ch, unsigned char cls)
{
    if (ch < 128)
        return (g_chars.c[ch] & cls) != 0;
    return cls == kNameStart;
}

void AddSyntaxRecord(XmlNodeToken& token, const wchar_t* name)
{
    CXmlDocument::AddResultRecord(token.message, name, nullptr, 0, token.start);
}

void AddUnterminatedRecord(XmlNodeToken& token, const wchar_t* kind)
{
    CXmlDocument::AddResultRecord(token.message, L"unterminated_tag_syntax", kind, XML_RESULT_TYPE,
                                  token.start);
}

}  // namespace

bool IsXmlWhitespace(wchar_t c) { return Is(c, kWs); }
bool IsXmlNameStart(wchar_t c) { return Is(c, kNameStart); }

namespace {

bool g_wideScans = [] {
#if KVX_XML_SSE2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}();

}  // namespace

bool UseXmlWideScans()
{
    return g_wideScans;
}

void SetXmlWideScans(bool wide)
{
    g_wideScans = wide;
}

int XmlTagNameLength(const wchar_t* name)
{
    return XmlFindTagNameEnd(name, 0);
}

CXmlTokenCursor::CXmlTokenCursor(const wchar_t* text, uint32_t flags, CXmlTextFile* file)
    : m_text(text ? text : L""), m_flags(flags), m_pFile(file)
{
}

int CXmlTokenCursor::ReadTagName(int i)
{
    return XmlFindTagNameEnd(m_text, i);
}

// Scans from i to the end of a construct. Closed: i is past its '>'. BeforeLt (error nodes
// only): i is on the '<' that ends it. EndOfText: i is on the NUL.
CXmlTokenCursor::Stop CXmlTokenCursor::Scan(int& i, Kind kind, int nameEnd, uint32_t* tokenFlags)
{
    const wchar_t* t = m_text;
    if (kind == kEndTag) {
        i = XmlFindAny(t, i, '>', '>');
        if (!t[i])
            return kEndOfText;
        ++i;
        return kClosed;
    }
    if (kind == kPI || kind == kComment || kind == kCData) {
        const wchar_t* delim = kind == kPI ? L"?>" : kind == kComment ? L"-->" : L"]]>";
        int len = kind == kPI ? 2 : 3;
        for (;; ++i) {
            i = XmlFindAny(t, i, '>', '>');
            if (!t[i])
                return kEndOfText;
            if (i <= len)
                continue;
            bool match = true;
            for (int k = 0; k < len - 1; ++k) {
                if (t[i - (len - 1) + k] != delim[k]) {
                    match = false;
                    break;
                }
            }
            if (match) {
                ++i;
                return kClosed;
            }
        }
    }
    if (kind == kDecl) {
        wchar_t quote = 0;
        for (; t[i]; ++i) {
            wchar_t c = t[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                ++i;
                return kClosed;
            }
        }
        return kEndOfText;
    }

    // Start tags and nodes in error: attribute values are followed far enough to know which
    // '>' closes the tag.
    enum { kNone, kDouble, kSingle, kUnquoted } value = kNone;
    bool pending = false;
    const bool update = UpdateEdition();
    for (;; ++i) {
        wchar_t c = t[i];
        if (!c)
            return kEndOfText;
        if (value == kDouble || value == kSingle) {
            // Nothing inside a quoted value matters but its closing quote.
            const wchar_t quote = value == kDouble ? '"' : '\'';
            if (c != quote) {
                i = XmlFindAny(t, i + 1, quote, quote);
                if (!t[i])
                    return kEndOfText;
            }
            value = kNone;
            continue;
        }
        if (value == kUnquoted) {
            if (Is(c, kWs)) {
                value = kNone;
                continue;
            }
            if (c == '<' && kind == kError)
                return kBeforeLt;
            if (c != '>')
                continue;
        } else {
            if (pending) {
                if (Is(c, kWs))
                    continue;
                pending = false;
                if (c == '"') {
                    value = kDouble;
                    continue;
                }
                if (c == '\'') {
                    value = kSingle;
                    continue;
                }
                if (!update && c != '>' && !(c == '<' && kind == kError)) {
                    value = kUnquoted;
                    continue;
                }
            }
            if (c == '=') {
                if (t[i - 1] != '=')
                    pending = true;
                continue;
            }
            if (c == '<' && kind == kError)
                return kBeforeLt;
            if (c != '>')
                continue;
        }
        // An unquoted '>' closes the tag.
        if (kind == kStartTag && tokenFlags && t[i - 1] == '/') {
            bool empty;
            wchar_t before = i >= 2 ? t[i - 2] : 0;
            bool wsOrQuote = Is(before, kWs) || before == '"' || before == '\'';
            if (update)
                empty = wsOrQuote || i - 1 == nameEnd;
            else
                empty = value != kUnquoted || wsOrQuote;
            if (empty)
                *tokenFlags |= XML_TOKEN_EMPTY_ELEMENT;
        }
        ++i;
        return kClosed;
    }
}

int CXmlTokenCursor::ReadDoctype(int start, int i, XmlNodeToken& token)
{
    const wchar_t* t = m_text;
    for (;;) {
        wchar_t c = t[i];
        if (!c) {
            AddUnterminatedRecord(token, L"document_type");
            m_index = i;
            return XML_NODE_SYNTAX_ERROR;
        }
        if (c == '>') {
            m_index = i + 1;
            return XML_NODE_DOCTYPE;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        // Nested markup.
        Kind kind;
        int j;
        wchar_t c1 = t[i + 1];
        if (!c1) {
            i = i + 1;
            continue;  // the NUL ends the declaration above
        }
        if (c1 == '!') {
            wchar_t c2 = t[i + 2];
            if (!c2) {
                i += 2;
                continue;
            }
            if (c2 == 'A' || c2 == 'E' || c2 == 'N') {
                kind = kDecl;
                j = i + 3;
            } else if (c2 == '-') {
                if (t[i + 3] == '-') {
                    kind = kComment;
                    j = i + 4;
                } else {
                    if (!t[i + 3]) {
                        i += 3;
                        continue;
                    }
                    AddSyntaxRecord(token, L"comment_tag_syntax");
                    kind = kError;
                    j = i + 3;
                }
            } else {
                AddSyntaxRecord(token, L"doctype_tag_syntax");
                kind = kError;
                j = i + 2;
            }
        } else if (c1 == '?') {
            kind = kPI;
            j = ReadTagName(i + 2);
        } else if (c1 == '/') {
            kind = kEndTag;
            j = ReadTagName(i + 2);
        } else if (Is(c1, kNameStart)) {
            kind = kStartTag;
            j = ReadTagName(i + 1);
        } else {
            AddSyntaxRecord(token, L"first_tag_syntax");
            kind = kError;
            j = i + 1;
        }
        uint32_t ignored = 0;
        Stop stop = Scan(j, kind, j, kind == kStartTag ? &ignored : nullptr);
        i = j;
        if (stop == kBeforeLt) {
            m_index = i;
            return XML_NODE_SYNTAX_ERROR;
        }
        // kClosed: the body goes on; kEndOfText: the NUL is handled above.
    }
}

int CXmlTokenCursor::ReadRestOfNode(XmlNodeToken& token, int type)
{
    // Streaming: a node that runs to the end of the text may go on in the file's next block.
    // What lies before the node is read; the file may cut it from the front of the text.
    while (m_pFile->GetStreamText() && !m_text[m_index]) {
        const int start = token.start;
        m_pFile->SetConsumedOffset(start);
        if (!m_pFile->ReadMoreText())
            break;
        const int trimmed = m_pFile->GetTrimmedLength();
        m_text = m_pFile->GetStreamText()->GetString();
        m_index = start - trimmed;
        m_tokenStart -= trimmed;
        m_tokenEnd -= trimmed;
        m_attrStart -= trimmed;
        type = ReadNodeInText(token);
    }
    return type;
}

int CXmlTokenCursor::ReadNodeInText(XmlNodeToken& token)
{
    const wchar_t* t = m_text;
    const int start = m_index;
    token.start = start;
    token.flags = 0;
    token.length = 0;
    token.message.Empty();
    int type = XML_NODE_SYNTAX_ERROR;
    int i = start;
    wchar_t c = t[start];
    if (!c) {
        token.type = 0;
        return XML_NODE_END_OF_TEXT;
    }

    if (c == '<') {
        Kind kind = kError;
        const wchar_t* unterminated = L"tag";
        int nameStart = -1;
        wchar_t c1 = t[start + 1];
        if (!c1) {
            i = start + 1;
            kind = kError;
        } else if (Is(c1, kNameStart)) {
            kind = kStartTag;
            type = XML_NODE_ELEMENT;
            unterminated = L"start_tag";
            nameStart = start + 1;
        } else if (c1 == '/') {
            kind = kEndTag;
            type = XML_NODE_END_TAG;
            unterminated = L"end_tag";
            nameStart = start + 2;
        } else if (c1 == '?') {
            kind = kPI;
            type = XML_NODE_PI;
            unterminated = L"processing_instruction";
            nameStart = start + 2;
        } else if (c1 == '!') {
            wchar_t c2 = t[start + 2];
            if (c2 == '-') {
                wchar_t c3 = t[start + 3];
                if (c3 == '-') {
                    kind = kComment;
                    type = XML_NODE_COMMENT;
                    unterminated = L"comment";
                    i = start + 4;
                } else {
                    if (c3)
                        AddSyntaxRecord(token, L"comment_tag_syntax");
                    i = start + 3;
                }
            } else if (c2 == '[') {
                wchar_t c3 = t[start + 3];
                if (c3 == 'C') {
                    kind = kCData;
                    type = XML_NODE_CDATA;
                    unterminated = L"cdata_section";
                    i = start + 4;
                } else {
                    if (c3)
                        AddSyntaxRecord(token, L"cdata_section_syntax");
                    i = start + 3;
                }
            } else if (c2 == 'D') {
                type = ReadDoctype(start, start + 3, token);
                token.type = type;
                token.length = m_index - start;
                return type;
            } else if (UpdateEdition() && (c2 == 'A' || c2 == 'E' || c2 == 'N')) {
                kind = kDecl;
                type = XML_NODE_DOCTYPE;
                unterminated = L"document_type";
                i = start + 3;
            } else {
                if (c2)
                    AddSyntaxRecord(token, L"exclamation_tag_syntax");
                i = start + 2;
            }
        } else {
            AddSyntaxRecord(token, L"first_tag_syntax");
            i = start + 1;
        }

        int nameEnd = -1;
        if (nameStart >= 0) {
            nameEnd = ReadTagName(nameStart);
            m_tokenStart = nameStart;
            m_tokenEnd = nameEnd - 1;
            i = nameEnd;
        }
        if (kind == kError)
            type = XML_NODE_SYNTAX_ERROR;
        Stop stop;
        if ((kind == kStartTag || kind == kEndTag) && t[i] == '>') {
            // Nothing between the name and the '>' (a name never ends with '/').
            ++i;
            stop = kClosed;
        } else {
            stop = Scan(i, kind, nameEnd, &token.flags);
        }
        if (stop == kEndOfText) {
            AddUnterminatedRecord(token, kind == kError ? L"tag" : unterminated);
            type = XML_NODE_SYNTAX_ERROR;
            token.flags = 0;
        }
        m_index = i;
        token.type = type;
        token.length = i - start;
        return type;
    }

    // Text and whitespace.
    i = start;
    type = XML_NODE_WHITESPACE;
    for (;;) {
        wchar_t ch = t[i];
        if (!ch || ch == '<')
            break;
        ++i;
        if (!Is(ch, kWs)) {
            type = XML_NODE_TEXT;  // the character that made it text does not end it
            break;
        }
    }
    if (type == XML_NODE_TEXT) {
        i = XmlFindAny(t, i, '<', '>');
        if (t[i] == '>')
            ++i;
    }
    m_index = i;
    token.type = type;
    token.length = i - start;
    return type;
}

bool CXmlTokenCursor::SkipWhitespace()
{
    while (Is(m_text[m_index], kWs))
        ++m_index;
    m_tokenStart = m_index;
    m_tokenEnd = m_index - 1;
    return m_text[m_index] != 0;
}

bool CXmlTokenCursor::NextToken()
{
    if (!SkipWhitespace())
        return false;
    int i = m_index;
    if (Is(m_text[i], kTokenEnd)) {
        ++i;
    } else {
        while (m_text[i] && !Is(m_text[i], kTokenEnd))
            ++i;
    }
    m_tokenStart = m_index;
    m_tokenEnd = i - 1;
    m_index = i;
    return true;
}

bool CXmlTokenCursor::TokenEquals(const wchar_t* name) const
{
    if (!name)
        return false;
    int len = GetTokenLength();
    if (len < 0)
        return false;
    const wchar_t* tok = m_text + m_tokenStart;
    // The token holds no NUL, so the comparison stops at the name's end at the latest.
    if (CompareNameChars(tok, name, len, (m_flags & XML_CURSOR_IGNORE_CASE) != 0) != 0)
        return false;
    return Is(name[len], kMatchEnd);
}

bool CXmlTokenCursor::TokenAtEquals(int index, const wchar_t* name)
{
    const wchar_t* t = m_text + index;
    if (name && t[0] && !Is(t[0], kTokenEnd) && !(m_flags & XML_CURSOR_IGNORE_CASE)) {
        // The token runs from t up to its first token-end character or the NUL.
        int i = 0;
        while (t[i] == name[i] && t[i] && !Is(t[i], kTokenEnd))
            ++i;
        if (t[i] && !Is(t[i], kTokenEnd))
            return false;  // the token goes on and differs from the name at i
        return Is(name[i], kMatchEnd);
    }
    m_index = index;
    return NextToken() && TokenEquals(name);
}

CXmlTokenPrefix::CXmlTokenPrefix(const wchar_t* name)
{
    for (int k = 0; name && k < 8; ++k) {
        const wchar_t c = name[k];
        if (!c || Is(c, kTokenEnd) || Is(c, kMatchEnd))
            break;
        m_units[k] = c;
        m_mask |= 3u << (2 * k);
    }
}

bool CXmlTokenPrefix::MayEqual(const wchar_t* token) const
{
    // A token that starts with a unit that ends tokens is read another way by TokenAtEquals.
    if (!token[0] || Is(token[0], kTokenEnd))
        return true;
    // A token that starts like this differs from the name at the first unit where they part:
    // TokenAtEquals compares up to there and finds a name unit that ends no match.
#if KVX_XML_SSE2
    __m128i units;
    std::memcpy(&units, m_units, sizeof units);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(token));
    return (~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, units))) & m_mask) == 0;
#else
    for (int k = 0; k < 8 && (m_mask >> (2 * k)) & 1; ++k) {
        if (token[k] != m_units[k])
            return false;
    }
    return true;
#endif
}

bool CXmlTokenCursor::FindAttribute(const wchar_t* name, int n, CString* nameOut)
{
    const wchar_t* t = m_text;
    bool found = false;
    int foundStart = 0, foundEnd = -1;
    bool afterEquals = false;
    int number = -1;  // the first name token is the tag name or target
    for (;;) {
        int before = m_index;
        if (!SkipWhitespace())
            break;
        int s = m_index;
        wchar_t c = t[s];
        bool quoted = false;
        if (c == '"' || c == '\'') {
            quoted = true;
            m_flags |= XML_CURSOR_QUOTED;
            int e = s + 1;
            while (t[e] && t[e] != c)
                ++e;
            m_tokenStart = s + 1;
            m_tokenEnd = e - 1;
            m_index = t[e] ? e + 1 : e;
        } else {
            m_flags &= ~static_cast<uint32_t>(XML_CURSOR_QUOTED);
            int e = s;
            unsigned char endClass = afterEquals ? kValueEnd : kAttrEnd;
            while (t[e] && !Is(t[e], endClass))
                ++e;
            if (e == s)
                e = s + 1;
            m_tokenStart = s;
            m_tokenEnd = e - 1;
            m_index = e;
        }
        if (quoted || afterEquals) {
            afterEquals = false;
            if (found)
                return true;
            continue;
        }
        if (c == '=') {
            afterEquals = true;
            continue;
        }
        if (c == '>' || c == '/' || c == '?') {
            m_index = before;
            break;
        }
        if (found)
            break;
        int k = number++;
        if (k < 0)
            continue;
        bool match = name ? TokenEquals(name) : k == n;
        if (!match)
            continue;
        m_attrStart = before;
        m_attrLength = s - before;
        if (!name && !nameOut)
            return true;
        if (nameOut)
            *nameOut = GetTokenText();
        found = true;
        foundStart = m_tokenStart;
        foundEnd = m_tokenEnd;
    }
    if (!found)
        return false;
    m_tokenStart = foundStart;
    m_tokenEnd = foundEnd;
    m_index = foundEnd + 1;
    return true;
}

int CXmlTokenCursor::SeekTag(int offset)
{
    m_index = offset;
    int i = offset;
    while (Is(m_text[i], kWs))
        ++i;
    if (m_text[i] == '<' || !m_text[i]) {
        m_index = i;
    } else {
        m_index = offset;
        m_tokenEnd = offset - 1;
    }
    return m_index;
}
