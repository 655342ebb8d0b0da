// advertise.exe end to end under Wine: a copy of the real program in a folder of its own with
// a config.ini made here, a local HTTP server to see what the browser requests, and the window
// read and driven from outside (window rectangles, hit tests, a screen grab, mouse and keys).
#include "KeyWrapFixture.h"
#include "LocalHttpServer.h"
#include "tests/support/HelpViewer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWidth = 600;
const int kHeight = 430;
const UINT kIdmAbout = 0x0010;

std::unique_ptr<LocalHttpServer> g_server;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_server = std::make_unique<LocalHttpServer>(); }
    void TearDown() override { g_server.reset(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string ConfigWithValue(const std::string& value, const std::string& extra = std::string())
{
    return "[QIRA]\r\n" + extra + "WEB_TV_AD_POP=" + value + "\r\n";
}

// The visible top-level windows of one process, or the first of them that has the close button.
struct WindowSearch {
    DWORD pid;
    bool dialogOnly;
    int count;
    HWND found;

    static BOOL CALLBACK Visit(HWND hwnd, LPARAM param)
    {
        auto* search = reinterpret_cast<WindowSearch*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != search->pid || !IsWindowVisible(hwnd))
            return TRUE;
        ++search->count;
        if (search->dialogOnly && GetDlgItem(hwnd, 1001)) {
            search->found = hwnd;
            return FALSE;
        }
        return TRUE;
    }
};

RECT ChildRect(HWND parent, HWND child);

// One run of the program: its folder, its process and its window.
class AdvertiseRun {
public:
    explicit AdvertiseRun(const char* config)
    {
        m_exe = m_dir / L"advertise.exe";
        EXPECT_TRUE(kvxtest::CopyFileTo(kvxtest::BinDir() + L"\\advertise.exe", m_exe));
        if (config) {
            EXPECT_TRUE(kvxtest::WriteFileBytes(m_dir / L"config.ini", config));
        }
    }
    ~AdvertiseRun()
    {
        if (!m_window && m_process.Running())
            m_window = FindWindowOf(m_process.Id());
        if (m_window && m_process.Running())
            PostMessageW(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
        m_process.Wait(5000);
    }

    // Starts the program and waits for its window and for its first paint (the HTML view).
    testing::AssertionResult Start()
    {
        if (!Launch())
            return testing::AssertionFailure() << "advertise.exe did not start";
        return WaitReady();
    }
    bool Launch() { return m_process.Start(L"\"" + m_exe + L"\"", m_dir.Path(), false); }
    // The program's start, its window and its HTML view take long on a busy machine, the more so
    // when several start at once.
    testing::AssertionResult WaitReady()
    {
        if (kvxtest::WaitFor([this] { return (m_window = FindWindowOf(m_process.Id())) != nullptr && ViewCreated(); },
                             60000))
            return testing::AssertionSuccess();
        wchar_t className[64] = {};
        if (View())
            GetClassNameW(View(), className, 64);
        return testing::AssertionFailure() << "process " << m_process.Id() << (m_window ? ": window" : ": no window")
                                           << ", view class \"" << CString(className).ToUtf8() << "\"";
    }

    // The HTML view has taken the placeholder's place (on the first paint).
    bool ViewCreated() const
    {
        wchar_t className[64] = {};
        HWND view = View();
        return view && GetClassNameW(view, className, 64) && _wcsicmp(className, L"Static") != 0;
    }

    // Ready for the mouse and keys: the first paint has put the page view into the frame (the view
    // exists before its browser does, and the thread reads no input until that paint is done), and
    // the window is the foreground window and the active one of its thread.
    testing::AssertionResult WaitForInput()
    {
        if (!kvxtest::WaitFor([this] { return ViewInFrame(); }, kvxtest::kHangGuardMs))
            return testing::AssertionFailure() << "the page view did not come into the frame";
        if (!kvxtest::WaitForeground(m_window))
            return testing::AssertionFailure() << "the window did not become the active foreground window";
        return testing::AssertionSuccess();
    }
    bool ViewInFrame() const
    {
        RECT view = ChildRect(m_window, View());
        return view.left == 8 && view.top == 60 && view.right == 591 && view.bottom == 398;
    }

    HWND Window() const { return m_window; }
    HWND View() const { return m_window ? GetDlgItem(m_window, 1000) : nullptr; }
    HWND CloseButton() const { return GetDlgItem(m_window, 1001); }
    kvxtest::ChildProcess& Process() { return m_process; }
    const CString& Exe() const { return m_exe; }
    // The visible top-level windows of the process (the dialog alone, unless a box popped up).
    int VisibleTopWindows() const
    {
        WindowSearch search{m_process.Id(), false, 0, nullptr};
        EnumWindows(&WindowSearch::Visit, reinterpret_cast<LPARAM>(&search));
        return search.count;
    }

    static HWND FindWindowOf(DWORD pid)
    {
        WindowSearch search{pid, true, 0, nullptr};
        EnumWindows(&WindowSearch::Visit, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    kvxtest::TempDir m_dir;
    CString m_exe;
    kvxtest::ChildProcess m_process;
    HWND m_window = nullptr;
};

// Asks every run's window to close, then waits for them all: each ends with exit code 0.
void CloseAll(std::vector<std::unique_ptr<AdvertiseRun>>& runs)
{
    for (auto& run : runs)
        PostMessageW(run->Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    for (auto& run : runs)
        EXPECT_EQ(run->Process().Wait(20000), 0);
}

bool Contains(const std::vector<std::string>& paths, const std::string& path)
{
    for (const std::string& p : paths) {
        if (p == path)
            return true;
    }
    return false;
}

// --- pixels -------------------------------------------------------------------------------

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data;  // 0x00RRGGBB, top row first
    uint32_t At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

Pixels ReadBitmap(HBITMAP bitmap)
{
    Pixels pixels;
    BITMAP info = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info))
        return pixels;
    pixels.width = info.bmWidth;
    pixels.height = info.bmHeight;
    pixels.data.resize(static_cast<size_t>(pixels.width) * pixels.height);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = pixels.width;
    bmi.bmiHeader.biHeight = -pixels.height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(pixels.height), pixels.data.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    for (uint32_t& p : pixels.data)
        p &= 0xFFFFFF;
    return pixels;
}

// What the screen shows in rect.
Pixels GrabScreen(const RECT& rect)
{
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, previous);
    Pixels pixels = ReadBitmap(bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The program's own bitmap resources, read from its file.
class ProgramBitmaps {
public:
    explicit ProgramBitmaps(const CString& exe)
        : m_module(LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ProgramBitmaps()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    Pixels Get(UINT id) const
    {
        HBITMAP bitmap = static_cast<HBITMAP>(
            LoadImageW(m_module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        Pixels pixels = ReadBitmap(bitmap);
        if (bitmap)
            DeleteObject(bitmap);
        return pixels;
    }

private:
    HMODULE m_module;
};

int CountDifferences(const Pixels& screen, int left, int top, const Pixels& image)
{
    int differences = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            differences += screen.At(left + x, top + y) != image.At(x, y);
    return differences;
}

// --- input --------------------------------------------------------------------------------

void MoveMouse(int x, int y)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = static_cast<LONG>((x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((y * 65536LL + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

// Moves the mouse and waits until the cursor is there.
void MoveTo(int x, int y)
{
    MoveMouse(x, y);
    kvxtest::WaitFor(
        [x, y] {
            POINT at;
            return GetCursorPos(&at) && at.x == x && at.y == y;
        },
        1000);
}

// Moves the mouse and waits until `shown` holds. Windows promises no message for each move of
// the pointer, and under Wine a move now and then reaches the window as no message at all, so
// while `shown` does not come the pointer goes a pixel aside and back, as a hand would move it.
bool MoveUntil(int x, int y, const std::function<bool()>& shown, DWORD timeoutMs)
{
    MoveTo(x, y);
    const DWORD deadline = kvxtest::ScaledDeadline(timeoutMs);
    const DWORD start = GetTickCount();
    for (;;) {
        if (kvxtest::WaitFor(shown, 500))
            return true;
        if (GetTickCount() - start >= deadline)
            return false;
        MoveTo(x + 1, y);
        MoveTo(x, y);
    }
}

void MouseButton(bool down)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

void Keys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--it;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

RECT ChildRect(HWND parent, HWND child)
{
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// --- navigation ---------------------------------------------------------------------------

// The runs of one table go side by side: the browser under Wine spends seconds on each
// navigation before it sends its request.
TEST(AdvertisePage, StoredValueOpensThePage)
{
    ASSERT_TRUE(g_server->Running());
    const Key16 key = DefaultPageKey();
    const Key16 otherKey = KeyFromHex("00112233445566778899AABBCCDDEEFF");
    // A page text of 120 bytes: 15 blocks, 256 digits, the most that 259 characters hold.
    std::string longUrl = g_server->Url("/long.html?");
    longUrl += std::string(120 - longUrl.size(), 'q');
    const std::string port = std::to_string(g_server->Port());
    struct Case {
        const char* name;
        std::string config;
        std::string path;
    } cases[] = {
        {"uppercase digits", ConfigWithValue(WrapHex(key, g_server->Url("/upper.html"))), "/upper.html"},
        {"lowercase digits and five characters after them",
         ConfigWithValue(WrapHex(key, g_server->Url("/lower.html"), true) + "xyz~!"), "/lower.html"},
        {"text after <EOF>, upper-case scheme",
         ConfigWithValue(WrapHex(key, "ad-v2<EOF>HTTP://127.0.0.1:" + port + "/eof.html")), "/eof.html"},
        {"key from the setting",
         ConfigWithValue(WrapHex(otherKey, g_server->Url("/keyed.html")),
                         "WEB_TV_AD_KEY=00112233445566778899AABBCCDDEEFF\r\n"),
         "/keyed.html"},
        {"fifteen blocks and characters past the 259th", ConfigWithValue(WrapHex(key, longUrl) + std::string(40, 'Z')),
         longUrl.substr(longUrl.find("/long.html"))},
    };
    const size_t before = g_server->Paths().size();
    std::vector<std::unique_ptr<AdvertiseRun>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::make_unique<AdvertiseRun>(c.config.c_str()));
        EXPECT_TRUE(runs.back()->Launch()) << c.name;
    }
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_TRUE(runs[i]->WaitReady()) << cases[i].name;
    auto received = [&] {
        std::vector<std::string> paths = g_server->Paths();
        return std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end());
    };
    for (const Case& c : cases)
        EXPECT_TRUE(kvxtest::WaitFor([&] { return Contains(received(), c.path); }, 40000))
            << c.name << "; requests: " << ::testing::PrintToString(received());
    for (const std::string& path : received()) {
        bool expected = false;
        for (const Case& c : cases)
            expected = expected || path == c.path;
        EXPECT_TRUE(expected) << path;
    }
    EXPECT_EQ(received().size(), std::size(cases));
    CloseAll(runs);
}

TEST(AdvertisePage, BadOrMissingValueOpensNothing)
{
    ASSERT_TRUE(g_server->Running());
    const Key16 key = DefaultPageKey();
    std::string damaged = WrapHex(key, g_server->Url("/damaged.html"));
    damaged[40] = damaged[40] == 'A' ? 'B' : 'A';
    // 16 blocks need 272 digits; only 259 characters are read.
    std::string tooLongUrl = g_server->Url("/toolong.html?");
    tooLongUrl += std::string(128 - tooLongUrl.size(), 'q');
    struct Case {
        const char* name;
        std::string config;  // empty: no config.ini
    } cases[] = {
        {"one digit damaged", ConfigWithValue(damaged)},
        {"another key",
         ConfigWithValue(WrapHex(KeyFromHex("00112233445566778899AABBCCDDEEFF"), g_server->Url("/foreign.html")))},
        {"ten characters", ConfigWithValue(WrapHex(key, g_server->Url("/short.html")).substr(0, 10))},
        {"no config.ini", std::string()},
        {"page text past 259 characters", ConfigWithValue(WrapHex(key, tooLongUrl))},
        {"malformed key setting", ConfigWithValue(WrapHex(key, g_server->Url("/badkey.html")), "WEB_TV_AD_KEY=0011\r\n")},
    };
    const size_t before = g_server->Paths().size();
    std::vector<std::unique_ptr<AdvertiseRun>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::make_unique<AdvertiseRun>(c.config.empty() ? nullptr : c.config.c_str()));
        EXPECT_TRUE(runs.back()->Launch()) << c.name;
    }
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_TRUE(runs[i]->WaitReady()) << cases[i].name;
    // A valid value started after them shows how long a request takes to come.
    const std::string control = ConfigWithValue(WrapHex(key, g_server->Url("/control.html")));
    AdvertiseRun controlRun(control.c_str());
    ASSERT_TRUE(controlRun.Start());
    auto received = [&] {
        std::vector<std::string> paths = g_server->Paths();
        return std::vector<std::string>(paths.begin() + static_cast<long>(before), paths.end());
    };
    EXPECT_TRUE(kvxtest::WaitFor([&] { return Contains(received(), "/control.html"); }, 40000));
    EXPECT_FALSE(kvxtest::WaitFor([&] { return received().size() > 1; }, 5000))
        << ::testing::PrintToString(received());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(runs[i]->Process().Running());
        EXPECT_TRUE(IsWindowVisible(runs[i]->Window()));
        EXPECT_EQ(runs[i]->VisibleTopWindows(), 1);
    }
    CloseAll(runs);
}

// --- the window ---------------------------------------------------------------------------

TEST(AdvertiseWindow, SizePlaceStyleAndSkin)
{
    // The pointer off the centred window, so the close button shows its normal image.
    MoveTo(0, 0);
    AdvertiseRun run(nullptr);
    ASSERT_TRUE(run.Start());
    HWND window = run.Window();
    // The view is moved into the frame right after it is made.
    kvxtest::WaitFor([&] { return run.ViewInFrame(); }, kvxtest::kHangGuardMs);
    const RECT view = ChildRect(window, run.View());
    EXPECT_EQ(view.left, 8);
    EXPECT_EQ(view.top, 60);
    EXPECT_EQ(view.right, 591);
    EXPECT_EQ(view.bottom, 398);

    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, kWidth);
    EXPECT_EQ(rect.bottom - rect.top, kHeight);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(rect.left, work.left + (work.right - work.left - kWidth) / 2);
    EXPECT_EQ(rect.top, work.top + (work.bottom - work.top - kHeight) / 2);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), static_cast<DWORD>(WS_EX_TOOLWINDOW));
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME));

    RECT close = ChildRect(window, run.CloseButton());
    EXPECT_EQ(close.left, 576);
    EXPECT_EQ(close.top, 3);
    EXPECT_EQ(close.right - close.left, 21);
    EXPECT_EQ(close.bottom - close.top, 21);
    EXPECT_TRUE(GetWindowLongW(run.CloseButton(), GWL_STYLE) & BS_OWNERDRAW);

    // The skin as the program's own bitmaps put where they belong, stretched along the edges;
    // later pieces cover earlier ones. The stretched pieces vary only across the edge.
    ProgramBitmaps bitmaps(run.Exe());
    struct Piece {
        UINT id;
        int x, y, width, height;
    } pieces[] = {
        {129, 0, 0, 100, 60},  {130, 100, 0, 493, 60},  {131, 593, 0, 7, 60},    {132, 0, 60, 8, 340},
        {133, 592, 60, 8, 340}, {134, 0, 398, 7, 32},   {135, 7, 398, 585, 32},  {136, 592, 398, 8, 32},
    };
    std::vector<int64_t> expected(static_cast<size_t>(kWidth) * kHeight, -1);
    for (const Piece& piece : pieces) {
        Pixels image = bitmaps.Get(piece.id);
        ASSERT_GT(image.width, 0) << piece.id;
        const bool stretchX = image.width != piece.width;
        const bool stretchY = image.height != piece.height;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                if (stretchX) {
                    ASSERT_EQ(image.At(x, y), image.At(0, y)) << piece.id;
                }
                if (stretchY) {
                    ASSERT_EQ(image.At(x, y), image.At(x, 0)) << piece.id;
                }
            }
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x)
                expected[static_cast<size_t>(piece.y + y) * kWidth + piece.x + x] =
                    image.At(stretchX ? 0 : x, stretchY ? 0 : y);
    }
    Pixels screen;
    int compared = 0;
    int differences = 0;
    kvxtest::WaitFor(
        [&] {
            screen = GrabScreen(rect);
            compared = differences = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool onButton = x >= close.left && x < close.right && y >= close.top && y < close.bottom;
                    int64_t want = expected[static_cast<size_t>(y) * kWidth + x];
                    if (want < 0 || onButton)
                        continue;
                    ++compared;
                    differences += screen.At(x, y) != static_cast<uint32_t>(want);
                }
            return differences == 0 && CountDifferences(screen, close.left, close.top, bitmaps.Get(137)) == 0;
        },
        kvxtest::kHangGuardMs);
    EXPECT_GT(compared, 60000);
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(CountDifferences(screen, close.left, close.top, bitmaps.Get(137)), 0) << "normal close image";
}

