// Write-file mode of the editing operations: the document text is a window onto the end of
// the file being written, and the element table keeps only the element added last.
#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlOpenTagStack.h"
#include "xml/XmlTextFile.h"
#include "xml/XmlTokenCursor.h"

bool CXmlDocument::BeginWriteFile(CXmlTextFile* file)
{
    if (!file || !(file->GetFlags() & XML_DOC_WRITE_FILE) || InFileMode(XML_DOC_FILE_MODES) ||
        m_edition != XmlEdition::Current)
        return false;
    m_pFile = file;
    m_nDocFlags |= file->GetFlags() & (XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE);
    return true;
}

bool CXmlDocument::EndWriteFile()
{
    if (!InFileMode(XML_DOC_WRITE_FILE) || !m_pFile)
        return false;
    const bool written = m_pFile->WriteMarkup(m_strDoc, -1, true);
    const CString result = m_pFile->GetResultText();
    m_pFile = nullptr;
    m_nDocFlags &= ~static_cast<uint32_t>(XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE);
    SetDocumentText(CXmlStringArg());
    m_strResult = result;
    return written;
}

// The released parent (or, at the top, sibling) is already in the text; the new element
// becomes the document's only child.
void CXmlDocument::LinkAsOnlyElement(int parent, int sibling, int element)
{
    if (parent && IsLiveElement(parent))
        ReleaseElementTree(parent);
    else if (!parent && sibling && sibling != element && IsLiveElement(sibling))
        ReleaseElementTree(sibling);
    XmlElementRecord& e = Record(element);
    e.parent = 0;
    e.next = 0;
    e.previous = element;
    e.levelFlags |= XML_REC_FIRST_CHILD;
    e.SetLevel(0);
    Record(0).firstChild = element;
}

int CXmlDocument::LinkStreamedElement(int parent, int sibling, int element)
{
    LinkAsOnlyElement(parent, sibling, element);
    Record(0).length = m_strDoc.GetLength();
    return 0;
}

bool CXmlDocument::StreamOutNeeded(int newLength) const
{
    if (!InFileMode(XML_DOC_WRITE_FILE) || !m_pFile)
        return false;
    const size_t room = m_strDoc.str().capacity();
    return newLength > m_pFile->GetBufferSize() && static_cast<size_t>(newLength) > room;
}

// Writes the first length characters of the text to the file and cuts them; the document
// record keeps its end. The caller moves the offsets it holds.
void CXmlDocument::StreamOut(int length)
{
    m_pFile->WriteMarkup(m_strDoc, length, false);
    m_strResult = m_pFile->GetResultText();
    Record(0).length -= length;
}

// Counts what an insertion wrote on the file's open-tag stack, so that the stack follows the
// nesting where the text leaves off: each start tag is counted at the innermost level, one
// that stays open (not "/>") opening a level of its own; an end tag ends the open element it
// names. Writing into the parent (the element added last, entered) first opens its level.
void CXmlDocument::CountStreamedMarkup(int parent, int offset, int length, bool endTagsOnly)
{
    CXmlOpenTagStack* stack = m_pFile ? m_pFile->GetOpenTagStack() : nullptr;
    if (!stack || offset < 0 || length <= 0 || offset + length > m_strDoc.GetLength())
        return;
    if (parent)
        stack->OpenLastTag();
    const CString span(m_strDoc.GetString() + offset, length);
    CXmlTokenCursor cursor(span.GetString(), CursorFlags(), nullptr);
    XmlNodeToken token;
    for (;;) {
        const int type = cursor.ReadNode(token);
        if (type == XML_NODE_END_OF_TEXT)
            break;
        const wchar_t* name = cursor.GetTokenStart();
        const int nameLength = cursor.GetTokenLength();
        if (type == XML_NODE_END_TAG) {
            stack->UnwindToParent(name, nameLength);
        } else if (type == XML_NODE_ELEMENT && !endTagsOnly) {
            if (token.flags & XML_TOKEN_EMPTY_ELEMENT)
                stack->PushTag(name, nameLength);
            else
                stack->Push(name, nameLength);
        }
    }
}
