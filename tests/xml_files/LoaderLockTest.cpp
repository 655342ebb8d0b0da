// Loading a UTF-8 file of some MB from a DLL's attach and detach handlers, where the loader
// lock is held: both loads finish and LoadLibrary and FreeLibrary return.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using kvxtest::ReadFileBytes;
using kvxtest::TempDir;
using kvxtest::WriteFileBytes;

namespace {

TEST(LoaderLock, LoadFromTheAttachAndDetachHandlersReturns)
{
    TempDir dir;
    std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rows>\n";
    int rows = 0;
    for (; bytes.size() < (3u << 20); ++rows)
        bytes += "<row id=\"" + std::to_string(rows) + "\">caf\xC3\xA9 \xE4\xB8\xAD</row>\n";
    bytes += "</rows>\n";
    const CString file = dir / L"big.xml";
    ASSERT_TRUE(WriteFileBytes(file, bytes));
    ASSERT_TRUE(SetEnvironmentVariableW(L"KVX_XML_LOCKED_LOAD", file));

    kvxtest::ChildProcess host;
    const bool started = host.Start(L"\"" + kvxtest::BinDir() + L"\\xml_loader_lock_host.exe\"");
    ASSERT_TRUE(started) << "CreateProcessW error " << GetLastError();
    const long exit = host.Wait(60000);
    SetEnvironmentVariableW(L"KVX_XML_LOCKED_LOAD", nullptr);
    ASSERT_NE(exit, -1) << "LoadLibrary or FreeLibrary of the DLL did not return within 60 s";
    EXPECT_EQ(exit, rows + 1) << "elements the attach handler loaded";
    std::string detached;
    ASSERT_TRUE(ReadFileBytes(file + L".detached", &detached)) << "the detach handler wrote nothing";
    EXPECT_EQ(detached, std::to_string(rows + 1)) << "elements the detach handler loaded";
}

}  // namespace
