// Pieces of update.exe called directly: URL splitting, file names from URLs, the request text,
// the status line and header rules of the downloader, the version text and the path checks.
#include "framework/AfxParseURL.h"
#include "update/HttpDownloader.h"
#include "update/VersionCheck.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(UpdateParts, UrlSplitting)
{
    struct Case {
        const wchar_t* url;
        bool ok;
        const wchar_t* server;
        const wchar_t* object;
        WORD port;
    } cases[] = {
        {L"http://example.com/dir/a%20b.zip", true, L"example.com", L"/dir/a%20b.zip", 80},
        {L"http://127.0.0.1:8080/x?y=1#frag", true, L"127.0.0.1", L"/x?y=1", 8080},
        {L"http://host", true, L"host", L"/", 80},
        {L"http://user:pw@host:81/", true, L"host", L"/", 81},
        {L"http://host:99999/", false, L"", L"/", 0},
        {L"no url", false, L"", L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.url).ToUtf8());
        DWORD type = 0;
        CString server, object;
        WORD port = 0;
        EXPECT_EQ(c.ok, AfxParseURL(c.url, type, server, object, port) != FALSE);
        EXPECT_EQ(CString(c.server), server);
        EXPECT_EQ(CString(c.object), object);
        if (c.ok) {
            EXPECT_EQ(c.port, port);
            EXPECT_EQ(static_cast<DWORD>(AFX_INET_SERVICE_HTTP), type);
        }
    }
}

TEST(UpdateParts, FileNameAndRequest)
{
    CHttpDownloader d(L"http://127.0.0.1:8080/dir/a%20b.zip");
    EXPECT_EQ(CString(L"a b.zip"), d.GetFileName());
    EXPECT_EQ("GET /dir/a%20b.zip HTTP/1.1\r\nUser-Agent:QiraVorlink\r\nConnection:close\r\nHost: 127.0.0.1:8080\r\n\r\n",
              d.FormatRequest());
    CHttpDownloader utf8(L"http://h/%E5%8D%87.exe");
    EXPECT_EQ(CString(L"升.exe"), utf8.GetFileName());
    EXPECT_EQ("GET /x HTTP/1.1\r\nUser-Agent:QiraVorlink\r\nConnection:close\r\nHost: h:80\r\n\r\n",
              CHttpDownloader(L"http://h/x").FormatRequest());
    EXPECT_EQ("", CHttpDownloader(L"http://h/x\r\nInjected: 1").FormatRequest());
    EXPECT_EQ("", CHttpDownloader(L"http://h/" + CString(L'a', 499)).FormatRequest());
    EXPECT_EQ(std::string("a+b%zz%4"), PercentDecode("a+b%zz%4"));
    EXPECT_EQ(std::string("\0x", 2), PercentDecode("%00x"));
}

TEST(UpdateParts, StatusLine)
{
    struct Case {
        const char* chunk;
        bool ok;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", true},
        {"HTTP/1.0 200\r\n", true},
        {"HTTP/1.1 404 Not 200\r\n", false},
        {"HTTP/1.1 2000 OK\r\n", false},
        {"HTTP/1.1 200 OK", false},  // no line end yet
        {"\r\nHTTP/1.1 200 OK\r\n", false},
        {"XTTP/1.1 200 OK\r\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, CHttpDownloader::IsStatusOk(c.chunk)) << c.chunk;
}

TEST(UpdateParts, HeaderFraming)
{
    struct Case {
        const char* header;
        bool ok;
        int64_t length;
        bool chunked;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", true, 5, false},
        {"HTTP/1.1 200 OK\r\ncontent-length:7\r\n", true, 7, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n", false, 0, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", false, 0, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n", true, -1, true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n", false, 0, false},
        {"HTTP/1.1 200 OK\r\n", true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        CHttpDownloader d(L"http://h/x");
        EXPECT_EQ(c.ok, d.ParseHeader(c.header, static_cast<int>(strlen(c.header))));
        if (c.ok) {
            EXPECT_EQ(c.length, d.GetContentLength64());
            EXPECT_EQ(c.chunked, d.IsChunked());
        }
    }
}

TEST(UpdateParts, VersionText)
{
    struct Case {
        const char* bytes;
        const wchar_t* version;
    } cases[] = {
        {"<version>2.0.2</version>", L"2.0.2"},
        {"2.0.2", L""},
        {"<a>1</a><b>2</b>", L"1</a><b>2"},
        {"1.0</v", L"1.0"},
        {"1.0</v>", L""},
        // Only the first 50 bytes count: the end tag lies beyond them.
        {"<v>0123456789012345678901234567890123456789012345678901234567890</v>", L""},
        {"<v>1</v><w>01234567890123456789012345678901234567890123</w>", L"1</v>"},
        {"<v>1.0\0</v>", L""},
    };
    for (const Case& c : cases) {
        std::string bytes(c.bytes);
        int n = static_cast<int>(bytes.size() > 50 ? 50 : bytes.size());
        EXPECT_EQ(CString(c.version), ExtractVersion(bytes.data(), n)) << c.bytes;
    }
}

TEST(UpdateParts, VersionIsOneShortLineOfPrintableText)
{
    struct Case {
        CString version;
        bool ok;
    } cases[] = {
        {L"2.0.2", true},
        {L"", true},
        {L"版本 2.0 [beta]=1", true},
        {CString(L'9', kMaxVersionLength), true},
        {CString(L'9', kMaxVersionLength + 1), false},
        {L"2.0\r\n[http]", false},
        {L"2.0\n", false},
        {L"2.0\t1", false},
        {L"\x1b[0m", false},
        {L"2.0\x7f", false},
        {L"2.0\x85", false},
        {L"2.0\x9f", false},
        {L"2.0\x2028", false},
        {L"2.0\x2029", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ok, IsVersionText(c.version)) << c.version.ToUtf8();
}

TEST(UpdateParts, PathChecks)
{
    for (const wchar_t* good : {L"a.txt", L"b c.bin", L"升级.exe", L"COM10", L".hidden"})
        EXPECT_TRUE(IsSafeFileName(good)) << CString(good).ToUtf8();
    for (const wchar_t* bad : {L"", L".", L"..", L"a\\b", L"a/b", L"C:x", L"x?", L"x*", L"a.", L"a ", L"NUL",
                               L"nul.txt", L"COM1", L"lpt9.log", L"CONIN$", L"con.txt.x", L"x\x01"})
        EXPECT_FALSE(IsSafeFileName(bad)) << CString(bad).ToUtf8();
    for (const wchar_t* good : {L"", L"sub", L"sub\\deeper", L"a/b"})
        EXPECT_TRUE(IsSafeRelativePath(good)) << CString(good).ToUtf8();
    for (const wchar_t* bad : {L"..", L"a\\..\\..", L"\\a", L"C:\\a", L"\\\\srv\\share", L"a\\\\b", L"a\\"})
        EXPECT_FALSE(IsSafeRelativePath(bad)) << CString(bad).ToUtf8();
}

TEST(UpdateParts, CreateFolderPathCreatesEveryFolderButTheLast)
{
    kvxtest::TempDir dir;
    CreateFolderPath(dir / L"a\\b\\c.txt");
    EXPECT_TRUE(kvxtest::FileExists(dir / L"a\\b"));
    EXPECT_FALSE(kvxtest::FileExists(dir / L"a\\b\\c.txt"));
}
