#include "framework/CStatic.h"

namespace {

const wchar_t kStaticSuperclass[] = L"KvxStatic";

struct StaticClass {
    WNDPROC baseProc = nullptr;
    bool registered = false;
};

// Registers the superclass once per module instance; gives the static control's procedure.
WNDPROC RegisterStaticSuperclass(HINSTANCE instance)
{
    static StaticClass cls = [instance] {
        StaticClass c;
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        if (!::GetClassInfoExW(nullptr, L"STATIC", &wc))
            return c;
        c.baseProc = wc.lpfnWndProc;
        wc.lpfnWndProc = &CWnd::WindowProcThunk;
        wc.hInstance = instance;
        wc.lpszClassName = kStaticSuperclass;
        wc.style &= ~CS_GLOBALCLASS;
        c.registered = ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        return c;
    }();
    return cls.registered ? cls.baseProc : nullptr;
}

}  // namespace

BOOL CStatic::Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return Create(text, style, rect, parent ? parent->GetSafeHwnd() : nullptr, id);
}

BOOL CStatic::Create(const wchar_t* text, DWORD style, const RECT& rect, HWND parent, UINT id)
{
    if (m_hWnd)
        return FALSE;
    WNDPROC base = RegisterStaticSuperclass(AfxGetInstanceHandle());
    if (!base)
        return FALSE;
    m_prevProc = base;
    if (!CreateEx(0, kStaticSuperclass, text, style, rect, parent, id)) {
        m_prevProc = nullptr;
        return FALSE;
    }
    return TRUE;
}
