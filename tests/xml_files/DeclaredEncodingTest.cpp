// The encoding a text declares about itself: an XML declaration at offset 0, or the charset of
// an HTML meta Content-Type before the end of the head.
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

namespace {

TEST(DeclaredEncoding, Cases)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* text;
        const wchar_t* encoding;
    } cases[] = {
        {L"declaration", L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", L"ISO-8859-1"},
        {L"single quotes", L"<?xml version='1.0' encoding='windows-1252' ?>\r\n<r/>", L"windows-1252"},
        {L"target in capitals", L"<?XML encoding=\"utf-8\"?><r/>", L"utf-8"},
        {L"declaration without encoding", L"<?xml version=\"1.0\"?><r/>", L""},
        {L"after a line break", L"\r\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", L""},
        {L"after a mark character", L"\xFEFF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", L""},
        {L"other target at 0", L"<?pi encoding=\"x\"?><?xml encoding=\"y\"?><r/>", L""},
        {L"meta in capitals",
         L"<HTML><HEAD><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=gb2312\"></HEAD><BODY/></HTML>",
         L"gb2312"},
        {L"meta with blanks", L"<html>\n<!-- c --><head><title>t</title>"
                              L"<meta http-equiv='Content-Type' content='text/html; charset = UTF-8'/></head></html>",
         L"UTF-8"},
        {L"unquoted content", L"<html><meta http-equiv=Content-Type content=text/html;charset=big5></html>", L"big5"},
        {L"other meta first",
         L"<html><meta name=\"x\" content=\"charset=koi8-r\"><meta http-equiv=\"Content-Type\" "
         L"content=\"text/html; charset=koi8-r\"></html>",
         L"koi8-r"},
        {L"meta without charset ends the scan",
         L"<html><meta http-equiv=\"Content-Type\" content=\"text/html\">"
         L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\"></html>",
         L""},
        {L"meta without content", L"<html><meta http-equiv=\"Content-Type\"></html>", L""},
        {L"meta after the head", L"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=big5\">", L""},
        {L"first tag is body", L"<body><meta http-equiv=\"Content-Type\" content=\"charset=big5\"></body>", L""},
        {L"plain document", L"<LANGUAGE><A>x</A></LANGUAGE>", L""},
        {L"empty", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CXmlDocument::FindDeclaredEncoding(c.text), CString(c.encoding)) << CString(c.name).ToUtf8();
        EXPECT_EQ(CXmlDocument::FindDeclaredEncoding(c.text, XmlEdition::Update), CString(c.encoding))
            << CString(c.name).ToUtf8();
    }
    EXPECT_EQ(CXmlDocument::FindDeclaredEncoding(nullptr), CString());
}

}  // namespace
