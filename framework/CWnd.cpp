#include "framework/CWnd.h"

namespace {

const wchar_t kObjectProp[] = L"KvxCWnd";
const wchar_t kDefaultClass[] = L"KvxWnd";

// The object whose CreateEx is running on this thread; its window's first message binds it.
thread_local CWnd* t_creating = nullptr;

HINSTANCE g_resourceHandle = nullptr;
HINSTANCE g_instanceHandle = nullptr;

bool IsChildNotification(UINT msg)
{
    switch (msg) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return true;
    default:
        return false;
    }
}

HWND NotifyingChild(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        return reinterpret_cast<HWND>(lParam);
    case WM_DRAWITEM:
        return lParam ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM:
        return lParam ? ::GetDlgItem(parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID))
                      : nullptr;
    default:
        return reinterpret_cast<HWND>(lParam);
    }
}

}  // namespace

HINSTANCE AfxGetInstanceHandle()
{
    return g_instanceHandle ? g_instanceHandle : ::GetModuleHandleW(nullptr);
}

void AfxSetInstanceHandle(HINSTANCE module)
{
    g_instanceHandle = module;
}

HINSTANCE AfxGetResourceHandle()
{
    return g_resourceHandle ? g_resourceHandle : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module)
{
    g_resourceHandle = module;
}

int AfxMessageBox(const wchar_t* text, UINT type)
{
    return AfxMessageBox(::GetActiveWindow(), text, type);
}

int AfxMessageBox(HWND owner, const wchar_t* text, UINT type)
{
    wchar_t title[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, title, MAX_PATH);
    const wchar_t* name = wcsrchr(title, L'\\');
    name = name ? name + 1 : title;
    return ::MessageBoxW(owner, text, name, type);
}

CWnd::~CWnd()
{
    if (m_hWnd && m_ownsWindow && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    else if (m_hWnd)
        Unbind();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    return hwnd ? static_cast<CWnd*>(::GetPropW(hwnd, kObjectProp)) : nullptr;
}

const wchar_t* CWnd::DefaultClassName()
{
    static ATOM atom = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &CWnd::WindowProcThunk;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kDefaultClass;
        return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    return kDefaultClass;
}

void CWnd::Bind(HWND hwnd)
{
    m_hWnd = hwnd;
    ::SetPropW(hwnd, kObjectProp, this);
}

void CWnd::Unbind()
{
    if (m_hWnd && ::GetPropW(m_hWnd, kObjectProp) == this)
        ::RemovePropW(m_hWnd, kObjectProp);
    m_hWnd = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const RECT& rect,
                    HWND parent, UINT_PTR idOrMenu)
{
    if (m_hWnd)
        return FALSE;
    if (!className)
        className = DefaultClassName();
    CWnd* outer = t_creating;
    t_creating = this;
    HWND hwnd = ::CreateWindowExW(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(idOrMenu),
                                  AfxGetInstanceHandle(), nullptr);
    t_creating = outer;
    if (!hwnd) {
        m_hWnd = nullptr;
        return FALSE;
    }
    if (!m_hWnd)  // a class with some other procedure: take it over now
        SubclassWindow(hwnd);
    m_ownsWindow = true;
    return TRUE;
}

BOOL CWnd::Attach(HWND hwnd)
{
    if (m_hWnd || !hwnd)
        return FALSE;
    Bind(hwnd);
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    Unbind();
    m_ownsWindow = false;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (m_hWnd || !hwnd)
        return FALSE;
    Bind(hwnd);
    WNDPROC previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (previous != &CWnd::WindowProcThunk) {
        m_prevProc = previous;
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WindowProcThunk));
    }
    return TRUE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hwnd = m_hWnd;
    if (hwnd && m_prevProc)
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_prevProc));
    m_prevProc = nullptr;
    Unbind();
    return hwnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

CString CWnd::GetWindowText() const
{
    CString text;
    int length = ::GetWindowTextLengthW(m_hWnd);
    if (length > 0) {
        ::GetWindowTextW(m_hWnd, text.GetBuffer(length + 1), length + 1);
        text.ReleaseBuffer();
    }
    return text;
}

LRESULT CALLBACK CWnd::WindowProcThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (!wnd && t_creating && !t_creating->m_hWnd) {
        wnd = t_creating;
        wnd->Bind(hwnd);
    }
    if (!wnd)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    const bool held = wnd->HoldForMessage();
    const LRESULT result = wnd->Dispatch(msg, wParam, lParam);
    if (held)
        wnd->ReleaseMessageHold();
    return result;
}

LRESULT CWnd::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CurrentMessage saved = m_current;
    m_current = {msg, wParam, lParam};
    HWND hwnd = m_hWnd;
    WNDPROC previous = m_prevProc;
    LRESULT result = WindowProc(msg, wParam, lParam);
    m_current = saved;
    if (msg == WM_NCDESTROY) {
        if (previous)
            ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        if (::GetPropW(hwnd, kObjectProp) == this) {
            ::RemovePropW(hwnd, kObjectProp);
            m_hWnd = nullptr;
            m_prevProc = nullptr;
            m_ownsWindow = false;
            PostNcDestroy();  // may delete this
        }
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (IsChildNotification(msg)) {
        CWnd* child = FromHandlePermanent(NotifyingChild(m_hWnd, msg, wParam, lParam));
        if (child && child != this && child->OnChildNotify(msg, wParam, lParam, &result))
            return result;
    }
    if (OnWndMsg(msg, wParam, lParam, &result))
        return result;
    return DefWindowProc(msg, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

LRESULT CWnd::Default()
{
    return DefWindowProc(m_current.msg, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_prevProc)
        return ::CallWindowProcW(m_prevProc, m_hWnd, msg, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
}
