// CHandleOwner: the one owner of a kernel handle (process, thread, pipe end, event, mutex).
//
// It closes the handle once, when it goes or is given another; it can be moved but never
// copied. Null and INVALID_HANDLE_VALUE both mean "none", so it holds what either kind of
// creation function returns on failure.
#pragma once

#include <windows.h>

#include <utility>

class CHandleOwner {
public:
    CHandleOwner() = default;
    explicit CHandleOwner(HANDLE handle) : m_handle(handle) {}
    ~CHandleOwner() { Close(); }
    CHandleOwner(const CHandleOwner&) = delete;
    CHandleOwner& operator=(const CHandleOwner&) = delete;
    CHandleOwner(CHandleOwner&& other) noexcept : m_handle(other.Detach()) {}
    CHandleOwner& operator=(CHandleOwner&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }

    HANDLE Get() const { return IsOpen() ? m_handle : nullptr; }
    bool IsOpen() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return IsOpen(); }

    // Closes the handle held (if any) and takes handle.
    void Reset(HANDLE handle = nullptr)
    {
        HANDLE old = std::exchange(m_handle, handle);
        if (old && old != INVALID_HANDLE_VALUE && old != handle)
            ::CloseHandle(old);
    }
    void Close() { Reset(); }
    // Gives the handle up without closing it.
    HANDLE Detach()
    {
        HANDLE handle = Get();
        m_handle = nullptr;
        return handle;
    }
    // For functions that return a handle through a pointer: closes the one held first.
    HANDLE* Receive()
    {
        Reset();
        return &m_handle;
    }

private:
    HANDLE m_handle = nullptr;
};
