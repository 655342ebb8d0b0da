// Registry entries of a control module's COM classes and its type library, below
// HKEY_CLASSES_ROOT. Called by the factories' UpdateRegistry and the registration exports.
#pragma once

#include <windows.h>
#include <ole2.h>

// Registration flags of AfxOleRegisterControlClass.
constexpr int afxRegApartmentThreading = 0x0002;
constexpr int afxRegInsertable = 0x0001;

// CLSID\{clsid}: type name (string idTypeName of the module); ProgID; InprocServer32 with the
// module's path (and ThreadingModel "Apartment" when asked); ToolboxBitmap32 "path, idBitmap";
// MiscStatus "0" with MiscStatus\1 the misc status in decimal; Control; TypeLib; Version.
// progId\: the type name with CLSID.
BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, const wchar_t* progId, UINT idTypeName,
                                UINT idBitmap, int regFlags, DWORD miscStatus, REFGUID tlid, WORD verMajor,
                                WORD verMinor);
// CLSID\{clsid}: type name and InprocServer32 (ThreadingModel only when asked).
BOOL AfxOleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, UINT idTypeName, int regFlags = 0);
// Removes CLSID\{clsid} and, when given, the ProgID key, each with everything below it.
BOOL AfxOleUnregisterClass(REFCLSID clsid, const wchar_t* progId);

// Registers the type library held as the module's TYPELIB resource, with the module's folder
// as help folder. Fails when the library's identifier is not tlid.
BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID tlid);
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD verMajor = 0, WORD verMinor = 0, LCID lcid = 0);

// The module's own type library (its TYPELIB resource), not through the registry.
HRESULT AfxLoadModuleTypeLib(HINSTANCE instance, ITypeLib** out);
