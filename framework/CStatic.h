// CStatic: a CWnd over the system's "STATIC" window class.
//
// Owned by whoever declares it; runs on the thread that creates the window. The window is a
// superclass of "STATIC" whose messages reach this object from WM_NCCREATE on (so a derived
// class sees WM_CREATE); what it does not handle goes to the static control's own procedure.
#pragma once

#include "framework/CWnd.h"

class CStatic : public CWnd {
public:
    CStatic() = default;
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, HWND parent, UINT id = 0xFFFF);
};
