// What the media player driver needs of the control that owns it.
//
// CMPlayer holds a non-owning pointer to its owner for its whole life; the owner outlives it.
#pragma once

#include <windows.h>

#include <functional>

// Posted to the owner's window after each state change (the owner reads the state then).
constexpr UINT WM_PLAYER_STATE = 2030;
// Posted to the owner's window after each mute request: wParam 1 muted, 0 not.
constexpr UINT WM_PLAYER_MUTE = 2029;
// WM_TIMER id posted to the owner's window every second while playing.
constexpr UINT_PTR IDT_PLAYER_TICK = 2;
// The owner's engine-status timer, set when a run starts and killed when it ends.
constexpr UINT_PTR IDT_ENGINE_STATUS = 2028;
constexpr UINT ENGINE_STATUS_INTERVAL_MS = 3000;

class IMPlayerOwner {
public:
    // The control's window: receives WM_PLAYER_STATE, WM_PLAYER_MUTE and WM_TIMER 2.
    virtual HWND GetOwnerWindow() const = 0;
    // Sets (true) or kills (false) the owner's timer IDT_ENGINE_STATUS. May be called on any
    // thread: the owner does the timer call on its own thread.
    virtual void SetEngineStatusTimer(bool enable) = 0;
    // Refreshes the owner's status text; called on the host's thread.
    virtual void UpdateStatusText() = 0;
    // Keeps the owner, and with it the driver, alive while the driver's window handles a
    // message: a status text sent from there, or a box shown there, may lead the host to
    // release the owner. True when a hold was taken; giving it back may end both.
    virtual bool HoldForPlayerMessage() { return false; }
    virtual void ReleasePlayerMessageHold() {}
    // Host's thread: runs the driver's restart of a program that stopped answering in turn with
    // the owner's own quits and starts of the player. False, with restart not run, while the
    // owner is replacing the run.
    virtual bool RunPlayerRestart(const std::function<void()>& restart)
    {
        restart();
        return true;
    }

protected:
    ~IMPlayerOwner() = default;
};
