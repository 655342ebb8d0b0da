// The version-check thread, started once by the dialog when it opens: fetches the version
// file, compares versions and, when the server's is newer, fetches the server list into the
// dialog's server choice. It ends early when the dialog's close path asks downloads to stop.
#pragma once

#include "framework/CString.h"

#include <windows.h>

DWORD WINAPI CheckVersionThreadProc(LPVOID config);
// What the version file says: the server's version is newer, is not, or the file holds no version.
enum VersionCheckResult { kServerNewer, kServerNotNewer, kNoVersion };
VersionCheckResult CheckServerVersion(const CString& path);
void ParseServerList(const CString& path);
// The version between the first '>' and the last '<' of the version file's first bytes.
CString ExtractVersion(const char* bytes, int length);
// A version is one short line of printable text: it is shown in a label and written as one line
// of update.ini, and read back from there (at most kMaxVersionLength characters).
bool IsVersionText(const CString& version);
const int kMaxVersionLength = MAX_PATH - 1;
