// A reader on one thread never sees a value that a writer on another thread did not write.
#include "framework/AfxInterlocked.h"

#include <gtest/gtest.h>

#include <process.h>

namespace {

struct Shared {
    CInterlockedUInt64 value;
    volatile LONG stop = 0;
    volatile LONG writes = 0;
};

// Each written value holds the same 32 bits in both halves; the halves change together.
unsigned __stdcall Writer(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    ULONGLONG k = 0;
    while (!::InterlockedCompareExchange(&shared->stop, 0, 0)) {
        k = (k + 0x9E3779B9u) & 0xFFFFFFFFu;
        shared->value.Store(k | (k << 32));
        ::InterlockedIncrement(&shared->writes);
    }
    return 0;
}

TEST(InterlockedUInt64, HalvesOfConcurrentWritesNeverMix)
{
    Shared shared;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Writer, &shared, 0, nullptr));
    ASSERT_TRUE(thread);
    const ULONGLONG deadline = ::GetTickCount64() + 10000;
    while (!::InterlockedCompareExchange(&shared.writes, 0, 0) && ::GetTickCount64() < deadline)
        ::SwitchToThread();
    LONG mixed = 0;
    ULONGLONG firstMixed = 0;
    int changes = 0;
    ULONGLONG last = shared.value.Load();
    // Enough reads to overlap many writes; counted, not timed.
    for (int i = 0; i < 4000000 && mixed == 0; ++i) {
        const ULONGLONG v = shared.value.Load();
        if ((v >> 32) != (v & 0xFFFFFFFFu)) {
            ++mixed;
            firstMixed = v;
        }
        if (v != last) {
            ++changes;
            last = v;
        }
    }
    ::InterlockedExchange(&shared.stop, 1);
    ASSERT_EQ(::WaitForSingleObject(thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(thread);
    EXPECT_EQ(mixed, 0) << std::hex << firstMixed;
    // The reads overlapped the writes.
    EXPECT_GT(shared.writes, 0);
    EXPECT_GT(changes, 0);
}

TEST(InterlockedUInt64, KeepsAllSixtyFourBits)
{
    for (ULONGLONG v : {0ULL, 1ULL, 0xFFFFFFFFULL, 0x100000000ULL, 0xFFFFFFFFFFFFFFFBULL, 0x8000000000000000ULL}) {
        CInterlockedUInt64 value;
        value.Store(v);
        EXPECT_EQ(value.Load(), v);
        EXPECT_EQ(CInterlockedUInt64(v).Load(), v);
    }
}

}  // namespace
