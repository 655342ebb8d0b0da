// The engine worker's only way to the player control.
//
// The control registers itself when it is constructed and unregisters in its destructor.
// Registration, unregistration and every use by the worker take one process-wide lock, so the
// worker never touches a control that is being or has been destroyed: after
// P2PUnregisterControl returns, no call on that control is under way or will start.
#pragma once

#include <windows.h>

// Posted by the worker to the control's window: wParam = status speed >> 10, lParam = result.
constexpr UINT WM_ENGINE_STATUS = 2260;

class IP2PControlLink {
public:
    // Engine channel handle of the channel being played (0 = none). Called on the worker thread
    // while the control's own thread may write the handle: every write and this read must be
    // single 64-bit interlocked operations (CInterlockedUInt64), or a 32-bit build can read
    // half of an old handle and half of a new one.
    virtual ULONGLONG GetCurrentChannel() const = 0;
    // The control's window, or null while it has none.
    virtual HWND GetControlWindow() const = 0;
    // Hands the channel-list result to the control's thread (posts to its own window); the
    // event is fired there. Called with the link lock held, from the worker thread.
    virtual void FireNotifyChannelLoaded(long result) = 0;

protected:
    ~IP2PControlLink() = default;
};

void P2PRegisterControl(IP2PControlLink* control);
// Clears the registration only when it still names this control.
void P2PUnregisterControl(IP2PControlLink* control);

// Runs use(link) with the lock held; link is null when no control is registered. use must not
// wait for the control's thread (it may post, never send).
template <typename Use>
void P2PWithControl(Use&& use);

// Lock behind the template above.
void P2PLockControlLink();
void P2PUnlockControlLink();
IP2PControlLink* P2PRegisteredControl();

template <typename Use>
void P2PWithControl(Use&& use)
{
    P2PLockControlLink();
    use(P2PRegisteredControl());
    P2PUnlockControlLink();
}
