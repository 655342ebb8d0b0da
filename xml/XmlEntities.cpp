#include "xml/XmlDocument.h"

#include "xml/XmlNames.h"

#include <climits>

#include "xml/XmlEntityTable.inc"

namespace {

bool IsSpace(wchar_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

wchar_t LowerAscii(wchar_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<wchar_t>(c + ('a' - 'A')) : c; }

// Reads a signed 32-bit number in the given base: leading whitespace and one sign, digits up
// to the first character that is not one, clamped to the 32-bit range.
long long ReadNumber(const wchar_t* s, int base)
{
    while (IsSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    long long value = 0;
    for (;; ++s) {
        int digit;
        wchar_t c = *s;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        if (digit >= base)
            break;
        value = value * base + digit;
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return value;
}

// Code point of a named reference; lowered is the name with ASCII capitals lowered, written
// the name as it stands. 0 when the name is not in the table.
int LookupEntity(const wchar_t* written, const wchar_t* lowered, int length)
{
    const wchar_t* bucket = g_entityBuckets[HashName(lowered, 130)];
    int folded = 0;
    while (*bucket) {
        int len = bucket[0] - '0';
        int code = (bucket[1] - '0') * 1000 + (bucket[2] - '0') * 100 + (bucket[3] - '0') * 10 + (bucket[4] - '0');
        const wchar_t* name = bucket + 5;
        if (len == length) {
            if (CompareNameChars(name, written, len, false) == 0)
                return code;
            if (!folded && CompareNameChars(name, written, len, true) == 0)
                folded = code;
        }
        bucket = name + len;
    }
    return folded;
}

void AppendCodePoint(CString& out, long long value)
{
    if (value >= 1 && value <= 0xFFFF) {
        out += static_cast<wchar_t>(value);
        return;
    }
    unsigned v = static_cast<unsigned>(value - 0x10000) & 0xFFFFF;
    out += static_cast<wchar_t>(0xD800 + (v >> 10));
    out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
}

}  // namespace

CString CXmlDocument::DecodeEntities(const CXmlStringArg& arg, int length, uint32_t flags)
{
    const wchar_t* text = arg.GetString();
    CString out;
    if (!text)
        return out;
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    const bool trim = (flags & (XML_DOC_TRIM | XML_DOC_TRIM_COLLAPSE)) != 0;
    const bool collapse = (flags & XML_DOC_TRIM_COLLAPSE) != 0;
    std::wstring buf;
    buf.reserve(static_cast<size_t>(length));
    enum { kBefore, kContent, kRun } state = kBefore;
    size_t runStart = 0;

    auto content = [&]() {
        if (state == kRun || state == kBefore)
            state = kContent;
    };

    for (int i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c == '&') {
            wchar_t written[10];
            wchar_t lowered[10];
            int n = 0;
            int j = i + 1;
            while (n < 9 && j < length && text[j] != ';' && text[j] < 0x80) {
                written[n] = text[j];
                lowered[n] = LowerAscii(text[j]);
                ++n;
                ++j;
            }
            written[n] = lowered[n] = 0;
            long long value = 0;
            if (j < length && text[j] == ';') {
                if (n > 0 && lowered[0] == '#') {
                    if (n > 1 && lowered[1] == 'x')
                        value = ReadNumber(lowered + 2, 16);
                    else
                        value = ReadNumber(lowered + 1, 10);
                } else {
                    value = LookupEntity(written, lowered, n);
                }
            }
            if (trim)
                content();
            if (value == 0) {
                buf += c;
                continue;
            }
            CString ch;
            AppendCodePoint(ch, value);
            buf += ch.str();
            i = j;
            continue;
        }
        if (trim && IsSpace(c)) {
            if (state == kBefore)
                continue;
            if (state == kContent) {
                state = kRun;
                runStart = buf.size();
                buf += collapse ? L' ' : c;
                continue;
            }
            if (!collapse)
                buf += c;
            continue;
        }
        if (trim)
            content();
        buf += c;
    }
    if (trim && state == kRun)
        buf.resize(runStart);
    out = CString(std::move(buf));
    return out;
}
