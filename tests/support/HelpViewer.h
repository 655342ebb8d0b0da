// The system's help viewer as a program's user sees it: the message box it shows for a help
// file that cannot be opened, found among the top-level windows of the viewer's process (the
// process that owns a window of the viewer's class, "MS_WINHELP").
#pragma once

#include "framework/CString.h"

#include <windows.h>

namespace kvxtest {

class HelpViewerBox {
public:
    // Waits up to ms for a box of the viewer whose text names file (case ignored).
    HelpViewerBox(const CString& file, DWORD ms);
    // Answers the box with No, so that the viewer's caller goes on, and ends the viewer.
    ~HelpViewerBox();
    HelpViewerBox(const HelpViewerBox&) = delete;
    HelpViewerBox& operator=(const HelpViewerBox&) = delete;

    bool Found() const { return m_box != nullptr; }
    DWORD ViewerProcessId() const { return m_viewer; }
    const CString& Text() const { return m_text; }

private:
    HWND m_box = nullptr;
    DWORD m_viewer = 0;
    CString m_text;
};

}  // namespace kvxtest
