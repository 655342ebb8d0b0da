// CMPlayer: the player window and the driver of one media player program (mox_codec.exe).
//
// Created and owned by the control: constructed, then Create'd as a hidden child of the player
// host window, given the render window and its owner (IMPlayerOwner, which outlives it), and
// deleted by the control. One object drives at most one run of the program at a time.
//
// Threads: the window, its timers (output reading, position polling, the exit check) and every
// command run on the host's thread, which owns the window. Start and Quit may also run on the
// control's play thread; the window's own restart of a program that answers no polls runs in
// turn with those (IMPlayerOwner::RunPlayerRestart). While the window handles a message it holds
// its owner, which a host reached from there may release. A command writer thread per run
// writes commands to the program's standard input. Run resources (pipes, process, writer thread)
// are guarded by one lock, taken out of the object before they are closed, and closed only after
// the writer has ended, so no handle is used after it is closed and no writer thread is stopped
// twice.
#pragma once

#include "framework/AfxHandle.h"
#include "framework/AfxLock.h"
#include "framework/AfxThread.h"
#include "framework/CStatic.h"
#include "framework/CString.h"
#include "player/MPlayerOwner.h"

#include <windows.h>

#include <memory>
#include <string>

// Timers of the CMPlayer window (IDT_PLAYER_TICK, 2, is in MPlayerOwner.h).
constexpr UINT_PTR IDT_PLAYER_POLL = 1;
constexpr UINT_PTR IDT_PLAYER_STARTUP = 4;
// One-shot: the output reader ran out of its time with output still waiting.
constexpr UINT_PTR IDT_PLAYER_DRAIN = 5;

// Wraps an ANSI option text into the uppercase hexadecimal argument of the media player
// program: the text zero-padded to whole 8-byte blocks, key-wrapped under key. Null when the
// text is empty; an empty text when the wrap fails.
std::unique_ptr<char[]> EncodePlayerArguments(const char* text, const unsigned char* key);

class CMPlayer : public CStatic {
public:
    enum PlayerState { PLAYER_STARTING = 0, PLAYER_PLAYING = 1, PLAYER_STOPPED = 3, PLAYER_PAUSED = 4 };
    enum PlayerDestroyType { DESTROY_NONE = 0, DESTROY_COMPLETED = 1, DESTROY_INTERRUPTED = 2, DESTROY_QUIT = 3 };

    CMPlayer();
    ~CMPlayer() override;

    // Set-up by the control.
    void SetOwnerCtrl(IMPlayerOwner* owner) { m_pOwner = owner; }
    void SetRenderWindow(HWND window);
    void SetUrl(const CString& url) { m_strUrl = url; }
    CString GetUrl() const { return m_strUrl; }
    void SetSeekBar(int flag) { m_nSeekBar = flag; }
    void SetPipeBufferSize(int bytes) { m_nPipeBufferSize = bytes > 0 ? bytes : 8192; }

    // A run: the play thread resets the media values and sets PLAYER_STARTING, then calls
    // Start, so that the refresh for that state already reads the new run's values. Quit ends
    // the run.
    // A start that fails shows its message box on the calling thread, which waits until the
    // user closes it; with failure given, the box's text goes there instead, for a caller that
    // holds a lock to show it once it has let go.
    void Start(CString* failure = nullptr);
    void Quit();
    // Back to a new run's media values: cache fill, length, sizes, rates and texts, the pending
    // command. Start does this too.
    void ResetMediaInfo();

    // Commands (host's thread; Quit's "quit" also from the play thread). SendCommand gives 0
    // when the command was handed to the writer, -1 when it was refused or the program does not
    // take input.
    int SendCommand(const CString& command);
    void Pause(int pause);
    // Both return 0 when the command went to the program, -1 when none went (the state sends
    // none, or the program did not take the previous command in time).
    int Mute(int mute);
    int SetVolume(int volume);
    int GetVolume() const { return m_nVolume; }
    void SetAspectMode(int mode);
    void SetDisplayMode(int mode) { SetAspectMode(mode); }
    void Seek(int seconds);
    void SeekToStart();
    void SeekRelative(int seconds);
    void StepVolume(int direction);

    // State and what the program reported.
    void SetState(PlayerState state);
    PlayerState GetState() const { return static_cast<PlayerState>(m_nState); }
    int TakePosition();
    int GetLength() const { return m_nLength; }
    float GetCacheFill() const { return m_fCacheFill; }
    int HasVideo() const { return m_bHasVideo; }
    PlayerDestroyType GetDestroyType() const { return static_cast<PlayerDestroyType>(m_nDestroyType); }
    void SetDestroyType(int type) { m_nDestroyType = type; }
    float GetVideoAspect() const { return m_fVideoAspect; }
    int GetVideoWidth() const { return m_nVideoWidth; }
    int GetVideoHeight() const { return m_nVideoHeight; }
    int GetAudioBitrate() const { return m_nAudioBitrate; }
    int GetAudioRate() const { return m_nAudioRate; }
    int GetAudioChannels() const { return m_nAudioChannels; }
    float GetVideoFps() const { return m_fVideoFps; }
    int GetVideoBitrate();
    CString GetAudioCodec() const { return m_strAudioCodec; }
    CString GetAudioFormat() const { return m_strAudioFormat; }
    CString GetVideoCodec() const { return m_strVideoCodec; }
    CString GetTitle() const { return m_strTitle; }
    CString GetArtist() const { return m_strArtist; }
    CString GetAlbum() const { return m_strAlbum; }
    CString GetGenre() const { return m_strGenre; }
    CString GetClipName() const { return m_strClipName; }
    CString GetClipAuthor() const { return m_strClipAuthor; }
    CString GetClipCopyright() const { return m_strClipCopyright; }

