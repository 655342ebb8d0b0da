#include "update/IniEdit.h"

#include "framework/AfxHandle.h"

namespace {

// Anyone reading the file holds it open for a moment, and a file that is open cannot be
// replaced: the move is tried again for a while.
const DWORD kReplaceRetryMs = 3000;
const DWORD kReplaceRetryStepMs = 5;

}  // namespace

CIniEdit::CIniEdit(const CString& ini) : m_ini(ini), m_copy(CopyPath(ini))
{
    ::DeleteFileW(m_copy);
    if (!::CopyFileW(m_ini, m_copy, FALSE)) {
        DWORD error = ::GetLastError();
        // No file yet: the edits make a new one.
        m_ok = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
}

CIniEdit::~CIniEdit()
{
    if (!m_committed)
        ::DeleteFileW(m_copy);
}

bool CIniEdit::WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    m_ok = m_ok && ::WritePrivateProfileStringW(section, key, value, m_copy) != FALSE;
    return m_ok;
}

bool CIniEdit::WriteSection(const wchar_t* section, const wchar_t* block)
{
    m_ok = m_ok && ::WritePrivateProfileSectionW(section, block, m_copy) != FALSE;
    return m_ok;
}

bool CIniEdit::Commit()
{
    if (!m_ok || m_committed)
        return false;
    {
        CHandleOwner copy(
            ::CreateFileW(m_copy, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!copy || !::FlushFileBuffers(copy.Get()))
            return false;
    }
    const DWORD start = ::GetTickCount();
    while (!::MoveFileExW(m_copy, m_ini, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            ::GetTickCount() - start >= kReplaceRetryMs)
            return false;
        ::Sleep(kReplaceRetryStepMs);
    }
    m_committed = true;
    return true;
}

void CIniEdit::RemoveLeftoverCopy(const CString& ini)
{
    ::DeleteFileW(CopyPath(ini));
}
