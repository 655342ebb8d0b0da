#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlPathCursor.h"
#include "xml/XmlTextFile.h"
#include "xml/XmlTokenCursor.h"

// ---- Finding ----

int CXmlDocument::FindElementFrom(int parent, int after, CXmlPathCursor& path) const
{
    const bool update = m_edition == XmlEdition::Update;
    const wchar_t* name;
    if (update) {
        name = path.GetPath();
        if (!name[0])
            name = nullptr;
    } else {
        int kind = path.GetKind();
        if (kind == XML_PATH_INVALID || kind == XML_PATH_ABSOLUTE || kind == XML_PATH_ANYWHERE)
            return 0;
        name = kind == XML_PATH_NONE ? nullptr : path.GetFirstStep();
    }
    if (parent != 0 && !IsLiveElement(parent))
        return 0;
    int candidate;
    if (after) {
        if (!IsLiveElement(after) || Record(after).parent != parent)
            return 0;
        candidate = Record(after).next;
    } else {
        candidate = Record(parent).firstChild;
    }
    if (!name)
        return candidate;
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    const wchar_t* text = m_strDoc.GetString();
    const int length = m_strDoc.GetLength();
    const bool prefixed = !(CursorFlags() & XML_CURSOR_IGNORE_CASE);
    const CXmlTokenPrefix prefix(prefixed ? name : nullptr);
    const CXmlElementTable& table = *m_pElemTable;
    for (; candidate; candidate = table.GetRecord(candidate).next) {
        const XmlElementRecord& r = table.GetRecord(candidate);
        if (r.start < 0 || r.start >= length)
            break;
        if (prefixed && r.start + 8 <= length && !prefix.MayEqual(text + r.start + 1))
            continue;
        if (cursor.TokenAtEquals(r.start + 1, name))
            return candidate;
    }
    return 0;
}

bool CXmlDocument::FindElement(const CXmlStringArg& path)
{
    if (InFileMode(XML_DOC_WRITE_FILE) || m_pElemTable->GetCapacity() <= 0)
        return false;
    CXmlPathCursor cursor(path.GetString());
    int e = FindElementFrom(m_iPosParent, m_iPos, cursor);
    if (!e)
        return false;
    SetPosition(Record(e).parent, e, 0);
    return true;
}

bool CXmlDocument::FindChildElement(const CXmlStringArg& path)
{
    if (InFileMode(XML_DOC_FILE_MODES) || m_pElemTable->GetCapacity() <= 0)
        return false;
    if (!m_iPos)
        FindElement(CXmlStringArg());
    CXmlPathCursor cursor(path.GetString());
    int c = FindElementFrom(m_iPos, m_iPosChild, cursor);
    if (!c)
        return false;
    int p = Record(c).parent;
    SetPosition(p ? Record(p).parent : 0, p, c);
    return true;
}

bool CXmlDocument::EnterElement()
{
    if (m_nNodeType != XML_NODE_ELEMENT || !m_iPos)
        return false;
    SetPosition(m_iPos, m_iPosChild, 0);
    return true;
}

bool CXmlDocument::LeaveElement()
{
    if (!m_iPosParent)
        return false;
    SetPosition(Record(m_iPosParent).parent, m_iPosParent, m_iPos);
    return true;
}

int CXmlDocument::FindNextNode(int mask)
{
    const int parent = m_iPosParent;
    const int length = m_strDoc.GetLength();
    if (parent && !IsLiveElement(parent))
        return 0;
    int pos;
    if (m_nNodeLength) {
        pos = m_nNodeOffset + m_nNodeLength;
    } else if (m_iPos) {
        if (!IsLiveElement(m_iPos))
            return 0;
        pos = Record(m_iPos).End();
    } else if (parent) {
        if (Record(parent).IsStartTagOnly())
            return 0;
        pos = Record(parent).ContentStart();
    } else {
        pos = m_nNodeOffset;
    }
    if (pos < 0 || pos > length)
        return 0;
    const int contentEnd = parent ? Record(parent).ContentEnd() : -1;
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    cursor.m_index = pos;
    int element = m_iPos;
    XmlNodeToken token;
    for (;;) {
        int type = cursor.ReadNode(token);
        if (type == XML_NODE_END_OF_TEXT)
            return 0;
        if (type == XML_NODE_END_TAG) {
            if (parent && token.start == contentEnd)
                return 0;
            type = XML_NODE_LONE_END_TAG;
        } else if (type == XML_NODE_SYNTAX_ERROR) {
            type = XML_NODE_ERROR;
        } else if (type == XML_NODE_ELEMENT) {
            int next = element ? Record(element).next : Record(parent).firstChild;
            if (!next)
                return 0;
            element = next;
            if (mask == 0 || (mask & XML_NODE_ELEMENT)) {
                SetPosition(parent, element, 0);
                return XML_NODE_ELEMENT;
            }
            int end = Record(element).End();
            if (end <= token.start || end > length)
                return 0;
            cursor.m_index = end;
            continue;
        }
        if (mask == 0 || (type & mask)) {
            m_iPos = element;
            m_iPosChild = 0;
            m_nNodeType = type;
            m_nNodeOffset = token.start;
            m_nNodeLength = token.length;
            return type;
        }
    }
}

