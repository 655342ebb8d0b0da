// Parse throughput of CXmlDocument::SetDocumentText on generated documents held in memory,
// and the element index's bytes per element, beside the platform's parsers on the same text:
// msxml3's DOM loadXML (UTF-16 string) and the xmllite reader over every node (the text as
// UTF-8 bytes in a memory stream). All MB/s figures count the document's UTF-16 size, so a
// row compares one document. Prints one table row per document. The platform parsers run in
// a child process each, with a time bound; "n/a" marks a cell where one refused the
// (ill-formed) document, failed or was stopped, with the reason in the notes below the table.
#include "bench/xml/PeerProcess.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElementTable.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Record-style document: a root holding records with attributes and a few child fields.
std::wstring RecordDocument(size_t bytes)
{
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<records>\r\n";
    wchar_t line[256];
    for (int i = 0; text.size() * 2 < bytes; ++i) {
        _snwprintf(line, 256,
                   L"  <record id=\"%d\" kind='item'>\r\n    <name>Item %d &amp; more</name>\r\n"
                   L"    <url>http://example.invalid/files/%d.bin</url>\r\n    <size>%d</size>\r\n  </record>\r\n",
                   i, i, i, i * 37);
        text += line;
    }
    text += L"</records>\r\n";
    return text;
}

// Text-heavy document: long paragraphs with a few inline elements.
std::wstring TextDocument(size_t bytes)
{
    std::wstring text = L"<doc>";
    const std::wstring words = L"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
    while (text.size() * 2 < bytes) {
        text += L"<p>";
        for (int i = 0; i < 40; ++i)
            text += words;
        text += L"<b>bold</b> and <![CDATA[raw <text>]]></p>\n";
    }
    text += L"</doc>";
    return text;
}

// Deep nesting with as many end tags that close nothing.
std::wstring LoneEndTagDocument(int count)
{
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += L"<a>";
    for (int i = 0; i < count; ++i)
        text += L"</b>";
    return text;
}

std::wstring UnclosedDocument(int count)
{
    std::wstring text = L"<html><body>";
    for (int i = 0; i < count; ++i)
        text += L"<br>";
    text += L"</body></html>";
    return text;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency)
{
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string ToUtf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// Best time of a few runs of parse; a negative time when parse failed.
template <typename Parse> double BestOf(int runs, Parse parse)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        QueryPerformanceCounter(&start);
        bool ok = parse();
        QueryPerformanceCounter(&end);
        if (!ok)
            return -1.0;
        double s = Seconds(start, end, frequency);
        if (s < best)
            best = s;
    }
    return best;
}

std::vector<std::string> g_notes;
CString g_dir;

void PrintRate(double megabytes, double seconds)
{
    if (seconds > 0)
        std::printf(" %9.1f", megabytes / seconds);
    else
        std::printf(" %9s", "-");
}

void PrintPeer(const char* document, const char* peer, double megabytes, const benchxml::PeerResult& result)
{
    if (result.ok && result.seconds > 0) {
        std::printf(" %9.1f", megabytes / result.seconds);
        return;
    }
    std::printf(" %9s", "n/a");
    g_notes.push_back(std::string(document) + ", " + peer + ": " + result.reason);
}

void Measure(const char* name, const std::wstring& text)
{
    CXmlDocument doc;
    const int runs = text.size() > 8 * 1024 * 1024 ? 2 : 5;
    const double best = BestOf(runs, [&] {
        doc.SetDocumentText(text.c_str());
        return true;
    });
    const double megabytes = static_cast<double>(text.size() * sizeof(wchar_t)) / (1024.0 * 1024.0);
    const int elements = doc.GetElementCount() - 1;
    const double tableBytes = static_cast<double>(doc.GetElementCapacity()) * sizeof(XmlElementRecord);
    const double textBytes = static_cast<double>(text.size() * sizeof(wchar_t));
    doc.SetDocumentText(nullptr);
    // The peers read the same text from files, before their timing starts.
    const CString textPath = g_dir + L"\\text.utf16";
    const CString bytesPath = g_dir + L"\\text.utf8";
    const std::string utf8 = ToUtf8(text);
    benchxml::WriteWholeFile(textPath, text.data(), text.size() * sizeof(wchar_t));
    benchxml::WriteWholeFile(bytesPath, utf8.data(), utf8.size());
    const benchxml::PeerResult dom = benchxml::RunPeer(L"dom-text", textPath, runs);
    const benchxml::PeerResult lite = benchxml::RunPeer(L"lite-bytes", bytesPath, runs);
    DeleteFileW(textPath);
    DeleteFileW(bytesPath);
    std::printf("%-24s %9.2f %10d %10.2f %9.1f %9.1f", name, megabytes, elements, best * 1000.0,
                elements ? tableBytes / elements : 0.0, elements ? (tableBytes + textBytes) / elements : 0.0);
    PrintRate(megabytes, best);
    PrintPeer(name, "msxml3", megabytes, dom);
    PrintPeer(name, "xmllite", megabytes, lite);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main()
{
    int peerExit = 0;
    if (benchxml::RunAsPeerIfAsked(&peerExit))
        return peerExit;
    wchar_t tempPath[MAX_PATH];
    GetTempPathW(MAX_PATH, tempPath);
    g_dir.Format(L"%skvx-xml-parse-bench-%lu", tempPath, GetCurrentProcessId());
    CreateDirectoryW(g_dir, nullptr);
    std::printf("Platform parsers: one child process per measurement, stopped after %lu s.\n",
                static_cast<unsigned long>(benchxml::kPeerTimeoutMs / 1000));
    std::printf("pugixml, tinyxml2 and expat are left out: no outside XML parser is fetched or built here.\n");
    std::printf("%-24s %9s %10s %10s %9s %9s %9s %9s %9s\n", "document", "MB(UTF16)", "elements", "parse ms",
                "idx B/el", "all B/el", "KVX MB/s", "msxml3", "xmllite");
    Measure("records 1 MB", RecordDocument(1u << 20));
    Measure("records 10 MB", RecordDocument(10u << 20));
    Measure("records 50 MB", RecordDocument(50u << 20));
    Measure("text-heavy 10 MB", TextDocument(10u << 20));
    Measure("100,000 unclosed <br>", UnclosedDocument(100000));
    // Twice the chain: linear growth shows the children are passed up without rescans.
    Measure("200,000 unclosed <br>", UnclosedDocument(200000));
    Measure("400,000 unclosed <br>", UnclosedDocument(400000));
    Measure("50,000 open + lone ends", LoneEndTagDocument(50000));
    if (!g_notes.empty()) {
        std::printf("n/a:\n");
        for (const std::string& note : g_notes)
            std::printf("  %s\n", note.c_str());
    }
    RemoveDirectoryW(g_dir);
    return 0;
}
