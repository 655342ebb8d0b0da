// mox_codec.exe stand-in: a slave-mode media player for the tests and the demo.
//
// It unwraps its one argument with the shared wrap key (mox_codec.ini beside it, else the
// default), checks the option text, then follows a script: the file named by KVX_CODEC_SCRIPT,
// or the demo script. Every command line read on standard input, and what it did, goes to the
// transcript file named by KVX_CODEC_TRANSCRIPT (one line each: tick count, what, text).
//
// Script lines:
//   say TEXT            write TEXT and a line break        flood N TEXT   write TEXT N times
//   sleep MS            pause the script                   waitcmd PREFIX wait for such a command
//   answer TEXT|clock|none   reply to get_time_pos          answerfile PATH  reply with its first line
//   ignorequit          stay on "quit"                     exit CODE      end now
//   die                 end abruptly (no output)           paint          show a moving picture over the -wid window
//   stream              read the media URL                 lifetime MS    end at the latest then
//   deaf BYTES          stop reading standard input; "full" goes to the transcript once more
//                       than BYTES wait in the pipe (a write into it is held)
//   hear                read standard input again          waitfile PATH  wait until the file exists
#include <winsock2.h>
#include <windows.h>

#include "framework/CString.h"
#include "player/Aes128Decrypt.h"
#include "player/PlayerWrapKey.h"

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

CRITICAL_SECTION g_outLock;
HANDLE g_transcript = INVALID_HANDLE_VALUE;
std::atomic<bool> g_ignoreQuit{false};
std::atomic<DWORD> g_startTick{0};
std::atomic<long long> g_streamBytes{0};
std::atomic<unsigned> g_streamSample{0};
std::atomic<long> g_deafBytes{-1};  // -1: reading
CRITICAL_SECTION g_answerLock;
std::string g_answer = "clock";
std::string g_answerFile;
std::vector<std::string> g_commands;
HWND g_window = nullptr;
std::string g_url;

const char kPrefixSeekBar[] =
    "-af volume=10 -softvol -softvol-max 200 -slave -quiet -idx -autosync 30 -mc 2.0 -cache 8192 -cache-min 10 ";
const char kPrefixNoSeekBar[] =
    "-af volume=-200 -softvol -softvol-max 200 -slave -quiet -identify -osdlevel 0 -nomouseinput -idx "
    "-autosync 30 -mc 2.0 -cache 2048 -cache-min 20 ";

std::string Utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &s[0], n, nullptr, nullptr);
    return s;
}

void Record(const char* what, const std::string& text)
{
    if (g_transcript == INVALID_HANDLE_VALUE)
        return;
    char head[64];
    std::snprintf(head, sizeof head, "%lu %s ", GetTickCount(), what);
    std::string line = head + text + "\n";
    EnterCriticalSection(&g_outLock);
    DWORD written = 0;
    WriteFile(g_transcript, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    LeaveCriticalSection(&g_outLock);
}

void Out(const std::string& text)
{
    EnterCriticalSection(&g_outLock);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    LeaveCriticalSection(&g_outLock);
}

// Ends the process at once with code. ExitProcess ends the other threads wherever they are and
// then runs the modules' detach code, which under Wine now and then hangs for good on a lock one
// of them held (the heap's: the input thread allocates for every command). Everything written
// went out through WriteFile, unbuffered, so nothing is lost.
[[noreturn]] void EndProcess(UINT code)
{
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);  // not reached
}

[[noreturn]] void Fail(int code, const std::string& message)
{
    Record("error", message);
    std::string line = "mox_codec: " + message + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    EndProcess(static_cast<UINT>(code));
}

void Quit(const char* why)
{
    Record("exit", why);
    EndProcess(0);
}

