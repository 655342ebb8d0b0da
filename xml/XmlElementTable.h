// XmlElementRecord and CXmlElementTable: the element index of a CXmlDocument.
//
// Owned by its document, which creates it at construction and deletes it at destruction.
// A record holds no strings: offsets and lengths into the document text and links to the
// parent, the first child and the siblings. Only the last, partial page can move when the
// table grows: a reference to a record in a full page stays valid until the table is cleared.
#pragma once

#include "framework/CString.h"

#include <cstdint>

// Record flags (high half of the level-and-flags word).
constexpr uint32_t XML_REC_RELEASED = 0x20000;
constexpr uint32_t XML_REC_FIRST_CHILD = 0x80000;
constexpr uint32_t XML_REC_NO_END_TAG = 0x100000;
constexpr uint32_t XML_REC_CONTENT_ERROR = 0x200000;
constexpr uint32_t XML_REC_ILL_FORMED = 0x800000;
constexpr uint32_t XML_REC_LEVEL_MASK = 0xFFFF;
constexpr uint32_t XML_REC_MAX_LEVEL = 0xFFFF;

// The start-tag and end-tag lengths have a word each, so that no tag length is cut to a
// narrower field; the level saturates at XML_REC_MAX_LEVEL instead of reaching the flags.
struct XmlElementRecord {
    int start;
    int length;
    int startTagLength;
    int endTagLength;
    uint32_t levelFlags;
    int parent;
    int firstChild;
    int next;
    int previous;

    int Level() const { return static_cast<int>(levelFlags & XML_REC_LEVEL_MASK); }
    uint32_t Flags() const { return levelFlags & ~static_cast<uint32_t>(XML_REC_LEVEL_MASK); }
    void SetLevel(int level)
    {
        uint32_t l = level < 0 ? 0u : static_cast<uint32_t>(level);
        if (l > XML_REC_MAX_LEVEL)
            l = XML_REC_MAX_LEVEL;
        levelFlags = (levelFlags & ~static_cast<uint32_t>(XML_REC_LEVEL_MASK)) | l;
    }
    bool Has(uint32_t flag) const { return (levelFlags & flag) != 0; }
    bool IsReleased() const { return levelFlags == XML_REC_RELEASED; }
    int ContentStart() const { return start + startTagLength; }
    int ContentLength() const { return length - startTagLength - endTagLength; }
    int End() const { return start + length; }
    int ContentEnd() const { return start + length - endTagLength; }
    bool IsStartTagOnly() const { return startTagLength == length; }
};

class CXmlElementTable {
public:
    static const int kPageBits = 16;
    static const int kPageSize = 1 << kPageBits;

    CXmlElementTable() { Reset(); }
    ~CXmlElementTable() { Clear(); }
    CXmlElementTable(const CXmlElementTable&) = delete;
    CXmlElementTable& operator=(const CXmlElementTable&) = delete;

    XmlElementRecord& GetRecord(int index) const
    {
        return m_pages[index >> kPageBits][index & (kPageSize - 1)];
    }
    // The page array: record i is pages[i >> kPageBits][i & (kPageSize - 1)]. Growing may move
    // the array and the last page.
    XmlElementRecord* const* GetPages() const { return m_pages; }
    // Grows to n records (at most one page beyond the current last one per call).
    void Grow(int n);
    // Copies count records (at least 8) of other, after freeing this table's pages.
    void CopyFrom(const CXmlElementTable& other, int count);
    void Clear();
    void Reset();
    int GetCapacity() const { return m_capacity; }
    int GetPageCount() const { return ((m_capacity - 1) >> kPageBits) + 1; }
    int GetPageSlots() const { return m_pageSlots; }
    // Number of records page p holds.
    int GetPageRecords(int page) const;

private:
    XmlElementRecord** m_pages;
    int m_capacity;
    int m_pageSlots;
};

// Saved positions of a document: a null-terminated array of maps indexed by map number, none
// until the first map is made. The document owns the set and drops every map at each parse.
struct XmlSavedPosition {
    CString name;
    int element = 0;
    uint32_t flags = 0;  // 1 current, 2 child (neither: parent), 4 used, 8 last slot of its array
};

class CXmlPositionMap {
public:
    CXmlPositionMap() = default;
    ~CXmlPositionMap();
    CXmlPositionMap(const CXmlPositionMap&) = delete;
    CXmlPositionMap& operator=(const CXmlPositionMap&) = delete;

    int m_bucketCount = 0;
    XmlSavedPosition** m_buckets = nullptr;  // each none or an array allocated with new[]
};

class CXmlPositionMapSet {
public:
    CXmlPositionMapSet() = default;
    ~CXmlPositionMapSet() { Clear(); }
    CXmlPositionMapSet(const CXmlPositionMapSet&) = delete;
    CXmlPositionMapSet& operator=(const CXmlPositionMapSet&) = delete;
    void Clear();
    // ---- saved-position operations (XmlSavedPositions.cpp) ----
    // Map n, creating maps up to n with the given bucket count; created tells whether map n
    // was made now. Null for a map number out of range or a bucket count below 1.
    CXmlPositionMap* GetMap(int n, int buckets, bool* created = nullptr);
    void CopyFrom(const CXmlPositionMapSet& other);
    // ---- end ----

    CXmlPositionMap** m_maps = nullptr;  // allocated with new[]
};
