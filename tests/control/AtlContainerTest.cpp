// KVX.ocx activated in place by a container written by someone else: Wine's atl.dll.
#include "framework/OlePtr.h"
#include "tests/control/KvxTestModule.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <ocidl.h>

using namespace kvxtest;

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

class AtlContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunRegsvr32(), 0); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        m_atl = ::LoadLibraryW(L"atl.dll");
        ASSERT_NE(m_atl, nullptr);
        auto init = GetExport<AtlAxWinInitFn>(m_atl, "AtlAxWinInit");
        m_getControl = GetExport<AtlAxGetControlFn>(m_atl, "AtlAxGetControl");
        ASSERT_TRUE(init && m_getControl);
        // The window class stays registered for the process after the first test.
        WNDCLASSEXW wc = {sizeof wc};
        ASSERT_TRUE(init() || ::GetClassInfoExW(nullptr, L"AtlAxWin", &wc));
        m_frame = ::CreateWindowExW(0, L"Static", L"container", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_frame, nullptr);
    }
    void TearDown() override
    {
        if (m_frame && ::IsWindow(m_frame))
            ::DestroyWindow(m_frame);
        PumpFor(50);
        ::CoFreeUnusedLibraries();
        ::OleUninitialize();
    }

    // The control's window, through the container's control pointer.
    HWND ControlWindow(HWND host)
    {
        COlePtr<IUnknown> control;
        if (FAILED(m_getControl(host, &control)) || !control)
            return nullptr;
        COlePtr<IOleInPlaceObject> inPlace;
        if (FAILED(control.QueryInterface(IID_IOleInPlaceObject, inPlace)))
            return nullptr;
        HWND hwnd = nullptr;
        inPlace->GetWindow(&hwnd);
        return hwnd;
    }

    static SIZE ClientSize(HWND hwnd)
    {
        RECT rect = {};
        ::GetClientRect(hwnd, &rect);
        return {rect.right - rect.left, rect.bottom - rect.top};
    }

    HMODULE m_atl = nullptr;
    AtlAxGetControlFn m_getControl = nullptr;
    HWND m_frame = nullptr;
};

TEST_F(AtlContainerTest, ControlWindowLivesInTheContainerFollowsItsSizeAndGoesWithIt)
{
    HWND host = ::CreateWindowExW(0, L"AtlAxWin", kControlProgId, WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, m_frame,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND control = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (control = ControlWindow(host)) != nullptr; }, 20000));
    EXPECT_EQ(::GetParent(control), host);
    EXPECT_TRUE(::IsWindowVisible(control));
    EXPECT_EQ(ClientSize(control).cx, 400);
    EXPECT_EQ(ClientSize(control).cy, 300);

    ::MoveWindow(host, 10, 10, 520, 230, TRUE);
    EXPECT_TRUE(WaitFor([&] { return ClientSize(control).cx == 520 && ClientSize(control).cy == 230; }, 5000))
        << ClientSize(control).cx << " x " << ClientSize(control).cy;

    // The hosted control answers late-bound calls and takes an event sink.
    {
        COlePtr<IUnknown> unknown;
        ASSERT_EQ(m_getControl(host, &unknown), S_OK);
        COlePtr<IDispatch> dispatch;
        ASSERT_EQ(unknown.QueryInterface(IID_IDispatch, dispatch), S_OK);
        VARIANT arg;
        V_VT(&arg) = VT_I4;
        V_I4(&arg) = 150;
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        COleVariant result;
        ASSERT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
        EXPECT_EQ(V_I4(&result), 100);
        COleVariant destroyType;
        DISPPARAMS none = {};
        ASSERT_EQ(dispatch->Invoke(15, IID_NULL, 0, DISPATCH_METHOD, &none, &destroyType, nullptr, nullptr), S_OK);
        EXPECT_EQ(V_UI8(&destroyType), 0u);
    }

    HMODULE ocx = ::GetModuleHandleW(L"KVX.ocx");
    ASSERT_NE(ocx, nullptr);
    auto canUnload = GetExport<ComExport>(ocx, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);

    ::DestroyWindow(m_frame);
    m_frame = nullptr;
    EXPECT_FALSE(::IsWindow(control));
    EXPECT_FALSE(::IsWindow(host));
    // The control object is gone with its container: no object of the module is left.
    EXPECT_TRUE(WaitFor([&] { return canUnload() == S_OK; }, 20000));
}

TEST_F(AtlContainerTest, TwoControlsOneAfterTheOther)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        HWND host = ::CreateWindowExW(0, L"AtlAxWin", kControlProgId, WS_CHILD | WS_VISIBLE, 0, 0, 300, 200,
                                      m_frame, nullptr, nullptr, nullptr);
        ASSERT_NE(host, nullptr);
        HWND control = nullptr;
        // Creation starts the stand-in engine, which can take a while on a busy machine.
        ASSERT_TRUE(WaitFor([&] { return (control = ControlWindow(host)) != nullptr; }, 20000));
        EXPECT_EQ(::GetParent(control), host);
        ::DestroyWindow(host);
        EXPECT_FALSE(::IsWindow(control));
    }
    auto canUnload = GetExport<ComExport>(::GetModuleHandleW(L"KVX.ocx"), "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_TRUE(WaitFor([&] { return canUnload() == S_OK; }, 20000));
}

}  // namespace
