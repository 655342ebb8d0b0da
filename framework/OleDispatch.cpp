#include "framework/OleDispatch.h"

#include <new>

namespace {

// Method names are ASCII; folding ASCII case alone makes the match the same in every locale.
bool SameName(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b) {
        wchar_t x = *a, y = *b;
        if (x >= L'A' && x <= L'Z')
            x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z')
            y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

struct VariantArray {
    VARIANT items[kMaxDispParams];
    UINT count = 0;
    ~VariantArray()
    {
        for (UINT i = 0; i < count; ++i)
            ::VariantClear(&items[i]);
    }
};

// A null BSTR, or VT_NULL as script engines pass their null; also behind one reference.
bool IsNullString(const VARIANT& arg)
{
    switch (V_VT(&arg)) {
    case VT_NULL:
        return true;
    case VT_BSTR:
        return !V_BSTR(&arg);
    case VT_BSTR | VT_BYREF:
        return !V_BSTRREF(&arg) || !*V_BSTRREF(&arg);
    case VT_VARIANT | VT_BYREF: {
        const VARIANT* target = V_VARIANTREF(&arg);
        return target && (V_VT(target) == VT_NULL || (V_VT(target) == VT_BSTR && !V_BSTR(target)));
    }
    default:
        return false;
    }
}

}  // namespace

const AFX_DISPMAP_ENTRY* AFX_DISPMAP::FindById(DISPID id) const
{
    for (UINT i = 0; i < nEntries; ++i) {
        if (lpEntries[i].lDispID == id)
            return &lpEntries[i];
    }
    return nullptr;
}

const AFX_DISPMAP_ENTRY* AFX_DISPMAP::FindByName(const wchar_t* name) const
{
    if (!name)
        return nullptr;
    for (UINT i = 0; i < nEntries; ++i) {
        if (SameName(lpEntries[i].lpszName, name))
            return &lpEntries[i];
    }
    return nullptr;
}

const AFX_EVENTMAP_ENTRY* AFX_EVENTMAP::FindById(DISPID id) const
{
    for (UINT i = 0; i < nEntries; ++i) {
        if (lpEntries[i].lDispID == id)
            return &lpEntries[i];
    }
    return nullptr;
}

HRESULT AfxDispGetIDsOfNames(const AFX_DISPMAP& map, LPOLESTR* names, UINT count, DISPID* ids)
{
    if (!names || !ids)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const AFX_DISPMAP_ENTRY* entry = map.FindByName(names[0]);
    if (!entry)
        return DISP_E_UNKNOWNNAME;
    ids[0] = entry->lDispID;
    // The table carries no parameter names, so named arguments are not offered.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT AfxDispInvoke(const AFX_DISPMAP& map, CCmdTarget* target, DISPID id, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    const AFX_DISPMAP_ENTRY* entry = map.FindById(id);
    if (!entry)
        return DISP_E_MEMBERNOTFOUND;
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none = {};
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    if (params->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (params->cArgs != entry->nParams)
        return DISP_E_BADPARAMCOUNT;

    // rgvarg holds the arguments last first.
    VariantArray args;
    for (UINT i = 0; i < entry->nParams; ++i) {
        const UINT position = params->cArgs - 1 - i;
        VARIANT& arg = args.items[i];
        ::VariantInit(&arg);
        args.count = i + 1;
        if (entry->pParams[i] == VT_BSTR && IsNullString(params->rgvarg[position])) {
            V_VT(&arg) = VT_BSTR;
            V_BSTR(&arg) = nullptr;
            continue;
        }
        HRESULT hr = ::VariantChangeType(&arg, &params->rgvarg[position], 0, entry->pParams[i]);
        if (FAILED(hr)) {
            if (argError)
                *argError = position;
            return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
        }
    }

    VARIANT local;
    ::VariantInit(&local);
    VARIANT* out = result ? result : &local;
    if (result)
        ::VariantClear(result);
    HRESULT hr;
    try {
        hr = entry->pfnInvoke(target, args.items, entry->vtResult == VT_EMPTY ? nullptr : out);
    } catch (const std::bad_alloc&) {
        if (exception) {
            *exception = EXCEPINFO{};
            exception->scode = E_OUTOFMEMORY;
        }
        hr = exception ? DISP_E_EXCEPTION : E_OUTOFMEMORY;
    }
    ::VariantClear(&local);
    return hr;
}
