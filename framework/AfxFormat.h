// Checked formatting of printf patterns that come from outside the program, such as the texts
// of a language file: a pattern is formatted only when its conversions take the values given,
// in order, each of its kind, and it asks for a bounded length; otherwise its own text stands.
// What a text may hold at most is its user's to say (maxLength).
#pragma once

#include "framework/CString.h"

#include <initializer_list>

// The kinds of value a checked pattern can be formatted with.
enum class AfxFormatKind { Int, Unsigned, Double, WideString };

// One value of a checked format, with its kind. It refers to a string value without copying,
// so it lives only as long as the call it is written into.
class CFormatArg {
public:
    CFormatArg(int value) : m_kind(AfxFormatKind::Int), m_int(value) {}
    CFormatArg(unsigned value) : m_kind(AfxFormatKind::Unsigned), m_unsigned(value) {}
    CFormatArg(double value) : m_kind(AfxFormatKind::Double), m_double(value) {}
    CFormatArg(const wchar_t* value) : m_kind(AfxFormatKind::WideString), m_text(value ? value : L"") {}
    CFormatArg(const CString& value) : CFormatArg(value.GetString()) {}

    AfxFormatKind Kind() const { return m_kind; }
    // Appends the one conversion spec (from its '%' on) formatted with the value.
    void AppendTo(CString& text, const wchar_t* spec) const;

private:
    AfxFormatKind m_kind;
    union {
        int m_int;
        unsigned m_unsigned;
        double m_double;
        const wchar_t* m_text;
    };
};

// Longest precision of an integer conversion. A 32-bit integer has at most 11 octal digits, and
// the run-time's integer conversion has room for little more than 20: Wine's msvcrt overruns it
// from 23 on.
constexpr int AFX_INT_PRECISION_MAX = 20;

// True when every conversion of pattern takes the next of kinds, in order and all of them, and
// the pattern asks for at most maxLength characters: its own characters outside the conversions
// ("%%" is one) and, for each conversion, the larger of its width and precision; an integer
// conversion's precision is at most AFX_INT_PRECISION_MAX.
// "%%", flags, width and precision digits and the 'l' size are allowed; '*', positional
// arguments, "%n" and every other size or conversion are not. d, i, u, x, X and o take an Int
// or an Unsigned value (both 32 bits, passed alike), f, e, E, g and G a Double, s a WideString.
bool AfxFormatFits(const wchar_t* pattern, std::initializer_list<AfxFormatKind> kinds, int maxLength);

// The pattern formatted with the values when it fits their kinds (AfxFormatFits); else the
// pattern's own text.
CString AfxFormatChecked(const wchar_t* pattern, int maxLength, std::initializer_list<CFormatArg> args);
