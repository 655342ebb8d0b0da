#include "player/CMPlayer.h"

#include "player/Aes128.h"
#include "player/PlayerWrapKey.h"

#include <wtsapi32.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kOptionsSeekBar[] =
    "-af volume=10 -softvol -softvol-max 200 -slave -quiet -idx -autosync 30 -mc 2.0 -cache 8192 "
    "-cache-min 10 -wid %d %s";
const char kOptionsNoSeekBar[] =
    "-af volume=-200 -softvol -softvol-max 200 -slave -quiet -identify -osdlevel 0 -nomouseinput -idx "
    "-autosync 30 -mc 2.0 -cache 2048 -cache-min 20 -wid %d %s";
const wchar_t kProgramName[] = L"\\mox_codec.exe";

// Timer requests posted to the window from other threads: wParam the timer, lParam
// MAKELPARAM(period or 0 to kill, run generation).
const UINT WM_MPLAYER_SET_TIMER = WM_APP + 0x310;
const UINT WM_MPLAYER_KILL_TIMER = WM_APP + 0x311;

const int kMaxPosition = 359999;
const DWORD kCreateFlags = CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_SUSPENDED;
// How long a command waits for the writer to finish the previous one.
const DWORD kHandoverWaitMs = 500;
const int kQuitTries = 51;
const DWORD kQuitLimitMs = 5100;
// Work done by one look into the output pipe per timer tick.
const double kReadBudgetMs = 25.0;
const DWORD kReadChunk = 8192;
const int kIdleLooks = 2;
const size_t kMaxPiece = 1024;

void ModuleAnchor() {}

CString ModuleFolder()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ModuleAnchor), &module);
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(module, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash)
        *slash = 0;
    return CString(path);
}

CString Folder(const CString& path)
{
    int slash = path.ReverseFind(L'\\');
    return slash >= 0 ? path.Left(slash) : CString();
}

// Bytes as characters, without decoding.
CString Widen(const std::string& bytes)
{
    CString text;
    for (unsigned char c : bytes)
        text += static_cast<wchar_t>(c);
    return text;
}

void TrimRight(std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
}

double NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

std::unique_ptr<char[]> EncodePlayerArguments(const char* text, const unsigned char* key)
{
    size_t length = text ? std::strlen(text) : 0;
    int blocks = static_cast<int>((length + 7) / 8);
    if (blocks == 0)
        return nullptr;
    std::vector<unsigned char> plain(8 * static_cast<size_t>(blocks), 0);
    std::memcpy(plain.data(), text, length);
    std::vector<unsigned char> work(8 * static_cast<size_t>(blocks + 1), 0);
    std::unique_ptr<char[]> out(new char[16 * static_cast<size_t>(blocks + 1) + 1]());
    AesKeyWrap(key, blocks, plain.data(), work.data(), out.get());  // a failure leaves it empty
    return out;
}

struct CMPlayer::WriterContext {
    CMPlayer* player;
    CHandleOwner commandReady;
    CHandleOwner commandWritten;
    HANDLE pipe;  // the player's m_hInputWrite, which the run owns
    volatile LONG stop;
};

CMPlayer::CMPlayer()
{
    ::InitializeCriticalSection(&m_runLock);
    ::InitializeCriticalSection(&m_sendLock);
    m_strProgramPath = ModuleFolder() + kProgramName;
    Init();
}

CMPlayer::~CMPlayer()
{
    Quit();
    ReleaseRun(true);
    if (m_hWnd && m_ownsWindow && ::IsWindow(m_hWnd)) {
        ::WTSUnRegisterSessionNotification(m_hWnd);
        ::DestroyWindow(m_hWnd);
    }
    ::DeleteCriticalSection(&m_sendLock);
    ::DeleteCriticalSection(&m_runLock);
}

void CMPlayer::Init()
{
    m_nVolume = 100;
    SetPipeBufferSize(8192);
    m_pOwner = nullptr;
    m_nRenderWindow = 0;
    m_bPausePassThrough = 0;
    m_nDestroyType = DESTROY_NONE;
    ResetMediaInfo();
    SetState(PLAYER_STOPPED);
}

