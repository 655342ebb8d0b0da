#include "tests/host/KvxHostSupport.h"

#include "tests/support/TestSupport.h"

namespace kvxtest {

CString KvxOcxPath()
{
    return BinDir() + L"\\KVX.ocx";
}

bool RegisterKvx()
{
    static int registered = -1;
    if (registered < 0) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        CString line;
        line.Format(L"\"%s\\regsvr32.exe\" /s \"%s\"", system, KvxOcxPath().GetString());
        ChildProcess regsvr32;
        registered = regsvr32.Start(line) && regsvr32.Wait(60000) == 0;
    }
    return registered == 1;
}

}  // namespace kvxtest
