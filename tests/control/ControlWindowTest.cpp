// The control's window tree in Wine's atl container, driven by real input where a user would
// give it: double click, Esc, right click, mouse movement; painting read back from the screen.
#include "framework/OlePtr.h"
#include "tests/control/KvxTestModule.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <ocidl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kvxtest;

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

// Records the events fired to it (id and first argument).
class EventSink : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch) ||
            ::IsEqualIID(iid, GuidFrom(kEventsIid))) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        long arg = -999;
        if (params && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_I4)
            arg = V_I4(&params->rgvarg[0]);
        events.push_back({id, arg});
        threads.push_back(::GetCurrentThreadId());
        return S_OK;
    }
    std::vector<std::pair<DISPID, long>> events;
    std::vector<DWORD> threads;

private:
    ULONG m_refs = 1;
};

void SendMouse(DWORD flags, int count = 1)
{
    for (int i = 0; i < count; ++i) {
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        ::SendInput(1, &input, sizeof input);
    }
}

void SendKey(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
}

POINT CentreOnScreen(HWND hwnd)
{
    RECT rect = {};
    ::GetClientRect(hwnd, &rect);
    POINT point = {(rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2};
    ::ClientToScreen(hwnd, &point);
    return point;
}

SIZE ClientSize(HWND hwnd)
{
    RECT rect = {};
    ::GetClientRect(hwnd, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

COLORREF ScreenPixel(POINT point)
{
    HDC screen = ::GetDC(nullptr);
    COLORREF colour = ::GetPixel(screen, point.x, point.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

bool CursorShowing()
{
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    return ::GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING);
}

// A 24-bit bitmap file of one colour.
std::string SolidBitmap(int width, int height, BYTE r, BYTE g, BYTE b)
{
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(stride * height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
        row[static_cast<size_t>(x * 3)] = static_cast<char>(b);
        row[static_cast<size_t>(x * 3 + 1)] = static_cast<char>(g);
        row[static_cast<size_t>(x * 3 + 2)] = static_cast<char>(r);
    }
    for (int y = 0; y < height; ++y)
        bytes += row;
    return bytes;
}

class ControlWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(), 0); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        HMODULE atl = ::LoadLibraryW(L"atl.dll");
        ASSERT_NE(atl, nullptr);
        auto init = GetExport<AtlAxWinInitFn>(atl, "AtlAxWinInit");
        auto getControl = GetExport<AtlAxGetControlFn>(atl, "AtlAxGetControl");
        ASSERT_TRUE(init && getControl);
        WNDCLASSEXW wc = {sizeof wc};
        ASSERT_TRUE(init() || ::GetClassInfoExW(nullptr, L"AtlAxWin", &wc));
        m_frame = ::CreateWindowExW(0, L"Static", L"container", WS_POPUP | WS_VISIBLE, 0, 0, 700, 560, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(m_frame, nullptr);
        m_host = ::CreateWindowExW(0, L"AtlAxWin", kControlProgId, WS_CHILD | WS_VISIBLE, 0, 0, 640, 520, m_frame,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(m_host, nullptr);
        ASSERT_TRUE(WaitFor([&] { return SUCCEEDED(getControl(m_host, &m_unknown)) && m_unknown; }, kHangGuardMs));
        ASSERT_EQ(m_unknown.QueryInterface(IID_IDispatch, m_dispatch), S_OK);
        COlePtr<IOleInPlaceObject> inPlace;
        ASSERT_EQ(m_unknown.QueryInterface(IID_IOleInPlaceObject, inPlace), S_OK);
        ASSERT_EQ(inPlace->GetWindow(&m_control), S_OK);
        m_playerHost = ::FindWindowExW(m_control, nullptr, L"QiraPlayerOcx", nullptr);
        ASSERT_NE(m_playerHost, nullptr);
        COlePtr<IConnectionPointContainer> container;
        ASSERT_EQ(m_unknown.QueryInterface(IID_IConnectionPointContainer, container), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(GuidFrom(kEventsIid), &m_point), S_OK);
        ASSERT_EQ(m_point->Advise(&m_sink, &m_cookie), S_OK);
        ASSERT_TRUE(WaitForeground(m_frame));
    }

    void TearDown() override
    {
        if (m_point)
            m_point->Unadvise(m_cookie);
        m_point.Release();
        m_dispatch.Release();
        m_unknown.Release();
        if (m_frame)
            ::DestroyWindow(m_frame);
        PumpFor(50);
        ::OleUninitialize();
    }

    HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr)
    {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(args.size()), 0};
        return m_dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    }
    static VARIANT Long(long value)
    {
        VARIANT v;
        V_VT(&v) = VT_I4;
        V_I4(&v) = value;
        return v;
    }

    void DoubleClickPlayerHost()
    {
        POINT at = CentreOnScreen(m_playerHost);
        ::SetCursorPos(at.x, at.y);
        PumpFor(50);
        kvxtest::DoubleClickAtCursor();
    }

    void PressEscape()
    {
        ::SetFocus(m_playerHost);
        SendKey(VK_ESCAPE, false);
        SendKey(VK_ESCAPE, true);
    }

    bool WaitForEvents(size_t count)
    {
        return WaitFor([&] { return m_sink.events.size() >= count; }, kHangGuardMs);
    }

    HWND m_frame = nullptr;
    HWND m_host = nullptr;
    HWND m_control = nullptr;
    HWND m_playerHost = nullptr;
    COlePtr<IUnknown> m_unknown;
    COlePtr<IDispatch> m_dispatch;
    COlePtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    EventSink m_sink;
};

TEST_F(ControlWindowTest, PlayerHostWindowIsAVisibleChildOfTheControlsWindow)
{
    EXPECT_EQ(::GetParent(m_playerHost), m_control);
    EXPECT_TRUE(::IsWindowVisible(m_playerHost));
    EXPECT_EQ(ClientSize(m_playerHost).cx, 800);
    EXPECT_EQ(ClientSize(m_playerHost).cy, 500);
    EXPECT_EQ(::GetClassLongPtrW(m_playerHost, GCL_STYLE), static_cast<ULONG_PTR>(CS_DBLCLKS | CS_SAVEBITS));
    EXPECT_TRUE(::GetWindowLongPtrW(m_control, GWL_STYLE) & WS_CLIPCHILDREN);
    EXPECT_TRUE(::GetWindowLongPtrW(m_control, GWL_STYLE) & WS_CLIPSIBLINGS);
    EXPECT_NE(::SendMessageW(m_control, WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(ControlWindowTest, MediaSetSizeMovesThePlayerHostWindow)
{
    COleVariant result;
    ASSERT_EQ(Call(17, {Long(320), Long(200)}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 0);
    EXPECT_EQ(ClientSize(m_playerHost).cx, 320);
    EXPECT_EQ(ClientSize(m_playerHost).cy, 200);
    RECT rect = {};
    ::GetWindowRect(m_playerHost, &rect);
    POINT origin = {rect.left, rect.top};
    ::ScreenToClient(m_control, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
}

TEST_F(ControlWindowTest, DoubleClickAsksForFullScreenAndEscInFullScreenAsksToLeave)
{
    // Windowed: Esc fires nothing, so the double click's event comes first.
    PressEscape();
    DoubleClickPlayerHost();
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(m_sink.events[0], std::make_pair(DISPID(2), 1L));
    // The double click only asks; the state changes when the host calls MediaFullScreen.
    DoubleClickPlayerHost();
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(m_sink.events[1], std::make_pair(DISPID(2), 1L));

    ASSERT_EQ(Call(5, {}), S_OK);
    PressEscape();
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(m_sink.events[2], std::make_pair(DISPID(2), 0L));
    DoubleClickPlayerHost();
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(m_sink.events[3], std::make_pair(DISPID(2), 0L));

    ASSERT_EQ(Call(5, {}), S_OK);  // windowed again
    DoubleClickPlayerHost();
    ASSERT_TRUE(WaitForEvents(5));
    EXPECT_EQ(m_sink.events[4], std::make_pair(DISPID(2), 1L));
}

TEST_F(ControlWindowTest, MaximizeScreenSaverAndMonitorPowerCommandsAreSwallowed)
{
    for (HWND target : {m_control, m_playerHost}) {
        RECT before = {};
        ::GetWindowRect(target, &before);
        for (WPARAM command : {SC_MAXIMIZE, SC_SCREENSAVE, SC_MONITORPOWER})
            EXPECT_EQ(::SendMessageW(target, WM_SYSCOMMAND, command, 2), 0) << command;
        PumpFor(50);
        RECT after = {};
        ::GetWindowRect(target, &after);
        EXPECT_TRUE(::EqualRect(&before, &after));
        EXPECT_FALSE(::IsZoomed(target));
    }
}

TEST_F(ControlWindowTest, StoppedPlayerHostShowsTheSkinLogoStretched)
{
    ASSERT_EQ(Call(17, {Long(400), Long(300)}), S_OK);
    const POINT centre = CentreOnScreen(m_playerHost);
    RECT rect = {};
    ::GetWindowRect(m_playerHost, &rect);
    const POINT corner = {rect.right - 3, rect.bottom - 3};
    const COLORREF red = RGB(255, 0, 0);
    ::InvalidateRect(m_playerHost, nullptr, TRUE);
    ::UpdateWindow(m_playerHost);
    PumpFor(50);
    EXPECT_NE(ScreenPixel(centre), red);

    TempDir skin;
    ASSERT_TRUE(WriteFileBytes(skin / L"logo.bmp", SolidBitmap(4, 4, 255, 0, 0)));
    COleBstr folder(skin.Path());
    VARIANT path;
    V_VT(&path) = VT_BSTR;
    V_BSTR(&path) = folder.Get();
    ASSERT_EQ(Call(20, {path}), S_OK);
    ::InvalidateRect(m_playerHost, nullptr, TRUE);
    EXPECT_TRUE(WaitFor([&] { return ScreenPixel(centre) == red && ScreenPixel(corner) == red; }, kHangGuardMs))
        << std::hex << ScreenPixel(centre) << " " << ScreenPixel(corner);
}

TEST_F(ControlWindowTest, RightClickOpensTheDisplayModeMenuWithTheModeChecked)
{
    // The menu runs its own loop on this thread: it is inspected and closed from another one.
    struct MenuState {
        bool opened = false;
        UINT first = 0, second = 0;
        int items = 0;
        std::wstring firstCaption, secondCaption;
    };
    // Captions come from the language file, whatever its first element is called.
    TempDir dir;
    const CString language = dir / L"lang.xml";
    ASSERT_TRUE(WriteFileBytes(language, "\xEF\xBB\xBF<STRINGS><MENUE_DEFAULT>Keep \xE6\xAF\x94</MENUE_DEFAULT>"
                                         "<MENUE_STRETCH>Fill &amp; stretch</MENUE_STRETCH></STRINGS>"));
    auto setLanguage = [&](const CString& file) {
        BSTR text = ::SysAllocString(file);
        VARIANT arg;
        V_VT(&arg) = VT_BSTR;
        V_BSTR(&arg) = text;
        EXPECT_EQ(Call(24, {arg}), S_OK);
        ::SysFreeString(text);
    };
    setLanguage(language);
    int round = 0;
    auto openAndRead = [&](MenuState* state) {
        std::atomic<bool> done{false};
        std::thread inspector([&] {
            HWND menuWindow = nullptr;
            for (int i = 0; i < 100 && !menuWindow; ++i) {
                // An earlier menu's window may linger hidden.
                for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); w && !menuWindow;
                     w = ::FindWindowExW(nullptr, w, L"#32768", nullptr)) {
                    if (::IsWindowVisible(w))
                        menuWindow = w;
                }
                if (!menuWindow)
                    ::Sleep(50);
            }
            if (menuWindow) {
                HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
                state->opened = menu != nullptr;
                state->items = ::GetMenuItemCount(menu);
                state->first = ::GetMenuState(menu, 0, MF_BYPOSITION);
                state->second = ::GetMenuState(menu, 1, MF_BYPOSITION);
                state->items = ::GetMenuItemCount(menu);
                wchar_t caption[64] = {};
                ::GetMenuStringW(menu, 0, caption, 64, MF_BYPOSITION);
                state->firstCaption = caption;
                caption[0] = 0;
                ::GetMenuStringW(menu, 1, caption, 64, MF_BYPOSITION);
                state->secondCaption = caption;
                // Closing the menu as a click outside it would.
                ::PostMessageW(m_playerHost, WM_CANCELMODE, 0, 0);
                for (int i = 0; i < 100 && ::IsWindowVisible(menuWindow); ++i)
                    ::Sleep(20);
            }
            done = true;
        });
        POINT at = CentreOnScreen(m_playerHost);
        ::SetCursorPos(at.x + 20 * round, at.y + 10 * round);
        ++round;
        PumpFor(50);
        SendMouse(MOUSEEVENTF_RIGHTDOWN);
        SendMouse(MOUSEEVENTF_RIGHTUP);
        WaitFor([&] { return done.load(); }, kHangGuardMs);
        inspector.join();
        PumpFor(100);
    };

    MenuState first;
    openAndRead(&first);
    ASSERT_TRUE(first.opened);
    EXPECT_EQ(first.items, 2);
    EXPECT_TRUE(first.first & MF_CHECKED);
    EXPECT_FALSE(first.second & MF_CHECKED);
    EXPECT_EQ(first.firstCaption, L"Keep \u6bd4");
    EXPECT_EQ(first.secondCaption, L"Fill & stretch");

    // What the menu sends when its second item is chosen.
    ::SendMessageW(m_playerHost, WM_COMMAND, MAKEWPARAM(32771, 0), 0);
    MenuState second;
    openAndRead(&second);
    ASSERT_TRUE(second.opened);
    EXPECT_FALSE(second.first & MF_CHECKED);
    EXPECT_TRUE(second.second & MF_CHECKED);

    ::SendMessageW(m_playerHost, WM_COMMAND, MAKEWPARAM(32770, 0), 0);
    // A missing file leaves the items without captions.
    setLanguage(dir / L"missing.xml");
    MenuState third;
    openAndRead(&third);
    EXPECT_TRUE(third.first & MF_CHECKED);
    EXPECT_EQ(third.firstCaption, L"");
    EXPECT_EQ(third.secondCaption, L"");
}

TEST_F(ControlWindowTest, FullScreenHidesTheIdleCursorAndAMouseMoveShowsItAgain)
{
    POINT at = CentreOnScreen(m_playerHost);
    ::SetCursorPos(at.x, at.y);
    PumpFor(50);
    ASSERT_TRUE(CursorShowing());
    ASSERT_EQ(Call(5, {}), S_OK);
    EXPECT_TRUE(WaitFor([] { return !CursorShowing(); }, kHangGuardMs));
    INPUT move = {};
    move.type = INPUT_MOUSE;
    move.mi.dx = 5;
    move.mi.dy = 5;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    ::SendInput(1, &move, sizeof move);
    EXPECT_TRUE(WaitFor([] { return CursorShowing(); }, kHangGuardMs));
    ASSERT_EQ(Call(5, {}), S_OK);
}

TEST_F(ControlWindowTest, InFullScreenTheControlBarFollowsTheCursor)
{
    HWND bar = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"Static", L"bar", WS_POPUP | WS_VISIBLE, 0, 600, 600, 60, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    VARIANT handle;
    V_VT(&handle) = VT_UI4;
    V_UI4(&handle) = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(bar));
    ASSERT_EQ(Call(21, {handle}), S_OK);

    // Windowed: the bar is the host's business.
    ::SetCursorPos(100, 100);
    ::SendMessageW(m_control, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_TRUE(::IsWindowVisible(bar));

    ASSERT_EQ(Call(5, {}), S_OK);
    ::SendMessageW(m_control, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_FALSE(::IsWindowVisible(bar));
    ::SetCursorPos(300, 630);  // over the bar's rectangle
    ::SendMessageW(m_control, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_TRUE(::IsWindowVisible(bar));
    ASSERT_EQ(Call(5, {}), S_OK);
    ::DestroyWindow(bar);
}

TEST_F(ControlWindowTest, FetchChannelListAnswersWithNotifyChannelLoadedOnTheHostsThread)
{
    ASSERT_EQ(Call(19, {}), S_OK);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(m_sink.events[0], std::make_pair(DISPID(3), 0L));
    EXPECT_EQ(m_sink.threads[0], ::GetCurrentThreadId());
    ASSERT_EQ(Call(19, {}), S_OK);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(m_sink.events[1], std::make_pair(DISPID(3), 0L));
}

TEST_F(ControlWindowTest, ChannelListResultArrivingAfterTheControlIsGoneIsDropped)
{
    ASSERT_EQ(Call(19, {}), S_OK);
    // The control goes before this thread handles any message.
    m_point->Unadvise(m_cookie);
    m_point.Release();
    m_dispatch.Release();
    m_unknown.Release();
    ::DestroyWindow(m_frame);
    m_frame = nullptr;
    PumpFor(500);
    EXPECT_TRUE(m_sink.events.empty());
    auto canUnload = GetExport<ComExport>(::GetModuleHandleW(L"KVX.ocx"), "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ControlWindowTest, SessionLockAndUnlockAreConsumed)
{
    for (HWND target : {m_control, m_playerHost}) {
        EXPECT_EQ(::SendMessageW(target, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1), target == m_control ? 0 : 1);
        EXPECT_EQ(::SendMessageW(target, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1), target == m_control ? 0 : 1);
    }
}

}  // namespace
