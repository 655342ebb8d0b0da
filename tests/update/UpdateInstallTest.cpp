// update.exe end to end: the installation through "_bak" copies, their records in
// update.ini, interrupted installations and closing during a download.
#include "tests/update/UpdateFlow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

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

// A copy of the stand-in client that keeps running from path, so that its file is in use.
class RunningProgram {
public:
    explicit RunningProgram(const CString& path)
    {
        kvxtest::CopyFileTo(kvxtest::BinDir() + L"\\qira.exe", path);
        m_process.Start(L"\"" + path + L"\" --stay");
    }
    ~RunningProgram() { Stop(); }
    void Stop()
    {
        if (m_process.Running()) {
            TerminateProcess(m_process.Handle(), 0);
            m_process.Wait(10000);
        }
    }

private:
    kvxtest::ChildProcess m_process;
};

// Waits until update.exe's dialog has opened (the leftover copies are handled before that).
void StartAndClose(const AppFolder& app)
{
    if (!app.Has(L"languages\\language.xml"))
        app.WriteLanguage();  // a title of its own, whatever else runs
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    run.Click(IDCANCEL);
    EXPECT_EQ(0, run.WaitExit(15000));
}

}  // namespace

TEST(UpdateInstall, TargetHeldOpenKeepsTheOldFileAndFails)
{
    ServerCase server("heldopen");
    server.Put("payload/one.txt", "one, new");
    server.Put("payload/two.txt", "two, new");
    PrepareServer(server, {{"one.txt", "2.0", "8", "CURRENTDIR", "", server.Url("payload/one.txt")},
                           {"two.txt", "2.0", "8", "CURRENTDIR", "", server.Url("payload/two.txt")}});
    AppFolder app;
    app.Put(L"one.txt", "one, old");
    app.Put(L"two.txt", "two, old");
    HANDLE held = CreateFileW(app / L"two.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    FlowResult r = RunUpdate(app, server);
    CloseHandle(held);
    ASSERT_TRUE(r.reachedChoice) << Describe(r);
    EXPECT_FALSE(r.box);
    EXPECT_TRUE(LogContains(r.log, text::kFailed));
    EXPECT_EQ(CString(text::kFailed), r.status);
    EXPECT_EQ("two, old", app.Get(L"two.txt"));
    EXPECT_EQ("two, new", app.Get(L"update\\two.txt"));  // stays in the download folder
    EXPECT_FALSE(HasBakCopy(app));
    EXPECT_EQ(CString(L"1.0"), app.IniValue(L"version", L"softwareversion"));
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file0"));
}

TEST(UpdateInstall, CopyOfARunningProgramIsRecordedAfterOthersAndDeletedNextStart)
{
    ServerCase server("running");
    server.Put("payload/tool.exe", "new tool");
    PrepareServer(server, {{"tool.exe", "2.0", "", "CURRENTDIR", "", server.Url("payload/tool.exe")}});
    AppFolder app;
    app.Put(L"other.exe", "other, current");
    CString otherBak = app / L"other.exe_bak", toolBak = app / L"tool.exe_bak";
    RunningProgram tool(app / L"tool.exe");
    RunningProgram other(otherBak);  // an older copy that still resists
    ASSERT_TRUE(kvxtest::WaitFor([&] { return app.ClientStarts().size() == 2; }, 10000));
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0",
                      "[deletefilepath]\r\nfile0=" + otherBak.ToUtf8() + "\r\n");

    // RunUpdate rewrites the settings; keep the record by running the flow by hand.
    app.WriteLanguage();
    {
        UpdateRun run(app);
        ASSERT_TRUE(run.Started()) << run.StartProblem();
        ASSERT_TRUE(WaitForChoice(run));
        run.Click(IDOK);
        HWND box = nullptr;
        ASSERT_TRUE(kvxtest::WaitFor([&] { return (box = run.MessageBox()) != nullptr; }, 20000)) << run.Text(1008).ToUtf8();
        EXPECT_EQ(CString(text::kUpdateOk), UpdateRun::BoxText(box));
        UpdateRun::AnswerOk(box);
        EXPECT_EQ(0, run.WaitExit(15000));
    }
    EXPECT_EQ("new tool", app.Get(L"tool.exe"));
    EXPECT_TRUE(app.Has(L"tool.exe_bak"));
    EXPECT_EQ(otherBak, app.IniValue(L"deletefilepath", L"file0"));
    EXPECT_EQ(toolBak, app.IniValue(L"deletefilepath", L"file1"));
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file2"));
    EXPECT_EQ(CString(L"2.0"), app.IniValue(L"version", L"softwareversion"));

    tool.Stop();
    other.Stop();
    StartAndClose(app);
    EXPECT_FALSE(app.Has(L"tool.exe_bak"));
    EXPECT_FALSE(app.Has(L"other.exe_bak"));
    EXPECT_EQ("other, current", app.Get(L"other.exe"));
    EXPECT_EQ("new tool", app.Get(L"tool.exe"));
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file0"));
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file1"));
}

