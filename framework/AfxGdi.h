// Owners of GDI objects the class library's way: the object is deleted with its holder.
#pragma once

#include "framework/CWnd.h"

#include <utility>

class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap() { DeleteObject(); }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Loads a bitmap resource of the module whose state is active.
    BOOL LoadBitmap(UINT id)
    {
        DeleteObject();
        m_hObject = static_cast<HBITMAP>(
            ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        return m_hObject != nullptr;
    }
    BOOL Attach(HBITMAP bitmap)
    {
        DeleteObject();
        m_hObject = bitmap;
        return bitmap != nullptr;
    }
    HBITMAP Detach() { return std::exchange(m_hObject, nullptr); }
    void DeleteObject()
    {
        if (m_hObject)
            ::DeleteObject(std::exchange(m_hObject, nullptr));
    }
    HBITMAP GetSafeHandle() const { return m_hObject; }
    operator HBITMAP() const { return m_hObject; }
    BOOL GetBitmap(BITMAP* info) const { return m_hObject && ::GetObjectW(m_hObject, sizeof *info, info) != 0; }

private:
    HBITMAP m_hObject = nullptr;
};
