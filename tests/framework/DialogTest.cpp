#include "framework/CDialog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the messages its window receives, from the first one on.
class CRecordingDialog : public CDialog {
public:
    CRecordingDialog() : CDialog(100) {}
    std::vector<UINT> seen;
    CWnd label;

    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1001, label); }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        seen.push_back(msg);
        if (msg == WM_APP) {
            EndDialog(42);
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }
    BOOL OnInitDialog() override
    {
        seen.push_back(WM_INITDIALOG);
        return CDialog::OnInitDialog();
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_APP + 1) {  // posted messages are seen before dispatch
            EndDialog(7);
            return TRUE;
        }
        return FALSE;
    }
};

bool Saw(const std::vector<UINT>& seen, UINT msg)
{
    for (UINT m : seen)
        if (m == msg)
            return true;
    return false;
}

TEST(CDialog, ObjectSeesCreationMessagesAndBindsControls)
{
    CRecordingDialog dialog;
    ASSERT_TRUE(dialog.Create(100));
    EXPECT_TRUE(Saw(dialog.seen, WM_NCCREATE));
    EXPECT_TRUE(Saw(dialog.seen, WM_CREATE));
    ASSERT_TRUE(Saw(dialog.seen, WM_INITDIALOG));
    EXPECT_EQ(dialog.label.m_hWnd, dialog.GetDlgItem(1001));
    EXPECT_EQ(CWnd::FromHandlePermanent(dialog.m_hWnd), &dialog);
    EXPECT_EQ(dialog.label.GetWindowText(), L"text");
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// A thread timer of the modal loop's thread posts the message once the dialog exists.
UINT g_messageToPost = 0;

void CALLBACK PostToDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (HWND dialog = FindWindowW(L"#32770", L"Test"))
        PostMessageW(dialog, g_messageToPost, 0, 0);
}

TEST(CDialog, ModalLoopEndsByHandlerOrPreTranslate)
{
    struct Case {
        UINT posted;
        INT_PTR result;
    };
    for (const Case& c : {Case{WM_APP, 42}, Case{WM_APP + 1, 7}}) {
        CRecordingDialog dialog;
        g_messageToPost = c.posted;
        SetTimer(nullptr, 0, 50, &PostToDialog);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.posted;
        EXPECT_EQ(dialog.m_hWnd, nullptr);
        // The loop that ends by PreTranslateMessage never dispatched the message.
        EXPECT_EQ(Saw(dialog.seen, WM_APP + 1), false);
    }
}

}  // namespace
