#include "tests/update/WriteTrap.h"

#include "tests/support/TestSupport.h"

#include <map>

namespace updtest {

namespace {

const char* const kCalls[] = {"NtWriteFile", "NtSetInformationFile", "NtFlushBuffersFile"};
const DWORD kTrapFlag = 0x100;

struct Breakpoint {
    BYTE* address;
    BYTE original;
    const char* name;
};

bool PutByte(HANDLE process, BYTE* address, BYTE value)
{
    SIZE_T n = 0;
    bool ok = WriteProcessMemory(process, address, &value, 1, &n) && n == 1;
    FlushInstructionCache(process, address, 1);
    return ok;
}

CString FinalPath(HANDLE file)
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    return n > 0 && n < MAX_PATH * 2 ? CString(path) : CString();
}

// The first argument of the call whose first instruction the thread is stopped at.
HANDLE FirstArgument(HANDLE process, const CONTEXT& context)
{
#ifdef _WIN64
    (void)process;
    return reinterpret_cast<HANDLE>(context.Rcx);
#else
    DWORD value = 0;
    SIZE_T n = 0;
    ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<ULONG_PTR>(context.Esp + 4)), &value,
                      sizeof value, &n);
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
#endif
}

// Attaches this thread as the process's debugger without DebugActiveProcess's break-in thread.
// Wine makes that thread in the target by a call the target's own threads must run, and those
// are frozen while a debug event of theirs (a thread ending, say) waits for this debugger, so the
// attach can hang. The startup events (the process, its threads and modules) come as
// they do after DebugActiveProcess.
bool AttachWithoutBreakIn(DWORD processId)
{
    using Connect = LONG(NTAPI*)();
    using DebugObject = HANDLE(NTAPI*)();
    using Attach = LONG(NTAPI*)(HANDLE, HANDLE);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto connect = kvxtest::GetExport<Connect>(ntdll, "DbgUiConnectToDbg");
    auto object = kvxtest::GetExport<DebugObject>(ntdll, "DbgUiGetThreadDebugObject");
    auto attach = kvxtest::GetExport<Attach>(ntdll, "NtDebugActiveProcess");
    if (!connect || !object || !attach || connect() < 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (!process)
        return false;
    const bool attached = attach(process, object()) >= 0;
    CloseHandle(process);
    return attached;
}

void SetInstructionPointer(CONTEXT* context, BYTE* address)
{
#ifdef _WIN64
    context->Rip = reinterpret_cast<DWORD64>(address);
#else
    context->Eip = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(address));
#endif
}

}  // namespace

WriteTrap::WriteTrap(DWORD processId, const CString& folder, int killAt) : m_processId(processId), m_killAt(killAt)
{
    HANDLE dir = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir != INVALID_HANDLE_VALUE) {
        m_folder = FinalPath(dir);
        CloseHandle(dir);
    }
    m_thread = std::thread([this] { Run(); });
}

WriteTrap::~WriteTrap()
{
    m_stop = true;
    m_thread.join();
}

bool WriteTrap::WaitArmed(DWORD ms)
{
    kvxtest::WaitFor([&] { return m_armed || m_failed; }, ms);
    return m_armed;
}

std::vector<CString> WriteTrap::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

bool WriteTrap::InFolder(HANDLE process, HANDLE file, CString* path) const
{
    HANDLE mine = nullptr;
    if (!DuplicateHandle(process, file, GetCurrentProcess(), &mine, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    *path = FinalPath(mine);
    CloseHandle(mine);
    int slash = path->ReverseFind(L'\\');
    return !m_folder.IsEmpty() && slash > 0 && path->Left(slash).CompareNoCase(m_folder) == 0;
}

void WriteTrap::Run()
{
    if (m_folder.IsEmpty() || !AttachWithoutBreakIn(m_processId)) {
        m_failed = true;
        return;
    }
    DebugSetProcessKillOnExit(FALSE);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    std::vector<Breakpoint> breakpoints;
    std::map<DWORD, BYTE*> stepping;  // thread: breakpoint to put back after its one step
    HANDLE process = nullptr;
    bool ended = false;
    DWORD stopAt = 0;
    while (!ended) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 100)) {
            if (!m_stop)
                continue;
            if (process)
                TerminateProcess(process, 9);
            // Should the process's end never be reported, the trap lets go of it after a while
            // rather than hold the test.
            if (!stopAt)
                stopAt = GetTickCount() | 1;
            else if (GetTickCount() - stopAt > 20000) {
                DebugActiveProcessStop(m_processId);
                break;
            }
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            process = event.u.CreateProcessInfo.hProcess;
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            // ntdll lies at the same address in every process of the session.
            for (const char* name : kCalls) {
                BYTE* address = kvxtest::GetExport<BYTE*>(ntdll, name);
                BYTE theirs[16] = {};
                SIZE_T n = 0;
                if (!address || !ReadProcessMemory(process, address, theirs, sizeof theirs, &n) ||
                    memcmp(theirs, address, sizeof theirs) != 0 || !PutByte(process, address, 0xCC)) {
                    m_failed = true;
                    continue;
                }
                breakpoints.push_back({address, theirs[0], name});
            }
            if (!m_failed)
                m_armed = true;
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const Breakpoint* hit = nullptr;
            for (const Breakpoint& b : breakpoints) {
                if (record.ExceptionAddress == b.address)
                    hit = &b;
            }
            auto step = stepping.find(event.dwThreadId);
            HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_FULL;
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && hit && thread && GetThreadContext(thread, &context)) {
                CString path;
                if (InFolder(process, FirstArgument(process, context), &path)) {
                    {
                        std::lock_guard<std::mutex> hold(m_lock);
                        m_calls.push_back(CString::FromUtf8(hit->name) + L" " + path);
                    }
                    if (++m_hits == m_killAt) {
                        m_killed = true;
                        TerminateProcess(process, 9);
                    }
                }
                if (!m_killed) {
                    // Run the call's first instruction with the original byte, then set the trap again.
                    PutByte(process, hit->address, hit->original);
                    SetInstructionPointer(&context, hit->address);
                    context.EFlags |= kTrapFlag;
                    SetThreadContext(thread, &context);
                    stepping[event.dwThreadId] = hit->address;
                }
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && step != stepping.end()) {
                PutByte(process, step->second, 0xCC);
                stepping.erase(step);
                if (thread && GetThreadContext(thread, &context)) {
                    context.EFlags &= ~kTrapFlag;
                    SetThreadContext(thread, &context);
                }
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;  // the program's own
            }
            if (thread)
                CloseHandle(thread);
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            ended = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    m_ended = true;
}

}  // namespace updtest
