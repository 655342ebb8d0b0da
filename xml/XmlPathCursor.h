// CXmlPathCursor: reads and validates one path expression of the finders. Made on the stack
// for one search.
#pragma once

class CXmlTokenCursor;

enum {
    XML_PATH_INVALID = -1,
    XML_PATH_NONE = 0,
    XML_PATH_RELATIVE = 1,
    XML_PATH_ABSOLUTE = 2,
    XML_PATH_ANYWHERE = 3,
};

class CXmlPathCursor {
public:
    CXmlPathCursor(const wchar_t* path, bool restricted = false);

    int GetKind() const { return m_kind; }
    // The path from its first step (past "/" or "//").
    const wchar_t* GetFirstStep() const { return m_path + m_firstName; }
    const wchar_t* GetPath() const { return m_path; }

    int ReadPathKind();
    bool Validate();
    wchar_t PeekChar() const { return m_path[m_index]; }
    void SkipName();
    int ReadNumber();
    bool ReadValue();
    bool MatchAttributePredicate(CXmlTokenCursor& tag);

    int m_kind = XML_PATH_NONE;
    bool m_restricted;
    const wchar_t* m_path;
    int m_index = 0;
    int m_firstName = 0;
    int m_attrTail = -1;
    int m_savedIndex = 0;
    int m_valueLength = 0;

private:
    bool ValidateTest();
};
