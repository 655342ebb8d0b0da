#include "xml/XmlPathCursor.h"

#include "xml/XmlDocument.h"
#include "xml/XmlTokenCursor.h"

namespace {
bool EndsName(wchar_t c) { return c == 0 || c == ' ' || c == '/' || c == '=' || c == '[' || c == ']'; }
}  // namespace

CXmlPathCursor::CXmlPathCursor(const wchar_t* path, bool restricted)
    : m_restricted(restricted), m_path(path ? path : L"")
{
    m_kind = ReadPathKind();
    if (m_kind != XML_PATH_NONE && !Validate())
        m_kind = XML_PATH_INVALID;
    m_index = m_firstName;
}

int CXmlPathCursor::ReadPathKind()
{
    if (!m_path[0]) {
        m_firstName = 0;
        return XML_PATH_NONE;
    }
    if (m_path[0] == '/') {
        m_firstName = m_path[1] == '/' ? 2 : 1;
        return m_path[1] == '/' ? XML_PATH_ANYWHERE : XML_PATH_ABSOLUTE;
    }
    m_firstName = 0;
    return XML_PATH_RELATIVE;
}

void CXmlPathCursor::SkipName()
{
    while (!EndsName(m_path[m_index]))
        ++m_index;
}

int CXmlPathCursor::ReadNumber()
{
    int value = 0;
    while (m_path[m_index] >= '0' && m_path[m_index] <= '9') {
        if (value < 100000000)
            value = value * 10 + (m_path[m_index] - '0');
        ++m_index;
    }
    return value;
}

// After '=': a quoted value without its quotes, or the characters up to ']'.
bool CXmlPathCursor::ReadValue()
{
    wchar_t c = m_path[m_index];
    if (c == '"' || c == '\'') {
        int start = ++m_index;
        while (m_path[m_index] && m_path[m_index] != c)
            ++m_index;
        if (!m_path[m_index])
            return false;
        m_valueLength = m_index - start;
        ++m_index;
        return true;
    }
    int start = m_index;
    while (m_path[m_index] && m_path[m_index] != ']')
        ++m_index;
    m_valueLength = m_index - start;
    return true;
}

// m_index is on '['; on success it is past the ']'.
bool CXmlPathCursor::ValidateTest()
{
    ++m_index;
    wchar_t c = m_path[m_index];
    if (c >= '1' && c <= '9') {
        ReadNumber();
    } else if (c == '@') {
        ++m_index;
        SkipName();
        if (m_path[m_index] == '=') {
            ++m_index;
            if (!ReadValue())
                return false;
        }
    } else {
        if (m_restricted)
            return false;
        SkipName();
    }
    if (m_path[m_index] != ']')
        return false;
    ++m_index;
    return true;
}

bool CXmlPathCursor::Validate()
{
    m_index = m_firstName;
    for (;;) {
        // A step is due here.
        if (!m_path[m_index])
            return false;
        SkipName();
        if (m_path[m_index] == '[' && !ValidateTest())
            return false;
        wchar_t c = m_path[m_index];
        if (!c)
            return true;
        if (c != '/')
            return false;
        if (m_kind == XML_PATH_ANYWHERE)
            return false;
        ++m_index;
        if (m_path[m_index] == '@') {
            m_attrTail = ++m_index;
            SkipName();
            return m_path[m_index] == 0;
        }
    }
}

bool CXmlPathCursor::MatchAttributePredicate(CXmlTokenCursor& tag)
{
    // The path cursor stands on the '@' of an attribute test.
    if (m_path[m_index] == '@')
        ++m_index;
    int nameStart = m_index;
    SkipName();
    CString name(m_path + nameStart, m_index - nameStart);
    bool found = tag.FindAttribute(name.GetString());
    if (m_path[m_index] != '=') {
        return found;
    }
    ++m_index;
    int valueStart = m_index;
    if (m_path[m_index] == '"' || m_path[m_index] == '\'')
        ++valueStart;
    ReadValue();
    if (!found)
        return false;
    CString wanted = CXmlDocument::DecodeEntities(m_path + valueStart, m_valueLength, 0);
    CString actual = CXmlDocument::DecodeEntities(tag.GetTokenStart(), tag.GetTokenLength(), tag.m_flags);
    return wanted == actual;
}
