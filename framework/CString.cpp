#include "framework/CString.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

const wchar_t kWhiteSpace[] = L" \t\r\n\v\f";

bool Contains(const wchar_t* chars, wchar_t ch)
{
    return chars && ch && wcschr(chars, ch) != nullptr;
}

}  // namespace

CString::CString(const wchar_t* text)
{
    if (text)
        m_str = text;
}

CString::CString(const wchar_t* text, int length)
{
    if (text && length > 0)
        m_str.assign(text, static_cast<size_t>(length));
}

CString::CString(wchar_t ch, int repeat)
{
    if (repeat > 0)
        m_str.assign(static_cast<size_t>(repeat), ch);
}

CString::CString(const char* ansi) : CString(FromAnsi(ansi)) {}

CString CString::FromCodePage(const char* bytes, int length, UINT codePage)
{
    CString result;
    if (!bytes)
        return result;
    if (length < 0)
        length = static_cast<int>(strlen(bytes));
    if (length == 0)
        return result;
    int needed = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    if (needed <= 0)
        return result;
    result.m_str.resize(static_cast<size_t>(needed));
    MultiByteToWideChar(codePage, 0, bytes, length, &result.m_str[0], needed);
    return result;
}

std::string CString::ToCodePage(UINT codePage) const
{
    std::string result;
    if (m_str.empty())
        return result;
    int length = GetLength();
    int needed = WideCharToMultiByte(codePage, 0, m_str.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return result;
    result.resize(static_cast<size_t>(needed));
    WideCharToMultiByte(codePage, 0, m_str.data(), length, &result[0], needed, nullptr, nullptr);
    return result;
}

wchar_t* CString::GetBuffer(int minLength)
{
    if (minLength > GetLength())
        m_str.resize(static_cast<size_t>(minLength));
    return &m_str[0];
}

wchar_t* CString::GetBufferSetLength(int length)
{
    // The characters past the old length are the caller's to write: not filled first, which
    // for a long text would touch every page twice.
    m_str.resize_and_overwrite(static_cast<size_t>(length < 0 ? 0 : length), [](wchar_t*, size_t n) { return n; });
    return &m_str[0];
}

void CString::ReleaseBuffer(int newLength)
{
    if (newLength < 0)
        newLength = static_cast<int>(wcsnlen(m_str.c_str(), m_str.size()));
    if (newLength > GetLength())
        newLength = GetLength();
    m_str.resize(static_cast<size_t>(newLength));
}

CString& CString::operator=(const wchar_t* text)
{
    if (!text)
        m_str.clear();
    else if (text < m_str.c_str() || text > m_str.c_str() + m_str.size())
        m_str = text;
    else
        m_str = std::wstring(text);  // text points into this string
    return *this;
}

CString& CString::operator=(wchar_t ch)
{
    m_str.assign(1, ch);
    return *this;
}

int CString::Compare(const wchar_t* text) const
{
    return wcscmp(m_str.c_str(), text ? text : L"");
}

int CString::CompareNoCase(const wchar_t* text) const
{
    return _wcsicmp(m_str.c_str(), text ? text : L"");
}

void CString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const wchar_t* format, va_list args)
{
    m_str.clear();
    if (!format)
        return;
    va_list sizing;
    va_copy(sizing, args);
    // The msvcrt functions (not the C99 ones) keep %s meaning a wide string here.
    int needed = _vscwprintf(format, sizing);
    va_end(sizing);
    if (needed <= 0)
        return;
    std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 1);
    int written = _vsnwprintf(buffer.data(), buffer.size(), format, args);
    if (written > 0)
        m_str.assign(buffer.data(), static_cast<size_t>(written < needed ? written : needed));
}

void CString::AppendFormat(const wchar_t* format, ...)
{
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    m_str += tail.m_str;
}

int CString::Find(wchar_t ch, int start) const
{
    if (start < 0)
        start = 0;
    size_t at = m_str.find(ch, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const wchar_t* text, int start) const
{
    if (!text || start > GetLength())
        return -1;
    if (start < 0)
        start = 0;
    size_t at = m_str.find(text, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const
{
    size_t at = m_str.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const wchar_t* chars) const
{
    if (!chars)
        return -1;
    size_t at = m_str.find_first_of(chars);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    if (count >= GetLength())
        return *this;
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (count <= 0 || first >= GetLength())
        return CString();
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const wchar_t* chars) const
{
    size_t n = 0;
    while (n < m_str.size() && Contains(chars, m_str[n]))
        ++n;
    return CString(m_str.substr(0, n));
}

CString CString::SpanExcluding(const wchar_t* chars) const
{
    size_t n = 0;
    while (n < m_str.size() && !Contains(chars, m_str[n]))
        ++n;
    return CString(m_str.substr(0, n));
}

CString CString::Tokenize(const wchar_t* delims, int& start) const
{
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    size_t from = static_cast<size_t>(start);
    while (from < m_str.size() && Contains(delims, m_str[from]))
        ++from;
    if (from >= m_str.size()) {
        start = -1;
        return CString();
    }
    size_t to = from;
    while (to < m_str.size() && !Contains(delims, m_str[to]))
        ++to;
    start = static_cast<int>(to < m_str.size() ? to + 1 : to);
    return CString(m_str.substr(from, to - from));
}

CString& CString::MakeUpper()
{
    if (!m_str.empty())
        CharUpperBuffW(&m_str[0], static_cast<DWORD>(m_str.size()));
    return *this;
}

CString& CString::MakeLower()
{
    if (!m_str.empty())
        CharLowerBuffW(&m_str[0], static_cast<DWORD>(m_str.size()));
    return *this;
}

CString& CString::Trim() { return Trim(kWhiteSpace); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }

CString& CString::Trim(const wchar_t* chars)
{
    TrimRight(chars);
    return TrimLeft(chars);
}

CString& CString::TrimLeft(const wchar_t* chars)
{
    size_t n = 0;
    while (n < m_str.size() && Contains(chars, m_str[n]))
        ++n;
    m_str.erase(0, n);
    return *this;
}

CString& CString::TrimRight(const wchar_t* chars)
{
    size_t n = m_str.size();
    while (n > 0 && Contains(chars, m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

int CString::Replace(const wchar_t* oldText, const wchar_t* newText)
{
    if (!oldText || !*oldText)
        return 0;
    std::wstring from(oldText), to(newText ? newText : L"");
    int count = 0;
    size_t at = 0;
    while ((at = m_str.find(from, at)) != std::wstring::npos) {
        m_str.replace(at, from.size(), to);
        at += to.size();
        ++count;
    }
    return count;
}

int CString::Replace(wchar_t oldCh, wchar_t newCh)
{
    int count = 0;
    for (wchar_t& ch : m_str) {
        if (ch == oldCh) {
            ch = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Remove(wchar_t ch)
{
    size_t before = m_str.size();
    std::wstring kept;
    kept.reserve(before);
    for (wchar_t c : m_str)
        if (c != ch)
            kept += c;
    m_str.swap(kept);
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, const wchar_t* text)
{
    if (index < 0)
        index = 0;
    if (index > GetLength())
        index = GetLength();
    if (text)
        m_str.insert(static_cast<size_t>(index), std::wstring(text));
    return GetLength();
}

int CString::Delete(int index, int count)
{
    if (index < 0)
        index = 0;
    if (count > 0 && index < GetLength())
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}
