// The language-text lookup as the control makes it at every status refresh: the file loaded
// anew, the key's element found below the first element, its text taken as UTF-16
// (ReadLanguageText). Beside it pugixml (load_file, child, child_value, the text converted to
// UTF-16) and tinyxml2 (LoadFile, FirstChildElement, GetText, converted; it reads no UTF-16
// file), compiled from the sources that `scripts/setup.sh --bench-peers` fetches, and a bare
// CreateFileW, ReadFile and CloseHandle of the whole file as the floor. Four generated files,
// the key looked up near the end of each; best of five rounds of 2000 lookups, the lookups
// taking turns in every round, on one processor (the caller pins the process). Every text a
// lookup gives is compared with the one written into the file.
#include "bench/xml_files/LanguageLookup.h"

#include "bench/BenchClock.h"
#include "control/KVXText.h"
#include "xml/XmlDocument.h"
#include "xml/XmlTextFile.h"

#ifdef KVX_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef KVX_BENCH_TINYXML2
#include <tinyxml2.h>
#endif

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

const int kRounds = 5;
const int kLookups = 2000;
const wchar_t kKey[] = L"STATUS_CHANNEL_PLAYING";
const char kKeyA[] = "STATUS_CHANNEL_PLAYING";
const wchar_t kText[] = L"\u6b63\u5728\u64ad\u653e %s \u4e0b\u8f7d\u901f\u5ea6 %dKB/s";

struct LanguageFile {
    const char* label;
    size_t bytes;  // about, in UTF-8
    int keys;
    bool utf16;
    CString path;
    size_t size = 0;  // as written
};

// A language file of keys child elements of LANGUAGE, of about the given size in UTF-8: each
// text a few Chinese characters and a pattern, padded with ASCII words to the size. The key
// looked up is the third from the end.
std::wstring LanguageDocument(size_t bytes, int keys, bool utf16)
{
    auto line = [](int i, const std::wstring& padding) {
        wchar_t text[160];
        if (i < 0)  // the key looked up, its text as it stands
            return std::wstring(L"  <") + kKey + L">" + kText + L"</" + kKey + L">\r\n";
        swprintf(text, 160, L"  <STATUS_TEXT_%03d>\u72b6\u6001\u6587\u5b57 %d: %%d%%%%", i, i);
        std::wstring s = text;
        swprintf(text, 160, L"</STATUS_TEXT_%03d>\r\n", i);
        return s + padding + text;
    };
    const std::wstring head = utf16 ? L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<LANGUAGE>\r\n"
                                    : L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LANGUAGE>\r\n";
    const std::wstring tail = L"</LANGUAGE>\r\n";
    auto build = [&](size_t pad) {
        std::wstring doc = head;
        const std::wstring words = L" and some more words of the text";
        for (int i = 0; i < keys; ++i) {
            std::wstring padding;
            // The padding spread evenly over the keys.
            size_t share = pad * static_cast<size_t>(i + 1) / static_cast<size_t>(keys) -
                           pad * static_cast<size_t>(i) / static_cast<size_t>(keys);
            while (padding.size() < share)
                padding += words;
            padding.resize(share);
            doc += line(i == keys - 3 ? -1 : i, padding);
        }
        return doc + tail;
    };
    const size_t bare = CString(build(0).c_str()).ToUtf8().size();
    return build(bytes > bare ? bytes - bare : 0);
}