// ---- Reading ----

CString CXmlDocument::GetElementNameAt(int index) const
{
    if (!IsLiveElement(index))
        return CString();
    const XmlElementRecord& r = Record(index);
    if (r.start < 0 || r.start >= m_strDoc.GetLength())
        return CString();
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    cursor.m_index = r.start + 1;
    if (!cursor.NextToken())
        return CString();
    return cursor.GetTokenText();
}

CString CXmlDocument::GetElementPathAt(int index) const
{
    CString path;
    if (InFileMode(XML_DOC_FILE_MODES)) {
        // The streamed elements are gone from the text: the open-tag stack knows their path.
        if (index && m_pFile && m_pFile->GetOpenTagStack())
            path = m_pFile->GetOpenTagStack()->GetCurrentPath();
        return path;
    }
    if (!IsLiveElement(index))
        return path;
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    int guard = 0;
    for (int e = index; e && guard < 0x10000000; e = Record(e).parent, ++guard) {
        if (!IsLiveElement(e))
            return CString();
        CString name = GetElementNameAt(e);
        int n = 0;
        for (int s = Record(Record(e).parent).firstChild; s; s = Record(s).next) {
            cursor.m_index = Record(s).start + 1;
            if (cursor.NextToken() && cursor.TokenEquals(name.GetString()))
                ++n;
            if (s == e)
                break;
        }
        CString step(L"/");
        step += name;
        if (n > 1) {
            wchar_t number[16];
            FormatToBuffer(number, 16, L"[%d]", n);
            step += number;
        }
        path = step + path;
    }
    return path;
}

CString CXmlDocument::GetNodeName() const
{
    if (m_nNodeLength) {
        switch (m_nNodeType) {
        case XML_NODE_TEXT:
        case XML_NODE_WHITESPACE:
            return CString(L"#text");
        case XML_NODE_CDATA:
            return CString(L"#cdata-section");
        case XML_NODE_COMMENT:
            return CString(L"#comment");
        case XML_NODE_PI:
        case XML_NODE_LONE_END_TAG:
        case XML_NODE_DOCTYPE: {
            CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
            if (m_nNodeOffset + 2 > m_strDoc.GetLength())
                return CString();
            cursor.m_index = m_nNodeOffset + 2;
            if (!cursor.NextToken())
                return CString();
            if (m_nNodeType == XML_NODE_DOCTYPE && !cursor.NextToken())
                return CString();
            return cursor.GetTokenText();
        }
        default:
            return CString();
        }
    }
    return m_iPos ? GetElementNameAt(m_iPos) : CString();
}

