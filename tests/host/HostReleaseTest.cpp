// A host program that releases the control while one of the player's own messages is still
// running: in its handler of a status text that the player's start-up tick sends, and from a
// timer of its own while the box of a failed restart is up. kvxhost.exe drives a copy of
// KVX.ocx that lies, with the stand-in engine and player, in a folder of the test's own, and
// runs with the heap's free checking on, so that memory used after it was freed is filled and
// such a use ends the host.
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <winternl.h>

#include <string>
#include <vector>

namespace {

const wchar_t kIfeoKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\kvxhost.exe";
const wchar_t kAeDebugKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
// Tail and free checking and parameter validation of the heap. Read by Wine 8 at the program's
// start from its Image File Execution Options: the heaps then fill every freed block with
// 0xFEEEFEEE, so a pointer or procedure read from a freed object faults.
const DWORD kHeapCheckFlags = 0x70;

const char kLanguage[] =
    "\xEF\xBB\xBF<LANGUAGE>\r\n"
    "<STATUS_MOX_INIT_SUCCESS>init ok</STATUS_MOX_INIT_SUCCESS>\r\n"
    "<STATUS_CHANNEL_CONNECT>connecting</STATUS_CHANNEL_CONNECT>\r\n"
    "<STATUS_CHANNEL_BUFFERING>buffering %.1f %d</STATUS_CHANNEL_BUFFERING>\r\n"
    "<STATUS_CHANNEL_PLAYING>playing %s %d</STATUS_CHANNEL_PLAYING>\r\n"
    "<STATUS_CHANNEL_STOP>stopped</STATUS_CHANNEL_STOP>\r\n"
    "</LANGUAGE>\r\n";

const char kEngineScript[] =
    "addv2 reply action=addv2&chn={chn}&result=0&chn_handle=101\r\n"
    "status reply action=status&chn=101&info=[0,1572864,1,100,200,7]\r\n"
    "remove reply action=remove&chn={chn}&result=0\r\n";

std::string Utf8(const CString& text)
{
    return text.ToUtf8();
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The NtGlobalFlag of a process, read from its process block; 0 when it cannot be read.
DWORD GlobalFlagOf(HANDLE process)
{
    using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = kvxtest::GetExport<QueryFn>(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION info = {};
    if (!query || query(process, ProcessBasicInformation, &info, sizeof info, nullptr) != 0 || !info.PebBaseAddress)
        return 0;
    const size_t offset = sizeof(void*) == 8 ? 0xBC : 0x68;
    DWORD flags = 0;
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, reinterpret_cast<const char*>(info.PebBaseAddress) + offset, &flags, sizeof flags,
                             &read))
        return 0;
    return flags;
}

class HostReleaseTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kIfeoKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD flags = kHeapCheckFlags;
        const LONG set = ::RegSetValueExW(key, L"GlobalFlag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags),
                                          sizeof flags);
        ::RegCloseKey(key);
        ASSERT_EQ(set, ERROR_SUCCESS);
        // A host that faults ends at once with the fault's code: with an empty debugger command
        // Wine starts no debugger, which would keep the faulting process waiting.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAeDebugKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, L"Debugger", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
        ::RegCloseKey(key);
    }

    // The folder: kvxhost.exe, KVX.ocx (registered from here), the stand-in engine and player,
    // mox.conf, the engine's script, the language file; the player's script and transcript.
    void SetUp() override
    {
        for (const wchar_t* name : {L"kvxhost.exe", L"KVX.ocx", L"mox_release.exe", L"mox_codec.exe"})
            ASSERT_TRUE(kvxtest::CopyFileTo(kvxtest::BinDir() + L"\\" + name, m_dir / name)) << CString(name).ToUtf8();
        m_enginePort = enginetest::FreePort();
        m_httpPort = enginetest::FreePort();
        ASSERT_TRUE(kvxtest::WriteFileBytes(m_dir / L"mox.conf",
                                            "[section1]\r\nmox_port=" + std::to_string(m_enginePort) + "\r\n"));
        ASSERT_TRUE(kvxtest::WriteFileBytes(m_dir / L"engine-script.txt", kEngineScript));
        ASSERT_TRUE(kvxtest::WriteFileBytes(m_dir / L"language.xml", kLanguage));
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        CString line;
        line.Format(L"\"%s\\regsvr32.exe\" /s \"%s\"", system, (m_dir / L"KVX.ocx").GetString());
        kvxtest::ChildProcess regsvr32;
        ASSERT_TRUE(regsvr32.Start(line));
        ASSERT_EQ(regsvr32.Wait(60000), 0);
        ::SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", m_dir / L"codec-script.txt");
        ::SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", m_dir / L"codec-transcript.txt");
    }

    void TearDown() override
    {
        m_host.reset();
        // Nothing can ask the engine to quit once the control is gone.
        std::string ready;
        kvxtest::ReadFileBytes(m_dir / L"engine-ready.txt", &ready);
        const size_t pid = ready.find("pid=");
        if (pid != std::string::npos) {
            if (HANDLE engine = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                              static_cast<DWORD>(std::strtoul(ready.c_str() + pid + 4, nullptr, 10)))) {
                ::TerminateProcess(engine, 0);
                ::WaitForSingleObject(engine, 5000);
                ::CloseHandle(engine);
            }
        }
        ::SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", nullptr);
        ::SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", nullptr);
    }

    // The host's script up to MediaPlay of channel One, then tail.
    std::string PlayScript(const std::string& tail) const
    {
        const std::string params = "address_server_ip=127.0.0.1&server_port=8000&username=u&userpwd=p&cache_path=" +
                                   Utf8(m_dir.Path()) + "&http_port=" + std::to_string(m_httpPort) +
                                   "&delay_percent=10&upgrade_server=up&key=k&appid=1";
        return "create KVX.KVXCtrl.1 400 300\n"
               "controlbar\n"
               "call MediaSetLanguage \"" + Utf8(m_dir / L"language.xml") + "\"\n"
               "waitfile \"" + Utf8(m_dir / L"engine-ready.txt") + "\" 60000\n"
               "call InitPlayer \"" + params + "\"\n"
               "call MediaPutUrl chan-1 One\n"
               "call MediaPlay\n" +
               tail + "echo host goes on\n";
    }

    // Starts kvxhost.exe on the script, with the heap's free checking on.
    void StartHost(const std::string& script)
    {
        ASSERT_TRUE(kvxtest::WriteFileBytes(m_dir / L"host-script.txt", script));
        CString line;
        line.Format(L"\"%s\" --log \"%s\" --script \"%s\"", (m_dir / L"kvxhost.exe").GetString(),
                    (m_dir / L"host.log").GetString(), (m_dir / L"host-script.txt").GetString());
        m_host = std::make_unique<kvxtest::ChildProcess>();
        ASSERT_TRUE(m_host->Start(line, m_dir.Path()));
        DWORD flags = 0;
        EXPECT_TRUE(kvxtest::WaitFor([&] { return (flags = GlobalFlagOf(m_host->Handle())) != 0; }, 10000));
        ASSERT_EQ(flags & kHeapCheckFlags, kHeapCheckFlags) << "the host runs without the heap's free checking";
    }

    std::string HostLog() const
    {
        std::string log;
        kvxtest::ReadFileBytes(m_dir / L"host.log", &log);
        return log;
    }

    std::string CodecTranscript() const
    {
        std::string text;
        kvxtest::ReadFileBytes(m_dir / L"codec-transcript.txt", &text);
        return text;
    }

    // The host ended by itself, with every command done.
    void ExpectHostWentOn()
    {
        const long code = m_host->Wait(kvxtest::kHangGuardMs);
        EXPECT_EQ(code, 0) << "exit code 0x" << std::hex << code << std::dec << "\nhost log:\n" << HostLog()
                           << "player transcript:\n" << CodecTranscript();
        EXPECT_NE(HostLog().find("host goes on\n"), std::string::npos) << HostLog();
    }

    kvxtest::TempDir m_dir;
    std::unique_ptr<kvxtest::ChildProcess> m_host;
    int m_enginePort = 0;
    int m_httpPort = 0;
};

