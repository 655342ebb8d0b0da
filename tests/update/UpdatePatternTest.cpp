// update.exe end to end under Wine: language files whose patterns do not fit the values they are
// formatted with. Every formatted text of the dialog and its log, read from outside, shows such
// a pattern as it stands, and the program goes on as with any other text.
#include "tests/update/UpdateFlow.h"

#include <gtest/gtest.h>

#include <string>

using namespace updtest;

namespace {

const DWORD kWait = 15000;

// How far a run of update.exe goes, which decides the formatted texts it shows.
enum class Road {
    NoCheck,   // no version file named: the server label formatted with the asking text
    UpToDate,  // the server has the installed version
    NoServer,  // a newer version and a server list without a server
    Slow,      // the one file comes a byte at a time, for far longer than the test: Cancel ends it
    Done,      // the one file downloaded and installed, the final box shown
};

// Which of the texts formatted with one value a pattern fits.
enum class Fits { Nothing, OneString, OneInteger };

struct PatternCase {
    const char* name;
    std::wstring pattern;
    Road road;
    Fits fits;
};

void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every formatted text gets the case's pattern behind a tag of its own, so that each is told
// apart in the log.
struct Tagged {
    const char* key;
    const wchar_t* tag;
};
const Tagged kTagged[] = {
    {"UPDATE_DLG_LOCALVER", L"local"},      {"UPDATE_DLG_SERVERSION", L"server"},
    {"UPDATE_LOG_SERVER_COUNT", L"count"},  {"UPDATE_LOG_SERVER_FAILED", L"none"},
    {"UPDATE_LOG_CONNECTING", L"connect"},  {"UPDATE_FILE_ADD", L"file"},
    {"UPDATE_PROGRESS_TEXT", L"progress"},  {"UPDATE_SPEED_TEXT", L"speed"},
    {"UPDATE_SUCCEEDED_TEXT", L"succeeded"},
};

CString Tag(const wchar_t* tag, const std::wstring& inner)
{
    return CString(tag) + L"[" + CString(inner) + L"]";
}

std::string LanguageWith(const std::wstring& pattern)
{
    std::string xml = LanguageXml();
    for (const Tagged& t : kTagged) {
        const std::string open = std::string("<") + t.key + ">", close = std::string("</") + t.key + ">";
        const size_t start = xml.find(open) + open.size();
        xml.replace(start, xml.find(close) - start, Tag(t.tag, pattern).ToUtf8());
    }
    return xml;
}

// The text of a place formatted with one string or one integer: the value where the pattern
// fits it, else the pattern.
CString OneString(const PatternCase& c, const wchar_t* tag, const wchar_t* value)
{
    return Tag(tag, c.fits == Fits::OneString ? std::wstring(value) : c.pattern);
}

CString OneInteger(const PatternCase& c, const wchar_t* tag, int value)
{
    return Tag(tag, c.fits == Fits::OneInteger ? std::to_wstring(value) : c.pattern);
}

// The first log line whose text (behind the time) starts with the tag.
CString LogText(const std::vector<CString>& log, const wchar_t* tag)
{
    const CString start = CString(tag) + L"[";
    for (const CString& line : log) {
        if (line.Mid(9).Left(start.GetLength()) == start)
            return line.Mid(9);
    }
    return CString();
}

// Texts compared with a short message: some are long.
testing::AssertionResult Shows(const CString& expected, const CString& shown)
{
    if (expected == shown)
        return testing::AssertionSuccess();
    auto brief = [](const CString& text) {
        return "\"" + text.Left(60).ToUtf8() + (text.GetLength() > 60 ? "...\"" : "\"") + " (" +
               std::to_string(text.GetLength()) + " characters)";
    };
    return testing::AssertionFailure() << "shown " << brief(shown) << ", expected " << brief(expected);
}

// The stand-in client was started once: the dialog ended through its close path.
void ExpectClosed(UpdateRun& run, const AppFolder& app)
{
    EXPECT_EQ(0, run.WaitExit(kWait));
    EXPECT_TRUE(kvxtest::WaitFor([&] { return app.ClientStarts().size() == 1; }, kWait));
}

class UpdatePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(UpdatePattern, EveryFormattedTextShowsAnUnfitPatternAsItStands)
{
    const PatternCase& c = GetParam();
    ServerCase server(c.name);
    AppFolder app;
    app.WriteLanguage(LanguageWith(c.pattern));
    // Progress is posted at a piece that comes a second or more after the last message.
    const std::string payload = c.road == Road::Slow ? std::string(10000, 'a') : "0123456789";
    server.Put("a.txt", payload);
    if (c.road == Road::Slow)
        server.Fault("a.txt", "{\"trickle\": [1, 100]}");
    PrepareServer(server, {{"a.txt", "2.0", std::to_string(payload.size()), "CURRENTDIR", "", server.Url("a.txt")}});
    if (c.road == Road::NoServer)
        server.Put("servers.xml", "<ServerList></ServerList>");
    const std::string installed = c.road == Road::UpToDate ? "2.0" : "1.0";
    if (c.road == Road::NoCheck)
        app.WriteIni("[version]\r\nsoftwareversion=" + installed + "\r\n");
    else
        app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), installed);

    UpdateRun run(app);
    ASSERT_TRUE(run.Started()) << run.StartProblem();
    EXPECT_TRUE(Shows(OneString(c, L"local", CString(installed.c_str())), run.Text(1006)));
    if (c.road == Road::NoCheck) {
        EXPECT_TRUE(Shows(OneString(c, L"server", L"asking"), run.Text(1007)));
        run.Click(IDCANCEL);
        ExpectClosed(run, app);
        return;
    }
    if (c.road == Road::UpToDate) {
        ASSERT_TRUE(run.WaitStatus({text::kNotUpdate}, kWait)) << run.Text(1008).ToUtf8();
        EXPECT_TRUE(Shows(OneString(c, L"server", L"2.0"), run.Text(1007)));
        EXPECT_FALSE(run.Enabled(IDOK));
        run.Click(IDCANCEL);
        ExpectClosed(run, app);
        EXPECT_EQ(0, server.CountRequests("/servers.xml"));
        EXPECT_EQ(CString(L"2.0"), app.IniValue(L"version", L"softwareversion"));
        return;
    }
    if (c.road == Road::NoServer) {
        ASSERT_TRUE(kvxtest::WaitFor([&] { return !LogText(run.Log(), L"none").IsEmpty(); }, kWait));
        EXPECT_TRUE(Shows(OneInteger(c, L"none", 0), LogText(run.Log(), L"none")));
        EXPECT_TRUE(Shows(OneString(c, L"server", L"2.0"), run.Text(1007)));
        EXPECT_FALSE(run.Enabled(IDOK));
        run.Click(IDCANCEL);
        ExpectClosed(run, app);
        return;
    }

    ASSERT_TRUE(WaitForChoice(run));
    EXPECT_TRUE(Shows(OneString(c, L"server", L"2.0"), run.Text(1007)));
    run.Click(IDOK);
    HWND box = nullptr;
    if (c.road == Road::Slow) {
        // The file list's own download shows a progress text too: the file's comes after the
        // file-added line.
        ASSERT_TRUE(kvxtest::WaitFor(
            [&] { return !LogText(run.Log(), L"file").IsEmpty() && run.Text(1008).Left(9) == L"progress["; }, kWait))
            << run.Text(1008).Left(60).ToUtf8();
        EXPECT_TRUE(Shows(Tag(L"progress", c.pattern), run.Text(1008)));
    } else {
        ASSERT_TRUE(kvxtest::WaitFor([&] { return (box = run.MessageBox()) != nullptr; }, 30000))
            << run.Text(1008).Left(60).ToUtf8();
        EXPECT_TRUE(Shows(Tag(L"succeeded", c.pattern), run.Text(1008)));
        EXPECT_EQ("0123456789", app.Get(L"a.txt"));
    }
    // Under a kilobyte between two progress messages: 0 KB/s.
    EXPECT_TRUE(Shows(OneInteger(c, L"speed", 0), run.Text(1009)));
    const std::vector<CString> log = run.Log();
    EXPECT_TRUE(Shows(OneInteger(c, L"count", 1), LogText(log, L"count")));
    EXPECT_TRUE(Shows(OneString(c, L"connect", L"main"), LogText(log, L"connect")));
    EXPECT_TRUE(Shows(OneString(c, L"file", L"a.txt"), LogText(log, L"file")));
    if (box)
        UpdateRun::AnswerOk(box);
    else
        run.Click(IDCANCEL);
    ExpectClosed(run, app);
}

