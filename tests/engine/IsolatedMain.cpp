// The engine tests run from a folder of their own with a copy of the stand-in engine.
#include "tests/support/IsolatedRun.h"

int main(int argc, char** argv)
{
    return kvxtest::RunTestsInOwnFolder(argc, argv, L"KVX_ENGINE_TEST_ISOLATED");
}
