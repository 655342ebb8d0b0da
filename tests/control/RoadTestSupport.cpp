#include "tests/control/RoadTestSupport.h"

#include "tests/control/KvxTestModule.h"
#include "tests/engine/EngineTestSupport.h"

#include <cstdlib>

using kvxhost::CControlHost;
using kvxhost::ControlBarUpdate;
using kvxhost::HostVariant;

namespace roadtest {

const char kPlayingRules[] =
    "addv2 reply action=addv2&chn={chn}&result=0&chn_handle=101\n"
    "status reply action=status&chn=101&info=[0,1572864,1,100,200,7]\n"
    "remove reply action=remove&chn={chn}&result=0";

const std::vector<std::string> kPlayingScript = {"say ID_LENGTH=7200", "say Cache fill: 20.00%",
                                                 "say Starting playback..."};

namespace {

// Every pattern shows its arguments.
const char kLanguage[] =
    "\xEF\xBB\xBF<LANGUAGE>\r\n"
    "<STATUS_MOX_INIT_SUCCESS>init ok</STATUS_MOX_INIT_SUCCESS>\r\n"
    "<STATUS_MOX_INIT_ERR>init error %d</STATUS_MOX_INIT_ERR>\r\n"
    "<STATUS_CHANNEL_CONNECT>connecting</STATUS_CHANNEL_CONNECT>\r\n"
    "<STATUS_CHANNEL_ADD_FAILED>add failed %s %d</STATUS_CHANNEL_ADD_FAILED>\r\n"
    "<STATUS_CHANNEL_BUFFERING>buffering %.1f %d</STATUS_CHANNEL_BUFFERING>\r\n"
    "<STATUS_CHANNEL_PLAYING>playing %s %d</STATUS_CHANNEL_PLAYING>\r\n"
    "<STATUS_CHANNEL_STOP>stopped</STATUS_CHANNEL_STOP>\r\n"
    "</LANGUAGE>\r\n";

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int RoadTest::s_enginePort = 0;

void RoadTest::SetUpTestSuite()
{
    s_enginePort = enginetest::FreePort();
    enginetest::WriteConf(s_enginePort);
}

void RoadTest::SetUp()
{
    m_dir = std::make_unique<kvxtest::TempDir>();
    ASSERT_FALSE(m_dir->Path().IsEmpty());
    ASSERT_TRUE(kvxtest::WriteFileBytes(*m_dir / L"language.xml", kLanguage));
    // The player is started by the control and inherits this process's environment.
    ::SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", *m_dir / L"codec-script.txt");
    ::SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", *m_dir / L"codec-transcript.txt");
    WriteCodecScript(kPlayingScript);
    enginetest::WriteScript(kPlayingRules);
    m_httpPort = enginetest::FreePort();
    OpenControl();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(InitPlayer(InitParams()), 0);
    ASSERT_TRUE(WaitText(L"init ok", 3000));
}

void RoadTest::TearDown()
{
    CloseControl();
    ::SetEnvironmentVariableW(L"KVX_CODEC_SCRIPT", nullptr);
    ::SetEnvironmentVariableW(L"KVX_CODEC_TRANSCRIPT", nullptr);
    m_dir.reset();
}

void RoadTest::OpenControl()
{
    CloseControl();
    m_engineBase = enginetest::Transcript().size();
    for (int attempt = 1;; ++attempt) {
        enginetest::RemoveMarker();
        const std::vector<DWORD> engines = enginetest::EngineChildren();
        m_host = std::make_unique<CControlHost>();
        ASSERT_EQ(m_host->Create(kvxtest::kControlProgId), S_OK);
        const enginetest::EngineStart start = enginetest::WaitEngineStart(engines);
        if (start == enginetest::EngineStart::Ready)
            break;
        ASSERT_TRUE(start == enginetest::EngineStart::NotStarted && attempt < 3)
            << "the control's window starts the engine";
        m_host->Destroy();
        m_host.reset();
    }
    m_control = m_host->ControlWindow();
    ASSERT_NE(m_control, nullptr);
    m_playerHost = ::FindWindowExW(m_control, nullptr, L"QiraPlayerOcx", nullptr);
    ASSERT_NE(m_playerHost, nullptr);
    enginetest::Marker marker;
    ASSERT_TRUE(enginetest::WaitMarker(&marker, kvxtest::kHangGuardMs)) << "the control's window starts the engine";
    ASSERT_EQ(marker.port, s_enginePort);
    m_enginePid = marker.pid;
    Call(kMediaSetControlHandle, {HostVariant::Handle(m_host->ControlBar().Hwnd())});
    Call(kMediaSetLanguage, {HostVariant(*m_dir / L"language.xml")});
}

void RoadTest::CloseControl()
{
    if (!m_host)
        return;
    if (m_host->HasControl()) {
        // The stand-in ends on the quit request, so the control's release need not end it.
        HostVariant result;
        m_host->Invoke(kServiceQuit, {}, &result);
    }
    m_host->Destroy();
    m_host.reset();
    if (m_enginePid)
        WaitProcessEnd(m_enginePid, 10000);
    m_enginePid = 0;
    m_control = m_playerHost = nullptr;
}

std::wstring RoadTest::InitParams() const
{
    return L"address_server_ip=127.0.0.1&server_port=8000&username=road&userpwd=pw&cache_path=C:/cache&http_port=" +
           std::to_wstring(m_httpPort) + L"&delay_percent=10&upgrade_server=up&key=k1&appid=7";
}

long RoadTest::InitPlayer(const std::wstring& params)
{
    HostVariant result;
    EXPECT_EQ(m_host->Invoke(kInitPlayer, {HostVariant(params)}, &result), S_OK);
    return result.AsLong(-999);
}

void RoadTest::PutUrl(const std::wstring& id, const std::wstring& name)
{
    Call(kMediaPutUrl, {HostVariant(id), HostVariant(name)});
}

void RoadTest::Play()
{
    Call(kMediaPlay);
}

void RoadTest::Stop()
{
    Call(kMediaStop);
}

void RoadTest::Call(DISPID id, std::initializer_list<HostVariant> args)
{
    ASSERT_TRUE(m_host && m_host->HasControl());
    EXPECT_EQ(m_host->Invoke(id, args), S_OK) << "dispid " << id;
}

std::vector<std::string> RoadTest::EngineLines() const
{
    std::vector<std::string> lines = enginetest::Transcript();
    if (lines.size() <= m_engineBase)
        return {};
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(m_engineBase), lines.end());
}

bool RoadTest::WaitEngineLine(const std::string& line, DWORD timeoutMs, size_t from)
{
    return kvxtest::WaitFor(
        [&] {
            std::vector<std::string> lines = EngineLines();
            for (size_t i = from; i < lines.size(); ++i) {
                if (lines[i] == line)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

std::vector<std::string> RoadTest::EngineLinesStarting(const std::string& prefix, size_t from) const
{
    std::vector<std::string> lines = EngineLines();
    std::vector<std::string> found;
    for (size_t i = from; i < lines.size(); ++i) {
        if (StartsWith(lines[i], prefix))
            found.push_back(lines[i]);
    }
    return found;
}

void RoadTest::WriteCodecScript(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    ASSERT_TRUE(kvxtest::ReplaceFileBytes(*m_dir / L"codec-script.txt", text));
}

std::vector<CodecLine> RoadTest::CodecLines() const
{
    std::string text;
    kvxtest::ReadFileBytes(*m_dir / L"codec-transcript.txt", &text);
    std::vector<CodecLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;  // still being written
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        CodecLine parsed;
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        parsed.tick = static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
        parsed.what = line.substr(first + 1, second - first - 1);
        parsed.text = line.substr(second + 1);
        lines.push_back(parsed);
    }
    return lines;
}

size_t RoadTest::CountCodec(const std::string& what, const std::string& text) const
{
    size_t count = 0;
    for (const CodecLine& line : CodecLines()) {
        if (line.what == what && StartsWith(line.text, text))
            ++count;
    }
    return count;
}

bool RoadTest::WaitCodec(const std::string& what, const std::string& text, DWORD timeoutMs, size_t count)
{
    return kvxtest::WaitFor([&] { return CountCodec(what, text) >= count; }, timeoutMs);
}

std::vector<std::wstring> RoadTest::Texts() const
{
    std::vector<std::wstring> texts;
    for (const ControlBarUpdate& update : m_host->ControlBar().Updates()) {
        if (update.kind == 0)
            texts.push_back(update.text);
    }
    return texts;
}

bool RoadTest::SawText(const std::wstring& text) const
{
    for (const std::wstring& seen : Texts()) {
        if (seen == text)
            return true;
    }
    return false;
}

std::string RoadTest::SeenSoFar(size_t codecFrom) const
{
    std::string seen = "status texts:";
    for (const std::wstring& text : Texts())
        seen += " \"" + CString(text.c_str()).ToUtf8() + "\"";
    seen += "\nplayer transcript:";
    const std::vector<CodecLine> lines = CodecLines();
    for (size_t i = codecFrom; i < lines.size(); ++i)
        seen += "\n  " + std::to_string(lines[i].tick) + " " + lines[i].what + " " + lines[i].text;
    return seen;
}

testing::AssertionResult RoadTest::WaitText(const std::wstring& text, DWORD timeoutMs)
{
    if (kvxtest::WaitFor([&] { return SawText(text); }, timeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no status text \"" << CString(text.c_str()).ToUtf8() << "\"\n" << SeenSoFar();
}

testing::AssertionResult RoadTest::WaitTextStarting(const std::wstring& prefix, DWORD timeoutMs)
{
    if (kvxtest::WaitFor([&] { return !TextsStarting(Texts(), prefix).empty(); }, timeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no status text beginning \"" << CString(prefix.c_str()).ToUtf8() << "\"\n"
                                       << SeenSoFar();
}

std::vector<std::wstring> TextsStarting(const std::vector<std::wstring>& texts, const std::wstring& prefix)
{
    std::vector<std::wstring> found;
    for (const std::wstring& text : texts) {
        if (text.compare(0, prefix.size(), prefix) == 0)
            found.push_back(text);
    }
    return found;
}

bool WaitProcessEnd(DWORD pid, DWORD timeoutMs)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return true;  // already gone
    const bool ended =
        kvxtest::WaitFor([&] { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs);
    ::CloseHandle(process);
    return ended;
}

}  // namespace roadtest
