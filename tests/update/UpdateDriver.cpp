#include <winsock2.h>

#include "tests/update/UpdateDriver.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using kvxtest::BinDir;
using kvxtest::ReadFileBytes;
using kvxtest::WaitFor;
using kvxtest::WriteFileBytes;

namespace updtest {

namespace text {
const wchar_t* const kNotUpdate = L"Up to date";
const wchar_t* const kVersionFailed = L"Version failed";
const wchar_t* const kListFailed = L"List failed";
const wchar_t* const kNeedSpace = L"Need space";
const wchar_t* const kFailed = L"Failed";
const wchar_t* const kEnded = L"All done";
const wchar_t* const kUpdateOk = L"Update OK";
const wchar_t* const kInfo = L"Info";
}  // namespace text

namespace {

CString FromUtf8(const std::string& s)
{
    return CString::FromUtf8(s.c_str(), static_cast<int>(s.size()));
}

void MakeFolders(const CString& path)
{
    for (int pos = path.Find(L'\\', 3); pos >= 0; pos = path.Find(L'\\', pos + 1))
        CreateDirectoryW(path.Left(pos), nullptr);
}

// Longest text read back from a window; a longer one is read cut at this length.
const size_t kTextReadMax = 1 << 20;

// The text as the window's thread answers it. The dialog's texts are all set before it shows,
// but its thread can be busy for a while on a loaded machine, and Wine then takes it as hung: the
// request waits for the answer, and its deadline only guards a hang.
CString WindowText(HWND hwnd)
{
    const DWORD deadline = kvxtest::ScaledDeadline(30000);
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, deadline, &length)) {
        std::vector<wchar_t> buffer(std::max<size_t>(std::min<size_t>(length, kTextReadMax), 1023) + 1);
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL,
                                deadline, &got))
            return CString(buffer.data());
    }
    return IsWindow(hwnd) ? CString(L"<no answer to WM_GETTEXT>") : CString();
}

struct FindArgs {
    DWORD pid;
    HWND exclude;
    HWND found;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param)
{
    FindArgs* args = reinterpret_cast<FindArgs*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (pid == args->pid && hwnd != args->exclude && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd)) {
        if (args->exclude || GetDlgItem(hwnd, 1000)) {
            args->found = hwnd;
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

int ServerPort()
{
    const char* port = getenv("KVX_UPDATE_SERVER_PORT");
    return port ? atoi(port) : 0;
}

CString ServerRoot()
{
    const char* root = getenv("KVX_UPDATE_WWW");
    CString path = CString::FromUtf8(root ? root : "");
    path.Replace(L'/', L'\\');
    return L"Z:" + path;
}

int ClosedPort()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(s);
    return ntohs(address.sin_port);
}

ServerCase::ServerCase(const char* name)
{
    static int counter = 0;
    char id[128];
    snprintf(id, sizeof id, "%s-%lu-%d", name, GetCurrentProcessId(), ++counter);
    m_id = id;
    MakeFolders(Path("x"));
}

ServerCase::~ServerCase()
{
    kvxtest::RemoveTree(ServerRoot() + L"\\" + FromUtf8(m_id));
}

std::string ServerCase::Url(const std::string& rel) const
{
    return "http://127.0.0.1:" + std::to_string(ServerPort()) + "/" + m_id + "/" + rel;
}

CString ServerCase::Path(const std::string& rel) const
{
    CString path = ServerRoot() + L"\\" + FromUtf8(m_id) + L"\\" + FromUtf8(rel);
    path.Replace(L'/', L'\\');
    return path;
}

void ServerCase::Put(const std::string& rel, const std::string& bytes) const
{
    CString path = Path(rel);
    MakeFolders(path);
    WriteFileBytes(path, bytes);
}

void ServerCase::Fault(const std::string& rel, const std::string& json) const
{
    Put(rel + ".fault", json);
}

void ServerCase::Route(const std::string& rawPath, const std::string& rel) const
{
    std::string routes;
    ReadFileBytes(Path("_routes"), &routes);
    routes += "/" + m_id + "/" + rawPath + " " + rel + "\n";
    WriteFileBytes(Path("_routes"), routes);
}

std::vector<std::string> ServerCase::Requests() const
{
    std::vector<CString> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Path("_requests\\*.req"), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            names.push_back(found.cFileName);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> requests;
    for (const CString& name : names) {
        std::string bytes;
        ReadFileBytes(Path("_requests\\") + name, &bytes);
        requests.push_back(bytes);
    }
    return requests;
}

int ServerCase::CountRequests(const std::string& suffix) const
{
    int n = 0;
    for (const std::string& request : Requests()) {
        size_t end = request.find(" HTTP/1.1\r\n");
        if (end != std::string::npos && end >= suffix.size() && request.compare(end - suffix.size(), suffix.size(), suffix) == 0)
            ++n;
    }
    return n;
}

std::string VersionXml(const std::string& version)
{
    return "<version>" + version + "</version>";
}

std::string ServerListXml(const std::vector<std::pair<std::string, std::string>>& servers)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ServerList>\r\n";
    for (const auto& server : servers)
        xml += "  <Service>\r\n    <Name>" + server.first + "</Name>\r\n    <UpdateXmlUrl>" + server.second +
               "</UpdateXmlUrl>\r\n  </Service>\r\n";
    return xml + "</ServerList>\r\n";
}

