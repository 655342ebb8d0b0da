// Arithmetic of the control's window layout and control-bar messages.
#pragma once

#include <windows.h>

// Size of the player window inside a host window of w x h: display mode 0 stretches; mode 1
// keeps the video's aspect ratio (0 = unknown: fill).
inline SIZE FitPlayerSize(int w, int h, int displayMode, float videoAspect)
{
    if (displayMode == 0 || videoAspect == 0.0f || h == 0)
        return {w, h};
    const float hostAspect = static_cast<float>(w) / static_cast<float>(h);
    if (videoAspect < hostAspect)
        return {static_cast<int>(static_cast<float>(h) * videoAspect), h};
    return {w, static_cast<int>(static_cast<float>(w) / videoAspect)};
}

// lParam of WM_CONTROLBAR_UPDATE with wParam 1: position and length in seconds, low 16 bits each.
inline LPARAM ControlBarTimeParam(long long position, long long length)
{
    const unsigned long packed = (static_cast<unsigned long>(position & 0xFFFF) << 16) |
                                 static_cast<unsigned long>(length & 0xFFFF);
    return static_cast<LPARAM>(packed);
}
