// The number of kernel handles this process holds open, for tests that look for leaks.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kvxtest {

// GetProcessHandleCount where it counts; under Wine, where it always gives 0, the handle values
// are probed (they are multiples of 4, handed out lowest first, so the probe ends after a long
// run of unused values).
DWORD CountOpenHandles();
// The values of the handles open now, found by the same probe.
std::vector<ULONG_PTR> OpenHandleValues();
// The handles open now that are not among earlier, each as its value and object type, for a
// leak's message.
std::string DescribeHandlesNotIn(const std::vector<ULONG_PTR>& earlier);

}  // namespace kvxtest
