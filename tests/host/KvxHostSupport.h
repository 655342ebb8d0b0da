// KVX.ocx for the host's tests: where it is and its registration in the run's prefix.
#pragma once

#include "framework/CString.h"

#include <windows.h>

namespace kvxtest {

inline constexpr wchar_t kKvxProgId[] = L"KVX.KVXCtrl.1";
// _DKVXEvents
inline constexpr IID kKvxEventsIid = {0x302C711A, 0x3C1A, 0x4E05, {0xB5, 0xD7, 0x07, 0x1A, 0xF8, 0x8C, 0x5B, 0xB6}};

CString KvxOcxPath();
// regsvr32 /s on KVX.ocx, once per process; true when it succeeded.
bool RegisterKvx();

}  // namespace kvxtest
