#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlResult.h"
#include "xml/XmlTextFile.h"
#include "xml/XmlTokenCursor.h"

#include <cstring>

namespace {

const wchar_t kLineBreak[] = L"\r\n";

}  // namespace

// ---- Text and offsets ----

void CXmlDocument::ReplaceDocumentText(int offset, int count, const CXmlStringArg& text)
{
    ReplaceStringRange(m_strDoc, offset, count, text);
}

// Applies a change made at or inside element index to everything after it in document order
// and to every enclosing element; index itself is left to the caller.
void CXmlDocument::ShiftOffsets(int index, int delta, bool skipChildren)
{
    int p = index;
    int stop = Record(p).parent;
    bool firstStep = true;
    while (Record(p).startTagLength != 0) {
        bool climbed = false;
        if (p == stop) {
            stop = Record(p).parent;
            climbed = true;
        }
        if (!climbed && Record(p).firstChild && !(firstStep && skipChildren)) {
            p = Record(p).firstChild;
        } else {
            for (;;) {
                if (Record(p).next) {
                    p = Record(p).next;
                    break;
                }
                p = Record(p).parent;
                if (p == stop)
                    break;
            }
        }
        firstStep = false;
        if (p == stop)
            Record(p).length += delta;
        else
            Record(p).start += delta;
    }
}

void CXmlDocument::ShiftNodeOffsets(int parent, int before, int delta)
{
    if (before) {
        ShiftOffsets(before, delta, true);
    } else if (Record(parent).firstChild) {
        const int first = Record(parent).firstChild;
        Record(first).start += delta;
        ShiftOffsets(first, delta, false);
    } else {
        Record(parent).length += delta;
        ShiftOffsets(parent, delta, true);
    }
}

int CXmlDocument::InsertMarkup(int parent, int& after, XmlInsertRequest& request)
{
    const uint32_t flags = request.nodeFlags;
    const bool noBreaks = (flags & XML_NODE_FLAG_NO_BREAKS) != 0;
    const bool before = (flags & XML_NODE_FLAG_BEFORE) != 0;
    const bool replace = (flags & XML_NODE_FLAG_REPLACE_CONTENT) != 0;
    const bool startTagOnly = parent && Record(parent).IsStartTagOnly();
    const bool noContent = Record(parent).ContentLength() == 0;
    const bool noEndTag = parent && Record(parent).Has(XML_REC_NO_END_TAG);

    int offset;
    if (after && request.length == 0) {
        offset = Record(after).start + (before ? 0 : Record(after).length);
    } else if (startTagOnly) {
        offset = Record(parent).ContentStart() - (noEndTag ? 0 : 1);
    } else if (request.length) {
        offset = request.offset + (before ? 0 : request.length);
    } else if (replace || before) {
        offset = Record(parent).ContentStart();
    } else {
        offset = Record(parent).ContentEnd();
    }
    if (!noBreaks && !replace && !startTagOnly) {
        CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
        offset = cursor.SeekTag(offset);
    }
    if (request.length == 0) {
        if (after && before) {
            after = Record(after).Has(XML_REC_FIRST_CHILD) ? 0 : Record(after).previous;
        } else if (!after && !before) {
            const int first = Record(parent).firstChild;
            after = first ? Record(first).previous : 0;
        }
    }
    request.length = request.markup.GetLength();
    CString markup = request.markup;
    if (!noBreaks) {
        if (startTagOnly || noContent)
            offset += 2;
        markup += kLineBreak;
    }
    request.offset = offset;

    int at;
    int count = 0;
    if (startTagOnly) {
        XmlElementRecord& p = Record(parent);
        const CString name = GetElementNameAt(parent);
        markup = CString(noBreaks ? L">" : L">\r\n") + markup + L"</" + name;
        if (noEndTag) {
            at = p.ContentStart() - 1;
            p.levelFlags &= ~static_cast<uint32_t>(XML_REC_NO_END_TAG);
        } else {
            at = p.ContentStart() - 2;
            count = 1;
            p.startTagLength -= 1;
        }
        p.endTagLength = name.GetLength() + 3;
    } else if (replace) {
        at = Record(parent).ContentStart();
        count = Record(parent).ContentLength();
    } else if (noContent) {
        if (!noBreaks)
            markup = CString(kLineBreak) + markup;
        at = Record(parent).ContentStart();
    } else {
        at = offset;
    }
    if (StreamOutNeeded(m_strDoc.GetLength() + markup.GetLength() - count)) {
        // The text before the insertion point (before a parent that is being opened) is final.
        const int written = startTagOnly ? Record(parent).start : at;
        if (written > 0) {
            StreamOut(written);
            at -= written;
            request.offset -= written;
            if (parent)
                Record(parent).start -= written;
            if (after && after != parent)
                Record(after).start -= written;
        }
    }
    ReplaceDocumentText(at, count, markup);
    request.markup = markup;
    return count;
}

