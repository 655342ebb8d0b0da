// Stand-in for the streaming engine program (mox_release.exe).
//
// Started without arguments, like the real engine. Beside its own file it reads:
//   mox.conf            section1: mox_port (TCP port), request_key (32 hex digits; default key)
//   engine-script.txt   (or the file named by KVX_ENGINE_SCRIPT) how to answer, re-read for
//                       every connection; one rule a line: "<action> <mode> [args]", where
//                       <action> is the request's first value ("initv3", "addv2", "status", ...)
//                       or "*". Modes:
//                         reply <text>           answer text and close
//                         exit <text>            answer, close and end the program (exit code 7)
//                         close                  close without an answer
//                         hang                   never answer; close when the client does
//                         trickle <ms> <text>    answer one byte every ms milliseconds
//                         oversized <n>          answer n bytes ("a=" and 'x's)
//                         delay <ms> <text>      answer after ms milliseconds
//                         gate <file> <text>     answer once <file> exists beside the program
//                       "{chn}" in a text is the request's chn value. Several rules for one action
//                       are used in turn, the last one repeating; without a rule the answer is
//                       "action=<action>&result=0".
// and writes:
//   engine-transcript.txt  every request text, one a line (bytes below 0x20, 0x7F and '\' as
//                          \xNN); "!badframe" or "!nodata" for connections without a request
//   engine-ready.txt       once it listens: pid=, exe=, cwd=, port= lines (UTF-8)
// Each init request with a new http_port=N starts a local HTTP server on N: every GET gets a 200 reply
// with a long body of bytes.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "framework/AfxHex.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::wstring g_folder;
std::wstring g_scriptPath;
std::wstring g_transcriptPath;
unsigned char g_key[32];
CRITICAL_SECTION g_lock;
std::string g_lastScript;
std::map<std::string, size_t> g_turns;
std::map<int, bool> g_httpPorts;

std::string ToUtf8(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

bool ReadWholeFile(const std::wstring& path, std::string* text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    text->clear();
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text->append(chunk, got);
    CloseHandle(file);
    return true;
}

void AppendTranscript(const std::string& line)
{
    EnterCriticalSection(&g_lock);
    HANDLE file = CreateFileW(g_transcriptPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    LeaveCriticalSection(&g_lock);
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Value of key in a request text of key=value pairs joined by '&'.
std::string RequestValue(const std::string& text, const std::string& key)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        std::string pair = text.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == key)
            return pair.substr(eq + 1);
        start = end + 1;
    }
    return std::string();
}

struct Rule {
    std::string mode;
    std::string arg;    // number or file for trickle, oversized, delay, gate
    std::string text;
};

// Splits off the next blank-separated word of line.
std::string NextWord(std::string& line)
{
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        line.clear();
        return std::string();
    }
    size_t end = line.find(' ', start);
    std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    line = end == std::string::npos ? std::string() : line.substr(end + 1);
    return word;
}

// The rule for this request of action; advances the action's turn.
bool PickRule(const std::string& action, Rule* rule)
{
    std::string script;
    ReadWholeFile(g_scriptPath, &script);
    std::vector<Rule> rules;
    std::vector<Rule> anyRules;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::string name = NextWord(line);
        Rule r;
        r.mode = NextWord(line);
        if (r.mode == "trickle" || r.mode == "oversized" || r.mode == "delay" || r.mode == "gate")
            r.arg = NextWord(line);
        r.text = line;
        if (name == action)
            rules.push_back(r);
        else if (name == "*")
            anyRules.push_back(r);
    }
    if (rules.empty())
        rules = anyRules;
    EnterCriticalSection(&g_lock);
    if (script != g_lastScript) {
        g_lastScript = script;
        g_turns.clear();
    }
    size_t turn = g_turns[action]++;
    LeaveCriticalSection(&g_lock);
    if (rules.empty())
        return false;
    *rule = rules[turn < rules.size() ? turn : rules.size() - 1];
    return true;
}

std::string Substitute(std::string text, const std::string& request)
{
    const std::string mark = "{chn}";
    size_t at;
    while ((at = text.find(mark)) != std::string::npos)
        text.replace(at, mark.size(), RequestValue(request, "chn"));
    return text;
}

