// CUpdateConfig: the update program's settings from update.ini beside the program, and its
// folders. Created once by CUpdateApp::InitInstance before the dialog (g_pConfig) and deleted
// by ExitInstance after the dialog and its worker threads have ended. Only m_strServerVersion
// changes later: the version-check thread writes it before the user can start a download.
#pragma once

#include "framework/AfxFormat.h"
#include "framework/CString.h"

class CUpdateConfig {
public:
    CUpdateConfig();

    CString m_strUpdateInfo;       // [version] updateinfo: URL of the version file
    CString m_strServerListUrl;    // [version] UpdateServerListURL
    CString m_strAppDir;           // the program's folder, no trailing backslash
    CString m_strSoftwareVersion;  // [version] softwareversion
    CString m_strServerVersion;    // set by the version check
    wchar_t m_szWindowsDir[MAX_PATH];
    wchar_t m_szSystemDir[MAX_PATH];
    CString m_strDownloadDir;      // m_strAppDir + "\update\"
    DWORD m_dwTimeoutMs;           // [http] timeout: connect and idle receive time-out

    CString GetIniPath() const { return m_strAppDir + L"\\update.ini"; }
};

extern CUpdateConfig* g_pConfig;

// The language text of key from languages\language.xml below the program's folder (root
// element LANGUAGE); empty when the file or the key is missing. Any thread; nothing cached.
CString GetLanguageText(const wchar_t* key);

// Longest text a language pattern may ask for, in characters: each formatted text is one line
// of a label or of the log.
constexpr int UPDATE_TEXT_MAX = 1024;

// pattern, a language text, formatted with the values when it fits them (AfxFormatFits, at most
// UPDATE_TEXT_MAX characters); else the pattern's own text.
CString FormatLanguageText(const CString& pattern, std::initializer_list<CFormatArg> args);