TEST(UpdateInstall, LeftoverRecordsAtStart)
{
    AppFolder app;
    struct Row {
        const wchar_t* key;       // record key, or null for a file without record
        const wchar_t* file;      // the recorded path below the program folder
        bool fileThere;           // the recorded file exists before the start
        const wchar_t* original;  // its original, when present before the start
        bool fileAfter;           // the recorded file exists after the start
        const char* originalAfter;  // the original's bytes after the start
        bool recordAfter;         // the key is still there after the start
    } rows[] = {
        {L"file0", L"a.dll_bak", true, L"a.dll", false, "a current", false},     // deleted
        {L"file1", L"b.dll_bak", true, nullptr, false, "b.dll_bak bytes", false},  // original missing: put back
        {L"file2", L"keep.txt", true, nullptr, true, nullptr, false},             // not a copy: left, record dropped
        {L"file3", L"gone.dll_bak", false, nullptr, false, nullptr, false},       // already gone: record dropped
        {L"file5", L"c.dll_bak", true, L"c.dll", true, "c current", true},        // behind the gap: untouched
    };
    std::string ini = "[version]\r\nsoftwareversion=1.0\r\n[deletefilepath]\r\n";
    for (const Row& row : rows) {
        CString path = app / row.file;
        if (row.fileThere)
            app.Put(row.file, CString(row.file).ToUtf8() + " bytes");
        if (row.original)
            app.Put(row.original, std::string(CString(row.original).Left(1).ToUtf8()) + " current");
        ini += CString(row.key).ToUtf8() + "=" + path.ToUtf8() + "\r\n";
    }
    app.WriteIni(ini);
    StartAndClose(app);
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.file).ToUtf8());
        EXPECT_EQ(row.fileAfter, app.Has(row.file));
        CString original = CString(row.file);
        if (original.Right(4) == L"_bak")
            original = original.Left(original.GetLength() - 4);
        if (row.originalAfter) {
            EXPECT_EQ(row.originalAfter, app.Get(original));
        }
        EXPECT_EQ(row.recordAfter ? (app / row.file) : CString(), app.IniValue(L"deletefilepath", row.key));
    }
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file4"));
    EXPECT_EQ(CString(L"1.0"), app.IniValue(L"version", L"softwareversion"));
}

