// Registers KVX.ocx from the build's bin folder, then runs the tests from a folder of their own
// with the stand-in engine beside the program. KVX.ocx and the stand-in player stay in the bin
// folder.
#include "tests/control/KvxTestModule.h"
#include "tests/support/IsolatedRun.h"

#include <cstdio>

namespace {
const wchar_t kIsolatedVariable[] = L"KVX_ROAD_TEST_ISOLATED";
}

int main(int argc, char** argv)
{
    wchar_t flag[8] = {};
    if (GetEnvironmentVariableW(kIsolatedVariable, flag, 8) == 0 && kvxtest::RunRegsvr32() != 0) {
        fprintf(stderr, "cannot register KVX.ocx\n");
        return 2;
    }
    return kvxtest::RunTestsInOwnFolder(argc, argv, kIsolatedVariable);
}
