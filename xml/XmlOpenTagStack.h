// CXmlOpenTagStack: the parser's stack of open start tags, made for one parse of a run of
// markup. Entry 0 is a base entry that holds no tag; each entry also keeps the element
// record its tag opened. Open tags are also indexed by name, so that an end tag finds the
// innermost tag it closes without walking the whole stack.
#pragma once

#include "framework/CString.h"

#include <string>
#include <unordered_map>
#include <vector>

struct XmlOpenTagEntry {
    CString name;
    int count = 0;
    int element = 0;
};

class CXmlOpenTagStack {
public:
    explicit CXmlOpenTagStack(bool ignoreCase = false);

    int GetDepth() const { return m_depth; }
    int GetCapacity() const { return static_cast<int>(m_entries.size()); }
    void PushName(const wchar_t* name, int length, int element);
    void Pop();
    const CString& GetNameAt(int depth) const { return m_entries[static_cast<size_t>(depth)].name; }
    const CString& GetTop() const { return GetNameAt(m_depth); }
    int GetElementAt(int depth) const { return m_entries[static_cast<size_t>(depth)].element; }

    // Depth of the innermost open tag that an end tag of this name closes, 0 for none; -1
    // when the name holds '=', '[' or ']' and the caller has to compare entry by entry.
    int FindMatch(const wchar_t* name, int length) const;

private:
    // The name up to its first '=', '[' or ']', with ASCII letters folded as the name
    // comparison folds them.
    std::wstring Key(const wchar_t* name, int length) const;

    bool m_ignoreCase;
    int m_depth = 0;
    std::vector<XmlOpenTagEntry> m_entries;
    std::vector<std::wstring> m_keys;
    std::unordered_map<std::wstring, std::vector<int>> m_byKey;
};
