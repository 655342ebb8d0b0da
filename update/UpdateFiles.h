// The update file list: CUpdateFile records read from the chosen server's list through the
// MSXML DOM, kept in g_pUpdateFiles from the download thread's load until the program ends.
// The download thread fills and downloads it; the dialog reads its files' names by the index of
// WM_UPDATE_FILE_ADD while the downloads go on; the install thread reads it after WM_UPDATE_END.
#pragma once

#include "framework/CString.h"

#include <cstdint>
#include <list>

struct IXMLDOMNodeList;
class CUpdateDlg;

class CUpdateFile {
public:
    explicit CUpdateFile(const CString& targetPath);
    virtual ~CUpdateFile() = default;

    int64_t m_nLength;
    CString m_strFileName;
    CString m_strProductVersion;
    CString m_strInstallDir;
    CString m_strLocalPath;
    CString m_strTargetPath;
    CString m_strUrl;
    CString m_strDownloadedPath;
};

class CUpdateFiles {
public:
    CUpdateFiles();
    virtual ~CUpdateFiles();
    CUpdateFiles(const CUpdateFiles&) = delete;
    CUpdateFiles& operator=(const CUpdateFiles&) = delete;

    bool Load(const wchar_t* path);
    bool ReadFileNodes(IXMLDOMNodeList* nodes);
    void Clear();
    int64_t GetTotalLength() const;
    // FileName of the file at index in m_files; empty past the end.
    CString FileNameAt(int index) const;
    void DownloadAll();

    wchar_t m_szAppDir[MAX_PATH];
    wchar_t m_szWindowsDir[MAX_PATH];
    wchar_t m_szSystemDir[MAX_PATH];
    std::list<CUpdateFile*> m_files;

private:
    bool CheckFilePaths() const;
};

bool LoadUpdateFileList(const CString& path);
DWORD WINAPI DownloadThreadProc(LPVOID dialog);

// True when the file at path declares a document type or entities, which the list must not.
bool HasDocumentTypeDeclaration(const CString& path);
