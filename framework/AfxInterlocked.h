// CInterlockedUInt64: a 64-bit value that one thread writes while others read it.
//
// Every access is one interlocked operation, so a reader never sees half of an old value and
// half of a new one: on the 32-bit build a plain 64-bit access takes two 32-bit moves.
#pragma once

#include <windows.h>

class CInterlockedUInt64 {
public:
    CInterlockedUInt64() = default;
    explicit CInterlockedUInt64(ULONGLONG value) : m_value(static_cast<LONG64>(value)) {}
    CInterlockedUInt64(const CInterlockedUInt64&) = delete;
    CInterlockedUInt64& operator=(const CInterlockedUInt64&) = delete;

    ULONGLONG Load() const
    {
        return static_cast<ULONGLONG>(::InterlockedCompareExchange64(&m_value, 0, 0));
    }
    void Store(ULONGLONG value) { ::InterlockedExchange64(&m_value, static_cast<LONG64>(value)); }

private:
    alignas(8) mutable volatile LONG64 m_value = 0;
};