// ---- Linking and releasing ----

void CXmlDocument::LinkElement(int parent, int sibling, int element)
{
    if (InFileMode(XML_DOC_WRITE_FILE)) {
        LinkAsOnlyElement(parent, sibling, element);
        return;
    }
    XmlElementRecord& e = Record(element);
    e.parent = parent;
    if (sibling) {
        XmlElementRecord& s = Record(sibling);
        e.levelFlags &= ~static_cast<uint32_t>(XML_REC_FIRST_CHILD);
        e.next = s.next;
        if (e.next)
            Record(e.next).previous = element;
        else
            Record(Record(parent).firstChild).previous = element;
        s.next = element;
        e.previous = sibling;
    } else {
        XmlElementRecord& p = Record(parent);
        e.levelFlags |= XML_REC_FIRST_CHILD;
        if (p.firstChild) {
            XmlElementRecord& old = Record(p.firstChild);
            e.next = p.firstChild;
            e.previous = old.previous;
            old.previous = element;
            old.levelFlags &= ~static_cast<uint32_t>(XML_REC_FIRST_CHILD);
        } else {
            e.next = 0;
            e.previous = element;
        }
        p.firstChild = element;
    }
    e.SetLevel(parent ? Record(parent).Level() + 1 : 0);
}

int CXmlDocument::UnlinkElement(int index)
{
    XmlElementRecord& e = Record(index);
    XmlElementRecord& p = Record(e.parent);
    int previous = 0;
    if (e.Has(XML_REC_FIRST_CHILD)) {
        if (e.next) {
            XmlElementRecord& n = Record(e.next);
            n.levelFlags |= XML_REC_FIRST_CHILD;
            n.previous = e.previous;
        }
        p.firstChild = e.next;
    } else {
        previous = e.previous;
        Record(previous).next = e.next;
        if (e.next)
            Record(e.next).previous = previous;
        else
            Record(p.firstChild).previous = previous;
    }
    ReleaseElementTree(index);
    return previous;
}

int CXmlDocument::ReleaseElement(int index)
{
    XmlElementRecord& e = Record(index);
    const int next = e.next;
    e.levelFlags = XML_REC_RELEASED;
    e.next = m_iPosDeleted;
    m_iPosDeleted = index;
    return next;
}

int CXmlDocument::ReleaseElementTree(int index)
{
    int p = index;
    while (Record(p).firstChild)
        p = Record(p).firstChild;
    for (;;) {
        if (p == index)
            return ReleaseElement(p);
        const int parent = Record(p).parent;
        const int next = ReleaseElement(p);
        if (next) {
            p = next;
            while (Record(p).firstChild)
                p = Record(p).firstChild;
        } else {
            p = parent;
        }
    }
}

// ---- Adding ----

