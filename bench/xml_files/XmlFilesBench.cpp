// Load of large files (UTF-8 and UTF-16LE, 10 MB) beside the platform's parsers, msxml3's DOM
// load and the xmllite reader over every node, the three figures side by side; then the
// language-text lookup as the control makes it at every status refresh, beside pugixml,
// tinyxml2 and a bare read (LanguageLookup.cpp; --lookup: that table alone). The platform
// parsers run in a child process each, with a time bound; a cell where one failed or was
// stopped reads "n/a" with the reason. The process pins itself to one processor.
// Prints the figures; run under Wine: scripts/with-wine.sh scripts/wine-run.sh .../xml_files_bench.exe
#include "bench/xml/PeerProcess.h"
#include "bench/xml_files/LanguageLookup.h"
#include "xml/XmlDocument.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include "bench/BenchClock.h"

namespace {

double Now()
{
    return BenchSeconds();
}

bool WriteBytes(const CString& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// A list of items of about the given size in UTF-16 units (utf8: in UTF-8 bytes).
std::wstring LargeDocument(size_t size, bool utf8)
{
    std::wstring text = L"<LIST>\r\n";
    size_t measured = 0;
    int n = 0;
    while (measured < size) {
        wchar_t line[160];
        swprintf(line, 160, L"<ITEM id=\"%d\" name=\"\u9891\u9053 %d\">caf\u00e9 &amp; \u64ad\u653e %d</ITEM>\r\n", n, n, n);
        text += line;
        measured += utf8 ? CString(line).ToUtf8().size() : wcslen(line);
        ++n;
    }
    text += L"</LIST>\r\n";
    return text;
}

// Best time of a few runs of load; a negative time when it failed.
template <typename LoadFn> double BestOf(int runs, LoadFn load)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        double start = Now();
        bool ok = load();
        double seconds = Now() - start;
        if (!ok)
            return -1.0;
        if (seconds < best)
            best = seconds;
    }
    return best;
}

void PrintRate(double megabytes, double seconds)
{
    if (seconds > 0)
        std::printf(" %8.1f MB/s %8.1f ms", megabytes / seconds, seconds * 1000.0);
    else
        std::printf(" %8s      %8s   ", "failed", "-");
}

void PrintPeer(double megabytes, const benchxml::PeerResult& result)
{
    if (result.ok && result.seconds > 0)
        std::printf(" %8.1f MB/s %8.1f ms", megabytes / result.seconds, result.seconds * 1000.0);
    else
        std::printf(" %-23s", "n/a (reason below)");
}

void TimeLoad(const wchar_t* label, const CString& path, double megabytes)
{
    int elements = 0;
    CString failure;
    double kvx = BestOf(5, [&] {
        CXmlDocument doc;
        bool ok = doc.Load(path);
        if (!ok)
            failure = doc.DescribeResult();
        elements = doc.GetElementCount() - 1;
        return ok;
    });
    const benchxml::PeerResult dom = benchxml::RunPeer(L"dom-file", path, 1);
    const benchxml::PeerResult lite = benchxml::RunPeer(L"lite-file", path, 5);
    std::printf("%-22ls %6.1f MB %8d", label, megabytes, elements);
    PrintRate(megabytes, kvx);
    PrintPeer(megabytes, dom);
    PrintPeer(megabytes, lite);
    std::printf("\n");
    if (!failure.IsEmpty())
        std::printf("  load failed: %ls\n", failure.GetString());
    for (const auto& peer : {std::make_pair("msxml3", &dom), std::make_pair("xmllite", &lite)}) {
        if (!peer.second->ok)
            std::printf("  %s n/a: %s\n", peer.first, peer.second->reason.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int peerExit = 0;
    if (benchxml::RunAsPeerIfAsked(&peerExit))
        return peerExit;
    bool lookupOnly = false;
    for (int i = 1; i < argc; ++i)
        lookupOnly = lookupOnly || std::string(argv[i]) == "--lookup";
    // Pinned to the lowest processor the process may use: the lookups are timed on one.
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        const DWORD_PTR one = process & (~process + 1);
        if (one != process && !SetProcessAffinityMask(GetCurrentProcess(), one)) {
            std::printf("could not pin the process to one processor (error %lu)\n", GetLastError());
            return 1;
        }
        std::printf("On one processor (number %d).\n", __builtin_ctzll(static_cast<unsigned long long>(one)));
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t tempPath[MAX_PATH];
    GetTempPathW(MAX_PATH, tempPath);
    CString dir;
    dir.Format(L"%skvx-xml-bench-%lu", tempPath, GetCurrentProcessId());
    CreateDirectoryW(dir, nullptr);

    if (!lookupOnly) {
        std::string utf8 = CString(LargeDocument(10u * 1024 * 1024, true).c_str()).ToUtf8();
        std::wstring large = LargeDocument(5u * 1024 * 1024, false);  // 10 MB as UTF-16
        CString utf8Path = dir + L"\\large-utf8.xml";
        CString utf16Path = dir + L"\\large-utf16.xml";
        WriteBytes(utf8Path, utf8);
        std::string utf16 = "\xFF\xFE";
        utf16.append(reinterpret_cast<const char*>(large.data()), large.size() * sizeof(wchar_t));
        WriteBytes(utf16Path, utf16);
        std::printf("Platform parsers: one child process per measurement, stopped after %lu s.\n",
                    static_cast<unsigned long>(benchxml::kPeerTimeoutMs / 1000));
        std::printf("%-22s %9s %8s %-23s %-23s %-23s\n", "file (best run)", "size", "elements", "  KVX Load",
                    "  msxml3 load (1 run)", "  xmllite read+nodes");
        TimeLoad(L"Load UTF-8 (no mark)", utf8Path, static_cast<double>(utf8.size()) / (1024.0 * 1024.0));
        TimeLoad(L"Load UTF-16LE (mark)", utf16Path, static_cast<double>(utf16.size()) / (1024.0 * 1024.0));
        DeleteFileW(utf8Path);
        DeleteFileW(utf16Path);
    }
    const bool right = RunLanguageLookupTable(dir);
    RemoveDirectoryW(dir);
    CoUninitialize();
    return right ? 0 : 1;
}
