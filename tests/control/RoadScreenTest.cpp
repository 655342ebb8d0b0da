// What the user sees of a control that goes away or loses its engine: the cursor hidden in full
// screen comes back when the control is destroyed, a real double click whose event handler
// destroys the control, and the default background painted over the skin logo after a failed
// engine status, read back from the screen.
#include "tests/control/KvxTestModule.h"
#include "tests/control/RoadTestSupport.h"
#include "tests/support/ControlHostWait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace roadtest;
using kvxhost::HostEvent;
using kvxhost::HostVariant;

namespace {

constexpr UINT WM_ENGINE_STATUS = 2260;
constexpr int kBackgroundBitmap = 246;

// The cursor's display count on this thread.
int CursorCount()
{
    const int count = ::ShowCursor(TRUE);
    ::ShowCursor(FALSE);
    return count - 1;
}

bool CursorShowing()
{
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    return ::GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING);
}

COLORREF ScreenPixel(POINT point)
{
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour = ::GetPixel(screen, point.x, point.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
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

class RoadScreenTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(kvxtest::WaitForeground(Host().FrameWindow()));
    }

    void Reopen()
    {
        OpenControl();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(InitPlayer(InitParams()), 0);
        ASSERT_TRUE(kvxtest::WaitForeground(Host().FrameWindow()));
    }

    // Moves the cursor off the control and its control bar.
    void CursorAway()
    {
        RECT frame = {};
        ::GetWindowRect(Host().FrameWindow(), &frame);
        const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
        const int x = frame.right + 10 < width ? frame.right + 10 : 2;
        const int y = frame.bottom + 10 < height ? frame.bottom + 10 : 2;
        ::SetCursorPos(x, y);
        kvxtest::PumpFor(50);
    }

    POINT PlayerHostPoint(double fx, double fy) const
    {
        RECT rect = {};
        ::GetClientRect(m_playerHost, &rect);
        POINT point = {static_cast<LONG>(rect.right * fx), static_cast<LONG>(rect.bottom * fy)};
        ::ClientToScreen(m_playerHost, &point);
        return point;
    }
};

TEST_F(RoadScreenTest, DestroyingTheControlShowsTheCursorItHidInFullScreen)
{
    const struct {
        const char* name;
        bool leaveFullScreen;  // leaving full screen does not show the cursor by itself
    } cases[] = {{"in full screen", false}, {"after full screen", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases)
            Reopen();
        CursorAway();
        const int before = CursorCount();
        ASSERT_GE(before, 0);
        ASSERT_TRUE(CursorShowing());
        Call(kMediaFullScreen);
        ASSERT_TRUE(kvxtest::WaitFor([] { return CursorCount() < 0; }, kvxtest::kHangGuardMs)) << "hidden after 5 s";
        EXPECT_FALSE(CursorShowing());
        if (c.leaveFullScreen) {
            Call(kMediaFullScreen);
            kvxtest::PumpFor(100);
            EXPECT_LT(CursorCount(), 0);
        }
        CloseControl();
        EXPECT_EQ(CursorCount(), before);
        EXPECT_TRUE(CursorShowing());
    }
}

TEST_F(RoadScreenTest, RealDoubleClickWhoseHandlerDestroysTheControl)
{
    PutUrl(L"chan-d", L"Double");
    Play();
    ASSERT_TRUE(WaitTextStarting(L"playing Double ", kProgramStartMs));
    size_t handled = 0;
    Host().SetEventCallback([&](const HostEvent& event) {
        if (event.dispid == kNotifyParent) {
            ++handled;
            Host().Destroy();
        }
    });
    const POINT at = PlayerHostPoint(0.5, 0.5);
    ::SetCursorPos(at.x, at.y);
    kvxtest::PumpFor(50);
    kvxtest::DoubleClickAtCursor();
    const HWND control = m_control;
    EXPECT_TRUE(kvxtest::WaitFor([&] { return !Host().HasControl(); }, kvxtest::kHangGuardMs));
    kvxtest::PumpFor(200);
    EXPECT_EQ(handled, 1u);
    EXPECT_FALSE(::IsWindow(control));
    EXPECT_TRUE(WaitCodec("exit", "", kvxtest::kHangGuardMs));
    Host().SetEventCallback(nullptr);

    Reopen();
    EXPECT_EQ(Host().CallLong(kMediaPutVolume, {150}), 100);
}

TEST_F(RoadScreenTest, FailedEngineStatusPaintsTheDefaultBackgroundOverTheLogo)
{
    const int cx = 400, cy = 300;
    Call(kMediaSetSize, {cx, cy});
    ASSERT_TRUE(kvxtest::WriteFileBytes(*m_dir / L"logo.bmp", SolidBitmap(4, 4, 255, 0, 0)));
    Call(kMediaPutSkinPath, {HostVariant(m_dir->Path())});
    ::InvalidateRect(m_playerHost, nullptr, TRUE);
    const COLORREF red = RGB(255, 0, 0);
    const double spots[][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.2}, {0.1, 0.9}, {0.9, 0.9}, {0.3, 0.7}};
    auto all = [&](const std::function<bool(POINT, double, double)>& check) {
        for (const auto& spot : spots) {
            if (!check(PlayerHostPoint(spot[0], spot[1]), spot[0], spot[1]))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(kvxtest::WaitFor([&] { return all([&](POINT p, double, double) { return ScreenPixel(p) == red; }); },
                                 kvxtest::kHangGuardMs))
        << "the logo, stretched";

    // Bitmap 246 of the control, stretched the same way, is what should be seen.
    HMODULE ocx = ::GetModuleHandleW(L"KVX.ocx");
    ASSERT_NE(ocx, nullptr);
    HBITMAP background = static_cast<HBITMAP>(
        ::LoadImageW(ocx, MAKEINTRESOURCEW(kBackgroundBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(background, nullptr);
    BITMAP info = {};
    ASSERT_TRUE(::GetObjectW(background, sizeof info, &info));
    HDC screen = ::GetDC(nullptr);
    HDC source = ::CreateCompatibleDC(screen);
    HDC target = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, cx, cy);
    HGDIOBJ oldSource = ::SelectObject(source, background);
    HGDIOBJ oldTarget = ::SelectObject(target, canvas);
    ::StretchBlt(target, 0, 0, cx, cy, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    auto expected = [&](double fx, double fy) {
        return ::GetPixel(target, static_cast<int>(cx * fx), static_cast<int>(cy * fy));
    };

    ::SendMessageW(m_control, WM_ENGINE_STATUS, 0, -1);
    const bool painted = kvxtest::WaitFor(
        [&] {
            return all([&](POINT p, double fx, double fy) { return Near(ScreenPixel(p), expected(fx, fy), 8); });
        },
        kvxtest::kHangGuardMs);
    EXPECT_TRUE(painted);
    for (const auto& spot : spots) {
        const COLORREF seen = ScreenPixel(PlayerHostPoint(spot[0], spot[1]));
        EXPECT_NE(seen, red);
        EXPECT_TRUE(Near(seen, expected(spot[0], spot[1]), 8))
            << std::hex << seen << " expected " << expected(spot[0], spot[1]) << " at " << spot[0] << "," << spot[1];
    }
    // The status text of the background is empty.
    EXPECT_EQ(Texts().back(), L"");

    ::SelectObject(source, oldSource);
    ::SelectObject(target, oldTarget);
    ::DeleteObject(canvas);
    ::DeleteDC(source);
    ::DeleteDC(target);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(background);
}

}  // namespace
