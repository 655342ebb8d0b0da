// The control's window, the player host window, full screen and the control-bar messages.
#include "control/KVXCtrl.h"

#include "control/KVXLayout.h"
#include "control/KVXPlayThread.h"
#include "control/Resource.h"
#include "engine/P2PCommandQueue.h"
#include "engine/P2PTerminal.h"
#include "player/CMPlayer.h"

#include <windowsx.h>
#include <wtsapi32.h>

namespace {

constexpr int kHostWidth = 800;
constexpr int kHostHeight = 500;

bool IsSwallowedSysCommand(WPARAM command)
{
    switch (command & 0xFFF0) {
    case SC_MAXIMIZE:
    case SC_SCREENSAVE:
    case SC_MONITORPOWER:
        return true;
    default:
        return false;
    }
}

bool IsLockOrUnlock(WPARAM change)
{
    return change == WTS_SESSION_LOCK || change == WTS_SESSION_UNLOCK;
}

bool IsMouseMessage(UINT msg)
{
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSEHWHEEL;
}

// Stretches bitmap over the whole of hwnd's window.
void StretchOver(HWND hwnd, HBITMAP bitmap)
{
    RECT rect = {};
    ::GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAP info = {};
    if (!::GetObjectW(bitmap, sizeof info, &info))
        return;
    HDC dc = ::GetDC(hwnd);
    if (!dc)
        return;
    HDC memory = ::CreateCompatibleDC(dc);
    if (memory) {
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        ::StretchBlt(dc, 0, 0, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        ::SelectObject(memory, previous);
        ::DeleteDC(memory);
    }
    ::ReleaseDC(hwnd, dc);
}

}  // namespace

int CKVXCtrl::OnCreate(CREATESTRUCTW* cs)
{
    if (COleControl::OnCreate(cs) == -1)
        return -1;
    const ULONG_PTR style = ::GetClassLongPtrW(m_hWnd, GCL_STYLE);
    if (style & CS_PARENTDC)
        ::SetClassLongPtrW(m_hWnd, GCL_STYLE, static_cast<LONG_PTR>(style & ~static_cast<ULONG_PTR>(CS_PARENTDC)));
    // Session notifications are optional: a failure does not stop the creation.
    ::WTSRegisterSessionNotification(m_hWnd, NOTIFY_FOR_ALL_SESSIONS);
    HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PLAYER));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    CreatePlayerHost();
    if (m_pPlayRoad)
        m_pPlayRoad->SetWindow(m_hWnd);
    if (!m_pTerminal) {
        KeepModuleLoaded();
        m_pTerminal = CP2PTerminal::Acquire();
    }
    const LONG_PTR windowStyle = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, windowStyle | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    return 0;
}

void CKVXCtrl::CreatePlayerHost()
{
    m_hostWndClass = {};
    m_hostWndClass.cbSize = sizeof m_hostWndClass;
    m_hostWndClass.style = CS_DBLCLKS | CS_SAVEBITS;
    m_hostWndClass.lpfnWndProc = &PlayerHostWndProc;
    m_hostWndClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    m_hostWndClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    m_hostWndClass.lpszClassName = PLAYER_HOST_CLASS;
    ::RegisterClassExW(&m_hostWndClass);  // fails harmlessly when the class exists

    m_hPlayerHostWnd = ::CreateWindowExW(0, PLAYER_HOST_CLASS, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                         kHostWidth, kHostHeight, m_hWnd, nullptr, nullptr, nullptr);
    if (!m_hPlayerHostWnd)
        return;
    ::ShowWindow(m_hPlayerHostWnd, SW_SHOW);
    ::UpdateWindow(m_hPlayerHostWnd);

    if (!m_pPlayer)
        m_pPlayer = new CMPlayer;
    // A player kept from an earlier window of the control lost its window with that one.
    if (!m_pPlayer->GetSafeHwnd()) {
        const RECT rect = {0, 0, kHostWidth, kHostHeight};
        m_pPlayer->Create(L"", WS_CHILD, rect, m_hPlayerHostWnd, 0xFFFF);
    }
    m_pPlayer->SetRenderWindow(m_hPlayerHostWnd);
    m_pPlayer->SetOwnerCtrl(this);
    if (m_pPlayer->GetSafeHwnd())
        ::WTSRegisterSessionNotification(m_pPlayer->GetSafeHwnd(), NOTIFY_FOR_ALL_SESSIONS);
    ::WTSRegisterSessionNotification(m_hPlayerHostWnd, NOTIFY_FOR_ALL_SESSIONS);
}

