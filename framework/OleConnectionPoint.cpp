// IConnectionPointContainer and the event connection point of COleControl, with their
// enumerators.
#include "framework/OleControl.h"

#include <new>

namespace {

void AddRefItem(IConnectionPoint* point) { point->AddRef(); }
void ReleaseItem(IConnectionPoint* point) { point->Release(); }
void AddRefItem(const CONNECTDATA& data) { data.pUnk->AddRef(); }
void ReleaseItem(const CONNECTDATA& data) { data.pUnk->Release(); }

// A snapshot enumerator: holds a reference to every item it hands out.
template <typename IEnum, typename Item>
class CEnumSnapshot final : public IEnum {
public:
    CEnumSnapshot(const IID& iid, std::vector<Item> items) : m_iid(iid), m_items(std::move(items))
    {
        for (const Item& item : m_items)
            AddRefItem(item);
        AfxOleLockApp();
    }
    ~CEnumSnapshot()
    {
        for (const Item& item : m_items)
            ReleaseItem(item);
        AfxOleUnlockApp();
    }
    CEnumSnapshot(const CEnumSnapshot&) = delete;
    CEnumSnapshot& operator=(const CEnumSnapshot&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, m_iid)) {
            *out = static_cast<IEnum*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_ref)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG count = ::InterlockedDecrement(&m_ref);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }
    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override
    {
        if (!items || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        while (got < count && m_next < m_items.size()) {
            items[got] = m_items[m_next++];
            AddRefItem(items[got]);
            ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        size_t left = m_items.size() - m_next;
        m_next += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnum** copy) override
    {
        if (!copy)
            return E_POINTER;
        auto* clone = new (std::nothrow) CEnumSnapshot(m_iid, m_items);
        if (!clone)
            return E_OUTOFMEMORY;
        clone->m_next = m_next;
        *copy = clone;
        return S_OK;
    }

private:
    LONG m_ref = 1;
    IID m_iid;
    std::vector<Item> m_items;
    size_t m_next = 0;
};

}  // namespace

AFX_OLE_PART_IUNKNOWN_IMPL(XConnectionPointContainer)

STDMETHODIMP XConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (!points)
        return E_POINTER;
    std::vector<IConnectionPoint*> items;
    if (!::IsEqualIID(m_owner.m_piidEvents, IID_NULL))
        items.push_back(&m_owner.m_xEventConnectionPoint);
    *points = new (std::nothrow) CEnumSnapshot<IEnumConnectionPoints, IConnectionPoint*>(IID_IEnumConnectionPoints,
                                                                                         std::move(items));
    return *points ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP XConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (::IsEqualIID(m_owner.m_piidEvents, IID_NULL) || !::IsEqualIID(iid, m_owner.m_piidEvents))
        return CONNECT_E_NOCONNECTION;
    *point = &m_owner.m_xEventConnectionPoint;
    (*point)->AddRef();
    return S_OK;
}

// The connection point is an object of its own for QueryInterface; it shares the control's count.
STDMETHODIMP XEventConnectionPoint::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IConnectionPoint)) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) XEventConnectionPoint::AddRef()
{
    return m_owner.ExternalAddRef();
}

STDMETHODIMP_(ULONG) XEventConnectionPoint::Release()
{
    return m_owner.ExternalRelease();
}

STDMETHODIMP XEventConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_owner.m_piidEvents;
    return S_OK;
}

STDMETHODIMP XEventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = &m_owner.m_xConnectionPointContainer;
    (*container)->AddRef();
    return S_OK;
}

STDMETHODIMP XEventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    COlePtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(m_owner.m_piidEvents, dispatch.AsOut())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, dispatch.AsOut())))
        return CONNECT_E_CANNOTCONNECT;
    try {
        m_owner.m_eventSinks.emplace_back(m_owner.m_nextCookie, std::move(dispatch));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *cookie = m_owner.m_nextCookie++;
    return S_OK;
}

STDMETHODIMP XEventConnectionPoint::Unadvise(DWORD cookie)
{
    auto& sinks = m_owner.m_eventSinks;
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
        if (it->first == cookie) {
            COlePtr<IDispatch> sink = std::move(it->second);
            sinks.erase(it);
            return S_OK;  // the sink is released after the list no longer names it
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP XEventConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (!connections)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    for (auto& entry : m_owner.m_eventSinks)
        items.push_back(CONNECTDATA{entry.second.Get(), entry.first});
    *connections =
        new (std::nothrow) CEnumSnapshot<IEnumConnections, CONNECTDATA>(IID_IEnumConnections, std::move(items));
    return *connections ? S_OK : E_OUTOFMEMORY;
}
