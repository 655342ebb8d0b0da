#include "framework/CDialog.h"
#include "framework/CWinApp.h"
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

// An application whose message map takes one command and records what reaches it.
class CRecordingApp : public CWinApp {
public:
    struct Command {
        UINT id;
        int code;
    };
    std::vector<Command> reached;
    BOOL OnCmdMsg(UINT id, int code) override
    {
        reached.push_back({id, code});
        return id == ID_HELP && code == CN_COMMAND;
    }
};

// A dialog whose own message map handles command 2000.
class CCommandDialog : public CDialog {
public:
    CCommandDialog() : CDialog(100) {}
    int handled = 0;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg == WM_COMMAND && LOWORD(wParam) == 2000) {
            ++handled;
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(msg, wParam, lParam, result);
    }
};

TEST(CDialog, CommandsTheDialogLeavesGoOnToTheApplication)
{
    CRecordingApp app;
    CCommandDialog dialog;
    ASSERT_TRUE(dialog.Create(100));
    HWND control = dialog.GetDlgItem(1001);
    struct Case {
        const char* what;
        UINT id;
        WORD code;
        bool fromControl;
        bool dialogHandles;
        int codeAtApp;  // -1: the application sees nothing
    } cases[] = {
        {"menu command the dialog handles", 2000, 0, false, true, -1},
        {"help command from a menu", ID_HELP, 0, false, false, CN_COMMAND},
        {"help command from an accelerator", ID_HELP, 1, false, false, CN_COMMAND},
        {"notification from a control", 3000, EN_CHANGE, true, false, EN_CHANGE},
        {"button click the dialog does not handle", ID_HELP, BN_CLICKED, true, false, BN_CLICKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.reached.clear();
        dialog.handled = 0;
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(c.id, c.code), c.fromControl ? reinterpret_cast<LPARAM>(control) : 0);
        EXPECT_EQ(c.dialogHandles ? 1 : 0, dialog.handled);
        if (c.codeAtApp < 0) {
            EXPECT_TRUE(app.reached.empty());
        } else {
            ASSERT_EQ(1u, app.reached.size());
            EXPECT_EQ(c.id, app.reached[0].id);
            EXPECT_EQ(c.codeAtApp, app.reached[0].code);
        }
    }
    // IDOK and IDCANCEL stay the dialog's own.
    app.reached.clear();
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(dialog.GetDlgItem(IDOK)));
    EXPECT_TRUE(app.reached.empty());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

TEST(CWinApp, HelpFileIsTheProgramsNameWithHlpBesideIt)
{
    CRecordingApp app;
    EXPECT_EQ(kvxtest::BinDir() + L"\\framework_tests.hlp", app.GetHelpFilePath());
}

}  // namespace