TEST(AdvertiseWindow, TopStripDragsTheWindow)
{
    AdvertiseRun run(nullptr);
    ASSERT_TRUE(run.Start());
    HWND window = run.Window();
    auto hitAt = [window](int x, int y) {
        RECT rect;
        GetWindowRect(window, &rect);
        return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(rect.left + x, rect.top + y));
    };
    struct Case {
        int x, y;
        bool caption;
    } cases[] = {
        {1, 1, true},   {599, 29, true}, {300, 15, true},  {580, 10, true},   {0, 10, false},
        {10, 0, false}, {10, 30, false}, {300, 200, false}, {599, 429, false},
    };
    for (const Case& c : cases) {
        LRESULT hit = hitAt(c.x, c.y);
        if (c.caption)
            EXPECT_EQ(hit, HTCAPTION) << c.x << "," << c.y;
        else
            EXPECT_EQ(hit, HTCLIENT) << c.x << "," << c.y;
    }

    // A real drag by the strip, then the strip is found at the new place.
    RECT before;
    GetWindowRect(window, &before);
    ASSERT_TRUE(run.WaitForInput());
    MoveTo(before.left + 300, before.top + 15);
    MouseButton(true);
    // The drag is measured from where the pointer is when the window's move loop begins, which
    // on a busy machine comes well after the press.
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    EXPECT_TRUE(kvxtest::WaitFor(
        [thread] {
            GUITHREADINFO info = {sizeof info};
            return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMOVESIZE) != 0;
        },
        kvxtest::kHangGuardMs))
        << "the move loop did not begin";
    for (int step = 1; step < 10; ++step)
        MoveTo(before.left + 300 - 4 * step, before.top + 15 + 5 * step);
    // The button's release ends the move loop where it last was: on a busy machine the loop
    // may not have seen the last motion yet.
    MoveUntil(
        before.left + 260, before.top + 65,
        [&] {
            RECT now;
            GetWindowRect(window, &now);
            return now.left == before.left - 40 && now.top == before.top + 50;
        },
        kvxtest::kHangGuardMs);
    kvxtest::PumpFor(100);
    MouseButton(false);
    RECT after = before;
    EXPECT_TRUE(kvxtest::WaitFor(
        [&] {
            GetWindowRect(window, &after);
            return after.left == before.left - 40 && after.top == before.top + 50;
        },
        kvxtest::kHangGuardMs))
        << after.left - before.left << "," << after.top - before.top;
    for (const Case& c : cases) {
        LRESULT hit = hitAt(c.x, c.y);
        EXPECT_EQ(hit == HTCAPTION, c.caption) << "moved " << c.x << "," << c.y;
    }
}

