#include "player/PlayerWrapKey.h"

#include <cstring>

namespace {

int Digit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

}  // namespace

CString PlayerSettingsPath(const CString& folder)
{
    return folder + L"\\" + kPlayerSettingsFile;
}

bool ReadPlayerWrapKey(const CString& iniPath, unsigned char* key)
{
    std::memcpy(key, kDefaultPlayerWrapKey, 16);
    wchar_t text[80] = {};
    DWORD n = ::GetPrivateProfileStringW(kPlayerSettingsSection, kPlayerWrapKeyName, L"", text, 80, iniPath);
    if (n != 32)
        return false;
    unsigned char value[16];
    for (int i = 0; i < 16; ++i) {
        int hi = Digit(text[2 * i]), lo = Digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        value[i] = static_cast<unsigned char>((hi << 4) | lo);
    }
    std::memcpy(key, value, 16);
    return true;
}
