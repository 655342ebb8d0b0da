// The test container against Wine's built-in web browser control, and against KVX.ocx once
// it is built beside the tests.
#include "tests/support/ControlHost.h"
#include "tests/support/ControlHostWait.h"
#include "tests/support/TestSupport.h"

#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using kvxhost::CControlHost;
using kvxhost::ControlBarUpdate;
using kvxhost::HostEvent;
using kvxhost::HostVariant;
using kvxhost::WM_CONTROLBAR_UPDATE;

namespace {

const wchar_t kBrowser[] = L"Shell.Explorer.2";
constexpr DWORD kEventTimeoutMs = 10000;

SIZE WindowSize(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A BMP file written by SaveScreenshot: 24-bit, bottom-up.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::string bytes;
    size_t offset = 0;

    bool Load(const CString& path)
    {
        if (!kvxtest::ReadFileBytes(path, &bytes) || bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
            return false;
        BITMAPFILEHEADER file;
        BITMAPINFOHEADER info;
        memcpy(&file, bytes.data(), sizeof file);
        memcpy(&info, bytes.data() + sizeof file, sizeof info);
        if (info.biBitCount != 24 || info.biHeight <= 0)
            return false;
        width = info.biWidth;
        height = info.biHeight;
        offset = file.bfOffBits;
        return bytes.size() >= offset + Stride() * static_cast<size_t>(height);
    }
    size_t Stride() const { return (static_cast<size_t>(width) * 3 + 3) & ~size_t(3); }
    // Pixel at (x, y) from the top, as 0xRRGGBB.
    unsigned Pixel(int x, int y) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset +
                                 Stride() * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3;
        return (p[2] << 16) | (p[1] << 8) | p[0];
    }
    // Number of pixels that are not black in rows [top, bottom).
    int LitPixels(int top, int bottom) const
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x)
                n += Pixel(x, y) != 0;
        return n;
    }
};

}  // namespace

TEST(ControlHostBrowser, ActivatesInPlaceInTheContainerWindow)
{
    CControlHost host;
    CControlHost::Options options;
    options.width = 420;
    options.height = 260;
    ASSERT_EQ(host.Create(kBrowser, options), S_OK);
    EXPECT_GE(host.Log().inPlaceActivate, 1);
    EXPECT_GE(host.Log().getWindowContext, 1);
    EXPECT_EQ(host.Log().inPlaceDeactivate, 0);
    HWND control = host.ControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), host.ContainerWindow());
    EXPECT_EQ(GetParent(host.ContainerWindow()), host.FrameWindow());
    EXPECT_EQ(GetParent(host.ControlBar().Hwnd()), host.FrameWindow());
    EXPECT_TRUE(IsWindowVisible(control));
    SIZE size = WindowSize(control);
    EXPECT_EQ(size.cx, 420);
    EXPECT_EQ(size.cy, 260);
    RECT container;
    GetClientRect(host.ContainerWindow(), &container);
    EXPECT_EQ(container.right, 420);
    EXPECT_EQ(container.bottom, 260);
    EXPECT_TRUE(host.IsAdvised());
    EXPECT_TRUE(IsEqualIID(host.EventIid(), DIID_DWebBrowserEvents2));
    EXPECT_EQ(host.EventName(DISPID_BEFORENAVIGATE2), L"BeforeNavigate2");
}

TEST(ControlHostBrowser, ResizePassesTheSizeOnThroughSetObjectRects)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    HWND control = host.ControlWindow();
    ASSERT_NE(control, nullptr);
    struct Case {
        const char* what;
        int cx, cy;
    };
    const Case cases[] = {{"smaller", 300, 200}, {"larger", 800, 500}, {"narrow and tall", 120, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int before = host.Log().setObjectRects;
        host.Resize(c.cx, c.cy);
        EXPECT_GT(host.Log().setObjectRects, before);
        EXPECT_TRUE(SameRect(host.Log().lastObjectRect, RECT{0, 0, c.cx, c.cy}));
        SIZE himetric = kvxhost::PixelsToHimetric(SIZE{c.cx, c.cy});
        EXPECT_EQ(host.Log().lastExtent.cx, himetric.cx);
        EXPECT_EQ(host.Log().lastExtent.cy, himetric.cy);
        EXPECT_TRUE(kvxtest::WaitFor(
            [&] {
                SIZE s = WindowSize(control);
                return s.cx == c.cx && s.cy == c.cy;
            },
            5000))
            << WindowSize(control).cx << "x" << WindowSize(control).cy;
    }
}

