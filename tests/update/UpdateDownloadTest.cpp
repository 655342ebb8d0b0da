// update.exe end to end: the update file list, the downloads and their faults.
#include "tests/update/UpdateFlow.h"

#include <gtest/gtest.h>

#include <functional>

using namespace updtest;

namespace {

bool HasBakCopy(const AppFolder& app)
{
    for (const CString& file : app.Files()) {
        if (file.GetLength() >= 4 && file.Right(4) == L"_bak")
            return true;
    }
    return false;
}

}  // namespace

TEST(UpdateDownload, HappyPathInstallsOnlyNewerFilesOnce)
{
    ServerCase server("happy");
    const std::string a = "new a\r\n", c = std::string("new c \0 with a zero", 19), bc = "blank name";
    server.Put("payload/a.txt", a);
    server.Put("payload/c.dat", c);
    server.Put("payload/b c.bin", bc);
    server.Put("payload/old.txt", "should not come");
    PrepareServer(server, {{"a.txt", "2.0", std::to_string(a.size()), "CURRENTDIR", "", server.Url("payload/a.txt")},
                           {"c.dat", "2.0", "", "currentdir", "sub\\deeper", server.Url("payload/c.dat")},
                           {"old.txt", "1.0", "", "CURRENTDIR", "", server.Url("payload/old.txt")},
                           {"a-copy.txt", "2.0", "", "CURRENTDIR", "", server.Url("payload/a.txt")},
                           {"b c.bin", "2.1", "", "CURRENTDIR", "", server.Url("payload/b%20c.bin")}});
    AppFolder app;
    app.Put(L"a.txt", "old a");
    app.Put(L"old.txt", "old old");
    FlowResult r = RunUpdate(app, server);
    ASSERT_TRUE(r.reachedChoice) << Describe(r);
    ASSERT_TRUE(r.box) << r.status.ToUtf8();
    EXPECT_EQ(CString(text::kUpdateOk), r.boxText);
    EXPECT_EQ(CString(text::kInfo), r.boxTitle);
    EXPECT_EQ(CString(L"Done 3, missing 0"), r.status);
    EXPECT_EQ(CString(text::kEnded), r.counter);
    EXPECT_EQ(2, r.totalBar);   // files finished when the last one started
    EXPECT_EQ(100, r.fileBar);  // the last file's whole length arrived
    EXPECT_TRUE(LogContains(r.log, L"Connecting main"));
    EXPECT_TRUE(LogContains(r.log, L"Fetching a.txt"));
    EXPECT_TRUE(LogContains(r.log, L"Fetching c.dat"));
    EXPECT_TRUE(LogContains(r.log, L"Fetching b c.bin"));
    EXPECT_EQ(0, r.exitCode);

    EXPECT_EQ(a, app.Get(L"a.txt"));
    EXPECT_EQ(c, app.Get(L"sub\\deeper\\c.dat"));
    EXPECT_EQ(bc, app.Get(L"b c.bin"));
    EXPECT_EQ("old old", app.Get(L"old.txt"));
    EXPECT_FALSE(app.Has(L"a-copy.txt"));
    EXPECT_FALSE(HasBakCopy(app));
    EXPECT_FALSE(app.Has(L"update\\a.txt"));
    EXPECT_EQ(CString(L"2.0"), app.IniValue(L"version", L"softwareversion"));
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file0"));
    EXPECT_EQ(1, server.CountRequests("/files.xml"));
    EXPECT_EQ(1, server.CountRequests("/payload/a.txt"));
    EXPECT_EQ(1, server.CountRequests("/payload/c.dat"));
    EXPECT_EQ(1, server.CountRequests("/payload/b%20c.bin"));
    EXPECT_EQ(0, server.CountRequests("/payload/old.txt"));
    ASSERT_TRUE(kvxtest::WaitFor([&] { return app.ClientStarts().size() == 1; }, 10000));
}

TEST(UpdateDownload, ListWithNoNewerFileStillRecordsTheVersion)
{
    ServerCase server("nonewer");
    server.Put("payload/x.txt", "x");
    PrepareServer(server, {{"x.txt", "1.0", "", "CURRENTDIR", "", server.Url("payload/x.txt")}});
    AppFolder app;
    FlowResult r = RunUpdate(app, server);
    ASSERT_TRUE(r.box);
    EXPECT_EQ(CString(L"Done 0, missing 0"), r.status);
    EXPECT_EQ(CString(L"2.0"), app.IniValue(L"version", L"softwareversion"));
    EXPECT_EQ(0, server.CountRequests("/payload/x.txt"));
}

