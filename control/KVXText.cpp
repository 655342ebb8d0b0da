#include "control/KVXText.h"

#include "framework/AfxFormat.h"
#include "xml/XmlDocument.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

void Assign(CInitParams& params, const std::string& key, const std::string& value)
{
    auto text = [&](CInitText& field) {
        field.present = true;
        field.value = value;
    };
    if (key == "address_server_ip")
        text(params.addressServerIp);
    else if (key == "server_port")
        params.serverPort = atoi(value.c_str());
    else if (key == "username")
        text(params.userName);
    else if (key == "userpwd")
        text(params.userPwd);
    else if (key == "cache_path")
        text(params.cachePath);
    else if (key == "http_port") {
        params.hasHttpPort = true;
        params.httpPort = atoi(value.c_str());
    } else if (key == "delay_percent")
        params.delayPercent = atoi(value.c_str());
    else if (key == "upgrade_server")
        text(params.upgradeServer);
    else if (key == "key")
        text(params.key);
    else if (key == "appid")
        text(params.appId);
}

}  // namespace

CInitParams ParseInitParams(const std::string& ansi)
{
    CInitParams params;
    size_t start = 0;
    while (start <= ansi.size()) {
        size_t end = ansi.find('&', start);
        if (end == std::string::npos)
            end = ansi.size();
        const size_t length = end - start;
        if (length > 0 && length <= INIT_PAIR_MAX) {
            const std::string pair = ansi.substr(start, length);
            const size_t eq = pair.find('=');
            if (eq == std::string::npos)
                Assign(params, pair, std::string());
            else
                Assign(params, pair.substr(0, eq), pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return params;
}

CInitParams ParseInitParams(const wchar_t* param)
{
    return ParseInitParams(ToAnsiBounded(param, std::string::npos));
}

std::string ToAnsiBounded(const wchar_t* text, size_t maxBytes)
{
    std::string ansi;
    const int wideLength = text ? static_cast<int>(wcslen(text)) : 0;
    if (wideLength == 0)
        return ansi;
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return ansi;
    ansi.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_ACP, 0, text, wideLength, &ansi[0], n, nullptr, nullptr);
    if (ansi.size() <= maxBytes)
        return ansi;
    size_t cut = 0;
    while (cut < ansi.size()) {
        const size_t step = ::IsDBCSLeadByte(static_cast<BYTE>(ansi[cut])) && cut + 1 < ansi.size() ? 2 : 1;
        if (cut + step > maxBytes)
            break;
        cut += step;
    }
    ansi.resize(cut);
    return ansi;
}

CString ReadLanguageText(const CString& file, const wchar_t* key)
{
    CXmlDocument document;
    document.Load(file);
    if (!document.FindChildElement(key))
        return CString();
    return document.GetChildText();
}

CString FormatInt(const CString& pattern, int value)
{
    return AfxFormatChecked(pattern, STATUS_TEXT_MAX, {value});
}

CString FormatTextInt(const CString& pattern, const CString& name, int value)
{
    return AfxFormatChecked(pattern, STATUS_TEXT_MAX, {name, value});
}

CString FormatDoubleInt(const CString& pattern, double fill, int value)
{
    return AfxFormatChecked(pattern, STATUS_TEXT_MAX, {fill, value});
}