void CMPlayer::ResetMediaInfo()
{
    m_nVideoWidth = 320;
    m_nVideoHeight = 240;
    m_nUnansweredPolls = 0;
    m_nPosition = 0;
    m_nLength = 7200;
    m_nAudioBitrate = m_nAudioRate = m_nAudioChannels = m_nVideoBitrate = 0;
    m_fVideoFps = 0.0f;
    m_fCacheFill = 0.0f;
    m_bHasVideo = 1;
    m_strAudioCodec = m_strAudioFormat = m_strVideoCodec = L"";
    m_strTitle = m_strArtist = m_strAlbum = m_strGenre = L"-";
    m_strClipName = m_strClipAuthor = m_strClipCopyright = m_strUnfilled = L"-";
    Lock send(m_sendLock);
    std::memset(m_szPendingCommand, 0, sizeof m_szPendingCommand);
    m_bReadyToSend = 1;
}

void CMPlayer::SetRenderWindow(HWND window)
{
    // Window handles carry 32 significant bits on both architectures.
    m_nRenderWindow = static_cast<int>(reinterpret_cast<INT_PTR>(window));
}

int CMPlayer::FileExists() const
{
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(m_strProgramPath, &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    ::FindClose(find);
    return 1;
}

// ---- Window ----

BOOL CMPlayer::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_CREATE:
        *result = OnCreate();
        return TRUE;
    case WM_CLOSE:
        ::WTSUnRegisterSessionNotification(m_hWnd);
        return FALSE;
    case WM_WTSSESSION_CHANGE:
        if (wParam == WTS_SESSION_LOCK || wParam == WTS_SESSION_UNLOCK) {
            *result = TRUE;
            return TRUE;
        }
        OnSessionChange(wParam, lParam);
        *result = 0;
        return TRUE;
    case WM_TIMER:
        OnTimer(wParam);
        return FALSE;  // then the default handling
    case WM_SYSCOMMAND:
        if (wParam == SC_MAXIMIZE) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        OnPaint();
        *result = 0;
        return TRUE;
    case WM_MPLAYER_SET_TIMER:
        if (static_cast<WORD>(HIWORD(lParam)) == static_cast<WORD>(m_nRunGeneration))
            SetTimerOfRun(wParam, LOWORD(lParam), static_cast<WORD>(HIWORD(lParam)));
        *result = 0;
        return TRUE;
    case WM_MPLAYER_KILL_TIMER:
        // Only a timer of the run that posted the kill, or of an earlier one: a later run may
        // have set the same timer since.
        if (wParam < kRunTimers &&
            static_cast<SHORT>(static_cast<WORD>(m_timerRun[wParam] - static_cast<WORD>(HIWORD(lParam)))) <= 0)
            ::KillTimer(m_hWnd, wParam);
        *result = 0;
        return TRUE;
    default:
        return CStatic::OnWndMsg(msg, wParam, lParam, result);
    }
}

bool CMPlayer::HoldForMessage()
{
    return m_pOwner && m_pOwner->HoldForPlayerMessage();
}

void CMPlayer::ReleaseMessageHold()
{
    // The owner's last release deletes this object: nothing of it is touched after.
    IMPlayerOwner* owner = m_pOwner;
    if (owner)
        owner->ReleasePlayerMessageHold();
}

int CMPlayer::OnCreate()
{
    if (Default() == -1)
        return -1;
    LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~WS_TABSTOP);
    ::WTSRegisterSessionNotification(m_hWnd, NOTIFY_FOR_ALL_SESSIONS);
    return 0;
}

void CMPlayer::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::EndPaint(m_hWnd, &ps);
}

WORD CMPlayer::RunGeneration() const
{
    return static_cast<WORD>(::InterlockedCompareExchange(const_cast<volatile LONG*>(&m_nRunGeneration), 0, 0));
}

void CMPlayer::SetTimerOfRun(UINT_PTR id, UINT ms, WORD run)
{
    ::SetTimer(m_hWnd, id, ms, nullptr);
    if (id < kRunTimers)
        m_timerRun[id] = run;
}

