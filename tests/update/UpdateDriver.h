// Test driver for update.exe under Wine: the stand-in server's case folders, a program folder
// with update.exe, the stand-in qira.exe and their settings, and the running program's dialog
// read and pressed through window messages from this process.
#pragma once

#include "tests/support/TestSupport.h"

#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const CString& text, std::ostream* os)
{
    *os << '"' << text.ToUtf8() << '"';
}

namespace updtest {

// The stand-in server started by run_with_server.sh.
int ServerPort();
CString ServerRoot();  // as a Windows path
// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// One folder of the server, named uniquely; its URLs are http://127.0.0.1:port/<id>/...
class ServerCase {
public:
    explicit ServerCase(const char* name);
    ~ServerCase();
    ServerCase(const ServerCase&) = delete;
    ServerCase& operator=(const ServerCase&) = delete;
    const std::string& Id() const { return m_id; }
    std::string Url(const std::string& rel) const;
    CString Path(const std::string& rel) const;
    void Put(const std::string& rel, const std::string& bytes) const;
    void Fault(const std::string& rel, const std::string& json) const;
    void Route(const std::string& rawPath, const std::string& rel) const;
    // Raw request texts in arrival order.
    std::vector<std::string> Requests() const;
    // Requests whose path ends with suffix.
    int CountRequests(const std::string& suffix) const;

private:
    std::string m_id;
};

struct ListEntry {
    std::string fileName;
    std::string version;
    std::string length;  // empty: no Length element
    std::string installDir = "CURRENTDIR";
    std::string localPath;  // empty: no LocalPath element
    std::string url;
};
std::string VersionXml(const std::string& version);
std::string ServerListXml(const std::vector<std::pair<std::string, std::string>>& servers);
std::string FileListXml(const std::vector<ListEntry>& files);
// The language file of the tests; the caption (the single-instance title) is made unique when
// none is given, so that runs of several test programs at once do not meet.
std::string LanguageXml(const std::string& caption = std::string());
// The [http] timeout the tests' settings give update.exe: 3 s, stretched with the tests' wait
// deadlines, as a loaded emulated machine can keep the stand-in server from answering in time.
std::string HttpTimeoutSetting();

// The program folder of one run.
class AppFolder {
public:
    AppFolder();
    const CString& Path() const { return m_dir.Path(); }
    CString operator/(const wchar_t* rel) const { return m_dir.Path() + L"\\" + rel; }
    void WriteIni(const std::string& text) const;
    // A [version] section with these URLs and softwareversion, and a short time-out.
    void WriteSettings(const std::string& updateInfo, const std::string& serverList, const std::string& version,
                       const std::string& extra = std::string()) const;
    void WriteLanguage(const std::string& xml = LanguageXml()) const;
    CString IniValue(const wchar_t* section, const wchar_t* key) const;
    std::vector<std::string> ClientStarts() const;  // lines of the stand-in's started.log
    void Put(const wchar_t* rel, const std::string& bytes) const;
    std::string Get(const wchar_t* rel) const;
    bool Has(const wchar_t* rel) const;
    // Every file below the folder (relative paths), for "nothing else changed" checks.
    std::vector<CString> Files() const;

private:
    kvxtest::TempDir m_dir;
};

// One run of update.exe and its dialog.
class UpdateRun {
public:
    explicit UpdateRun(const AppFolder& app);
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    bool Started() const { return m_dialog != nullptr; }
    // Why Started() is false: how long the dialog was waited for and how the program ended.
    const std::string& StartProblem() const { return m_startProblem; }
    HWND Dialog() const { return m_dialog; }
    DWORD ProcessId() const { return m_process.Id(); }
    HANDLE ProcessHandle() const { return m_process.Handle(); }
    CString Title() const;
    CString Text(int id) const;
    bool Enabled(int id) const;
    std::vector<CString> Log() const;
    std::vector<CString> Servers() const;
    int ServerSelection() const;
    int ProgressPos(int id) const;
    void Click(int id) const;
    // A message box of the program (other than the dialog), or null.
    HWND MessageBox() const;
    static CString BoxText(HWND box);
    static void AnswerOk(HWND box);
    // Waits until the status text (1008) is one of texts; false on time-out.
    bool WaitStatus(const std::vector<CString>& texts, DWORD ms) const;
    long WaitExit(DWORD ms);
    void Kill();

private:
    kvxtest::ChildProcess m_process;
    HWND m_dialog = nullptr;
    std::string m_startProblem;
};

// The window texts of the test language file.
namespace text {
extern const wchar_t* const kNotUpdate;
extern const wchar_t* const kVersionFailed;
extern const wchar_t* const kListFailed;
extern const wchar_t* const kNeedSpace;
extern const wchar_t* const kFailed;
extern const wchar_t* const kEnded;
extern const wchar_t* const kUpdateOk;
extern const wchar_t* const kInfo;
}  // namespace text

}  // namespace updtest
