// The progress of a download: the downloader's counts of 64 bits, as the dialog takes them, and
// a Cancel in the middle of a slow download, small or large.
#include <winsock2.h>

#include "tests/update/UpdateFlow.h"
#include "update/HttpDownloader.h"
#include "update/UpdateMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace updtest;

namespace {

const int64_t kGiB = int64_t(1) << 30;

struct Counts {
    UINT message;
    int64_t bytes, length;
    bool operator==(const Counts& other) const
    {
        return message == other.message && bytes == other.bytes && length == other.length;
    }
};

void PrintTo(const Counts& c, std::ostream* os)
{
    *os << "{" << (c.message == WM_UPDATE_PROGRESS ? "progress" : c.message == WM_UPDATE_FILE_DONE ? "done" : "failed")
        << " " << c.bytes << " of " << c.length << "}";
}

// The messages one download of url posts, read as the dialog reads them.
std::vector<Counts> DownloadMessages(const std::string& url, const CString& localPath)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    {
        CHttpDownloader downloader(CString::FromUtf8(url.c_str()));
        downloader.SetLocalPath(localPath);
        downloader.SetNotifyWindow(window, WM_UPDATE_PROGRESS);
        downloader.SendRequest();
        downloader.Receive();
    }
    std::vector<Counts> posted;
    CUpdateCounts counts;
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_UPDATE_COUNTS_HIGH) {
            counts.TakeHigh(msg.wParam, msg.lParam);
        } else if (msg.message == WM_UPDATE_PROGRESS || msg.message == WM_UPDATE_FILE_DONE) {
            Counts c = {msg.message, 0, 0};
            counts.Take(msg.wParam, msg.lParam, &c.bytes, &c.length);
            posted.push_back(c);
        } else if (msg.message == WM_UPDATE_FAILED) {
            posted.push_back({msg.message, static_cast<int64_t>(msg.wParam), static_cast<int64_t>(msg.lParam)});
        }
    }
    DestroyWindow(window);
    WSACleanup();
    return posted;
}

}  // namespace

// A small whole file posts exactly its three counts; an announced length past 2 and 4 GiB
// arrives whole on both architectures.
TEST(UpdateProgress, DownloaderPostsTheWholeLength)
{
    ServerCase server("counts");
    server.Put("five.bin", "12345");
    server.Put("huge.bin", "12345");
    server.Fault("huge.bin", "{\"length\": " + std::to_string(6 * kGiB + 7) + "}");
    kvxtest::TempDir dir;
    EXPECT_EQ((std::vector<Counts>{{WM_UPDATE_PROGRESS, 0, 5}, {WM_UPDATE_PROGRESS, 5, 5}, {WM_UPDATE_FILE_DONE, 5, 5}}),
              DownloadMessages(server.Url("five.bin"), dir.Path() + L"\\five.bin"));
    // The body ends long before the length announced: the download fails after its first count.
    EXPECT_EQ((std::vector<Counts>{{WM_UPDATE_PROGRESS, 0, 6 * kGiB + 7}, {WM_UPDATE_FAILED, 0, 0}}),
              DownloadMessages(server.Url("huge.bin"), dir.Path() + L"\\huge.bin"));
}

// A chunked body of several MiB comes in receives that end inside chunks and their framing;
// what is stored is the body alone, whole.
TEST(UpdateProgress, ChunkedBodyOfManyReceivesIsStoredWhole)
{
    ServerCase server("chunkedbig");
    std::string body(5 * 1048576 + 3, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 2654435761u) >> 13);
    server.Put("big.bin", body);
    server.Fault("big.bin", "{\"chunked\": 65521}");
    kvxtest::TempDir dir;
    const CString local = dir.Path() + L"\\big.bin";
    std::vector<Counts> posted = DownloadMessages(server.Url("big.bin"), local);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ((Counts{WM_UPDATE_FILE_DONE, static_cast<int64_t>(body.size()), 0}), posted.back());
    std::string stored;
    ASSERT_TRUE(kvxtest::ReadFileBytes(local, &stored));
    EXPECT_EQ(body.size(), stored.size());
    EXPECT_TRUE(stored == body);
}

