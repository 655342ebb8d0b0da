#include "xml/XmlDocument.h"

#include "xml/XmlTokenCursor.h"

#include <cwchar>
#include <string>

namespace {

bool IsRefStart(wchar_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c == '#' || c >= 0x80;
}

bool IsRefChar(wchar_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '.' || c == '-' || c >= 0x80;
}

// Length of the well-formed reference at p (an '&'), through its ';'; 0 when there is none.
int WellFormedReference(const wchar_t* p)
{
    if (!IsRefStart(p[1]))
        return 0;
    int i = 2;
    while (IsRefChar(p[i]))
        ++i;
    return p[i] == ';' ? i + 1 : 0;
}

}  // namespace

CString CXmlDocument::EncodeEntities(const CXmlStringArg& text, uint32_t flags)
{
    const wchar_t* p = text.GetString();
    if (!p)
        return CString();
    const bool attribute = (flags & XML_NODE_FLAG_ATTRIBUTE) != 0;
    const bool keepRefs = (flags & XML_NODE_FLAG_KEEP_REFS) != 0;
    const size_t length = wcslen(p);
    std::wstring out;
    out.reserve(length + length / 10 + 7);
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = p[i];
        if (out.capacity() - out.size() < 6)
            out.reserve(out.capacity() * 4);
        switch (c) {
        case '<':
            out += L"&lt;";
            break;
        case '>':
            out += L"&gt;";
            break;
        case '&': {
            int ref = keepRefs ? WellFormedReference(p + i) : 0;
            if (ref) {
                out.append(p + i, static_cast<size_t>(ref));
                i += static_cast<size_t>(ref) - 1;
            } else {
                out += L"&amp;";
            }
            break;
        }
        case '"':
            if (attribute)
                out += L"&quot;";
            else
                out += c;
            break;
        case '\'':
            if (attribute)
                out += L"&apos;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return CString(std::move(out));
}

CString CXmlDocument::EncodeCData(const wchar_t* text)
{
    CString out(L"<![CDATA[");
    if (text) {
        const wchar_t* p = text;
        for (const wchar_t* hit; (hit = wcsstr(p, L"]]>")) != nullptr; p = hit + 3) {
            out.Append(p, static_cast<int>(hit - p));
            out += L"]]]]><![CDATA[>";
        }
        out += p;
    }
    out += L"]]>";
    return out;
}

bool CXmlDocument::BuildNodeMarkup(CString& out, int nodeType, const wchar_t* text)
{
    if (!text)
        text = L"";
    switch (nodeType) {
    case XML_NODE_ELEMENT:
        // Without a name the markup would read as an end tag or as markup in error.
        if (!IsXmlNameStart(text[0]))
            return false;
        out = CString(L"<") + text + L"/>";
        return true;
    case XML_NODE_TEXT:
    case XML_NODE_WHITESPACE:
        out = EncodeEntities(text, 0);
        return true;
    case XML_NODE_CDATA:
        if (wcsstr(text, L"]]>"))
            return false;
        out = CString(L"<![CDATA[") + text + L"]]>";
        return true;
    case XML_NODE_PI:
        out = CString(L"<?") + text + L"?>";
        return true;
    case XML_NODE_COMMENT:
        out = CString(L"<!--") + text + L"-->";
        return true;
    case XML_NODE_DOCTYPE:
        out = text;
        return true;
    case XML_NODE_LONE_END_TAG:
        out = CString(L"</") + text + L">";
        return true;
    default:
        return true;
    }
}
