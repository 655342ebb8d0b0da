#include "update/VersionCheck.h"

#include "update/HttpDownloader.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDlg.h"
#include "update/UpdateMessages.h"
#include "xml/XmlDocument.h"

#include <cstdio>

namespace {

const int kVersionBytes = 50;

void PostToDialog(UINT msg)
{
    CUpdateDlg* dialog = GetUpdateDialog();
    if (dialog && dialog->GetSafeHwnd())
        ::PostMessageW(dialog->GetSafeHwnd(), msg, 0, 0);
}

// Fetches url into the download folder without progress messages; the local path on success.
bool Fetch(const CString& url, CString* localPath)
{
    CHttpDownloader downloader(url);
    if (!downloader.HasSafeFileName())
        return false;
    downloader.SetLocalPath(g_pConfig->m_strDownloadDir + downloader.GetFileName());
    downloader.SendRequest();
    *localPath = downloader.GetLocalPath();
    return downloader.Receive();
}

}  // namespace

CString ExtractVersion(const char* bytes, int length)
{
    int n = 0;
    while (n < length && bytes[n] != '\0')
        ++n;
    CString text = CString::FromAnsi(bytes, n);
    int first = text.Find(L'>');
    int last = text.ReverseFind(L'<');
    int start = first + 1;
    int count = last - first - 1;
    if (count < 0)
        count = 0;
    return text.Mid(start < 0 ? 0 : start, count);
}

bool IsVersionText(const CString& version)
{
    if (version.GetLength() > kMaxVersionLength)
        return false;
    for (int i = 0; i < version.GetLength(); ++i) {
        wchar_t ch = version[i];
        // C0 and C1 controls, DEL and the Unicode line and paragraph separators.
        if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || ch == 0x2028 || ch == 0x2029)
            return false;
    }
    return true;
}

VersionCheckResult CheckServerVersion(const CString& path)
{
    char bytes[kVersionBytes] = {};
    int got = 0;
    FILE* file = _wfopen(path, L"rb");
    if (file) {
        got = static_cast<int>(fread(bytes, 1, sizeof bytes, file));
        fclose(file);
    }
    CString version = ExtractVersion(bytes, got);
    // Outside input that would become lines of update.ini of its own: no version at all.
    if (!IsVersionText(version))
        return kNoVersion;
    CUpdateDlg* dialog = GetUpdateDialog();
    if (dialog && dialog->GetSafeHwnd() && dialog->GetDlgItem(IDC_STATIC_SERVERVER)) {
        CString label = FormatLanguageText(GetLanguageText(L"UPDATE_DLG_SERVERSION"), {version});
        ::SetDlgItemTextW(dialog->GetSafeHwnd(), IDC_STATIC_SERVERVER, label);
    }
    g_pConfig->m_strServerVersion = version;
    return g_pConfig->m_strSoftwareVersion.Compare(version) < 0 ? kServerNewer : kServerNotNewer;
}

void ParseServerList(const CString& path)
{
    CUpdateDlg* dialog = GetUpdateDialog();
    if (!dialog)
        return;
    CXmlDocument doc;
    doc.Load(path);
    doc.RestartLevel();
    CString name, url;
    int count = 0;
    while (doc.FindChildElement(L"Service")) {
        if (!doc.EnterElement())
            continue;
        if (doc.FindChildElement(L"Name"))
            name = doc.GetChildText();
        if (doc.FindChildElement(L"UpdateXmlUrl"))
            url = doc.GetChildText();
        CUpdateServer* server = new CUpdateServer();
        server->m_strName = name;
        server->m_strUpdateXmlUrl = url;
        dialog->m_servers.push_back(server);
        ++count;
        doc.LeaveElement();
    }
    if (count >= 1)
        dialog->AddLog(FormatLanguageText(GetLanguageText(L"UPDATE_LOG_SERVER_COUNT"), {count}));
    else
        dialog->AddLog(FormatLanguageText(GetLanguageText(L"UPDATE_LOG_SERVER_FAILED"), {0}));
    dialog->FillServerList();
    dialog->m_progressTotal.SetPos(0);
    ::DeleteFileW(path);
}

DWORD WINAPI CheckVersionThreadProc(LPVOID)
{
    if (!g_pConfig || g_pConfig->m_strUpdateInfo.IsEmpty())
        return static_cast<DWORD>(-1);
    PostToDialog(WM_UPDATE_LINKING);
    ::Sleep(1000);
    if (CHttpDownloader::StopRequested())
        return static_cast<DWORD>(-1);
    CString versionPath;
    if (!Fetch(g_pConfig->m_strUpdateInfo, &versionPath)) {
        PostToDialog(WM_UPDATE_GETVERSION_FAILED);
        return static_cast<DWORD>(-1);
    }
    VersionCheckResult result = CheckServerVersion(versionPath);
    if (result == kNoVersion) {
        PostToDialog(WM_UPDATE_GETVERSION_FAILED);
        return static_cast<DWORD>(-1);
    }
    if (result == kServerNotNewer) {
        PostToDialog(WM_UPDATE_NOTUPDATE);
        return 0;
    }
    if (!g_pConfig->m_strServerListUrl.IsEmpty()) {
        CString listPath;
        if (!Fetch(g_pConfig->m_strServerListUrl, &listPath)) {
            PostToDialog(WM_UPDATE_GETSERVERLIST_FAILED);
            return static_cast<DWORD>(-1);
        }
        if (!CHttpDownloader::StopRequested())
            ParseServerList(listPath);
    }
    return 0;
}
