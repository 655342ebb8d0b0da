// The number of kernel handles this process holds open, for tests that look for leaks.
#pragma once

#include <windows.h>

namespace kvxtest {

// GetProcessHandleCount where it counts; under Wine, where it always gives 0, the handle values
// are probed (they are multiples of 4, handed out lowest first, so the probe ends after a long
// run of unused values).
DWORD CountOpenHandles();

}  // namespace kvxtest