void CMPlayer::SetPlayerTimer(UINT_PTR id, UINT ms)
{
    if (!m_hWnd)
        return;
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId())
        SetTimerOfRun(id, ms, RunGeneration());
    else
        ::PostMessageW(m_hWnd, WM_MPLAYER_SET_TIMER, id, MAKELPARAM(ms, RunGeneration()));
}

void CMPlayer::KillPlayerTimer(UINT_PTR id)
{
    if (!m_hWnd)
        return;
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId())
        ::KillTimer(m_hWnd, id);
    else
        ::PostMessageW(m_hWnd, WM_MPLAYER_KILL_TIMER, id, MAKELPARAM(0, RunGeneration()));
}

void CMPlayer::PostToOwner(UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND owner = m_pOwner ? m_pOwner->GetOwnerWindow() : nullptr;
    if (owner && ::IsWindow(owner))
        ::PostMessageW(owner, msg, wParam, lParam);
}

// ---- Start and release of a run ----

void CMPlayer::AppendArgument(const CString& text)
{
    m_strCommandLine += text;
    m_strCommandLine += L" ";
}

void CMPlayer::BuildCommandLine()
{
    m_strCommandLine = L"";
    AppendArgument(L"\"" + m_strProgramPath + L"\" ");
    char url[260] = {};
    ::WideCharToMultiByte(CP_ACP, 0, m_strUrl, -1, url, 259, nullptr, nullptr);
    std::vector<char> options(1024 + sizeof url, 0);
    std::snprintf(options.data(), options.size(), m_nSeekBar ? kOptionsSeekBar : kOptionsNoSeekBar,
                  m_nRenderWindow, url);
    unsigned char key[16];
    ReadPlayerWrapKey(PlayerSettingsPath(Folder(m_strProgramPath)), key);
    std::unique_ptr<char[]> hex = EncodePlayerArguments(options.data(), key);
    SecureZeroMemory(key, sizeof key);
    if (!hex)
        return;
    int length = ::MultiByteToWideChar(CP_ACP, 0, hex.get(), -1, nullptr, 0);
    std::vector<wchar_t> wide(length > 0 ? length : 1, 0);
    ::MultiByteToWideChar(CP_ACP, 0, hex.get(), -1, wide.data(), length);
    AppendArgument(CString(wide.data()));
}

void CMPlayer::ReportStartFailure(const CString& text, CString* failure)
{
    if (failure)
        *failure = text;
    else
        AfxMessageBox(text, MB_OK);
}

void CMPlayer::Start(CString* failure)
{
    CHandleOwner childOut, childIn;
    bool piped = false;
    {
        Lock run(m_runLock);
        // A read end still held: an earlier run has not been released.
        if (!m_hOutputRead) {
            SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
            CHandleOwner outRead, inWrite;
            piped = ::CreatePipe(outRead.Receive(), childOut.Receive(), &sa, static_cast<DWORD>(m_nPipeBufferSize)) &&
                    ::CreatePipe(childIn.Receive(), inWrite.Receive(), &sa, static_cast<DWORD>(m_nPipeBufferSize));
            if (piped) {
                // Only the program's ends go to the program; later children inherit none of ours.
                ::SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
                ::SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0);
                m_hOutputRead = std::move(outRead);
                m_hInputWrite = std::move(inWrite);
                m_partialLine.clear();
                ::InterlockedIncrement(&m_nRunGeneration);
            } else {
                childOut.Close();
            }
        }
    }
    // The box waits for the user: never with the run lock held, which the host's thread takes.
    if (!piped) {
        ReportStartFailure(L"Create anonymous pipe failed", failure);
        return;
    }
    ResetMediaInfo();
    if (StartWriter() != 1) {
        childOut.Close();
        childIn.Close();
        ReleaseRun(false);
        return;
    }

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdOutput = childOut.Get();
    si.hStdError = childOut.Get();
    si.hStdInput = childIn.Get();
    BuildCommandLine();
    std::vector<wchar_t> commandLine(m_strCommandLine.GetLength() + 1, 0);
    std::memcpy(commandLine.data(), m_strCommandLine.GetString(), m_strCommandLine.GetLength() * sizeof(wchar_t));
    PROCESS_INFORMATION pi = {};
    BOOL created = FALSE;
    DWORD error = 0;
    {
        Lock run(m_runLock);
        m_hProcess.Close();
        m_hProcessThread.Close();
        created = ::CreateProcessW(m_strProgramPath, commandLine.data(), nullptr, nullptr, TRUE, kCreateFlags,
                                   nullptr, nullptr, &si, &pi);
        error = ::GetLastError();
        if (created) {
            m_hProcess.Reset(pi.hProcess);
            m_hProcessThread.Reset(pi.hThread);
        }
    }
    childOut.Close();
    childIn.Close();
    if (!created) {
        CString text;
        text.Format(L"Players start failure:%d", static_cast<int>(error));
        ReleaseRun(false);
        ReportStartFailure(text, failure);
        return;
    }
    SetState(PLAYER_STARTING);
    ::ResumeThread(pi.hThread);
    SetPlayerTimer(IDT_PLAYER_STARTUP, 200);
    if (m_pOwner)
        m_pOwner->SetEngineStatusTimer(true);
}

