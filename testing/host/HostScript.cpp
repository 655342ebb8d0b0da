#include "testing/host/HostScript.h"

#include <cwchar>
#include <cwctype>

namespace kvxhost {

namespace {

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Hex(HRESULT hr)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::wstring Quote(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// A whole decimal or 0x-hexadecimal number, with an optional minus sign.
bool ParseNumber(const std::wstring& text, long long* value)
{
    if (text.empty())
        return false;
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    if (hex) {
        unsigned long long u = wcstoull(begin, &end, 16);
        *value = static_cast<long long>(u);
    } else {
        if (!(iswdigit(text[0]) || (text[0] == L'-' && text.size() > 1 && iswdigit(text[1]))))
            return false;
        *value = wcstoll(begin, &end, 10);
    }
    return end && *end == 0;
}

bool ParseUnsigned(const std::wstring& text, unsigned long long* value)
{
    if (text.empty() || !iswdigit(text[0]))
        return false;
    bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    wchar_t* end = nullptr;
    *value = wcstoull(text.c_str(), &end, hex ? 16 : 10);
    return end && *end == 0;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix, std::wstring* rest)
{
    size_t n = wcslen(prefix);
    if (text.compare(0, n, prefix) != 0)
        return false;
    *rest = text.substr(n);
    return true;
}

bool ParseMs(const ScriptWord* word, DWORD* ms)
{
    long long value = 0;
    if (!word || !ParseNumber(word->text, &value) || value < 0 || value > 24LL * 3600 * 1000)
        return false;
    *ms = static_cast<DWORD>(value);
    return true;
}

}  // namespace

// CHostLog

CHostLog::~CHostLog()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

bool CHostLog::OpenFile(const wchar_t* path)
{
    m_file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file != INVALID_HANDLE_VALUE;
}

void CHostLog::Line(const std::wstring& text)
{
    std::string bytes = ToUtf8(text) + "\n";
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE)
        WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (m_file != INVALID_HANDLE_VALUE)
        WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Parsing

bool ParseScript(const std::wstring& script, std::vector<ScriptCommand>* commands, std::wstring* error)
{
    commands->clear();
    ScriptCommand current;
    size_t i = 0, n = script.size();
    auto endCommand = [&] {
        if (!current.empty())
            commands->push_back(std::move(current));
        current.clear();
    };
    while (i < n) {
        wchar_t c = script[i];
        if (c == L'\n' || c == L';') {
            endCommand();
            ++i;
        } else if (c == L' ' || c == L'\t' || c == L'\r' || c == 0xFEFF) {
            ++i;
        } else if (c == L'#' && current.empty()) {
            while (i < n && script[i] != L'\n')
                ++i;
        } else if (c == L'"') {
            ScriptWord word;
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                if (script[i] == L'"') {
                    if (i + 1 < n && script[i + 1] == L'"') {
                        word.text += L'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                word.text += script[i++];
            }
            if (!closed) {
                *error = L"unterminated quote";
                return false;
            }
            current.push_back(std::move(word));
        } else {
            ScriptWord word;
            while (i < n && script[i] != L' ' && script[i] != L'\t' && script[i] != L'\r' && script[i] != L'\n' &&
                   script[i] != L';')
                word.text += script[i++];
            current.push_back(std::move(word));
        }
    }
    endCommand();
    return true;
}

HostVariant ScriptArgument(const ScriptWord& word)
{
    if (word.quoted)
        return HostVariant(word.text);
    std::wstring rest;
    long long number = 0;
    if (StartsWith(word.text, L"str:", &rest))
        return HostVariant(rest);
    if (StartsWith(word.text, L"ui4:", &rest) && ParseNumber(rest, &number))
        return HostVariant::UI4(static_cast<unsigned long>(number));
    if (StartsWith(word.text, L"i8:", &rest) && ParseNumber(rest, &number))
        return HostVariant::I8(number);
    unsigned long long unsignedNumber = 0;
    if (StartsWith(word.text, L"ui8:", &rest) && ParseUnsigned(rest, &unsignedNumber))
        return HostVariant::UI8(unsignedNumber);
    if (StartsWith(word.text, L"bool:", &rest))
        return HostVariant::Bool(rest == L"1" || rest == L"true");
    if (ParseNumber(word.text, &number))
        return HostVariant(static_cast<long>(number));
    return HostVariant(word.text);
}

// CHostScript

CHostScript::CHostScript(CHostLog& log) : m_log(log)
{
    m_host.SetEventCallback([this](const HostEvent& event) { m_log.Line(L"event " + Describe(event)); });
    m_host.ControlBar().SetCallback([this](const ControlBarUpdate& update) {
        if (update.kind == 0)
            m_log.Line(L"controlbar text " + Quote(update.text));
        else if (update.kind == 1)
            m_log.Line(L"controlbar time " + std::to_wstring(update.position) + L"/" + std::to_wstring(update.length));
        else
            m_log.Line(L"controlbar kind " + std::to_wstring(update.kind) + L" " + std::to_wstring(update.raw));
        // Inside the control's send of the text, as a host that closes its page on it.
        if (update.kind == 0 && !m_destroyOnText.empty() && update.text.find(m_destroyOnText) != std::wstring::npos) {
            m_destroyOnText.clear();
            m_host.Destroy();
            m_destroyedInHandler = true;
            m_log.Line(L"destroyed in the text handler");
        }
    });
}

CHostScript* CHostScript::s_boxWatcher = nullptr;

std::wstring CHostScript::Describe(const HostEvent& event) const
{
    std::wstring text = event.name.empty() ? L"#" + std::to_wstring(event.dispid) : event.name;
    text += L"(";
    for (size_t i = 0; i < event.texts.size(); ++i)
        text += (i ? L", " : L"") + event.texts[i];
    text += L")";
    return text;
}

void CHostScript::Fail(const std::wstring& text)
{
    m_log.Line(L"error: " + text);
}

int CHostScript::Run(const std::vector<ScriptCommand>& commands)
{
    int code = 0;
    for (const ScriptCommand& command : commands) {
        bool quit = false;
        int quitCode = 0;
        if (!Execute(command, &quit, &quitCode)) {
            code = 1;
            break;
        }
        if (quit) {
            code = quitCode;
            break;
        }
    }
    if (m_host.HasControl()) {
        m_host.Destroy();
        m_log.Line(L"destroyed");
    }
    return code;
}

void CHostScript::Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DWORD passed = GetTickCount() - start;
        if (passed >= ms)
            return;
        DWORD left = ms - passed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 20 ? left : 20, QS_ALLINPUT);
    }
}

