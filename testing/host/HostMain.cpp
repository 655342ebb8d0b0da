// kvxhost: a host program for the player control. Runs a script of calls, waits and
// screenshots against one control and logs its events and control-bar messages.
//
//   kvxhost.exe [--log FILE] (--script FILE | SCRIPT...)
//
// The script's commands are listed in HostScript.h; the words after the options are joined
// with blanks into one script when no file is given.
#include "testing/host/HostScript.h"

#include <shellapi.h>

namespace {

bool ReadScriptFile(const wchar_t* path, std::wstring* text)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    // UTF-8, with or without a byte-order mark.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text->assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text->data(), n);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    kvxhost::CHostLog log;
    std::wstring script;
    bool haveScript = false;
    int i = 1;
    for (; argv && i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--log" && i + 1 < argc) {
            if (!log.OpenFile(argv[++i])) {
                log.Line(L"error: cannot write the log file");
                return 2;
            }
        } else if (arg == L"--script" && i + 1 < argc) {
            if (!ReadScriptFile(argv[++i], &script)) {
                log.Line(L"error: cannot read the script file");
                return 2;
            }
            haveScript = true;
        } else {
            break;
        }
    }
    for (; !haveScript && argv && i < argc; ++i)
        script += std::wstring(i > 1 ? L" " : L"") + argv[i];
    if (argv)
        LocalFree(argv);

    std::vector<kvxhost::ScriptCommand> commands;
    std::wstring error;
    if (!kvxhost::ParseScript(script, &commands, &error)) {
        log.Line(L"error: " + error);
        return 2;
    }
    if (commands.empty()) {
        log.Line(L"usage: kvxhost.exe [--log FILE] (--script FILE | SCRIPT...)");
        return 2;
    }
    kvxhost::CHostScript runner(log);
    return runner.Run(commands);
}
