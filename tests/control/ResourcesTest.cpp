// The resources of KVX.ocx, read from the file as a user of its resources would.
#include "tests/control/KvxTestModule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvxtest;

namespace {

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_module = ::LoadLibraryExW(OcxPath(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override { ::FreeLibrary(m_module); }

    CString String(UINT id)
    {
        const wchar_t* text = nullptr;
        int length = ::LoadStringW(m_module, id, reinterpret_cast<wchar_t*>(&text), 0);
        return length > 0 ? CString(text, length) : CString();
    }

    HMODULE m_module = nullptr;
};

TEST_F(ResourcesTest, StringsNameTheControlThePageAndItsCaption)
{
    EXPECT_EQ(String(1), CString(L"QIRA组件"));
    EXPECT_EQ(String(2), CString(L"QIRA Property Page"));
    EXPECT_EQ(String(200), CString(L"常规"));
}

TEST_F(ResourcesTest, BitmapsHaveTheirSizesAndDepths)
{
    const struct {
        UINT id;
        LONG width, height;
        WORD bits;
    } cases[] = {{1, 16, 15, 4}, {246, 580, 430, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        HRSRC found = ::FindResourceW(m_module, MAKEINTRESOURCEW(c.id), MAKEINTRESOURCEW(2));  // RT_BITMAP
        ASSERT_NE(found, nullptr);
        const auto* info = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(m_module, found)));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->biWidth, c.width);
        EXPECT_EQ(info->biHeight, c.height);
        EXPECT_EQ(info->biBitCount, c.bits);
    }
}

TEST_F(ResourcesTest, IconMenuAndDialogArePresent)
{
    EXPECT_NE(::FindResourceW(m_module, MAKEINTRESOURCEW(240), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
    EXPECT_NE(::FindResourceW(m_module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);

    HMENU menu = ::LoadMenuW(m_module, MAKEINTRESOURCEW(241));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(::GetMenuItemCount(menu), 1);
    wchar_t text[64] = {};
    ::GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"菜单");
    HMENU popup = ::GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(::GetMenuItemCount(popup), 2);
    EXPECT_EQ(::GetMenuItemID(popup, 0), 32770u);
    EXPECT_EQ(::GetMenuItemID(popup, 1), 32771u);
    ::GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"默认");
    ::GetMenuStringW(popup, 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"平铺");
    ::DestroyMenu(menu);

    HRSRC dialog = ::FindResourceW(m_module, MAKEINTRESOURCEW(200), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(dialog, nullptr);
    const auto* words = static_cast<const WORD*>(::LockResource(::LoadResource(m_module, dialog)));
    ASSERT_NE(words, nullptr);
    // DLGTEMPLATEEX: dlgVer 1, signature 0xFFFF, helpID, exStyle, style, cDlgItems, x, y, cx, cy.
    ASSERT_EQ(words[0], 1);
    ASSERT_EQ(words[1], 0xFFFF);
    DWORD style = 0;
    memcpy(&style, words + 6, sizeof style);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_EQ(words[8], 0);    // no controls
    EXPECT_EQ(words[11], 320);
    EXPECT_EQ(words[12], 135);
}

INT_PTR CALLBACK IgnoreDialogMessages(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// Two further templates that the control makes no window from; each still makes a dialog.
TEST_F(ResourcesTest, FurtherDialogTemplatesArePresent)
{
    for (UINT id : {201u, 244u}) {
        SCOPED_TRACE(id);
        HRSRC found = ::FindResourceW(m_module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
        ASSERT_NE(found, nullptr);
        const auto* words = static_cast<const WORD*>(::LockResource(::LoadResource(m_module, found)));
        ASSERT_NE(words, nullptr);
        ASSERT_GE(::SizeofResource(m_module, found), 26u);
        HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words),
                                                   nullptr, &IgnoreDialogMessages, 0);
        EXPECT_NE(dialog, nullptr) << "error " << ::GetLastError();
        if (dialog)
            ::DestroyWindow(dialog);
    }
}

TEST_F(ResourcesTest, VersionBlockNamesTheFileInChinese936)
{
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(OcxPath(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(OcxPath(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 936);
    for (const wchar_t* key : {L"\\StringFileInfo\\080403a8\\OriginalFilename", L"\\StringFileInfo\\080403a8\\InternalName"}) {
        wchar_t* value = nullptr;
        ASSERT_TRUE(::VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &length)) << CString(key).ToUtf8();
        EXPECT_STREQ(value, L"KVX.ocx");
    }
}

}  // namespace
