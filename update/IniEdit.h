// CIniEdit: one set of changes to a settings file (update.ini) that lands whole or not at all.
//
// The changes are made with the profile functions on a copy beside the file (its name with
// ".new" appended), so the copy keeps the file's sections, keys and encoding; Commit flushes
// the copy to disk and moves it over the file in one step. A program killed at any moment
// therefore leaves the old file or the new one, and at worst a stray copy, which the next
// edit replaces and the next start removes (RemoveLeftoverCopy). The profile functions only
// ever read the file itself. Owned by the routine that makes the changes, on one thread.
#pragma once

#include "framework/CString.h"

class CIniEdit {
public:
    explicit CIniEdit(const CString& ini);
    ~CIniEdit();  // an edit that was not committed leaves the file as it was
    CIniEdit(const CIniEdit&) = delete;
    CIniEdit& operator=(const CIniEdit&) = delete;

    // As WritePrivateProfileStringW: a null value removes the key, a null key the section.
    bool WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value);
    // As WritePrivateProfileSectionW: the section's lines are replaced by block.
    bool WriteSection(const wchar_t* section, const wchar_t* block);
    // Puts the edited copy in place of the file; false leaves the file as it was.
    bool Commit();

    static CString CopyPath(const CString& ini) { return ini + L".new"; }
    // A copy that a killed run left behind.
    static void RemoveLeftoverCopy(const CString& ini);

private:
    CString m_ini;
    CString m_copy;
    bool m_ok = true;
    bool m_committed = false;
};