bool CXmlDocument::DoAddElement(const CXmlStringArg& nameArg, const CXmlStringArg& valueArg, uint32_t flags)
{
    const bool child = (flags & XML_NODE_FLAG_CHILD) != 0;
    if (InFileMode(XML_DOC_READ_FILE))
        return false;
    if (child && (!m_iPos || InFileMode(XML_DOC_WRITE_FILE)))
        return false;
    const wchar_t* name = nameArg.GetString();
    const wchar_t* value = valueArg.GetString();
    const bool hasValue = value && *value;
    if ((flags & XML_NODE_FLAG_START_TAG_ONLY) && hasValue)
        return false;
    // A name that starts no tag would give an end tag or markup in error, not an element.
    if (!name || !IsXmlNameStart(name[0]))
        return false;
    if (child && !IsLiveElement(m_iPos))
        return false;

    const int e = AllocateElement();
    int parent, after;
    XmlInsertRequest request(flags);
    if (child) {
        parent = m_iPos;
        after = m_iPosChild;
    } else {
        parent = m_iPosParent;
        after = m_iPos;
        request.offset = m_nNodeOffset;
        request.length = m_nNodeLength;
    }
    const int nameLength = static_cast<int>(wcslen(name));
    int startTagLength, endTagLength;
    if (hasValue) {
        CString text = (flags & XML_NODE_FLAG_CDATA) ? EncodeCData(value) : EncodeEntities(value, flags);
        request.markup = CString(L"<") + name + L">" + text + L"</" + name + L">";
        startTagLength = nameLength + 2;
        endTagLength = nameLength + 3;
    } else {
        const wchar_t* close = (flags & XML_NODE_FLAG_START_TAG_ONLY) ? L">"
                               : (flags & XML_NODE_FLAG_SPACE_EMPTY) ? L" />"
                                                                     : L"/>";
        request.markup = CString(L"<") + name + close;
        startTagLength = request.markup.GetLength();
        endTagLength = 0;
    }
    const int length = request.markup.GetLength();
    const int replaced = InsertMarkup(parent, after, request);
    XmlElementRecord& r = Record(e);
    r.start = request.offset;
    r.length = length;
    r.startTagLength = startTagLength;
    r.endTagLength = endTagLength;
    r.firstChild = 0;
    r.next = 0;
    r.previous = e;
    r.levelFlags = (flags & XML_NODE_FLAG_START_TAG_ONLY) ? static_cast<uint32_t>(XML_REC_NO_END_TAG) : 0u;
    if (InFileMode(XML_DOC_WRITE_FILE)) {
        // Nothing follows the new element, and the document record takes the text's length.
        CountStreamedMarkup(parent, request.offset, request.length);
        parent = LinkStreamedElement(parent, after, e);
    } else {
        LinkElement(parent, after, e);
        ShiftOffsets(e, request.markup.GetLength() - replaced, false);
    }
    if (child)
        SetPosition(m_iPosParent, m_iPos, e);
    else
        SetPosition(parent, e, 0);
    return true;
}

bool CXmlDocument::DoAddElement(const CXmlStringArg& name, int value, uint32_t flags)
{
    return DoAddElement(name, CXmlStringArg(FormatDecimal(value)), flags);
}

bool CXmlDocument::DoAddNode(int nodeType, const CXmlStringArg& text, uint32_t flags)
{
    if (InFileMode(XML_DOC_READ_FILE))
        return false;
    if (nodeType != XML_NODE_PI && nodeType != XML_NODE_COMMENT && nodeType != XML_NODE_DOCTYPE)
        flags |= XML_NODE_FLAG_NO_BREAKS;
    flags &= ~static_cast<uint32_t>(XML_NODE_FLAG_CHILD);
    XmlInsertRequest request(flags);
    if (!BuildNodeMarkup(request.markup, nodeType, text.GetString()))
        return false;
    int parent = m_iPosParent;
    int after = m_iPos;
    request.nodeType = nodeType;
    request.offset = m_nNodeOffset;
    request.length = m_nNodeLength;
    const int replaced = InsertMarkup(parent, after, request);
    int before = after;
    int nodeOffset = request.offset;
    int nodeLength = request.length;
    if (nodeType == XML_NODE_ELEMENT) {
        const int e = AllocateElement();
        XmlElementRecord& r = Record(e);
        r.start = request.offset;
        r.length = request.length;
        r.startTagLength = request.length;
        r.endTagLength = 0;
        r.firstChild = 0;
        r.next = 0;
        r.previous = e;
        r.levelFlags = 0;
        before = e;
        nodeOffset = 0;
        nodeLength = 0;
        if (InFileMode(XML_DOC_WRITE_FILE)) {
            CountStreamedMarkup(parent, request.offset, request.length);
            parent = LinkStreamedElement(parent, after, e);
        } else {
            LinkElement(parent, after, e);
            ShiftNodeOffsets(parent, before, request.markup.GetLength() - replaced);
        }
    } else {
        if (InFileMode(XML_DOC_WRITE_FILE))
            CountStreamedMarkup(parent, request.offset, request.length);
        ShiftNodeOffsets(parent, before, request.markup.GetLength() - replaced);
    }
    m_iPosParent = parent;
    m_iPos = before;
    m_iPosChild = 0;
    m_nNodeType = nodeType;
    m_nNodeOffset = nodeOffset;
    m_nNodeLength = nodeLength;
    return true;
}

