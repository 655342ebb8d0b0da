#include "framework/AfxControls.h"

CString CListBox::GetText(int index) const
{
    CString text;
    int length = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
    if (length > 0) {
        ::SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
        text.ReleaseBuffer();
    }
    return text;
}
