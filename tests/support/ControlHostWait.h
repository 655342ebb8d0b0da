// Waiting on a CControlHost in tests: with a deadline, pumping this thread's messages.
#pragma once

#include "tests/support/ControlHost.h"

#include <functional>

namespace kvxtest {

// Waits until the host has recorded at least count events with this DISPID; copies the
// count-th one to event when given.
bool WaitForEvent(const kvxhost::CControlHost& host, DISPID dispid, DWORD timeoutMs, size_t count = 1,
                  kvxhost::HostEvent* event = nullptr);
// Waits until a control-bar update satisfies match; copies it to update when given.
bool WaitForControlBar(kvxhost::CControlHost& host, const std::function<bool(const kvxhost::ControlBarUpdate&)>& match,
                       DWORD timeoutMs, kvxhost::ControlBarUpdate* update = nullptr);

}  // namespace kvxtest
