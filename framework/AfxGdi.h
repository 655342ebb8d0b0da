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

// A pen, created with the object and deleted with it.
class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) : m_hObject(::CreatePen(style, width, colour)) {}
    ~CPen() { DeleteObject(); }
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;
    BOOL CreatePen(int style, int width, COLORREF colour)
    {
        DeleteObject();
        m_hObject = ::CreatePen(style, width, colour);
        return m_hObject != nullptr;
    }
    void DeleteObject()
    {
        if (m_hObject)
            ::DeleteObject(std::exchange(m_hObject, nullptr));
    }
    HPEN GetSafeHandle() const { return m_hObject; }
    operator HPEN() const { return m_hObject; }

private:
    HPEN m_hObject = nullptr;
};

// A memory device context compatible with dc, with bitmap selected for the life of the object.
class CMemoryDC {
public:
    CMemoryDC(HDC dc, HBITMAP bitmap) : m_hDC(::CreateCompatibleDC(dc))
    {
        if (m_hDC && bitmap)
            m_previous = ::SelectObject(m_hDC, bitmap);
    }
    ~CMemoryDC()
    {
        if (m_hDC) {
            if (m_previous)
                ::SelectObject(m_hDC, m_previous);
            ::DeleteDC(m_hDC);
        }
    }
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

private:
    HDC m_hDC;
    HGDIOBJ m_previous = nullptr;
};
