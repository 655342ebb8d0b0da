#include "engine/P2PControlLink.h"

namespace {

// Recursive, so that a control's link methods may themselves use P2PWithControl.
CRITICAL_SECTION& LinkLock()
{
    static struct Holder {
        CRITICAL_SECTION lock;
        Holder() { InitializeCriticalSection(&lock); }
    } holder;
    return holder.lock;
}

IP2PControlLink* g_registeredControl = nullptr;

}  // namespace

void P2PLockControlLink()
{
    EnterCriticalSection(&LinkLock());
}

void P2PUnlockControlLink()
{
    LeaveCriticalSection(&LinkLock());
}

IP2PControlLink* P2PRegisteredControl()
{
    return g_registeredControl;
}

void P2PRegisterControl(IP2PControlLink* control)
{
    P2PLockControlLink();
    g_registeredControl = control;
    P2PUnlockControlLink();
}

void P2PUnregisterControl(IP2PControlLink* control)
{
    P2PLockControlLink();
    if (g_registeredControl == control)
        g_registeredControl = nullptr;
    P2PUnlockControlLink();
}
