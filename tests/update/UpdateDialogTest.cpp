// update.exe end to end under Wine: start-up texts, the request on the wire, the version
// outcomes and the server list.
#include "tests/support/HelpViewer.h"
#include "tests/update/UpdateDriver.h"
#include "tests/update/UpdateFlow.h"

#include <gtest/gtest.h>

#include <regex>

using namespace updtest;

namespace {

const DWORD kWait = 15000;

bool IsLogLine(const CString& line, const CString& text)
{
    std::wregex form(L"^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] (.*)$");
    std::wsmatch m;
    return std::regex_match(line.str(), m, form) && m[1].str() == text.str();
}

bool LogHas(const UpdateRun& run, const CString& text)
{
    for (const CString& line : run.Log()) {
        if (IsLogLine(line, text))
            return true;
    }
    return false;
}

// Presses Cancel and checks the one start of the client and the exit code.
void CloseAndCheckClient(UpdateRun& run, const AppFolder& app)
{
    run.Click(IDCANCEL);
    EXPECT_EQ(0, run.WaitExit(kWait));
    ASSERT_TRUE(kvxtest::WaitFor([&] { return !app.ClientStarts().empty(); }, kWait));
    std::vector<std::string> starts = app.ClientStarts();
    ASSERT_EQ(1u, starts.size());
    // Started by its full path in the program folder, with that folder as current folder.
    CString expected = (app / L"qira.exe") + L"|" + app.Path() + L"|";
    EXPECT_EQ(0, CString::FromUtf8(starts[0].c_str()).CompareNoCase(expected)) << starts[0];
}

// The processes that start in a job: update.exe is put in one, so its client program starts in it
// too, and the job's port reports that start while update.exe is still inside CreateProcess.
class ProcessStartWatch {
public:
    explicit ProcessStartWatch(HANDLE process)
    {
        m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link = {reinterpret_cast<PVOID>(1), m_port};
        m_assigned = m_job && m_port &&
                     SetInformationJobObject(m_job, JobObjectAssociateCompletionPortInformation, &link, sizeof link) &&
                     AssignProcessToJobObject(m_job, process);
    }
    ~ProcessStartWatch()
    {
        if (m_port)
            CloseHandle(m_port);
        CloseHandle(m_job);
    }
    bool Assigned() const { return m_assigned; }
    // Waits for a process other than except to start in the job; its id, or 0 on time-out.
    DWORD WaitStart(DWORD except, DWORD timeoutMs)
    {
        const DWORD begin = GetTickCount();
        while (GetTickCount() - begin < timeoutMs) {
            DWORD message = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* data = nullptr;
            if (!GetQueuedCompletionStatus(m_port, &message, &key, &data, 100))
                continue;
            const DWORD pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
            if (message == JOB_OBJECT_MSG_NEW_PROCESS && pid != except)
                return pid;
        }
        return 0;
    }

private:
    HANDLE m_job = CreateJobObjectW(nullptr, nullptr);
    HANDLE m_port = nullptr;
    bool m_assigned = false;
};

}  // namespace

