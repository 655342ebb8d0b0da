// Text helpers of the control: the parameter string of InitPlayer, the language file and the
// formatting of the printf patterns that the language file supplies.
#pragma once

#include "framework/CString.h"

#include <string>
#include <vector>

// A text value of the parameter string: absent when the key was not given.
struct CInitText {
    bool present = false;
    std::string value;
    const char* Get() const { return present ? value.c_str() : nullptr; }
};

// The ten values InitPlayer hands to the engine. Numbers read like atoi; 0 when absent.
struct CInitParams {
    CInitText addressServerIp;
    int serverPort = 0;
    CInitText userName;
    CInitText userPwd;
    CInitText cachePath;
    bool hasHttpPort = false;
    int httpPort = 0;
    int delayPercent = 0;
    CInitText upgradeServer;
    CInitText key;
    CInitText appId;
};

// Longest pair of the parameter string, in ANSI bytes; a longer pair is ignored as a whole.
constexpr size_t INIT_PAIR_MAX = 1023;

// Splits the ANSI text at '&' into key=value pairs (cut at the first '='; no '=' gives an empty
// value); empty and over-long pairs are skipped, unknown keys ignored.
CInitParams ParseInitParams(const std::string& ansi);
// The same for the host's wide text, converted to the ANSI code page first.
CInitParams ParseInitParams(const wchar_t* param);

// The element text of key below the first element of the file; empty when the file or key is
// missing. The file is read anew on every call.
CString ReadLanguageText(const CString& file, const wchar_t* key);

// Longest text a status pattern may ask for, in characters; the control bar shows one line.
constexpr int STATUS_TEXT_MAX = 1024;

// The pattern formatted with the arguments when it fits them (AfxFormatFits, at most
// STATUS_TEXT_MAX characters); else the pattern's own text.
CString FormatInt(const CString& pattern, int value);
CString FormatTextInt(const CString& pattern, const CString& name, int value);
CString FormatDoubleInt(const CString& pattern, double fill, int value);

// Removes from channels, in order, those for which remove returns 0; the others keep their order.
template <typename Remove>
void RetryRemovals(std::vector<unsigned long long>& channels, Remove remove)
{
    std::vector<unsigned long long> kept;
    for (unsigned long long channel : channels) {
        if (remove(channel) != 0)
            kept.push_back(channel);
    }
    channels.swap(kept);
}

// text in the ANSI code page, cut to at most maxBytes without splitting a double-byte character.
std::string ToAnsiBounded(const wchar_t* text, size_t maxBytes);

// The engine-side end of a stop: nothing for channel 0; else the channel's removal, and when it
// fails, one retry of every earlier unremoved channel before the channel joins them.
template <typename Remove>
void RemoveEngineChannel(unsigned long long channel, std::vector<unsigned long long>& unremoved, Remove remove)
{
    if (channel == 0 || remove(channel) == 0)
        return;
    RetryRemovals(unremoved, remove);
    unremoved.push_back(channel);
}
