// The script that kvxhost runs: one command per line or between ';' (outside quotes).
//
//   create <progid|{clsid}> [width height]   create the control and activate it in place
//   controlbar                               MediaSetControlHandle(<the control-bar window>)
//   call <Method> [args...]                  late-bound call by name
//   callid <dispid> [args...]                call by DISPID
//   put <Property> <value>                   property put by name
//   expect <text>                            the last call's result, as text, must be <text>
//   wait <ms>                                pump messages for ms milliseconds
//   waitevent <name|dispid> <ms>             wait for an event not yet waited for
//   waittext <part> <ms>                     wait for a control-bar text containing part
//   waitfile <path> <ms>                     wait until a file exists
//   destroyontext <part> <ms>                wait for a control-bar text containing part and
//                                            tear the control down in the handler of that text
//   destroyatbox <ms>                        wait for a message box of this thread; a timer that
//                                            the box's own message loop runs tears the control
//                                            down, then closes the box
//   size <width> <height>                    resize the container window
//   screenshot <file.bmp> [screen]           the host window's client area as a BMP file
//   destroy                                  tear the control down
//   echo <words...>
//   quit [code]
//   # comment
//
// Arguments: "text" (a doubled "" is one quote) or a bare word is a string; a decimal or 0x
// number is a long; ui4:N, i8:N, ui8:N, bool:0|1 and str:text give other types.
//
// Owned by the program's main thread; everything runs there.
#pragma once

#include "tests/support/ControlHost.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvxhost {

// Log lines, UTF-8, to the standard output and optionally to a file, flushed line by line.
class CHostLog {
public:
    CHostLog() = default;
    ~CHostLog();
    CHostLog(const CHostLog&) = delete;
    CHostLog& operator=(const CHostLog&) = delete;
    bool OpenFile(const wchar_t* path);
    void Line(const std::wstring& text);

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Splits a script into commands, each a list of words (quotes removed, marked as quoted).
struct ScriptWord {
    std::wstring text;
    bool quoted = false;
};
using ScriptCommand = std::vector<ScriptWord>;
bool ParseScript(const std::wstring& script, std::vector<ScriptCommand>* commands, std::wstring* error);
// The VARIANT a script argument stands for.
HostVariant ScriptArgument(const ScriptWord& word);

class CHostScript {
public:
    explicit CHostScript(CHostLog& log);
    CHostScript(const CHostScript&) = delete;
    CHostScript& operator=(const CHostScript&) = delete;

    // Runs the commands in order; the process exit code (0, or 1 after a failed command, or
    // the code given to quit).
    int Run(const std::vector<ScriptCommand>& commands);

private:
    bool Execute(const ScriptCommand& command, bool* quit, int* quitCode);
    bool Call(const ScriptCommand& command, bool byId, bool put);
    bool WaitEvent(const std::wstring& which, DWORD ms);
    bool WaitText(const std::wstring& part, DWORD ms);
    bool WaitFile(const std::wstring& path, DWORD ms);
    bool DestroyOnText(const std::wstring& part, DWORD ms);
    bool DestroyAtBox(DWORD ms);
    static void CALLBACK BoxTimerProc(HWND, UINT, UINT_PTR, DWORD);
    void Pump(DWORD ms);
    void Fail(const std::wstring& text);
    std::wstring Describe(const HostEvent& event) const;

    CHostLog& m_log;
    CControlHost m_host;
    std::wstring m_lastResult;
    size_t m_eventsWaited = 0;
    std::wstring m_destroyOnText;  // armed by destroyontext
    bool m_destroyedInHandler = false;
    static CHostScript* s_boxWatcher;  // the script whose destroyatbox runs
};

}  // namespace kvxhost
