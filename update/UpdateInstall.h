// Installation of the downloaded files through "_bak" copies, and the records of copies that
// resist deletion in update.ini [deletefilepath].
//
// Every "_bak" copy is recorded before its original is moved aside, so that a start after an
// interrupted installation (DeleteLeftoverBackups) can put back a copy whose original is
// missing and delete the others. Each change to update.ini lands whole (CIniEdit). Runs on the
// install thread, which the dialog waits for.
#pragma once

#include "framework/CString.h"

#include <vector>

DWORD WINAPI InstallThreadProc(LPVOID dialog);
// True when every file reached its place; only then is the server's version recorded. An entry
// that cannot be installed (no allowed target, a folder in the way, its download not as listed)
// fails the update before anything is moved.
bool InstallUpdateFiles();
// Works through the records left by earlier runs (the dialog calls it when it opens); only a
// copy below one of folders, the folders an installation puts files into, is acted on.
void ProcessLeftoverBackups(const CString& ini, const std::vector<CString>& folders);

// The values of the section's keys, in the file's order.
std::vector<CString> ReadDeleteRecords(const CString& ini);
// Replaces the section by values as file0, file1, ... (no section when there are none).
bool WriteDeleteRecords(const CString& ini, const std::vector<CString>& values);
