#include "tests/support/IsolatedRun.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace kvxtest {

int RunTestsInOwnFolder(int argc, char** argv, const wchar_t* flagVariable, const wchar_t* binVariable)
{
    wchar_t flag[8] = {};
    if (GetEnvironmentVariableW(flagVariable, flag, 8) != 0) {
        testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    TempDir dir;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    CString exeName = CString(self).Mid(CString(self).ReverseFind(L'\\') + 1);
    if (dir.Path().IsEmpty() || !CopyFileTo(self, dir / exeName) ||
        !CopyFileTo(BinDir() + L"\\mox_release.exe", dir / L"mox_release.exe")) {
        fprintf(stderr, "cannot prepare the isolated folder\n");
        return 2;
    }
    SetEnvironmentVariableW(flagVariable, L"1");
    if (binVariable)
        SetEnvironmentVariableW(binVariable, BinDir());
    fflush(stdout);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    CString commandLine = GetCommandLineW();
    std::vector<wchar_t> line(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);
    CString childPath = dir / exeName;
    if (!CreateTestProcess(childPath, line.data(), TRUE, 0, dir.Path(), &si, &pi)) {
        fprintf(stderr, "cannot start the isolated run: %lu\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(code);
}

}  // namespace kvxtest
