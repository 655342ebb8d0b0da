#include <winsock2.h>

#include "framework/AfxSocket.h"

#include <cstdlib>

namespace {

void CleanupSockets()
{
    ::WSACleanup();
}

}  // namespace

BOOL AfxSocketInit(WSAData* data)
{
    static bool started = false;
    WSADATA local;
    if (!data)
        data = &local;
    if (::WSAStartup(MAKEWORD(2, 2), data) != 0)
        return FALSE;
    if (!started) {
        started = true;
        std::atexit(&CleanupSockets);
    } else {
        ::WSACleanup();  // one start is kept for the process
    }
    return TRUE;
}
