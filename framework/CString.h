// CString: the UTF-16 string of all three deliverables.
//
// A value type over std::wstring with the class library's interface: formatting with the C
// run-time's wide conventions (%s is a wide string, %hs an ANSI one), comparison, search, and
// conversion to and from the ANSI code page and UTF-8 at process and wire boundaries.
// Not thread-safe for one object; distinct objects may be used on distinct threads.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

class CString {
public:
    CString() = default;
    CString(const wchar_t* text);                 // null gives an empty string
    CString(const wchar_t* text, int length);
    CString(wchar_t ch, int repeat = 1);
    explicit CString(const char* ansi);           // from the ANSI code page
    CString(const std::wstring& text) : m_str(text) {}
    CString(std::wstring&& text) : m_str(std::move(text)) {}

    // Conversions at the boundaries. A null or empty input gives an empty result.
    static CString FromCodePage(const char* bytes, int length, UINT codePage);
    static CString FromAnsi(const char* bytes, int length = -1) { return FromCodePage(bytes, length, CP_ACP); }
    static CString FromUtf8(const char* bytes, int length = -1) { return FromCodePage(bytes, length, CP_UTF8); }
    std::string ToCodePage(UINT codePage) const;
    std::string ToAnsi() const { return ToCodePage(CP_ACP); }
    std::string ToUtf8() const { return ToCodePage(CP_UTF8); }

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    wchar_t GetAt(int index) const { return m_str[static_cast<size_t>(index)]; }
    void SetAt(int index, wchar_t ch) { m_str[static_cast<size_t>(index)] = ch; }
    wchar_t operator[](int index) const { return GetAt(index); }
    operator const wchar_t*() const { return m_str.c_str(); }
    const wchar_t* GetString() const { return m_str.c_str(); }
    const std::wstring& str() const { return m_str; }

    // Direct access to the characters: GetBuffer(n) gives room for n characters (and the
    // terminator), nulls past the old length; GetBufferSetLength(n) makes the length n and
    // leaves the characters past the old length unset; ReleaseBuffer(-1) takes the length up
    // to the first null.
    wchar_t* GetBuffer(int minLength = 0);
    wchar_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    CString& operator=(const wchar_t* text);
    CString& operator=(wchar_t ch);
    CString& operator+=(const CString& text) { m_str += text.m_str; return *this; }
    CString& operator+=(const wchar_t* text) { if (text) m_str += text; return *this; }
    CString& operator+=(wchar_t ch) { m_str += ch; return *this; }
    void Append(const wchar_t* text, int length) { if (text && length > 0) m_str.append(text, static_cast<size_t>(length)); }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const wchar_t* b) { CString r(a); r += b; return r; }
    friend CString operator+(const wchar_t* a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, wchar_t b) { CString r(a); r += b; return r; }

    int Compare(const wchar_t* text) const;       // ordinal; <0, 0, >0
    int CompareNoCase(const wchar_t* text) const; // case-insensitive in the invariant sense
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
    friend bool operator==(const wchar_t* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
    friend bool operator!=(const wchar_t* a, const CString& b) { return !(b == a); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    // Formatting with the C run-time's wide printf (%s = wide string).
    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);
    void AppendFormat(const wchar_t* format, ...);

    // Search: -1 when not found. start is clamped.
    int Find(wchar_t ch, int start = 0) const;
    int Find(const wchar_t* text, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    int FindOneOf(const wchar_t* chars) const;

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanIncluding(const wchar_t* chars) const;
    CString SpanExcluding(const wchar_t* chars) const;
    // Next token after *start delimited by any of delims; *start becomes -1 at the end.
    CString Tokenize(const wchar_t* delims, int& start) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(const wchar_t* chars);
    CString& TrimLeft(const wchar_t* chars);
    CString& TrimRight(const wchar_t* chars);
    int Replace(const wchar_t* oldText, const wchar_t* newText);
    int Replace(wchar_t oldCh, wchar_t newCh);
    int Remove(wchar_t ch);
    int Insert(int index, const wchar_t* text);
    int Delete(int index, int count = 1);

private:
    std::wstring m_str;
};