TEST(AdvertiseWindow, CloseButtonImagesFollowTheMouse)
{
    AdvertiseRun run(nullptr);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForInput());
    ProgramBitmaps bitmaps(run.Exe());
    const Pixels normal = bitmaps.Get(137);
    const Pixels pressed = bitmaps.Get(138);
    const Pixels hover = bitmaps.Get(139);
    ASSERT_NE(CountDifferences(normal, 0, 0, hover), 0);
    ASSERT_NE(CountDifferences(normal, 0, 0, pressed), 0);

    RECT button;
    GetWindowRect(run.CloseButton(), &button);
    auto showing = [&](const Pixels& image) {
        return [&button, picture = &image] { return CountDifferences(GrabScreen(button), 0, 0, *picture) == 0; };
    };
    auto shows = [&](const Pixels& image) { return kvxtest::WaitFor(showing(image), kvxtest::kHangGuardMs); };
    // What the button shows and where the pointer is, for a failure's message.
    auto seen = [&] {
        const Pixels now = GrabScreen(button);
        POINT at = {};
        GetCursorPos(&at);
        std::string text = CountDifferences(now, 0, 0, normal) == 0    ? "normal"
                           : CountDifferences(now, 0, 0, hover) == 0   ? "hover"
                           : CountDifferences(now, 0, 0, pressed) == 0 ? "pressed"
                                                                       : "another image";
        return text + " shown, pointer at " + std::to_string(at.x - button.left) + "," +
               std::to_string(at.y - button.top) + " of the button" +
               (WindowFromPoint(at) == run.CloseButton() ? ", over it" : ", not over it");
    };
    EXPECT_TRUE(shows(normal)) << seen();
    EXPECT_TRUE(MoveUntil(button.left + 10, button.top + 10, showing(hover), kvxtest::kHangGuardMs))
        << "hover: " << seen();
    MoveTo(button.left + 10, button.top + 100);
    EXPECT_TRUE(shows(normal)) << "after leaving: " << seen();
    EXPECT_TRUE(MoveUntil(button.left + 9, button.top + 11, showing(hover), kvxtest::kHangGuardMs))
        << "hover again: " << seen();
    MouseButton(true);
    EXPECT_TRUE(shows(pressed)) << "pressed: " << seen();
    EXPECT_TRUE(run.Process().Running());
    MouseButton(false);
    EXPECT_EQ(run.Process().Wait(kvxtest::kHangGuardMs), 0);
}