// Records that no installation could have written: a relative path, "." and ".." steps, another
// folder, a folder whose name only begins like the program's, other spellings of a path in the
// program folder. The start leaves what they name as it is and drops them; the copies in the
// Windows and the system folder, where an installation puts files too, are handled.
TEST(UpdateInstall, LeftoverRecordsOnlyOfTheInstallFoldersAreFollowed)
{
    AppFolder app;
    kvxtest::TempDir other;
    const CString appName = app.Path().Mid(app.Path().ReverseFind(L'\\') + 1);
    const CString parent = app.Path().Left(app.Path().ReverseFind(L'\\'));
    const CString prefixed = app.Path() + L"x";
    CreateDirectoryW(prefixed, nullptr);
    wchar_t windows[MAX_PATH] = {}, system[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    GetSystemDirectoryW(system, MAX_PATH);
    struct Row {
        CString record;   // the value of the record
        CString copy;     // the file it names, made before the start
        bool original;    // the copy's original is there too
        bool followed;    // the start deletes the copy, or puts it back when the original is gone
    } rows[] = {
        {L"..\\" + appName + L"-r1.dll_bak", parent + L"\\" + appName + L"-r1.dll_bak", false, false},
        {L"..\\" + appName + L"-r2.dll_bak", parent + L"\\" + appName + L"-r2.dll_bak", true, false},
        {app / L"sub\\..\\d1.dll_bak", app / L"d1.dll_bak", true, false},
        {app / L".\\d2.dll_bak", app / L"d2.dll_bak", false, false},
        {app / L"\\d3.dll_bak", app / L"d3.dll_bak", false, false},
        {L"\\\\?\\" + (app / L"d4.dll_bak"), app / L"d4.dll_bak", true, false},
        {other / L"o1.dll_bak", other / L"o1.dll_bak", true, false},
        {prefixed + L"\\p1.dll_bak", prefixed + L"\\p1.dll_bak", false, false},
        {CString(windows) + L"\\" + appName + L"-w.dll_bak", CString(windows) + L"\\" + appName + L"-w.dll_bak", true,
         true},
        {CString(system) + L"\\" + appName + L"-s.dll_bak", CString(system) + L"\\" + appName + L"-s.dll_bak", false,
         true},
    };
    auto originalOf = [](const CString& copy) { return copy.Left(copy.GetLength() - 4); };
    std::string ini = "[version]\r\nsoftwareversion=1.0\r\n[deletefilepath]\r\n";
    int k = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(kvxtest::WriteFileBytes(row.copy, "copy " + row.record.ToUtf8())) << row.copy.ToUtf8();
        if (row.original) {
            ASSERT_TRUE(kvxtest::WriteFileBytes(originalOf(row.copy), "original"));
        }
        ini += "file" + std::to_string(k++) + "=" + row.record.ToUtf8() + "\r\n";
    }
    app.WriteIni(ini);
    StartAndClose(app);
    k = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record.ToUtf8());
        std::string copy, original;
        const bool copyThere = kvxtest::ReadFileBytes(row.copy, &copy);
        const bool originalThere = kvxtest::ReadFileBytes(originalOf(row.copy), &original);
        if (row.followed) {
            EXPECT_FALSE(copyThere);
            EXPECT_TRUE(originalThere);
            EXPECT_EQ(row.original ? "original" : "copy " + row.record.ToUtf8(), original);
        } else {
            EXPECT_EQ("copy " + row.record.ToUtf8(), copy);
            EXPECT_EQ(row.original, originalThere);
            if (row.original) {
                EXPECT_EQ("original", original);
            }
        }
        EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", CString(L"file") + CString::FromUtf8(std::to_string(k++).c_str())));
        DeleteFileW(row.copy);
        DeleteFileW(originalOf(row.copy));
    }
    EXPECT_EQ(CString(L"1.0"), app.IniValue(L"version", L"softwareversion"));
    kvxtest::RemoveTree(prefixed);
}

TEST(UpdateInstall, CopyThatStillResistsAtStartIsRecordedAgainFromFile0)
{
    AppFolder app;
    CString a = app / L"a.exe_bak", b = app / L"b.exe_bak";
    app.Put(L"a.exe", "a");
    app.Put(L"b.exe", "b");
    app.Put(L"a.exe_bak", "old a");
    RunningProgram running(b);
    app.WriteIni("[deletefilepath]\r\nfile0=" + a.ToUtf8() + "\r\nfile1=" + b.ToUtf8() + "\r\n");
    StartAndClose(app);
    EXPECT_FALSE(app.Has(L"a.exe_bak"));
    EXPECT_TRUE(app.Has(L"b.exe_bak"));
    EXPECT_EQ(b, app.IniValue(L"deletefilepath", L"file0"));
    EXPECT_EQ(CString(), app.IniValue(L"deletefilepath", L"file1"));
}

