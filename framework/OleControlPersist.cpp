// IPersistStreamInit and IPersistPropertyBag of COleControl: the values of DoPropExchange, in a
// stream as little-endian longs in exchange order, in a property bag by name.
#include "framework/OleControl.h"

namespace {

class CStreamExchange final : public CPropExchange {
public:
    CStreamExchange(IStream* stream, BOOL loading) : m_stream(stream) { m_bLoading = loading; }
    BOOL ExchangeLong(const wchar_t*, long& value, long defaultValue) override
    {
        if (m_bLoading) {
            long read = 0;
            ULONG got = 0;
            if (m_ok && SUCCEEDED(m_stream->Read(&read, sizeof read, &got)) && got == sizeof read) {
                value = read;
                return TRUE;
            }
            m_ok = false;  // a short stream: the rest keeps its defaults
            value = defaultValue;
            return FALSE;
        }
        ULONG written = 0;
        m_ok = m_ok && SUCCEEDED(m_stream->Write(&value, sizeof value, &written)) && written == sizeof value;
        return m_ok ? TRUE : FALSE;
    }
    bool Ok() const { return m_ok; }

private:
    IStream* m_stream;
    bool m_ok = true;
};

class CBagExchange final : public CPropExchange {
public:
    CBagExchange(IPropertyBag* bag, IErrorLog* log, BOOL loading) : m_bag(bag), m_log(log) { m_bLoading = loading; }
    BOOL ExchangeLong(const wchar_t* name, long& value, long defaultValue) override
    {
        COleVariant item;
        if (m_bLoading) {
            V_VT(&item) = VT_I4;
            if (SUCCEEDED(m_bag->Read(name, &item, m_log)) &&
                SUCCEEDED(::VariantChangeType(&item, &item, 0, VT_I4))) {
                value = V_I4(&item);
                return TRUE;
            }
            value = defaultValue;
            return FALSE;
        }
        V_VT(&item) = VT_I4;
        V_I4(&item) = value;
        return SUCCEEDED(m_bag->Write(name, &item)) ? TRUE : FALSE;
    }

private:
    IPropertyBag* m_bag;
    IErrorLog* m_log;
};

// Gives every value its default.
class CResetExchange final : public CPropExchange {
public:
    CResetExchange() { m_bLoading = TRUE; }
    BOOL ExchangeLong(const wchar_t*, long& value, long defaultValue) override
    {
        value = defaultValue;
        return TRUE;
    }
};

}  // namespace

AFX_OLE_PART_IUNKNOWN_IMPL(XPersistStreamInit)

STDMETHODIMP XPersistStreamInit::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    return m_owner.GetClassID(clsid);
}

STDMETHODIMP XPersistStreamInit::IsDirty()
{
    return m_owner.m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP XPersistStreamInit::Load(LPSTREAM stream)
{
    if (!stream)
        return E_POINTER;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    m_owner.OnResetState();
    CStreamExchange px(stream, TRUE);
    m_owner.DoPropExchange(&px);
    m_owner.m_bDirty = FALSE;
    return S_OK;
}

STDMETHODIMP XPersistStreamInit::Save(LPSTREAM stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    CStreamExchange px(stream, FALSE);
    m_owner.DoPropExchange(&px);
    if (!px.Ok())
        return STG_E_CANTSAVE;
    if (clearDirty)
        m_owner.m_bDirty = FALSE;
    return S_OK;
}

STDMETHODIMP XPersistStreamInit::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 64;
    return S_OK;
}

STDMETHODIMP XPersistStreamInit::InitNew()
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    CResetExchange px;
    m_owner.DoPropExchange(&px);
    m_owner.OnResetState();
    return S_OK;
}

AFX_OLE_PART_IUNKNOWN_IMPL(XPersistPropertyBag)

STDMETHODIMP XPersistPropertyBag::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    return m_owner.GetClassID(clsid);
}

STDMETHODIMP XPersistPropertyBag::InitNew()
{
    return m_owner.m_xPersistStreamInit.InitNew();
}

STDMETHODIMP XPersistPropertyBag::Load(IPropertyBag* bag, IErrorLog* log)
{
    if (!bag)
        return E_POINTER;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    m_owner.OnResetState();
    CBagExchange px(bag, log, TRUE);
    m_owner.DoPropExchange(&px);
    m_owner.m_bDirty = FALSE;
    return S_OK;
}

STDMETHODIMP XPersistPropertyBag::Save(IPropertyBag* bag, BOOL clearDirty, BOOL)
{
    if (!bag)
        return E_POINTER;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    CBagExchange px(bag, nullptr, FALSE);
    m_owner.DoPropExchange(&px);
    if (clearDirty)
        m_owner.m_bDirty = FALSE;
    return S_OK;
}
