// A late-bound client of KVX.ocx: creation by ProgID and class id, the dispatch table, argument
// checking, the registered type library, connection points, persistence and the property page.
#include "framework/OlePtr.h"
#include "tests/control/KvxTestModule.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>
#include <vector>

using namespace kvxtest;

namespace {

struct MethodCase {
    const wchar_t* name;
    DISPID id;
};

const MethodCase kMethods[] = {
    {L"MediaPutUrl", 1},          {L"MediaPlay", 2},           {L"MediaPause", 3},
    {L"MediaPutVolume", 4},       {L"MediaFullScreen", 5},     {L"MediaStop", 6},
    {L"MediaMute", 7},            {L"MediaGetTime", 8},        {L"MediaSetTime", 9},
    {L"MediaGetLength", 10},      {L"MediaGetPlaying", 11},    {L"MediaSetLoadPercent", 12},
    {L"MediaSetDownSpd", 13},     {L"MediaSetSeekBar", 14},    {L"MediaGetDestroyType", 15},
    {L"MediaSetDestroyType", 16}, {L"MediaSetSize", 17},       {L"InitPlayer", 18},
    {L"FetchChannelList", 19},    {L"MediaPutSkinPath", 20},   {L"MediaSetControlHandle", 21},
    {L"ServiceQuit", 22},         {L"MediaResumeChannel", 23}, {L"MediaSetLanguage", 24},
};

class DispatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(), 0); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        ASSERT_EQ(::CoCreateInstance(GuidFrom(kControlClsid), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     m_control.AsOut()),
                  S_OK);
    }
    void TearDown() override
    {
        m_control.Release();
        ::CoFreeUnusedLibraries();
        ::CoUninitialize();
    }

    DISPID IdOf(const wchar_t* name, LCID lcid = 0x0409)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        HRESULT hr = m_control->GetIDsOfNames(IID_NULL, names, 1, lcid, &id);
        return hr == S_OK ? id : DISPID_UNKNOWN;
    }

    // Calls id with args given in declaration order.
    HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result, UINT* argError = nullptr)
    {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(args.size()), 0};
        UINT error = 0xFFFF;
        HRESULT hr = m_control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, &error);
        if (argError)
            *argError = error;
        return hr;
    }

    static VARIANT Long(long value)
    {
        VARIANT v;
        V_VT(&v) = VT_I4;
        V_I4(&v) = value;
        return v;
    }
    // The BSTR lives as long as the test's string table.
    VARIANT Text(const wchar_t* text)
    {
        m_strings.emplace_back(::SysAllocString(text));
        VARIANT v;
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = m_strings.back();
        return v;
    }
    ~DispatchTest() override
    {
        for (BSTR s : m_strings)
            ::SysFreeString(s);
    }

    COlePtr<IDispatch> m_control;
    std::vector<BSTR> m_strings;
};

TEST_F(DispatchTest, CreatesByProgIdAndByClassId)
{
    CLSID clsid = {};
    ASSERT_EQ(::CLSIDFromProgID(kControlProgId, &clsid), S_OK);
    EXPECT_TRUE(::IsEqualCLSID(clsid, GuidFrom(kControlClsid)));
    COlePtr<IDispatch> byProgId;
    ASSERT_EQ(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, byProgId.AsOut()), S_OK);
    COleVariant result;
    ASSERT_EQ(byProgId->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    COlePtr<IUnknown> a, b;
    ASSERT_EQ(byProgId->QueryInterface(IID_IUnknown, a.AsOut()), S_OK);
    ASSERT_EQ(m_control->QueryInterface(IID_IUnknown, b.AsOut()), S_OK);
    EXPECT_NE(a.Get(), b.Get());  // two objects
}

