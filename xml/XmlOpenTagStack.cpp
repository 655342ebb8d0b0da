#include "xml/XmlOpenTagStack.h"

#include "xml/XmlNames.h"

#include <cwchar>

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

XmlOpenTagEntry& CXmlOpenTagStack::Grow()
{
    ++m_depth;
    if (m_depth >= GetCapacity()) {
        m_entries.resize(m_entries.size() * 2);
        m_keys.resize(m_entries.size());
    }
    if (static_cast<size_t>(m_depth) < m_inText.size())
        m_inText[static_cast<size_t>(m_depth)].text = nullptr;
    return m_entries[static_cast<size_t>(m_depth)];
}

void CXmlOpenTagStack::IndexEntry(int depth) const
{
    const size_t d = static_cast<size_t>(depth);
    if (d >= m_keys.size())
        m_keys.resize(d + 1 > m_keys.size() * 2 ? d + 1 : m_keys.size() * 2);
    const InTextName* n = InTextAt(depth);
    m_keys[d] = n ? Key(n->text, n->length) : Key(m_entries[d].name.GetString(), m_entries[d].name.GetLength());
    m_byKey[m_keys[d]].push_back(depth);
}

void CXmlOpenTagStack::BuildIndex() const
{
    for (int d = 1; d <= m_depth; ++d)
        IndexEntry(d);
    m_indexed = true;
}

void CXmlOpenTagStack::PushName(const wchar_t* name, int length, int element)
{
    XmlOpenTagEntry& entry = Grow();
    entry.name = CString(name, length);
    entry.count = 1;
    entry.element = element;
    if (m_indexed)
        IndexEntry(m_depth);
}

void CXmlOpenTagStack::PushNameInText(const wchar_t* name, int length, int element)
{
    const size_t d = static_cast<size_t>(++m_depth);
    if (d >= m_inText.size())
        m_inText.resize(m_inText.size() < 8 ? 8 : m_inText.size() * 2);
    m_inText[d] = InTextName{name, length, element};
    if (m_indexed)
        IndexEntry(m_depth);
}

const CString& CXmlOpenTagStack::GetNameAt(int depth) const
{
    if (const InTextName* n = InTextAt(depth)) {
        const size_t d = static_cast<size_t>(depth);
        if (d >= m_inTextNames.size())
            m_inTextNames.resize(m_inText.size());
        m_inTextNames[d] = CString(n->text, n->length);
        return m_inTextNames[d];
    }
    return m_entries[static_cast<size_t>(depth)].name;
}

bool CXmlOpenTagStack::TopNameIs(const wchar_t* name, int length) const
{
    if (m_depth <= 0)
        return false;
    const InTextName* n = InTextAt(m_depth);
    const CString* copied = n ? nullptr : &m_entries[static_cast<size_t>(m_depth)].name;
    const wchar_t* text = n ? n->text : copied->GetString();
    const int have = n ? n->length : copied->GetLength();
    return have == length && (length == 0 || wmemcmp(text, name, static_cast<size_t>(length)) == 0);
}

void CXmlOpenTagStack::Pop()
{
    if (m_depth <= 0)
        return;
    if (m_indexed) {
        auto it = m_byKey.find(m_keys[static_cast<size_t>(m_depth)]);
        // Emptied lists stay, so that a name met again costs no allocation.
        if (it != m_byKey.end() && !it->second.empty())
            it->second.pop_back();
    }
    --m_depth;
}

int CXmlOpenTagStack::FindMatch(const wchar_t* name, int length) const
{
    for (int i = 0; i < length; ++i) {
        if (IsKeyEnd(name[i]))
            return -1;
    }
    // A name without those characters closes exactly the tags whose key it is.
    if (!m_indexed)
        BuildIndex();
    auto it = m_byKey.find(Key(name, length));
    if (it == m_byKey.end() || it->second.empty())
        return 0;
    return it->second.back();
}

int CXmlOpenTagStack::HashTagName(const wchar_t* name, int length) const
{
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) {
        wchar_t c = name[i];
        if (m_ignoreCase && c >= 'A' && c <= 'Z')
            c = static_cast<wchar_t>(c + ('a' - 'A'));
        sum += c;
    }
    return static_cast<int>(sum % kBuckets);
}

