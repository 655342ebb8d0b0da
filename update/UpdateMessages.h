// Window messages from the worker threads to the update dialog (posted; integer parameters).
#pragma once

#include <windows.h>

#include <cstdint>

enum : UINT {
    WM_UPDATE_LINKING = WM_USER + 0x1001,             // version check started
    WM_UPDATE_BEGIN = WM_USER + 0x1002,               // wParam file count, lParam low 32 bits of total bytes
    WM_UPDATE_NEED_SPACE = WM_USER + 0x1003,          // not enough free space
    WM_UPDATE_END = WM_USER + 0x1004,                 // wParam files downloaded, lParam file count
    WM_UPDATE_FILE_ADD = WM_USER + 0x1005,            // wParam index of the file now starting, lParam count
    WM_UPDATE_PROGRESS = WM_USER + 0x1006,            // wParam bytes so far, lParam Content-Length (0: unknown),
                                                      // both as PostUpdateCounts below gives them
    WM_UPDATE_FILE_DONE = WM_USER + 0x1007,           // same parameters, at the end of a file
    WM_UPDATE_FAILED = WM_USER + 0x1008,              // a download (or the installation) failed
    WM_UPDATE_OK = WM_USER + 0x1009,                  // installation done
    WM_UPDATE_NOTUPDATE = WM_USER + 0x100A,           // the server has no newer version
    WM_UPDATE_GETVERSION_FAILED = WM_USER + 0x100B,   // version file not fetched
    WM_UPDATE_GETSERVERLIST_FAILED = WM_USER + 0x100C,// server list not fetched
    WM_UPDATE_COUNTS_HIGH = WM_USER + 0x100D,         // high halves of the next counts (below)
};

// WM_UPDATE_PROGRESS and WM_UPDATE_FILE_DONE carry a byte count and a length of 64 bits on
// both architectures: wParam and lParam hold their low 32 bits, and when either is 2^32 or
// more, WM_UPDATE_COUNTS_HIGH with the high 32 bits of each is posted to the same window just
// before. Posted from one thread to one window, the two arrive in that order. False when a
// message could not be posted; a high half is never left without its message.
inline bool PostUpdateCounts(HWND wnd, UINT msg, int64_t bytes, int64_t length)
{
    const uint64_t b = static_cast<uint64_t>(bytes);
    const uint64_t n = static_cast<uint64_t>(length);
    const uint32_t highBytes = static_cast<uint32_t>(b >> 32);
    const uint32_t highLength = static_cast<uint32_t>(n >> 32);
    if ((highBytes || highLength) &&
        !::PostMessageW(wnd, WM_UPDATE_COUNTS_HIGH, static_cast<WPARAM>(highBytes), static_cast<LPARAM>(highLength)))
        return false;
    if (::PostMessageW(wnd, msg, static_cast<WPARAM>(static_cast<uint32_t>(b)),
                       static_cast<LPARAM>(static_cast<uint32_t>(n))))
        return true;
    if (highBytes || highLength)
        ::PostMessageW(wnd, WM_UPDATE_COUNTS_HIGH, 0, 0);  // so that no later count takes them
    return false;
}

// The receiving side: keeps the high halves until the counts they belong to arrive.
class CUpdateCounts {
public:
    void TakeHigh(WPARAM highBytes, LPARAM highLength)
    {
        m_highBytes = static_cast<uint32_t>(highBytes);
        m_highLength = static_cast<uint32_t>(highLength);
    }
    void Take(WPARAM lowBytes, LPARAM lowLength, int64_t* bytes, int64_t* length)
    {
        *bytes = static_cast<int64_t>(static_cast<uint64_t>(m_highBytes) << 32 | static_cast<uint32_t>(lowBytes));
        *length = static_cast<int64_t>(static_cast<uint64_t>(m_highLength) << 32 | static_cast<uint32_t>(lowLength));
        m_highBytes = m_highLength = 0;
    }

private:
    uint32_t m_highBytes = 0;
    uint32_t m_highLength = 0;
};
