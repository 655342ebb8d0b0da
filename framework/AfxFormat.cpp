#include "framework/AfxFormat.h"

#include <vector>

namespace {

enum class Slot { Integer, Double, WideString };

struct Conversion {
    Slot slot;
    long long asked;  // the larger of width and precision
    int length;       // characters from the '%' to the conversion character, both included
};

bool IsFlag(wchar_t c)
{
    return c == L'-' || c == L'+' || c == L' ' || c == L'0' || c == L'#';
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The number of a run of digits, which p then follows; any value past bound reads as a value
// just past it, so that no width wraps round to a small one.
long long ReadCount(const wchar_t*& p, int bound)
{
    long long n = 0;
    for (; IsDigit(*p); ++p) {
        if (n <= bound)
            n = n * 10 + (*p - L'0');
    }
    return n;
}

// The conversion whose '%' is at start (not "%%"); false when a checked pattern may not hold it.
bool ReadConversion(const wchar_t* start, int bound, Conversion& c)
{
    const wchar_t* p = start + 1;
    while (IsFlag(*p))
        ++p;
    const long long width = ReadCount(p, bound);
    long long precision = 0;
    if (*p == L'.') {
        ++p;
        precision = ReadCount(p, bound);
    }
    if (*p == L'l')
        ++p;
    switch (*p) {
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'o':
        c.slot = Slot::Integer;
        break;
    case L'f':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
        c.slot = Slot::Double;
        break;
    case L's':
        c.slot = Slot::WideString;
        break;
    default:
        return false;  // '*', '$', 'n', other sizes and conversions, or the end of the text
    }
    if (c.slot == Slot::Integer && precision > AFX_INT_PRECISION_MAX)
        return false;
    c.asked = width > precision ? width : precision;
    c.length = static_cast<int>(p + 1 - start);
    return true;
}

bool Takes(Slot slot, AfxFormatKind kind)
{
    switch (slot) {
    case Slot::Integer:
        return kind == AfxFormatKind::Int || kind == AfxFormatKind::Unsigned;
    case Slot::Double:
        return kind == AfxFormatKind::Double;
    case Slot::WideString:
        return kind == AfxFormatKind::WideString;
    }
    return false;
}

bool Fits(const wchar_t* pattern, const AfxFormatKind* kinds, size_t count, int maxLength)
{
    if (!pattern)
        return false;
    size_t next = 0;
    long long length = 0;
    for (const wchar_t* p = pattern; *p; ++p) {
        if (*p != L'%' || p[1] == L'%') {  // one character of the pattern's own, "%%" too
            p += *p == L'%';
            if (++length > maxLength)
                return false;
            continue;
        }
        Conversion c;
        if (!ReadConversion(p, maxLength, c))
            return false;
        length += c.asked;
        if (length > maxLength || next == count || !Takes(c.slot, kinds[next]))
            return false;
        ++next;
        p += c.length - 1;
    }
    return next == count;
}

}  // namespace

void CFormatArg::AppendTo(CString& text, const wchar_t* spec) const
{
    switch (m_kind) {
    case AfxFormatKind::Int:
        text.AppendFormat(spec, m_int);
        break;
    case AfxFormatKind::Unsigned:
        text.AppendFormat(spec, m_unsigned);
        break;
    case AfxFormatKind::Double:
        text.AppendFormat(spec, m_double);
        break;
    case AfxFormatKind::WideString:
        text.AppendFormat(spec, m_text);
        break;
    }
}

bool AfxFormatFits(const wchar_t* pattern, std::initializer_list<AfxFormatKind> kinds, int maxLength)
{
    return Fits(pattern, kinds.begin(), kinds.size(), maxLength);
}

CString AfxFormatChecked(const wchar_t* pattern, int maxLength, std::initializer_list<CFormatArg> args)
{
    std::vector<AfxFormatKind> kinds;
    for (const CFormatArg& arg : args)
        kinds.push_back(arg.Kind());
    if (!Fits(pattern, kinds.data(), kinds.size(), maxLength))
        return CString(pattern);
    // Each conversion formatted alone with its own value: the same text as the whole pattern
    // would give, with every value passed as its kind.
    CString text;
    const CFormatArg* arg = args.begin();
    for (const wchar_t* p = pattern; *p;) {
        if (*p != L'%') {
            text += *p++;
        } else if (p[1] == L'%') {
            text += L'%';
            p += 2;
        } else {
            Conversion c;
            ReadConversion(p, maxLength, c);
            (arg++)->AppendTo(text, CString(p, c.length));
            p += c.length;
        }
    }
    return text;
}