std::string Answer()
{
    EnterCriticalSection(&g_answerLock);
    std::string answer = g_answer, file = g_answerFile;
    LeaveCriticalSection(&g_answerLock);
    if (!file.empty()) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        return line;
    }
    if (answer == "none")
        return std::string();
    if (answer == "clock") {
        char text[64];
        DWORD start = g_startTick;
        std::snprintf(text, sizeof text, "ANS_TIME_POSITION=%.1f", start ? (GetTickCount() - start) / 1000.0 : 0.0);
        return text;
    }
    return answer;
}

DWORD WINAPI InputThread(LPVOID)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    char buffer[256];
    DWORD got = 0;
    for (;;) {
        for (bool full = false; g_deafBytes >= 0; Sleep(10)) {
            DWORD waiting = 0;
            if (!full && PeekNamedPipe(in, nullptr, 0, nullptr, &waiting, nullptr) &&
                static_cast<long>(waiting) > g_deafBytes) {
                full = true;
                Record("full", std::to_string(waiting));
            }
        }
        if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            Record("cmd", line);
            EnterCriticalSection(&g_answerLock);
            g_commands.push_back(line);
            LeaveCriticalSection(&g_answerLock);
            if (line == "quit" && !g_ignoreQuit)
                Quit("quit");
            if (line == "get_time_pos") {
                std::string answer = Answer();
                if (!answer.empty()) {
                    Out(answer + "\n");
                    Record("answered", answer);
                }
            }
            line.clear();
        }
    }
    Record("stdin", "closed");
    return 0;
}

bool SawCommand(const std::string& prefix)
{
    EnterCriticalSection(&g_answerLock);
    bool seen = false;
    for (const std::string& c : g_commands)
        seen = seen || c.compare(0, prefix.size(), prefix) == 0;
    LeaveCriticalSection(&g_answerLock);
    return seen;
}

DWORD WINAPI StreamThread(LPVOID)
{
    // http://host:port/path; only plain addresses are expected.
    std::string rest = g_url.compare(0, 7, "http://") == 0 ? g_url.substr(7) : g_url;
    std::string hostPort = rest.substr(0, rest.find('/'));
    std::string path = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
    std::string host = hostPort.substr(0, hostPort.find(':'));
    int port = hostPort.find(':') == std::string::npos ? 80 : std::atoi(hostPort.c_str() + hostPort.find(':') + 1);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    for (;;) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(port));
        addr.sin_addr.s_addr = inet_addr(host.c_str());
        if (s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
            send(s, request.data(), static_cast<int>(request.size()), 0);
            char buffer[4096];
            int n;
            while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
                g_streamBytes += n;
                g_streamSample = static_cast<unsigned char>(buffer[n / 2]);
            }
        }
        if (s != INVALID_SOCKET)
            closesocket(s);
        Sleep(1000);  // no engine yet, or the stream ended: try again
    }
}

// The picture. A real player renders into a child window of the -wid window; Wine shows no
// drawing of one process inside another process's window tree (neither into the given window
// nor into a child window made there), so the picture is a pop-up window owned by the given
// window's top-level window and kept over the given window's client area, hidden with it.
const wchar_t kVideoClass[] = L"mox_codec_video";
const UINT_PTR kFrameTimer = 1;
const UINT kFrameMs = 40;
unsigned g_frame = 0;

void PaintFrame(HWND hwnd, HDC dc)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    int width = rc.right, height = rc.bottom;
    if (width <= 0 || height <= 0)
        return;
    unsigned frame = g_frame, sample = g_streamSample;
    const int bars = 8;
    for (int i = 0; i < bars; ++i) {
        int x = (i * width / bars + static_cast<int>(frame) * 4) % width;
        COLORREF color = RGB((i * 37 + frame) & 0xFF, (i * 91 + sample) & 0xFF, (i * 53 + frame * 3) & 0xFF);
        HBRUSH brush = CreateSolidBrush(color);
        RECT bar = {x, 0, x + width / bars + 1, height};
        FillRect(dc, &bar, brush);
        if (bar.right > width) {
            RECT wrapped = {0, 0, bar.right - width, height};
            FillRect(dc, &wrapped, brush);
        }
        DeleteObject(brush);
    }
    wchar_t text[96];
    _snwprintf(text, 96, L"mox_codec  frame %u  %lld bytes", frame, static_cast<long long>(g_streamBytes));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutW(dc, 10, 10, text, static_cast<int>(wcslen(text)));
}