// Parses markup under a new temporary record of the given level; gives the first element
// read (0 for none) and the temporary record's index in temp.
int CXmlDocument::ParseMarkupUnder(int level, const CString& markup, int& temp)
{
    temp = AllocateElement();
    XmlElementRecord& t = Record(temp);
    std::memset(&t, 0, sizeof(XmlElementRecord));
    t.SetLevel(level);
    CXmlTokenCursor cursor(markup.GetString(), CursorFlags(), nullptr);
    return ParseChildren(temp, cursor, markup.GetLength());
}

// Write-file mode: the table keeps the inserted element only when it is a single element
// without children; any other markup leaves no element records at all.
bool CXmlDocument::AddStreamedMarkup(int parent, int after, const XmlInsertRequest& request, int first, int temp,
                                     int spanStart, int delta, bool result)
{
    const bool single = first && result && !Record(first).firstChild;
    CountStreamedMarkup(parent, request.offset, request.length);
    if (first) {
        const int shift = request.offset - spanStart;
        Record(first).start += shift;
        ShiftOffsets(first, shift, false);
    }
    Record(temp).firstChild = 0;
    ReleaseElement(temp);
    if (single) {
        LinkElement(parent, after, first);
        ShiftOffsets(first, delta, true);
        SetPosition(0, first, 0);
        return true;
    }
    // The next addition goes to the end of the text, past the end tags of the parents that
    // were opened around the markup.
    const int end = request.offset + request.length;
    CountStreamedMarkup(0, end, m_strDoc.GetLength() - end, true);
    m_iPosFree = 1;
    m_iPosDeleted = 0;
    XmlElementRecord& doc = Record(0);
    doc.firstChild = 0;
    doc.length = m_strDoc.GetLength();
    SetPosition(0, 0, 0);
    m_nNodeOffset = request.offset + request.length;
    return result;
}

bool CXmlDocument::DoAddMarkup(const CXmlStringArg& markupArg, uint32_t flags)
{
    const bool child = (flags & XML_NODE_FLAG_CHILD) != 0;
    if (InFileMode(XML_DOC_READ_FILE))
        return false;
    // Copied before the result text is emptied and the text edited: the markup may lie in either.
    const CString markup(markupArg.GetString());
    m_strResult.Empty();
    if (child && (!m_iPos || InFileMode(XML_DOC_WRITE_FILE) || !IsLiveElement(m_iPos)))
        return false;

    int parent, after;
    XmlInsertRequest request(flags);
    if (child) {
        parent = m_iPos;
        after = m_iPosChild;
    } else {
        parent = m_iPosParent;
        after = m_iPos;
        request.offset = m_nNodeOffset;
        request.length = m_nNodeLength;
    }
    int temp = 0;
    const int first = ParseMarkupUnder(parent ? Record(parent).Level() + 1 : 0, markup, temp);
    const bool illFormed = Record(temp).Has(XML_REC_ILL_FORMED);
    const bool result = first && !illFormed && !Record(first).next;
    if (Record(temp).Has(XML_REC_CONTENT_ERROR))
        Record(parent).levelFlags |= XML_REC_CONTENT_ERROR;
    int spanStart = 0;
    if (first && !illFormed) {
        const int last = Record(first).previous;
        spanStart = Record(first).start;
        request.markup = markup.Mid(spanStart, Record(last).End() - spanStart);
    } else {
        request.markup = markup;
        request.nodeFlags |= XML_NODE_FLAG_NO_BREAKS;
    }
    const int replaced = InsertMarkup(parent, after, request);
    const int delta = request.markup.GetLength() - replaced;
    if (InFileMode(XML_DOC_WRITE_FILE))
        return AddStreamedMarkup(parent, after, request, first, temp, spanStart, delta, result);
    if (first) {
        const int shift = request.offset - spanStart;
        Record(first).start += shift;
        ShiftOffsets(first, shift, false);
        int sibling = after;
        int last = first;
        for (int e = first; e;) {
            const int next = Record(e).next;
            LinkElement(parent, sibling, e);
            sibling = e;
            last = e;
            e = next;
        }
        Record(temp).firstChild = 0;
        ReleaseElement(temp);
        ShiftOffsets(last, delta, true);
        if (child)
            SetPosition(m_iPosParent, m_iPos, first);
        else
            SetPosition(parent, first, 0);
    } else {
        ReleaseElement(temp);
        ShiftNodeOffsets(parent, after, delta);
        if (child)
            SetPosition(m_iPosParent, m_iPos, after);
        else
            SetPosition(parent, after, 0);
    }
    return result;
}

