#include "tests/support/ControlHostParts.h"

namespace kvxhost {

namespace {

// A guard for the sink's records; events may (wrongly) arrive on another thread.
class CLock {
public:
    explicit CLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CLock() { LeaveCriticalSection(&m_cs); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

}  // namespace

CEventSink::CEventSink()
{
    InitializeCriticalSection(&m_lock);
}

CEventSink::~CEventSink()
{
    if (m_eventInfo)
        m_eventInfo->Release();
    DeleteCriticalSection(&m_lock);
}

void CEventSink::SetInterface(REFIID iid, ITypeInfo* eventInfo)
{
    CLock lock(m_lock);
    m_iid = iid;
    if (eventInfo)
        eventInfo->AddRef();
    if (m_eventInfo)
        m_eventInfo->Release();
    m_eventInfo = eventInfo;
}

void CEventSink::SetCallback(std::function<void(const HostEvent&)> callback)
{
    CLock lock(m_lock);
    m_callback = std::move(callback);
}

std::vector<HostEvent> CEventSink::Events() const
{
    CLock lock(m_lock);
    return m_events;
}

size_t CEventSink::Count(DISPID dispid) const
{
    CLock lock(m_lock);
    size_t n = 0;
    for (const HostEvent& event : m_events)
        n += event.dispid == dispid;
    return n;
}

void CEventSink::Clear()
{
    CLock lock(m_lock);
    m_events.clear();
}

std::wstring CEventSink::NameOf(DISPID dispid) const
{
    CLock lock(m_lock);
    if (!m_eventInfo)
        return std::wstring();
    BSTR name = nullptr;
    UINT got = 0;
    std::wstring text;
    if (SUCCEEDED(m_eventInfo->GetNames(dispid, &name, 1, &got)) && got == 1 && name)
        text = name;
    SysFreeString(name);
    return text;
}

STDMETHODIMP CEventSink::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    bool match = iid == IID_IUnknown || iid == IID_IDispatch;
    if (!match) {
        CLock lock(m_lock);
        match = iid == m_iid && m_iid != IID_NULL;
    }
    if (!match)
        return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CEventSink::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) CEventSink::Release()
{
    LONG left = InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CEventSink::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

STDMETHODIMP CEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT*)
{
    // The callback may tear the host down, which drops the host's reference to this sink.
    AddRef();
    HostEvent event;
    event.dispid = id;
    event.name = NameOf(id);
    event.threadId = GetCurrentThreadId();
    if (params) {
        // rgvarg holds the arguments last first.
        for (UINT i = params->cArgs; i-- > 0;) {
            VARIANT value;
            VariantInit(&value);
            VariantCopyInd(&value, &params->rgvarg[i]);
            VARIANT converted;
            VariantInit(&converted);
            event.args.push_back(SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4)) ? converted.lVal : 0);
            VariantClear(&converted);
            event.texts.push_back(SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR)) && converted.bstrVal
                                      ? std::wstring(converted.bstrVal, SysStringLen(converted.bstrVal))
                                      : std::wstring());
            VariantClear(&converted);
            VariantClear(&value);
        }
    }
    if (result)
        VariantInit(result);
    std::function<void(const HostEvent&)> callback;
    {
        CLock lock(m_lock);
        m_events.push_back(event);
        callback = m_callback;
    }
    if (callback)
        callback(event);
    Release();
    return S_OK;
}

}  // namespace kvxhost