// Places the picture over the part of the given window's client area that its parents leave
// visible, or hides it while that window is not shown.
void FollowRenderWindow(HWND video)
{
    RECT area = {};
    bool shown = IsWindow(g_window) && IsWindowVisible(g_window) && !IsIconic(GetAncestor(g_window, GA_ROOT));
    for (HWND w = g_window; shown && w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
        RECT rc;
        GetClientRect(w, &rc);
        MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        if (w == g_window)
            area = rc;
        else
            IntersectRect(&area, &area, &rc);
        shown = !IsRectEmpty(&area);
    }
    if (!shown) {
        if (IsWindowVisible(video))
            ShowWindow(video, SW_HIDE);
        return;
    }
    RECT now;
    GetWindowRect(video, &now);
    if (!IsWindowVisible(video) || !EqualRect(&now, &area))
        SetWindowPos(video, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
}

LRESULT CALLBACK VideoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        if (wParam == kFrameTimer) {
            ++g_frame;
            FollowRenderWindow(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintFrame(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Owns the picture window and its message loop; ends with the process.
DWORD WINAPI VideoThread(LPVOID)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = VideoWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kVideoClass;
    RegisterClassExW(&wc);
    HWND owner = IsWindow(g_window) ? GetAncestor(g_window, GA_ROOT) : nullptr;
    HWND video = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kVideoClass, L"mox_codec", WS_POPUP, 0, 0, 0, 0,
                                 owner, nullptr, wc.hInstance, nullptr);
    if (!video) {
        Record("error", "cannot create the picture window");
        return 1;
    }
    Record("video", "window");
    FollowRenderWindow(video);
    SetTimer(video, kFrameTimer, kFrameMs, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

DWORD WINAPI LifetimeThread(LPVOID param)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<INT_PTR>(param)));
    Quit("lifetime");
    return 0;
}

std::vector<std::string> LoadScript()
{
    std::vector<std::string> lines;
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", path, MAX_PATH)) {
        std::ifstream in(path);
        if (!in)
            Fail(4, "cannot read the script " + Utf8(path));
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (!line.empty() && line[0] != '#')
                lines.push_back(line);
        }
        return lines;
    }
    // The demo: a live channel that plays until it is told to quit.
    return {"say ID_VIDEO_WIDTH=640", "say ID_VIDEO_HEIGHT=360", "say ID_LENGTH=7200", "say Cache fill: 50.00%",
            "stream", "paint", "say Starting playback...", "lifetime 86400000"};
}

