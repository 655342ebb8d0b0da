// Encoding names to code pages: the layout of both hash tables, every name of the names file
// they are generated from, and the lookup rules around the tables.
#include "xml/XmlEncoding.h"
#include "xml/XmlNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

struct Entry {
    std::wstring name;
    int codePage;
};

// Parses one bucket string "LLCCCCCname..." into its entries.
bool ParseBucket(const wchar_t* bucket, std::vector<Entry>* entries)
{
    const wchar_t* p = bucket;
    while (*p) {
        for (int i = 0; i < 7; ++i) {
            if (p[i] < L'0' || p[i] > L'9')
                return false;
        }
        int length = (p[0] - L'0') * 10 + (p[1] - L'0');
        int page = 0;
        for (int i = 2; i < 7; ++i)
            page = page * 10 + (p[i] - L'0');
        std::wstring name(p + 7, p + 7 + length);
        if (static_cast<int>(name.size()) != length || name.find(L'\0') != std::wstring::npos)
            return false;
        entries->push_back({name, page});
        p += 7 + length;
    }
    return true;
}

void CheckLayout(const XmlEncodingNameTable& table, int buckets, int names)
{
    ASSERT_EQ(table.bucketCount, buckets);
    int total = 0;
    std::set<std::wstring> seen;
    for (int b = 0; b < table.bucketCount; ++b) {
        std::vector<Entry> entries;
        ASSERT_TRUE(ParseBucket(table.buckets[b], &entries)) << "bucket " << b;
        for (const Entry& e : entries) {
            EXPECT_EQ(HashName(e.name.c_str(), static_cast<unsigned>(buckets)), static_cast<unsigned>(b))
                << "entry in the wrong bucket";
            for (wchar_t ch : e.name)
                EXPECT_FALSE(ch >= L'A' && ch <= L'Z') << "names are stored in lower case";
            EXPECT_TRUE(seen.insert(e.name).second) << "name twice";
            EXPECT_EQ(LookupEncodingName(table, e.name.c_str()), e.codePage);
            ++total;
        }
    }
    EXPECT_EQ(total, names);
    EXPECT_EQ(table.nameCount, names);
}

TEST(EncodingNames, ControlTableLayout)
{
    CheckLayout(g_encodingNames, 155, 365);
}

TEST(EncodingNames, UpdateTableLayout)
{
    CheckLayout(g_updateEncodingNames, 150, 254);
}

// Every line of the names file: code page in each table ("-": the table lacks the name), and
// the same in upper case (except names that upper-case to the UTF-32 prefix).
TEST(EncodingNames, EveryNameOfTheNamesFile)
{
    std::FILE* file = _wfopen(L"" KVX_ENCODING_NAMES_FILE, L"rb");
    ASSERT_NE(file, nullptr) << KVX_ENCODING_NAMES_FILE;
    char line[256];
    int lines = 0;
    int inControl = 0;
    int inUpdate = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (line[0] == '#' || line[0] == '\n')
            continue;
        char control[16] = {};
        char update[16] = {};
        int used = 0;
        ASSERT_EQ(std::sscanf(line, "%15s %15s %n", control, update, &used), 2) << line;
        std::string rest(line + used);
        size_t open = rest.find('"');
        size_t close = rest.rfind('"');
        ASSERT_TRUE(open != std::string::npos && close > open) << line;
        std::wstring name(rest.begin() + static_cast<long>(open) + 1, rest.begin() + static_cast<long>(close));
        int pageControl = control[0] == '-' ? -1 : std::atoi(control);
        int pageUpdate = update[0] == '-' ? -1 : std::atoi(update);
        inControl += pageControl != -1;
        inUpdate += pageUpdate != -1;
        EXPECT_EQ(CodePageFromEncodingName(name.c_str(), XmlEdition::Current), pageControl) << line;
        EXPECT_EQ(CodePageFromEncodingName(name.c_str(), XmlEdition::Update), pageUpdate) << line;
        std::wstring upper = name;
        for (wchar_t& ch : upper)
            ch = (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - 32) : ch;
        if (upper.compare(0, 6, L"UTF-32") != 0) {
            EXPECT_EQ(CodePageFromEncodingName(upper.c_str(), XmlEdition::Current), pageControl) << line;
            EXPECT_EQ(CodePageFromEncodingName(upper.c_str(), XmlEdition::Update), pageUpdate) << line;
        }
        ++lines;
    }
    std::fclose(file);
    EXPECT_EQ(inControl, 365);
    EXPECT_EQ(inUpdate, 254);
    EXPECT_GE(lines, 365);
}

