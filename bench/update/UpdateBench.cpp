// Download throughput and peak memory of update.exe's downloader against a plain Winsock
// receive loop, in one Wine process per measurement:
//   update_bench downloader|plain|plain-1MiB URL OUTFILE
// "plain" receives as much at a time as the downloader, "plain-1MiB" 1 MiB; both write each
// receive with one WriteFile. Prints "<mode> <bytes> <seconds> <MiB/s> <peak working set bytes>".
#include <winsock2.h>

#include <psapi.h>

#include "update/HttpDownloader.h"

#include "framework/AfxParseURL.h"

#include <cstdio>
#include <string>
#include <vector>
#include "bench/BenchClock.h"

namespace {

double Now()
{
    return BenchSeconds();
}

// GET with a blocking socket, receives of receiveBytes straight into the file; the header is
// skipped.
long long PlainDownload(const CString& url, const CString& out, size_t receiveBytes)
{
    DWORD type = 0;
    CString server, object;
    WORD port = 0;
    AfxParseURL(url, type, server, object, port);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr(server.ToAnsi().c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    std::string request = "GET " + object.ToUtf8() + " HTTP/1.1\r\nConnection:close\r\nHost: " + server.ToAnsi() + "\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    HANDLE file = CreateFileW(out, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    std::vector<char> buffer(receiveBytes);
    std::string head;
    bool inBody = false;
    long long body = 0;
    for (;;) {
        int n = recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n <= 0)
            break;
        const char* p = buffer.data();
        size_t len = static_cast<size_t>(n);
        if (!inBody) {
            head.append(p, len);
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            inBody = true;
            p = head.data() + end + 4;
            len = head.size() - end - 4;
        }
        DWORD written = 0;
        if (len && (!WriteFile(file, p, static_cast<DWORD>(len), &written, nullptr) || written != len))
            return -1;
        body += static_cast<long long>(len);
    }
    CloseHandle(file);
    closesocket(s);
    return body;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: update_bench downloader|plain|plain-1MiB URL OUTFILE\n");
        return 2;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    CString mode(argv[1]), url(argv[2]), out(argv[3]);
    double start = Now();
    long long bytes = -1;
    if (mode == L"plain") {
        bytes = PlainDownload(url, out, CHttpDownloader::kReceiveBufferBytes);
    } else if (mode == L"plain-1MiB") {
        bytes = PlainDownload(url, out, 1 << 20);
    } else {
        CHttpDownloader downloader(url);
        downloader.SetLocalPath(out);
        downloader.SendRequest();
        if (downloader.Receive())
            bytes = downloader.GetBodyLength();
    }
    double seconds = Now() - start;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    printf("%ls %lld %.3f %.1f %llu\n", mode.GetString(), bytes, seconds, bytes / seconds / 1048576.0,
           static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    return bytes < 0 ? 1 : 0;
}