CString CXmlDocument::GetTextAt(int index) const
{
    const wchar_t* text = m_strDoc.GetString();
    const int textLength = m_strDoc.GetLength();
    if (index == m_iPos && m_nNodeLength) {
        int offset = m_nNodeOffset;
        int length = m_nNodeLength;
        if (offset < 0 || length < 0 || offset > textLength || length > textLength - offset)
            return CString();
        int head = 0, tail = 0;
        switch (m_nNodeType) {
        case XML_NODE_COMMENT: head = 4; tail = 3; break;
        case XML_NODE_PI: head = 2; tail = 2; break;
        case XML_NODE_CDATA: head = 9; tail = 3; break;
        case XML_NODE_LONE_END_TAG: head = 2; tail = 1; break;
        case XML_NODE_TEXT:
            return DecodeEntities(text + offset, length, DecodeFlags());
        default: break;
        }
        if (length - head - tail <= 0)
            return CString();
        return CString(text + offset + head, length - head - tail);
    }
    if (!IsLiveElement(index))
        return CString();
    const XmlElementRecord& r = Record(index);
    if (r.IsStartTagOnly() || r.firstChild)
        return CString();
    const int start = r.ContentStart();
    const int end = r.ContentEnd();
    if (start < 0 || end > textLength || end <= start)
        return CString();
    bool markup = false;
    for (int i = start; i < end; ++i) {
        if (text[i] == '<') {
            markup = true;
            break;
        }
    }
    if (!markup)
        return DecodeEntities(text + start, end - start, DecodeFlags());
    CString out;
    CXmlTokenCursor cursor(text, CursorFlags(), nullptr);
    cursor.m_index = start;
    XmlNodeToken token;
    while (cursor.m_index < end) {
        int type = cursor.ReadNode(token);
        if (type == XML_NODE_END_OF_TEXT)
            break;
        int length = token.length;
        if (token.start + length > end)
            length = end - token.start;
        if (type == XML_NODE_TEXT) {
            out += DecodeEntities(text + token.start, length, DecodeFlags());
        } else if (type == XML_NODE_CDATA && length > 12) {
            out.Append(text + token.start + 9, length - 12);
        }
    }
    return out;
}

CString CXmlDocument::GetContentMarkupAt(int index) const
{
    if (InFileMode(XML_DOC_FILE_MODES) || !IsLiveElement(index))
        return CString();
    const XmlElementRecord& r = Record(index);
    const int start = r.ContentStart();
    const int length = r.ContentLength();
    if (length <= 0 || start < 0 || start + length > m_strDoc.GetLength())
        return CString();
    return CString(m_strDoc.GetString() + start, length);
}

// Places the cursor after the '<' of the element, or after the '<?' of the current
// processing instruction; false when neither is there.
bool CXmlDocument::PlaceOnTag(CXmlTokenCursor& cursor, int index) const
{
    const int length = m_strDoc.GetLength();
    if (index != 0 && m_nNodeType == XML_NODE_ELEMENT) {
        if (!IsLiveElement(index) || Record(index).start < 0 || Record(index).start >= length)
            return false;
        cursor.m_index = Record(index).start + 1;
        return true;
    }
    if (index == m_iPos && m_nNodeLength && m_nNodeType == XML_NODE_PI) {
        if (m_nNodeOffset < 0 || m_nNodeOffset + 2 > length)
            return false;
        cursor.m_index = m_nNodeOffset + 2;
        return true;
    }
    return false;
}

CString CXmlDocument::GetAttributeAt(int index, const CXmlStringArg& name) const
{
    const wchar_t* n = name.GetString();
    if (!n || !*n)
        return CString();
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    if (!PlaceOnTag(cursor, index) || !cursor.FindAttribute(n))
        return CString();
    return DecodeEntities(cursor.GetTokenStart(), cursor.GetTokenLength(), DecodeFlags());
}

bool CXmlDocument::GetAttributeByIndex(int n, CString* name, CString* value) const
{
    if (n < 0)
        return false;
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    if (!PlaceOnTag(cursor, m_iPos))
        return false;
    CString found;
    if (!cursor.FindAttribute(nullptr, n, &found))
        return false;
    if (name)
        *name = found;
    if (value)
        *value = DecodeEntities(cursor.GetTokenStart(), cursor.GetTokenLength(), DecodeFlags());
    return true;
}

CString CXmlDocument::GetAttributeName(int n) const
{
    if (n < 0)
        return CString();
    CXmlTokenCursor cursor(m_strDoc.GetString(), CursorFlags(), nullptr);
    if (!PlaceOnTag(cursor, m_iPos) || !cursor.FindAttribute(nullptr, n, nullptr))
        return CString();
    return cursor.GetTokenText();
}

void CXmlDocument::FormatToBuffer(wchar_t* buffer, int size, const wchar_t* format, int value)
{
    _snwprintf(buffer, static_cast<size_t>(size), format, value);
    buffer[size - 1] = 0;
}
