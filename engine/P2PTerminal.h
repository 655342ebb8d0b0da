// CP2PTerminal: the process's one client of the streaming engine program mox_release.exe.
//
// Creating it starts the engine program (hidden, no arguments, from the host executable's folder
// with that folder as working folder), reads the engine port and the request key from mox.conf
// in that folder, starts the engine worker thread once per process (P2PSetTerminalStartHook) and
// starts Winsock. The last
// release gives the engine program 2 s to end by itself, then terminates it, and ends Winsock.
//
// Threads: GetInstance, Acquire and Release may be called on any thread (one lock guards the
// process-wide pointer). A control obtains the terminal with Acquire when its window is created
// and gives it back with Release in its destructor; a terminal created by an engine request
// (GetInstance) before any control acquired it stays until a control acquires and releases it.
#pragma once

#include "engine/P2PRecords.h"
#include "framework/CString.h"

#include <windows.h>

#include <cstdio>

class CP2PTerminal {
public:
    // The process-wide terminal, created when there is none. Takes no reference.
    static CP2PTerminal* GetInstance();
    // The process-wide terminal with one more reference (created when there is none).
    static CP2PTerminal* Acquire();
    // Gives back a reference taken by Acquire; the last one deletes the terminal.
    static void Release(CP2PTerminal* terminal);
    // Whether a terminal exists now.
    static bool Exists();

    // One request/reply exchange with the engine: one TCP connection to 127.0.0.1 on the engine
    // port, the frame of P2PBuildFrame sent, the reply read until the engine closes the
    // connection. Returns reply bytes - 1, or -1 for any failure. Uses only process-wide
    // settings and holds Winsock for itself, so it is safe while another thread releases the
    // terminal.
    static int Exchange(const char* text, int length, char* reply);
    // The exchange's log: writes nothing, so that no request text, key or password is kept.
    static void Log(const char* text);

    // Copies the running channels of a fetch into the terminal's list (when a terminal exists).
    static void StoreRunningChannels(const P2PRunningChannel records[P2P_RUNNING_CHANNELS]);
    // The terminal's list of running channels.
    void RunningChannels(P2PRunningChannel records[P2P_RUNNING_CHANNELS]) const;

    const CString& HostFolder() const { return m_strHostFolder; }
    DWORD EngineProcessId() const { return m_engineProcess.dwProcessId; }

    CP2PTerminal(const CP2PTerminal&) = delete;
    CP2PTerminal& operator=(const CP2PTerminal&) = delete;

private:
    CP2PTerminal();
    ~CP2PTerminal();

    CString m_strEnginePath;
    CString m_strConfPath;
    CString m_strHostFolder;
    PROCESS_INFORMATION m_engineProcess;
    FILE* m_pLogFile;
    P2PRunningChannel m_runningChannels[P2P_RUNNING_CHANNELS];
    LONG m_refs;
};

// The engine's TCP port, written by each construction of the terminal.
extern volatile LONG g_enginePort;

// Run by every construction of a terminal after the engine program is started: the command
// queue installs its worker's start here while the module's globals are built, so that the
// terminal calls nothing of the queue by name.
typedef void (*P2PTerminalStartHook)();
void P2PSetTerminalStartHook(P2PTerminalStartHook hook);
