// CUpdateDlg: the update program's one window, a modal dialog run by CUpdateApp as its main
// window. It starts the version-check thread when it opens, the download thread from its
// Update button and the install thread when every file is downloaded; the workers report by
// posting the WM_UPDATE_* messages, handled in PreTranslateMessage on the main thread.
//
// The close path asks the downloads to stop, waits for every worker (the installation runs to
// its end) while serving the messages they send to the dialog's controls, ends the dialog and
// starts the client program. The workers therefore never outlive the dialog.
#pragma once

#include "framework/AfxControls.h"
#include "framework/AfxHandle.h"
#include "framework/CDialog.h"
#include "update/UpdateMessages.h"
#include "update/resource.h"

#include <cstdint>
#include <vector>

// One server of the server list; created by the version check, owned by the dialog.
class CUpdateServer {
public:
    CString m_strName;
    CString m_strUpdateXmlUrl;
};

class CUpdateDlg : public CDialog {
public:
    enum { IDD = IDD_UPDATE_DIALOG };

    explicit CUpdateDlg(CWnd* parent = nullptr);
    ~CUpdateDlg() override;

    void AddLog(const CString& text);
    void FillServerList();
    void DeleteLeftoverBackups();

    HICON m_hIcon;
    std::vector<CUpdateServer*> m_servers;
    CComboBox m_comboServer;
    CListBox m_listLog;
    CProgressCtrl m_progressFile;
    CProgressCtrl m_progressTotal;
    CHandleOwner m_hDownloadThread;
    DWORD m_dwDownloadThreadId = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void OnPaint();
    HICON OnQueryDragIcon() { return m_hIcon; }
    void OnBnClickedOk();
    void OnBnClickedCancel();
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type, HBRUSH defaultBrush);

private:
    void SetStatusAndLog(const wchar_t* key);
    void OnProgress(int64_t bytes, int64_t length);
    void OnEnd(int done, int count);
    void WaitForWorkers();

    CHandleOwner m_hCheckThread;
    CHandleOwner m_hInstallThread;
    bool m_closing = false;

    // Kept across the whole run.
    int m_nLastFileIndex = 0;
    CString m_strCurrentFile;  // of the last WM_UPDATE_FILE_ADD; its progress messages follow it
    bool m_bSpeedTickTaken = false;
    DWORD m_dwLastSpeedTick = 0;
    long long m_nLastBytes = 0;
    CUpdateCounts m_counts;  // of WM_UPDATE_PROGRESS and WM_UPDATE_FILE_DONE
};

// The dialog while it runs (the application's main window), or null.
CUpdateDlg* GetUpdateDialog();
