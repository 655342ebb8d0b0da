// Parse throughput of CXmlDocument::SetDocumentText on generated documents held in memory,
// and the element index's bytes per element. Prints one table row per document.
#include "xml/XmlDocument.h"
#include "xml/XmlElementTable.h"

#include <windows.h>

#include <cstdio>
#include <string>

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

void Measure(const char* name, const std::wstring& text)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    CXmlDocument doc;
    double best = 1e30;
    const int runs = text.size() > 8 * 1024 * 1024 ? 2 : 5;
    for (int run = 0; run < runs; ++run) {
        QueryPerformanceCounter(&start);
        doc.SetDocumentText(text.c_str());
        QueryPerformanceCounter(&end);
        double s = Seconds(start, end, frequency);
        if (s < best)
            best = s;
    }
    const double megabytes = static_cast<double>(text.size() * sizeof(wchar_t)) / (1024.0 * 1024.0);
    const int elements = doc.GetElementCount() - 1;
    const double tableBytes = static_cast<double>(doc.GetElementCapacity()) * sizeof(XmlElementRecord);
    const double textBytes = static_cast<double>(text.size() * sizeof(wchar_t));
    std::printf("%-22s %9.2f %10d %10.2f %9.1f %9.1f %9.1f\n", name, megabytes, elements, best * 1000.0,
                megabytes / best, elements ? tableBytes / elements : 0.0,
                elements ? (tableBytes + textBytes) / elements : 0.0);
}

}  // namespace

int main()
{
    std::printf("%-22s %9s %10s %10s %9s %9s %9s\n", "document", "MB(UTF16)", "elements", "parse ms", "MB/s",
                "idx B/el", "all B/el");
    Measure("records 1 MB", RecordDocument(1u << 20));
    Measure("records 10 MB", RecordDocument(10u << 20));
    Measure("records 50 MB", RecordDocument(50u << 20));
    Measure("text-heavy 10 MB", TextDocument(10u << 20));
    Measure("100,000 unclosed <br>", UnclosedDocument(100000));
    // Twice the chain: linear growth shows the children are passed up without rescans.
    Measure("200,000 unclosed <br>", UnclosedDocument(200000));
    Measure("400,000 unclosed <br>", UnclosedDocument(400000));
    Measure("50,000 open + lone ends", LoneEndTagDocument(50000));
    return 0;
}