bool CHostScript::Execute(const ScriptCommand& command, bool* quit, int* quitCode)
{
    const std::wstring& verb = command[0].text;
    const ScriptWord* arg1 = command.size() > 1 ? &command[1] : nullptr;
    const ScriptWord* arg2 = command.size() > 2 ? &command[2] : nullptr;

    if (verb == L"create") {
        if (!arg1) {
            Fail(L"create needs a ProgID or class identifier");
            return false;
        }
        CControlHost::Options options;
        long long w = 0, h = 0;
        if (arg2 && command.size() > 3 && ParseNumber(arg2->text, &w) && ParseNumber(command[3].text, &h) && w > 0 &&
            h > 0) {
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
        }
        HRESULT hr = m_host.Create(arg1->text.c_str(), options);
        if (FAILED(hr)) {
            Fail(L"create " + arg1->text + L" failed: " + Hex(hr));
            return false;
        }
        m_log.Line(L"created " + arg1->text + (m_host.IsAdvised() ? L" (events connected)" : L" (no events)"));
        return true;
    }
    if (verb == L"controlbar") {
        HostVariant result;
        HRESULT hr = m_host.InvokeByName(L"MediaSetControlHandle", {HostVariant::Handle(m_host.ControlBar().Hwnd())},
                                         &result);
        if (FAILED(hr)) {
            Fail(L"MediaSetControlHandle failed: " + Hex(hr));
            return false;
        }
        m_log.Line(L"controlbar given");
        return true;
    }
    if (verb == L"call" || verb == L"callid" || verb == L"put")
        return Call(command, verb == L"callid", verb == L"put");
    if (verb == L"expect") {
        std::wstring want = arg1 ? arg1->text : std::wstring();
        if (m_lastResult != want) {
            Fail(L"expected " + Quote(want) + L", got " + Quote(m_lastResult));
            return false;
        }
        return true;
    }
    if (verb == L"wait") {
        DWORD ms = 0;
        if (!ParseMs(arg1, &ms)) {
            Fail(L"wait needs milliseconds");
            return false;
        }
        Pump(ms);
        return true;
    }
    if (verb == L"waitevent" || verb == L"waittext") {
        DWORD ms = 0;
        if (!arg1 || !ParseMs(arg2, &ms)) {
            Fail(verb + L" needs what and milliseconds");
            return false;
        }
        return verb == L"waitevent" ? WaitEvent(arg1->text, ms) : WaitText(arg1->text, ms);
    }
    if (verb == L"waitfile") {
        DWORD ms = 0;
        if (!arg1 || !ParseMs(arg2, &ms)) {
            Fail(L"waitfile needs a file and milliseconds");
            return false;
        }
        return WaitFile(arg1->text, ms);
    }
    if (verb == L"destroyontext") {
        DWORD ms = 0;
        if (!arg1 || !ParseMs(arg2, &ms)) {
            Fail(L"destroyontext needs a text and milliseconds");
            return false;
        }
        return DestroyOnText(arg1->text, ms);
    }
    if (verb == L"destroyatbox") {
        DWORD ms = 0;
        if (!ParseMs(arg1, &ms)) {
            Fail(L"destroyatbox needs milliseconds");
            return false;
        }
        return DestroyAtBox(ms);
    }
    if (verb == L"size") {
        long long w = 0, h = 0;
        if (!arg1 || !arg2 || !ParseNumber(arg1->text, &w) || !ParseNumber(arg2->text, &h) || w <= 0 || h <= 0) {
            Fail(L"size needs width and height");
            return false;
        }
        m_host.Resize(static_cast<int>(w), static_cast<int>(h));
        return true;
    }
    if (verb == L"screenshot") {
        if (!arg1) {
            Fail(L"screenshot needs a file");
            return false;
        }
        Pump(0);
        UpdateWindow(m_host.FrameWindow());
        bool fromScreen = arg2 && arg2->text == L"screen";
        if (!m_host.SaveScreenshot(arg1->text.c_str(), fromScreen)) {
            Fail(L"screenshot " + arg1->text + L" failed");
            return false;
        }
        m_log.Line(L"screenshot " + arg1->text);
        return true;
    }
    if (verb == L"destroy") {
        m_host.Destroy();
        m_log.Line(L"destroyed");
        return true;
    }
    if (verb == L"echo") {
        std::wstring text;
        for (size_t i = 1; i < command.size(); ++i)
            text += (i > 1 ? L" " : L"") + command[i].text;
        m_log.Line(text);
        return true;
    }
    if (verb == L"quit" || verb == L"exit") {
        long long code = 0;
        if (arg1 && !ParseNumber(arg1->text, &code)) {
            Fail(L"quit takes an exit code");
            return false;
        }
        *quit = true;
        *quitCode = static_cast<int>(code);
        return true;
    }
    Fail(L"unknown command " + Quote(verb));
    return false;
}