std::wstring Repeated(const wchar_t* piece, int count)
{
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdatePattern,
    ::testing::Values(
        // Where a string is given, its pointer read as an integer.
        PatternCase{"int_for_string", L"%d", Road::Slow, Fits::OneInteger},
        // Where an integer is given, the integer read as a string's pointer.
        PatternCase{"string", L"%s", Road::Slow, Fits::OneString},
        // A second string read from past the one given.
        PatternCase{"two_strings", L"%s%s", Road::NoCheck, Fits::Nothing},
        PatternCase{"hex", L"%x", Road::Done, Fits::OneInteger},
        // Sizes that read 64 bits, a pointer conversion.
        PatternCase{"long_long_hex", L"%llx", Road::Done, Fits::Nothing},
        PatternCase{"i64", L"%I64d", Road::Slow, Fits::Nothing},
        PatternCase{"pointer", L"%p", Road::NoServer, Fits::Nothing},
        // A write through the installed version's own characters: the check then saw an update.
        PatternCase{"count_written", L"%n", Road::UpToDate, Fits::Nothing},
        PatternCase{"star_width", L"%*s", Road::Done, Fits::Nothing},
        PatternCase{"huge_width", L"%999999999d", Road::NoCheck, Fits::Nothing},
        PatternCase{"many_strings", Repeated(L"%s", 100000), Road::Slow, Fits::Nothing},
        PatternCase{"string_then_count", L"%s%n", Road::NoServer, Fits::Nothing}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

}  // namespace