TEST(AdvertiseWindow, EscAndSystemMenuCloseEndTheProgram)
{
    struct Case {
        const char* name;
        bool keys;
        void (*end)(HWND window);
    } cases[] = {
        {"Esc", true, [](HWND) { Keys({VK_ESCAPE}); }},
        {"Alt+F4", true, [](HWND) { Keys({VK_MENU, VK_F4}); }},
        {"system menu close", false, [](HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdvertiseRun run(nullptr);
        ASSERT_TRUE(run.Start());
        if (c.keys) {
            ASSERT_TRUE(run.WaitForInput());
        }
        c.end(run.Window());
        EXPECT_EQ(run.Process().Wait(kvxtest::kHangGuardMs), 0);
    }
}

TEST(AdvertiseWindow, SystemMenuOpensTheAboutBox)
{
    AdvertiseRun run(nullptr);
    ASSERT_TRUE(run.Start());
    PostMessageW(run.Window(), WM_SYSCOMMAND, kIdmAbout, 0);
    HWND about = nullptr;
    EXPECT_TRUE(kvxtest::WaitFor([&] { return (about = FindWindowW(L"#32770", L"\u5173\u4e8e Advertise")) != nullptr; },
                                 kvxtest::kHangGuardMs));
    if (about) {
        DWORD pid = 0;
        GetWindowThreadProcessId(about, &pid);
        EXPECT_EQ(pid, run.Process().Id());
        PostMessageW(about, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(kvxtest::WaitFor([&] { return !IsWindow(about); }, kvxtest::kHangGuardMs));
    }
    EXPECT_TRUE(run.Process().Running());
    EXPECT_TRUE(IsWindowVisible(run.Window()));
}

TEST(AdvertiseWindow, HelpCommandOpensTheProgramsHelpFileInTheViewer)
{
    AdvertiseRun run(nullptr);
    ASSERT_TRUE(run.Start());
    PostMessageW(run.Window(), WM_COMMAND, 0xE146 /* ID_HELP */, 0);
    {
        // There is no help file: the viewer says so itself.
        const CString& exe = run.Exe();
        kvxtest::HelpViewerBox box(exe.Left(exe.ReverseFind(L'\\')) + L"\\advertise.hlp", 15000);
        ASSERT_TRUE(box.Found());
        EXPECT_NE(run.Process().Id(), box.ViewerProcessId());
    }
    EXPECT_TRUE(run.Process().Running());
    EXPECT_TRUE(IsWindowVisible(run.Window()));
}

}  // namespace
