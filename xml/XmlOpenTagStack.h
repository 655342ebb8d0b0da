// CXmlOpenTagStack: the parser's stack of open start tags, made for one parse of a run of
// markup. Entry 0 is a base entry that holds no tag; each entry also keeps the element
// record its tag opened. Open tags are also indexed by name, so that an end tag finds the
// innermost tag it closes without walking the whole stack. Names that stay in the parsed text
// for the whole parse are pushed in place (PushNameInText) and copied only when asked for;
// the name index is built at the first search that needs it.
//
// In the file modes the stack keeps instead, per open level, one entry per name of the
// elements started at that level with how many there were, for the numbered steps of
// element paths: Push and PushTag count a start tag, PopLevel ends the innermost open
// element, UnwindToParent ends the open element that an end tag names. Those entries are
// found through 23 hash buckets.
#pragma once

#include "framework/CString.h"

#include <string>
#include <unordered_map>
#include <vector>

struct XmlOpenTagEntry {
    CString name;
    int count = 0;
    int element = 0;
    // File modes: the entry of the enclosing level's element (0 = the top level), the
    // previous and next entry of the same level, the bucket (-1 = none) and its chain.
    int parent = 0;
    int levelPrev = 0;
    int levelNext = 0;
    int bucket = -1;
    int bucketPrev = 0;
    int bucketNext = 0;
};

class CXmlOpenTagStack {
public:
    explicit CXmlOpenTagStack(bool ignoreCase = false);

    int GetDepth() const { return m_depth; }
    int GetCapacity() const { return static_cast<int>(m_entries.size()); }
    void PushName(const wchar_t* name, int length, int element);
    // The same without a copy: name must stay valid while the entry is on the stack.
    void PushNameInText(const wchar_t* name, int length, int element);
    void Pop();
    const CString& GetNameAt(int depth) const;
    const CString& GetTop() const { return GetNameAt(m_depth); }
    int GetElementAt(int depth) const
    {
        const InTextName* n = InTextAt(depth);
        return n ? n->element : m_entries[static_cast<size_t>(depth)].element;
    }
    // True when the innermost open tag's name is exactly these characters.
    bool TopNameIs(const wchar_t* name, int length) const;

    // Depth of the innermost open tag that an end tag of this name closes, 0 for none; -1
    // when the name holds '=', '[' or ']' and the caller has to compare entry by entry.
    int FindMatch(const wchar_t* name, int length) const;

    // File modes.
    static const int kBuckets = 23;
    // Sum of the name's units ('A'..'Z' as lower case when names ignore case), modulo 23.
    int HashTagName(const wchar_t* name, int length) const;
    // Counts a start tag at the innermost open level; returns its entry. The entry's count
    // is the element's number among the level's elements of that name, from 1.
    int PushTag(const wchar_t* name, int length);
    // Counts a start tag and opens it: its children form the new innermost level.
    int Push(const wchar_t* name, int length);
    // Opens the element counted last at the innermost level, which is getting children after
    // all; returns its entry, 0 (nothing changed) when no element was counted there last.
    int OpenLastTag();
    // Ends the innermost open element and forgets the names of its children; false when no
    // element is open.
    bool PopLevel();
    // Ends the innermost open element of that name and every element opened inside it;
    // returns how many were ended, 0 (nothing changed) when no open element has the name.
    int UnwindToParent(const wchar_t* name, int length);
    int GetLevelCount() const { return m_levels; }
    int GetLevelEntry() const { return m_levelEntry; }
    int GetLastTag() const { return m_lastTag; }
    int GetHighestEntry() const { return m_highest; }
    const XmlOpenTagEntry& GetEntry(int entry) const { return m_entries[static_cast<size_t>(entry)]; }
    // Path of an entry from the top: "/" and the name per level, "[n]" for all but the first
    // of its name.
    CString GetPathOf(int entry) const;
    // Path of the element started last: the last one counted at the innermost level, else
    // the innermost open element; empty when there is none.
    CString GetCurrentPath() const { return GetPathOf(m_lastTag ? m_lastTag : m_levelEntry); }

private:
    // A name pushed in place, with its element: a small entry of its own.
    struct InTextName {
        const wchar_t* text;
        int length;
        int element;
    };
    const InTextName* InTextAt(int depth) const
    {
        const size_t d = static_cast<size_t>(depth);
        return d < m_inText.size() && m_inText[d].text ? &m_inText[d] : nullptr;
    }

    int FindLevelEntry(const wchar_t* name, int length) const;
    XmlOpenTagEntry& Grow();
    void IndexEntry(int depth) const;
    void BuildIndex() const;
    bool NameIs(int entry, const wchar_t* name, int length) const;

    // The name up to its first '=', '[' or ']', with ASCII letters folded as the name
    // comparison folds them.
    std::wstring Key(const wchar_t* name, int length) const;

    bool m_ignoreCase;
    int m_depth = 0;
    // Mutable: names pushed in place and the name index are made when first read.
    mutable std::vector<XmlOpenTagEntry> m_entries;
    mutable std::vector<std::wstring> m_keys;
    mutable std::unordered_map<std::wstring, std::vector<int>> m_byKey;
    mutable bool m_indexed = false;
    std::vector<InTextName> m_inText;
    mutable std::vector<CString> m_inTextNames;  // names pushed in place, made when read
    int m_levels = 0;
    int m_levelEntry = 0;
    int m_lastTag = 0;
    int m_highest = 0;
    int m_buckets[kBuckets] = {};
};