TEST(UpdateStart, WithoutSettingsOrLanguageShowsResourceTextsAndAsksNothing)
{
    ServerCase server("nosettings");
    AppFolder app;
    // Only the server list is named: with no version file URL there is no check at all.
    app.WriteIni("[version]\r\nUpdateServerListURL=" + server.Url("servers.xml") + "\r\n");
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    EXPECT_EQ(CString(L"qira_vorlink"), run.Title());
    EXPECT_EQ(CString(L"升级"), run.Text(IDOK));
    EXPECT_EQ(CString(L"取消"), run.Text(IDCANCEL));
    EXPECT_FALSE(run.Enabled(IDOK));
    EXPECT_FALSE(run.Enabled(1001));
    EXPECT_TRUE(run.Enabled(IDCANCEL));
    for (int id : {1005, 1006, 1007, 1008, 1009, 1010})
        EXPECT_EQ(CString(), run.Text(id)) << id;
    CloseAndCheckClient(run, app);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(UpdateStart, LanguageFileGivesCaptionButtonsAndLabels)
{
    AppFolder app;
    app.WriteSettings("", "", "1.2.3");
    app.WriteLanguage(LanguageXml("升级 Updater"));
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    EXPECT_EQ(CString(L"升级 Updater"), run.Title());
    EXPECT_EQ(CString(L"Update"), run.Text(IDOK));
    EXPECT_EQ(CString(L"Close"), run.Text(IDCANCEL));
    EXPECT_EQ(CString(L"Pick a server"), run.Text(1010));
    EXPECT_EQ(CString(L"Installed 1.2.3"), run.Text(1006));
    EXPECT_EQ(CString(L"Server asking"), run.Text(1007));
    EXPECT_FALSE(run.Enabled(IDOK));
    CloseAndCheckClient(run, app);
}

TEST(UpdateStart, SecondStartActivatesTheFirstDialogAndEnds)
{
    AppFolder app;
    app.WriteSettings("", "", "1.0");
    app.WriteLanguage(LanguageXml("single instance check"));
    UpdateRun first(app);
    ASSERT_TRUE(first.Started()) << first.StartProblem();
    kvxtest::ChildProcess second;
    ASSERT_TRUE(second.Start(L"\"" + (app / L"update.exe") + L"\"", app.Path(), false));
    EXPECT_EQ(0, second.Wait(kWait));
    EXPECT_TRUE(IsWindow(first.Dialog()));
    CloseAndCheckClient(first, app);
}

TEST(UpdateRequest, RequestTextIsExactOnTheWire)
{
    ServerCase server("request");
    server.Put("dir/a b.xml", VersionXml("1.0"));
    AppFolder app;
    app.WriteSettings(server.Url("dir/a%20b.xml"), "", "1.0");
    app.WriteLanguage();
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    ASSERT_TRUE(run.WaitStatus({text::kNotUpdate}, kWait));
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET /" + server.Id() + "/dir/a%20b.xml HTTP/1.1\r\nUser-Agent:QiraVorlink\r\nConnection:close\r\nHost: 127.0.0.1:" +
                  std::to_string(ServerPort()) + "\r\n\r\n",
              requests[0]);
    // The version file is kept in the download folder under its decoded name.
    EXPECT_EQ(VersionXml("1.0"), app.Get(L"update\\a b.xml"));
    CloseAndCheckClient(run, app);
}

struct VersionCase {
    const char* name;
    const char* installed;
    const char* served;  // null: nothing served (404); "down": a closed port
    const char* fault;   // fault of the version file, or null
    const wchar_t* status;
    const wchar_t* serverLabel;  // label 1007 afterwards (null: still "Server asking")
    bool asksForList;
};

class UpdateVersionOutcome : public ::testing::TestWithParam<VersionCase> {};