// Counts past 2 and 4 GiB, posted to the running dialog as the downloader posts them, give
// the percentage and the file bar of the whole 64-bit values.
TEST(UpdateProgress, DialogShowsCountsPast4GiB)
{
    ServerCase server("bigcounts");
    PrepareServer(server, {});
    AppFolder app;
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
    app.WriteLanguage();
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    ASSERT_TRUE(WaitForChoice(run));
    const HWND dialog = run.Dialog();

    // A file begins, then 5 of its 6 GiB: the speed covers the 5 GiB over the seconds since.
    DWORD begun = GetTickCount();
    ASSERT_TRUE(PostUpdateCounts(dialog, WM_UPDATE_PROGRESS, 0, 6 * kGiB));
    ASSERT_TRUE(PostUpdateCounts(dialog, WM_UPDATE_PROGRESS, 5 * kGiB, 6 * kGiB));
    ASSERT_TRUE(run.WaitStatus({L" 83%"}, 20000)) << run.Text(1008).ToUtf8();
    EXPECT_EQ(83, run.ProgressPos(1002));
    unsigned speed = 0;
    ASSERT_EQ(1, swscanf(run.Text(1009).GetString(), L"%u KB/s", &speed)) << run.Text(1009).ToUtf8();
    const DWORD seconds = (GetTickCount() - begun) / 1000 + 1;
    EXPECT_TRUE(speed <= 5 * 1024 * 1024 && speed >= 5 * 1024 * 1024 / seconds) << speed << " KB/s in " << seconds << " s";

    struct Row {
        int64_t bytes, length;
        const wchar_t* shown;
    };
    const Row rows[] = {
        {4 * kGiB, 8 * kGiB, L" 50%"},      // a count whose low half is 0 is no new beginning
        {3 * kGiB, 4 * kGiB, L" 75%"},      // past 2^31, below 2^32
        {3 * kGiB, 12 * kGiB, L" 25%"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(PostUpdateCounts(dialog, WM_UPDATE_PROGRESS, row.bytes, row.length));
        EXPECT_TRUE(run.WaitStatus({row.shown}, 20000)) << row.bytes << " of " << row.length << ": "
                                                        << run.Text(1008).ToUtf8();
    }
    // A file's end with counts past 4 GiB leaves nothing for the next file's small counts.
    ASSERT_TRUE(PostUpdateCounts(dialog, WM_UPDATE_FILE_DONE, 5 * kGiB, 5 * kGiB));
    ASSERT_TRUE(PostUpdateCounts(dialog, WM_UPDATE_PROGRESS, 0, 1000));
    ASSERT_TRUE(PostUpdateCounts(dialog, WM_UPDATE_PROGRESS, 400, 1000));
    EXPECT_TRUE(run.WaitStatus({L" 40%"}, 20000)) << run.Text(1008).ToUtf8();
    EXPECT_EQ(40, run.ProgressPos(1002));
    run.Click(IDCANCEL);
    EXPECT_EQ(0, run.WaitExit(20000));
}

namespace {

struct CancelCase {
    const char* name;
    int64_t size;
    const char* trickle;  // the server's pace
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateCancel : public ::testing::TestWithParam<CancelCase> {};

}  // namespace

// A Cancel while a file comes slowly, in small pieces or in 1 MiB ones, ends the program long
// before the file could have come, with the old file in place and the old version recorded.
TEST_P(UpdateCancel, EndsTheDownloadAndInstallsNothing)
{
    const CancelCase& c = GetParam();
    ServerCase server(c.name);
    server.Put("payload/big.bin", std::string());
    {
        HANDLE file = CreateFileW(server.Path("payload/big.bin"), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER end;
        end.QuadPart = c.size;
        EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
        CloseHandle(file);
    }
    server.Fault("payload/big.bin", std::string("{\"trickle\": ") + c.trickle + "}");
    PrepareServer(server, {{"big.bin", "2.0", std::to_string(c.size), "CURRENTDIR", "", server.Url("payload/big.bin")}});
    AppFolder app;
    app.Put(L"big.bin", "old big");
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
    app.WriteLanguage();
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    ASSERT_TRUE(WaitForChoice(run));
    run.Click(IDOK);
    // Progress shows once a second: the download is under way.
    ASSERT_TRUE(kvxtest::WaitFor([&] { return run.Text(1008).Left(8) == L"big.bin "; }, 20000)) << run.Text(1008).ToUtf8();
    const int shown = _wtoi(run.Text(1008).Mid(8));
    EXPECT_TRUE(shown >= 0 && shown < 100) << run.Text(1008).ToUtf8();
    EXPECT_NE(CString(), run.Text(1009));
    run.Click(IDCANCEL);
    EXPECT_EQ(0, run.WaitExit(20000));
    EXPECT_EQ("old big", app.Get(L"big.bin"));
    EXPECT_FALSE(app.Has(L"big.bin_bak"));
    EXPECT_EQ(CString(L"1.0"), app.IniValue(L"version", L"softwareversion"));
    ASSERT_TRUE(kvxtest::WaitFor([&] { return app.ClientStarts().size() == 1; }, 10000));
}

// 512 bytes every 250 ms: about 100 s for the whole file; 1 MiB every 50 ms: about 13 s.
INSTANTIATE_TEST_SUITE_P(Table, UpdateCancel,
                         ::testing::Values(CancelCase{"trickle", 200000, "[512, 250]"},
                                           CancelCase{"big", int64_t(256) << 20, "[1048576, 50]"}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });
