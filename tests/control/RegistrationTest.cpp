// KVX.ocx registered and unregistered by Wine's regsvr32, read back through the registry API.
#include "tests/control/KvxTestModule.h"

#include <gtest/gtest.h>

using namespace kvxtest;

namespace {

const CString kClassKey = CString(L"CLSID\\") + kControlClsid;
const CString kPageKey = CString(L"CLSID\\") + kPageClsid;
const CString kLibKey = CString(L"TypeLib\\") + kLibId;

CString Lower(CString text)
{
    return text.MakeLower();
}

void ExpectControlRegistered()
{
    const CString ocx = Lower(OcxPath());
    EXPECT_EQ(ReadClassesValue(kClassKey).value_or(L"?"), CString(L"QIRA组件"));
    EXPECT_EQ(ReadClassesValue(kClassKey + L"\\ProgID").value_or(L"?"), CString(kControlProgId));
    EXPECT_EQ(ReadClassesValue(CString(kControlProgId) + L"\\CLSID").value_or(L"?"), CString(kControlClsid));
    EXPECT_EQ(ReadClassesValue(CString(kControlProgId)).value_or(L"?"), CString(L"QIRA组件"));
    EXPECT_EQ(Lower(ReadClassesValue(kClassKey + L"\\InprocServer32").value_or(L"?")), ocx);
    EXPECT_EQ(ReadClassesValue(kClassKey + L"\\InprocServer32", L"ThreadingModel").value_or(L"?"),
              CString(L"Apartment"));
    EXPECT_EQ(Lower(ReadClassesValue(kClassKey + L"\\ToolboxBitmap32").value_or(L"?")), ocx + L", 1");
    EXPECT_EQ(ReadClassesValue(kClassKey + L"\\MiscStatus").value_or(L"?"), CString(L"0"));
    EXPECT_EQ(ReadClassesValue(kClassKey + L"\\MiscStatus\\1").value_or(L"?"), CString(L"131473"));
    EXPECT_TRUE(ClassesKeyExists(kClassKey + L"\\Control"));
    EXPECT_EQ(ReadClassesValue(kClassKey + L"\\TypeLib").value_or(L"?"), CString(kLibId));
    EXPECT_EQ(ReadClassesValue(kClassKey + L"\\Version").value_or(L"?"), CString(L"1.0"));
    // Exactly these keys below the class: ProgID, InprocServer32, ToolboxBitmap32, MiscStatus,
    // Control, TypeLib, Version.
    EXPECT_EQ(CountSubKeys(kClassKey), 7);
    EXPECT_EQ(CountSubKeys(kClassKey + L"\\MiscStatus"), 1);
    EXPECT_EQ(CountSubKeys(CString(kControlProgId)), 1);

    EXPECT_EQ(ReadClassesValue(kPageKey).value_or(L"?"), CString(L"QIRA Property Page"));
    EXPECT_EQ(Lower(ReadClassesValue(kPageKey + L"\\InprocServer32").value_or(L"?")), ocx);
    EXPECT_FALSE(ReadClassesValue(kPageKey + L"\\InprocServer32", L"ThreadingModel").has_value());
    EXPECT_EQ(CountSubKeys(kPageKey), 1);
    EXPECT_EQ(CountValues(kPageKey + L"\\InprocServer32"), 1);
    EXPECT_FALSE(ClassesKeyExists(L"KVX.KVXPropPage.1"));

    EXPECT_TRUE(ClassesKeyExists(kLibKey + L"\\1.0"));
#ifdef _WIN64
    EXPECT_EQ(Lower(ReadClassesValue(kLibKey + L"\\1.0\\409\\win64").value_or(L"?")), ocx);
#else
    EXPECT_EQ(Lower(ReadClassesValue(kLibKey + L"\\1.0\\409\\win32").value_or(L"?")), ocx);
#endif
}

void ExpectNothingRegistered()
{
    EXPECT_FALSE(ClassesKeyExists(kClassKey));
    EXPECT_FALSE(ClassesKeyExists(kPageKey));
    EXPECT_FALSE(ClassesKeyExists(CString(kControlProgId)));
    EXPECT_FALSE(ClassesKeyExists(kLibKey));
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RunRegsvr32(), 0); }
};

TEST_F(RegistrationTest, WritesTheControlsAndPagesEntries)
{
    ExpectControlRegistered();
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesOneSetOfEntries)
{
    ASSERT_EQ(RunRegsvr32(), 0);
    ExpectControlRegistered();
}

TEST_F(RegistrationTest, UnregisteringRemovesBothClassesAndTheLibraryAndRegisteringRestoresThem)
{
    ASSERT_EQ(RunRegsvr32(true), 0);
    ExpectNothingRegistered();
    ASSERT_EQ(RunRegsvr32(), 0);
    ExpectControlRegistered();
}

TEST_F(RegistrationTest, ExportsAnswerDirectly)
{
    HMODULE module = ::LoadLibraryW(OcxPath());
    ASSERT_NE(module, nullptr);
    auto reg = GetExport<ComExport>(module, "DllRegisterServer");
    auto unreg = GetExport<ComExport>(module, "DllUnregisterServer");
    auto canUnload = GetExport<ComExport>(module, "DllCanUnloadNow");
    ASSERT_TRUE(reg && unreg && canUnload);
    EXPECT_EQ(reg(), S_OK);
    EXPECT_EQ(reg(), S_OK);
    ExpectControlRegistered();
    EXPECT_EQ(unreg(), S_OK);
    ExpectNothingRegistered();
    EXPECT_EQ(reg(), S_OK);
    EXPECT_EQ(canUnload(), S_OK);
    ::FreeLibrary(module);
}

}  // namespace