struct FaultCase {
    const char* name;
    // Adjusts the second file of the list (two.txt) and the server before the run.
    std::function<void(const ServerCase&, ListEntry&)> setup;
    const wchar_t* failure;  // null: the update succeeds
    bool anyPayloadRequest;  // false: refused before anything was fetched
    std::string extraIni;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateDownloadFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UpdateDownloadFault, FailsWithoutInstallingOrSucceedsWhole)
{
    const FaultCase& c = GetParam();
    ServerCase server(c.name);
    const std::string one = "one, new", two = std::string(3000, 'T') + "two, new";
    server.Put("payload/one.txt", one);
    server.Put("payload/two.txt", two);
    ListEntry first = {"one.txt", "2.0", std::to_string(one.size()), "CURRENTDIR", "", server.Url("payload/one.txt")};
    ListEntry second = {"two.txt", "2.0", std::to_string(two.size()), "CURRENTDIR", "", server.Url("payload/two.txt")};
    c.setup(server, second);
    PrepareServer(server, {first, second});
    AppFolder app;
    app.Put(L"one.txt", "one, old");
    app.Put(L"two.txt", "two, old");
    std::vector<CString> before = app.Files();
    FlowResult r = RunUpdate(app, server, c.extraIni);
    ASSERT_TRUE(r.reachedChoice) << Describe(r);
    EXPECT_EQ(0, r.exitCode);
    if (!c.failure) {
        ASSERT_TRUE(r.box) << r.status.ToUtf8();
        EXPECT_EQ(one, app.Get(L"one.txt"));
        EXPECT_EQ(two, app.Get(L"two.txt"));
        EXPECT_EQ(CString(L"2.0"), app.IniValue(L"version", L"softwareversion"));
    } else {
        EXPECT_FALSE(r.box);
        EXPECT_TRUE(LogContains(r.log, c.failure)) << r.status.ToUtf8();
        EXPECT_EQ("one, old", app.Get(L"one.txt"));
        EXPECT_EQ("two, old", app.Get(L"two.txt"));
        EXPECT_EQ(CString(L"1.0"), app.IniValue(L"version", L"softwareversion"));
        int payload = server.CountRequests("/payload/one.txt") + server.CountRequests("/payload/two.txt");
        if (!c.anyPayloadRequest) {
            EXPECT_EQ(0, payload);
        }
        // Nothing was created outside the download folder.
        for (const CString& file : app.Files()) {
            bool known = std::find(before.begin(), before.end(), file) != before.end();
            known = known || file.Left(7) == L"update\\" || file == L"started.log" || file == L"update.ini" ||
                    file == L"languages\\language.xml";
            EXPECT_TRUE(known) << file.ToUtf8();
        }
        EXPECT_FALSE(kvxtest::FileExists(app.Path() + L"\\..\\escape.txt"));
        EXPECT_FALSE(kvxtest::FileExists(app.Path() + L"\\..\\..\\escape.txt"));
    }
    EXPECT_FALSE(HasBakCopy(app));
}