bool CHostScript::Call(const ScriptCommand& command, bool byId, bool put)
{
    if (command.size() < 2) {
        Fail(command[0].text + L" needs a method");
        return false;
    }
    const std::wstring& method = command[1].text;
    std::vector<HostVariant> args;
    std::wstring shown;
    for (size_t i = 2; i < command.size(); ++i) {
        args.push_back(ScriptArgument(command[i]));
        shown += (i > 2 ? L", " : L"") + (command[i].quoted ? Quote(command[i].text) : command[i].text);
    }
    HostVariant result;
    HRESULT hr;
    // Like a late-bound client, a call also reads a property of that name.
    WORD flags = put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (byId) {
        long long id = 0;
        if (!ParseNumber(method, &id)) {
            Fail(L"callid needs a number");
            return false;
        }
        hr = m_host.Invoke(static_cast<DISPID>(id), args, &result, flags);
    } else {
        hr = m_host.InvokeByName(method.c_str(), args, &result, flags);
    }
    std::wstring call = put ? method + L" = " + shown : method + L"(" + shown + L")";
    if (FAILED(hr)) {
        Fail(L"call " + call + L" failed: " + Hex(hr));
        return false;
    }
    m_lastResult = result.Type() == VT_EMPTY ? std::wstring() : result.AsText();
    m_log.Line((put ? L"put " : L"call ") + call + (result.Type() == VT_EMPTY ? std::wstring() : L" = " + m_lastResult));
    return true;
}

