#include "engine/P2PCommandQueue.h"

#include "engine/P2PControlLink.h"
#include "engine/P2PTerminal.h"
#include "framework/AfxHandle.h"

#include <process.h>

#include <cstdio>
#include <cstring>
#include <new>

P2PChannelStatus g_channelStatus;
volatile bool g_workerQuit = false;

namespace {

// The queue's room: constant-initialised, so that g_commandQueue names it whatever the order in
// which the module's globals are built; the queue in it is built by P2PBuildCommandQueue.
union CQueueRoom {
    constexpr CQueueRoom() : none() {}
    ~CQueueRoom() {}
    char none;
    CP2PCommandQueue queue;
};
CQueueRoom g_queueRoom;

volatile LONG g_workerStarted = 0;

// Every construction of a terminal starts the worker.
struct CWorkerStartInstaller {
    CWorkerStartInstaller() { P2PSetTerminalStartHook(P2PStartWorker); }
} g_workerStartInstaller;

void PushNew(INT32 code, UINT64 channel, void* record)
{
    P2PCommand command;
    memset(&command, 0, sizeof command);
    command.code = code;
    command.channel = channel;
    command.record = record;
    P2PBuildCommandQueue().Push(command);
}

}  // namespace

CP2PCommandQueue& g_commandQueue = g_queueRoom.queue;

CP2PCommandQueue& P2PBuildCommandQueue()
{
    // A function's static is built once even when threads race, and its destruction is ordered
    // with the module's other globals by the moment it was built.
    static struct CBuilt {
        CBuilt() { new (&g_queueRoom.queue) CP2PCommandQueue; }
        ~CBuilt() { g_queueRoom.queue.~CP2PCommandQueue(); }
    } built;
    return g_queueRoom.queue;
}

CP2PCommandQueue::CP2PCommandQueue()
    : m_fetchRCBuffer(), m_fetchRCCapacity(kFetchRCCapacity), m_detailBuffer(), m_detailCapacity(kDetailCapacity)
{
    m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    InitializeCriticalSection(&m_lock);
    memset(&g_channelStatus, 0, sizeof g_channelStatus);
}

CP2PCommandQueue::~CP2PCommandQueue()
{
    // The event stays open: a worker may still wait on it.
    DeleteCriticalSection(&m_lock);
}

void CP2PCommandQueue::Push(const P2PCommand& command)
{
    Lock();
    m_commands.push_back(command);
    m_commands.back().sequence = static_cast<INT32>(m_commands.size());
    SetEvent(m_hEvent);
    Unlock();
}

void CP2PCommandQueue::PopOrWait(P2PCommand& command)
{
    Lock();
    if (!m_commands.empty()) {
        command = m_commands.front();
        m_commands.pop_front();
        Unlock();
        return;
    }
    memset(&command, 0, sizeof command);
    Unlock();
    WaitForSingleObject(m_hEvent, INFINITE);
}

void CP2PCommandQueue::Lock()
{
    EnterCriticalSection(&m_lock);
}

void CP2PCommandQueue::Unlock()
{
    LeaveCriticalSection(&m_lock);
}

size_t CP2PCommandQueue::Size()
{
    Lock();
    size_t n = m_commands.size();
    Unlock();
    return n;
}

void P2PQueueStatus(UINT64 channel, P2PChannelStatus* status)
{
    PushNew(P2P_CMD_STATUS, channel, status);
}

void P2PQueueChannelList()
{
    P2PCommand command;
    memset(&command, 0, sizeof command);
    command.code = P2P_CMD_CHANNEL_LIST;
    command.channel = 1;
    command.callback = AppendChannelToFile;
    command.capacity = nullptr;
    P2PBuildCommandQueue().Push(command);
}

void P2PQueueRemove(UINT64 channel)
{
    PushNew(P2P_CMD_REMOVE, channel, nullptr);
}

void P2PQueuePause(UINT64 channel)
{
    PushNew(P2P_CMD_PAUSE, channel, nullptr);
}

void P2PQueueResume(UINT64 channel)
{
    PushNew(P2P_CMD_RESUME, channel, nullptr);
}

void P2PQueueCode3(UINT64 channel)
{
    PushNew(P2P_CMD_CODE3, channel, nullptr);
}

void P2PQueueQuit()
{
    PushNew(P2P_CMD_QUIT, 0, nullptr);
}

void P2PQueueDetail(UINT64 channel)
{
    P2PCommand command;
    memset(&command, 0, sizeof command);
    command.code = P2P_CMD_DETAIL;
    command.channel = channel;
    CP2PCommandQueue& queue = P2PBuildCommandQueue();
    command.record = queue.DetailBuffer();
    command.capacity = queue.DetailCapacity();
    queue.Push(command);
}

void P2PQueueBuffer(UINT64 channel)
{
    PushNew(P2P_CMD_BUFFER, channel, nullptr);
}

void P2PQueueGlobal()
{
    PushNew(P2P_CMD_GLOBAL, 0, nullptr);
}

void P2PQueueFetchRC(UINT32 channelLow, UINT32 channelHigh)
{
    PushNew(P2P_CMD_FETCHRC, (static_cast<UINT64>(channelHigh) << 32) | channelLow, nullptr);
}

void P2PQueueFetchRCChannel(UINT64 channel)
{
    P2PQueueFetchRC(static_cast<UINT32>(channel), static_cast<UINT32>(channel >> 32));
}