// ---- Removing ----

int CXmlDocument::DoRemoveElement(int index)
{
    const int start = Record(index).start;
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    const int end = cursor.SeekTag(Record(index).End());
    ReplaceDocumentText(start, end - start, CXmlStringArg(L""));
    ShiftOffsets(index, start - end, true);
    const int previous = UnlinkElement(index);
    PruneSavedPositions();
    return previous;
}

void CXmlDocument::DoRemoveNode(int parent, int& current, int& type, int& offset, int& length)
{
    if (type == XML_NODE_ELEMENT) {
        offset = Record(current).start;
        length = Record(current).length;
        current = UnlinkElement(current);
        PruneSavedPositions();
    }
    int from = current ? Record(current).End() : parent ? Record(parent).ContentStart() : 0;
    int beforeType = 0, beforeStart = 0, beforeLength = 0;
    {
        CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
        cursor.m_index = from;
        XmlNodeToken token;
        while (cursor.m_index < offset) {
            const int t = cursor.ReadNode(token);
            if (t == XML_NODE_END_OF_TEXT || token.start >= offset)
                break;
            beforeType = t == XML_NODE_END_TAG ? int(XML_NODE_LONE_END_TAG) : t == XML_NODE_SYNTAX_ERROR ? int(XML_NODE_ERROR) : t;
            beforeStart = token.start;
            beforeLength = token.length;
        }
    }
    ReplaceDocumentText(offset, length, CXmlStringArg(L""));
    ShiftNodeOffsets(parent, current, -length);
    if (type == XML_NODE_LONE_END_TAG) {
        const XmlElementRecord& p = Record(parent);
        const int contentEnd = parent ? p.ContentEnd() : m_strDoc.GetLength();
        CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
        cursor.m_index = parent ? p.ContentStart() : 0;
        int element = 0;
        bool endTag = false;
        XmlNodeToken token;
        while (cursor.m_index < contentEnd) {
            const int t = cursor.ReadNode(token);
            if (t == XML_NODE_END_OF_TEXT || token.start >= contentEnd)
                break;
            if (t == XML_NODE_END_TAG) {
                endTag = true;
                break;
            }
            if (t == XML_NODE_ELEMENT) {
                element = element ? Record(element).next : p.firstChild;
                if (!element)
                    break;
                if (Record(element).End() > cursor.m_index)
                    cursor.m_index = Record(element).End();
            }
        }
        if (!endTag)
            Record(parent).levelFlags &= ~static_cast<uint32_t>(XML_REC_CONTENT_ERROR);
    }
    if (beforeLength) {
        type = beforeType;
        offset = beforeStart;
        length = beforeLength;
    } else {
        type = current ? XML_NODE_ELEMENT : 0;
        offset = 0;
        length = 0;
    }
}

bool CXmlDocument::RemoveElement()
{
    if (InFileMode(XML_DOC_FILE_MODES) || !m_iPos || m_nNodeType != XML_NODE_ELEMENT || !IsLiveElement(m_iPos))
        return false;
    const int previous = DoRemoveElement(m_iPos);
    SetPosition(m_iPosParent, previous, 0);
    return true;
}

bool CXmlDocument::RemoveChildElement()
{
    if (InFileMode(XML_DOC_FILE_MODES) || !m_iPosChild || !IsLiveElement(m_iPosChild))
        return false;
    const int previous = DoRemoveElement(m_iPosChild);
    SetPosition(m_iPosParent, m_iPos, previous);
    return true;
}

bool CXmlDocument::RemoveNode()
{
    if (InFileMode(XML_DOC_FILE_MODES))
        return false;
    if (m_nNodeLength == 0 && !(m_iPos && m_nNodeType == XML_NODE_ELEMENT && IsLiveElement(m_iPos)))
        return false;
    int current = m_iPos, type = m_nNodeLength ? m_nNodeType : XML_NODE_ELEMENT;
    int offset = m_nNodeOffset, length = m_nNodeLength;
    DoRemoveNode(m_iPosParent, current, type, offset, length);
    m_iPos = current;
    m_iPosChild = 0;
    m_nNodeType = type;
    m_nNodeOffset = offset;
    m_nNodeLength = length;
    return true;
}

// ---- Text, attributes and content ----

