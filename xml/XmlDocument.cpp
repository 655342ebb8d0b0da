#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlTokenCursor.h"

#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// ---- Element table ----

int CXmlElementTable::GetPageRecords(int page) const
{
    if (m_capacity <= 0 || page < 0 || page >= GetPageCount())
        return 0;
    if (page < GetPageCount() - 1)
        return kPageSize;
    return m_capacity - page * kPageSize;
}

namespace {

// A page of up to kHeapPageRecords records is a heap block. A larger one has the address
// space of a whole page reserved and grows by committing more of it, so that the records it
// holds are neither copied nor touched again when it grows.
const int kHeapPageRecords = 2048;
const size_t kPageBytes = sizeof(XmlElementRecord) * static_cast<size_t>(CXmlElementTable::kPageSize);

size_t PageBytes(int records)
{
    return sizeof(XmlElementRecord) * static_cast<size_t>(records);
}

// The page that held `held` records (none when 0), resized to hold `records`.
XmlElementRecord* ResizePage(XmlElementRecord* page, int held, int records)
{
    if (held <= 0)
        page = nullptr;
    if (records <= kHeapPageRecords) {
        // Grown in place where the heap can; else moved by memcpy, as the heap's own move
        // goes a byte at a time under Wine.
        if (page && _expand(page, PageBytes(records)))
            return page;
        void* p = std::malloc(PageBytes(records));
        if (!p)
            throw std::bad_alloc();
        if (page) {
            std::memcpy(p, page, PageBytes(held < records ? held : records));
            std::free(page);
        }
        return static_cast<XmlElementRecord*>(p);
    }
    if (page && held > kHeapPageRecords) {
        if (!VirtualAlloc(page, PageBytes(records), MEM_COMMIT, PAGE_READWRITE))
            throw std::bad_alloc();
        return page;
    }
    void* region = VirtualAlloc(nullptr, kPageBytes, MEM_RESERVE, PAGE_NOACCESS);
    if (!region)
        throw std::bad_alloc();
    if (!VirtualAlloc(region, PageBytes(records), MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(region, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    if (page) {
        std::memcpy(region, page, PageBytes(held));
        std::free(page);
    }
    return static_cast<XmlElementRecord*>(region);
}

void FreePage(XmlElementRecord* page, int records)
{
    if (!page)
        return;
    if (records <= kHeapPageRecords)
        std::free(page);
    else
        VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace

void CXmlElementTable::Grow(int n)
{
    if (n <= m_capacity)
        return;
    const int last = m_capacity > 0 ? (m_capacity - 1) >> kPageBits : 0;
    int page = (n - 1) >> kPageBits;
    if (page > last + 1) {
        page = last + 1;
        n = (last + 2) * kPageSize;
    }
    if (page >= m_pageSlots) {
        int slots = 2 * page + 4;
        XmlElementRecord** pages = new XmlElementRecord*[static_cast<size_t>(slots)]();
        for (int i = 0; i < m_pageSlots; ++i)
            pages[i] = m_pages[i];
        delete[] m_pages;
        m_pages = pages;
        m_pageSlots = slots;
    }
    const int held = GetPageRecords(last);
    if (page > last && held < kPageSize)
        m_pages[last] = ResizePage(m_pages[last], held, kPageSize);
    const int size = n - page * kPageSize;
    m_pages[page] = ResizePage(page == last ? m_pages[last] : nullptr, page == last ? held : 0, size);
    m_capacity = n;
}

void CXmlElementTable::CopyFrom(const CXmlElementTable& other, int count)
{
    Clear();
    if (count < 8)
        count = 8;
    m_capacity = count;
    m_pageSlots = GetPageCount();
    m_pages = new XmlElementRecord*[static_cast<size_t>(m_pageSlots)]();
    for (int p = 0; p < m_pageSlots; ++p) {
        int size = GetPageRecords(p);
        m_pages[p] = ResizePage(nullptr, 0, size);
        int have = other.GetPageRecords(p);
        if (have > size)
            have = size;
        if (have < 0)
            have = 0;
        if (have > 0)
            std::memcpy(m_pages[p], other.m_pages[p], sizeof(XmlElementRecord) * static_cast<size_t>(have));
        std::memset(m_pages[p] + have, 0, sizeof(XmlElementRecord) * static_cast<size_t>(size - have));
    }
}

void CXmlElementTable::Clear()
{
    if (m_pages) {
        for (int i = 0; i < m_pageSlots; ++i)
            FreePage(m_pages[i], GetPageRecords(i));
        delete[] m_pages;
    }
    Reset();
}

void CXmlElementTable::Reset()
{
    m_pages = nullptr;
    m_capacity = 0;
    m_pageSlots = 0;
}

CXmlPositionMap::~CXmlPositionMap()
{
    if (m_buckets) {
        for (int i = 0; i < m_bucketCount; ++i)
            delete[] m_buckets[i];
        delete[] m_buckets;
    }
}

void CXmlPositionMapSet::Clear()
{
    if (m_maps) {
        for (CXmlPositionMap** map = m_maps; *map; ++map)
            delete *map;
        delete[] m_maps;
        m_maps = nullptr;
    }
}

// ---- Construction and position ----

XmlEdition CXmlDocument::DefaultEdition()
{
#ifdef KVX_XML_UPDATE_EDITION
    return XmlEdition::Update;
#else
    return XmlEdition::Current;
#endif
}

CXmlDocument::CXmlDocument() : m_edition(DefaultEdition())
{
    InitMembers();
    SetDocumentText(CXmlStringArg());
}

CXmlDocument::CXmlDocument(const CXmlStringArg& text) : m_edition(DefaultEdition())
{
    InitMembers();
    SetDocumentText(text);
}

CXmlDocument::~CXmlDocument()
{
    delete m_pSavedPosMaps;
    delete m_pElemTable;
}

void CXmlDocument::InitMembers()
{
    m_pFile = nullptr;
    m_pSavedPosMaps = new CXmlPositionMapSet;
    m_pElemTable = new CXmlElementTable;
    m_nDocFlags = 0;
}

void CXmlDocument::SetPosition(int parent, int current, int child)
{
    m_iPosParent = parent;
    m_iPos = current;
    m_iPosChild = child;
    m_nNodeOffset = 0;
    m_nNodeLength = 0;
    m_nNodeType = current ? XML_NODE_ELEMENT : 0;
}

void CXmlDocument::RestartLevel()
{
    SetPosition(m_iPosParent, 0, 0);
}

XmlElementRecord& CXmlDocument::Record(int index) const
{
    return m_pElemTable->GetRecord(index);
}

int CXmlDocument::GetParentAt(int index) const
{
    return IsLiveElement(index) ? Record(index).parent : 0;
}

bool CXmlDocument::IsLiveElement(int index) const
{
    return index > 0 && index < m_iPosFree && index < m_pElemTable->GetCapacity() &&
           !Record(index).IsReleased();
}

bool CXmlDocument::GetElementRecord(int index, XmlElementRecord* record) const
{
    if (!record || index < 0 || index >= m_iPosFree || index >= m_pElemTable->GetCapacity())
        return false;
    *record = Record(index);
    return true;
}

int CXmlDocument::GetElementCapacity() const
{
    return m_pElemTable->GetCapacity();
}

bool CXmlDocument::InFileMode(uint32_t modes) const
{
    return m_edition == XmlEdition::Current && (m_nDocFlags & modes) != 0;
}

uint32_t CXmlDocument::CursorFlags() const
{
    return m_edition == XmlEdition::Update ? (m_nDocFlags | XML_CURSOR_UPDATE_EDITION) : m_nDocFlags;
}

uint32_t CXmlDocument::DecodeFlags() const
{
    return m_edition == XmlEdition::Update ? (m_nDocFlags & ~static_cast<uint32_t>(XML_DOC_TRIM | XML_DOC_TRIM_COLLAPSE))
                                           : m_nDocFlags;
}

int CXmlDocument::AllocateElement()
{
    if (m_iPosFree >= m_pElemTable->GetCapacity())
        ReserveElements(0);
    return m_iPosFree++;
}

bool CXmlDocument::ReserveElements(int n)
{
    if (n == 0)
        n = m_iPosFree + m_iPosFree / 2;
    if (m_pElemTable->GetCapacity() < n)
        m_pElemTable->Grow(n);
    return true;
}

// ---- Parser ----

bool CXmlDocument::SetDocumentText(const CXmlStringArg& text)
{
    if (InFileMode(XML_DOC_FILE_MODES))
        return false;
    const wchar_t* p = text.GetString();
    if (!p)
        m_pElemTable->Clear();
    // Copied before the text is replaced, as p may lie in it.
    return SetDocumentText(CString(p));
}

bool CXmlDocument::SetDocumentText(CString&& text)
{
    if (InFileMode(XML_DOC_FILE_MODES))
        return false;
    m_strDoc = std::move(text);
    m_strResult.Empty();
    return ParseDocument();
}

bool CXmlDocument::ParseDocument()
{
    ResetPosition();
    m_pSavedPosMaps->Clear();
    m_iPosFree = 1;
    ReserveElements(m_strDoc.GetLength() / 64 + 8);
    m_iPosDeleted = 0;
    std::memset(&Record(0), 0, sizeof(XmlElementRecord));
    if (!m_strDoc.IsEmpty()) {
        CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
        int first = ParseChildren(0, cursor, m_strDoc.GetLength());
        XmlElementRecord& root = Record(0);
        root.length = m_strDoc.GetLength();
        if (!first) {
            AddResultRecord(m_strResult, L"no_root_element", nullptr, 0);
        } else {
            root.firstChild = first;
            if (Record(first).next)
                AddResultRecord(m_strResult, L"root_has_sibling", nullptr, 0);
        }
    }
    ResetPosition();
    return IsWellFormed();
}

// Closes every open tag deeper than keepDepth as unended, innermost first: each loses its
// children to its own parent, after it. Done in one splice per tag; the moved elements get
// their final parent in one walk at the end, so a long chain costs linear time.
void CXmlDocument::CloseUnended(int parentIndex, CXmlOpenTagStack& stack, int keepDepth, int offset2)
{
    int depth = stack.GetDepth();
    if (depth <= keepDepth)
        return;
    Record(parentIndex).levelFlags |= XML_REC_ILL_FORMED;
    bool contentError = false;
    int outer = 0;
    for (int d = depth; d > keepDepth; --d) {
        const int u = stack.GetElementAt(d);
        XmlElementRecord& ur = Record(u);
        const int q = ur.parent;
        const int children = ur.firstChild;
        ur.endTagLength = 0;
        ur.levelFlags |= XML_REC_NO_END_TAG;
        ur.length = ur.startTagLength;
        ur.firstChild = 0;
        if (ur.levelFlags & XML_REC_CONTENT_ERROR) {
            contentError = true;
            ur.levelFlags &= ~static_cast<uint32_t>(XML_REC_CONTENT_ERROR);
        }
        if (children) {
            XmlElementRecord& first = Record(children);
            const int lastChild = first.previous;
            ur.next = children;
            first.previous = u;
            Record(Record(q).firstChild).previous = lastChild;
        }
        if (m_strResult.GetLength() < 1000)
            AddResultRecord(m_strResult, L"unended_start_tag", stack.GetNameAt(d).GetString(), 0, ur.start, offset2);
        outer = u;
        stack.Pop();
    }
    const int q = Record(outer).parent;
    for (int e = Record(outer).next; e; e = Record(e).next) {
        XmlElementRecord& er = Record(e);
        er.parent = q;
        er.levelFlags &= ~static_cast<uint32_t>(XML_REC_FIRST_CHILD);
    }
    if (contentError)
        Record(q).levelFlags |= XML_REC_CONTENT_ERROR;
}

namespace {

// Fills r, element e, as the new last child of o, element parent, for the start tag from start
// to end at the given level; recordAt finds the other records by number.
template <class RecordAt>
inline void LinkParsedRecord(RecordAt recordAt, XmlElementRecord& r, int e, XmlElementRecord& o, int parent,
                             int start, int end, int level)
{
    r.parent = parent;
    r.next = 0;
    if (o.firstChild) {
        XmlElementRecord& firstChild = recordAt(o.firstChild);
        const int last = firstChild.previous;
        recordAt(last).next = e;
        r.previous = last;
        firstChild.previous = e;
        r.levelFlags = 0;
    } else {
        o.firstChild = e;
        r.previous = e;
        r.levelFlags = XML_REC_FIRST_CHILD;
    }
    r.SetLevel(level);
    r.firstChild = 0;
    r.start = start;
    r.startTagLength = end - start;
    r.endTagLength = 0;
    r.length = end - start;
}

}  // namespace

// A new last child of parent for the start tag from start to end, at the given level.
inline int CXmlDocument::AddParsedElement(int parent, int start, int end, int level)
{
    const int e = AllocateElement();
    LinkParsedRecord([this](int x) -> XmlElementRecord& { return Record(x); }, Record(e), e, Record(parent), parent,
                     start, end, level);
    return e;
}

// Reads start tags that are a name and quoted attributes (XmlQuotedStartTagEnd), end tags
// that are only a name, and the text between them, from t[i], as the cursor would read them;
// stops at anything else, and at an end tag that does not close the innermost open tag.
// open, chained and first are ParseChildren's; an element opened here goes at level
// levelBase + chained. New records are taken from a pointer into the current page, which is
// found again when the page fills or the table grows. Returns where it stopped.
template <class Scans>
inline __attribute__((always_inline)) int CXmlDocument::ParsePlainTagsWith(const wchar_t* t, int length, int i,
                                                                           int& openIndex, int& chainedCount,
                                                                           int& firstIndex, int levelBase)
{
    CXmlElementTable& table = *m_pElemTable;
    XmlElementRecord* const* pages = table.GetPages();
    auto recordAt = [&pages](int x) -> XmlElementRecord& {
        return pages[x >> CXmlElementTable::kPageBits][x & (CXmlElementTable::kPageSize - 1)];
    };
    const int firstFree = m_iPosFree;
    int free = firstFree;
    int pageLimit = free;  // records free .. pageLimit - 1 follow nextRecord in its page
    XmlElementRecord* nextRecord = nullptr;
    int open = openIndex;
    int level = levelBase + chainedCount;
    // The open tags deeper than this were read here: each is "<", its name, any attributes and
    // ">", and only its last unit is a '>'. An end tag that repeats all of it after "</" ends
    // at that '>' and closes it, as the cursor reads it.
    const int plainLevel = level;
    XmlElementRecord* o = &recordAt(open);
    // The first '<' or NUL at or after the end of the tag at t[tag]: looked for from the tag's
    // own '<' on, so that the scan need not wait for the tag's end to be found; a '<' within
    // the tag (a name or a value may hold one) has it looked for again from the end.
    auto nextTagStart = [t, length](int tag, int end) {
        const int next = Scans::FindTagStart(t, tag + 1, length);
        return next >= end ? next : Scans::FindTagStart(t, end, length);
    };
    for (;;) {
        if (t[i] != '<') {
            // Text nodes add nothing to the tree: on to the next '<'.
            if (!t[i])
                break;
            i = Scans::FindTagStart(t, i, length);
            continue;
        }
        if (t[i + 1] == '/') {
            // An end tag closes here only when it is exactly the innermost open tag's name,
            // compared as it is read.
            if (level == levelBase)
                break;
            const wchar_t* tagName = t + i + 2;
            const wchar_t* openName = t + o->start + 1;
            int k = o->startTagLength - 2;
            // An open tag read here is closed by the units of its start tag after the '<',
            // compared in one run when the text holds that many; anything else is read up to
            // its name's end.
            if (level <= plainLevel || i + 2 + k + 1 > length || !XmlUnitsEqual(tagName, openName, k + 1)) {
                if ((static_cast<unsigned>(tagName[0]) | 0x20) - 'a' > static_cast<unsigned>('z' - 'a'))
                    break;
                k = 0;
                while (tagName[k] == openName[k] && !IsXmlTagNameEnd(tagName[k]))
                    ++k;
                if (tagName[k] != '>' || !IsXmlTagNameEnd(openName[k]))
                    break;
            }
            const int end = i + 2 + k + 1;
            o->length = end - o->start;
            o->endTagLength = end - i;
            open = o->parent;
            o = &recordAt(open);
            --level;
            i = nextTagStart(i, end);
            continue;
        }
        const int end = XmlQuotedStartTagEnd<Scans>(t, i, length);
        if (!end)
            break;
        if (free == pageLimit) {
            if (free >= table.GetCapacity()) {
                // Growing may move the last page and the page array; it stays a call where
                // the caller inlines the rest.
                m_iPosFree = free;
                [this]() __attribute__((noinline)) { ReserveElements(0); }();
                pages = table.GetPages();
                o = &recordAt(open);
            }
            const int pageEnd = (free | (CXmlElementTable::kPageSize - 1)) + 1;
            pageLimit = pageEnd < table.GetCapacity() ? pageEnd : table.GetCapacity();
            nextRecord = &recordAt(free);
        }
        XmlElementRecord& r = *nextRecord++;
        const int e = free++;
        LinkParsedRecord(recordAt, r, e, *o, open, i, end, level);
        open = e;
        o = &r;
        ++level;
        i = nextTagStart(i, end);
    }
    m_iPosFree = free;
    openIndex = open;
    chainedCount = level - levelBase;
    if (!firstIndex && free != firstFree)
        firstIndex = firstFree;
    return i;
}

#if KVX_XML_SSE2
// Built for AVX2 with everything it calls inlined, so that the wide scans are inlined too.
__attribute__((target("avx2"), flatten)) int CXmlDocument::ParsePlainTagsWide(const wchar_t* t, int length, int i,
                                                                               int& open, int& chained, int& first,
                                                                               int levelBase)
{
    return ParsePlainTagsWith<XmlWideScans>(t, length, i, open, chained, first, levelBase);
}
#endif

int CXmlDocument::ParsePlainTags(const wchar_t* t, int length, int i, int& open, int& chained, int& first,
                                 int levelBase)
{
#if KVX_XML_SSE2
    if (UseXmlWideScans())
        return ParsePlainTagsWide(t, length, i, open, chained, first, levelBase);
#endif
    return ParsePlainTagsWith<XmlNarrowScans>(t, length, i, open, chained, first, levelBase);
}

int CXmlDocument::ParseChildren(int parentIndex, CXmlTokenCursor& cursor, int textLength)
{
    int open = parentIndex;
    const int base = Record(parentIndex).Level();
    int first = 0;
    cursor.m_index = 0;
    CXmlOpenTagStack stack((cursor.m_flags & XML_CURSOR_IGNORE_CASE) != 0);
    // With a text that stays in place, the innermost open tags are only counted: they are the
    // chain of parents from open, and their names are read from their start tags. They go on
    // the stack when an end tag does not close the innermost one, and at the end of the text.
    // A streaming cursor may drop the front of its text, so there every name is copied.
    const bool inPlace = cursor.m_pFile == nullptr;
    int chained = 0;  // open tags above the stack's top
    auto stackChained = [&]() {
        if (!chained)
            return;
        std::vector<int> chain(static_cast<size_t>(chained));
        int e = open;
        for (int k = chained - 1; k >= 0; --k, e = Record(e).parent)
            chain[static_cast<size_t>(k)] = e;
        for (int element : chain) {
            const wchar_t* name = cursor.m_text + Record(element).start + 1;
            stack.PushNameInText(name, XmlTagNameLength(name), element);
        }
        chained = 0;
    };
    XmlNodeToken token;
    for (;;) {
        if (inPlace) {
            // Plain tags and text first, as the cursor would read them; the cursor reads the rest.
            cursor.m_index =
                ParsePlainTags(cursor.m_text, textLength, cursor.m_index, open, chained, first, base + stack.GetDepth());
        }
        int type = cursor.ReadNode(token);
        // The node ends where the cursor stopped.
        const int tokenStart = token.start;
        const int tokenEnd = cursor.m_index;
        if (type == XML_NODE_ELEMENT) {
            const int e = AddParsedElement(open, tokenStart, tokenEnd, base + stack.GetDepth() + chained);
            if (!first)
                first = e;
            if (!(token.flags & XML_TOKEN_EMPTY_ELEMENT)) {
                open = e;
                if (inPlace)
                    ++chained;
                else
                    stack.PushName(cursor.GetTokenStart(), cursor.GetTokenLength(), e);
            }
        } else if (type == XML_NODE_END_TAG) {
            // Usually the end tag closes the innermost open tag, named exactly alike.
            if (chained && XmlTagNameIs(cursor.m_text + Record(open).start + 1, cursor.GetTokenStart(),
                                        cursor.GetTokenLength())) {
                XmlElementRecord& mr = Record(open);
                mr.length = tokenEnd - mr.start;
                mr.endTagLength = tokenEnd - tokenStart;
                open = mr.parent;
                --chained;
                continue;
            }
            stackChained();
            int match = stack.TopNameIs(cursor.GetTokenStart(), cursor.GetTokenLength())
                            ? stack.GetDepth()
                            : stack.FindMatch(cursor.GetTokenStart(), cursor.GetTokenLength());
            if (match < 0) {
                match = 0;
                for (int d = stack.GetDepth(); d > 0; --d) {
                    if (cursor.TokenEquals(stack.GetNameAt(d).GetString())) {
                        match = d;
                        break;
                    }
                }
            }
            if (match) {
                const int m = stack.GetElementAt(match);
                {
                    XmlElementRecord& mr = Record(m);
                    mr.length = tokenEnd - mr.start;
                    mr.endTagLength = tokenEnd - tokenStart;
                }
                CloseUnended(parentIndex, stack, match, token.start);
                open = Record(m).parent;
                stack.Pop();
            } else {
                Record(parentIndex).levelFlags |= XML_REC_ILL_FORMED;
                Record(open).levelFlags |= XML_REC_CONTENT_ERROR;
                if (m_strResult.GetLength() < 1000)
                    AddResultRecord(m_strResult, L"lone_end_tag", cursor.GetTokenText().GetString(), 0, token.start);
            }
        } else if (type == XML_NODE_SYNTAX_ERROR) {
            Record(parentIndex).levelFlags |= XML_REC_ILL_FORMED;
            Record(open).levelFlags |= XML_REC_CONTENT_ERROR;
            AppendResultRecords(m_strResult, token.message);
        } else if (type == XML_NODE_END_OF_TEXT) {
            stackChained();
            CloseUnended(parentIndex, stack, 0, cursor.m_index);
            break;
        }
    }
    return first;
}

bool CXmlDocument::IsWellFormed() const
{
    if (InFileMode(XML_DOC_WRITE_FILE))
        return true;
    if (m_pElemTable->GetCapacity() <= 0)
        return false;
    const XmlElementRecord& root = Record(0);
    if (InFileMode(XML_DOC_READ_FILE))
        return !root.Has(XML_REC_ILL_FORMED);
    return !root.Has(XML_REC_ILL_FORMED) && root.firstChild && !Record(root.firstChild).next;
}
