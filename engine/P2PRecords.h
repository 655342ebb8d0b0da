// The records that engine replies fill: shared by the requests, the terminal and the command queue.
#pragma once

#include <windows.h>

// The engine's status record of one channel. Written only by the engine worker thread.
struct P2PChannelStatus {
    INT32 result;
    INT32 value6;
    UINT32 speed;       // >> 10 = the download speed the control shows
    INT32 value3;
    UINT64 value4;
    UINT64 value5;
};

// One item of a channel's detail list.
struct P2PChannelDetail {
    char name[60];      // at most 59 characters; a longer name is cut
    UINT32 value6;
    UINT32 value2;
    UINT32 value3;
    UINT64 value4;
    UINT64 value5;
};
static_assert(sizeof(P2PChannelDetail) == 88, "detail record layout");

// One channel the engine runs.
struct P2PRunningChannel {
    UINT64 channel;
    BYTE flag;          // 1 when the engine's number for it is non-zero
};
static_assert(sizeof(P2PRunningChannel) == 16, "running channel record layout");

constexpr UINT32 P2P_RUNNING_CHANNELS = 32;
