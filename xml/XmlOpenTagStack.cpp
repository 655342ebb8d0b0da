#include "xml/XmlOpenTagStack.h"

namespace {
bool IsKeyEnd(wchar_t c) { return c == '=' || c == '[' || c == ']'; }
}  // namespace

CXmlOpenTagStack::CXmlOpenTagStack(bool ignoreCase) : m_ignoreCase(ignoreCase), m_entries(7), m_keys(7)
{
    m_entries[0].count = 1;
}

std::wstring CXmlOpenTagStack::Key(const wchar_t* name, int length) const
{
    std::wstring key;
    bool folding = m_ignoreCase;
    for (int i = 0; i < length && !IsKeyEnd(name[i]); ++i) {
        wchar_t c = name[i];
        if (folding) {
            if (c >= 128)
                folding = false;
            else if (c >= 'a' && c <= 'z')
                c = static_cast<wchar_t>(c - ('a' - 'A'));
        }
        key += c;
    }
    return key;
}

void CXmlOpenTagStack::PushName(const wchar_t* name, int length, int element)
{
    ++m_depth;
    if (m_depth >= GetCapacity()) {
        m_entries.resize(m_entries.size() * 2);
        m_keys.resize(m_entries.size());
    }
    XmlOpenTagEntry& entry = m_entries[static_cast<size_t>(m_depth)];
    entry.name = CString(name, length);
    entry.count = 1;
    entry.element = element;
    std::wstring& key = m_keys[static_cast<size_t>(m_depth)];
    key = Key(name, length);
    m_byKey[key].push_back(m_depth);
}

void CXmlOpenTagStack::Pop()
{
    if (m_depth <= 0)
        return;
    auto it = m_byKey.find(m_keys[static_cast<size_t>(m_depth)]);
    // Emptied lists stay, so that a name met again costs no allocation.
    if (it != m_byKey.end() && !it->second.empty())
        it->second.pop_back();
    --m_depth;
}

int CXmlOpenTagStack::FindMatch(const wchar_t* name, int length) const
{
    for (int i = 0; i < length; ++i) {
        if (IsKeyEnd(name[i]))
            return -1;
    }
    // A name without those characters closes exactly the tags whose key it is.
    auto it = m_byKey.find(Key(name, length));
    if (it == m_byKey.end() || it->second.empty())
        return 0;
    return it->second.back();
}
