#include "tests/update/UpdateFlow.h"

#include <cwchar>

namespace updtest {

void PrepareServer(const ServerCase& server, const std::vector<ListEntry>& files)
{
    server.Put("version.xml", VersionXml("2.0"));
    server.Put("servers.xml", ServerListXml({{"main", server.Url("files.xml")}}));
    server.Put("files.xml", FileListXml(files));
}

namespace {

long EnvironmentNumber(const wchar_t* name)
{
    wchar_t text[16] = {};
    const DWORD n = GetEnvironmentVariableW(name, text, 16);
    return n > 0 && n < 16 ? wcstol(text, nullptr, 10) : 0;
}

}  // namespace

std::vector<int> PointSample(int count)
{
    const long size = EnvironmentNumber(L"KVX_POINT_SAMPLE");
    std::vector<int> points;
    if (size < 2 || size >= count) {
        for (int k = 1; k <= count; ++k)
            points.push_back(k);
    } else {
        for (long j = 0; j < size; ++j)
            points.push_back(1 + static_cast<int>((j * (count - 1) + (size - 1) / 2) / (size - 1)));
    }
    const long shards = EnvironmentNumber(L"KVX_POINT_SHARDS"), index = EnvironmentNumber(L"KVX_POINT_SHARD_INDEX");
    if (shards < 2 || index < 0 || index >= shards)
        return points;
    std::vector<int> shard;
    for (size_t i = static_cast<size_t>(index); i < points.size(); i += static_cast<size_t>(shards))
        shard.push_back(points[i]);
    return shard;
}

bool WaitForChoice(const UpdateRun& run)
{
    return kvxtest::WaitFor([&] { return run.Enabled(IDOK); }, 40000);
}

std::string Describe(const FlowResult& result)
{
    if (!result.startProblem.empty())
        return result.startProblem;
    std::string text = "status \"" + result.status.ToUtf8() + "\", exit code " + std::to_string(result.exitCode) + ", log:";
    for (const CString& line : result.log)
        text += "\n  " + line.ToUtf8();
    return text;
}

bool LogContains(const std::vector<CString>& log, const CString& text)
{
    for (const CString& line : log) {
        if (line.GetLength() > 9 && line.Mid(9) == text)
            return true;
    }
    return false;
}

FlowResult RunUpdate(const AppFolder& app, const ServerCase& server, const std::string& extraIni)
{
    app.WriteSettings(server.Url("version.xml"), server.Url("servers.xml"), "1.0", extraIni);
    app.WriteLanguage();
    return RunPreparedUpdate(app);
}

FlowResult RunPreparedUpdate(const AppFolder& app)
{
    FlowResult result;
    UpdateRun run(app);
    if (!run.Started()) {
        result.startProblem = run.StartProblem();
        return result;
    }
    result.reachedChoice = WaitForChoice(run);
    if (!result.reachedChoice) {
        result.status = run.Text(1008);
        result.log = run.Log();
        result.exitCode = run.WaitExit(0);
        return result;
    }
    run.Click(IDOK);
    HWND box = nullptr;
    kvxtest::WaitFor(
        [&] {
            box = run.MessageBox();
            std::vector<CString> log = run.Log();
            return box || LogContains(log, text::kFailed) || LogContains(log, text::kNeedSpace);
        },
        30000);
    result.status = run.Text(1008);
    result.counter = run.Text(1005);
    result.totalBar = run.ProgressPos(1003);
    result.fileBar = run.ProgressPos(1002);
    result.log = run.Log();
    if (box) {
        result.box = true;
        result.boxText = UpdateRun::BoxText(box);
        wchar_t title[256] = {};
        GetWindowTextW(box, title, 256);
        result.boxTitle = title;
        UpdateRun::AnswerOk(box);
    } else {
        run.Click(IDCANCEL);
    }
    result.exitCode = run.WaitExit(15000);
    return result;
}

}  // namespace updtest
