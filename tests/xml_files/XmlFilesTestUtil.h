// Helpers of the file and encoding tests: byte strings and expected ANSI code page.
#pragma once

#include "framework/CString.h"

#include <cstdlib>
#include <string>

namespace xmltest {

// The bytes of a literal, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

inline std::string Utf16Le(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>((ch >> 8) & 0xFF);
    }
    return bytes;
}

inline std::string Utf16Be(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t ch : text) {
        bytes += static_cast<char>((ch >> 8) & 0xFF);
        bytes += static_cast<char>(ch & 0xFF);
    }
    return bytes;
}

// The ANSI code page that the run was started for (KVX_EXPECT_ACP), or 0 when none was named.
inline unsigned ExpectedAnsiCodePage()
{
    const char* value = std::getenv("KVX_EXPECT_ACP");
    return value ? static_cast<unsigned>(std::atoi(value)) : 0u;
}

}  // namespace xmltest