void P2PStartWorker()
{
    // One worker per process: several would run the queue's commands out of order and write
    // the one status record at the same time.
    if (InterlockedCompareExchange(&g_workerStarted, 1, 0) != 0)
        return;
    // The worker never ends, so the module holding its code must stay loaded: this reference
    // is never given back.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&P2PWorkerThread), &self);
    g_workerQuit = false;
    CHandleOwner thread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, P2PWorkerThread, nullptr, 0, nullptr)));
    if (!thread)
        InterlockedExchange(&g_workerStarted, 0);
}

unsigned __stdcall P2PWorkerThread(void* argument)
{
    // A command still queued when the terminal was deleted must not start the engine again.
    P2PCreateNoTerminalOnThisThread();
    CP2PCommandQueue& queue = P2PBuildCommandQueue();
    P2PCommand command;
    for (;;) {
        queue.PopOrWait(command);
        P2PRunCommand(command);
        if (g_workerQuit)
            break;
    }
    InterlockedExchange(&g_workerStarted, 0);
    return 0;
}

void P2PRunCommand(const P2PCommand& command)
{
    CP2PCommandQueue& queue = P2PBuildCommandQueue();
    switch (command.code) {
    case P2P_CMD_QUIT:
        P2PQuit();
        g_workerQuit = true;
        break;
    case P2P_CMD_REMOVE:
        OnP2PRemoveResult(P2PRemove(command.channel), command.channel);
        break;
    case P2P_CMD_PAUSE:
        P2PPause(command.channel);
        break;
    case P2P_CMD_RESUME:
        P2PResume(command.channel);
        break;
    case P2P_CMD_STATUS: {
        // A status queued before the terminal was deleted is dropped.
        P2PChannelStatus* status = static_cast<P2PChannelStatus*>(command.record);
        if (!status || !CP2PTerminal::Exists())
            break;
        int result = P2PStatus(command.channel, status);
        OnP2PStatusResult(result, command.channel, status->speed);
        break;
    }
    case P2P_CMD_DETAIL: {
        P2PChannelDetail* records = static_cast<P2PChannelDetail*>(command.record);
        UINT32* capacity = static_cast<UINT32*>(command.capacity);
        if (!records || !capacity)
            break;
        // The queue's own room is whole again for every command, not what the last one used.
        if (capacity == queue.DetailCapacity())
            *capacity = CP2PCommandQueue::kDetailCapacity;
        int result = P2PDetail(command.channel, records, capacity);
        OnP2PDetailResult(result, command.channel, records, *capacity);
        break;
    }
    case P2P_CMD_BUFFER: {
        UINT64 first = 0, second = 0;
        int result = P2PBuffer(command.channel, &first, &second);
        OnP2PBufferResult(result, command.channel, first, second);
        break;
    }
    case P2P_CMD_GLOBAL: {
        UINT64 results[4] = {};
        OnP2PGlobalResult(P2PGlobal(results), results);
        break;
    }
    case P2P_CMD_CHANNEL_LIST:
        OnChannelListLoaded(P2PFetchChannelList(command.channel, command.callback, command.capacity));
        break;
    case P2P_CMD_FETCHRC: {
        *queue.FetchRCCapacity() = CP2PCommandQueue::kFetchRCCapacity;
        int result = P2PFetchRC(queue.FetchRCBuffer(), queue.FetchRCCapacity());
        OnP2PFetchRCResult(result, queue.FetchRCBuffer(), *queue.FetchRCCapacity());
        break;
    }
    default:
        break;
    }
}

int P2PFetchChannelList(UINT64 channel, P2PChannelCallback callback, void* capacity)
{
    return 0;
}

void OnP2PStatusResult(int result, UINT64 channel, UINT32 speed)
{
    P2PWithControl([&](IP2PControlLink* control) {
        if (!control || channel != control->GetCurrentChannel())
            return;
        HWND window = control->GetControlWindow();
        if (window && IsWindow(window))
            PostMessageW(window, WM_ENGINE_STATUS, static_cast<WPARAM>(speed >> 10), static_cast<LPARAM>(result));
    });
}

void OnChannelListLoaded(int result)
{
    P2PWithControl([&](IP2PControlLink* control) {
        if (control)
            control->FireNotifyChannelLoaded(result);
    });
}

void OnP2PRemoveResult(int, UINT64)
{
}

void OnP2PDetailResult(int, UINT64, const P2PChannelDetail*, UINT32)
{
}

void OnP2PBufferResult(int, UINT64, UINT64, UINT64)
{
}

void OnP2PGlobalResult(int, const UINT64*)
{
}

void OnP2PFetchRCResult(int, const P2PRunningChannel*, UINT32)
{
}

int AppendChannelToFile(const P2PChannelEntry& entry)
{
    char text[1024] = {};
    const char* format = entry.type == 1 ? "%s %d 1 " : entry.type == 2 ? "%s %d 2 " : "%s %d 3 ";
    snprintf(text, sizeof text, format, entry.name ? entry.name : "(null)",
             static_cast<int>(static_cast<UINT32>(entry.id)));
    CHandleOwner file(CreateFileW(L"tv.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        MessageBoxW(nullptr, L"Couldn't create the file!", nullptr, MB_OK);
        return 1;
    }
    SetFilePointer(file.Get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file.Get(), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    WriteFile(file.Get(), "\r\n", 2, &written, nullptr);
    return 1;
}
