#include "framework/CDialog.h"

#include "framework/CWinApp.h"

namespace {

// The dialog whose window is being created on this thread, and the hook that binds it when
// its window is made, so that WM_NCCREATE and WM_CREATE reach the object too.
thread_local CDialog* t_creatingDialog = nullptr;
thread_local HHOOK t_createHook = nullptr;

LRESULT CALLBACK DialogCreateHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && t_creatingDialog) {
        CDialog* dialog = t_creatingDialog;
        t_creatingDialog = nullptr;  // the dialog is the first window made; its controls follow
        dialog->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(t_createHook, code, wParam, lParam);
}

HWND CreateBoundDialog(CDialog* dialog, UINT templateId, HWND owner, DLGPROC proc)
{
    CDialog* outerDialog = t_creatingDialog;
    HHOOK outerHook = t_createHook;
    t_creatingDialog = dialog;
    t_createHook = ::SetWindowsHookExW(WH_CBT, &DialogCreateHook, nullptr, ::GetCurrentThreadId());
    HWND hwnd = ::CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(templateId), owner, proc,
                                     reinterpret_cast<LPARAM>(dialog));
    if (t_createHook)
        ::UnhookWindowsHookEx(t_createHook);
    t_createHook = outerHook;
    t_creatingDialog = outerDialog;
    return hwnd;
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (!control.m_hWnd && dx && dx->m_pDlgWnd)
        control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg != WM_INITDIALOG)
        return FALSE;  // everything else reaches the object through its subclass procedure
    CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog->m_hWnd != hwnd)
        dialog->SubclassWindow(hwnd);
    return dialog->OnInitDialog();
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd)
        return FALSE;
    m_nIDHelp = templateId;
    if (parent)
        m_pParentWnd = parent;
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    return CreateBoundDialog(this, templateId, owner, &CDialog::DialogProc) != nullptr;
}

INT_PTR CDialog::DoModal()
{
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    m_modal = true;
    m_running = true;
    m_result = -1;
    HWND hwnd = CreateBoundDialog(this, m_nIDHelp, owner, &CDialog::DialogProc);
    if (!hwnd) {
        m_modal = m_running = false;
        return -1;
    }
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);
    if (m_running && !(::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE))
        ::ShowWindow(hwnd, SW_SHOW);

    MSG msg;
    while (m_running && m_hWnd) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {  // WM_QUIT: end the dialog and let the outer loop see it too
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        bool handled = false;
        for (HWND target = msg.hwnd; target && !handled; target = ::GetParent(target)) {
            CWnd* wnd = CWnd::FromHandlePermanent(target);
            if (wnd && wnd->PreTranslateMessage(&msg))
                handled = true;
            if (target == m_hWnd)
                break;
        }
        if (handled)
            continue;
        if (m_hWnd && ::IsDialogMessageW(m_hWnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (ownerWasEnabled)
        ::EnableWindow(owner, TRUE);
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        if (owner && ::IsWindow(owner))
            ::SetActiveWindow(owner);
        ::DestroyWindow(m_hWnd);
    }
    m_modal = false;
    return m_result;
}

void CDialog::EndDialog(INT_PTR result)
{
    m_result = result;
    if (m_modal) {
        m_running = false;
        // Off the screen at once, whatever the caller does before the loop ends and destroys it.
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    } else if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && (lParam == 0 || HIWORD(wParam) == BN_CLICKED)) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            *result = 0;
            return TRUE;
        case IDCANCEL:
            OnCancel();
            *result = 0;
            return TRUE;
        default:
            break;
        }
    }
    if (CWnd::OnWndMsg(msg, wParam, lParam, result))
        return TRUE;
    return msg == WM_COMMAND && RouteCommandToApp(wParam, lParam, result);
}

bool CDialog::RouteCommandToApp(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWinApp* app = AfxGetApp();
    // Menus and accelerators send no control window; their commands all count as CN_COMMAND.
    int code = lParam ? static_cast<int>(HIWORD(wParam)) : CN_COMMAND;
    if (!app || !app->OnCmdMsg(LOWORD(wParam), code))
        return false;
    *result = 0;
    return true;
}

BOOL CDialog::PreTranslateMessage(MSG*)
{
    return FALSE;
}
