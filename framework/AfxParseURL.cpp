#include "framework/AfxParseURL.h"

#include <cwctype>

namespace {

struct Scheme {
    const wchar_t* name;
    DWORD service;
    WORD port;
};

const Scheme kSchemes[] = {
    {L"http", AFX_INET_SERVICE_HTTP, 80},
    {L"https", AFX_INET_SERVICE_HTTPS, 443},
    {L"ftp", AFX_INET_SERVICE_FTP, 21},
    {L"gopher", AFX_INET_SERVICE_GOPHER, 70},
    {L"file", AFX_INET_SERVICE_FILE, 0},
};

}  // namespace

BOOL AfxParseURL(const wchar_t* url, DWORD& serviceType, CString& server, CString& object, WORD& port)
{
    serviceType = AFX_INET_SERVICE_UNK;
    server.Empty();
    object.Empty();
    port = 0;
    if (!url)
        return FALSE;
    CString text(url);
    text.Trim();
    int sep = text.Find(L"://");
    if (sep <= 0)
        return FALSE;
    CString scheme = text.Left(sep);
    for (const Scheme& s : kSchemes) {
        if (scheme.CompareNoCase(s.name) == 0) {
            serviceType = s.service;
            port = s.port;
        }
    }
    CString rest = text.Mid(sep + 3);
    int hash = rest.Find(L'#');
    if (hash >= 0)
        rest = rest.Left(hash);
    int pathStart = rest.FindOneOf(L"/?");
    CString authority = pathStart >= 0 ? rest.Left(pathStart) : rest;
    if (pathStart < 0)
        object = L"/";
    else if (rest[pathStart] == L'?')
        object = L"/" + rest.Mid(pathStart);
    else
        object = rest.Mid(pathStart);
    int at = authority.ReverseFind(L'@');
    if (at >= 0)
        authority = authority.Mid(at + 1);
    int colon = authority.ReverseFind(L':');
    if (colon >= 0) {
        CString digits = authority.Mid(colon + 1);
        authority = authority.Left(colon);
        if (!digits.IsEmpty()) {
            unsigned long value = 0;
            for (int i = 0; i < digits.GetLength(); ++i) {
                if (!iswdigit(digits[i]) || value > 65535)
                    return FALSE;
                value = value * 10 + static_cast<unsigned long>(digits[i] - L'0');
            }
            if (value == 0 || value > 65535)
                return FALSE;
            port = static_cast<WORD>(value);
        }
    }
    server = authority;
    return !server.IsEmpty() && serviceType != AFX_INET_SERVICE_UNK;
}
