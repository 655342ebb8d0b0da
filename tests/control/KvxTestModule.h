// Helpers of the control's tests: registering KVX.ocx with Wine's regsvr32 in the run's prefix,
// reading the registry, and the control's identifiers.
#pragma once

#include "framework/CString.h"
#include "tests/support/TestSupport.h"

#include <windows.h>
#include <ole2.h>

#include <optional>

namespace kvxtest {

inline constexpr wchar_t kControlClsid[] = L"{E0EBC950-E657-43EA-90CE-8F50670767B7}";
inline constexpr wchar_t kPageClsid[] = L"{7134608C-7F7B-4891-AEE5-05D47FEE0354}";
inline constexpr wchar_t kLibId[] = L"{C3CB8AB0-A4E0-4060-B012-471FFA873333}";
inline constexpr wchar_t kControlProgId[] = L"KVX.KVXCtrl.1";
inline constexpr wchar_t kDispatchIid[] = L"{C1B391E6-3D1A-4422-AF95-D0D90A170F38}";
inline constexpr wchar_t kEventsIid[] = L"{302C711A-3C1A-4E05-B5D7-071AF88C5BB6}";

CString OcxPath();
CLSID GuidFrom(const wchar_t* text);
// Runs regsvr32 /s (with /u when unregistering) on KVX.ocx; gives its exit code.
long RunRegsvr32(bool unregister = false);

// The value (default value when name is null) of HKEY_CLASSES_ROOT\path, or nothing.
std::optional<CString> ReadClassesValue(const CString& path, const wchar_t* name = nullptr);
bool ClassesKeyExists(const CString& path);
// Number of subkeys and of values of HKEY_CLASSES_ROOT\path (-1 when it does not exist).
int CountSubKeys(const CString& path);
int CountValues(const CString& path);

using ComExport = HRESULT(STDAPICALLTYPE*)();

}  // namespace kvxtest
