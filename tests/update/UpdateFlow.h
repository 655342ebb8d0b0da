// One whole update run against a server case: start, wait for the server choice, press
// Update, wait for the end (final box or failure text), close. Shared by the test files.
#pragma once

#include "tests/update/UpdateDriver.h"

namespace updtest {

struct FlowResult {
    bool reachedChoice = false;
    bool box = false;
    CString boxText, boxTitle;
    CString status, counter;
    int totalBar = -1, fileBar = -1;  // positions of the two progress bars at the end
    std::vector<CString> log;
    long exitCode = -1;
    std::string startProblem;  // UpdateRun::StartProblem when the dialog never showed
};

// A server case with version 2.0, one server "main" and the given update file list.
void PrepareServer(const ServerCase& server, const std::vector<ListEntry>& files);
// Waits until run's Update button is enabled (the server choice is made). The deadline guards a
// hang only: the version check of a busy machine's many sessions can take a while.
bool WaitForChoice(const UpdateRun& run);
// Runs app (settings written for server, installed version 1.0 unless given) to its end.
FlowResult RunUpdate(const AppFolder& app, const ServerCase& server, const std::string& extraIni = std::string());
// The same with the settings and the language file that app already has.
FlowResult RunPreparedUpdate(const AppFolder& app);
// The status, exit code and log lines of a run, for a failure's message.
std::string Describe(const FlowResult& result);
bool LogContains(const std::vector<CString>& log, const CString& text);
// The points 1..count at which a test repeats its case: every one, or, when KVX_POINT_SAMPLE
// names a smaller number of at least 2, that many spread evenly from the first to the last.
// With KVX_POINT_SHARDS=n and KVX_POINT_SHARD_INDEX=i, only every n-th of them from the i-th.
std::vector<int> PointSample(int count);

}  // namespace updtest
