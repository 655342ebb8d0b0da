#include "tests/support/HandleCount.h"

#include "tests/support/TestSupport.h"

#include <winternl.h>

#include <algorithm>
#include <cstdio>

namespace kvxtest {

namespace {

// Every value in use, from 4 on, until a long run of unused ones.
template <typename F> void ProbeHandles(F&& found)
{
    const ULONG_PTR kGap = 1024;
    DWORD flags = 0;
    ULONG_PTR unused = 0;
    for (ULONG_PTR value = 4; unused < kGap; value += 4) {
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            found(value);
            unused = 0;
        } else {
            ++unused;
        }
    }
}

std::string TypeName(ULONG_PTR value)
{
    using QueryObjectFn = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = GetExport<QueryObjectFn>(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject");
    alignas(8) unsigned char buffer[1024] = {};
    if (!query || query(reinterpret_cast<HANDLE>(value), ObjectTypeInformation, buffer, sizeof buffer, nullptr) < 0)
        return "?";
    const auto* info = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
    std::string name;
    for (USHORT i = 0; i < info->TypeName.Length / sizeof(wchar_t); ++i)
        name += static_cast<char>(info->TypeName.Buffer[i] < 128 ? info->TypeName.Buffer[i] : '?');
    return name;
}

}  // namespace

DWORD CountOpenHandles()
{
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0)
        return count;
    ProbeHandles([&](ULONG_PTR) { ++count; });
    return count;
}

std::vector<ULONG_PTR> OpenHandleValues()
{
    std::vector<ULONG_PTR> values;
    ProbeHandles([&](ULONG_PTR value) { values.push_back(value); });
    return values;
}

std::string DescribeHandlesNotIn(const std::vector<ULONG_PTR>& earlier)
{
    std::string text;
    for (ULONG_PTR value : OpenHandleValues()) {
        if (std::find(earlier.begin(), earlier.end(), value) != earlier.end())
            continue;
        char item[64];
        std::snprintf(item, sizeof item, "%s0x%lx %s", text.empty() ? "" : ", ", static_cast<unsigned long>(value),
                      TypeName(value).c_str());
        text += item;
    }
    return text.empty() ? "none new" : text;
}

}  // namespace kvxtest
