#include "tests/control/KvxTestModule.h"

#include "framework/OlePtr.h"
#include "tests/support/TestSupport.h"

namespace kvxtest {

CString OcxPath()
{
    return BinDir() + L"\\KVX.ocx";
}

CLSID GuidFrom(const wchar_t* text)
{
    CLSID id = {};
    ::CLSIDFromString(text, &id);
    return id;
}

long RunRegsvr32(bool unregister)
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    CString line;
    line.Format(L"\"%s\\regsvr32.exe\" /s %s\"%s\"", system, unregister ? L"/u " : L"", OcxPath().GetString());
    ChildProcess process;
    if (!process.Start(line))
        return -2;
    return process.Wait(60000);
}

std::optional<CString> ReadClassesValue(const CString& path, const wchar_t* name)
{
    CRegKeyHolder key;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, bytes = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    CString value;
    wchar_t* buffer = value.GetBuffer(static_cast<int>(bytes / sizeof(wchar_t)) + 1);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    buffer[bytes / sizeof(wchar_t)] = 0;
    value.ReleaseBuffer();
    return value;
}

bool ClassesKeyExists(const CString& path)
{
    CRegKeyHolder key;
    return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) == ERROR_SUCCESS;
}

namespace {

bool QueryCounts(const CString& path, DWORD* subKeys, DWORD* values)
{
    CRegKeyHolder key;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, values, nullptr, nullptr,
                              nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

int CountSubKeys(const CString& path)
{
    DWORD subKeys = 0, values = 0;
    return QueryCounts(path, &subKeys, &values) ? static_cast<int>(subKeys) : -1;
}

int CountValues(const CString& path)
{
    DWORD subKeys = 0, values = 0;
    return QueryCounts(path, &subKeys, &values) ? static_cast<int>(values) : -1;
}

}  // namespace kvxtest