std::string FileListXml(const std::vector<ListEntry>& files)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<UpdateFiles>\r\n";
    for (const ListEntry& f : files) {
        xml += "  <File>\r\n    <FileName>" + f.fileName + "</FileName>\r\n    <ProductVersion>" + f.version +
               "</ProductVersion>\r\n";
        if (!f.length.empty())
            xml += "    <Length>" + f.length + "</Length>\r\n";
        xml += "    <InstallDir>" + f.installDir + "</InstallDir>\r\n";
        if (!f.localPath.empty())
            xml += "    <LocalPath>" + f.localPath + "</LocalPath>\r\n";
        xml += "    <URL>" + f.url + "</URL>\r\n  </File>\r\n";
    }
    return xml + "</UpdateFiles>\r\n";
}

std::string HttpTimeoutSetting()
{
    return std::to_string(kvxtest::ScaledDeadline(3000));
}

std::string LanguageXml(const std::string& givenCaption)
{
    static LONG counter = 0;
    std::string caption = givenCaption;
    if (caption.empty())
        caption = "升级 Updater " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(InterlockedIncrement(&counter));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<LANGUAGE>\r\n"
           "<UPDATE_DLG_CAPTION>" + caption + "</UPDATE_DLG_CAPTION>\r\n"
           "<UPDATE_DLG_BTN_UPDATE>Update</UPDATE_DLG_BTN_UPDATE>\r\n"
           "<UPDATE_DLG_BTN_CANCEL>Close</UPDATE_DLG_BTN_CANCEL>\r\n"
           "<UPDATE_SELECT_SERVER>Pick a server</UPDATE_SELECT_SERVER>\r\n"
           "<UPDATE_DLG_LOCALVER>Installed %s</UPDATE_DLG_LOCALVER>\r\n"
           "<UPDATE_DLG_SERVERSION>Server %s</UPDATE_DLG_SERVERSION>\r\n"
           "<UPDATE_DLG_GETVER>asking</UPDATE_DLG_GETVER>\r\n"
           "<UPDATE_LOG_LINKING>Linking</UPDATE_LOG_LINKING>\r\n"
           "<UPDATE_LOG_SERVER_COUNT>Servers %d</UPDATE_LOG_SERVER_COUNT>\r\n"
           "<UPDATE_LOG_SERVER_FAILED>No server %d</UPDATE_LOG_SERVER_FAILED>\r\n"
           "<UPDATE_LOG_CONNECTING>Connecting %s</UPDATE_LOG_CONNECTING>\r\n"
           "<UPDATE_DLG_NOTUPDATE>Up to date</UPDATE_DLG_NOTUPDATE>\r\n"
           "<UPDATE_GETVERSION_FAILED>Version failed</UPDATE_GETVERSION_FAILED>\r\n"
           "<UPDATE_GETSERVERLIST_FAILED>List failed</UPDATE_GETSERVERLIST_FAILED>\r\n"
           "<UPDATE_NEED_SPACE>Need space</UPDATE_NEED_SPACE>\r\n"
           "<UPDATE_FILE_ADD>Fetching %s</UPDATE_FILE_ADD>\r\n"
           "<UPDATE_PROGRESS_TEXT>%s %d%%</UPDATE_PROGRESS_TEXT>\r\n"
           "<UPDATE_SPEED_TEXT>%u KB/s</UPDATE_SPEED_TEXT>\r\n"
           "<UPDATE_FAILED>Failed</UPDATE_FAILED>\r\n"
           "<UPDATE_SUCCEEDED_TEXT>Done %d, missing %d</UPDATE_SUCCEEDED_TEXT>\r\n"
           "<UPDATE_ENDED_TEXT>All done</UPDATE_ENDED_TEXT>\r\n"
           "<UPDATE_OK>Update OK</UPDATE_OK>\r\n"
           "<UPDATE_INFO>Info</UPDATE_INFO>\r\n"
           "</LANGUAGE>\r\n";
}