TEST(ControlHostBrowser, TeardownLeavesNoReferencesAndNoWindows)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    HWND control = host.ControlWindow();
    HWND frame = host.FrameWindow();
    HWND container = host.ContainerWindow();
    HWND bar = host.ControlBar().Hwnd();
    ASSERT_NE(control, nullptr);
    EXPECT_GT(host.SiteRefsHeldByControl(), 0u);
    EXPECT_GT(host.SinkRefsHeldByControl(), 0u);

    host.Destroy();
    EXPECT_FALSE(host.HasControl());
    EXPECT_FALSE(host.IsAdvised());
    EXPECT_EQ(host.SiteRefsHeldByControl(), 0u);
    EXPECT_EQ(host.FrameRefsHeldByControl(), 0u);
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    EXPECT_EQ(host.LastObjectReleaseCount(), 0u);
    for (HWND hwnd : {control, frame, container, bar})
        EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host.ControlWindow(), nullptr);
    EXPECT_EQ(host.Invoke(DISPID_BEFORENAVIGATE2), E_UNEXPECTED);
    host.Destroy();  // a second teardown does nothing

    // The same host can hold a control again.
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    EXPECT_NE(host.ControlWindow(), nullptr);
}

TEST(ControlHostBrowser, SinkRecordsEventsWithArgumentsOnTheHostThread)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    ASSERT_EQ(host.InvokeByName(L"Navigate", {L"about:blank"}), S_OK);
    HostEvent event;
    ASSERT_TRUE(kvxtest::WaitForEvent(host, DISPID_BEFORENAVIGATE2, kEventTimeoutMs, 1, &event));
    EXPECT_EQ(event.name, L"BeforeNavigate2");
    EXPECT_EQ(event.threadId, GetCurrentThreadId());
    // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
    ASSERT_EQ(event.args.size(), 7u);
    ASSERT_EQ(event.texts.size(), 7u);
    EXPECT_EQ(event.texts[1], L"about:blank");
    EXPECT_EQ(event.args[6], 0);  // Cancel is VARIANT_FALSE
}

// The browser fires OnVisible(value) from inside a put of its Visible property.
HRESULT PutVisible(CControlHost& host, bool visible)
{
    return host.InvokeByName(L"Visible", {HostVariant::Bool(visible)}, nullptr, DISPATCH_PROPERTYPUT);
}

TEST(ControlHostBrowser, UnadviseReleasesTheSinkAndAdviseConnectsAgain)
{
    CControlHost host;
    CControlHost::Options options;
    options.adviseEvents = false;
    ASSERT_EQ(host.Create(kBrowser, options), S_OK);
    EXPECT_FALSE(host.IsAdvised());
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    ASSERT_EQ(PutVisible(host, true), S_OK);
    EXPECT_EQ(host.Events().size(), 0u);

    ASSERT_EQ(host.AdviseEvents(&DIID_DWebBrowserEvents2), S_OK);
    EXPECT_TRUE(host.IsAdvised());
    EXPECT_GT(host.SinkRefsHeldByControl(), 0u);
    ASSERT_EQ(PutVisible(host, false), S_OK);
    ASSERT_EQ(host.EventCount(DISPID_ONVISIBLE), 1u);
    EXPECT_EQ(host.Events()[0].name, L"OnVisible");
    EXPECT_EQ(host.Events()[0].args, std::vector<long>{0});

    host.UnadviseEvents();
    EXPECT_FALSE(host.IsAdvised());
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    ASSERT_EQ(PutVisible(host, true), S_OK);
    EXPECT_EQ(host.EventCount(DISPID_ONVISIBLE), 1u);

    ASSERT_EQ(host.AdviseEvents(), S_OK);  // the default source, from the class information
    EXPECT_TRUE(IsEqualIID(host.EventIid(), DIID_DWebBrowserEvents2));
    ASSERT_EQ(PutVisible(host, true), S_OK);
    ASSERT_EQ(host.EventCount(DISPID_ONVISIBLE), 2u);
    EXPECT_EQ(host.Events().back().args, std::vector<long>{-1});
    EXPECT_EQ(host.Events().back().threadId, GetCurrentThreadId());
}

TEST(ControlHostBrowser, EventCallbackMayDestroyTheControl)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    HWND control = host.ControlWindow();
    int calls = 0;
    host.SetEventCallback([&](const HostEvent& event) {
        if (event.dispid == DISPID_ONVISIBLE && ++calls == 1)
            host.Destroy();
    });
    PutVisible(host, true);
    EXPECT_FALSE(host.HasControl());
    kvxtest::PumpFor(100);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(host.SiteRefsHeldByControl(), 0u);
    EXPECT_EQ(host.SinkRefsHeldByControl(), 0u);
    EXPECT_EQ(host.EventCount(DISPID_ONVISIBLE), 1u);
    EXPECT_EQ(PutVisible(host, false), E_UNEXPECTED);
}

