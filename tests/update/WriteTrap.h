// WriteTrap: stops a running program at each call that changes a file lying directly in one
// folder, as that program's debugger, and can end it there.
//
// The trap attaches to the process and sets breakpoints on the system's lowest file calls that
// change a file's contents or its name (NtWriteFile, NtSetInformationFile, NtFlushBuffersFile);
// each hit on a handle of a file in the folder counts once. With killAt n > 0, the process is
// terminated at the n-th such call, before the call runs, so a run stopped at n leaves the
// files as the first n-1 changes made them. The program's own code is not touched. Made and
// destroyed by one test thread; the debugger runs on a thread of its own until the process
// ends (the destructor ends a process that is still running).
#pragma once

#include "framework/CString.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace updtest {

class WriteTrap {
public:
    WriteTrap(DWORD processId, const CString& folder, int killAt);
    ~WriteTrap();
    WriteTrap(const WriteTrap&) = delete;
    WriteTrap& operator=(const WriteTrap&) = delete;

    // True once the breakpoints are set (false when attaching failed).
    bool WaitArmed(DWORD ms);
    int Hits() const { return m_hits; }
    bool Killed() const { return m_killed; }
    bool Ended() const { return m_ended; }
    // The file of each counted call, as "<call> <path>".
    std::vector<CString> Calls() const;

private:
    void Run();
    bool InFolder(HANDLE process, HANDLE file, CString* path) const;

    DWORD m_processId;
    CString m_folder;  // as GetFinalPathNameByHandleW gives it
    int m_killAt;
    std::atomic<int> m_hits{0};
    std::atomic<bool> m_armed{false}, m_failed{false}, m_killed{false}, m_ended{false}, m_stop{false};
    mutable std::mutex m_lock;
    std::vector<CString> m_calls;
    std::thread m_thread;
};

}  // namespace updtest
