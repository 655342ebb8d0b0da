// Small owners for COM pointers, BSTRs, VARIANTs and registry keys.
//
// Each holder releases what it holds when it goes out of scope; none is shared between threads.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

// One counted reference to a COM interface.
template <typename T>
class COlePtr {
public:
    COlePtr() = default;
    COlePtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    COlePtr(const COlePtr& other) : COlePtr(other.m_p) {}
    COlePtr(COlePtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~COlePtr() { Release(); }
    COlePtr& operator=(const COlePtr& other) { COlePtr copy(other); Swap(copy); return *this; }
    COlePtr& operator=(COlePtr&& other) noexcept { COlePtr moved(std::move(other)); Swap(moved); return *this; }
    COlePtr& operator=(T* p) { COlePtr copy(p); Swap(copy); return *this; }

    void Release() { if (T* p = std::exchange(m_p, nullptr)) p->Release(); }
    // Takes over a reference the caller already owns.
    void Attach(T* p) { Release(); m_p = p; }
    T* Detach() { return std::exchange(m_p, nullptr); }
    // For out parameters: releases the current pointer first.
    T** operator&() { Release(); return &m_p; }
    void** AsOut() { Release(); return reinterpret_cast<void**>(&m_p); }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    operator T*() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    template <typename Q>
    HRESULT QueryInterface(REFIID iid, COlePtr<Q>& out) const
    {
        return m_p ? m_p->QueryInterface(iid, out.AsOut()) : E_POINTER;
    }

private:
    void Swap(COlePtr& other) { std::swap(m_p, other.m_p); }
    T* m_p = nullptr;
};

// A BSTR owned by this object.
class COleBstr {
public:
    COleBstr() = default;
    explicit COleBstr(const wchar_t* text) : m_bstr(text ? ::SysAllocString(text) : nullptr) {}
    ~COleBstr() { ::SysFreeString(m_bstr); }
    COleBstr(const COleBstr&) = delete;
    COleBstr& operator=(const COleBstr&) = delete;
    BSTR* operator&() { ::SysFreeString(m_bstr); m_bstr = nullptr; return &m_bstr; }
    BSTR Get() const { return m_bstr; }
    BSTR Detach() { return std::exchange(m_bstr, nullptr); }
    const wchar_t* Text() const { return m_bstr ? m_bstr : L""; }

private:
    BSTR m_bstr = nullptr;
};

// A VARIANT cleared when it goes.
class COleVariant : public VARIANT {
public:
    COleVariant() { ::VariantInit(this); }
    ~COleVariant() { ::VariantClear(this); }
    COleVariant(const COleVariant&) = delete;
    COleVariant& operator=(const COleVariant&) = delete;
    void Clear() { ::VariantClear(this); }
};

// An open registry key.
class CRegKeyHolder {
public:
    CRegKeyHolder() = default;
    ~CRegKeyHolder() { Close(); }
    CRegKeyHolder(const CRegKeyHolder&) = delete;
    CRegKeyHolder& operator=(const CRegKeyHolder&) = delete;
    void Close() { if (m_key) ::RegCloseKey(std::exchange(m_key, nullptr)); }
    HKEY* operator&() { Close(); return &m_key; }
    HKEY Get() const { return m_key; }
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};
