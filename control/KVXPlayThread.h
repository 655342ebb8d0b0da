// The play thread of MediaPlay: the engine's add request, and the init request sent again when
// the engine asks for it, made off the host's thread.
//
// A play thread shares one CPlayRoad with the control and nothing else. It reports each step by
// posting WM_PLAY_STEP to the control's window; the control takes the steps on its own thread and
// applies them (status, result, channel handle, the start of the media player program). Each
// MediaPlay, MediaStop and the control's destruction starts a new generation of the road: the
// host's thread never waits for a play thread, and a thread of an older generation can no longer
// report. A channel that such a thread adds after all is removed again by that thread; when that
// removal fails the channel is kept on the road until the control takes it into its list of
// unremoved channels.
//
// Started by MediaPlay with StartPlayThread; the thread ends by itself after its last request and
// gives back its references to the road and to the engine client.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CP2PTerminal;

// Posted to the control's window with the generation in wParam when a play step is waiting.
constexpr UINT WM_PLAY_STEP = 2263;

enum PlayStepKind {
    PLAY_STEP_REINIT,         // the add was answered with -2: the init request goes again
    PLAY_STEP_REINIT_FAILED,  // the init request failed with result; the thread has ended
    PLAY_STEP_REINIT_DONE,    // the init request succeeded: the add goes again
    PLAY_STEP_ADDED,          // the add's result and the engine's channel handle
};

struct PlayStep {
    LONG generation;
    PlayStepKind kind;
    int result;
    UINT64 channel;
};

class CPlayRoad {
public:
    // One reference for the creator.
    CPlayRoad();
    void AddRef();
    void Release();

    // The control's window, which receives WM_PLAY_STEP; null while it has none.
    void SetWindow(HWND window);

    // Starts a new generation and returns it; steps of older generations that were never taken
    // are moved into stale.
    LONG NewGeneration(std::vector<PlayStep>* stale);
    // Moves the waiting steps of generation into steps; none when it is no longer current.
    void TakeSteps(LONG generation, std::vector<PlayStep>* steps);
    // Play thread: queues a step and posts WM_PLAY_STEP. False, with nothing queued, when the
    // step's generation is no longer current or the control has no window to post to.
    bool Report(const PlayStep& step);

    // Channels that abandoned play threads could not remove.
    void KeepUnremoved(UINT64 channel);
    void TakeUnremoved(std::vector<UINT64>* channels);

    CPlayRoad(const CPlayRoad&) = delete;
    CPlayRoad& operator=(const CPlayRoad&) = delete;

private:
    ~CPlayRoad();

    CRITICAL_SECTION m_lock;
    LONG m_refs = 1;
    LONG m_generation = 0;
    HWND m_hWnd = nullptr;
    std::vector<PlayStep> m_steps;
    std::vector<UINT64> m_unremoved;
};

// Starts the play thread of generation for the channel id (ANSI). The thread takes a reference
// to road and gives back terminal, a reference the caller acquired for it. Returns the thread's
// handle (the caller closes it), or null when no thread could be started (both references are
// given back then).
HANDLE StartPlayThread(CPlayRoad* road, LONG generation, const std::string& channelId, CP2PTerminal* terminal);
