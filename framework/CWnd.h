// CWnd: a C++ object bound to one window handle, with virtual message handling.
//
// Owned by whoever declares it. The object must outlive its window or destroy it first: the
// destructor destroys a window that is still attached and was created through this object.
// Every method runs on the thread that owns the window.
//
// Message handling: WindowProc gives each message to OnWndMsg, a derived class's message map (a
// switch that returns TRUE for what it handled); the rest goes to the window's previous
// procedure or DefWindowProc. Notifications a parent receives from a child that has a
// CWnd (WM_COMMAND, WM_DRAWITEM, WM_MEASUREITEM, WM_CTLCOLOR*) are offered to the child's
// OnChildNotify first, so owner-drawn controls draw themselves.
#pragma once

#include "framework/CString.h"

#include <windows.h>

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Creates a window of the framework's own class ("KvxWnd") or of a class registered with
    // CWnd::WindowProcThunk as its procedure (messages from WM_NCCREATE on reach this object),
    // or of any other class (subclassed right after creation).
    BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, const RECT& rect,
                  HWND parent, UINT_PTR idOrMenu);
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    BOOL Attach(HWND hwnd);  // binds without subclassing
    HWND Detach();
    BOOL DestroyWindow();

    // The procedure to register for window classes whose messages go to CWnd objects.
    static LRESULT CALLBACK WindowProcThunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static const wchar_t* DefaultClassName();  // "KvxWnd", registered on first use

    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Called after the window is gone (WM_NCDESTROY); m_hWnd is already null.
    virtual void PostNcDestroy() {}
    // Keeps the object alive while one of its messages is handled, for objects that a handler
    // may release (true when a hold was taken; ReleaseMessageHold gives it back).
    virtual bool HoldForMessage() { return false; }
    virtual void ReleaseMessageHold() {}
    // The message being handled, passed on unchanged to the previous procedure.
    LRESULT Default();
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // Thin wrappers.
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) { return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
    CString GetWindowText() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT ms) { return ::SetTimer(m_hWnd, id, ms, nullptr); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(m_hWnd, msg, wParam, lParam); }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageW(m_hWnd, msg, wParam, lParam); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }

protected:
    WNDPROC m_prevProc = nullptr;   // the procedure before subclassing, if any
    bool m_ownsWindow = false;      // created through this object

private:
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    void Bind(HWND hwnd);
    void Unbind();

    struct CurrentMessage {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    } m_current = {};
};

// The instance handle of the module whose resources the framework loads (dialog templates,
// bitmaps, strings): the program's own, or a control module's while its state is active.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
HINSTANCE AfxGetInstanceHandle();
void AfxSetInstanceHandle(HINSTANCE module);

// A message box owned by the active window, with the program's title.
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK);
// The same box owned by owner (none when null).
int AfxMessageBox(HWND owner, const wchar_t* text, UINT type);

// Shows the wait cursor for the life of the object.
class CWaitCursor {
public:
    CWaitCursor() : m_previous(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
    ~CWaitCursor() { ::SetCursor(m_previous); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    HCURSOR m_previous;
};
