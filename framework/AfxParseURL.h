// AfxParseURL: splits an absolute URL into its service type, host name, object path and port.
//
// "scheme://[user[:password]@]host[:port][/object]". The object is the path with its query
// ("/" when the URL has none); the fragment is dropped. The port is the URL's, else the
// scheme's default. Returns FALSE, with the outputs as far as they could be filled, for a text
// that is not such a URL or has a bad port.
#pragma once

#include "framework/CString.h"

enum : DWORD {
    AFX_INET_SERVICE_UNK = 0x1000,
    AFX_INET_SERVICE_FILE = 0x1001,
    AFX_INET_SERVICE_FTP = 1,
    AFX_INET_SERVICE_GOPHER = 2,
    AFX_INET_SERVICE_HTTP = 3,
    AFX_INET_SERVICE_HTTPS = 0x1003,
};

BOOL AfxParseURL(const wchar_t* url, DWORD& serviceType, CString& server, CString& object, WORD& port);