bool CHostScript::WaitEvent(const std::wstring& which, DWORD ms)
{
    long long id = 0;
    bool byId = ParseNumber(which, &id);
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<HostEvent> events = m_host.Events();
        for (size_t i = m_eventsWaited; i < events.size(); ++i) {
            if (byId ? events[i].dispid == static_cast<DISPID>(id) : events[i].name == which) {
                m_eventsWaited = i + 1;
                return true;
            }
        }
        if (GetTickCount() - start >= ms)
            break;
        Pump(10);
    }
    Fail(L"no event " + which + L" within " + std::to_wstring(ms) + L" ms");
    return false;
}

bool CHostScript::WaitFile(const std::wstring& path, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        if (GetTickCount() - start >= ms)
            break;
        Pump(10);
    }
    Fail(L"no file " + path + L" within " + std::to_wstring(ms) + L" ms");
    return false;
}

bool CHostScript::DestroyOnText(const std::wstring& part, DWORD ms)
{
    m_destroyOnText = part;
    m_destroyedInHandler = false;
    DWORD start = GetTickCount();
    while (!m_destroyedInHandler && GetTickCount() - start < ms)
        Pump(10);
    m_destroyOnText.clear();
    if (m_destroyedInHandler)
        return true;
    Fail(L"no control-bar text with " + Quote(part) + L" within " + std::to_wstring(ms) + L" ms");
    return false;
}

namespace {

struct BoxFound {
    HWND box = nullptr;
    std::wstring text;
};

BOOL CALLBACK CollectBoxText(HWND child, LPARAM param)
{
    wchar_t cls[32] = {}, text[256] = {};
    GetClassNameW(child, cls, 32);
    GetWindowTextW(child, text, 256);
    if (_wcsicmp(cls, L"Static") == 0 && text[0])
        reinterpret_cast<BoxFound*>(param)->text += text;
    return TRUE;
}

BOOL CALLBACK FindThreadBox(HWND hwnd, LPARAM param)
{
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd))
        return TRUE;
    auto* found = reinterpret_cast<BoxFound*>(param);
    found->box = hwnd;
    EnumChildWindows(hwnd, CollectBoxText, param);
    return FALSE;
}

}  // namespace

void CALLBACK CHostScript::BoxTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    CHostScript* self = s_boxWatcher;
    BoxFound found;
    EnumThreadWindows(GetCurrentThreadId(), FindThreadBox, reinterpret_cast<LPARAM>(&found));
    if (!self || !found.box)
        return;
    KillTimer(nullptr, id);
    s_boxWatcher = nullptr;
    self->m_log.Line(L"box " + Quote(found.text));
    self->m_host.Destroy();
    self->m_destroyedInHandler = true;
    self->m_log.Line(L"destroyed while the box was up");
    PostMessageW(found.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(found.box, IDOK)));
}

bool CHostScript::DestroyAtBox(DWORD ms)
{
    m_destroyedInHandler = false;
    s_boxWatcher = this;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, &CHostScript::BoxTimerProc);
    DWORD start = GetTickCount();
    while (!m_destroyedInHandler && GetTickCount() - start < ms)
        Pump(10);
    s_boxWatcher = nullptr;
    if (m_destroyedInHandler)
        return true;
    KillTimer(nullptr, timer);
    Fail(L"no message box within " + std::to_wstring(ms) + L" ms");
    return false;
}

bool CHostScript::WaitText(const std::wstring& part, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        for (const ControlBarUpdate& update : m_host.ControlBar().Updates())
            if (update.kind == 0 && update.text.find(part) != std::wstring::npos)
                return true;
        if (GetTickCount() - start >= ms)
            break;
        Pump(10);
    }
    Fail(L"no control-bar text with " + Quote(part) + L" within " + std::to_wstring(ms) + L" ms");
    return false;
}

}  // namespace kvxhost