// The class's procedure lives in this module, which may be unloaded after the control is gone:
// the class must not outlive it.
void CKVXCtrl::DestroyPlayerHost()
{
    if (m_hPlayerHostWnd && ::IsWindow(m_hPlayerHostWnd))
        ::DestroyWindow(m_hPlayerHostWnd);
    m_hPlayerHostWnd = nullptr;
    ::UnregisterClassW(PLAYER_HOST_CLASS, nullptr);
}

BOOL CKVXCtrl::OnSetObjectRects(const RECT* pos, const RECT* clip)
{
    return m_hWnd ? COleControl::OnSetObjectRects(pos, clip) : FALSE;
}

long CKVXCtrl::MediaSetSize(long cx, long cy)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (m_hPlayerHostWnd)
        ::MoveWindow(m_hPlayerHostWnd, 0, 0, cx, cy, FALSE);
    FitPlayerWindow();
    return 0;
}

void CKVXCtrl::FitPlayerWindow()
{
    HWND player = m_pPlayer ? m_pPlayer->GetSafeHwnd() : nullptr;
    if (!player || !m_hPlayerHostWnd)
        return;
    RECT host = {};
    ::GetWindowRect(m_hPlayerHostWnd, &host);
    const SIZE size =
        FitPlayerSize(host.right - host.left, host.bottom - host.top, m_nDisplayMode, m_pPlayer->GetVideoAspect());
    ::MoveWindow(player, 0, 0, size.cx, size.cy, TRUE);
    // Centred in the host window.
    RECT client = {};
    ::GetClientRect(m_hPlayerHostWnd, &client);
    ::SetWindowPos(player, nullptr, (client.right - size.cx) / 2, (client.bottom - size.cy) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CKVXCtrl::MediaFullScreen()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ToggleFullScreen();
}

void CKVXCtrl::ToggleFullScreen()
{
    if (m_bFullScreen) {
        if (m_hWnd)
            ::KillTimer(m_hWnd, IDT_AUTO_HIDE);
        m_bFullScreen = FALSE;
    } else {
        if (m_hWnd)
            ::SetTimer(m_hWnd, IDT_AUTO_HIDE, AUTO_HIDE_INTERVAL_MS, nullptr);
        m_bFullScreen = TRUE;
    }
}

BOOL CKVXCtrl::IsCursorInControlBar() const
{
    if (!m_hControlBarWnd)
        return FALSE;
    POINT cursor = {};
    RECT bar = {};
    if (!::GetCursorPos(&cursor) || !::GetWindowRect(m_hControlBarWnd, &bar))
        return FALSE;
    return ::PtInRect(&bar, cursor);
}

void CKVXCtrl::SetEngineStatusTimer(bool enable)
{
    HWND hwnd = m_hWnd;
    if (hwnd)
        ::PostMessageW(hwnd, WM_ENGINE_STATUS_TIMER, enable ? 1 : 0, 0);
}

void CKVXCtrl::ShowCursorAgain()
{
    while (m_nCursorCount < 0)
        m_nCursorCount = ::ShowCursor(TRUE);
}

BOOL CKVXCtrl::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_CLOSE:
        ::WTSUnRegisterSessionNotification(m_hWnd);
        break;
    case WM_DESTROY:
        // Steps posted to this window would be lost with it; nothing plays a late channel.
        if (m_pPlayRoad)
            m_pPlayRoad->SetWindow(nullptr);
        AbandonPlayThread(false);
        break;
    case WM_WTSSESSION_CHANGE:
        if (IsLockOrUnlock(wParam)) {
            *result = 0;
            return TRUE;
        }
        break;
    case WM_PLAY_STEP:
        OnPlayStep(static_cast<LONG>(wParam));
        *result = 0;
        return TRUE;
    case WM_PLAYER_MUTE:
        m_bMute = wParam != 0;
        *result = 0;
        return TRUE;
    case WM_PLAYER_STATE:
        if (m_pPlayer)
            OnPlayerStateChanged(m_pPlayer->GetState());
        *result = 0;
        return TRUE;
    case WM_CHANNEL_LIST_LOADED:
        FireEvent(DISPID_NOTIFYCHANNELLOADED, static_cast<long>(wParam));
        *result = 0;
        return TRUE;
    case WM_ENGINE_STATUS_TIMER:
        if (wParam)
            ::SetTimer(m_hWnd, IDT_ENGINE_STATUS, ENGINE_STATUS_INTERVAL_MS, nullptr);
        else
            ::KillTimer(m_hWnd, IDT_ENGINE_STATUS);
        *result = 0;
        return TRUE;
    case WM_KEYUP:
        if (wParam == VK_ESCAPE && m_bFullScreen)
            FireNotifyParent(0);
        return FALSE;
    case WM_ENGINE_STATUS:
        // The control asks for a status only while a run plays. One that comes when no run
        // plays belongs to a run that has ended since (MediaStop quits it before the message is
        // taken, or while the worker still waits for the reply) and shows nothing; one the
        // control never asked for is shown as it comes.
        if (m_bEngineStatusAsked && (!m_pPlayer || m_pPlayer->GetState() == CMPlayer::PLAYER_STOPPED))
            return FALSE;
        if (lParam == -1 || lParam == -2) {
            m_nStatus = CTRL_STATUS_BACKGROUND;
            UpdateStatusText();
        } else {
            m_bShowBackground = FALSE;
            MediaSetDownSpd(static_cast<long>(wParam));
        }
        return FALSE;
    default:
        if (IsMouseMessage(msg)) {
            ShowCursorAgain();
            if (m_bFullScreen && m_hControlBarWnd)
                ::ShowWindow(m_hControlBarWnd, IsCursorInControlBar() ? SW_SHOWNORMAL : SW_HIDE);
        }
        break;
    }

    // The message map.
    switch (msg) {
    case WM_CREATE:
        *result = OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
        return TRUE;
    case WM_SYSCOMMAND:
        if (OnSysCommand(static_cast<UINT>(wParam), lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return FALSE;
    case WM_ERASEBKGND:
        *result = OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
        return TRUE;
    default:
        return COleControl::OnWndMsg(msg, wParam, lParam, result);
    }
}

// TRUE when the command is swallowed.
BOOL CKVXCtrl::OnSysCommand(UINT command, LPARAM)
{
    return IsSwallowedSysCommand(command) ? TRUE : FALSE;
}

BOOL CKVXCtrl::OnEraseBkgnd(HDC)
{
    return TRUE;
}

void CKVXCtrl::OnTimer(UINT_PTR id)
{
    switch (id) {
    case IDT_PLAYER_TICK: {
        UpdateStatusText();
        if (!m_pPlayer)
            break;
        const int length = m_pPlayer->GetLength();
        const int position = m_pPlayer->TakePosition();  // -1: nothing new since the last take
        if (position >= 0 && m_hControlBarWnd)
            ::SendMessageW(m_hControlBarWnd, WM_CONTROLBAR_UPDATE, 1, ControlBarTimeParam(position, length));
        break;
    }
    case IDT_ENGINE_STATUS:
        m_bEngineStatusAsked = true;
        P2PQueueStatus(m_nEngineChannel.Load(), &g_channelStatus);
        break;
    case IDT_AUTO_HIDE:
        if (!IsCursorInControlBar()) {
            while (m_nCursorCount >= 0)
                m_nCursorCount = ::ShowCursor(FALSE);
            if (m_hControlBarWnd && ::IsWindowVisible(m_hControlBarWnd))
                ::ShowWindow(m_hControlBarWnd, SW_HIDE);
        }
        break;
    default:
        break;
    }
}

void CKVXCtrl::PaintPlayerHost(HWND hwnd)
{
    if (m_bShowBackground) {
        if (m_bmpBackground.GetSafeHandle())
            StretchOver(hwnd, m_bmpBackground);
    } else if (!m_strSkinFolder.IsEmpty() && m_hLogoBitmap) {
        StretchOver(hwnd, m_hLogoBitmap);
    }
}

void CKVXCtrl::ShowContextMenu(HWND hwnd, LPARAM point)
{
    HMENU menu = ::LoadMenuW(GetModuleState()->m_hCurrentResourceHandle, MAKEINTRESOURCEW(IDR_PLAYER_MENU));
    if (!menu)
        return;
    HMENU popup = ::GetSubMenu(menu, 0);
    if (popup) {
        const CString defaultText = LoadLanguageText(L"MENUE_DEFAULT");
        const CString stretchText = LoadLanguageText(L"MENUE_STRETCH");
        ::ModifyMenuW(popup, 0, MF_BYPOSITION | MF_STRING, ID_MODE_DEFAULT, defaultText);
        ::ModifyMenuW(popup, 1, MF_BYPOSITION | MF_STRING, ID_MODE_STRETCH, stretchText);
        ::CheckMenuItem(popup, m_nDisplayMode != 0 ? 0 : 1, MF_BYPOSITION | MF_CHECKED);
        POINT at = {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
        ::ClientToScreen(hwnd, &at);
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
    }
    ::DestroyMenu(menu);
}

LRESULT HandlePlayerHostMessage(CKVXCtrl* control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK PlayerHostWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CKVXCtrl* control = GetPlayerControl();
    if (!control)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    // An event handler of the host may release the control.
    const bool held = control->HoldForMessage();
    const LRESULT result = HandlePlayerHostMessage(control, hwnd, msg, wParam, lParam);
    if (held)
        control->ReleaseMessageHold();
    return result;
}

LRESULT HandlePlayerHostMessage(CKVXCtrl* control, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{

    switch (msg) {
    case WM_SYSCOMMAND:
        if (IsSwallowedSysCommand(wParam))
            return 0;
        break;
    case WM_CLOSE:
        ::WTSUnRegisterSessionNotification(hwnd);
        break;
    case WM_SIZE:
        ::InvalidateRect(hwnd, nullptr, TRUE);
        if (control->m_pPlayer && control->m_pPlayer->GetSafeHwnd())
            ::MoveWindow(control->m_pPlayer->GetSafeHwnd(), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        break;
    case WM_WTSSESSION_CHANGE:
        if (IsLockOrUnlock(wParam))
            return 1;
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0) {
            if (LOWORD(wParam) == ID_MODE_DEFAULT)
                control->m_nDisplayMode = 1;
            else if (LOWORD(wParam) == ID_MODE_STRETCH)
                control->m_nDisplayMode = 0;
            if (control->m_pPlayer)
                control->m_pPlayer->SetAspectMode(control->m_nDisplayMode);
        }
        break;
    case WM_LBUTTONDBLCLK:
        control->FireNotifyParent(control->m_bFullScreen ? 0 : 1);
        return 1;
    case WM_PAINT:
        // The media player program paints while it plays.
        if (!control->m_pPlayer || control->m_pPlayer->GetState() != CMPlayer::PLAYER_PLAYING)
            control->PaintPlayerHost(hwnd);
        break;
    case WM_ERASEBKGND:
        control->PaintPlayerHost(hwnd);
        return 1;
    default:
        break;
    }
    if (msg == WM_RBUTTONDOWN)
        control->ShowContextMenu(hwnd, lParam);
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || IsMouseMessage(msg)) {
        if (control->m_hWnd)
            ::PostMessageW(control->m_hWnd, msg, wParam, lParam);
        return 1;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}
