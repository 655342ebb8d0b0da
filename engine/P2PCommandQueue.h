// The engine command queue and its worker thread.
//
// Commands that the control's thread must not wait for are pushed (host's thread) and run one at
// a time, in push order, by the engine worker thread, which the first terminal starts and which
// runs until the process ends. Results reach the control only through the control link
// (P2PControlLink.h): WM_ENGINE_STATUS posted to its window while the queried channel is still
// its current one, and FireNotifyChannelLoaded.
//
// g_commandQueue is built by the first call of P2PBuildCommandQueue: the control module makes
// that call from its last global, after its class factories, so that the queue is constructed
// last and destroyed first; the push functions and the worker build it on first use in programs
// that do not.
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
    P2P_CMD_DETAIL = 8,
    P2P_CMD_BUFFER = 9,
    P2P_CMD_GLOBAL = 10,
    P2P_CMD_CHANNEL_LIST = 11,
    P2P_CMD_FETCHRC = 12,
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
        void* record;         // status record, detail records
        P2PChannelCallback callback;  // channel-list command
    };
    void* capacity;           // UINT32 capacity in bytes of the detail records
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

    // The result rooms of the detail and running-channel commands; only the worker writes them.
    P2PChannelDetail* DetailBuffer() { return m_detailBuffer; }
    UINT32* DetailCapacity() { return &m_detailCapacity; }
    P2PRunningChannel* FetchRCBuffer() { return m_fetchRCBuffer; }
    UINT32* FetchRCCapacity() { return &m_fetchRCCapacity; }

    static constexpr UINT32 kFetchRCCapacity = P2P_RUNNING_CHANNELS * sizeof(P2PRunningChannel);
    static constexpr UINT32 kDetailCapacity = 75 * sizeof(P2PChannelDetail);

private:
    CRITICAL_SECTION m_lock;
    HANDLE m_hEvent;
    std::deque<P2PCommand> m_commands;
    P2PRunningChannel m_fetchRCBuffer[P2P_RUNNING_CHANNELS];
    UINT32 m_fetchRCCapacity;
    P2PChannelDetail m_detailBuffer[75];
    UINT32 m_detailCapacity;
};

// Names the queue from the start; use it only once P2PBuildCommandQueue has run.
extern CP2PCommandQueue& g_commandQueue;
// Builds the queue at the first call (once, on any thread) and returns it; destroyed at unload
// in the reverse order of construction.
CP2PCommandQueue& P2PBuildCommandQueue();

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
void P2PQueueDetail(UINT64 channel);
void P2PQueueBuffer(UINT64 channel);
void P2PQueueGlobal();
void P2PQueueFetchRC(UINT32 channelLow, UINT32 channelHigh);
void P2PQueueFetchRCChannel(UINT64 channel);

// Starts the worker thread unless one runs; every construction of the terminal calls it (the
// queue installs it with P2PSetTerminalStartHook).
void P2PStartWorker();
unsigned __stdcall P2PWorkerThread(void* argument);
// Runs one command as the worker does.
void P2PRunCommand(const P2PCommand& command);

int P2PFetchChannelList(UINT64 channel, P2PChannelCallback callback, void* capacity);
void OnP2PStatusResult(int result, UINT64 channel, UINT32 speed);
void OnChannelListLoaded(int result);
void OnP2PRemoveResult(int result, UINT64 channel);
void OnP2PDetailResult(int result, UINT64 channel, const P2PChannelDetail* records, UINT32 capacity);
void OnP2PBufferResult(int result, UINT64 channel, UINT64 first, UINT64 second);
void OnP2PGlobalResult(int result, const UINT64 results[4]);
void OnP2PFetchRCResult(int result, const P2PRunningChannel* records, UINT32 capacity);
int AppendChannelToFile(const P2PChannelEntry& entry);