AppFolder::AppFolder()
{
    kvxtest::CopyFileTo(BinDir() + L"\\update.exe", *this / L"update.exe");
    kvxtest::CopyFileTo(BinDir() + L"\\qira.exe", *this / L"qira.exe");
}

void AppFolder::WriteIni(const std::string& text) const
{
    WriteFileBytes(*this / L"update.ini", text);
}

void AppFolder::WriteSettings(const std::string& updateInfo, const std::string& serverList, const std::string& version,
                              const std::string& extra) const
{
    WriteIni("[version]\r\nupdateinfo=" + updateInfo + "\r\nUpdateServerListURL=" + serverList +
             "\r\nsoftwareversion=" + version + "\r\n[http]\r\ntimeout=" + HttpTimeoutSetting() + "\r\n" + extra);
}

void AppFolder::WriteLanguage(const std::string& xml) const
{
    CreateDirectoryW(*this / L"languages", nullptr);
    WriteFileBytes(*this / L"languages\\language.xml", xml);
}

CString AppFolder::IniValue(const wchar_t* section, const wchar_t* key) const
{
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 1024, *this / L"update.ini");
    return CString(buffer);
}

std::vector<std::string> AppFolder::ClientStarts() const
{
    std::string bytes;
    std::vector<std::string> lines;
    if (!ReadFileBytes(*this / L"started.log", &bytes))
        return lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

void AppFolder::Put(const wchar_t* rel, const std::string& bytes) const
{
    CString path = *this / rel;
    MakeFolders(path);
    WriteFileBytes(path, bytes);
}

std::string AppFolder::Get(const wchar_t* rel) const
{
    std::string bytes;
    if (!ReadFileBytes(*this / rel, &bytes))
        return "<missing>";
    return bytes;
}

bool AppFolder::Has(const wchar_t* rel) const
{
    return kvxtest::FileExists(*this / rel);
}

namespace {

void ListFiles(const CString& root, const CString& rel, std::vector<CString>* out)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(root + L"\\" + rel + L"*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        CString name(found.cFileName);
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(root, rel + name + L"\\", out);
        else
            out->push_back(rel + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::vector<CString> AppFolder::Files() const
{
    std::vector<CString> files;
    ListFiles(Path(), CString(), &files);
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// Without a window manager, Wine waits two seconds for every hidden managed window to be
// withdrawn; update.exe's windows are left unmanaged instead (Wine's per-program setting).
void LeaveUpdateWindowsUnmanaged()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\update.exe\\X11 Driver", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
        RegCloseKey(key);
    }
}

}  // namespace

UpdateRun::UpdateRun(const AppFolder& app)
{
    LeaveUpdateWindowsUnmanaged();
    const DWORD startTick = GetTickCount();
    if (!m_process.Start(L"\"" + (app / L"update.exe") + L"\"", app.Path(), false)) {
        m_startProblem = "update.exe did not start (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // A guard against a hang only: a Wine program's first window took over a minute in the
    // emulated machine while a dozen more programs started beside it.
    WaitFor(
        [&] {
            FindArgs args = {m_process.Id(), nullptr, nullptr};
            EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&args));
            m_dialog = args.found;
            return m_dialog != nullptr || !m_process.Running();
        },
        60000);
    if (!m_dialog) {
        const long code = m_process.Wait(0);
        m_startProblem = "no dialog of update.exe after " + std::to_string(GetTickCount() - startTick) + " ms; " +
                         (code == -1 ? std::string("it still ran") : "it ended with exit code " + std::to_string(code));
    }
}

UpdateRun::~UpdateRun()
{
    if (m_process.Running())
        Kill();
}

void UpdateRun::Kill()
{
    if (m_process.Handle()) {
        TerminateProcess(m_process.Handle(), 9);
        WaitForSingleObject(m_process.Handle(), 10000);
    }
}

CString UpdateRun::Title() const
{
    return WindowText(m_dialog);
}

CString UpdateRun::Text(int id) const
{
    return WindowText(GetDlgItem(m_dialog, id));
}

bool UpdateRun::Enabled(int id) const
{
    return IsWindowEnabled(GetDlgItem(m_dialog, id)) != FALSE;
}

std::vector<CString> UpdateRun::Log() const
{
    std::vector<CString> lines;
    HWND list = GetDlgItem(m_dialog, 1000);
    int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXT fills what the line needs: a line that sorts in meanwhile can shift a longer
        // one to this index, so the room is never less than the log's usual lines take.
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::vector<wchar_t> buffer(length < 0 || static_cast<size_t>(length) > kTextReadMax
                                        ? 0
                                        : std::max<size_t>(static_cast<size_t>(length), 1023) + 1);
        if (!buffer.empty())
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
        lines.push_back(buffer.empty() ? CString() : CString(buffer.data()));
    }
    return lines;
}

