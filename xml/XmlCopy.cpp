#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"

CXmlDocument::CXmlDocument(const CXmlDocument& other) : m_edition(other.m_edition)
{
    InitMembers();
    SetDocumentText(CXmlStringArg());
    *this = other;
}

// A deep copy: the table and the saved positions are copied, never shared. Nothing is
// copied when either document is in a file mode.
CXmlDocument& CXmlDocument::operator=(const CXmlDocument& other)
{
    if (&other == this)
        return *this;
    if (InFileMode(XML_DOC_FILE_MODES) || other.InFileMode(XML_DOC_FILE_MODES))
        return *this;
    m_iPosParent = other.m_iPosParent;
    m_iPos = other.m_iPos;
    m_iPosChild = other.m_iPosChild;
    m_iPosFree = other.m_iPosFree;
    m_iPosDeleted = other.m_iPosDeleted;
    m_nNodeType = other.m_nNodeType;
    m_nNodeOffset = other.m_nNodeOffset;
    m_nNodeLength = other.m_nNodeLength;
    m_strDoc = other.m_strDoc;
    m_strResult = other.m_strResult;
    m_nDocFlags = other.m_nDocFlags;
    m_edition = other.m_edition;
    m_pElemTable->CopyFrom(*other.m_pElemTable, other.m_iPosFree);
    m_pSavedPosMaps->CopyFrom(*other.m_pSavedPosMaps);
    return *this;
}