bool ReceiveAll(SOCKET s, unsigned char* data, int length)
{
    int got = 0;
    while (got < length) {
        int n = recv(s, reinterpret_cast<char*>(data) + got, length - got, 0);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

void SendText(SOCKET s, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        int n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

bool Decipher(const unsigned char* data, int length, std::string* text)
{
    static const unsigned char iv[16] = {};
    std::vector<unsigned char> out(static_cast<size_t>(length) + 32);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int produced = 0;
    int last = 0;
    bool ok = context && EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, g_key, iv) == 1 &&
              EVP_DecryptUpdate(context, out.data(), &produced, data, length) == 1 &&
              EVP_DecryptFinal_ex(context, out.data() + produced, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (ok)
        text->assign(reinterpret_cast<char*>(out.data()), static_cast<size_t>(produced + last));
    return ok;
}

DWORD WINAPI HttpClient(void* argument)
{
    SOCKET s = reinterpret_cast<SOCKET>(argument);
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        request.append(chunk, static_cast<size_t>(n));
    }
    if (request.compare(0, 4, "GET ") == 0) {
        SendText(s, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        std::vector<char> body(65536);
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 7);
        for (int i = 0; i < 4096; ++i) {
            if (send(s, body.data(), static_cast<int>(body.size()), 0) <= 0)
                break;
        }
    } else {
        SendText(s, "HTTP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n");
    }
    shutdown(s, SD_BOTH);
    closesocket(s);
    return 0;
}

SOCKET Listen(int port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, SOMAXCONN) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

DWORD WINAPI HttpServer(void* argument)
{
    SOCKET listener = reinterpret_cast<SOCKET>(argument);
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return 0;
        HANDLE thread = CreateThread(nullptr, 0, HttpClient, reinterpret_cast<void*>(client), 0, nullptr);
        if (thread)
            CloseHandle(thread);
        else
            closesocket(client);
    }
}

void StartHttp(int port)
{
    if (port <= 0 || port > 65535)
        return;
    EnterCriticalSection(&g_lock);
    bool started = g_httpPorts[port];
    g_httpPorts[port] = true;
    LeaveCriticalSection(&g_lock);
    if (started)
        return;
    SOCKET listener = Listen(port);
    if (listener == INVALID_SOCKET)
        return;
    HANDLE thread = CreateThread(nullptr, 0, HttpServer, reinterpret_cast<void*>(listener), 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

DWORD WINAPI EngineClient(void* argument)
{
    SOCKET s = reinterpret_cast<SOCKET>(argument);
    DWORD timeout = 20000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    unsigned char header[4];
    if (!ReceiveAll(s, header, 4)) {
        AppendTranscript("!nodata");
        closesocket(s);
        return 0;
    }
    UINT32 length = (UINT32(header[0]) << 24) | (UINT32(header[1]) << 16) | (UINT32(header[2]) << 8) | header[3];
    std::vector<unsigned char> body(length ? length : 1);
    std::string text;
    if (length == 0 || length > 8192 || length % 16 != 0 || !ReceiveAll(s, body.data(), static_cast<int>(length)) ||
        !Decipher(body.data(), static_cast<int>(length), &text)) {
        AppendTranscript("!badframe");
        closesocket(s);
        return 0;
    }
    AppendTranscript(Escape(text));

    size_t eq = text.find('=');
    size_t amp = text.find('&');
    std::string action = eq == std::string::npos ? std::string() : text.substr(eq + 1, amp == std::string::npos ? std::string::npos : amp - eq - 1);
    if (action == "initv3" || action == "init")
        StartHttp(atoi(RequestValue(text, "http_port").c_str()));

    Rule rule;
    if (!PickRule(action, &rule)) {
        rule.mode = "reply";
        rule.text = "action=" + action + "&result=0";
    }
    std::string reply = Substitute(rule.text, text);
    bool exitAfter = false;
    if (rule.mode == "reply") {
        SendText(s, reply);
    } else if (rule.mode == "exit") {
        SendText(s, reply);
        exitAfter = true;
    } else if (rule.mode == "close") {
    } else if (rule.mode == "hang") {
        char chunk[64];
        DWORD forever = 0;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&forever), sizeof forever);
        while (recv(s, chunk, sizeof chunk, 0) > 0) {
        }
    } else if (rule.mode == "trickle") {
        DWORD ms = static_cast<DWORD>(atoi(rule.arg.c_str()));
        for (char c : reply) {
            if (send(s, &c, 1, 0) != 1)
                break;
            Sleep(ms);
        }
    } else if (rule.mode == "oversized") {
        size_t n = static_cast<size_t>(atol(rule.arg.c_str()));
        std::string big = "a=";
        if (n > big.size())
            big.append(n - big.size(), 'x');
        else
            big.resize(n);
        SendText(s, big);
    } else if (rule.mode == "delay") {
        Sleep(static_cast<DWORD>(atoi(rule.arg.c_str())));
        SendText(s, reply);
    } else if (rule.mode == "gate") {
        std::wstring gate = g_folder + L"\\" + std::wstring(rule.arg.begin(), rule.arg.end());
        while (GetFileAttributesW(gate.c_str()) == INVALID_FILE_ATTRIBUTES)
            Sleep(5);
        SendText(s, reply);
    }
    shutdown(s, SD_SEND);
    closesocket(s);
    // At once: ExitProcess would run the modules' detach code after ending the other threads
    // wherever they were, which under Wine now and then hangs on a lock one of them held.
    if (exitAfter)
        TerminateProcess(GetCurrentProcess(), 7);
    return 0;
}

void ReadKey(const std::wstring& conf)
{
    static const unsigned char defaultKey[16] = {0x3c, 0x71, 0xe8, 0xd4, 0xf2, 0x9b, 0x06, 0xa7,
                                                 0xe5, 0xd1, 0xc8, 0x4b, 0x7f, 0x03, 0xa9, 0x6e};
    unsigned char key[16];
    memcpy(key, defaultKey, 16);
    wchar_t text[80] = {};
    if (GetPrivateProfileStringW(L"section1", L"request_key", L"", text, 80, conf.c_str()) == 32) {
        unsigned char parsed[16];
        if (AfxParseHexBytes(text, parsed, 16))
            memcpy(key, parsed, 16);
    }
    // The client hands the key on as a zero-terminated text: it ends at a zero byte.
    memset(g_key, 0, sizeof g_key);
    for (int i = 0; i < 16 && key[i]; ++i)
        g_key[i] = key[i];
}

void WriteMarker(int port)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    char head[64];
    snprintf(head, sizeof head, "pid=%lu\n", GetCurrentProcessId());
    std::string text = head;
    text += "exe=" + ToUtf8(exe) + "\n";
    text += "cwd=" + ToUtf8(cwd) + "\n";
    text += "port=" + std::to_string(port) + "\n";
    std::wstring temp = g_folder + L"\\engine-ready.tmp";
    std::wstring marker = g_folder + L"\\engine-ready.txt";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        MoveFileExW(temp.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

std::wstring EnvOr(const wchar_t* name, const std::wstring& fallback)
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(value) : fallback;
}

}  // namespace

int main()
{
    InitializeCriticalSection(&g_lock);
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    g_folder = exe;
    g_folder = g_folder.substr(0, g_folder.rfind(L'\\'));
    std::wstring conf = g_folder + L"\\mox.conf";
    g_scriptPath = EnvOr(L"KVX_ENGINE_SCRIPT", g_folder + L"\\engine-script.txt");
    g_transcriptPath = EnvOr(L"KVX_ENGINE_TRANSCRIPT", g_folder + L"\\engine-transcript.txt");
    ReadKey(conf);

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    int port = static_cast<int>(GetPrivateProfileIntW(L"section1", L"mox_port", 0, conf.c_str()));
    SOCKET listener = port > 0 && port <= 65535 ? Listen(port) : INVALID_SOCKET;
    WriteMarker(listener == INVALID_SOCKET ? 0 : port);
    if (listener == INVALID_SOCKET)
        return 3;
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return 4;
        HANDLE thread = CreateThread(nullptr, 0, EngineClient, reinterpret_cast<void*>(client), 0, nullptr);
        if (thread)
            CloseHandle(thread);
        else
            closesocket(client);
    }
}
