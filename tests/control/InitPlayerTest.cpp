// InitPlayer and ServiceQuit of a control created straight from KVX.ocx, against the stand-in
// engine. The program runs from a folder of its own with a copy of mox_release.exe beside it
// (the engine client starts the engine from the host program's folder); KVX.ocx stays in the
// build's bin folder.
#include "framework/OlePtr.h"
#include "tests/control/KvxTestModule.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ControlHost.h"
#include "tests/support/IsolatedRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace enginetest;

namespace {

const wchar_t kIsolatedVariable[] = L"KVX_CONTROL_TEST_ISOLATED";
const wchar_t kBinVariable[] = L"KVX_CONTROL_TEST_BIN";
constexpr UINT kControlBarUpdate = 1524;
constexpr DISPID kSetLoadPercent = 12;
constexpr DISPID kInitPlayer = 18;
constexpr DISPID kSetControlHandle = 21;
constexpr DISPID kServiceQuit = 22;
constexpr DISPID kSetLanguage = 24;

CString OriginalBinDir()
{
    wchar_t dir[MAX_PATH] = {};
    GetEnvironmentVariableW(kBinVariable, dir, MAX_PATH);
    return dir;
}

// Registers the build's KVX.ocx, so that a container can create it.
long RegisterOriginal()
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    CString line;
    line.Format(L"\"%s\\regsvr32.exe\" /s \"%s\\KVX.ocx\"", system, OriginalBinDir().GetString());
    kvxtest::ChildProcess process;
    if (!process.Start(line))
        return -2;
    return process.Wait(60000);
}

// Collects the texts sent with WM_CONTROLBAR_UPDATE wParam 0.
struct ControlBar {
    HWND hwnd = nullptr;
    std::vector<CString> texts;
    int others = 0;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<ControlBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == kControlBarUpdate && self) {
            if (wParam == 0)
                self->texts.push_back(lParam ? CString(reinterpret_cast<const wchar_t*>(lParam)) : CString(L"(nullptr)"));
            else
                ++self->others;
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    ControlBar()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvxTestControlBar";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ControlBar() { DestroyWindow(hwnd); }
};

class InitPlayerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_port = FreePort();
        WriteConf(s_port);
        WriteScript("");
        s_module = LoadLibraryW(OriginalBinDir() + L"\\KVX.ocx");
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_module) << "KVX.ocx";
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        auto getClassObject = kvxtest::GetExport<GetClassObjectFn>(s_module, "DllGetClassObject");
        ASSERT_TRUE(getClassObject);
        COlePtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(kvxtest::GuidFrom(kvxtest::kControlClsid), IID_IClassFactory, factory.AsOut()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, m_control.AsOut()), S_OK);
        if (!s_engineReady) {
            // The first request starts the engine; its answer is not awaited.
            RemoveMarker();
            std::string request;
            InitPlayer(L"", &request);
            Marker marker;
            ASSERT_TRUE(WaitMarker(&marker));
            ASSERT_EQ(marker.port, s_port);
            s_engineReady = true;
        }
    }

    void TearDown() override
    {
        m_control.Release();
        CoUninitialize();
    }

    HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result)
    {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(args.size()), 0};
        return m_control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    }

    // InitPlayer's result; request receives the text the engine recorded for it (empty if none).
    long InitPlayer(const wchar_t* param, std::string* request)
    {
        BSTR text = SysAllocString(param);
        VARIANT arg;
        V_VT(&arg) = VT_BSTR;
        V_BSTR(&arg) = text;
        const long result = InitPlayerWith(arg, request);
        SysFreeString(text);
        return result;
    }
    long InitPlayerWith(const VARIANT& arg, std::string* request)
    {
        const size_t before = Transcript().size();
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(Call(kInitPlayer, {arg}, &result), S_OK);
        std::vector<std::string> lines = Transcript();
        *request = lines.size() > before ? lines[before] : std::string();
        EXPECT_EQ(V_VT(&result), VT_I4);
        return V_I4(&result);
    }

    static int s_port;
    static HMODULE s_module;
    static bool s_engineReady;
    COlePtr<IDispatch> m_control;
};

int InitPlayerTest::s_port = 0;
HMODULE InitPlayerTest::s_module = nullptr;
bool InitPlayerTest::s_engineReady = false;