bool WriteLanguageFile(LanguageFile& file, const CString& dir, int n)
{
    const std::wstring doc = LanguageDocument(file.bytes, file.keys, file.utf16);
    std::string bytes;
    if (file.utf16) {
        bytes = "\xFF\xFE";
        bytes.append(reinterpret_cast<const char*>(doc.data()), doc.size() * sizeof(wchar_t));
    } else {
        bytes = "\xEF\xBB\xBF" + CString(doc.c_str()).ToUtf8();
    }
    file.path.Format(L"%s\\language-%d.xml", dir.GetString(), n);
    file.size = bytes.size();
    HANDLE h = CreateFileW(file.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

#if defined(KVX_BENCH_PUGIXML) || defined(KVX_BENCH_TINYXML2)
CString FromUtf8(const char* text)
{
    return text ? CString::FromUtf8(text) : CString();
}
#endif

// One way of looking the key up; the text it gives, or a CString holding "?" when it cannot
// read the file at all.
class Lookup {
public:
    virtual ~Lookup() = default;
    virtual const char* Name() const = 0;
    virtual bool Reads(const LanguageFile&) const { return true; }
    virtual CString Text(const LanguageFile& file) = 0;
};

class KvxLookup : public Lookup {
public:
    const char* Name() const override { return "CXmlDocument"; }
    CString Text(const LanguageFile& file) override { return ReadLanguageText(file.path, kKey); }
};

#ifdef KVX_BENCH_PUGIXML
class PugiLookup : public Lookup {
public:
    const char* Name() const override { return "pugixml"; }
    CString Text(const LanguageFile& file) override
    {
        pugi::xml_document doc;
        if (!doc.load_file(file.path.GetString()))
            return CString();
        return FromUtf8(doc.document_element().child(kKeyA).child_value());
    }
};
#endif

#ifdef KVX_BENCH_TINYXML2
class TinyLookup : public Lookup {
public:
    const char* Name() const override { return "tinyxml2"; }
    bool Reads(const LanguageFile& file) const override { return !file.utf16; }
    CString Text(const LanguageFile& file) override
    {
        tinyxml2::XMLDocument doc;
        if (doc.LoadFile(file.path.ToAnsi().c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
            return CString();
        const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(kKeyA);
        return e ? FromUtf8(e->GetText()) : CString();
    }
};
#endif

// The floor: the file read whole, nothing parsed; its text is the expected one when the read
// gave the whole file.
class BareRead : public Lookup {
public:
    const char* Name() const override { return "bare read"; }
    CString Text(const LanguageFile& file) override
    {
        static char buffer[1 << 17];
        HANDLE h = CreateFileW(file.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return CString();
        DWORD read = 0;
        const BOOL ok = ReadFile(h, buffer, sizeof buffer, &read, nullptr);
        CloseHandle(h);
        return ok && read == file.size ? CString(kText) : CString();
    }
};

struct Cell {
    double best = 1e30;
    int wrong = 0;
};

// The steps of one lookup as ReadLanguageText makes them, through Load's own calls: the
// file's open (length and probe), reading the rest with its conversion, the close, the parse
// and the find with the text. Microseconds per lookup, best round of each step.
void PrintSteps(const LanguageFile& file)
{
    const char* names[] = {"open", "read+convert", "close", "parse", "find+text"};
    const int kSteps = 5;
    double best[kSteps];
    for (double& b : best)
        b = 1e30;
    double bestWhole = 1e30;
    int wrong = 0;
    for (int round = 0; round < kRounds; ++round) {
        double sum[kSteps] = {};
        for (int i = 0; i < kLookups; ++i) {
            double t[kSteps + 1];
            t[0] = BenchSeconds();
            CString result;
            uint32_t flags = XML_DOC_READ_FILE;
            CXmlTextFile* f = new CXmlTextFile(flags);
            f->Open(file.path);
            result = f->GetResultText();
            t[1] = BenchSeconds();
            CString text;
            f->SetBlockBytes(f->GetFileLength() - f->GetFilePosition());
            f->ReadText(text);
            t[2] = BenchSeconds();
            f->Close();
            result += f->GetResultText();
            delete f;
            t[3] = BenchSeconds();
            CXmlDocument* doc = new CXmlDocument;
            doc->SetDocumentText(std::move(text));
            t[4] = BenchSeconds();
            if (!doc->FindChildElement(kKey) || doc->GetChildText() != kText)
                ++wrong;
            delete doc;
            t[5] = BenchSeconds();
            for (int s = 0; s < kSteps; ++s)
                sum[s] += t[s + 1] - t[s];
        }
        for (int s = 0; s < kSteps; ++s) {
            if (sum[s] < best[s])
                best[s] = sum[s];
        }
        const double start = BenchSeconds();
        for (int i = 0; i < kLookups; ++i)
            ReadLanguageText(file.path, kKey);
        const double whole = BenchSeconds() - start;
        if (whole < bestWhole)
            bestWhole = whole;
    }
    double total = 0;
    for (double b : best)
        total += b;
    std::printf("One lookup of %s (%zu bytes), step by step: %.2f us in all (ReadLanguageText %.2f us)%s\n",
                file.label, file.size, total / kLookups * 1e6, bestWhole / kLookups * 1e6,
                wrong ? ", WRONG TEXTS" : "");
    for (int s = 0; s < kSteps; ++s)
        std::printf("  %-14s %8.2f us %5.1f%%\n", names[s], best[s] / kLookups * 1e6, 100.0 * best[s] / total);
}

}  // namespace

bool RunLanguageLookupTable(const CString& dir)
{
    std::vector<LanguageFile> files = {
        {"2 KB, 40 keys, UTF-8", 2 * 1024, 40, false},
        {"10 KB, 150 keys, UTF-8", 10 * 1024, 150, false},
        {"30 KB, 400 keys, UTF-8", 30 * 1024, 400, false},
        {"10 KB as UTF-16LE", 10 * 1024, 150, true},
    };
    for (size_t i = 0; i < files.size(); ++i) {
        if (!WriteLanguageFile(files[i], dir, static_cast<int>(i))) {
            std::printf("could not write %ls\n", files[i].path.GetString());
            return false;
        }
    }
    KvxLookup kvx;
    std::vector<Lookup*> lookups{&kvx};
#ifdef KVX_BENCH_PUGIXML
    PugiLookup pugi;
    lookups.push_back(&pugi);
#endif
#ifdef KVX_BENCH_TINYXML2
    TinyLookup tiny;
    lookups.push_back(&tiny);
#endif
    BareRead bare;
    lookups.push_back(&bare);

    std::printf("Language lookup (load anew, find the key, its text as UTF-16); the key is the third from the "
                "end; best of %d rounds of %d lookups, taking turns; us per lookup.\n",
                kRounds, kLookups);
#ifndef KVX_BENCH_PUGIXML
    std::printf("pugixml: not built (run scripts/setup.sh --bench-peers, then configure again)\n");
#endif
#ifndef KVX_BENCH_TINYXML2
    std::printf("tinyxml2: not built (run scripts/setup.sh --bench-peers, then configure again)\n");
#endif
    std::printf("%-24s %7s", "language file (BOM)", "bytes");
    for (Lookup* l : lookups)
        std::printf(" %12s", l->Name());
    std::printf(" %18s\n", "CXmlDocument/pugi");
    bool right = true;
    for (const LanguageFile& file : files) {
        std::vector<Cell> cells(lookups.size());
        for (int round = 0; round < kRounds; ++round) {
            for (size_t l = 0; l < lookups.size(); ++l) {
                if (!lookups[l]->Reads(file))
                    continue;
                int wrong = 0;
                const double start = BenchSeconds();
                for (int i = 0; i < kLookups; ++i) {
                    if (lookups[l]->Text(file) != kText)
                        ++wrong;
                }
                const double seconds = BenchSeconds() - start;
                if (seconds < cells[l].best)
                    cells[l].best = seconds;
                cells[l].wrong += wrong;
            }
        }
        std::printf("%-24s %7zu", file.label, file.size);
        for (size_t l = 0; l < lookups.size(); ++l) {
            if (!lookups[l]->Reads(file))
                std::printf(" %12s", "n/a");
            else if (cells[l].wrong)
                std::printf(" %12s", "WRONG TEXT");
            else
                std::printf(" %12.2f", cells[l].best / kLookups * 1e6);
            right = right && cells[l].wrong == 0;
        }
#ifdef KVX_BENCH_PUGIXML
        std::printf(" %18.2f", cells[0].best / cells[1].best);
#endif
        std::printf("\n");
        std::fflush(stdout);
    }
#ifdef KVX_BENCH_TINYXML2
    std::printf("n/a: tinyxml2 reads no UTF-16 file.\n");
#endif
    for (const LanguageFile& file : files)
        PrintSteps(file);
    for (const LanguageFile& file : files)
        DeleteFileW(file.path);
    return right;
}
