// CDialog: a dialog box from a resource template, modal or modeless, bound to a CWnd.
//
// Owned by whoever declares it. DoModal runs its own message loop on the calling thread so that
// PreTranslateMessage sees every message (posted ones included) before it is dispatched; the
// owner window is disabled meanwhile. OnInitDialog calls DoDataExchange through UpdateData(FALSE),
// where DDX_Control binds member controls to the template's items. A command (WM_COMMAND) that
// the dialog's message map does not handle goes on to the application's OnCmdMsg.
#pragma once

#include "framework/CWnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds control to the dialog's item id (once; later exchanges leave it bound).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);  // modeless
    void EndDialog(INT_PTR result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDHelp = 0;  // the template id

protected:
    CWnd* m_pParentWnd;

private:
    static bool RouteCommandToApp(WPARAM wParam, LPARAM lParam, LRESULT* result);
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool m_modal = false;
    bool m_running = false;
    INT_PTR m_result = -1;
};