TEST_F(InitPlayerTest, RequestTexts)
{
    struct Case {
        const wchar_t* param;
        const char* request;
    };
    const Case cases[] = {
        {L"address_server_ip=10.1.2.3&server_port=8800&username=bob&userpwd=pw&cache_path=D:/cache"
         L"&http_port=0&delay_percent=35&upgrade_server=up.example&key=K1&appid=app7",
         "action=initv3&init_url=10.1.2.3&usr=bob&pws=pw&cache_path=D:/cache&http_port=0&delay=35"
         "&cache_mode=mix&key=K1&appid=app7"},
        {L"username=bob&key=K1",
         "action=initv3&init_url=(null)&usr=bob&pws=(null)&cache_path=(null)&http_port=0&delay=0"
         "&cache_mode=mix&key=K1&appid=(null)"},
        {L"&&username=u&&delay_percent=-5&",
         "action=initv3&init_url=(null)&usr=u&pws=(null)&cache_path=(null)&http_port=0&delay=-5"
         "&cache_mode=mix&key=(null)&appid=(null)"},
        {L"cache_path&appid=a=b&Key=x",
         "action=initv3&init_url=(null)&usr=(null)&pws=(null)&cache_path=&http_port=0&delay=0"
         "&cache_mode=mix&key=(null)&appid=a=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string request;
        EXPECT_EQ(InitPlayer(c.param, &request), 0);
        EXPECT_EQ(request, c.request);
    }
}

TEST_F(InitPlayerTest, LongPairIsLeftOutAndFailureIsReturned)
{
    WriteScript("initv3 reply action=initv3&result=-9");
    std::string request;
    const std::wstring param = L"username=" + std::wstring(3000, L'u') + L"&key=k";
    const long result = InitPlayer(param.c_str(), &request);
    EXPECT_EQ(request, "action=initv3&init_url=(null)&usr=(null)&pws=(null)&cache_path=(null)&http_port=0&delay=0"
                       "&cache_mode=mix&key=k&appid=(null)");
    EXPECT_NE(result, 0);
    WriteScript("initv3 close");
    EXPECT_EQ(InitPlayer(L"key=k", &request), -1);
    WriteScript("");
}

TEST_F(InitPlayerTest, ControlBarReceivesTheEmptyText)
{
    ControlBar bar;
    ASSERT_TRUE(bar.hwnd);
    VARIANT handle;
    V_VT(&handle) = VT_I4;
    V_I4(&handle) = static_cast<LONG>(reinterpret_cast<LONG_PTR>(bar.hwnd));
    ASSERT_EQ(Call(kSetControlHandle, {handle}, nullptr), S_OK);
    std::string request;
    EXPECT_EQ(InitPlayer(L"key=k", &request), 0);
    EXPECT_FALSE(request.empty());
    ASSERT_EQ(bar.texts.size(), 1u);  // sent synchronously
    EXPECT_EQ(bar.texts[0], CString());
    EXPECT_EQ(bar.others, 0);
}

TEST_F(InitPlayerTest, MediaStopWithoutChannelSendsNoRemoval)
{
    std::string request;
    EXPECT_EQ(InitPlayer(L"key=k", &request), 0);  // the engine answers
    const size_t before = Transcript().size();
    ASSERT_EQ(Call(6, {}, nullptr), S_OK);
    ASSERT_EQ(Call(6, {}, nullptr), S_OK);
    EXPECT_EQ(InitPlayer(L"key=k2", &request), 0);
    std::vector<std::string> lines = Transcript();
    ASSERT_EQ(lines.size(), before + 1);  // only the second init
    EXPECT_EQ(request, lines[before]);
}

TEST_F(InitPlayerTest, NullParameterIsRefusedWithoutARequest)
{
    BSTR none = nullptr;
    VARIANT null;
    V_VT(&null) = VT_NULL;
    VARIANT nullText;
    V_VT(&nullText) = VT_BSTR;
    V_BSTR(&nullText) = nullptr;
    VARIANT textRef;
    V_VT(&textRef) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&textRef) = &none;
    VARIANT nullRef;
    V_VT(&nullRef) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&nullRef) = &null;
    const struct {
        const char* name;
        VARIANT arg;
    } cases[] = {
        {"null BSTR", nullText},
        {"VT_NULL (a script's null)", null},
        {"reference to a null BSTR", textRef},
        {"reference to VT_NULL", nullRef},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request;
        EXPECT_EQ(InitPlayerWith(c.arg, &request), -1);
        EXPECT_EQ(request, "");
    }
    // A script's undefined is an empty text, which is sent.
    VARIANT empty;
    VariantInit(&empty);
    std::string request;
    EXPECT_EQ(InitPlayerWith(empty, &request), 0);
    EXPECT_EQ(request, "action=initv3&init_url=(null)&usr=(null)&pws=(null)&cache_path=(null)&http_port=0&delay=0"
                       "&cache_mode=mix&key=(null)&appid=(null)");
}

