#include "tests/support/ControlHostWait.h"

#include "tests/support/TestSupport.h"

namespace kvxtest {

bool WaitForEvent(const kvxhost::CControlHost& host, DISPID dispid, DWORD timeoutMs, size_t count,
                  kvxhost::HostEvent* event)
{
    bool found = WaitFor([&] { return host.EventCount(dispid) >= count; }, timeoutMs);
    if (found && event) {
        size_t seen = 0;
        for (const kvxhost::HostEvent& e : host.Events()) {
            if (e.dispid == dispid && ++seen == count) {
                *event = e;
                break;
            }
        }
    }
    return found;
}

bool WaitForControlBar(kvxhost::CControlHost& host, const std::function<bool(const kvxhost::ControlBarUpdate&)>& match,
                       DWORD timeoutMs, kvxhost::ControlBarUpdate* update)
{
    return WaitFor(
        [&] {
            for (const kvxhost::ControlBarUpdate& u : host.ControlBar().Updates()) {
                if (match(u)) {
                    if (update)
                        *update = u;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

}  // namespace kvxtest
