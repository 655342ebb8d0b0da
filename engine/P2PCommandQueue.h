// The engine command queue and its worker thread.
//
// Commands that the control's thread must not wait for are pushed (host's thread) and run one at
// a time, in push order, by the engine worker thread, which the first terminal starts and which
// runs until the process ends. Results reach the control only through the control link
// (P2PControlLink.h): WM_ENGINE_STATUS posted to its window while the queried channel is still
// its current one, and FireNotifyChannelLoaded.
//
// g_commandQueue is not defined in the engine library: the control module defines it as its
// last global, after its class factories (KVX_DEFINE_ENGINE_COMMAND_QUEUE in the same .cpp), so
// that it is constructed last and destroyed first.
#pragma once

#include "engine/P2PRequests.h"

#include <windows.h>

#include <deque>

enum P2PCommandCode : INT32 {
    P2P_CMD_NONE = 0,
    P2P_CMD_QUIT = 2,
    P2P_CMD_CODE3 = 3,
    P2P_CMD_REMOVE = 4,
    P2P_CMD_PAUSE = 5,
    P2P_CMD_RESUME = 6,
    P2P_CMD_STATUS = 7,
    P2P_CMD_CHANNEL_LIST = 11,
};

struct P2PChannelEntry {
    UINT64 id;
    const char* name;
    INT32 type;
};
typedef int (*P2PChannelCallback)(const P2PChannelEntry& entry);

struct P2PCommand {
    INT32 code;
    INT32 sequence;           // queue length + 1 at the push
    UINT64 channel;
    union {
        void* record;         // status record
        P2PChannelCallback callback;  // channel-list command
    };
    void* capacity;
    INT32 reserve[592];
};

class CP2PCommandQueue {
public:
    CP2PCommandQueue();
    ~CP2PCommandQueue();
    CP2PCommandQueue(const CP2PCommandQueue&) = delete;
    CP2PCommandQueue& operator=(const CP2PCommandQueue&) = delete;

    void Push(const P2PCommand& command);
    // Takes the front command; on an empty queue fills command with zeros, waits for the next
    // push and returns the zero command.
    void PopOrWait(P2PCommand& command);
    void Lock();
    void Unlock();
    size_t Size();

private:
    CRITICAL_SECTION m_lock;
    HANDLE m_hEvent;
    std::deque<P2PCommand> m_commands;
};

extern CP2PCommandQueue g_commandQueue;
#define KVX_DEFINE_ENGINE_COMMAND_QUEUE() CP2PCommandQueue g_commandQueue

// The status record the control's status timer queues.
extern P2PChannelStatus g_channelStatus;
extern volatile bool g_workerQuit;

void P2PQueueStatus(UINT64 channel, P2PChannelStatus* status);
void P2PQueueChannelList();
void P2PQueueRemove(UINT64 channel);
void P2PQueuePause(UINT64 channel);
void P2PQueueResume(UINT64 channel);
void P2PQueueCode3(UINT64 channel);
void P2PQueueQuit();

// Starts the worker thread unless one runs; called by the terminal's construction.
void P2PStartWorker();
unsigned __stdcall P2PWorkerThread(void* argument);
bool P2PIsWorkerThread();
// Runs one command as the worker does.
void P2PRunCommand(const P2PCommand& command);

int P2PFetchChannelList(UINT64 channel, P2PChannelCallback callback, void* capacity);
void OnP2PStatusResult(int result, UINT64 channel, UINT32 speed);
void OnChannelListLoaded(int result);
int AppendChannelToFile(const P2PChannelEntry& entry);