void Fault(const ServerCase& s, const char* json)
{
    s.Fault("payload/two.txt", json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateDownloadFault,
    ::testing::Values(
        FaultCase{"truncated", [](auto& s, auto&) { Fault(s, "{\"truncate\": 100}"); }, text::kFailed, true},
        FaultCase{"missing", [](auto& s, auto& e) { e.url = s.Url("payload/nothere.txt"); }, text::kFailed, true},
        FaultCase{"reason200", [](auto& s, auto&) { Fault(s, "{\"status_line\": \"HTTP/1.1 404 Not 200\"}"); },
                  text::kFailed, true},
        FaultCase{"longer", [](auto& s, auto& e) { Fault(s, "{\"extra\": 10}"); e.length = ""; }, text::kFailed, true},
        FaultCase{"shortlength", [](auto& s, auto& e) { Fault(s, "{\"length\": 10, \"extra\": 0}"); e.length = ""; },
                  text::kFailed, true},
        FaultCase{"sizemismatch", [](auto&, auto& e) { e.length = "3009"; }, text::kFailed, true},
        FaultCase{"stalled", [](auto& s, auto&) { Fault(s, "{\"stall_after\": 7}"); }, text::kFailed, true,
                  "[http]\r\ntimeout=1500\r\n"},
        FaultCase{"headerpieces", [](auto& s, auto&) { Fault(s, "{\"split\": [1, 12, 30], \"split_ms\": 100}"); },
                  nullptr, true},
        FaultCase{"bigheader", [](auto& s, auto&) { Fault(s, "{\"big_header\": 20000}"); }, nullptr, true},
        FaultCase{"chunked", [](auto& s, auto&) { Fault(s, "{\"chunked\": 7}"); }, nullptr, true},
        FaultCase{"nolength", [](auto& s, auto&) { Fault(s, "{\"no_length\": true}"); }, nullptr, true},
        FaultCase{"dotdotname", [](auto&, auto& e) { e.fileName = "..\\escape.txt"; }, text::kFailed, false},
        FaultCase{"drivename", [](auto&, auto& e) { e.fileName = "C:escape.txt"; }, text::kFailed, false},
        FaultCase{"devicename", [](auto&, auto& e) { e.fileName = "NUL.txt"; }, text::kFailed, false},
        FaultCase{"wildcard", [](auto&, auto& e) { e.fileName = "two?.txt"; }, text::kFailed, false},
        FaultCase{"dotdotfolder", [](auto&, auto& e) { e.localPath = "sub\\..\\.."; }, text::kFailed, false},
        FaultCase{"absfolder", [](auto&, auto& e) { e.localPath = "C:\\escape"; }, text::kFailed, false},
        FaultCase{"rootfolder", [](auto&, auto& e) { e.localPath = "\\escape"; }, text::kFailed, false},
        FaultCase{"uncfolder", [](auto&, auto& e) { e.localPath = "\\\\127.0.0.1\\share"; }, text::kFailed, false},
        FaultCase{"escapedslash", [](auto& s, auto& e) { e.url = s.Url("payload/..%2F..%2Fescape.txt"); },
                  text::kFailed, false},
        FaultCase{"escapedbackslash", [](auto& s, auto& e) { e.url = s.Url("payload/..%5Cescape.txt"); },
                  text::kFailed, false},
        FaultCase{"escapeddots", [](auto& s, auto& e) { e.url = s.Url("payload/%2e%2e"); }, text::kFailed, false},
        FaultCase{"escapeddevice", [](auto& s, auto& e) { e.url = s.Url("payload/C%4fM1"); }, text::kFailed, false},
        FaultCase{"diskspace", [](auto&, auto& e) { e.length = "1000000000000000000"; }, text::kNeedSpace, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(UpdateDownload, ListWithDocumentTypeIsRefusedUnresolved)
{
    ServerCase server("doctype");
    server.Put("payload/one.txt", "one, new");
    server.Put("entity.txt", "<File><FileName>one.txt</FileName><ProductVersion>2.0</ProductVersion>"
                             "<URL>" + server.Url("payload/one.txt") + "</URL></File>");
    server.Put("version.xml", VersionXml("2.0"));
    server.Put("servers.xml", ServerListXml({{"main", server.Url("files.xml")}}));
    server.Put("files.xml", "<?xml version=\"1.0\"?>\r\n<!DOCTYPE UpdateFiles [ <!ENTITY more SYSTEM \"" +
                                server.Url("entity.txt") + "\"> ]>\r\n<UpdateFiles>&more;</UpdateFiles>\r\n");
    AppFolder app;
    app.Put(L"one.txt", "one, old");
    FlowResult r = RunUpdate(app, server);
    ASSERT_TRUE(r.reachedChoice) << Describe(r);
    EXPECT_FALSE(r.box);
    EXPECT_TRUE(LogContains(r.log, text::kFailed));
    EXPECT_EQ(0, server.CountRequests("/entity.txt"));
    EXPECT_EQ(0, server.CountRequests("/payload/one.txt"));
    EXPECT_EQ("one, old", app.Get(L"one.txt"));
    EXPECT_EQ(CString(L"1.0"), app.IniValue(L"version", L"softwareversion"));
}

// Each file's log line names that file, whatever the dialog is doing while the download thread
// goes on: a first file of 30 KB, then small ones served at once. The names sort as they come,
// so the sorted log keeps their order also within one second.
TEST(UpdateDownload, EachFileLineNamesItsOwnFileInOrder)
{
    ServerCase server("names");
    std::vector<ListEntry> files;
    std::vector<CString> expected;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        const std::string bytes = i == 0 ? std::string(30 * 1024, 'a') : name;
        server.Put("payload/" + name, bytes);
        files.push_back({name, "2.0", std::to_string(bytes.size()), "CURRENTDIR", "", server.Url("payload/" + name)});
        expected.push_back(CString(L"Fetching ") + CString::FromUtf8(name.c_str()));
    }
    PrepareServer(server, files);
    AppFolder app;
    FlowResult r = RunUpdate(app, server);
    ASSERT_TRUE(r.reachedChoice) << Describe(r);
    ASSERT_TRUE(r.box) << r.status.ToUtf8();
    std::vector<CString> fetched;
    for (const CString& line : r.log) {
        if (line.GetLength() > 9 && line.Mid(9).Left(9) == L"Fetching ")
            fetched.push_back(line.Mid(9));
    }
    EXPECT_EQ(expected, fetched);
    EXPECT_EQ(0, r.exitCode);
}
