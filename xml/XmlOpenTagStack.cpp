#include "xml/XmlOpenTagStack.h"

CXmlOpenTagStack::CXmlOpenTagStack() : m_entries(7)
{
    m_entries[0].count = 1;
}

void CXmlOpenTagStack::PushName(const wchar_t* name, int length, int element)
{
    ++m_depth;
    if (m_depth >= GetCapacity())
        m_entries.resize(m_entries.size() * 2);
    XmlOpenTagEntry& entry = m_entries[static_cast<size_t>(m_depth)];
    entry.name = CString(name, length);
    entry.count = 1;
    entry.element = element;
}
