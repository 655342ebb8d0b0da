// update.exe stopped at every change it makes to the files beside it during an update (its
// settings file among them): each time, the settings are whole, every one old or new, and the
// next start completes the update or finds it complete.
#include "tests/update/UpdateFlow.h"
#include "tests/update/WriteTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace updtest;

namespace {

const int kFiles = 5;
const wchar_t* const kOldVersion = L"1.0";
const wchar_t* const kNewVersion = L"2.0";
const wchar_t* const kCustomValue = L"升级 ünï";  // kept only if the file stays UTF-16

CString Target(int i)
{
    CString name;
    name.Format(L"f%d.txt", i);
    return name;
}
std::string OldBytes(int i)
{
    return "old " + std::to_string(i);
}
std::string NewBytes(int i)
{
    return "new contents of " + std::to_string(i) + std::string(static_cast<size_t>(i) * 7, '+');
}

// Where each run has got to, shown when the test fails or is stopped.
void Progress(int killAt, const char* step)
{
    std::printf("change %d: %s\n", killAt, step);
    std::fflush(stdout);
}

std::string Utf16File(const CString& text)
{
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.GetString()), static_cast<size_t>(text.GetLength()) * 2);
    return bytes;
}

struct Scenario {
    CString updateInfo, serverList;

    void Prepare(const AppFolder& app) const
    {
        for (int i = 1; i <= kFiles; ++i) {
            if (i != kFiles)  // the last one is new to the installation
                app.Put(Target(i), OldBytes(i));
        }
        app.WriteIni(Utf16File(L"[version]\r\nupdateinfo=" + updateInfo + L"\r\nUpdateServerListURL=" + serverList +
                               L"\r\nsoftwareversion=" + kOldVersion + L"\r\n[http]\r\ntimeout=" +
                               CString::FromUtf8(HttpTimeoutSetting().c_str()) + L"\r\n[custom]\r\nname=" +
                               kCustomValue + L"\r\n"));
        app.WriteLanguage();
    }

    // What is wrong with the settings: every one must be old or new, in a UTF-16 file.
    std::string SettingsProblems(const AppFolder& app, bool mustBeNew) const
    {
        std::string problems;
        auto expect = [&](const wchar_t* section, const wchar_t* key, const CString& want) {
            CString got = app.IniValue(section, key);
            if (got != want)
                problems += CString(section).ToUtf8() + "/" + CString(key).ToUtf8() + " is \"" + got.ToUtf8() + "\"; ";
        };
        if (app.Get(L"update.ini").compare(0, 2, "\xFF\xFE") != 0)
            problems += "update.ini is no longer UTF-16; ";
        expect(L"version", L"updateinfo", updateInfo);
        expect(L"version", L"UpdateServerListURL", serverList);
        expect(L"http", L"timeout", CString::FromUtf8(HttpTimeoutSetting().c_str()));
        expect(L"custom", L"name", kCustomValue);
        CString version = app.IniValue(L"version", L"softwareversion");
        if (version != kNewVersion && (mustBeNew || version != kOldVersion))
            problems += "softwareversion is \"" + version.ToUtf8() + "\"; ";
        for (int k = 0;; ++k) {
            CString key;
            key.Format(L"file%d", k);
            CString record = app.IniValue(L"deletefilepath", key);
            if (record.IsEmpty())
                break;
            bool known = false;
            for (int i = 1; i <= kFiles; ++i)
                known = known || record.CompareNoCase(app / Target(i) + L"_bak") == 0;
            if (!known || mustBeNew)
                problems += "record " + key.ToUtf8() + " is \"" + record.ToUtf8() + "\"; ";
        }
        return problems;
    }

    // What is wrong with a finished installation: every file new, nothing else left beside them.
    std::string InstalledProblems(const AppFolder& app) const
    {
        std::string problems = SettingsProblems(app, true);
        for (int i = 1; i <= kFiles; ++i) {
            std::string bytes = app.Get(Target(i));
            if (bytes != NewBytes(i))
                problems += Target(i).ToUtf8() + " is \"" + bytes + "\"; ";
        }
        std::vector<CString> expected = {L"qira.exe", L"started.log", L"update.exe", L"update.ini"};
        for (int i = 1; i <= kFiles; ++i)
            expected.push_back(Target(i));
        for (const CString& file : app.Files()) {
            if (file.Find(L'\\') < 0 && std::find(expected.begin(), expected.end(), file) == expected.end())
                problems += "stray " + file.ToUtf8() + "; ";
        }
        return problems;
    }

