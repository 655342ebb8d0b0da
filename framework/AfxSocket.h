// Winsock start for a program: AfxSocketInit starts Winsock 2.2 once per process and ends it
// at process exit. Programs that call it link ws2_32.
#pragma once

#include <windows.h>

struct WSAData;
BOOL AfxSocketInit(WSAData* data = nullptr);