std::vector<CString> UpdateRun::Servers() const
{
    std::vector<CString> names;
    HWND combo = GetDlgItem(m_dialog, 1001);
    int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t buffer[1024] = {};
        if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 1000)
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        names.push_back(buffer);
    }
    return names;
}

int UpdateRun::ServerSelection() const
{
    return static_cast<int>(SendMessageW(GetDlgItem(m_dialog, 1001), CB_GETCURSEL, 0, 0));
}

int UpdateRun::ProgressPos(int id) const
{
    return static_cast<int>(SendMessageW(GetDlgItem(m_dialog, id), 0x0408 /* PBM_GETPOS */, 0, 0));
}

void UpdateRun::Click(int id) const
{
    PostMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_dialog, id)));
}

HWND UpdateRun::MessageBox() const
{
    FindArgs args = {m_process.Id(), m_dialog ? m_dialog : reinterpret_cast<HWND>(1), nullptr};
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&args));
    return args.found;
}

CString UpdateRun::BoxText(HWND box)
{
    return WindowText(GetDlgItem(box, 0xFFFF));
}

void UpdateRun::AnswerOk(HWND box)
{
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

bool UpdateRun::WaitStatus(const std::vector<CString>& texts, DWORD ms) const
{
    return WaitFor(
        [&] {
            CString status = Text(1008);
            return std::find(texts.begin(), texts.end(), status) != texts.end();
        },
        ms);
}

long UpdateRun::WaitExit(DWORD ms)
{
    return m_process.Wait(ms);
}

}  // namespace updtest
