// CXmlOpenTagStack: the parser's stack of open start tags, made for one parse of a run of
// markup. Entry 0 is a base entry that holds no tag; each entry also keeps the element
// record its tag opened.
#pragma once

#include "framework/CString.h"

#include <vector>

struct XmlOpenTagEntry {
    CString name;
    int count = 0;
    int element = 0;
};

class CXmlOpenTagStack {
public:
    CXmlOpenTagStack();

    int GetDepth() const { return m_depth; }
    int GetCapacity() const { return static_cast<int>(m_entries.size()); }
    void PushName(const wchar_t* name, int length, int element);
    void Pop() { if (m_depth > 0) --m_depth; }
    const CString& GetNameAt(int depth) const { return m_entries[static_cast<size_t>(depth)].name; }
    const CString& GetTop() const { return GetNameAt(m_depth); }
    int GetElementAt(int depth) const { return m_entries[static_cast<size_t>(depth)].element; }

private:
    int m_depth = 0;
    std::vector<XmlOpenTagEntry> m_entries;
};
