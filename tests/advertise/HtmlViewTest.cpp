// The framework's HTML view in this test program: the web browser control in place in the
// view's window, navigation seen by a local server and by the view's event handlers, sizing
// with the view, and the view's end with its window.
#include "LocalHttpServer.h"
#include "framework/CHtmlView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Narrow(const wchar_t* text)
{
    return CString(text).ToUtf8();
}

class RecordingView : public CHtmlView {
public:
    explicit RecordingView(bool* deleted, bool cancel = false) : m_deleted(deleted), m_cancel(cancel) {}
    ~RecordingView() override { *m_deleted = true; }

    void OnBeforeNavigate2(const wchar_t* url, BOOL* cancel) override
    {
        before.push_back(Narrow(url));
        if (m_cancel)
            *cancel = TRUE;
    }
    void OnNavigateComplete2(const wchar_t* url) override { completed.push_back(Narrow(url)); }
    void OnNavigateError(const wchar_t* url, long, BOOL*) override { errors.push_back(Narrow(url)); }

    std::vector<std::string> before, completed, errors;

private:
    bool* m_deleted;
    bool m_cancel;
};

bool Has(const std::vector<std::string>& list, const std::string& text)
{
    for (const std::string& item : list) {
        if (item == text)
            return true;
    }
    return false;
}

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RECT rect = {50, 50, 450, 350};
        ASSERT_TRUE(m_frame.CreateEx(0, nullptr, L"html view test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect, nullptr, 0));
    }

    bool ServerGot(const std::string& path) const { return Has(m_server.Paths(), path); }

    LocalHttpServer m_server;
    CWnd m_frame;
};

TEST_F(HtmlViewTest, NavigatesSizesAndEndsWithItsWindow)
{
    ASSERT_TRUE(m_server.Running());
    bool deleted = false;
    auto* view = new RecordingView(&deleted);
    RECT rect = {10, 10, 210, 110};
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, &m_frame, 77));
    ASSERT_NE(view->m_pBrowserApp, nullptr);
    EXPECT_EQ(GetDlgItem(m_frame, 77), view->m_hWnd);

    // The browser's own window sits in the view and follows its size.
    view->MoveWindow(5, 5, 300, 200);
    HWND browser = GetWindow(view->m_hWnd, GW_CHILD);
    ASSERT_NE(browser, nullptr);
    RECT inner = {};
    EXPECT_TRUE(kvxtest::WaitFor(
        [&] {
            GetWindowRect(browser, &inner);
            return inner.right - inner.left == 300 && inner.bottom - inner.top == 200;
        },
        3000));

    view->SetSilent(TRUE);
    VARIANT_BOOL silent = VARIANT_FALSE;
    EXPECT_EQ(view->m_pBrowserApp->get_Silent(&silent), S_OK);
    EXPECT_EQ(silent, VARIANT_TRUE);

    const std::string url = m_server.Url("/view.html");
    view->Navigate2(CString::FromUtf8(url.c_str()));
    EXPECT_TRUE(kvxtest::WaitFor([&] { return ServerGot("/view.html"); }, 40000));
    EXPECT_TRUE(Has(view->before, url)) << ::testing::PrintToString(view->before);
    EXPECT_TRUE(kvxtest::WaitFor([&] { return Has(view->completed, url) || Has(view->errors, url); }, 10000));

    // A view deletes itself once its window is gone, and its parent's end takes it along.
    m_frame.DestroyWindow();
    EXPECT_TRUE(deleted);
}

TEST_F(HtmlViewTest, CancelledNavigationRequestsNothing)
{
    ASSERT_TRUE(m_server.Running());
    bool deleted = false;
    auto* view = new RecordingView(&deleted, true);
    RECT rect = {0, 0, 200, 100};
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, &m_frame, 78));
    const std::string url = m_server.Url("/cancelled.html");
    view->Navigate2(CString::FromUtf8(url.c_str()));
    EXPECT_TRUE(kvxtest::WaitFor([&] { return Has(view->before, url); }, 10000));
    EXPECT_FALSE(kvxtest::WaitFor([&] { return ServerGot("/cancelled.html"); }, 3000));
    view->DestroyWindow();
    EXPECT_TRUE(deleted);
}

}  // namespace