// In place in a container, where the control shows status texts from its language file.
TEST_F(InitPlayerTest, NullParameterLeavesTheStatusTextAsItWas)
{
    ASSERT_EQ(RegisterOriginal(), 0);
    kvxtest::TempDir dir;
    const CString language = dir / L"language.xml";
    ASSERT_TRUE(kvxtest::WriteFileBytes(language, "<LANGUAGE><STATUS_MOX_INIT_SUCCESS>ready</STATUS_MOX_INIT_SUCCESS>"
                                                  "<STATUS_MOX_INIT_ERR>failed %d</STATUS_MOX_INIT_ERR></LANGUAGE>"));
    kvxhost::CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kControlProgId), S_OK);
    kvxhost::CControlBar& bar = host.ControlBar();
    ASSERT_EQ(host.Invoke(kSetLanguage, {language.GetString()}), S_OK);
    ASSERT_EQ(host.Invoke(kSetControlHandle, {kvxhost::HostVariant::Handle(bar.Hwnd())}), S_OK);
    kvxhost::HostVariant result;
    ASSERT_EQ(host.Invoke(kInitPlayer, {L"key=k"}, &result), S_OK);
    EXPECT_EQ(result.AsLong(-2), 0);
    ASSERT_EQ(bar.LastText(), L"ready");

    // Any init that reached the engine now would fail and show so.
    WriteScript("initv3 reply action=initv3&result=-9");
    const size_t texts = bar.Count();
    const size_t requests = Transcript().size();
    // Straight to IDispatch: copying a VARIANT (VariantCopy) turns a null BSTR into "".
    VARIANT null;
    V_VT(&null) = VT_BSTR;
    V_BSTR(&null) = nullptr;
    DISPPARAMS params = {&null, nullptr, 1, 0};
    ASSERT_EQ(host.Dispatch()->Invoke(kInitPlayer, IID_NULL, 0, DISPATCH_METHOD, &params, result.Get(), nullptr,
                                      nullptr),
              S_OK);
    EXPECT_EQ(result.AsLong(-2), -1);
    EXPECT_EQ(bar.Count(), texts);
    // A status refresh shows the last init's text again.
    ASSERT_EQ(host.Invoke(kSetLoadPercent, {50}), S_OK);
    EXPECT_EQ(bar.Count(), texts + 1);
    EXPECT_EQ(bar.LastText(), L"ready");
    EXPECT_EQ(Transcript().size(), requests);

    // The control in place holds the engine client, which ends the engine with the control:
    // the engine ends at once on quit, and the next test starts it again.
    WriteScript("");
    EXPECT_EQ(host.Invoke(kServiceQuit), S_OK);
    host.Destroy();
    s_engineReady = false;
}

// A language file whose init-error pattern asks for a huge width: the text is shown as it
// stands, at once, instead of being built to gigabytes on the host's thread.
TEST_F(InitPlayerTest, InitErrorPatternWithAHugeWidthIsShownAsItStands)
{
    ASSERT_EQ(RegisterOriginal(), 0);
    kvxtest::TempDir dir;
    const CString language = dir / L"language.xml";
    ASSERT_TRUE(kvxtest::WriteFileBytes(
        language, "<LANGUAGE><STATUS_MOX_INIT_ERR>failed %999999999d</STATUS_MOX_INIT_ERR></LANGUAGE>"));
    kvxhost::CControlHost host;
    ASSERT_EQ(host.Create(kvxtest::kControlProgId), S_OK);
    kvxhost::CControlBar& bar = host.ControlBar();
    ASSERT_EQ(host.Invoke(kSetLanguage, {language.GetString()}), S_OK);
    ASSERT_EQ(host.Invoke(kSetControlHandle, {kvxhost::HostVariant::Handle(bar.Hwnd())}), S_OK);
    WriteScript("initv3 reply action=initv3&result=5");
    kvxhost::HostVariant result;
    ASSERT_EQ(host.Invoke(kInitPlayer, {L"key=k"}, &result), S_OK);
    EXPECT_EQ(result.AsLong(-2), 5);
    EXPECT_EQ(bar.LastText(), L"failed %999999999d");
    // The refresh of the same status shows it the same way.
    const size_t texts = bar.Count();
    ASSERT_EQ(host.Invoke(kSetLoadPercent, {50}), S_OK);
    EXPECT_EQ(bar.Count(), texts + 1);
    EXPECT_EQ(bar.LastText(), L"failed %999999999d");

    WriteScript("");
    EXPECT_EQ(host.Invoke(kServiceQuit), S_OK);
    host.Destroy();
    s_engineReady = false;
}

// Runs last: the stand-in ends on the quit request.
TEST_F(InitPlayerTest, ZServiceQuitGivesTheExchangeResult)
{
    const std::string reply = "action=quit&result=0";
    WriteScript("quit reply " + reply);
    const size_t before = Transcript().size();
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Call(kServiceQuit, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), static_cast<long>(reply.size()) - 1);
    std::vector<std::string> lines = Transcript();
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines[before], "action=quit");
    WriteScript("quit exit action=quit&result=0");
    VariantInit(&result);
    ASSERT_EQ(Call(kServiceQuit, {}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), static_cast<long>(reply.size()) - 1);
}

}  // namespace

int main(int argc, char** argv)
{
    return kvxtest::RunTestsInOwnFolder(argc, argv, kIsolatedVariable, kBinVariable);
}
