#include "update/UpdateInstall.h"

#include "update/HttpDownloader.h"
#include "update/IniEdit.h"
#include "update/UpdateApp.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDlg.h"
#include "update/UpdateFiles.h"
#include "update/UpdateMessages.h"

#include <shlwapi.h>

namespace {

const wchar_t kSection[] = L"deletefilepath";
const wchar_t kBakSuffix[] = L"_bak";
const wchar_t kStagingSuffix[] = L"_new";

bool EndsWithBak(const CString& path)
{
    int n = static_cast<int>(wcslen(kBakSuffix));
    return path.GetLength() > n && path.Right(n) == kBakSuffix;
}

bool Exists(const CString& path)
{
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const CString& path)
{
    DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

// A "_bak" copy that an installation could have made: a full path below one of the folders it
// installs into, with no empty, "." or ".." step and a file name before the suffix.
bool IsOwnBackupPath(const CString& path, const std::vector<CString>& folders)
{
    if (!EndsWithBak(path))
        return false;
    for (CString folder : folders) {
        while (!folder.IsEmpty() && IsSeparator(folder[folder.GetLength() - 1]))
            folder = folder.Left(folder.GetLength() - 1);
        int n = folder.GetLength();
        if (n == 0 || path.GetLength() <= n + 1 || path[n] != L'\\' || path.Left(n).CompareNoCase(folder) != 0)
            continue;
        CString rest = path.Mid(n + 1);
        int nameStart = rest.GetLength();
        while (nameStart > 0 && !IsSeparator(rest[nameStart - 1]))
            --nameStart;
        if (rest.GetLength() - nameStart > static_cast<int>(wcslen(kBakSuffix)) && IsSafeRelativePath(rest))
            return true;
    }
    return false;
}

// A folder on the way to path (below its drive or share) that is a file.
bool PathRunsThroughFile(const CString& path)
{
    for (int i = 3; i < path.GetLength(); ++i) {
        if (!IsSeparator(path[i]))
            continue;
        DWORD attributes = ::GetFileAttributesW(path.Left(i));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return true;
    }
    return false;
}

// What can be known of one entry before the first move: its target is resolved (the list's
// names were checked before the downloads) and free to take a file and its "_bak" copy, and its
// download is there with the listed length.
bool CanInstall(const CUpdateFile& file)
{
    const CString& target = file.m_strTargetPath;
    if (target.IsEmpty())
        return false;
    if (IsFolder(target) || IsFolder(target + kBakSuffix) || PathRunsThroughFile(target))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (file.m_strDownloadedPath.IsEmpty() ||
        !::GetFileAttributesExW(file.m_strDownloadedPath, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    int64_t size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return file.m_nLength <= 0 || size == file.m_nLength;
}

// Every entry can be installed, and no two share a target or a downloaded copy.
bool CanInstallAll(const std::list<CUpdateFile*>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!CanInstall(**it))
            return false;
        for (auto other = files.begin(); other != it; ++other) {
            if ((*other)->m_strTargetPath.CompareNoCase((*it)->m_strTargetPath) == 0 ||
                (*other)->m_strDownloadedPath.CompareNoCase((*it)->m_strDownloadedPath) == 0)
                return false;
        }
    }
    return true;
}

// Moves the downloaded file onto target, which does not exist. The file appears at target
// whole or not at all: a move between drives goes through a copy beside the target first.
bool PlaceFile(const CString& from, const CString& target)
{
    if (from.IsEmpty() || target.IsEmpty())
        return false;
    if (::MoveFileExW(from, target, MOVEFILE_WRITE_THROUGH))
        return true;
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        CreateFolderPath(target);
        if (::MoveFileExW(from, target, MOVEFILE_WRITE_THROUGH))
            return true;
        error = ::GetLastError();
    }
    if (error != ERROR_NOT_SAME_DEVICE)
        return false;
    CString staging = target + kStagingSuffix;
    if (!::CopyFileW(from, staging, FALSE))
        return false;
    if (!::MoveFileExW(staging, target, MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(staging);
        return false;
    }
    ::DeleteFileW(from);
    return true;
}

struct InstallStep {
    CUpdateFile* file;
    bool movedAside = false;  // the old file is now target + "_bak"
    bool blocked = false;     // an old file is there and could not be moved aside
    bool placed = false;
};

}  // namespace

std::vector<CString> ReadDeleteRecords(const CString& ini)
{
    std::vector<CString> values;
    std::vector<wchar_t> buffer(4096);
    for (;;) {
        DWORD n = ::GetPrivateProfileSectionW(kSection, buffer.data(), static_cast<DWORD>(buffer.size()), ini);
        if (n + 2 < buffer.size())
            break;
        buffer.resize(buffer.size() * 4);
    }
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1) {
        const wchar_t* eq = wcschr(p, L'=');
        if (eq && eq[1])
            values.push_back(CString(eq + 1).Trim());
    }
    return values;
}

namespace {

bool WriteDeleteRecords(CIniEdit& edit, const std::vector<CString>& values)
{
    if (values.empty())
        return edit.WriteString(kSection, nullptr, nullptr);
    std::wstring block;
    for (size_t i = 0; i < values.size(); ++i) {
        CString line;
        line.Format(L"file%u=%s", static_cast<unsigned>(i), values[i].GetString());
        block += line.str();
        block += L'\0';
    }
    block += L'\0';
    return edit.WriteSection(kSection, block.c_str());
}

}  // namespace

bool WriteDeleteRecords(const CString& ini, const std::vector<CString>& values)
{
    CIniEdit edit(ini);
    return WriteDeleteRecords(edit, values) && edit.Commit();
}

