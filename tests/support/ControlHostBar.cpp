#include "tests/support/ControlHost.h"

#include <cwchar>

namespace kvxhost {

namespace {

const wchar_t kBarClass[] = L"KvxHostControlBar";
// A status text longer than this is cut: the sender's buffer is not trusted to end.
constexpr size_t kMaxTextLength = 4096;

class CLock {
public:
    explicit CLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CLock() { LeaveCriticalSection(&m_cs); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

std::wstring FormatSeconds(unsigned seconds)
{
    wchar_t text[32];
    swprintf(text, 32, L"%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace

CControlBar::~CControlBar()
{
    Destroy();
    if (m_lockReady)
        DeleteCriticalSection(&m_lock);
}

bool CControlBar::Create(HWND parent, const RECT& rect)
{
    if (!m_lockReady) {
        InitializeCriticalSection(&m_lock);
        m_lockReady = true;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    if (!GetClassInfoExW(instance, kBarClass, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kBarClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    m_hwnd = CreateWindowExW(0, kBarClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, this);
    return m_hwnd != nullptr;
}

void CControlBar::Destroy()
{
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
}

std::vector<ControlBarUpdate> CControlBar::Updates() const
{
    if (!m_lockReady)
        return {};
    CLock lock(m_lock);
    return m_updates;
}

size_t CControlBar::Count() const
{
    if (!m_lockReady)
        return 0;
    CLock lock(m_lock);
    return m_updates.size();
}

std::wstring CControlBar::LastText() const
{
    if (!m_lockReady)
        return std::wstring();
    CLock lock(m_lock);
    return m_lastText;
}

void CControlBar::Clear()
{
    if (!m_lockReady)
        return;
    CLock lock(m_lock);
    m_updates.clear();
}

LRESULT CALLBACK CControlBar::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* bar = reinterpret_cast<CControlBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_CONTROLBAR_UPDATE:
        if (bar)
            bar->OnUpdate(wParam, lParam);
        return 0;
    case WM_PAINT:
        if (bar) {
            bar->Paint();
            return 0;
        }
        break;
    case WM_NCDESTROY:
        if (bar && bar->m_hwnd == hwnd)
            bar->m_hwnd = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void CControlBar::OnUpdate(WPARAM wParam, LPARAM lParam)
{
    ControlBarUpdate update;
    update.kind = wParam;
    update.raw = lParam;
    update.threadId = GetCurrentThreadId();
    update.fromOtherThread = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
    if (wParam == 0) {
        if (const auto* text = reinterpret_cast<const wchar_t*>(lParam))
            update.text.assign(text, wcsnlen(text, kMaxTextLength));
    } else if (wParam == 1) {
        update.position = static_cast<unsigned>((static_cast<DWORD>(lParam) >> 16) & 0xFFFF);
        update.length = static_cast<unsigned>(static_cast<DWORD>(lParam) & 0xFFFF);
    }
    std::function<void(const ControlBarUpdate&)> callback;
    {
        CLock lock(m_lock);
        m_updates.push_back(update);
        if (wParam == 0)
            m_lastText = update.text;
        else if (wParam == 1)
            m_lastTime = FormatSeconds(update.position) + L" / " + FormatSeconds(update.length);
        callback = m_callback;
    }
    InvalidateRect(m_hwnd, nullptr, TRUE);
    if (callback)
        callback(update);
}

void CControlBar::Paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    std::wstring text, time;
    {
        CLock lock(m_lock);
        text = m_lastText;
        time = m_lastTime;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(230, 230, 230));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT textRect = rc;
    InflateRect(&textRect, -6, 0);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    DrawTextW(dc, time.c_str(), static_cast<int>(time.size()), &textRect,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    EndPaint(m_hwnd, &ps);
}

}  // namespace kvxhost
