// Table-driven dispatch and events.
//
// A dispatch table lists each method once: its name, fixed identifier and member function; the
// parameter and result types follow from the member function's C++ types:
//     long -> VT_I4, ULONG -> VT_UI4, ULONGLONG -> VT_UI8, VARIANT_BOOL -> VT_BOOL,
//     LPCWSTR -> VT_BSTR, void result -> none.
// A string parameter is null when the caller passes a null BSTR or VT_NULL (a script's null);
// VT_EMPTY (a script's undefined) coerces to "" as usual.
//   static const AFX_DISPMAP_ENTRY entries[] = {
//       DISP_FUNCTION_ID(CMyCtrl, "Volume", 4, Volume),
//   };
// An event table lists each event's name, identifier and parameter types (VT_EMPTY-terminated).
// Invocation coerces the caller's arguments with VariantChangeType and reports wrong counts and
// types with DISP_E_BADPARAMCOUNT / DISP_E_TYPEMISMATCH; names are matched without regard to case.
#pragma once

#include "framework/OleModule.h"

#include <oleauto.h>

#include <cstddef>
#include <type_traits>
#include <utility>

constexpr std::size_t kMaxDispParams = 8;

struct AFX_DISPMAP_ENTRY {
    const wchar_t* lpszName;
    DISPID lDispID;
    VARTYPE vtResult;             // VT_EMPTY: no result
    const VARTYPE* pParams;       // parameter types, in declaration order
    UINT nParams;
    // Calls the member with arguments already coerced to pParams (in declaration order).
    HRESULT (*pfnInvoke)(CCmdTarget* target, VARIANT* args, VARIANT* result);
};

struct AFX_DISPMAP {
    const AFX_DISPMAP_ENTRY* lpEntries;
    UINT nEntries;
    const AFX_DISPMAP_ENTRY* FindById(DISPID id) const;
    const AFX_DISPMAP_ENTRY* FindByName(const wchar_t* name) const;
};

struct AFX_EVENTMAP_ENTRY {
    const wchar_t* lpszName;
    DISPID lDispID;
    const VARTYPE* pParams;  // VT_EMPTY-terminated
};

struct AFX_EVENTMAP {
    const AFX_EVENTMAP_ENTRY* lpEntries;
    UINT nEntries;
    const AFX_EVENTMAP_ENTRY* FindById(DISPID id) const;
};

// IDispatch::GetIDsOfNames over a table: the first name is a method, the rest are unknown.
HRESULT AfxDispGetIDsOfNames(const AFX_DISPMAP& map, LPOLESTR* names, UINT count, DISPID* ids);
// IDispatch::Invoke over a table.
HRESULT AfxDispInvoke(const AFX_DISPMAP& map, CCmdTarget* target, DISPID id, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError);

// Conversions between C++ parameter types and VARIANTs.
template <typename T>
struct AfxDispType;
template <>
struct AfxDispType<long> {
    static constexpr VARTYPE vt = VT_I4;
    static long From(const VARIANT& v) { return V_I4(&v); }
    static void To(VARIANT* v, long x) { V_VT(v) = VT_I4; V_I4(v) = x; }
};
template <>
struct AfxDispType<ULONG> {
    static constexpr VARTYPE vt = VT_UI4;
    static ULONG From(const VARIANT& v) { return V_UI4(&v); }
    static void To(VARIANT* v, ULONG x) { V_VT(v) = VT_UI4; V_UI4(v) = x; }
};
template <>
struct AfxDispType<ULONGLONG> {
    static constexpr VARTYPE vt = VT_UI8;
    static ULONGLONG From(const VARIANT& v) { return V_UI8(&v); }
    static void To(VARIANT* v, ULONGLONG x) { V_VT(v) = VT_UI8; V_UI8(v) = x; }
};
template <>
struct AfxDispType<VARIANT_BOOL> {
    static constexpr VARTYPE vt = VT_BOOL;
    static VARIANT_BOOL From(const VARIANT& v) { return V_BOOL(&v); }
    static void To(VARIANT* v, VARIANT_BOOL x) { V_VT(v) = VT_BOOL; V_BOOL(v) = x; }
};
template <>
struct AfxDispType<LPCWSTR> {
    static constexpr VARTYPE vt = VT_BSTR;
    static LPCWSTR From(const VARIANT& v) { return V_BSTR(&v); }
};

template <typename R>
struct AfxDispResult {
    static constexpr VARTYPE vt = AfxDispType<R>::vt;
};
template <>
struct AfxDispResult<void> {
    static constexpr VARTYPE vt = VT_EMPTY;
};

template <auto Method>
struct AfxDispMethod;

template <typename C, typename R, typename... A, R (C::*Method)(A...)>
struct AfxDispMethod<Method> {
    static_assert(sizeof...(A) <= kMaxDispParams, "too many parameters");
    static constexpr VARTYPE kParams[sizeof...(A) + 1] = {AfxDispType<A>::vt..., VT_EMPTY};
    static constexpr UINT kCount = sizeof...(A);
    static constexpr VARTYPE kResult = AfxDispResult<R>::vt;

    static HRESULT Invoke(CCmdTarget* target, VARIANT* args, VARIANT* result)
    {
        return Call(static_cast<C*>(target), args, result, std::index_sequence_for<A...>{});
    }

private:
    template <std::size_t... I>
    static HRESULT Call(C* object, VARIANT* args, VARIANT* result, std::index_sequence<I...>)
    {
        (void)args;
        if constexpr (std::is_void_v<R>) {
            (object->*Method)(AfxDispType<A>::From(args[I])...);
        } else {
            R value = (object->*Method)(AfxDispType<A>::From(args[I])...);
            if (result)
                AfxDispType<R>::To(result, value);
        }
        return S_OK;
    }
};

#define DISP_FUNCTION_ID(cls, name, id, member)                                                   \
    {L##name, id, AfxDispMethod<&cls::member>::kResult, AfxDispMethod<&cls::member>::kParams,     \
     AfxDispMethod<&cls::member>::kCount, &AfxDispMethod<&cls::member>::Invoke}

// Arguments of a fired event, in declaration order, as VARIANTs.
template <typename... A>
struct AfxEventArgs {
    VARIANT values[sizeof...(A) + 1];
    explicit AfxEventArgs(A... args)
    {
        std::size_t i = 0;
        ((AfxDispType<A>::To(&values[i++], args)), ...);
        (void)i;
    }
};
