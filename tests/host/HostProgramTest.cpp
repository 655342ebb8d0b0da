// kvxhost.exe run as a program, and the script it reads.
#include "testing/host/HostScript.h"
#include "tests/host/KvxHostSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using kvxhost::HostVariant;
using kvxhost::ScriptCommand;

namespace {

std::vector<std::vector<std::wstring>> Words(const std::vector<ScriptCommand>& commands)
{
    std::vector<std::vector<std::wstring>> out;
    for (const ScriptCommand& command : commands) {
        out.emplace_back();
        for (const kvxhost::ScriptWord& word : command)
            out.back().push_back(word.text);
    }
    return out;
}

struct HostRun {
    long exitCode = -1;
    std::string log;
};

// Runs kvxhost.exe on a script file and reads back its log file.
HostRun RunHost(const kvxtest::TempDir& dir, const std::string& script)
{
    HostRun run;
    CString scriptPath = dir / L"script.txt";
    CString logPath = dir / L"log.txt";
    if (!kvxtest::WriteFileBytes(scriptPath, script))
        return run;
    CString line;
    line.Format(L"\"%s\\kvxhost.exe\" --log \"%s\" --script \"%s\"", kvxtest::BinDir().GetString(),
                logPath.GetString(), scriptPath.GetString());
    kvxtest::ChildProcess host;
    if (!host.Start(line, dir.Path()))
        return run;
    run.exitCode = host.Wait(60000);
    kvxtest::ReadFileBytes(logPath, &run.log);
    return run;
}

std::string Utf8(const CString& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.GetString(), text.GetLength(), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.GetString(), text.GetLength(), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

TEST(HostScript, SplitsCommandsAndWords)
{
    struct Case {
        const char* what;
        const wchar_t* script;
        std::vector<std::vector<std::wstring>> want;
    };
    const Case cases[] = {
        {"lines and semicolons", L"create KVX.KVXCtrl.1\ncall MediaPlay; wait 100",
         {{L"create", L"KVX.KVXCtrl.1"}, {L"call", L"MediaPlay"}, {L"wait", L"100"}}},
        {"quoted text keeps blanks, semicolons and backslashes",
         L"call MediaSetLanguage \"Z:\\a b\\lang.xml; x\"", {{L"call", L"MediaSetLanguage", L"Z:\\a b\\lang.xml; x"}}},
        {"doubled quote", L"echo \"say \"\"hi\"\"\"", {{L"echo", L"say \"hi\""}}},
        {"empty quoted argument", L"call MediaPutUrl \"\" name", {{L"call", L"MediaPutUrl", L"", L"name"}}},
        {"comments, blank lines, CR LF", L"# start\r\n\r\ncall MediaStop\r\n  # end", {{L"call", L"MediaStop"}}},
        {"a hash inside a command is a word", L"echo a#b", {{L"echo", L"a#b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScriptCommand> commands;
        std::wstring error;
        ASSERT_TRUE(kvxhost::ParseScript(c.script, &commands, &error));
        EXPECT_EQ(Words(commands), c.want);
    }
    std::vector<ScriptCommand> commands;
    std::wstring error;
    EXPECT_FALSE(kvxhost::ParseScript(L"call X \"open", &commands, &error));
    EXPECT_FALSE(error.empty());
}

TEST(HostScript, ArgumentsBecomeTypedVariants)
{
    struct Case {
        const char* what;
        kvxhost::ScriptWord word;
        VARTYPE type;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"decimal", {L"150", false}, VT_I4, L"150"},
        {"negative", {L"-5", false}, VT_I4, L"-5"},
        {"hexadecimal", {L"0x10", false}, VT_I4, L"16"},
        {"quoted number stays text", {L"150", true}, VT_BSTR, L"150"},
        {"bare word", {L"abc", false}, VT_BSTR, L"abc"},
        {"word with digits", {L"12ab", false}, VT_BSTR, L"12ab"},
        {"unsigned long", {L"ui4:4000000000", false}, VT_UI4, L"4000000000"},
        {"unsigned 64-bit", {L"ui8:18446744073709551615", false}, VT_UI8, L"18446744073709551615"},
        {"signed 64-bit", {L"i8:-1", false}, VT_I8, L"-1"},
        {"bool", {L"bool:1", false}, VT_BOOL, nullptr},
        {"explicit string", {L"str:42", false}, VT_BSTR, L"42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostVariant v = kvxhost::ScriptArgument(c.word);
        EXPECT_EQ(v.Type(), c.type);
        if (c.text) {
            EXPECT_EQ(v.AsText(), c.text);
        }
    }
    EXPECT_EQ(kvxhost::ScriptArgument({L"bool:1", false}).AsLong(), -1);
    EXPECT_EQ(kvxhost::ScriptArgument({L"bool:0", false}).AsLong(), 0);
}

TEST(HostProgram, RunsAScriptAndLogsCallsEventsAndScreenshots)
{
    kvxtest::TempDir dir;
    CString shot = dir / L"shot.bmp";
    HostRun run = RunHost(dir, "create Shell.Explorer.2 320 200\n"
                               "put Visible bool:1\n"
                               "call Visible\n"
                               "expect -1\n"
                               "waitevent OnVisible 5000\n"
                               "size 300 150\n"
                               "screenshot \"" + Utf8(shot) + "\"\n"
                               "echo 完成\n");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    for (const char* line : {"created Shell.Explorer.2 (events connected)\n", "event OnVisible(-1)\n",
                             "call Visible() = -1\n", "完成\n", "destroyed\n"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << " in\n" << run.log;
    std::string bmp;
    ASSERT_TRUE(kvxtest::ReadFileBytes(shot, &bmp));
    ASSERT_GE(bmp.size(), 54u);
    BITMAPINFOHEADER info;
    memcpy(&info, bmp.data() + sizeof(BITMAPFILEHEADER), sizeof info);
    EXPECT_EQ(info.biWidth, 300);
    EXPECT_GT(info.biHeight, 150);  // the container and the control bar below it
}

TEST(HostProgram, LogsControlBarMessagesWhileItWaits)
{
    kvxtest::TempDir dir;
    CString flag = dir / L"go.txt";
    std::string script = "create Shell.Explorer.2\nwaitfile \"" + Utf8(flag) + "\" 30000\necho after\n";
    ASSERT_TRUE(kvxtest::WriteFileBytes(dir / L"script.txt", script));
    CString line;
    line.Format(L"\"%s\\kvxhost.exe\" --log \"%s\" --script \"%s\"", kvxtest::BinDir().GetString(),
                (dir / L"log.txt").GetString(), (dir / L"script.txt").GetString());
    kvxtest::ChildProcess host;
    ASSERT_TRUE(host.Start(line, dir.Path()));
    // The host's control-bar window; a position message carries no pointer, so it may cross processes.
    HWND bar = nullptr;
    ASSERT_TRUE(kvxtest::WaitFor(
        [&] {
            HWND frame = nullptr;
            while ((frame = FindWindowExW(nullptr, frame, L"KvxHostFrame", nullptr)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(frame, &pid);
                if (pid == host.Id())
                    bar = FindWindowExW(frame, nullptr, L"KvxHostControlBar", nullptr);
            }
            return bar != nullptr;
        },
        20000));
    EXPECT_EQ(SendMessageW(bar, kvxhost::WM_CONTROLBAR_UPDATE, 1, static_cast<LPARAM>(0x11703880)), 0);
    ASSERT_TRUE(kvxtest::WriteFileBytes(flag, "go"));
    EXPECT_EQ(host.Wait(30000), 0);
    std::string log;
    ASSERT_TRUE(kvxtest::ReadFileBytes(dir / L"log.txt", &log));
    size_t time = log.find("controlbar time 4464/14464\n");
    EXPECT_NE(time, std::string::npos) << log;
    EXPECT_LT(time, log.find("after\n")) << log;
}

TEST(HostProgram, ExitCodeTellsWhatWentWrong)
{
    struct Case {
        const char* what;
        const char* script;
        long exitCode;
        const char* logged;
    };
    const Case cases[] = {
        {"quit with a code", "echo x; quit 3", 3, "x\n"},
        {"unknown class", "create No.Such.Control", 1, "error: create No.Such.Control failed"},
        {"wrong result", "create Shell.Explorer.2; call Visible; expect 1", 1, "error: expected \"1\", got \"-1\""},
        {"no such method", "create Shell.Explorer.2; call NoSuchMethod", 1, "error: call NoSuchMethod() failed"},
        {"event that never comes", "create Shell.Explorer.2; waitevent OnVisible 100", 1, "error: no event OnVisible"},
        {"unknown command", "dance", 1, "error: unknown command \"dance\""},
        {"commands after a failure do not run", "dance; echo never", 1, "error:"},
        {"unterminated quote", "echo \"x", 2, "error: unterminated quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvxtest::TempDir dir;
        HostRun run = RunHost(dir, c.script);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("never"), std::string::npos) << run.log;
    }
}

TEST(HostProgram, DrivesKvxAndPrintsControlBarTexts)
{
    if (!kvxtest::FileExists(kvxtest::KvxOcxPath()))
        GTEST_SKIP() << "KVX.ocx is not built";
    ASSERT_TRUE(kvxtest::RegisterKvx());
    kvxtest::TempDir dir;
    HostRun run = RunHost(dir, "create KVX.KVXCtrl.1 580 430\n"
                               "controlbar\n"
                               "call MediaPutVolume 150\n"
                               "expect 100\n"
                               "callid 4 0\n"
                               "expect 0\n"
                               "call MediaSetSize 580 430\n"
                               "destroy\n");
    EXPECT_EQ(run.exitCode, 0) << run.log;
    for (const char* line : {"created KVX.KVXCtrl.1 (events connected)\n", "controlbar given\n",
                             "call MediaPutVolume(150) = 100\n", "call 4(0) = 0\n", "destroyed\n"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << " in\n" << run.log;
}
