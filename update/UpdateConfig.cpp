#include "update/UpdateConfig.h"

#include "xml/XmlDocument.h"

CUpdateConfig* g_pConfig = nullptr;

namespace {

const DWORD kDefaultTimeoutMs = 30000;

CString ReadVersionValue(const CString& ini, const wchar_t* key)
{
    wchar_t buffer[MAX_PATH] = {};
    ::GetPrivateProfileStringW(L"version", key, L"", buffer, MAX_PATH, ini);
    return CString(buffer);
}

}  // namespace

CUpdateConfig::CUpdateConfig() : m_szWindowsDir(), m_szSystemDir(), m_dwTimeoutMs(kDefaultTimeoutMs)
{
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString path(module);
    int slash = path.ReverseFind(L'\\');
    m_strAppDir = slash >= 0 ? path.Left(slash) : path;
    ::GetWindowsDirectoryW(m_szWindowsDir, MAX_PATH);
    ::GetSystemDirectoryW(m_szSystemDir, MAX_PATH);
    m_strDownloadDir = m_strAppDir + L"\\update\\";
    CString ini = GetIniPath();
    m_strServerListUrl = ReadVersionValue(ini, L"UpdateServerListURL");
    m_strSoftwareVersion = ReadVersionValue(ini, L"softwareversion");
    m_strUpdateInfo = ReadVersionValue(ini, L"updateinfo");
    UINT timeout = ::GetPrivateProfileIntW(L"http", L"timeout", static_cast<INT>(kDefaultTimeoutMs), ini);
    if (timeout > 0)
        m_dwTimeoutMs = timeout;
}

CString GetLanguageText(const wchar_t* key)
{
    if (!g_pConfig || g_pConfig->m_strAppDir.IsEmpty())
        return CString();
    CString path = g_pConfig->m_strAppDir + L"\\languages\\language.xml";
    CXmlDocument doc;
    doc.Load(path);
    doc.ResetPosition();
    if (!doc.FindElement(L"LANGUAGE"))
        return CString();
    if (!doc.FindChildElement(key))
        return CString();
    doc.EnterElement();
    return doc.GetText();
}

CString FormatLanguageText(const CString& pattern, std::initializer_list<CFormatArg> args)
{
    return AfxFormatChecked(pattern, UPDATE_TEXT_MAX, args);
}