bool CXmlDocument::SetTextAt(int index, const CXmlStringArg& textArg, uint32_t flags)
{
    if (InFileMode(XML_DOC_READ_FILE))
        return false;
    if (InFileMode(XML_DOC_WRITE_FILE) &&
        (!index || m_nNodeType != XML_NODE_ELEMENT || !IsLiveElement(index) || !Record(index).IsStartTagOnly()))
        return false;
    const wchar_t* text = textArg.GetString();
    if (index == m_iPos && m_nNodeLength) {
        CString markup;
        if (!BuildNodeMarkup(markup, m_nNodeType, text))
            return false;
        ReplaceDocumentText(m_nNodeOffset, m_nNodeLength, markup);
        ShiftNodeOffsets(m_iPosParent, m_iPos, markup.GetLength() - m_nNodeLength);
        m_nNodeLength = markup.GetLength();
        return true;
    }
    if (!IsLiveElement(index) || Record(index).firstChild)
        return false;
    // A start tag without end tag gets its end tag now.
    const CString closed = InFileMode(XML_DOC_WRITE_FILE) && Record(index).Has(XML_REC_NO_END_TAG)
                               ? GetElementNameAt(index)
                               : CString();
    XmlInsertRequest request(XML_NODE_FLAG_REPLACE_CONTENT | XML_NODE_FLAG_NO_BREAKS);
    request.markup = (flags & XML_NODE_FLAG_CDATA) ? EncodeCData(text) : EncodeEntities(text, flags);
    int after = 0;
    const int replaced = InsertMarkup(index, after, request);
    if (!closed.IsEmpty() && m_pFile && m_pFile->GetOpenTagStack())
        m_pFile->GetOpenTagStack()->UnwindToParent(closed.GetString(), closed.GetLength());
    const int delta = request.markup.GetLength() - replaced;
    ShiftOffsets(index, delta, false);
    XmlElementRecord& r = Record(index);
    r.length += delta;
    r.levelFlags &= ~static_cast<uint32_t>(XML_REC_CONTENT_ERROR);
    return true;
}

bool CXmlDocument::SetTextAt(int index, int value)
{
    return SetTextAt(index, CXmlStringArg(FormatDecimal(value)), 0);
}

bool CXmlDocument::SetAttributeAt(int index, const CXmlStringArg& nameArg, const CXmlStringArg& valueArg,
                                  uint32_t flags)
{
    if (InFileMode(XML_DOC_READ_FILE))
        return false;
    const wchar_t* name = nameArg.GetString();
    if (!name || !*name)
        return false;
    int tagStart, tagLength, skip, limit;
    bool element;
    if (index && m_nNodeType == XML_NODE_ELEMENT) {
        if (!IsLiveElement(index))
            return false;
        const XmlElementRecord& r = Record(index);
        element = true;
        tagStart = r.start;
        tagLength = r.startTagLength;
        skip = 1;
    } else if (index == m_iPos && m_nNodeLength && m_nNodeType == XML_NODE_PI) {
        element = false;
        tagStart = m_nNodeOffset;
        tagLength = m_nNodeLength;
        skip = 2;
    } else {
        return false;
    }
    if (tagStart < 0 || tagLength < skip || tagStart + tagLength > m_strDoc.GetLength())
        return false;
    // The search runs over a copy of the tag alone, so that no quote can carry it into the
    // content; nothing is put behind the tag's closing "?>", "/>" or ">".
    const CString tag(m_strDoc.GetString() + tagStart, tagLength);
    limit = tagLength;
    if (tag[tagLength - 1] == '>') {
        limit = tagLength - 1;
        if (!element && limit >= 3 && tag[limit - 1] == '?')
            limit -= 1;
        else if (element && limit >= 2 && tag[limit - 1] == '/' && Record(index).IsStartTagOnly() &&
                 !Record(index).Has(XML_REC_NO_END_TAG))
            limit -= 1;
    }
    CXmlTokenCursor cursor(tag.GetString(), CursorFlags(), nullptr);
    cursor.m_index = skip;
    const CString valueText = EncodeEntities(valueArg.GetString() ? valueArg : CXmlStringArg(L""),
                                             flags | XML_NODE_FLAG_ATTRIBUTE);
    const CString quoted = CString(L"\"") + valueText + L"\"";
    int from, to;
    CString insert;
    if (cursor.FindAttribute(name)) {
        const bool isQuoted = (cursor.m_flags & XML_CURSOR_QUOTED) != 0;
        const int ts = cursor.m_tokenStart;
        const int te = cursor.m_tokenEnd + 1;
        // Without a value the token is the attribute's name itself.
        const bool bare = !isQuoted && ts == cursor.m_attrStart + cursor.m_attrLength;
        if (bare) {
            // A name without value: the value goes right after it.
            from = to = te;
            insert = CString(L"=") + quoted;
        } else if (isQuoted) {
            from = ts - 1;
            to = (te < tagLength && tag[te] == tag[ts - 1]) ? te + 1 : te;
            insert = quoted;
        } else {
            from = ts;
            to = te;
            insert = quoted;
        }
        // "x=>": the '>' read as the value is the tag's own end.
        if (to > limit)
            to = limit;
        if (from > limit)
            from = limit;
    } else {
        int at = cursor.m_index;
        if (at > limit) {
            at = limit;
            while (at > skip && IsXmlWhitespace(tag[at - 1]))
                --at;
        }
        from = to = at;
        insert = CString(L" ") + name + L"=" + quoted;
    }
    if (tagStart > 0 && StreamOutNeeded(m_strDoc.GetLength() + insert.GetLength() - (to - from))) {
        StreamOut(tagStart);
        if (element)
            Record(index).start = 0;
        else
            m_nNodeOffset = 0;
        tagStart = 0;
    }
    ReplaceDocumentText(tagStart + from, to - from, insert);
    const int delta = insert.GetLength() - (to - from);
    if (element) {
        XmlElementRecord& r = Record(index);
        r.startTagLength += delta;
        r.length += delta;
        ShiftOffsets(index, delta, false);
    } else {
        ShiftNodeOffsets(m_iPosParent, m_iPos, delta);
        m_nNodeLength += delta;
    }
    return true;
}

