// The play thread of MediaPlay: the engine's add request, and the init request sent again when
// the engine asks for it, made off the host's thread.
//
// A play thread shares one CPlayRoad with the control. It reports each step by posting
// WM_PLAY_STEP to the control's window; the control takes the steps on its own thread and applies
// them (status, result, channel handle). The thread quits the previous channel's program and
// starts the new one through the control's CMPlayer only under the road's player lock and only
// while its generation is current. Each MediaPlay, MediaStop and the control's destruction starts
// a new generation under that lock: the host's thread waits at most for a quit or start under way
// (neither waits for the host's thread; a failed start's box is shown after the lock is let go),
// never for the engine requests, and a thread of an older generation can no longer report or
// touch the player. A channel that such a thread adds after all is removed again by that thread; when that
// removal fails the channel is kept on the road until the control takes it into its list of
// unremoved channels.
//
// Started by MediaPlay with StartPlayThread; the thread ends by itself after its last request and
// gives back its references to the road and to the engine client.
#pragma once

#include "framework/AfxHandle.h"
#include "framework/AfxLock.h"

#include <windows.h>

#include <string>
#include <vector>

class CMPlayer;
class CP2PTerminal;

// Posted to the control's window with the generation in wParam when a play step is waiting.
constexpr UINT WM_PLAY_STEP = 2263;

enum PlayStepKind {
    PLAY_STEP_REINIT,         // the add was answered with -2: the init request goes again
    PLAY_STEP_REINIT_FAILED,  // the init request failed with result; the thread has ended
    PLAY_STEP_REINIT_DONE,    // the init request succeeded: the add goes again
    PLAY_STEP_ADDED,          // the add's result and the engine's channel handle as the reply left it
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
    // The top-level window that holds the control's window, looked up now; null while the
    // control has no window.
    HWND HostWindow();

    // Starts a new generation and returns it, after a quit or start under way has returned;
    // steps of older generations that were never taken are moved into stale.
    LONG NewGeneration(std::vector<PlayStep>* stale);
    // Play thread: runs action under the player lock while generation is current and the
    // control has its window; false when it did not run.
    template <typename Action>
    bool RunIfCurrent(LONG generation, Action action)
    {
        CCriticalSectionLock lock(m_playerLock);
        if (!IsCurrent(generation))
            return false;
        action();
        return true;
    }
    // Moves the waiting steps of generation into steps; none when it is no longer current.
    void TakeSteps(LONG generation, std::vector<PlayStep>* steps);
    // Play thread: queues a step and posts WM_PLAY_STEP. False, with nothing queued, when the
    // step's generation is no longer current or the control has no window to post to.
    bool Report(const PlayStep& step);

    // Host's thread: the add of generation has been applied; its thread may start the player.
    void PermitStart(LONG generation);
    // Play thread: waits until the start of generation is permitted (true) or the generation
    // is abandoned (false).
    bool WaitForStartPermit(LONG generation);

    // Channels that abandoned play threads could not remove.
    void KeepUnremoved(UINT64 channel);
    void TakeUnremoved(std::vector<UINT64>* channels);

    CPlayRoad(const CPlayRoad&) = delete;
    CPlayRoad& operator=(const CPlayRoad&) = delete;

private:
    ~CPlayRoad();
    bool IsCurrent(LONG generation);


    // Held while the play thread uses the player, and while a new generation begins.
    CRITICAL_SECTION m_playerLock;
    CRITICAL_SECTION m_lock;
    LONG m_refs = 1;
    LONG m_generation = 0;
    LONG m_permitted = 0;  // the generation whose start is permitted
    CHandleOwner m_hChanged;  // set on each permit and each new generation
    HWND m_hWnd = nullptr;
    std::vector<PlayStep> m_steps;
    std::vector<UINT64> m_unremoved;
};

// Starts the play thread of generation for the channel id (ANSI) and the control's player, which
// the thread uses only through road->RunIfCurrent. channel is the control's engine handle: the
// add reports it back as the reply leaves it. The thread takes a reference to road and gives
// back terminal, a reference the caller acquired for it. Returns the thread's handle, or none when
// no thread could be started (both references are given back then).
CHandleOwner StartPlayThread(CPlayRoad* road, LONG generation, const std::string& channelId, UINT64 channel,
                             CMPlayer* player, CP2PTerminal* terminal);
