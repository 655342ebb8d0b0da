#include <winsock2.h>

#include "update/UpdateDlg.h"

#include "update/HttpDownloader.h"
#include "update/UpdateApp.h"
#include "update/UpdateConfig.h"
#include "update/UpdateFiles.h"
#include "update/UpdateInstall.h"
#include "update/UpdateMessages.h"
#include "update/VersionCheck.h"

#include <shellapi.h>

#include <ctime>

CUpdateDlg* GetUpdateDialog()
{
    return dynamic_cast<CUpdateDlg*>(AfxGetMainWnd());
}

CUpdateDlg::CUpdateDlg(CWnd* parent) : CDialog(IDD, parent)
{
    m_hIcon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0,
                                              0, LR_DEFAULTSIZE | LR_SHARED));
}

CUpdateDlg::~CUpdateDlg()
{
    WaitForWorkers();
    for (CUpdateServer* server : m_servers)
        delete server;
    m_servers.clear();
}

void CUpdateDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMBO_SERVER, m_comboServer);
    DDX_Control(dx, IDC_LIST_LOG, m_listLog);
    DDX_Control(dx, IDC_PROGRESS_FILE, m_progressFile);
    DDX_Control(dx, IDC_PROGRESS_TOTAL, m_progressTotal);
}

BOOL CUpdateDlg::OnInitDialog()
{
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        ::MessageBoxW(m_hWnd, L"NetWork Error", L"Error Msg", MB_OK);
    CDialog::OnInitDialog();
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    DeleteLeftoverBackups();

    CString text = GetLanguageText(L"UPDATE_DLG_CAPTION");
    if (!text.IsEmpty())
        SetWindowText(text);
    const struct {
        const wchar_t* key;
        int id;
    } labels[] = {{L"UPDATE_DLG_BTN_UPDATE", IDOK}, {L"UPDATE_DLG_BTN_CANCEL", IDCANCEL},
                  {L"UPDATE_SELECT_SERVER", IDC_STATIC_SELECT}};
    for (const auto& label : labels) {
        text = GetLanguageText(label.key);
        if (!text.IsEmpty())
            ::SetDlgItemTextW(m_hWnd, label.id, text);
    }
    CString format = GetLanguageText(L"UPDATE_DLG_LOCALVER");
    if (!format.IsEmpty()) {
        text = FormatLanguageText(format, {g_pConfig->m_strSoftwareVersion});
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_LOCALVER, text);
    }
    format = GetLanguageText(L"UPDATE_DLG_SERVERSION");
    CString getting = GetLanguageText(L"UPDATE_DLG_GETVER");
    if (!format.IsEmpty() && !getting.IsEmpty()) {
        text = FormatLanguageText(format, {getting});
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_SERVERVER, text);
    }
    m_hCheckThread.Reset(::CreateThread(nullptr, 0, &CheckVersionThreadProc, g_pConfig, 0, nullptr));
    return TRUE;
}

void CUpdateDlg::AddLog(const CString& text)
{
    __time64_t now = _time64(nullptr);
    tm local = {};
    _localtime64_s(&local, &now);
    CString line;
    line.Format(L"%.2u:%.2u:%.2u %s", static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec), text.GetString());
    int index = m_listLog.AddString(line);
    if (index >= 0)
        m_listLog.SetItemData(index, 0);
    m_listLog.SetCurSel(m_listLog.GetCount() - 1);
}

void CUpdateDlg::FillServerList()
{
    while (m_comboServer.DeleteString(0) != CB_ERR) {
    }
    for (CUpdateServer* server : m_servers) {
        int index = m_comboServer.AddString(server->m_strName);
        m_comboServer.SetItemDataPtr(index, server);
        m_comboServer.SetCurSel(index);
    }
    if (!m_servers.empty()) {
        ::EnableWindow(GetDlgItem(IDC_COMBO_SERVER), TRUE);
        ::EnableWindow(GetDlgItem(IDOK), TRUE);
        ::EnableWindow(GetDlgItem(IDCANCEL), TRUE);
    }
}

void CUpdateDlg::SetStatusAndLog(const wchar_t* key)
{
    CString text = GetLanguageText(key);
    ::SetDlgItemTextW(m_hWnd, IDC_STATIC_STATUS, text);
    AddLog(text);
}