TEST(EncodingNames, Lookups)
{
    std::wstring name99(99, L'a');
    std::wstring name100(100, L'a');
    std::wstring utf32Long = L"UTF-32" + std::wstring(120, L'x');
    std::wstring latin1Long = L"latin1" + std::wstring(94, L' ');  // 100 units
    struct Case {
        const wchar_t* name;
        int control;
        int update;
    } cases[] = {
        {L"", 0, 0},
        {L"UTF-32", 65005, 65005},
        {L"UTF-32BE", 65005, 65005},
        {L"UTF-32XY", 65005, 65005},
        {utf32Long.c_str(), 65005, 65005},
        {L"utf-32", 12000, -1},
        {L"Utf-32", 12000, -1},
        {L"utf-32be", 12001, -1},
        {L"UTF-8", 65001, 65001},
        {L"utf-8", 65001, 65001},
        {L"utf8", 65001, -1},
        {L"latin1", 28591, 28591},
        {L"LATIN1", 28591, 28591},
        {L"shifft_jis", 932, -1},
        {L"Shift_JIS", 932, 932},
        {L"cp500", 775, 775},
        {L"csibm500", 775, -1},
        {L"ebcdic-cp-be", 775, -1},
        {L"cp1256 ", 1256, -1},
        {L"cp1256", 1256, 1256},
        {L"cp1256  ", -1, -1},
        {L"windows-1256", 1256, 1256},
        {L"euc-jp", 20932, 51932},
        {L"euc-kr", 51949, 949},
        {L"l5", 28599, 28595},
        {L"us", 20127, 1252},
        {L"iso-ir-6", 20127, 1252},
        {L"437", -1, 437},
        {L"ebcdic-cp-us", -1, 37},
        {L"x-ebcdic-japaneseandjapaneselatin", -1, 50939},
        {L"gb2312", 936, 936},
        {L"GB18030", 54936, -1},
        {L"utf-16", 1200, 1200},
        {L"utf-16be", 1201, -1},
        {L"unicodefffe", 1201, 1201},
        {L"no-such-encoding", -1, -1},
        {L"latin1\u00e9", -1, -1},
        {name99.c_str(), -1, -1},
        {name100.c_str(), -1, -1},
        {latin1Long.c_str(), -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageFromEncodingName(c.name, XmlEdition::Current), c.control) << "'" << CString(c.name).ToUtf8() << "'";
        EXPECT_EQ(CodePageFromEncodingName(c.name, XmlEdition::Update), c.update) << "'" << CString(c.name).ToUtf8() << "'";
    }
    EXPECT_EQ(CodePageFromEncodingName(nullptr, XmlEdition::Current), 0);
    // The public wrapper uses the build's default edition (the control's in this library).
    EXPECT_EQ(CXmlDocument::LookupCodePage(L"euc-kr"), 51949);
    EXPECT_EQ(CXmlDocument::LookupCodePage(CString(L"UTF-32LE")), 65005);
}

TEST(EncodingNames, PagesWithoutDefaultCharFlag)
{
    for (int page : {50220, 50221, 50222, 50225, 50227, 50229, 52936, 54936, 57002, 57006, 57011, 65000, 65001})
        EXPECT_TRUE(CodePageRejectsDefaultChar(page)) << page;
    for (int page : {0, 936, 1200, 1252, 50226, 50228, 57001, 57012, 65005})
        EXPECT_FALSE(CodePageRejectsDefaultChar(page)) << page;
}

}  // namespace