    // 0 while the program runs, -1 when it has ended (or there is no run), -2 when its exit
    // code cannot be read.
    int GetProcessExitState();
    // The command line of the last start.
    CString GetCommandLine() const { return m_strCommandLine; }
    int FileExists() const;

protected:
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The owner is held while this window handles a message (IMPlayerOwner::HoldForPlayerMessage).
    bool HoldForMessage() override;
    void ReleaseMessageHold() override;

    int OnCreate();
    void OnTimer(UINT_PTR id);
    void OnSessionChange(WPARAM code, LPARAM session) {}
    void OnPaint();

    void Init();
    void BuildCommandLine();
    void AppendArgument(const CString& text);
    int StartWriter();
    static void ReportStartFailure(const CString& text, CString* failure);
    void ReleaseRun(bool terminate);
    void StopTimersAndThreads();
    // True when output was left waiting and IDT_PLAYER_DRAIN reads on.
    bool ReadOutput();
    void ParseLine(const std::string& line);
    void OnPlayerEvent(int event);
    void OnProcessEnded();
    void CheckProcessExit();
    void PollPosition();
    void EstimateVideoBitrate();

    // Timers of this window are set and killed on its own thread; from another thread the
    // request is posted to it.
    void SetPlayerTimer(UINT_PTR id, UINT ms);
    void KillPlayerTimer(UINT_PTR id);
    // Host's thread: sets the timer and notes the run it belongs to.
    void SetTimerOfRun(UINT_PTR id, UINT ms, WORD run);
    WORD RunGeneration() const;
    void PostToOwner(UINT msg, WPARAM wParam, LPARAM lParam);

    struct WriterContext;
    static UINT __cdecl WriterThreadProc(LPVOID param);
    void WriterLoop(WriterContext* context);
    void CopyPendingCommand(char* buffer) const;

    CString m_strProgramPath;  // mox_codec.exe beside the control's file

private:
    using Lock = CCriticalSectionLock;

    float m_fVideoAspect = 0.0f;
    volatile LONG m_nState = PLAYER_STOPPED;
    int m_nVolume = 100;
    int m_nVideoWidth = 320;
    int m_nVideoHeight = 240;
    int m_nPipeBufferSize = 8192;
    int m_nUnansweredPolls = 0;
    volatile LONG m_nPosition = 0;
    int m_nLength = 7200;
    int m_nAudioBitrate = 0;
    int m_nAudioRate = 0;
    int m_nAudioChannels = 0;
    int m_nVideoBitrate = 0;
    float m_fVideoFps = 0.0f;
    float m_fCacheFill = 0.0f;
    int m_nSeekBar = 1;
    int m_bHasVideo = 1;
    int m_bPausePassThrough = 0;
    volatile LONG m_nDestroyType = DESTROY_NONE;
    CString m_strAudioCodec, m_strAudioFormat, m_strVideoCodec, m_strTitle, m_strArtist, m_strAlbum,
        m_strGenre, m_strClipName, m_strClipAuthor, m_strClipCopyright, m_strUnfilled;
    int m_nRenderWindow = 0;
    CString m_strCommandLine;
    CString m_strUrl;
    IMPlayerOwner* m_pOwner = nullptr;

    // Run resources, under m_runLock.
    CRITICAL_SECTION m_runLock;
    CHandleOwner m_hProcess;          // the running program
    CHandleOwner m_hProcessThread;    // its first thread, resumed once the run is set up
    CHandleOwner m_hOutputRead;       // the driver's end of the program's stdout/stderr
    CHandleOwner m_hInputWrite;       // the driver's end of the program's stdin
    CWinThread* m_pWriterThread = nullptr;
    WriterContext* m_pWriter = nullptr;  // events and write end of the current writer
    volatile LONG m_nRunGeneration = 0;  // tells posted timer requests of an old run apart
    // The run generation at which each timer of this window was last set (host's thread).
    static constexpr UINT_PTR kRunTimers = IDT_PLAYER_DRAIN + 1;
    WORD m_timerRun[kRunTimers] = {};
    std::string m_partialLine;           // output not yet ended by a line break
    bool m_bStartupDrain = false;        // IDT_PLAYER_DRAIN reads on for a start-up tick (host's thread)

    // The handover of one command, under m_sendLock (held across SendCommand).
    CRITICAL_SECTION m_sendLock;
    char m_szPendingCommand[40] = {};
    int m_bReadyToSend = 1;
};
