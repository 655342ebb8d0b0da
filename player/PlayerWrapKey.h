// The 16-byte key under which the player's option text is wrapped on the media player
// program's command line. The driver and the media player program read it from the same
// settings file, mox_codec.ini beside them (the control's file and mox_codec.exe lie in one
// folder): section [codec], key wrap_key, 32 hexadecimal digits. Without the file or with a
// malformed value both use kDefaultPlayerWrapKey.
#pragma once

#include "framework/CString.h"

constexpr unsigned char kDefaultPlayerWrapKey[16] = {0x6D, 0x6F, 0x78, 0x5F, 0x63, 0x6F, 0x64, 0x65,
                                                     0x63, 0x5F, 0x77, 0x72, 0x61, 0x70, 0x31, 0x36};
constexpr wchar_t kPlayerSettingsFile[] = L"mox_codec.ini";
constexpr wchar_t kPlayerSettingsSection[] = L"codec";
constexpr wchar_t kPlayerWrapKeyName[] = L"wrap_key";

// Reads the key from the settings file at iniPath; false (key = the default) when the file or
// the value is missing or is not 32 hexadecimal digits.
bool ReadPlayerWrapKey(const CString& iniPath, unsigned char* key);

// The settings file's path in folder (no trailing backslash).
CString PlayerSettingsPath(const CString& folder);
