// Parse time of CXmlDocument on generated documents held in memory as UTF-8 bytes, beside
// pugixml and tinyxml2 (compiled with the same compiler and flags from the sources that
// `scripts/setup.sh --bench-peers` fetches). Each parser goes from the bytes to a tree its
// caller can walk, in a new document object each time (made and destroyed outside the
// timing): for CXmlDocument that is the conversion to its UTF-16 text (the class's own
// converter, as Load uses it) and SetDocumentText, which takes that text over; pugixml's
// load_buffer and tinyxml2's Parse take the bytes as they are. Best of five rounds, the
// parsers taking turns in every round; a table of times and ratios with the process on all
// the processors it was given, then the same table with the process pinned to one of them
// (the peers use one thread, so only that table compares like with like; started pinned, for
// example by taskset, the bench prints that one table only). Memory: the element index's bytes
// per element, and the heap that each tree holds (text included) per element. Freshly
// allocated memory is part of every time: on some machines its first touch costs more than
// the parse itself. What the heap keeps from the previous round (small blocks) comes back
// mapped, as it would for a caller parsing one document after another.
//
// With --platform the older table follows: throughput beside the platform's parsers, msxml3's
// DOM loadXML (UTF-16 string) and the xmllite reader over every node (the text as UTF-8 bytes
// in a memory stream), each in a child process with a time bound; "n/a" marks a cell where one
// refused the (ill-formed) document, failed or was stopped, with the reason below the table.
#include "bench/xml/PeerProcess.h"
#include "xml/XmlDocument.h"
#include "xml/XmlElementTable.h"
#include "xml/XmlEncoding.h"

#ifdef KVX_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef KVX_BENCH_TINYXML2
#include <tinyxml2.h>
#endif

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include "bench/BenchClock.h"

