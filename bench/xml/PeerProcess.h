// The platform parsers' measurements run in a child process of the benchmark, each with a
// time bound: a parser that never returns (Wine's xmllite loops on UTF-16 input larger than
// its first read) is stopped with its process, and its table cell reads "n/a" with the
// reason instead of holding up the table.
//
// The parent calls RunPeer(kind, file, runs); the benchmark program, started again as
// "<program> --peer <kind> <file> <runs>", runs PeerMain, which times the parser on the file
// and prints one line: "ok <best seconds>" or "fail <reason>".
#pragma once

#include "bench/xml/PlatformParsers.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace benchxml {

// Kinds of measurement: "dom-text" loadXML of a file of raw UTF-16LE units, "dom-file"
// msxml3 load of the file, "lite-bytes" xmllite over the file's bytes in a memory stream,
// "lite-file" xmllite over the file read whole inside the timing.
const DWORD kPeerTimeoutMs = 90000;

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE* Out() { Reset(); return &m_handle; }
    void Reset()
    {
        if (m_handle && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle;
};

struct PeerResult {
    bool ok = false;
    double seconds = 0;
    std::string reason;  // when not ok
};

inline bool ReadWholeFile(const wchar_t* path, std::string* bytes)
{
    OwnedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (file.Get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.Get(), &size) || size.QuadPart >= 0x7FFFFFFF)
        return false;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes->empty() ||
           (ReadFile(file.Get(), &(*bytes)[0], static_cast<DWORD>(bytes->size()), &read, nullptr) && read == bytes->size());
}

inline bool WriteWholeFile(const wchar_t* path, const void* data, size_t size)
{
    OwnedHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    return WriteFile(file.Get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// Child side; the arguments after "--peer".
inline int PeerMain(const wchar_t* kind, const wchar_t* path, int runs)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string bytes;
    const bool inMemory = !wcscmp(kind, L"dom-text") || !wcscmp(kind, L"lite-bytes");
    if (inMemory && !ReadWholeFile(path, &bytes)) {
        std::printf("fail cannot read the input file\n");
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double best = 1e30;
    std::string why;
    for (int run = 0; run < runs; ++run) {
        bool ok = false;
        QueryPerformanceCounter(&start);
        if (!wcscmp(kind, L"dom-text"))
            ok = DomLoadXml(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t), &why);
        else if (!wcscmp(kind, L"dom-file"))
            ok = DomLoadFile(path, &why);
        else if (!wcscmp(kind, L"lite-bytes"))
            ok = XmlLiteReadMemory(bytes.data(), bytes.size(), &why) >= 0;
        else if (!wcscmp(kind, L"lite-file"))
            ok = XmlLiteReadFile(path, &why) >= 0;
        else
            why = "unknown measurement";
        QueryPerformanceCounter(&end);
        if (!ok) {
            std::printf("fail %s\n", why.c_str());
            return 1;
        }
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        if (seconds < best)
            best = seconds;
    }
    std::printf("ok %.9f\n", best);
    CoUninitialize();
    return 0;
}

// The program's own entry: true when it was started as a peer, with *exitCode set.
inline bool RunAsPeerIfAsked(int* exitCode)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool peer = argv && argc == 5 && !wcscmp(argv[1], L"--peer");
    if (peer)
        *exitCode = PeerMain(argv[2], argv[3], _wtoi(argv[4]));
    LocalFree(argv);
    return peer;
}

inline PeerResult RunPeer(const wchar_t* kind, const wchar_t* path, int runs, DWORD timeoutMs = kPeerTimeoutMs)
{
    PeerResult result;
    wchar_t program[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, program, MAX_PATH)) {
        result.reason = "no program path";
        return result;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0) ||
        !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
        result.reason = "no pipe";
        return result;
    }
    wchar_t line[2 * MAX_PATH + 64];
    _snwprintf(line, sizeof line / sizeof line[0], L"\"%ls\" --peer %ls \"%ls\" %d", program, kind, path, runs);
    line[sizeof line / sizeof line[0] - 1] = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        result.reason = "cannot start the measurement";
        return result;
    }
    OwnedHandle process(info.hProcess), thread(info.hThread);
    writeEnd.Reset();
    if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
        // A parser that never returns cannot be stopped from inside its process.
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), INFINITE);
        char text[64];
        std::snprintf(text, sizeof text, "no result in %lu s, stopped", static_cast<unsigned long>(timeoutMs / 1000));
        result.reason = text;
        return result;
    }
    std::string output;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &read, nullptr) && read)
        output.append(buffer, read);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.compare(0, 3, "ok ") == 0) {
        result.ok = true;
        result.seconds = std::atof(output.c_str() + 3);
    } else if (output.compare(0, 5, "fail ") == 0) {
        result.reason = output.substr(5);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.Get(), &code);
        char text[64];
        std::snprintf(text, sizeof text, "ended with code 0x%08lX", static_cast<unsigned long>(code));
        result.reason = text;
    }
    return result;
}

}  // namespace benchxml
