#include "framework/OleRegistry.h"

#include "framework/CString.h"
#include "framework/OlePtr.h"

namespace {

CString GuidText(REFGUID guid)
{
    wchar_t text[64] = {};
    ::StringFromGUID2(guid, text, 64);
    return CString(text);
}

CString ModulePath(HINSTANCE instance)
{
    CString path;
    DWORD length = ::GetModuleFileNameW(instance, path.GetBuffer(MAX_PATH * 2), MAX_PATH * 2);
    path.ReleaseBuffer(static_cast<int>(length));
    return path;
}

CString LoadResourceText(HINSTANCE instance, UINT id)
{
    const wchar_t* text = nullptr;
    int length = ::LoadStringW(instance, id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 ? CString(text, length) : CString();
}

// Sets the default value (name null) or a named value of HKCR\path, creating the key.
bool SetText(const CString& path, const wchar_t* name, const CString& value)
{
    CRegKeyHolder key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    DWORD bytes = static_cast<DWORD>((value.GetLength() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()), bytes) ==
           ERROR_SUCCESS;
}

bool CreateKey(const CString& path)
{
    CRegKeyHolder key;
    return ::RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
           ERROR_SUCCESS;
}

bool DeleteTree(const CString& path)
{
    LSTATUS status = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        status = ::RegDeleteKeyW(HKEY_CLASSES_ROOT, path);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool HasSubKeys(const CString& path)
{
    CRegKeyHolder key;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD subKeys = 0;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
    return subKeys != 0;
}

}  // namespace

BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, const wchar_t* progId, UINT idTypeName,
                                UINT idBitmap, int regFlags, DWORD miscStatus, REFGUID tlid, WORD verMajor,
                                WORD verMinor)
{
    const CString classKey = L"CLSID\\" + GuidText(clsid);
    const CString path = ModulePath(instance);
    const CString typeName = LoadResourceText(instance, idTypeName);
    CString bitmap;
    bitmap.Format(L"%s, %u", path.GetString(), idBitmap);
    CString misc;
    misc.Format(L"%lu", static_cast<unsigned long>(miscStatus));
    CString version;
    version.Format(L"%u.%u", verMajor, verMinor);

    bool ok = SetText(classKey, nullptr, typeName);
    if (progId) {
        ok = ok && SetText(classKey + L"\\ProgID", nullptr, progId);
        ok = ok && SetText(CString(progId), nullptr, typeName);
        ok = ok && SetText(CString(progId) + L"\\CLSID", nullptr, GuidText(clsid));
    }
    ok = ok && SetText(classKey + L"\\InprocServer32", nullptr, path);
    if (regFlags & afxRegApartmentThreading)
        ok = ok && SetText(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    if (regFlags & afxRegInsertable)
        ok = ok && CreateKey(classKey + L"\\Insertable");
    ok = ok && SetText(classKey + L"\\ToolboxBitmap32", nullptr, bitmap);
    ok = ok && SetText(classKey + L"\\MiscStatus", nullptr, L"0");
    ok = ok && SetText(classKey + L"\\MiscStatus\\1", nullptr, misc);
    ok = ok && CreateKey(classKey + L"\\Control");
    ok = ok && SetText(classKey + L"\\TypeLib", nullptr, GuidText(tlid));
    ok = ok && SetText(classKey + L"\\Version", nullptr, version);
    return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, UINT idTypeName, int regFlags)
{
    const CString classKey = L"CLSID\\" + GuidText(clsid);
    bool ok = SetText(classKey, nullptr, LoadResourceText(instance, idTypeName));
    ok = ok && SetText(classKey + L"\\InprocServer32", nullptr, ModulePath(instance));
    if (regFlags & afxRegApartmentThreading)
        ok = ok && SetText(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    return ok ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, const wchar_t* progId)
{
    bool ok = DeleteTree(L"CLSID\\" + GuidText(clsid));
    if (progId && *progId)
        ok = DeleteTree(CString(progId)) && ok;
    return ok ? TRUE : FALSE;
}

HRESULT AfxLoadModuleTypeLib(HINSTANCE instance, ITypeLib** out)
{
    return ::LoadTypeLibEx(ModulePath(instance), REGKIND_NONE, out);
}

BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID tlid)
{
    COlePtr<ITypeLib> library;
    if (FAILED(AfxLoadModuleTypeLib(instance, &library)))
        return FALSE;
    TLIBATTR* attr = nullptr;
    if (FAILED(library->GetLibAttr(&attr)))
        return FALSE;
    const bool matches = ::IsEqualGUID(attr->guid, tlid) != 0;
    library->ReleaseTLibAttr(attr);
    if (!matches)
        return FALSE;
    CString path = ModulePath(instance);
    CString folder = path.Left(path.ReverseFind(L'\\') + 1);
    COleBstr pathText(path);
    COleBstr folderText(folder);
    return SUCCEEDED(::RegisterTypeLib(library, pathText.Get(), folderText.Get())) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD verMajor, WORD verMinor, LCID lcid)
{
#ifdef _WIN64
    const SYSKIND kind = SYS_WIN64;
#else
    const SYSKIND kind = SYS_WIN32;
#endif
    const CString libKey = L"TypeLib\\" + GuidText(tlid);
    CString versionKey;
    versionKey.Format(L"%s\\%x.%x", libKey.GetString(), verMajor, verMinor);
    // The library is registered under its own locale; remove every locale the version has.
    LCID locales[16] = {};
    int count = 0;
    {
        CRegKeyHolder key;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, versionKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            wchar_t name[64];
            for (DWORD i = 0; count < 16; ++i) {
                DWORD length = 64;
                if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                wchar_t* end = nullptr;
                unsigned long value = wcstoul(name, &end, 16);
                if (end != name && *end == 0)
                    locales[count++] = static_cast<LCID>(value);
            }
        }
    }
    if (count == 0 && lcid != 0)
        locales[count++] = lcid;
    for (int i = 0; i < count; ++i) {
        if (FAILED(::UnRegisterTypeLib(tlid, verMajor, verMinor, locales[i], kind)))
            return FALSE;
    }
    if (!HasSubKeys(libKey))
        DeleteTree(libKey);
    return TRUE;
}