int CMPlayer::StartWriter()
{
    Lock run(m_runLock);
    if (m_pWriterThread)
        return 0;
    auto* context = new WriterContext{this, CHandleOwner(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                                      CHandleOwner(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                                      m_hInputWrite.Get(), 0};
    CWinThread* thread = nullptr;
    if (context->commandReady && context->commandWritten)
        thread = AfxBeginThread(&CMPlayer::WriterThreadProc, context, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!thread) {
        delete context;  // closes its events
        return -1;
    }
    thread->m_bAutoDelete = FALSE;
    m_pWriterThread = thread;
    m_pWriter = context;
    thread->ResumeThread();
    return 1;
}

void CMPlayer::StopTimersAndThreads()
{
    KillPlayerTimer(IDT_PLAYER_POLL);
    KillPlayerTimer(IDT_PLAYER_TICK);
    KillPlayerTimer(IDT_PLAYER_STARTUP);
    KillPlayerTimer(IDT_PLAYER_DRAIN);
    if (m_pOwner)
        m_pOwner->SetEngineStatusTimer(false);
}

void CMPlayer::ReleaseRun(bool terminate)
{
    CHandleOwner outRead, inWrite, process, processThread;
    CWinThread* writer;
    WriterContext* context;
    {
        Lock run(m_runLock);
        outRead = std::move(m_hOutputRead);
        inWrite = std::move(m_hInputWrite);
        process = std::move(m_hProcess);
        processThread = std::move(m_hProcessThread);
        writer = m_pWriterThread;
        context = m_pWriter;
        m_pWriterThread = nullptr;
        m_pWriter = nullptr;
        m_partialLine.clear();
        if (outRead || writer)
            ::InterlockedIncrement(&m_nRunGeneration);
    }
    bool hadRun = outRead || inWrite || process || writer;
    if (terminate && process) {
        ::TerminateProcess(process.Get(), 0);
        ::WaitForSingleObject(process.Get(), 2000);
    }
    if (hadRun)
        StopTimersAndThreads();

    bool writerEnded = true;
    if (writer) {
        ::InterlockedExchange(&context->stop, 1);
        writerEnded = false;
        // A write blocked on a full pipe ends when the program is gone; cancel it otherwise.
        for (int tries = 0; tries < 50 && !writerEnded; ++tries) {
            ::SetEvent(context->commandReady.Get());
            writerEnded = ::WaitForSingleObject(writer->m_hThread, 100) == WAIT_OBJECT_0;
            if (!writerEnded && tries > 0)
                ::CancelSynchronousIo(writer->m_hThread);
        }
    }
    if (writerEnded) {
        delete writer;
        if (context) {
            Lock send(m_sendLock);  // no command is waiting on these events now
            delete context;         // closes its events
        }
        inWrite.Close();
    } else {
        // A writer that never ended keeps its thread object, events and write end.
        inWrite.Detach();
    }
    m_nPosition = 0;
}

int CMPlayer::GetProcessExitState()
{
    Lock run(m_runLock);
    if (!m_hProcess)
        return -1;
    DWORD code = 0;
    if (!::GetExitCodeProcess(m_hProcess.Get(), &code))
        return -2;
    return code == STILL_ACTIVE ? 0 : -1;
}

// ---- Commands ----

UINT __cdecl CMPlayer::WriterThreadProc(LPVOID param)
{
    auto* context = static_cast<WriterContext*>(param);
    context->player->WriterLoop(context);
    return 0;
}

void CMPlayer::CopyPendingCommand(char* buffer) const
{
    std::memcpy(buffer, m_szPendingCommand, 39);
    buffer[39] = 0;
}

void CMPlayer::WriterLoop(WriterContext* context)
{
    for (;;) {
        if (::WaitForSingleObject(context->commandReady.Get(), INFINITE) != WAIT_OBJECT_0)
            continue;
        if (::InterlockedCompareExchange(&context->stop, 0, 0))
            return;
        char line[40];
        CopyPendingCommand(line);
        DWORD written = 0;
        ::WriteFile(context->pipe, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
        ::SetEvent(context->commandWritten.Get());
    }
}

int CMPlayer::SendCommand(const CString& command)
{
    Lock send(m_sendLock);
    HANDLE ready = nullptr, written = nullptr;
    {
        Lock run(m_runLock);
        if (!m_hInputWrite || !m_pWriter)
            return -1;
        ready = m_pWriter->commandReady.Get();
        written = m_pWriter->commandWritten.Get();
    }
    if (GetProcessExitState() != 0)
        return -1;
    CString line = command + L"\n";
    if (GetState() == PLAYER_PAUSED && !m_bPausePassThrough && line.Find(L"pause") != 0 && line.Find(L"quit") != 0)
        return -1;
    // The previous command must be written first; a program that takes no input within the
    // wait gets nothing more.
    if (!m_bReadyToSend && ::WaitForSingleObject(written, kHandoverWaitMs) == WAIT_OBJECT_0)
        m_bReadyToSend = 1;
    if (!m_bReadyToSend)
        return -1;
    m_bReadyToSend = 0;
    char text[41] = {};
    ::WideCharToMultiByte(CP_ACP, 0, line, line.GetLength(), text, 40, nullptr, nullptr);
    std::fputs("Command:", stdout);
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    std::memcpy(m_szPendingCommand, text, 39);
    m_szPendingCommand[39] = 0;
    ::SetEvent(ready);
    return 0;
}

void CMPlayer::Pause(int pause)
{
    PlayerState state = GetState();
    if (state != PLAYER_PLAYING && state != PLAYER_PAUSED)
        return;
    SendCommand(L"pause");
    SetState(pause == 1 ? PLAYER_PAUSED : PLAYER_PLAYING);
}

int CMPlayer::Mute(int mute)
{
    int on = (mute & 0xFF) ? 1 : 0;
    int sent = -1;
    PlayerState state = GetState();
    if (state == PLAYER_PLAYING || state == PLAYER_PAUSED) {
        CString command;
        command.Format(L"mute %d", on);
        sent = SendCommand(command);
    }
    PostToOwner(WM_PLAYER_MUTE, static_cast<WPARAM>(on), 0);
    return sent;
}

int CMPlayer::SetVolume(int volume)
{
    PlayerState state = GetState();
    if (state != PLAYER_STARTING && state != PLAYER_PLAYING && state != PLAYER_STOPPED && state != PLAYER_PAUSED)
        return -1;
    if (volume < 0 || volume > 100)
        volume = 100;
    m_nVolume = volume;
    if (state != PLAYER_PLAYING && state != PLAYER_PAUSED)
        return -1;
    CString command;
    command.Format(L"volume %d 1", volume);
    return SendCommand(command);
}

void CMPlayer::SetAspectMode(int mode)
{
    CString command;
    command.Format(L"vo_fullscreen %d", mode);
    SendCommand(command);
}

void CMPlayer::Seek(int seconds)
{
    PlayerState state = GetState();
    if (state != PLAYER_PLAYING && state != PLAYER_PAUSED)
        return;
    CString command;
    command.Format(L"seek %d 2", seconds);
    SendCommand(command);
}

void CMPlayer::SeekToStart()
{
    PlayerState state = GetState();
    if (state == PLAYER_PLAYING || state == PLAYER_PAUSED)
        SendCommand(L"seek 0 2");
}

void CMPlayer::SeekRelative(int seconds)
{
    PlayerState state = GetState();
    if (state != PLAYER_PLAYING && state != PLAYER_PAUSED)
        return;
    CString command;
    command.Format(L"seek %d 0", seconds);
    SendCommand(command);
}

void CMPlayer::StepVolume(int direction)
{
    PlayerState state = GetState();
    if (state != PLAYER_PLAYING && state != PLAYER_PAUSED)
        return;
    for (int i = 0; i < 10; ++i)
        SendCommand(direction > 0 ? L"volume 1" : L"volume -1");
}

void CMPlayer::Quit()
{
    PlayerState state = GetState();
    if (state != PLAYER_STARTING && state != PLAYER_PLAYING && state != PLAYER_PAUSED)
        return;
    CWaitCursor wait;
    DWORD begin = ::GetTickCount();
    for (int tries = 1;; ++tries) {
        SendCommand(L"quit");
        ::Sleep(100);
        if (GetState() == PLAYER_STOPPED || GetProcessExitState() != 0 || tries >= kQuitTries ||
            ::GetTickCount() - begin >= kQuitLimitMs)
            break;
    }
    m_nDestroyType = DESTROY_QUIT;
    ReleaseRun(true);
    SetState(PLAYER_STOPPED);
    m_nPosition = 0;
}

// ---- Output and state ----

void CMPlayer::SetState(PlayerState state)
{
    ::InterlockedExchange(&m_nState, state);
    PostToOwner(WM_PLAYER_STATE, 0, 0);
}

int CMPlayer::TakePosition()
{
    return static_cast<int>(::InterlockedExchange(&m_nPosition, -1));
}

void CMPlayer::OnTimer(UINT_PTR id)
{
    switch (id) {
    case IDT_PLAYER_STARTUP:
        // Kept until a drain tick gives the refresh: a drain may still be due after a tick
        // that hands nothing on.
        if (ReadOutput())
            m_bStartupDrain = true;
        if (m_pOwner)
            m_pOwner->UpdateStatusText();
        break;
    case IDT_PLAYER_POLL:
        ReadOutput();
        PollPosition();
        break;
    case IDT_PLAYER_DRAIN: {
        KillPlayerTimer(IDT_PLAYER_DRAIN);
        const bool handedOn = ReadOutput();
        // The start-up tick's read ends here, and with it goes its status refresh: at once when
        // "Starting" was read, before the control takes the new state and the last cache fill
        // is no longer shown.
        if (m_bStartupDrain && (!handedOn || GetState() != PLAYER_STARTING)) {
            m_bStartupDrain = false;
            if (m_pOwner)
                m_pOwner->UpdateStatusText();
        }
        break;
    }
    case IDT_PLAYER_TICK:
        CheckProcessExit();
        PostToOwner(WM_TIMER, IDT_PLAYER_TICK, 0);
        break;
    default:
        break;
    }
}

bool CMPlayer::ReadOutput()
{
    // Reads what the pipe holds, line by line, until it is empty or this tick's budget is
    // spent; the rest waits for the next tick, so a flooding program neither blocks on a full
    // pipe for good nor stalls the host's thread.
    double begin = NowMs();
    bool readAny = false;
    int idle = 0;
    for (;;) {
        std::vector<std::string> lines;
        bool ended = false, empty = false;
        {
            Lock run(m_runLock);
            if (!m_hOutputRead)
                return false;
            DWORD code = 0;
            if (!m_hProcess || !::GetExitCodeProcess(m_hProcess.Get(), &code) ||
                code != STILL_ACTIVE) {
                ended = true;
            } else {
                DWORD available = 0;
                if (!::PeekNamedPipe(m_hOutputRead.Get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) {
                    empty = true;
                } else {
                    char buffer[kReadChunk];
                    DWORD got = 0;
                    if (!::ReadFile(m_hOutputRead.Get(), buffer, available < kReadChunk ? available : kReadChunk, &got,
                                    nullptr) || got == 0) {
                        empty = true;
                    }
                    readAny = readAny || got > 0;
                    for (DWORD i = 0; i < got; ++i) {
                        char c = buffer[i];
                        if (c == '\r' || c == '\n' || m_partialLine.size() >= kMaxPiece) {
                            TrimRight(m_partialLine);
                            if (!m_partialLine.empty())
                                lines.push_back(m_partialLine);
                            m_partialLine.clear();
                            if (c == '\r' || c == '\n')
                                continue;
                        }
                        m_partialLine += c;
                    }
                }
            }
        }
        if (ended) {
            if (GetState() == PLAYER_STARTING)
                OnPlayerEvent(-5);
            return false;
        }
        for (const std::string& line : lines)
            ParseLine(line);
        if (NowMs() - begin >= kReadBudgetMs) {
            // More is waiting: read on soon, after whatever else the host's thread has to do.
            if (empty)
                return false;
            SetPlayerTimer(IDT_PLAYER_DRAIN, USER_TIMER_MINIMUM);
            return true;
        }
        if (empty) {
            // A program that is writing a lot refills the pipe at once: give it a moment
            // within this tick's budget.
            if (!readAny || ++idle > kIdleLooks)
                return false;
            ::Sleep(1);
        } else {
            idle = 0;
        }
    }
}

void CMPlayer::ParseLine(const std::string& line)
{
    m_nUnansweredPolls = 0;
    PlayerState state = GetState();
    if (state == PLAYER_PLAYING && line.find("ANS_TIME_POSITION") != std::string::npos) {
        const char* rest = line.size() > 18 ? line.c_str() + 18 : line.c_str();
        long value = 0;
        if (std::sscanf(rest, "%ld", &value) == 1 && value >= 0) {
            long position = value + 1;
            if (value >= kMaxPosition || position >= kMaxPosition)
                position = kMaxPosition;
            ::InterlockedExchange(&m_nPosition, position);
        }
    }
    if (state != PLAYER_STARTING)
        return;

    enum Kind { Number, Text, NoVideo, Event, Nothing };
    struct Key {
        const char* key;
        Kind kind;
        const char* format;
        void* target;
        int event;
    };
    float cacheFill = m_fCacheFill;
    const Key keys[] = {
        {"Cache fill:", Number, "%2f", &cacheFill, 0},
        {"Video: no video", NoVideo, nullptr, nullptr, 0},
        {"ID_CLIP_INFO_name", Text, nullptr, &m_strClipName, 0},
        {"ID_CLIP_INFO_author", Text, nullptr, &m_strClipAuthor, 0},
        {"ID_CLIP_INFO_copyright", Text, nullptr, &m_strClipCopyright, 0},
        {" Title:", Text, nullptr, &m_strTitle, 0},
        {" name:", Text, nullptr, &m_strTitle, 0},
        {" Artist:", Text, nullptr, &m_strArtist, 0},
        {" author:", Text, nullptr, &m_strArtist, 0},
        {" Album:", Text, nullptr, &m_strAlbum, 0},
        {" Genre:", Text, nullptr, &m_strGenre, 0},
        {"ID_LENGTH", Number, "%ld", nullptr, 0},
        {"ID_AUDIO_CODEC", Text, nullptr, &m_strAudioCodec, 0},
        {"ID_AUDIO_FORMAT", Text, nullptr, &m_strAudioFormat, 0},
        {"ID_AUDIO_BITRATE", Number, "%d", &m_nAudioBitrate, 0},
        {"ID_AUDIO_RATE", Number, "%d", &m_nAudioRate, 0},
        {"ID_AUDIO_NCH", Number, "%d", &m_nAudioChannels, 0},
        {"ID_VIDEO_CODEC", Text, nullptr, &m_strVideoCodec, 0},
        {"ID_VIDEO_BITRATE", Number, "%d", &m_nVideoBitrate, 0},
        {"ID_VIDEO_FPS", Number, "%f", &m_fVideoFps, 0},
        {"ID_VIDEO_WIDTH", Number, "%d", &m_nVideoWidth, 0},
        {"ID_VIDEO_HEIGHT", Number, "%d", &m_nVideoHeight, 0},
        {"Starting", Event, nullptr, nullptr, 1},
        {"Movie-Aspect", Nothing, nullptr, nullptr, 0},
        {"Exiting", Event, nullptr, nullptr, -1},
        {"interrupted", Event, nullptr, nullptr, -2},
    };
    for (const Key& k : keys) {
        if (line.find(k.key) == std::string::npos)
            continue;
        size_t position = std::strlen(k.key) + 1;
        switch (k.kind) {
        case Text:
            if (line.size() > position)
                *static_cast<CString*>(k.target) = Widen(line.substr(position));
            break;
        case Number: {
            std::string rest = line.size() > position ? line.substr(position) : line;
            if (!k.target) {  // the length
                long length = 0;
                if (std::sscanf(rest.c_str(), "%ld", &length) != 1 || length == 0)
                    length = 1;
                if (length >= kMaxPosition)
                    length = kMaxPosition;
                m_nLength = static_cast<int>(length);
            } else {
                std::sscanf(rest.c_str(), k.format, k.target);
            }
            break;
        }
        case NoVideo:
            m_bHasVideo = 0;
            break;
        case Event:
            OnPlayerEvent(k.event);
            break;
        case Nothing:
            break;
        }
        break;
    }
    m_fCacheFill = cacheFill;
}

void CMPlayer::OnPlayerEvent(int event)
{
    if (event == 1) {
        if (GetProcessExitState() != 0)
            return;
        KillPlayerTimer(IDT_PLAYER_STARTUP);
        SetPlayerTimer(IDT_PLAYER_POLL, 500);
        SetPlayerTimer(IDT_PLAYER_TICK, 1000);
        SetState(PLAYER_PLAYING);
        return;
    }
    KillPlayerTimer(IDT_PLAYER_STARTUP);
    if (m_pOwner)
        m_pOwner->SetEngineStatusTimer(false);
    SetState(PLAYER_PLAYING);
    OnProcessEnded();
    SetState(PLAYER_STOPPED);
}

void CMPlayer::OnProcessEnded()
{
    if (GetState() != PLAYER_PLAYING)
        return;
    int position = static_cast<int>(m_nPosition);
    int difference = position > m_nLength ? position - m_nLength : m_nLength - position;
    m_nDestroyType = (m_nSeekBar || difference > 5 || m_nLength == 0) ? DESTROY_INTERRUPTED : DESTROY_COMPLETED;
    ReleaseRun(true);
    SetState(PLAYER_STOPPED);
}

void CMPlayer::CheckProcessExit()
{
    if (GetState() == PLAYER_PLAYING && GetProcessExitState() != 0)
        OnProcessEnded();
}

void CMPlayer::PollPosition()
{
    if (GetProcessExitState() != 0 || GetState() == PLAYER_PAUSED)
        return;
    if (m_nUnansweredPolls < 5) {
        ++m_nUnansweredPolls;
        SendCommand(L"get_time_pos");
        return;
    }
    if (m_nSeekBar) {
        // The owner's play road may be replacing this run meanwhile: then the restart is left out.
        // A failed start's box waits for the user after the owner's turn.
        CString failure;
        const auto restart = [&] {
            Quit();
            Start(&failure);
        };
        if (m_pOwner)
            m_pOwner->RunPlayerRestart(restart);
        else
            restart();
        if (!failure.IsEmpty())
            AfxMessageBox(failure, MB_OK);
    }
    if (++m_nUnansweredPolls >= 15) {
        m_nUnansweredPolls = 0;
        SendCommand(L"get_time_pos");
    }
}

void CMPlayer::EstimateVideoBitrate()
{
    if (!m_bHasVideo || m_nVideoBitrate != 0)
        return;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    long long size = 0;
    if (::GetFileAttributesExW(m_strUrl, GetFileExInfoStandard, &data))
        size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    m_nVideoBitrate = m_nLength == 0 ? 0 : static_cast<int>(size / m_nLength * 8 - m_nAudioBitrate);
}

int CMPlayer::GetVideoBitrate()
{
    EstimateVideoBitrate();
    return m_nVideoBitrate;
}