void RunScript(const std::vector<std::string>& script)
{
    for (const std::string& line : script) {
        std::string verb = line.substr(0, line.find(' '));
        std::string arg = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
        if (verb == "say") {
            if (arg.find("Starting") != std::string::npos)
                g_startTick = GetTickCount();
            Out(arg + "\n");
            Record("said", arg);
        } else if (verb == "flood") {
            long count = std::atol(arg.c_str());
            std::string text = arg.substr(arg.find(' ') + 1) + "\n";
            std::string block;
            for (int i = 0; i < 50; ++i)
                block += text;
            for (long i = 0; i < count; i += 50)
                Out(block);
            Record("flooded", std::to_string(count));
        } else if (verb == "sleep") {
            Sleep(static_cast<DWORD>(std::atol(arg.c_str())));
        } else if (verb == "answer" || verb == "answerfile") {
            EnterCriticalSection(&g_answerLock);
            (verb == "answer" ? g_answer : g_answerFile) = arg;
            LeaveCriticalSection(&g_answerLock);
        } else if (verb == "ignorequit") {
            g_ignoreQuit = true;
        } else if (verb == "deaf") {
            g_deafBytes = std::atol(arg.c_str());
            Record("deaf", arg);
        } else if (verb == "hear") {
            g_deafBytes = -1;
        } else if (verb == "waitfile") {
            while (GetFileAttributesA(arg.c_str()) == INVALID_FILE_ATTRIBUTES)
                Sleep(10);
        } else if (verb == "waitcmd") {
            for (int i = 0; i < 3000 && !SawCommand(arg); ++i)
                Sleep(10);
        } else if (verb == "exit") {
            Record("exit", "script");
            EndProcess(static_cast<UINT>(std::atoi(arg.c_str())));
        } else if (verb == "die") {
            Record("exit", "die");
            TerminateProcess(GetCurrentProcess(), 1);
        } else if (verb == "paint") {
            CloseHandle(CreateThread(nullptr, 0, VideoThread, nullptr, 0, nullptr));
        } else if (verb == "stream") {
            CloseHandle(CreateThread(nullptr, 0, StreamThread, nullptr, 0, nullptr));
        } else if (verb == "lifetime") {
            CloseHandle(CreateThread(nullptr, 0, LifetimeThread,
                                     reinterpret_cast<LPVOID>(static_cast<INT_PTR>(std::atol(arg.c_str()))), 0, nullptr));
        } else {
            Fail(5, "unknown script line: " + line);
        }
    }
}

}  // namespace

int main()
{
    InitializeCriticalSection(&g_outLock);
    InitializeCriticalSection(&g_answerLock);
    wchar_t transcript[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", transcript, MAX_PATH))
        g_transcript = CreateFileW(transcript, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    Record("start", std::to_string(GetCurrentProcessId()));
    Record("cmdline", Utf8(GetCommandLineW()));
    // Never outlive a forgotten test by much.
    CloseHandle(CreateThread(nullptr, 0, LifetimeThread, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(120000)), 0, nullptr));

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2)
        Fail(2, "expected one argument");
    std::string hex = Utf8(argv[1]);
    LocalFree(argv);
    if (hex.size() < 32 || hex.size() % 16 != 0)
        Fail(2, "bad argument length");
    int blocks = static_cast<int>(hex.size() / 16) - 1;

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (wchar_t* slash = wcsrchr(self, L'\\'))
        *slash = 0;
    unsigned char key[16];
    ReadPlayerWrapKey(PlayerSettingsPath(CString(self)), key);
    std::vector<unsigned char> plain(8 * static_cast<size_t>(blocks) + 1, 0);
    if (AesKeyUnwrap(key, blocks, hex.c_str(), plain.data()) != 0)
        Fail(2, "cannot unwrap the argument");
    std::string options(reinterpret_cast<const char*>(plain.data()));
    for (size_t i = options.size(); i < 8 * static_cast<size_t>(blocks); ++i)
        if (plain[i] != 0)
            Fail(3, "argument padding is not zero");
    Record("options", options);

    const char* prefix = options.compare(0, sizeof kPrefixSeekBar - 1, kPrefixSeekBar) == 0 ? kPrefixSeekBar
                         : options.compare(0, sizeof kPrefixNoSeekBar - 1, kPrefixNoSeekBar) == 0 ? kPrefixNoSeekBar
                                                                                                  : nullptr;
    long long wid = 0;
    char url[300] = {};
    if (!prefix || std::sscanf(options.c_str() + std::strlen(prefix), "-wid %lld %299s", &wid, url) != 2 ||
        std::strncmp(url, "http://", 7) != 0)
        Fail(3, "unexpected options: " + options);
    g_window = reinterpret_cast<HWND>(static_cast<INT_PTR>(wid));
    g_url = url;

    CloseHandle(CreateThread(nullptr, 0, InputThread, nullptr, 0, nullptr));
    RunScript(LoadScript());
    for (;;)
        Sleep(1000);
}
