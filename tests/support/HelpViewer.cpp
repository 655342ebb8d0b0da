#include "tests/support/HelpViewer.h"

#include "tests/support/TestSupport.h"

namespace kvxtest {

namespace {

const wchar_t kViewerClass[] = L"MS_WINHELP";

struct BoxSearch {
    CString file;
    HWND box;
    DWORD viewer;
    CString text;
};

bool IsViewerProcess(DWORD pid)
{
    for (HWND w = FindWindowExW(nullptr, nullptr, kViewerClass, nullptr); w;
         w = FindWindowExW(nullptr, w, kViewerClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid)
            return true;
    }
    return false;
}

BOOL CALLBACK VisitBox(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<BoxSearch*>(param);
    wchar_t className[64] = {};
    GetClassNameW(hwnd, className, 64);
    if (wcscmp(className, L"#32770") != 0 || !IsWindowVisible(hwnd))
        return TRUE;
    wchar_t text[2048] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutW(GetDlgItem(hwnd, 0xFFFF), WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &got);
    CString lower(text), file(search->file);
    lower.MakeLower();
    file.MakeLower();
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (lower.Find(file) < 0 || !IsViewerProcess(pid))
        return TRUE;
    search->box = hwnd;
    search->viewer = pid;
    search->text = text;
    return FALSE;
}

}  // namespace

HelpViewerBox::HelpViewerBox(const CString& file, DWORD ms)
{
    BoxSearch search{file, nullptr, 0, CString()};
    WaitFor([&] { return !EnumWindows(&VisitBox, reinterpret_cast<LPARAM>(&search)) && search.box; }, ms);
    m_box = search.box;
    m_viewer = search.viewer;
    m_text = search.text;
}

HelpViewerBox::~HelpViewerBox()
{
    if (!m_box)
        return;
    PostMessageW(m_box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_box, IDNO)));
    WaitFor([&] { return !IsWindow(m_box); }, 5000);
    if (HANDLE viewer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, m_viewer)) {
        TerminateProcess(viewer, 0);
        WaitForSingleObject(viewer, 5000);
        CloseHandle(viewer);
    }
}

}  // namespace kvxtest