TEST_F(DispatchTest, FindsEveryMethodByNameInAnyCaseAndLocale)
{
    for (const MethodCase& method : kMethods) {
        SCOPED_TRACE(testing::Message() << CString(method.name).ToUtf8());
        EXPECT_EQ(IdOf(method.name), method.id);
        EXPECT_EQ(IdOf(method.name, 0), method.id);
        EXPECT_EQ(IdOf(method.name, 0x0804), method.id);
        CString lower(method.name);
        EXPECT_EQ(IdOf(lower.MakeLower(), 0), method.id);
    }
    EXPECT_EQ(IdOf(L"MediaSetDestroyType", 0), 16);
    EXPECT_EQ(IdOf(L"NoSuchMethod"), DISPID_UNKNOWN);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
    DISPID id = 0;
    EXPECT_EQ(m_control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(DispatchTest, MediaPutVolumeClampsAndReturnsTheStoredValue)
{
    const struct {
        long in, out;
    } cases[] = {{150, 100}, {0, 0}, {-5, 0}, {1, 1}, {100, 100}, {101, 100}, {50, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        COleVariant result;
        ASSERT_EQ(Call(4, {Long(c.in)}, &result), S_OK);
        ASSERT_EQ(V_VT(&result), VT_I4);
        EXPECT_EQ(V_I4(&result), c.out);
    }
    // Arguments of other types are coerced.
    COleVariant result;
    ASSERT_EQ(Call(4, {Text(L"42")}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 42);
    VARIANT small;
    V_VT(&small) = VT_I2;
    V_I2(&small) = 300;
    ASSERT_EQ(Call(4, {small}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 100);
    // By reference, as some script hosts pass them.
    long referenced = 7;
    VARIANT byRef;
    V_VT(&byRef) = VT_I4 | VT_BYREF;
    V_I4REF(&byRef) = &referenced;
    ASSERT_EQ(Call(4, {byRef}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 7);
}

TEST_F(DispatchTest, MethodsWithoutThePlayerAnswerZero)
{
    const struct {
        DISPID id;
        VARTYPE type;
    } cases[] = {{15, VT_UI8}, {8, VT_UI8}, {10, VT_UI8}, {11, VT_I4}, {17, VT_I4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        COleVariant result;
        std::vector<VARIANT> args;
        if (c.id == 17)
            args = {Long(320), Long(240)};
        ASSERT_EQ(Call(c.id, args, &result), S_OK);
        ASSERT_EQ(V_VT(&result), c.type);
        if (c.type == VT_UI8)
            EXPECT_EQ(V_UI8(&result), 0u);
        else
            EXPECT_EQ(V_I4(&result), 0);
    }
    // The void methods take their arguments and return nothing.
    COleVariant result;
    EXPECT_EQ(Call(1, {Text(L"cctv1"), Text(L"CCTV-1")}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_EMPTY);
    VARIANT mute;
    V_VT(&mute) = VT_BOOL;
    V_BOOL(&mute) = VARIANT_TRUE;
    EXPECT_EQ(Call(7, {mute}, &result), S_OK);
    EXPECT_EQ(Call(16, {Long(2)}, &result), S_OK);
    EXPECT_EQ(Call(15, {}, &result), S_OK);
    EXPECT_EQ(V_UI8(&result), 0u);
    EXPECT_EQ(Call(21, {Long(0x1234)}, &result), S_OK);
    EXPECT_EQ(Call(24, {Text(L"Z:\\nowhere\\language.xml")}, &result), S_OK);
    EXPECT_EQ(Call(20, {Text(L"Z:\\nowhere")}, &result), S_OK);  // no logo: nothing loaded
    for (DISPID id : {2, 3, 5, 6, 19, 23})
        EXPECT_EQ(Call(id, {}, &result), S_OK) << id;
}

TEST_F(DispatchTest, StringMethodsTakeNullStrings)
{
    VARIANT nullText;
    V_VT(&nullText) = VT_BSTR;
    V_BSTR(&nullText) = nullptr;
    VARIANT null;
    V_VT(&null) = VT_NULL;
    for (const VARIANT& arg : {nullText, null}) {
        SCOPED_TRACE(V_VT(&arg));
        COleVariant result;
        EXPECT_EQ(Call(1, {arg, arg}, &result), S_OK);  // MediaPutUrl
        EXPECT_EQ(Call(20, {arg}, &result), S_OK);      // MediaPutSkinPath
        EXPECT_EQ(Call(24, {arg}, &result), S_OK);      // MediaSetLanguage
        ASSERT_EQ(Call(18, {arg}, &result), S_OK);      // InitPlayer
        EXPECT_EQ(V_VT(&result), VT_I4);
        EXPECT_EQ(V_I4(&result), -1);
    }
    // Where a number is wanted, VT_NULL stays a type mismatch.
    COleVariant result;
    EXPECT_EQ(Call(4, {null}, &result), DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, ReportsBadArgumentsWithDispatchErrors)
{
    COleVariant result;
    UINT argError = 0;
    EXPECT_EQ(Call(4, {}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(4, {Long(1), Long(2)}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(1, {Text(L"only one")}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(2, {Long(1)}, &result), DISP_E_BADPARAMCOUNT);

    EXPECT_EQ(Call(4, {Text(L"loud")}, &result, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    // The second of two parameters is rgvarg[0].
    EXPECT_EQ(Call(17, {Long(1), Text(L"tall")}, &result, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    EXPECT_EQ(Call(17, {Text(L"wide"), Long(1)}, &result, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 1u);
    VARIANT object;
    V_VT(&object) = VT_DISPATCH;
    V_DISPATCH(&object) = nullptr;
    EXPECT_EQ(Call(18, {object}, &result, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Call(4, {Text(L"99999999999")}, &result, &argError), DISP_E_OVERFLOW);

    EXPECT_EQ(Call(99, {}, &result), DISP_E_MEMBERNOTFOUND);
    VARIANT arg = Long(5);
    DISPID named = 0;
    DISPPARAMS withName = {&arg, &named, 1, 1};
    EXPECT_EQ(m_control->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &withName, &result, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS asPut = {&arg, &put, 1, 1};
    EXPECT_EQ(m_control->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &asPut, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    DISPPARAMS plain = {&arg, nullptr, 1, 0};
    EXPECT_EQ(m_control->Invoke(4, IID_IDispatch, 0, DISPATCH_METHOD, &plain, &result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // A null result pointer is allowed.
    EXPECT_EQ(m_control->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &plain, nullptr, nullptr, nullptr), S_OK);
}

CString FuncName(ITypeInfo* info, MEMBERID id)
{
    COleBstr name;
    info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
    return CString(name.Text());
}

CString HelpString(ITypeInfo* info, MEMBERID id)
{
    COleBstr help;
    info->GetDocumentation(id, nullptr, &help, nullptr, nullptr);
    return CString(help.Text());
}

struct TypeCase {
    DISPID id;
    VARTYPE result;
    std::vector<std::pair<const wchar_t*, VARTYPE>> params;
};

const TypeCase kTypes[] = {
    {1, VT_VOID, {{L"strChannelId", VT_BSTR}, {L"strChannelName", VT_BSTR}}},
    {4, VT_INT, {{L"volume", VT_I4}}},
    {7, VT_VOID, {{L"mute", VT_BOOL}}},
    {8, VT_UI8, {}},
    {9, VT_VOID, {{L"time", VT_UI8}}},
    {10, VT_UI8, {}},
    {11, VT_I4, {}},
    {12, VT_VOID, {{L"loadpercent", VT_I4}}},
    {13, VT_VOID, {{L"downspeed", VT_I4}}},
    {14, VT_VOID, {{L"showOrhide", VT_I4}}},
    {15, VT_UI8, {}},
    {16, VT_VOID, {{L"type", VT_I4}}},
    {17, VT_I4, {{L"cx", VT_I4}, {L"cy", VT_I4}}},
    {18, VT_I4, {{L"param", VT_BSTR}}},
    {20, VT_VOID, {{L"szpath", VT_BSTR}}},
    {21, VT_VOID, {{L"hwnd", VT_UI4}}},
    {22, VT_I4, {}},
    {24, VT_VOID, {{L"language", VT_BSTR}}},
};

TEST_F(DispatchTest, RegisteredTypeLibraryDescribesBothInterfacesAndTheClass)
{
    COlePtr<ITypeLib> library;
    ASSERT_EQ(::LoadRegTypeLib(GuidFrom(kLibId), 1, 0, 0x0409, &library), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->lcid, 0x0409u);
    EXPECT_EQ(libAttr->wMajorVerNum, 1);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    library->ReleaseTLibAttr(libAttr);
    COleBstr libName, helpFile;
    ASSERT_EQ(library->GetDocumentation(-1, &libName, nullptr, nullptr, &helpFile), S_OK);
    EXPECT_STREQ(libName.Text(), L"KVXLib");
    EXPECT_NE(wcsstr(helpFile.Text(), L"KVX.hlp"), nullptr);

    COlePtr<ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(GuidFrom(kDispatchIid), &dispatch), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 24);
    const WORD funcs = attr->cFuncs;
    dispatch->ReleaseTypeAttr(attr);
    EXPECT_EQ(FuncName(dispatch, MEMBERID_NIL), CString(L"_DKVX"));
    EXPECT_EQ(HelpString(dispatch, MEMBERID_NIL), CString(L"QIRA 的调度接口"));

    std::vector<bool> seen(25, false);
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(dispatch->GetFuncDesc(i, &desc), S_OK);
        const MEMBERID id = desc->memid;
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 24);
        seen[static_cast<size_t>(id)] = true;
        EXPECT_EQ(desc->invkind, INVOKE_FUNC);
        const CString name = FuncName(dispatch, id);
        EXPECT_EQ(name, CString(kMethods[id - 1].name)) << id;
        EXPECT_EQ(HelpString(dispatch, id), id == 17 ? CString() : L"方法" + name) << id;
        for (const TypeCase& t : kTypes) {
            if (t.id != id)
                continue;
            SCOPED_TRACE(name.ToUtf8());
            EXPECT_EQ(desc->elemdescFunc.tdesc.vt, t.result);
            ASSERT_EQ(static_cast<size_t>(desc->cParams), t.params.size());
            BSTR names[4] = {};
            UINT got = 0;
            ASSERT_EQ(dispatch->GetNames(id, names, 4, &got), S_OK);
            ASSERT_EQ(got, t.params.size() + 1);
            for (size_t p = 0; p < t.params.size(); ++p) {
                EXPECT_STREQ(names[p + 1], t.params[p].first);
                EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, t.params[p].second);
            }
            for (UINT n = 0; n < got; ++n)
                ::SysFreeString(names[n]);
        }
        dispatch->ReleaseFuncDesc(desc);
    }
    for (DISPID id = 1; id <= 24; ++id)
        EXPECT_TRUE(seen[static_cast<size_t>(id)]) << id;

    COlePtr<ITypeInfo> events;
    ASSERT_EQ(library->GetTypeInfoOfGuid(GuidFrom(kEventsIid), &events), S_OK);
    ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 3);
    events->ReleaseTypeAttr(attr);
    EXPECT_EQ(HelpString(events, MEMBERID_NIL), CString(L"QIRA 的事件接口"));
    EXPECT_EQ(FuncName(events, 1), CString(L"EndofStream"));
    EXPECT_EQ(FuncName(events, 2), CString(L"NotifyParent"));
    EXPECT_EQ(FuncName(events, 3), CString(L"NotifyChannelLoaded"));
    const struct {
        MEMBERID id;
        const wchar_t* param;
    } eventParams[] = {{2, L"bFull"}, {3, L"result"}};
    for (const auto& e : eventParams) {
        BSTR names[3] = {};
        UINT got = 0;
        ASSERT_EQ(events->GetNames(e.id, names, 3, &got), S_OK);
        ASSERT_EQ(got, 2u);
        EXPECT_STREQ(names[1], e.param);
        ::SysFreeString(names[0]);
        ::SysFreeString(names[1]);
    }

    COlePtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(GuidFrom(kControlClsid), &coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
    EXPECT_EQ(attr->cImplTypes, 2);
    coclass->ReleaseTypeAttr(attr);
    EXPECT_EQ(FuncName(coclass, MEMBERID_NIL), CString(L"KVX"));
    int flags0 = 0, flags1 = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags0), S_OK);
    ASSERT_EQ(coclass->GetImplTypeFlags(1, &flags1), S_OK);
    EXPECT_EQ(flags0, IMPLTYPEFLAG_FDEFAULT);
    EXPECT_EQ(flags1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST_F(DispatchTest, ObjectGivesItsTypeInformation)
{
    UINT count = 0;
    ASSERT_EQ(m_control->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    for (LCID lcid : {0x0409u, 0u, 0x0804u}) {
        COlePtr<ITypeInfo> info;
        ASSERT_EQ(m_control->GetTypeInfo(0, lcid, &info), S_OK) << lcid;
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_TRUE(::IsEqualIID(attr->guid, GuidFrom(kDispatchIid)));
        info->ReleaseTypeAttr(attr);
    }
    COlePtr<IProvideClassInfo2> classInfo;
    ASSERT_EQ(m_control.QueryInterface(IID_IProvideClassInfo2, classInfo), S_OK);
    GUID events = {};
    ASSERT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
    EXPECT_TRUE(::IsEqualIID(events, GuidFrom(kEventsIid)));
    COlePtr<ITypeInfo> coclass;
    ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(::IsEqualCLSID(attr->guid, GuidFrom(kControlClsid)));
    coclass->ReleaseTypeAttr(attr);
    // The primary dispatch interface is the control's IDispatch.
    COlePtr<IDispatch> primary;
    EXPECT_EQ(m_control->QueryInterface(GuidFrom(kDispatchIid), primary.AsOut()), S_OK);
}

// A sink that counts the references the control holds on it.
class CountingSink : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IDispatch)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
    ULONG refs = 1;
};

TEST_F(DispatchTest, EventConnectionPointAdvisesAndUnadvises)
{
    COlePtr<IConnectionPointContainer> container;
    ASSERT_EQ(m_control.QueryInterface(IID_IConnectionPointContainer, container), S_OK);
    COlePtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(GuidFrom(kEventsIid), &point), S_OK);
    IID iid = {};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(::IsEqualIID(iid, GuidFrom(kEventsIid)));

    CountingSink sink;
    DWORD first = 0, second = 0;
    ASSERT_EQ(point->Advise(&sink, &first), S_OK);
    ASSERT_EQ(point->Advise(&sink, &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(sink.refs, 3u);
    COlePtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA data[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(4, data, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();
    connections.Release();

    EXPECT_EQ(point->Unadvise(first), S_OK);
    EXPECT_EQ(point->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(second), S_OK);
    EXPECT_EQ(sink.refs, 1u);

    COlePtr<IUnknown> notASink;
    DWORD cookie = 0;
    COlePtr<IStream> stream;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(point->Advise(stream, &cookie), CONNECT_E_CANNOTCONNECT);

    COlePtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* listed[2] = {};
    ASSERT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    listed[0]->Release();
}

TEST_F(DispatchTest, PersistsItsVersionThroughAStream)
{
    COlePtr<IPersistStreamInit> persist;
    ASSERT_EQ(m_control.QueryInterface(IID_IPersistStreamInit, persist), S_OK);
    ASSERT_EQ(persist->InitNew(), S_OK);
    CLSID clsid = {};
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(::IsEqualCLSID(clsid, GuidFrom(kControlClsid)));
    COlePtr<IStream> stream;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    STATSTG stat = {};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    ASSERT_GE(stat.cbSize.QuadPart, 4u);
    LARGE_INTEGER zero = {};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    DWORD version = 0;
    ULONG read = 0;
    ASSERT_EQ(stream->Read(&version, sizeof version, &read), S_OK);
    EXPECT_EQ(version, 0x00010000u);
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(persist->Load(stream), S_OK);
    // An empty stream leaves the defaults.
    COlePtr<IStream> empty;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &empty), S_OK);
    EXPECT_EQ(persist->Load(empty), S_OK);
    COlePtr<IPersistPropertyBag> bag;
    EXPECT_EQ(m_control.QueryInterface(IID_IPersistPropertyBag, bag), S_OK);
}

TEST_F(DispatchTest, NamesItsPropertyPageWhichGivesItsCaption)
{
    COlePtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(m_control.QueryInterface(IID_ISpecifyPropertyPages, specify), S_OK);
    CAUUID pages = {};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(::IsEqualCLSID(pages.pElems[0], GuidFrom(kPageClsid)));
    ::CoTaskMemFree(pages.pElems);

    COlePtr<IPropertyPage> page;
    ASSERT_EQ(::CoCreateInstance(GuidFrom(kPageClsid), nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                 page.AsOut()),
              S_OK);
    PROPPAGEINFO info = {};
    info.cb = sizeof info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"常规");
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    EXPECT_GT(info.size.cx, info.size.cy);  // 320 x 135 dialog units
    ::CoTaskMemFree(info.pszTitle);
    IUnknown* objects[] = {m_control.Get()};
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

TEST_F(DispatchTest, ModuleCanUnloadOnceEveryObjectIsReleased)
{
    HMODULE module = ::GetModuleHandleW(L"KVX.ocx");
    ASSERT_NE(module, nullptr);
    auto canUnload = GetExport<ComExport>(module, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    COlePtr<IOleObject> object;
    ASSERT_EQ(m_control.QueryInterface(IID_IOleObject, object), S_OK);
    m_control.Release();
    EXPECT_EQ(canUnload(), S_FALSE);
    object.Release();
    EXPECT_EQ(canUnload(), S_OK);
}

CString SystemFolder()
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    return system;
}

// Runs a JScript file under Wine's script host (cscript.exe at the given path) in the script's
// folder; its exit code.
long RunScript(const CString& cscript, const CString& script)
{
    CString line;
    line.Format(L"\"%s\" //nologo //B \"%s\"", cscript.GetString(), script.GetString());
    ChildProcess process;
    if (!process.Start(line, script.Left(script.ReverseFind(L'\\'))))
        return -2;
    return process.Wait(60000);
}

// A script host as a late-bound client: JScript under Wine's cscript.
TEST_F(DispatchTest, ScriptClientCallsMethodsByName)
{
    TempDir dir;
    const CString script = dir / L"volume.js";
    ASSERT_TRUE(WriteFileBytes(script,
                               "var player = new ActiveXObject(\"KVX.KVXCtrl.1\");\r\n"
                               "var loud = player.MediaPutVolume(150);\r\n"
                               "var quiet = player.mediaputvolume(-5);\r\n"
                               "var kept = player.MediaPutVolume(37);\r\n"
                               "player.MediaPutUrl(\"1\", \"one\");\r\n"
                               "WScript.Quit(loud * 10000 + quiet * 100 + kept);\r\n"));
    EXPECT_EQ(RunScript(SystemFolder() + L"\\cscript.exe", script), 100 * 10000 + 0 * 100 + 37);
}

// A folder with a copy of cscript.exe and the stand-in engine beside it, the engine started and
// listening; it ends at the quit request.
testing::AssertionResult StartEngineBesideScriptHost(const TempDir& dir, ChildProcess& engine)
{
    if (!CopyFileTo(SystemFolder() + L"\\cscript.exe", dir / L"cscript.exe") ||
        !CopyFileTo(BinDir() + L"\\mox_release.exe", dir / L"mox_release.exe"))
        return testing::AssertionFailure() << "copies";
    const int port = enginetest::FreePort();
    if (!WriteFileBytes(dir / L"mox.conf", "[section1]\r\nmox_port=" + std::to_string(port) + "\r\n") ||
        !WriteFileBytes(dir / L"engine-script.txt", "quit exit action=quit&result=0\n"))
        return testing::AssertionFailure() << "settings";
    if (!engine.Start(L"\"" + (dir / L"mox_release.exe") + L"\"", dir.Path()))
        return testing::AssertionFailure() << "engine start";
    std::string marker;
    if (!WaitFor([&] { return ReadFileBytes(dir / L"engine-ready.txt", &marker) &&
                              marker.find("\nport=" + std::to_string(port) + "\n") != std::string::npos; },
                 kHangGuardMs))
        return testing::AssertionFailure() << "engine not ready: " << marker;
    return testing::AssertionSuccess();
}

// The engine client starts the engine beside the host program and reads mox.conf there, so the
// script host runs from a folder with the stand-in engine: a copy of cscript.exe.
// Wine's script host has no WScript.Sleep, ConnectObject or CreateObject with an event prefix
// (all E_NOTIMPL), so the script can neither wait for the engine the control starts nor sink
// NotifyChannelLoaded; a control made by new ActiveXObject has no window, through which the
// event would come, either. The test starts the engine first (the control's own start of a
// second one finds the port taken and ends), and the script checks what it can: the calls by
// name and their results. The event itself is seen by the container tests.
TEST_F(DispatchTest, ScriptClientInitialisesTheEngineByName)
{
    TempDir dir;
    ChildProcess engine;
    ASSERT_TRUE(StartEngineBesideScriptHost(dir, engine));

    const CString script = dir / L"client.js";
    ASSERT_TRUE(WriteFileBytes(script, R"(var player = new ActiveXObject("KVX.KVXCtrl.1");
var files = new ActiveXObject("Scripting.FileSystemObject");
var out = files.CreateTextFile(files.GetParentFolderName(WScript.ScriptFullName) + "\\results.txt", true);
out.WriteLine("null " + player.InitPlayer(null));
out.WriteLine("init " + player.InitPlayer("address_server_ip=10.1.2.3&server_port=8800&username=bob&userpwd=pw" +
    "&cache_path=D:/cache&http_port=0&delay_percent=35&upgrade_server=up.example&key=K1&appid=app7"));
out.WriteLine("fetch " + player.fetchChannelList());
out.WriteLine("quit " + player.ServiceQuit());
out.Close();
WScript.Quit(5);
)"));
    EXPECT_EQ(RunScript(dir / L"cscript.exe", script), 5);
    std::string results;
    ASSERT_TRUE(ReadFileBytes(dir / L"results.txt", &results));
    EXPECT_EQ(results, "null -1\r\ninit 0\r\nfetch undefined\r\nquit 19\r\n");  // 19: the reply's length less one
    std::string transcript;
    ReadFileBytes(dir / L"engine-transcript.txt", &transcript);
    EXPECT_EQ(transcript, "action=initv3&init_url=10.1.2.3&usr=bob&pws=pw&cache_path=D:/cache&http_port=0&delay=35"
                          "&cache_mode=mix&key=K1&appid=app7\n"
                          "action=quit\n");
    EXPECT_EQ(engine.Wait(10000), 7);  // ended by the quit request
}

// The host example of docs/control.md: the page shows the file as it stands, and the file runs
// under the script host against the stand-in engine as the page says.
TEST_F(DispatchTest, DocumentedHostExampleRuns)
{
    std::string example;
    std::string page;
    ASSERT_TRUE(ReadFileBytes(KVX_DOCS_DIR L"\\host-example.js", &example));
    ASSERT_TRUE(ReadFileBytes(KVX_DOCS_DIR L"\\control.md", &page));
    EXPECT_NE(page.find("```js\n" + example + "```\n"), std::string::npos) << "control.md shows another script";

    TempDir dir;
    ChildProcess engine;
    ASSERT_TRUE(StartEngineBesideScriptHost(dir, engine));
    // A copy beside the engine: the engine client writes its log in the host's current folder.
    const CString script = dir / L"host-example.js";
    ASSERT_TRUE(CopyFileTo(KVX_DOCS_DIR L"\\host-example.js", script));
    EXPECT_EQ(RunScript(dir / L"cscript.exe", script), 0);
    std::string transcript;
    ReadFileBytes(dir / L"engine-transcript.txt", &transcript);
    EXPECT_EQ(transcript, "action=initv3&init_url=tv.example.com&usr=demo&pws=secret&cache_path=C:/kvx-cache"
                          "&http_port=0&delay=30&cache_mode=mix&key=K1&appid=demo\n"
                          "action=quit\n");
    EXPECT_EQ(engine.Wait(kHangGuardMs), 7);  // ended by the quit request
}

}  // namespace