// Heap held, counted for every allocation of the program (and pugixml's, through its hooks):
// a size header in front of each block.
namespace {
long long g_heapHeld = 0;

void* CountedAlloc(size_t size)
{
    void* block = std::malloc(size + 16);
    if (!block)
        return nullptr;
    *static_cast<size_t*>(block) = size;
    g_heapHeld += static_cast<long long>(size);
    return static_cast<char*>(block) + 16;
}

void CountedFree(void* p)
{
    if (!p)
        return;
    void* block = static_cast<char*>(p) - 16;
    g_heapHeld -= static_cast<long long>(*static_cast<size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(size_t size)
{
    void* p = CountedAlloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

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


// ---- The three shapes, as UTF-8 bytes ----

// Records: a root holding rows with two attributes and two child fields, one row a line.
std::string RecordBytes(size_t bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rows>\n";
    char line[256];
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(line, sizeof line,
                      "<row id=\"%d\" name=\"item %d\"><a>value %d</a><b>%d</b></row>\n", i, i, i * 7, i * 37);
        text += line;
    }
    text += "</rows>\n";
    return text;
}

// Text: long paragraphs with references (named, numeric, a few non-ASCII letters) and CDATA
// sections, a few inline elements.
std::string TextBytes(size_t bytes)
{
    std::string text = "<doc>\n";
    const std::string sentence = "Lorem ipsum dolor sit amet, consectetur &amp; adipiscing elit, sed do "
                                 "eiusmod tempor &lt;incididunt&gt; ut labore et dolore magna aliqua. ";
    const std::string other = "Caf\xC3\xA9 na\xC3\xAFve &#233;t&#xE9; &quot;quoted&quot; &apos;s text. ";
    while (text.size() < bytes) {
        text += "<p>";
        for (int i = 0; i < 8; ++i)
            text += sentence;
        text += other;
        text += "<![CDATA[raw <text> & more]]> and <b>bold</b> ";
        for (int i = 0; i < 4; ++i)
            text += sentence;
        text += "<![CDATA[if (a < b && c > d) { x = y; }]]></p>\n";
    }
    text += "</doc>\n";
    return text;
}

std::string NestedBytes(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<node>";
    text += "deepest";
    for (int i = 0; i < levels; ++i)
        text += "</node>";
    return text;
}

// ---- Parsers: bytes to a tree, timed; each keeps its tree until the next run ----

struct Run {
    bool ok = false;
    double seconds = 0;
    double textSeconds = 0;     // CXmlDocument, of seconds: making room for the UTF-16 text
    double convertSeconds = 0;  // the conversion into it
    int elements = 0;
    double heapBytes = 0;       // held by the tree after the run
    double indexBytes = 0;      // CXmlDocument: the element table
    std::string reason;         // when not ok
};

double Now()
{
    return BenchSeconds();
}

class Parser {
public:
    virtual ~Parser() = default;
    virtual const char* Name() const = 0;
    virtual Run Parse(const std::string& bytes) = 0;
    virtual void Drop() = 0;
};

class KvxParser : public Parser {
public:
    const char* Name() const override { return "CXmlDocument"; }
    Run Parse(const std::string& bytes) override
    {
        Run run;
        m_doc.reset(new CXmlDocument);
        const long long heapBefore = g_heapHeld;
        const double t0 = Now();
        CString text;
        {
            CXmlTextConverter converter(L"UTF-8", bytes.data(), static_cast<int>(bytes.size()));
            int units = converter.Convert(nullptr, L"UTF-16");
            const double ta = Now();
            wchar_t* buffer = text.GetBufferSetLength(units);
            const double tb = Now();
            units = converter.Convert(buffer);
            text.ReleaseBuffer(units);
            run.textSeconds = tb - ta;
            run.convertSeconds = (Now() - t0) - run.textSeconds;
        }
        m_doc->SetDocumentText(std::move(text));
        const double t2 = Now();
        run.ok = true;
        run.seconds = t2 - t0;
        run.elements = m_doc->GetElementCount() - 1;
        run.indexBytes = static_cast<double>(m_doc->GetElementCapacity()) * sizeof(XmlElementRecord);
        // The table's pages are not allocated with new: counted from the capacity.
        run.heapBytes = static_cast<double>(g_heapHeld - heapBefore) + run.indexBytes;
        return run;
    }
    void Drop() override { m_doc.reset(); }

private:
    std::unique_ptr<CXmlDocument> m_doc;
};

#ifdef KVX_BENCH_PUGIXML
int CountElements(pugi::xml_node node)
{
    int count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            count += 1 + CountElements(child);
    }
    return count;
}

class PugiParser : public Parser {
public:
    const char* Name() const override { return "pugixml"; }
    Run Parse(const std::string& bytes) override
    {
        Run run;
        m_doc.reset(new pugi::xml_document);
        const long long heapBefore = g_heapHeld;
        const double t0 = Now();
        pugi::xml_parse_result result =
            m_doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
        const double t1 = Now();
        run.seconds = t1 - t0;
        run.heapBytes = static_cast<double>(g_heapHeld - heapBefore);
        run.ok = static_cast<bool>(result);
        if (!run.ok) {
            run.reason = result.description();
            return run;
        }
        // Walked outside the timing, to check the tree.
        run.elements = CountElements(*m_doc);
        return run;
    }
    void Drop() override { m_doc.reset(); }

private:
    std::unique_ptr<pugi::xml_document> m_doc;
};
#endif

#ifdef KVX_BENCH_TINYXML2
int CountElements(const tinyxml2::XMLNode* node)
{
    int count = 0;
    for (const tinyxml2::XMLElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement())
        count += 1 + CountElements(e);
    return count;
}

class TinyParser : public Parser {
public:
    const char* Name() const override { return "tinyxml2"; }
    Run Parse(const std::string& bytes) override
    {
        Run run;
        m_doc.reset(new tinyxml2::XMLDocument);
        const long long heapBefore = g_heapHeld;
        const double t0 = Now();
        tinyxml2::XMLError error = m_doc->Parse(bytes.data(), bytes.size());
        const double t1 = Now();
        run.seconds = t1 - t0;
        run.heapBytes = static_cast<double>(g_heapHeld - heapBefore);
        run.ok = error == tinyxml2::XML_SUCCESS;
        if (!run.ok) {
            run.reason = std::string("refused: ") + tinyxml2::XMLDocument::ErrorIDToName(error);
            return run;
        }
        run.elements = CountElements(m_doc.get());
        return run;
    }
    void Drop() override { m_doc.reset(); }

private:
    std::unique_ptr<tinyxml2::XMLDocument> m_doc;
};
#endif

struct Best {
    Run best;
    bool any = false;
};

const int kRounds = 5;

void CompareShape(const char* name, const std::string& bytes, std::vector<Parser*>& parsers)
{
    std::vector<Best> best(parsers.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t p = 0; p < parsers.size(); ++p) {
            Run run = parsers[p]->Parse(bytes);
            parsers[p]->Drop();
            Best& b = best[p];
            if (!run.ok) {
                if (!b.any)
                    b.best = run;
                continue;
            }
            if (!b.any || !b.best.ok || run.seconds < b.best.seconds)
                b.best = run;
            b.any = true;
        }
    }
    const double mb = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    const Run& kvx = best[0].best;
    std::printf("%-22s %7.2f %9d", name, mb, kvx.elements);
    std::printf(" %9.2f %7.2f %7.2f %7.2f %6.1f %6.1f", kvx.seconds * 1000.0, kvx.textSeconds * 1000.0,
                kvx.convertSeconds * 1000.0, (kvx.seconds - kvx.textSeconds - kvx.convertSeconds) * 1000.0,
                kvx.elements ? kvx.indexBytes / kvx.elements : 0.0, kvx.elements ? kvx.heapBytes / kvx.elements : 0.0);
    std::vector<std::string> notes;
    for (size_t p = 1; p < parsers.size(); ++p) {
        const Run& r = best[p].best;
        if (!r.ok) {
            std::printf(" | %9s %6s %6s", "n/a", "-", "-");
            notes.push_back(std::string(parsers[p]->Name()) + ": " + r.reason);
            continue;
        }
        std::printf(" | %9.2f %6.2f %6.1f", r.seconds * 1000.0, kvx.seconds / r.seconds,
                    r.elements ? r.heapBytes / r.elements : 0.0);
        if (r.elements != kvx.elements)
            notes.push_back(std::string(parsers[p]->Name()) + ": " + std::to_string(r.elements) + " elements");
    }
    std::printf("\n");
    for (const std::string& note : notes)
        std::printf("%-22s   %s\n", "", note.c_str());
    std::fflush(stdout);
}

void PeerTable(const char* processors)
{
    std::printf("%s\n", processors);
    KvxParser kvx;
    std::vector<Parser*> parsers{&kvx};
    std::string header = "CXmlDocument";
#ifdef KVX_BENCH_PUGIXML
    pugi::set_memory_management_functions(CountedAlloc, CountedFree);
    PugiParser pugi;
    parsers.push_back(&pugi);
    std::printf("pugixml: %s (load_buffer, parse_default, UTF-8)\n", KVX_BENCH_PUGIXML);
#else
    std::printf("pugixml: not built (run scripts/setup.sh --bench-peers, then configure again)\n");
#endif
#ifdef KVX_BENCH_TINYXML2
    TinyParser tiny;
    parsers.push_back(&tiny);
    std::printf("tinyxml2: %s (XMLDocument::Parse)\n", KVX_BENCH_TINYXML2);
#else
    std::printf("tinyxml2: not built (run scripts/setup.sh --bench-peers, then configure again)\n");
#endif
    std::printf("UTF-8 bytes in memory to a tree; best of %d rounds, the parsers taking turns; ms. "
                "CXmlDocument's time (KVX) = room for its UTF-16 text (text) + conversion + parse; "
                "ratio = CXmlDocument / peer; bytes per element: idx the element index, heap all the tree holds.\n",
                kRounds);
    std::printf("%-22s %7s %9s %9s %7s %7s %7s %6s %6s", "document", "MB", "elements", "KVX ms", "text", "convert",
                "parse", "idx", "heap");
    for (size_t p = 1; p < parsers.size(); ++p)
        std::printf(" | %9s %6s %6s", parsers[p]->Name(), "ratio", "heap");
    std::printf("\n");
    CompareShape("records 20 MB", RecordBytes(20u << 20), parsers);
    CompareShape("text 20 MB", TextBytes(20u << 20), parsers);
    CompareShape("10,000 nested levels", NestedBytes(10000), parsers);
}

void PlatformTable()
{
    wchar_t tempPath[MAX_PATH];
    GetTempPathW(MAX_PATH, tempPath);
    g_dir.Format(L"%skvx-xml-parse-bench-%lu", tempPath, GetCurrentProcessId());
    CreateDirectoryW(g_dir, nullptr);
    std::printf("Platform parsers: one child process per measurement, stopped after %lu s.\n",
                static_cast<unsigned long>(benchxml::kPeerTimeoutMs / 1000));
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
}

}  // namespace

int main(int argc, char** argv)
{
    int peerExit = 0;
    if (benchxml::RunAsPeerIfAsked(&peerExit))
        return peerExit;
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || !process)
        process = 1;
    const int given = __builtin_popcountll(static_cast<unsigned long long>(process));
    char line[128];
    if (given > 1) {
        std::snprintf(line, sizeof line, "== on all %d processors of the process ==", given);
        PeerTable(line);
    }
    // Pinned to the lowest processor the process may use.
    const DWORD_PTR one = process & (~process + 1);
    if (given > 1 && !SetProcessAffinityMask(GetCurrentProcess(), one)) {
        std::printf("could not pin the process to one processor (error %lu)\n", GetLastError());
        return 1;
    }
    std::snprintf(line, sizeof line, "== on one processor (number %d) ==", __builtin_ctzll(static_cast<unsigned long long>(one)));
    PeerTable(line);
    bool platform = false;
    for (int i = 1; i < argc; ++i)
        platform = platform || std::string(argv[i]) == "--platform";
    if (platform)
        PlatformTable();
    return 0;
}
