// The update program's library: its documents take the older name table by default and read
// the update program's language file and server list.
#include "tests/support/TestSupport.h"
#include "tests/xml_files/XmlFilesTestUtil.h"
#include "xml/XmlDocument.h"
#include "xml/XmlEncoding.h"

#include <gtest/gtest.h>

using kvxtest::TempDir;
using kvxtest::WriteFileBytes;
using xmltest::Utf16Le;

namespace {

TEST(UpdateEdition, DefaultNameTable)
{
    EXPECT_EQ(CXmlDocument::DefaultEdition(), XmlEdition::Update);
    EXPECT_EQ(CodePageFromEncodingName(L"euc-kr"), 949);
    EXPECT_EQ(CodePageFromEncodingName(L"utf8"), -1);
    EXPECT_EQ(CXmlDocument::LookupCodePage(L"euc-jp"), 51932);
    EXPECT_EQ(CXmlDocument::LookupCodePage(L"UTF-32"), 65005);
    CXmlDocument doc;
    EXPECT_EQ(doc.GetEdition(), XmlEdition::Update);
}

TEST(UpdateEdition, LanguageFileAndServerList)
{
    TempDir dir;
    const std::wstring language =
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LANGUAGE>\r\n"
        L"  <UPDATE_DLG_CAPTION>\u5ba2\u6237\u7aef\u5347\u7ea7</UPDATE_DLG_CAPTION>\r\n</LANGUAGE>\r\n";
    const std::string forms[] = {
        CString(language.c_str()).ToUtf8(),
        "\xEF\xBB\xBF" + CString(language.c_str()).ToUtf8(),
        "\xFF\xFE" + Utf16Le(language),
    };
    for (const std::string& bytes : forms) {
        CString path = dir / L"language.xml";
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        CXmlDocument doc;
        EXPECT_TRUE(doc.Load(path));
        doc.RestartLevel();
        ASSERT_TRUE(doc.FindElement(L"LANGUAGE"));
        ASSERT_TRUE(doc.FindChildElement(L"UPDATE_DLG_CAPTION"));
        EXPECT_EQ(doc.GetChildText(), CString(L"\u5ba2\u6237\u7aef\u5347\u7ea7"));
    }

    CString servers = dir / L"serverlist.xml";
    ASSERT_TRUE(WriteFileBytes(servers,
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<ServerList>\r\n"
        "<Service><Name>\xB5\xE7\xD0\xC5</Name><UpdateXmlUrl>http://127.0.0.1:8080/a.xml</UpdateXmlUrl></Service>\r\n"
        "<Service><Name>B</Name><UpdateXmlUrl>http://127.0.0.1:8080/b.xml</UpdateXmlUrl></Service>\r\n"
        "</ServerList>\r\n"));
    CXmlDocument doc;
    EXPECT_TRUE(doc.Load(servers));
    ASSERT_TRUE(doc.FindElement(L"ServerList"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(L"Service"));
    ASSERT_TRUE(doc.FindChildElement(L"Name"));
    EXPECT_EQ(doc.GetChildText(), CString(L"\u7535\u4fe1"));
    ASSERT_TRUE(doc.FindElement(L"Service"));
    ASSERT_TRUE(doc.FindChildElement(L"UpdateXmlUrl"));
    EXPECT_EQ(doc.GetChildText(), CString(L"http://127.0.0.1:8080/b.xml"));
}

}  // namespace
