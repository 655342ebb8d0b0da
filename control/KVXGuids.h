// Identifiers of KVX: those of the type library (from the generated header) and the property
// page's class id, which the type library does not describe.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "KVX_h.h"

// {7134608C-7F7B-4891-AEE5-05D47FEE0354}
inline constexpr CLSID CLSID_KVXPropPage = {0x7134608c, 0x7f7b, 0x4891, {0xae, 0xe5, 0x05, 0xd4, 0x7f, 0xee, 0x03, 0x54}};