TEST(UpdateInstall, KilledDuringInstallationLeavesEveryFileWhole)
{
    const int kFiles = 100, kKills = 20, kWorkers = 4;
    ServerCase server("killed");
    std::vector<ListEntry> list;
    auto oldBytes = [](int i) { return "old " + std::to_string(i); };
    auto newBytes = [](int i) { return "new contents of file " + std::to_string(i) + std::string(static_cast<size_t>(i), '+'); };
    auto name = [](int i) {
        char n[32];
        snprintf(n, sizeof n, "f%03d.txt", i);
        return std::string(n);
    };
    for (int i = 0; i < kFiles; ++i) {
        server.Put("payload/" + name(i), newBytes(i));
        list.push_back({name(i), "2.0", "", "CURRENTDIR", i % 2 ? "sub" : "", server.Url("payload/" + name(i))});
    }
    PrepareServer(server, list);
    auto target = [&](int i) { return CString::FromUtf8(((i % 2 ? "sub\\" : "") + name(i)).c_str()); };
    auto prepare = [&](const AppFolder& app) {
        for (int i = 0; i < kFiles; ++i)
            app.Put(target(i), oldBytes(i));
        app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
        app.WriteLanguage();
    };
    auto elapsedMs = [](const LARGE_INTEGER& since) {
        LARGE_INTEGER f, t;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t);
        return static_cast<int>((t.QuadPart - since.QuadPart) * 1000 / f.QuadPart);
    };
    // Runs to the start of the installation (the status text that starts it), then kills after
    // delayMs; a negative delay lets it end and gives the time until the version was recorded.
    auto run = [&](const AppFolder& app, int delayMs, std::string* problem) -> int {
        UpdateRun update(app);
        if (!update.Started() || !WaitForChoice(update)) {
            *problem = "no server choice";
            return 0;
        }
        update.Click(IDOK);
        const CString installing = L"Done 100, missing 0";
        // The hundred downloads take long on a busy machine; the deadline guards a hang, so it
        // starts again each time the status moves on.
        CString status = update.Text(1008), seen = status;
        DWORD since = GetTickCount();
        while (status != installing && GetTickCount() - since < kvxtest::ScaledDeadline(30000)) {
            Sleep(1);
            status = update.Text(1008);
            if (status != seen) {
                seen = status;
                since = GetTickCount();
            }
        }
        LARGE_INTEGER t0;
        QueryPerformanceCounter(&t0);
        if (status != installing) {
            *problem = "no installation: " + status.ToUtf8();
            return 0;
        }
        const DWORD deadline = GetTickCount() + kvxtest::ScaledDeadline(60000);
        if (delayMs < 0) {
            while (app.IniValue(L"version", L"softwareversion") != L"2.0" && GetTickCount() < deadline)
                Sleep(1);
            int took = elapsedMs(t0);
            HWND box = nullptr;
            while (!(box = update.MessageBox()) && GetTickCount() < deadline)
                Sleep(1);
            UpdateRun::AnswerOk(box);
            update.WaitExit(15000);
            return took;
        }
        while (elapsedMs(t0) < delayMs) {
        }
        update.Kill();
        return delayMs;
    };
    // The next start, without a version check, handles what the killed run left.
    auto restart = [&](const AppFolder& app) {
        WritePrivateProfileStringW(L"version", L"updateinfo", nullptr, app / L"update.ini");
        UpdateRun update(app);
        if (!update.Started())
            return false;
        update.Click(IDCANCEL);
        return update.WaitExit(15000) == 0;
    };

    int duration = 0;
    {
        AppFolder app;
        prepare(app);
        std::string problem;
        duration = run(app, -1, &problem);
        ASSERT_EQ("", problem);
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_EQ(newBytes(i), app.Get(target(i)));
        }
        ASSERT_FALSE(HasBakCopy(app));
    }
    std::vector<int> delays;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, duration + 5);
    for (int k = 0; k < kKills; ++k)
        delays.push_back(pick(random));
    // In order, so that a sample of them spans the installation from its start to its end.
    std::sort(delays.begin(), delays.end());
    std::vector<int> points = PointSample(kKills);
    std::vector<std::string> problems(kKills);
    std::vector<int> fresh(kKills, -1);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (size_t p = static_cast<size_t>(w); p < points.size(); p += kWorkers) {
                const int k = points[p] - 1;
                AppFolder app;
                prepare(app);
                run(app, delays[static_cast<size_t>(k)], &problems[static_cast<size_t>(k)]);
                if (!problems[static_cast<size_t>(k)].empty())
                    continue;
                if (!restart(app))
                    problems[static_cast<size_t>(k)] = "next start failed";
                int n = 0;
                for (int i = 0; i < kFiles; ++i) {
                    std::string bytes = app.Get(target(i));
                    if (bytes != oldBytes(i) && bytes != newBytes(i))
                        problems[static_cast<size_t>(k)] += name(i) + " is \"" + bytes + "\"; ";
                    n += bytes == newBytes(i);
                }
                if (HasBakCopy(app))
                    problems[static_cast<size_t>(k)] += "a _bak copy is left; ";
                fresh[static_cast<size_t>(k)] = n;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int point : points) {
        const int k = point - 1;
        EXPECT_EQ("", problems[static_cast<size_t>(k)]) << "killed after " << delays[static_cast<size_t>(k)] << " of "
                                                       << duration << " ms";
        printf("killed after %3d of %d ms: %3d of %d files new\n", delays[static_cast<size_t>(k)], duration,
               fresh[static_cast<size_t>(k)], kFiles);
    }
}