bool CXmlDocument::SetAttributeAt(int index, const CXmlStringArg& name, int value, uint32_t flags)
{
    return SetAttributeAt(index, name, CXmlStringArg(FormatDecimal(value)), flags);
}

bool CXmlDocument::SetContentMarkup(const CXmlStringArg& markupArg)
{
    // Copied before the result text is emptied and the text edited: the markup may lie in either.
    const CString markup(markupArg.GetString());
    m_strResult.Empty();
    if (InFileMode(XML_DOC_FILE_MODES) || !m_iPos || m_nNodeLength || !IsLiveElement(m_iPos))
        return false;
    const int current = m_iPos;
    if (Record(current).firstChild) {
        for (int c = Record(current).firstChild; c;)
            c = ReleaseElementTree(c);
        Record(current).firstChild = 0;
        PruneSavedPositions();
    }
    int temp = 0;
    const int first = ParseMarkupUnder(Record(current).Level() + 1, markup, temp);
    const bool result = !Record(temp).Has(XML_REC_ILL_FORMED);
    {
        XmlElementRecord& c = Record(current);
        c.levelFlags &= ~static_cast<uint32_t>(XML_REC_CONTENT_ERROR);
        if (Record(temp).Has(XML_REC_CONTENT_ERROR))
            c.levelFlags |= XML_REC_CONTENT_ERROR;
    }
    XmlInsertRequest request(XML_NODE_FLAG_REPLACE_CONTENT | XML_NODE_FLAG_NO_BREAKS);
    request.markup = markup;
    int after = 0;
    const int replaced = InsertMarkup(current, after, request);
    const int delta = request.markup.GetLength() - replaced;
    if (first) {
        Record(first).start += request.offset;
        ShiftOffsets(first, request.offset, false);
        Record(current).firstChild = first;
        for (int e = first; e; e = Record(e).next)
            Record(e).parent = current;
    }
    Record(temp).firstChild = 0;
    ReleaseElement(temp);
    ShiftOffsets(current, delta, true);
    Record(current).length += delta;
    SetPosition(m_iPosParent, current, 0);
    return result;
}

CString CXmlDocument::GetElementMarkupAt(int index) const
{
    if (InFileMode(XML_DOC_FILE_MODES) || !IsLiveElement(index))
        return CString();
    const XmlElementRecord& r = Record(index);
    if (r.start < 0 || r.End() > m_strDoc.GetLength())
        return CString();
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    const int end = cursor.SeekTag(r.End());
    return CString(m_strDoc.GetString() + r.start, end - r.start);
}
