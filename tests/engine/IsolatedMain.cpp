// Runs the test program from a folder of its own: the terminal starts mox_release.exe from the
// host executable's folder and reads mox.conf there, so every run gets a copy of the program and
// the stand-in engine in a new temporary folder, which is also its working folder.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
const wchar_t kIsolatedVariable[] = L"KVX_ENGINE_TEST_ISOLATED";
}

int main(int argc, char** argv)
{
    wchar_t flag[8] = {};
    if (GetEnvironmentVariableW(kIsolatedVariable, flag, 8) == 0) {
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
