// Window messages from the worker threads to the update dialog (posted; integer parameters).
#pragma once

#include <windows.h>

enum : UINT {
    WM_UPDATE_LINKING = WM_USER + 0x1001,             // version check started
    WM_UPDATE_BEGIN = WM_USER + 0x1002,               // wParam file count, lParam low 32 bits of total bytes
    WM_UPDATE_NEED_SPACE = WM_USER + 0x1003,          // not enough free space
    WM_UPDATE_END = WM_USER + 0x1004,                 // wParam files downloaded, lParam file count
    WM_UPDATE_FILE_ADD = WM_USER + 0x1005,            // wParam index of the file now starting, lParam count
    WM_UPDATE_PROGRESS = WM_USER + 0x1006,            // wParam bytes so far, lParam Content-Length (0: unknown)
    WM_UPDATE_FILE_DONE = WM_USER + 0x1007,           // same parameters, at the end of a file
    WM_UPDATE_FAILED = WM_USER + 0x1008,              // a download (or the installation) failed
    WM_UPDATE_OK = WM_USER + 0x1009,                  // installation done
    WM_UPDATE_NOTUPDATE = WM_USER + 0x100A,           // the server has no newer version
    WM_UPDATE_GETVERSION_FAILED = WM_USER + 0x100B,   // version file not fetched
    WM_UPDATE_GETSERVERLIST_FAILED = WM_USER + 0x100C,// server list not fetched
};
