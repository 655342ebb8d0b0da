#include "tests/support/HandleCount.h"

namespace kvxtest {

DWORD CountOpenHandles()
{
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0)
        return count;
    const ULONG_PTR kGap = 1024;
    DWORD flags = 0;
    ULONG_PTR unused = 0;
    for (ULONG_PTR value = 4; unused < kGap; value += 4) {
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            unused = 0;
        } else {
            ++unused;
        }
    }
    return count;
}

}  // namespace kvxtest