    // Runs the update with a trap that kills it at the killAt-th change (0: never); gives the
    // number of changes seen.
    int RunTrapped(const AppFolder& app, int killAt, std::string* problem) const
    {
        UpdateRun run(app);
        if (!run.Started() || !WaitForChoice(run)) {
            *problem = "no server choice";
            return 0;
        }
        WriteTrap trap(run.ProcessId(), app.Path(), killAt);
        if (!trap.WaitArmed(10000)) {
            *problem = "the trap was not set";
            return 0;
        }
        Progress(killAt, "trap set");
        run.Click(IDOK);
        HWND box = nullptr;
        // A whole update under the trap, beside three more, is slow on a busy machine.
        kvxtest::WaitFor([&] { return trap.Killed() || (box = run.MessageBox()) != nullptr; }, 120000);
        Progress(killAt, trap.Killed() ? "stopped" : "not stopped");
        if (killAt == 0) {
            if (!box)
                *problem = "no final box: " + run.Text(1008).ToUtf8();
            else
                UpdateRun::AnswerOk(box);
        } else if (!trap.Killed()) {
            *problem = "not stopped at change " + std::to_string(killAt);
        }
        if (run.WaitExit(15000) < 0)
            *problem += " did not end";
        kvxtest::WaitFor([&] { return trap.Ended(); }, 10000);
        return trap.Hits();
    }

    // The next start: an update still offered is run to its end; either way it ends complete.
    std::string Restart(const AppFolder& app) const
    {
        UpdateRun run(app);
        if (!run.Started())
            return "the next start showed no dialog: " + run.StartProblem() + "; ";
        bool offered = false;
        kvxtest::WaitFor(
            [&] {
                offered = run.Enabled(IDOK);
                return offered || run.Text(1008) == text::kNotUpdate;
            },
            20000);
        std::string problems;
        if (offered) {
            run.Click(IDOK);
            HWND box = nullptr;
            if (kvxtest::WaitFor([&] { return (box = run.MessageBox()) != nullptr; }, 30000))
                UpdateRun::AnswerOk(box);
            else
                problems = "the offered update did not end: " + run.Text(1008).ToUtf8() + "; ";
        } else if (run.Text(1008) != text::kNotUpdate) {
            problems = "the next start neither offers the update nor finds it done: \"" + run.Text(1008).ToUtf8() + "\"; ";
            run.Click(IDCANCEL);
        } else {
            run.Click(IDCANCEL);
        }
        if (run.WaitExit(15000) != 0)
            problems += "the next start did not end; ";
        kvxtest::WaitFor([&] { return app.ClientStarts().size() >= 1; }, 10000);
        return problems;
    }
};

}  // namespace

TEST(UpdateInstall, KilledAtEveryChangeKeepsEverySettingOldOrNew)
{
    ServerCase server("writepoints");
    std::vector<ListEntry> list;
    for (int i = 1; i <= kFiles; ++i) {
        std::string name = Target(i).ToUtf8();
        server.Put("payload/" + name, NewBytes(i));
        list.push_back({name, "2.0", "", "CURRENTDIR", "", server.Url("payload/" + name)});
    }
    PrepareServer(server, list);
    const Scenario scenario{CString::FromUtf8(server.Url("version.xml").c_str()),
                            CString::FromUtf8(server.Url("servers.xml").c_str())};

    // A whole run shows how many changes there are; the settings file is among them.
    int changes = 0;
    {
        AppFolder app;
        scenario.Prepare(app);
        std::string problem;
        changes = scenario.RunTrapped(app, 0, &problem);
        ASSERT_EQ("", problem);
        ASSERT_EQ("", scenario.InstalledProblems(app));
    }
    ASSERT_GT(changes, 0);

    const int kWorkers = 4;
    const std::vector<int> points = PointSample(changes);
    std::vector<std::string> problems(static_cast<size_t>(changes) + 1);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (size_t p = static_cast<size_t>(w); p < points.size(); p += kWorkers) {
                const int k = points[p];
                std::string& problem = problems[static_cast<size_t>(k)];
                AppFolder app;
                scenario.Prepare(app);
                Progress(k, "start");
                scenario.RunTrapped(app, k, &problem);
                Progress(k, "run ended");
                if (!problem.empty())
                    continue;
                problem = scenario.SettingsProblems(app, false);
                if (!problem.empty())
                    continue;
                problem = scenario.Restart(app);
                Progress(k, "restart ended");
                problem += scenario.InstalledProblems(app);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int k : points)
        EXPECT_EQ("", problems[static_cast<size_t>(k)]) << "killed at change " << k << " of " << changes;
}