TEST_P(UpdateVersionOutcome, StatusLogLabelAndServerListRequest)
{
    const VersionCase& c = GetParam();
    ServerCase server(c.name);
    std::string versionUrl = server.Url("version.xml");
    if (c.served && std::string(c.served) == "down")
        versionUrl = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/version.xml";
    else if (c.served)
        server.Put("version.xml", c.served);
    if (c.fault)
        server.Fault("version.xml", c.fault);
    server.Put("servers.xml", ServerListXml({{"one", server.Url("files.xml")}}));
    AppFolder app;
    app.WriteSettings(versionUrl, server.Url("servers.xml"), c.installed);
    app.WriteLanguage();
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    if (c.asksForList) {
        ASSERT_TRUE(kvxtest::WaitFor([&] { return run.Enabled(IDOK); }, kWait));
        EXPECT_EQ(CString(), run.Text(1008));
    } else {
        ASSERT_TRUE(run.WaitStatus({c.status}, kWait)) << run.Text(1008).ToUtf8();
        EXPECT_TRUE(LogHas(run, c.status));
        EXPECT_FALSE(run.Enabled(IDOK));
    }
    EXPECT_TRUE(LogHas(run, L"Linking"));
    EXPECT_EQ(CString(c.serverLabel ? c.serverLabel : L"Server asking"), run.Text(1007));
    run.Click(IDCANCEL);
    EXPECT_EQ(0, run.WaitExit(kWait));
    EXPECT_EQ(c.asksForList ? 1 : 0, server.CountRequests("/servers.xml"));
    EXPECT_EQ(0, server.CountRequests("/files.xml"));
    EXPECT_EQ(CString(c.installed), app.IniValue(L"version", L"softwareversion"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateVersionOutcome,
    ::testing::Values(
        VersionCase{"equal", "2.0.2", "<version>2.0.2</version>", nullptr, text::kNotUpdate, L"Server 2.0.2", false},
        VersionCase{"older", "2.0.2", "<version>2.0.1</version>", nullptr, text::kNotUpdate, L"Server 2.0.1", false},
        VersionCase{"newer", "2.0.2", "<version>2.0.3</version>", nullptr, nullptr, L"Server 2.0.3", true},
        VersionCase{"textual", "2.0.9", "<version>2.0.10</version>", nullptr, text::kNotUpdate, L"Server 2.0.10", false},
        VersionCase{"notags", "1.0", "2.0", nullptr, text::kNotUpdate, L"Server ", false},
        VersionCase{"down", "1.0", "down", nullptr, text::kVersionFailed, nullptr, false},
        VersionCase{"missing", "1.0", nullptr, nullptr, text::kVersionFailed, nullptr, false},
        VersionCase{"status500", "1.0", "<version>2.0</version>", "{\"status\": 500, \"reason\": \"Oops\"}",
                    text::kVersionFailed, nullptr, false},
        VersionCase{"reason200", "1.0", "<version>2.0</version>", "{\"status_line\": \"HTTP/1.1 404 Not 200\"}",
                    text::kVersionFailed, nullptr, false},
        VersionCase{"splithead", "1.0", "<version>2.0</version>", "{\"split\": [3, 9, 20], \"split_ms\": 80}", nullptr,
                    L"Server 2.0", true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

struct RefusedVersionCase {
    const char* name;
    std::string served;  // the version file
};

void PrintTo(const RefusedVersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateVersionRefused : public ::testing::TestWithParam<RefusedVersionCase> {};

// A version text that is no short line of printable text fails the check as a version file that
// did not come: the label keeps its text, no list is asked for and update.ini stays as it was.
// (Were it taken, the update that the server offers would write it into update.ini.)
TEST_P(UpdateVersionRefused, FailsTheCheckAndWritesNothing)
{
    const RefusedVersionCase& c = GetParam();
    ServerCase server(c.name);
    PrepareServer(server, {{"x.txt", "1.0", "", "CURRENTDIR", "", server.Url("payload/x.txt")}});
    server.Put("version.xml", c.served);
    AppFolder app;
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
    app.WriteLanguage();
    const std::string ini = app.Get(L"update.ini");
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    ASSERT_TRUE(kvxtest::WaitFor([&] { return run.Text(1008) == text::kVersionFailed || run.Enabled(IDOK); }, kWait));
    EXPECT_EQ(CString(text::kVersionFailed), run.Text(1008));
    EXPECT_TRUE(LogHas(run, text::kVersionFailed));
    EXPECT_EQ(CString(L"Server asking"), run.Text(1007));
    if (run.Enabled(IDOK)) {
        // Taken as a version: let the update end, so that update.ini shows what it wrote.
        run.Click(IDOK);
        HWND box = nullptr;
        kvxtest::WaitFor([&] { return (box = run.MessageBox()) != nullptr; }, 30000);
        UpdateRun::AnswerOk(box);
    } else {
        run.Click(IDCANCEL);
    }
    EXPECT_EQ(0, run.WaitExit(kWait));
    EXPECT_EQ(0, server.CountRequests("/servers.xml"));
    EXPECT_EQ(ini, app.Get(L"update.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateVersionRefused,
    ::testing::Values(RefusedVersionCase{"httpsection", "<v>2.0.2\r\n[http]\r\ntimeout=1</v>"},
                      RefusedVersionCase{"deleterecord", "<v>2.0.2\r\n[deletefilepath]\r\nfile0=..\\v.dll_bak</v>"},
                      RefusedVersionCase{"linefeed", "<v>2.0.2\nsoftwareversion=9</v>"},
                      RefusedVersionCase{"return", "<v>2.0.2\r</v>"},
                      RefusedVersionCase{"tab", "<v>2.0\t2</v>"},
                      RefusedVersionCase{"escape", "<v>2.0\x1b[1m</v>"},
                      RefusedVersionCase{"delete", "<v>2.0\x7f</v>"}),
    [](const ::testing::TestParamInfo<RefusedVersionCase>& info) { return std::string(info.param.name); });

TEST(UpdateServerList, FillsTheChoiceInOrderWithTheLastSelected)
{
    ServerCase server("servers");
    server.Put("version.xml", VersionXml("2.0"));
    server.Put("servers.xml", ServerListXml({{"north", server.Url("n.xml")},
                                            {"south", server.Url("s.xml")},
                                            {"服务器", server.Url("c.xml")}}));
    AppFolder app;
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
    app.WriteLanguage();
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    ASSERT_TRUE(kvxtest::WaitFor([&] { return run.Enabled(IDOK); }, kWait));
    std::vector<CString> expected = {L"north", L"south", L"服务器"};
    EXPECT_EQ(expected, run.Servers());
    EXPECT_EQ(2, run.ServerSelection());
    EXPECT_TRUE(run.Enabled(1001));
    EXPECT_TRUE(LogHas(run, L"Servers 3"));
    // The list file is deleted after reading; the version file stays.
    EXPECT_FALSE(app.Has(L"update\\servers.xml"));
    EXPECT_TRUE(app.Has(L"update\\version.xml"));
    CloseAndCheckClient(run, app);
    EXPECT_EQ(0, server.CountRequests(".xml") - 2);
}

TEST(UpdateServerList, EmptyOrFailedListLeavesUpdateDisabled)
{
    struct Case {
        const char* name;
        const char* list;  // null: not served
        const wchar_t* log;
    } cases[] = {{"emptylist", "<ServerList></ServerList>", L"No server 0"},
                 {"nolist", nullptr, text::kListFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerCase server(c.name);
        server.Put("version.xml", VersionXml("2.0"));
        if (c.list)
            server.Put("servers.xml", c.list);
        AppFolder app;
        app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
        app.WriteLanguage();
        UpdateRun run(app);
        ASSERT_TRUE(run.Started()) << run.StartProblem();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return LogHas(run, c.log); }, kWait));
        if (!c.list) {
            EXPECT_EQ(CString(text::kListFailed), run.Text(1008));
        }
        EXPECT_FALSE(run.Enabled(IDOK));
        EXPECT_FALSE(run.Enabled(1001));
        EXPECT_TRUE(run.Servers().empty());
        CloseAndCheckClient(run, app);
    }
}

TEST(UpdateStart, HelpCommandOpensTheProgramsHelpFileInTheViewer)
{
    AppFolder app;
    app.WriteIni("[version]\r\n");
    app.WriteLanguage();
    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    PostMessageW(run.Dialog(), WM_COMMAND, 0xE146 /* ID_HELP */, 0);
    {
        // There is no help file: the viewer says so itself.
        kvxtest::HelpViewerBox box(app / L"update.hlp", kWait);
        ASSERT_TRUE(box.Found());
        EXPECT_NE(run.ProcessId(), box.ViewerProcessId());
    }
    CloseAndCheckClient(run, app);
}

// Whatever ends the dialog, Cancel or the final box's OK, it is off the screen before the client
// program is started: it is no longer visible when the client's process comes into being.
TEST(UpdateClose, DialogIsHiddenBeforeTheClientStarts)
{
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "OK of the final box" : "Cancel");
        ServerCase server(update ? "hideok" : "hidecancel");
        server.Put("a.txt", "new a");
        PrepareServer(server, {{"a.txt", "2.0", "5", "CURRENTDIR", "", server.Url("a.txt")}});
        AppFolder app;
        app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0");
        app.WriteLanguage();
        UpdateRun run(app);
        ASSERT_TRUE(run.Started()) << run.StartProblem();
        ProcessStartWatch watch(run.ProcessHandle());
        ASSERT_TRUE(watch.Assigned()) << GetLastError();
        ASSERT_TRUE(kvxtest::WaitFor([&] { return run.Enabled(IDOK); }, kWait));
        if (update) {
            run.Click(IDOK);
            HWND box = nullptr;
            ASSERT_TRUE(kvxtest::WaitFor([&] { return (box = run.MessageBox()) != nullptr; }, 30000));
            UpdateRun::AnswerOk(box);
        } else {
            ASSERT_TRUE(IsWindowVisible(run.Dialog()));
            run.Click(IDCANCEL);
        }
        const DWORD client = watch.WaitStart(run.ProcessId(), kvxtest::ScaledDeadline(kWait));
        const bool visible = IsWindowVisible(run.Dialog()) != FALSE;
        ASSERT_NE(0u, client) << "no process started after the dialog ended";
        EXPECT_FALSE(visible) << "the dialog was still visible when process " << client << " started";
        ASSERT_TRUE(kvxtest::WaitFor([&] { return app.ClientStarts().size() == 1; }, kWait));
        EXPECT_EQ(0, run.WaitExit(kWait));
    }
}