// The cache fill that only the start-up tick's read shows; the program never reports playback.
TEST_F(HostReleaseTest, HostReleasesTheControlInTheStartupTicksStatusText)
{
    ASSERT_TRUE(kvxtest::WriteFileBytes(m_dir / L"codec-script.txt", Lines({"say Cache fill: 42.00%"})));
    StartHost(PlayScript("destroyontext \"buffering 42.0\" 60000\n"));
    ASSERT_FALSE(HasFatalFailure());
    ExpectHostWentOn();
    EXPECT_NE(HostLog().find("controlbar text \"buffering 42.0 "), std::string::npos) << HostLog();
    EXPECT_NE(HostLog().find("destroyed in the text handler\n"), std::string::npos) << HostLog();
    EXPECT_NE(CodecTranscript().find(" exit quit"), std::string::npos) << "the player program went with the control\n"
                                                                      << CodecTranscript();
}

// The program stops answering position polls once its file is gone, so that the restart fails
// and shows its box on the host's thread; the host's timer releases the control meanwhile.
TEST_F(HostReleaseTest, HostReleasesTheControlWhileTheFailedRestartsBoxIsUp)
{
    const CString away = m_dir / L"away.txt";
    ASSERT_TRUE(kvxtest::WriteFileBytes(
        m_dir / L"codec-script.txt",
        Lines({"say ID_LENGTH=7200", "say Cache fill: 20.00%", "say Starting playback...", "waitfile " + Utf8(away),
               "answer none"})));
    StartHost(PlayScript("waittext \"playing One\" 60000\n"
                         "destroyatbox 60000\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(kvxtest::WaitFor([&] { return HostLog().find("controlbar text \"playing One ") != std::string::npos; },
                                 kvxtest::kHangGuardMs))
        << HostLog();
    // A running program's file can be moved away; the restart then finds none.
    ASSERT_TRUE(::MoveFileW(m_dir / L"mox_codec.exe", m_dir / L"mox_codec-away.exe"));
    ASSERT_TRUE(kvxtest::WriteFileBytes(away, "away"));
    ExpectHostWentOn();
    EXPECT_NE(HostLog().find("box \"Players start failure:2\"\n"), std::string::npos) << HostLog();
    EXPECT_NE(HostLog().find("destroyed while the box was up\n"), std::string::npos) << HostLog();
}

}  // namespace