TEST(ControlHostBrowser, CallsByNameAndByDispid)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    DISPID silent = DISPID_UNKNOWN;
    ASSERT_EQ(host.GetDispId(L"Silent", &silent), S_OK);
    struct Case {
        const char* what;
        bool value;
    };
    for (const Case& c : {Case{"on", true}, Case{"off", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(host.InvokeByName(L"Silent", {HostVariant::Bool(c.value)}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
        HostVariant got;
        ASSERT_EQ(host.Invoke(silent, {}, &got, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(got.Type(), VT_BOOL);
        EXPECT_EQ(got.AsLong(), c.value ? -1 : 0);
    }
    DISPID none = 0;
    EXPECT_EQ(host.GetDispId(L"NoSuchMethod", &none), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(host.InvokeByName(L"NoSuchMethod"), DISP_E_UNKNOWNNAME);
}

TEST(ControlHostBrowser, SiteAnswersAmbientProperties)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    IOleClientSite* site = nullptr;
    ASSERT_EQ(host.Object()->GetClientSite(&site), S_OK);
    ASSERT_NE(site, nullptr);
    IDispatch* ambient = nullptr;
    ASSERT_EQ(site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
    site->Release();
    struct Case {
        const char* what;
        DISPID id;
        HRESULT hr;
        long value;
    };
    const Case cases[] = {
        {"user mode", DISPID_AMBIENT_USERMODE, S_OK, -1},
        {"ui dead", DISPID_AMBIENT_UIDEAD, S_OK, 0},
        {"show hatching", DISPID_AMBIENT_SHOWHATCHING, S_OK, 0},
        {"message reflect", DISPID_AMBIENT_MESSAGEREFLECT, S_OK, 0},
        {"locale", DISPID_AMBIENT_LOCALEID, S_OK, static_cast<long>(GetUserDefaultLCID())},
        {"not offered", DISPID_AMBIENT_FONT, DISP_E_MEMBERNOTFOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DISPPARAMS none = {};
        HostVariant got;
        EXPECT_EQ(ambient->Invoke(c.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, got.Get(), nullptr, nullptr), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(got.AsLong(-99), c.value);
        }
    }
    ambient->Release();
}

TEST(ControlHostBar, RecordsTextsAndTimesFromAnyThread)
{
    CControlHost host;
    ASSERT_EQ(host.Create(kBrowser), S_OK);
    HWND bar = host.ControlBar().Hwnd();
    ASSERT_NE(bar, nullptr);

    wchar_t text[] = L"正在播放 channel";
    SendMessageW(bar, WM_CONTROLBAR_UPDATE, 0, reinterpret_cast<LPARAM>(text));
    text[0] = L'X';  // the bar must have copied it during the call
    SendMessageW(bar, WM_CONTROLBAR_UPDATE, 1, static_cast<LPARAM>(0x11703880));
    std::thread other([bar] {
        wchar_t late[] = L"from the play thread";
        SendMessageW(bar, WM_CONTROLBAR_UPDATE, 0, reinterpret_cast<LPARAM>(late));
    });
    ControlBarUpdate fromOther;
    bool arrived = kvxtest::WaitForControlBar(host, [](const ControlBarUpdate& u) { return u.fromOtherThread; },
                                              5000, &fromOther);
    other.join();
    ASSERT_TRUE(arrived);

    std::vector<ControlBarUpdate> updates = host.ControlBar().Updates();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].kind, 0u);
    EXPECT_EQ(updates[0].text, L"正在播放 channel");
    EXPECT_FALSE(updates[0].fromOtherThread);
    EXPECT_EQ(updates[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(updates[1].kind, 1u);
    EXPECT_EQ(updates[1].position, 4464u);
    EXPECT_EQ(updates[1].length, 14464u);
    EXPECT_EQ(updates[2].text, L"from the play thread");
    EXPECT_TRUE(updates[2].fromOtherThread);
    EXPECT_EQ(updates[2].threadId, GetCurrentThreadId());
    EXPECT_EQ(host.ControlBar().LastText(), L"from the play thread");
    SendMessageW(bar, WM_CONTROLBAR_UPDATE, 0, 0);  // a null text is recorded as empty
    EXPECT_EQ(host.ControlBar().LastText(), L"");
}

TEST(ControlHostBar, ScreenshotShowsTheLatestStatusText)
{
    kvxtest::TempDir dir;
    CControlHost host;
    CControlHost::Options options;
    options.width = 320;
    options.height = 200;
    ASSERT_EQ(host.Create(kBrowser, options), S_OK);
    RECT client;
    GetClientRect(host.FrameWindow(), &client);
    RECT barRect;
    GetWindowRect(host.ControlBar().Hwnd(), &barRect);
    int barHeight = barRect.bottom - barRect.top;
    ASSERT_GT(barHeight, 0);

    kvxtest::PumpFor(100);
    ASSERT_TRUE(host.SaveScreenshot(dir / L"before.bmp"));
    Bitmap before;
    ASSERT_TRUE(before.Load(dir / L"before.bmp"));
    EXPECT_EQ(before.width, client.right);
    EXPECT_EQ(before.height, client.bottom);
    EXPECT_EQ(before.LitPixels(before.height - barHeight, before.height), 0);

    SendMessageW(host.ControlBar().Hwnd(), WM_CONTROLBAR_UPDATE, 0, reinterpret_cast<LPARAM>(L"Buffering 42%"));
    UpdateWindow(host.ControlBar().Hwnd());
    ASSERT_TRUE(host.SaveScreenshot(dir / L"after.bmp"));
    Bitmap after;
    ASSERT_TRUE(after.Load(dir / L"after.bmp"));
    EXPECT_GT(after.LitPixels(after.height - barHeight, after.height), 20);
}