namespace {

// Every file below the program folder with its bytes.
std::vector<std::pair<CString, std::string>> Snapshot(const AppFolder& app)
{
    std::vector<std::pair<CString, std::string>> files;
    for (const CString& file : app.Files())
        files.emplace_back(file, app.Get(file));
    return files;
}

struct RefusedCase {
    const char* name;
    // Adjusts the entry that cannot be installed, and the program folder before the run.
    std::function<void(const ServerCase&, ListEntry&)> entry;
    std::function<void(const AppFolder&)> folder;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateInstallRefused : public ::testing::TestWithParam<RefusedCase> {};

}  // namespace

// One entry among good ones cannot be installed, which is known before the first move: the
// update fails with nothing moved, every file and update.ini as they were, and Cancel starts the
// client program.
TEST_P(UpdateInstallRefused, NothingIsMovedAndTheUpdateFails)
{
    const RefusedCase& c = GetParam();
    ServerCase server(c.name);
    server.Put("payload/a.dll", "a, new");
    server.Put("payload/b.dll", "b, new");
    server.Put("payload/n.dll", "n, new");
    server.Put("payload/x.dll", "x, new");
    ListEntry bad = {"x.dll", "2.0", "6", "CURRENTDIR", "", server.Url("payload/x.dll")};
    c.entry(server, bad);
    PrepareServer(server, {{"a.dll", "2.0", "6", "CURRENTDIR", "", server.Url("payload/a.dll")},
                           bad,
                           {"b.dll", "2.0", "6", "CURRENTDIR", "sub", server.Url("payload/b.dll")},
                           {"n.dll", "2.0", "6", "CURRENTDIR", "", server.Url("payload/n.dll")}});
    AppFolder app;
    app.Put(L"a.dll", "a, old");
    app.Put(L"sub\\b.dll", "b, old");
    app.Put(L"readme.txt", "read me");
    c.folder(app);
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
    app.WriteLanguage();
    const std::vector<std::pair<CString, std::string>> before = Snapshot(app);

    FlowResult r = RunPreparedUpdate(app);
    ASSERT_TRUE(r.reachedChoice) << Describe(r);
    EXPECT_FALSE(r.box);
    EXPECT_EQ(CString(text::kFailed), r.status);
    EXPECT_TRUE(LogContains(r.log, text::kFailed)) << Describe(r);
    EXPECT_EQ(0, r.exitCode);
    ASSERT_TRUE(kvxtest::WaitFor([&] { return app.ClientStarts().size() == 1; }, 10000));

    // The files as they were, update.ini and the language file among them; what came stays in the
    // download folder.
    std::vector<std::pair<CString, std::string>> after;
    for (const auto& file : Snapshot(app)) {
        if (file.first.Left(7) != L"update\\" && file.first != L"started.log")
            after.push_back(file);
    }
    EXPECT_EQ(before, after);
    EXPECT_EQ("a, new", app.Get(L"update\\a.dll"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateInstallRefused,
    ::testing::Values(
        // The target is a folder: moved aside, it would take what it holds with it.
        RefusedCase{"foldername", [](auto&, auto& e) { e.fileName = "languages"; }, [](auto&) {}},
        RefusedCase{"subfoldername", [](auto&, auto& e) { e.localPath = "sub"; e.fileName = "deeper"; },
                    [](auto& app) { app.Put(L"sub\\deeper\\d.dll", "d, old"); }},
        RefusedCase{"throughfile", [](auto&, auto& e) { e.localPath = "readme.txt"; }, [](auto&) {}},
        RefusedCase{"bakfolder", [](auto&, auto&) {},
                    [](auto& app) {
                        app.Put(L"x.dll", "x, old");
                        app.Put(L"x.dll_bak\\keep.txt", "keep");
                    }},
        // No folder of the installation.
        RefusedCase{"unknowndir", [](auto&, auto& e) { e.installDir = "TEMPDIR"; }, [](auto&) {}},
        RefusedCase{"dotdotdir", [](auto&, auto& e) { e.installDir = ".."; }, [](auto&) {}},
        RefusedCase{"emptydir", [](auto&, auto& e) { e.installDir = ""; }, [](auto&) {}},
        // Two entries for one file, or one downloaded copy for two entries.
        RefusedCase{"sametarget", [](auto&, auto& e) { e.fileName = "a.dll"; }, [](auto&) {}},
        RefusedCase{"samedownload",
                    [](auto& s, auto& e) {
                        s.Put("other/n.dll", "x, new, longer");
                        e.url = s.Url("other/n.dll");
                        e.length = "14";
                    },
                    [](auto&) {}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