bool CXmlOpenTagStack::NameIs(int entry, const wchar_t* name, int length) const
{
    const CString& stored = GetEntry(entry).name;
    return stored.GetLength() == length && CompareNameChars(stored.GetString(), name, length, m_ignoreCase) == 0;
}

int CXmlOpenTagStack::FindLevelEntry(const wchar_t* name, int length) const
{
    for (int e = m_buckets[HashTagName(name, length)]; e; e = GetEntry(e).bucketNext) {
        if (GetEntry(e).parent == m_levelEntry && NameIs(e, name, length))
            return e;
    }
    return 0;
}

int CXmlOpenTagStack::PushTag(const wchar_t* name, int length)
{
    if (!name || length < 0)
        length = 0;
    int e = FindLevelEntry(name, length);
    if (e) {
        ++m_entries[static_cast<size_t>(e)].count;
        m_lastTag = e;
        return e;
    }
    e = ++m_highest;
    if (e >= GetCapacity()) {
        m_entries.resize(m_entries.size() * 2);
        m_keys.resize(m_entries.size());
    }
    // The innermost level's entries lie together at the top of the array.
    const int prev = e - 1 > 0 && GetEntry(e - 1).parent == m_levelEntry && e - 1 != m_levelEntry ? e - 1 : 0;
    const int bucket = HashTagName(name, length);
    XmlOpenTagEntry& entry = m_entries[static_cast<size_t>(e)];
    entry.name = CString(name, length);
    entry.count = 1;
    entry.element = 0;
    entry.parent = m_levelEntry;
    entry.levelPrev = prev;
    entry.levelNext = 0;
    if (prev)
        m_entries[static_cast<size_t>(prev)].levelNext = e;
    entry.bucket = bucket;
    entry.bucketPrev = 0;
    entry.bucketNext = m_buckets[bucket];
    if (entry.bucketNext)
        m_entries[static_cast<size_t>(entry.bucketNext)].bucketPrev = e;
    m_buckets[bucket] = e;
    m_lastTag = e;
    return e;
}

int CXmlOpenTagStack::Push(const wchar_t* name, int length)
{
    PushTag(name, length);
    return OpenLastTag();
}

int CXmlOpenTagStack::OpenLastTag()
{
    const int e = m_lastTag;
    if (!e)
        return 0;
    m_levelEntry = e;
    m_lastTag = 0;
    ++m_levels;
    m_depth = m_levels;
    return e;
}

bool CXmlOpenTagStack::PopLevel()
{
    if (m_levels <= 0)
        return false;
    while (m_highest > 0 && m_highest != m_levelEntry && GetEntry(m_highest).parent == m_levelEntry) {
        XmlOpenTagEntry& entry = m_entries[static_cast<size_t>(m_highest)];
        if (entry.bucket >= 0) {
            if (entry.bucketPrev)
                m_entries[static_cast<size_t>(entry.bucketPrev)].bucketNext = entry.bucketNext;
            else
                m_buckets[entry.bucket] = entry.bucketNext;
            if (entry.bucketNext)
                m_entries[static_cast<size_t>(entry.bucketNext)].bucketPrev = entry.bucketPrev;
        }
        entry = XmlOpenTagEntry();
        --m_highest;
    }
    m_lastTag = m_levelEntry;
    m_levelEntry = GetEntry(m_levelEntry).parent;
    --m_levels;
    m_depth = m_levels;
    return true;
}

int CXmlOpenTagStack::UnwindToParent(const wchar_t* name, int length)
{
    if (!name || length < 0)
        length = 0;
    int levels = 0;
    int e = m_levelEntry;
    for (; e; e = GetEntry(e).parent, ++levels) {
        if (NameIs(e, name, length))
            break;
    }
    if (!e)
        return 0;
    for (int i = 0; i <= levels; ++i)
        PopLevel();
    return levels + 1;
}

CString CXmlOpenTagStack::GetPathOf(int entry) const
{
    CString path;
    int guard = 0;
    for (int e = entry; e > 0 && e <= m_highest && guard <= m_highest; e = GetEntry(e).parent, ++guard) {
        const XmlOpenTagEntry& item = GetEntry(e);
        CString step(L"/");
        step += item.name;
        if (item.count > 1) {
            wchar_t number[16];
            swprintf(number, 16, L"[%d]", item.count);
            step += number;
        }
        path = step + path;
    }
    return path;
}