void ProcessLeftoverBackups(const CString& ini, const std::vector<CString>& folders)
{
    CIniEdit::RemoveLeftoverCopy(ini);
    // file0, file1, ... up to the first missing or empty one.
    std::vector<CString> read;
    for (int i = 0;; ++i) {
        wchar_t key[32];
        swprintf(key, 32, L"file%d", i);
        wchar_t value[MAX_PATH] = {};
        ::GetPrivateProfileStringW(kSection, key, nullptr, value, MAX_PATH - 1, ini);
        if (!value[0])
            break;
        read.push_back(CString(value));
    }
    if (read.empty())
        return;
    std::vector<CString> keep;
    for (const CString& bak : read) {
        // A record no installation could have written, or of a copy already gone: dropped, and
        // the path it names is not touched.
        if (!IsOwnBackupPath(bak, folders) || !Exists(bak))
            continue;
        CString original = bak.Left(bak.GetLength() - static_cast<int>(wcslen(kBakSuffix)));
        bool done = Exists(original) ? ::DeleteFileW(bak) != FALSE : ::MoveFileW(bak, original) != FALSE;
        if (!done)
            keep.push_back(bak);
    }
    // The keys read are replaced by what still resists; keys behind a gap stay as they were.
    std::vector<wchar_t> buffer(4096);
    for (;;) {
        DWORD n = ::GetPrivateProfileSectionW(kSection, buffer.data(), static_cast<DWORD>(buffer.size()), ini);
        if (n + 2 < buffer.size())
            break;
        buffer.resize(buffer.size() * 4);
    }
    std::wstring block;
    for (size_t i = 0; i < keep.size(); ++i) {
        CString line;
        line.Format(L"file%u=%s", static_cast<unsigned>(i), keep[i].GetString());
        block += line.str();
        block += L'\0';
    }
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1) {
        const wchar_t* eq = wcschr(p, L'=');
        CString key = eq ? CString(p, static_cast<int>(eq - p)).Trim() : CString(p);
        bool wasRead = false;
        for (size_t i = 0; i < read.size() && !wasRead; ++i) {
            CString readKey;
            readKey.Format(L"file%u", static_cast<unsigned>(i));
            wasRead = key.CompareNoCase(readKey) == 0;
        }
        if (!wasRead) {
            block += p;
            block += L'\0';
        }
    }
    CIniEdit edit(ini);
    if (block.empty()) {
        edit.WriteString(kSection, nullptr, nullptr);
    } else {
        block += L'\0';
        edit.WriteSection(kSection, block.c_str());
    }
    edit.Commit();
}

bool InstallUpdateFiles()
{
    if (!g_pConfig)
        return false;
    CString ini = g_pConfig->GetIniPath();
    std::vector<InstallStep> steps;
    if (g_pUpdateFiles) {
        // An update that cannot be installed whole is not begun: the old installation stays.
        if (!CanInstallAll(g_pUpdateFiles->m_files))
            return false;
        for (CUpdateFile* file : g_pUpdateFiles->m_files)
            steps.push_back(InstallStep{file});
    }

    // Record every copy about to be made, after the records already there.
    std::vector<CString> existing = ReadDeleteRecords(ini);
    std::vector<CString> journal = existing;
    for (const InstallStep& step : steps) {
        if (::PathFileExistsW(step.file->m_strTargetPath))
            journal.push_back(step.file->m_strTargetPath + kBakSuffix);
    }
    if (journal.size() != existing.size() && !WriteDeleteRecords(ini, journal))
        return false;

    // Move the old files aside.
    for (InstallStep& step : steps) {
        const CString& target = step.file->m_strTargetPath;
        if (!::PathFileExistsW(target))
            continue;
        CString bak = target + kBakSuffix;
        if (!::MoveFileW(target, bak)) {
            ::DeleteFileW(bak);  // an older copy in the way
            if (!::MoveFileW(target, bak)) {
                step.blocked = true;
                continue;
            }
        }
        step.movedAside = true;
    }

    // Move the new files into place; an old file whose new one cannot follow comes back.
    bool complete = true;
    for (InstallStep& step : steps) {
        const CString& target = step.file->m_strTargetPath;
        step.placed = !step.blocked && PlaceFile(step.file->m_strDownloadedPath, target);
        if (!step.placed) {
            complete = false;
            if (step.movedAside && ::MoveFileW(target + kBakSuffix, target))
                step.movedAside = false;
        }
    }

    // Delete the copies; those that resist stay recorded for the next start.
    std::vector<CString> records = existing;
    for (const InstallStep& step : steps) {
        if (!step.movedAside)
            continue;
        CString bak = step.file->m_strTargetPath + kBakSuffix;
        if (!::DeleteFileW(bak))
            records.push_back(bak);
    }
    // The records and the version land together.
    bool recordsChanged = records.size() != existing.size() || journal.size() != existing.size();
    if (recordsChanged || complete) {
        CIniEdit edit(ini);
        if (recordsChanged)
            WriteDeleteRecords(edit, records);
        if (complete)
            edit.WriteString(L"version", L"softwareversion", g_pConfig->m_strServerVersion);
        edit.Commit();
    }
    return complete;
}

DWORD WINAPI InstallThreadProc(LPVOID param)
{
    bool ok = InstallUpdateFiles();
    CUpdateDlg* dialog = static_cast<CUpdateDlg*>(param);
    if (dialog && dialog->GetSafeHwnd())
        ::PostMessageW(dialog->GetSafeHwnd(), ok ? WM_UPDATE_OK : WM_UPDATE_FAILED, 0, 0);
    return 0;
}

void CUpdateDlg::DeleteLeftoverBackups()
{
    if (g_pConfig)
        ProcessLeftoverBackups(g_pConfig->GetIniPath(),
                               {g_pConfig->m_strAppDir, g_pConfig->m_szWindowsDir, g_pConfig->m_szSystemDir});
}
