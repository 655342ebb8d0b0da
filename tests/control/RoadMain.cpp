// Registers KVX.ocx from the build's bin folder, then runs the test program from a folder of its
// own with a copy of the stand-in engine beside it: the control's engine client starts
// mox_release.exe from the host program's folder and reads mox.conf there. KVX.ocx and the
// stand-in player stay in the bin folder.
#include "tests/control/KvxTestModule.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {
const wchar_t kIsolatedVariable[] = L"KVX_ROAD_TEST_ISOLATED";
}

int main(int argc, char** argv)
{
    wchar_t flag[8] = {};
    if (GetEnvironmentVariableW(kIsolatedVariable, flag, 8) == 0) {
        if (kvxtest::RunRegsvr32() != 0) {
            fprintf(stderr, "cannot register KVX.ocx\n");
            return 2;
        }
        kvxtest::TempDir dir;
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        CString exeName = CString(self).Mid(CString(self).ReverseFind(L'\\') + 1);
        if (dir.Path().IsEmpty() || !kvxtest::CopyFileTo(self, dir / exeName) ||
            !kvxtest::CopyFileTo(kvxtest::BinDir() + L"\\mox_release.exe", dir / L"mox_release.exe")) {
            fprintf(stderr, "cannot prepare the isolated folder\n");
            return 2;
        }
        SetEnvironmentVariableW(kIsolatedVariable, L"1");
        fflush(stdout);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        CString commandLine = GetCommandLineW();
        std::vector<wchar_t> line(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);
        CString childPath = dir / exeName;
        if (!CreateProcessW(childPath, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.Path(), &si, &pi)) {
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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