void CUpdateDlg::OnProgress(int64_t bytes, int64_t length)
{
    if (!m_bSpeedTickTaken) {
        m_bSpeedTickTaken = true;
        m_dwLastSpeedTick = ::GetTickCount();
    }
    if (bytes == 0) {
        m_progressFile.SetRange(0, 100);
        m_progressFile.SetPos(0);
        m_nLastBytes = 0;
        return;
    }
    int percent = 0;
    if (length != 0)
        percent = static_cast<int>(static_cast<double>(bytes) / static_cast<double>(length) * 100.0);
    DWORD seconds = (::GetTickCount() - m_dwLastSpeedTick) / 1000;
    m_dwLastSpeedTick = ::GetTickCount();
    if (seconds == 0)
        seconds = 1;
    long long kilobytes = (bytes - m_nLastBytes) / 1024;
    unsigned speed = static_cast<unsigned>(kilobytes) / seconds;
    m_nLastBytes = bytes;
    CString text = FormatLanguageText(GetLanguageText(L"UPDATE_SPEED_TEXT"), {speed});
    ::SetDlgItemTextW(m_hWnd, IDC_STATIC_SPEED, text);
    if (length != 0) {
        m_progressFile.SetPos(percent);
        text = FormatLanguageText(GetLanguageText(L"UPDATE_PROGRESS_TEXT"), {m_strCurrentFile, percent});
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_STATUS, text);
    }
}

void CUpdateDlg::OnEnd(int done, int count)
{
    CString text = FormatLanguageText(GetLanguageText(L"UPDATE_SUCCEEDED_TEXT"), {done, count - done});
    ::SetDlgItemTextW(m_hWnd, IDC_STATIC_STATUS, text);
    if (done == count) {
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_COUNT, GetLanguageText(L"UPDATE_ENDED_TEXT"));
        if (!m_hInstallThread && !m_closing)
            m_hInstallThread.Reset(::CreateThread(nullptr, 0, &InstallThreadProc, this, 0, nullptr));
    } else {
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_COUNT, GetLanguageText(L"UPDATE_FAILED"));
    }
}

BOOL CUpdateDlg::PreTranslateMessage(MSG* msg)
{
    CString text;
    switch (msg->message) {
    case WM_UPDATE_LINKING:
        AddLog(GetLanguageText(L"UPDATE_LOG_LINKING"));
        return FALSE;
    case WM_UPDATE_BEGIN: {
        int count = static_cast<int>(msg->wParam);
        text.Format(L"%d/%d", 0, count);
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_COUNT, text);
        m_progressTotal.SetRange(0, static_cast<short>(count));
        m_progressTotal.SetPos(m_nLastFileIndex);
        return FALSE;
    }
    case WM_UPDATE_NEED_SPACE:
        SetStatusAndLog(L"UPDATE_NEED_SPACE");
        return FALSE;
    case WM_UPDATE_END:
        OnEnd(static_cast<int>(msg->wParam), static_cast<int>(msg->lParam));
        return FALSE;
    case WM_UPDATE_FILE_ADD: {
        int index = static_cast<int>(msg->wParam);
        m_nLastFileIndex = index;
        m_progressTotal.SetPos(index);
        text.Format(L"%d/%d", index, static_cast<int>(msg->lParam));
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_COUNT, text);
        // The file of the message, not the one the download thread may have gone on to.
        m_strCurrentFile = g_pUpdateFiles ? g_pUpdateFiles->FileNameAt(index) : CString();
        text = FormatLanguageText(GetLanguageText(L"UPDATE_FILE_ADD"), {m_strCurrentFile});
        ::SetDlgItemTextW(m_hWnd, IDC_STATIC_STATUS, text);
        AddLog(text);
        return FALSE;
    }
    case WM_UPDATE_COUNTS_HIGH:
        m_counts.TakeHigh(msg->wParam, msg->lParam);
        return FALSE;
    case WM_UPDATE_PROGRESS: {
        int64_t bytes = 0, length = 0;
        m_counts.Take(msg->wParam, msg->lParam, &bytes, &length);
        OnProgress(bytes, length);
        return FALSE;
    }
    case WM_UPDATE_FILE_DONE: {
        // Not shown; taken only so that its high halves go with it, not with the next counts.
        int64_t bytes = 0, length = 0;
        m_counts.Take(msg->wParam, msg->lParam, &bytes, &length);
        return CDialog::PreTranslateMessage(msg);
    }
    case WM_UPDATE_FAILED:
        SetStatusAndLog(L"UPDATE_FAILED");
        return FALSE;
    case WM_UPDATE_NOTUPDATE:
        SetStatusAndLog(L"UPDATE_DLG_NOTUPDATE");
        return FALSE;
    case WM_UPDATE_GETVERSION_FAILED:
        SetStatusAndLog(L"UPDATE_GETVERSION_FAILED");
        return FALSE;
    case WM_UPDATE_GETSERVERLIST_FAILED:
        SetStatusAndLog(L"UPDATE_GETSERVERLIST_FAILED");
        return FALSE;
    case WM_UPDATE_OK:
        if (::MessageBoxW(m_hWnd, GetLanguageText(L"UPDATE_OK"), GetLanguageText(L"UPDATE_INFO"), MB_OK) == IDOK)
            OnBnClickedCancel();
        return CDialog::PreTranslateMessage(msg);
    case WM_CLOSE:
        OnBnClickedCancel();
        return FALSE;
    default:
        return CDialog::PreTranslateMessage(msg);
    }
}

BOOL CUpdateDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_PAINT:
        OnPaint();
        *result = 0;
        return TRUE;
    case WM_QUERYDRAGICON:
        *result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
            OnBnClickedOk();
            *result = 0;
            return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
            OnBnClickedCancel();
            *result = 0;
            return TRUE;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT: {
        HBRUSH brush = reinterpret_cast<HBRUSH>(Default());
        *result = reinterpret_cast<LRESULT>(
            OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), msg, brush));
        return TRUE;
    }
    default:
        break;
    }
    return CDialog::OnWndMsg(msg, wParam, lParam, result);
}

HBRUSH CUpdateDlg::OnCtlColor(HDC dc, HWND control, UINT, HBRUSH defaultBrush)
{
    switch (::GetDlgCtrlID(control)) {
    case IDC_STATIC_PICTURE:
    case IDC_STATIC_COUNT:
    case IDC_STATIC_STATUS:
    case IDC_STATIC_SPEED:
    case IDC_STATIC_SELECT:
        ::SetBkColor(dc, RGB(255, 255, 255));
        return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    default:
        return defaultBrush;
    }
}

void CUpdateDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    if (::IsIconic(m_hWnd)) {
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        ::DrawIcon(dc, x, y, m_hIcon);
    } else {
        RECT white = {0, 0, client.right - client.left, client.bottom - client.top - 45};
        HBRUSH brush = ::CreateSolidBrush(RGB(255, 255, 255));
        ::FillRect(dc, &white, brush);
        ::DeleteObject(brush);
    }
    ::EndPaint(m_hWnd, &ps);
}

void CUpdateDlg::OnBnClickedOk()
{
    ::EnableWindow(GetDlgItem(IDC_COMBO_SERVER), FALSE);
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
    int sel = m_comboServer.GetCurSel();
    if (sel < 0 || sel >= static_cast<int>(m_servers.size()) || m_hDownloadThread || m_closing)
        return;
    m_hDownloadThread.Reset(::CreateThread(nullptr, 0, &DownloadThreadProc, this, 0, &m_dwDownloadThreadId));
    const CString& name = m_servers[static_cast<size_t>(sel)]->m_strName;
    AddLog(FormatLanguageText(GetLanguageText(L"UPDATE_LOG_CONNECTING"), {name}));
}

void CUpdateDlg::WaitForWorkers()
{
    // The workers send messages to the dialog's controls: serve those while waiting.
    for (;;) {
        HANDLE running[3];
        DWORD n = 0;
        for (HANDLE handle : {m_hCheckThread.Get(), m_hDownloadThread.Get(), m_hInstallThread.Get()}) {
            if (handle && ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT)
                running[n++] = handle;
        }
        if (n == 0)
            return;
        DWORD r = ::MsgWaitForMultipleObjects(n, running, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0 + n) {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else if (r == WAIT_FAILED) {
            return;
        }
    }
}

void CUpdateDlg::OnBnClickedCancel()
{
    if (m_closing)
        return;
    m_closing = true;
    // Downloads stop at once; an installation in progress runs to its end.
    CHttpDownloader::RequestStop();
    WaitForWorkers();
    for (CUpdateServer* server : m_servers)
        delete server;
    m_servers.clear();
    CDialog::OnCancel();
    CString appDir = g_pConfig ? g_pConfig->m_strAppDir : CString();
    CString client = appDir + L"\\qira.exe";
    ::ShellExecuteW(nullptr, nullptr, client, nullptr, appDir, SW_SHOWNORMAL);
}
