#include "framework/CHtmlView.h"

#include <exdispid.h>
#include <ole2.h>

#include <cstring>
#include <utility>

namespace {

// One counted reference, released when it goes.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    ~ComRef() { if (m_p) m_p->Release(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    void** Out() { return reinterpret_cast<void**>(&m_p); }
    T* Detach() { return std::exchange(m_p, nullptr); }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A VARIANT cleared when it goes.
struct VariantArg : VARIANT {
    VariantArg() { ::VariantInit(this); }
    ~VariantArg() { ::VariantClear(this); }
    VariantArg(const VariantArg&) = delete;
    VariantArg& operator=(const VariantArg&) = delete;
};

}  // namespace

const CRuntimeWndClass CHtmlView::classCHtmlView = {"CHtmlView", nullptr, nullptr};

// The browser's container: client site, in-place site and event sink in one object, with the
// in-place frame as a member object (its IOleWindow names the top-level window, the site's the
// view). Counted by the browser and by the view; the view detaches it at teardown, after which
// every call answers without reaching the view.
class CHtmlView::Site : public IOleClientSite, public IOleInPlaceSite, public IDispatch {
public:
    explicit Site(CHtmlView* view) : m_view(view), m_frame(this) {}
    void Detach() { m_view = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IOleInPlaceFrame || iid == IID_IOleInPlaceUIWindow)
            *out = static_cast<IOleInPlaceFrame*>(&m_frame);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG refs = ::InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return static_cast<ULONG>(refs);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the site: the view's window)
    STDMETHODIMP GetWindow(HWND* hwnd) override
    {
        if (!hwnd)
            return E_POINTER;
        *hwnd = m_view ? m_view->m_hWnd : nullptr;
        return *hwnd ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return m_view ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                  RECT* clip, OLEINPLACEFRAMEINFO* info) override
    {
        if (!frame || !document || !position || !clip || !info)
            return E_POINTER;
        *frame = &m_frame;
        m_frame.AddRef();
        *document = nullptr;
        ::SetRectEmpty(position);
        if (m_view && m_view->m_hWnd)
            ::GetClientRect(m_view->m_hWnd, position);
        *clip = *position;
        info->cb = sizeof *info;
        info->fMDIApp = FALSE;
        info->hwndFrame = m_frame.TopWindow();
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(const RECT* position) override
    {
        if (m_view && m_view->m_pInPlaceObject && position)
            m_view->m_pInPlaceObject->SetObjectRects(position, position);
        return S_OK;
    }

    // IDispatch: DWebBrowserEvents2
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (!m_view || !params)
            return S_OK;
        // Arguments come last first.
        const UINT count = params->cArgs;
        auto arg = [params, count](UINT position) -> VARIANT* {
            if (position >= count)
                return nullptr;
            VARIANT* v = &params->rgvarg[count - 1 - position];
            while (v && v->vt == (VT_BYREF | VT_VARIANT))
                v = v->pvarVal;
            return v;
        };
        auto text = [](VARIANT* v) -> const wchar_t* {
            if (v && v->vt == VT_BSTR && v->bstrVal)
                return v->bstrVal;
            if (v && v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal && *v->pbstrVal)
                return *v->pbstrVal;
            return L"";
        };
        auto cancelFlag = [](VARIANT* v) -> VARIANT_BOOL* {
            return v && v->vt == (VT_BYREF | VT_BOOL) ? v->pboolVal : nullptr;
        };
        ComRef<Site> keep(this);  // a handler may tear the view down
        switch (id) {
        case DISPID_BEFORENAVIGATE2:
            if (count == 7) {
                VARIANT_BOOL* cancelOut = cancelFlag(arg(6));
                BOOL cancel = cancelOut && *cancelOut ? TRUE : FALSE;
                m_view->OnBeforeNavigate2(text(arg(1)), &cancel);
                if (cancelOut)
                    *cancelOut = cancel ? VARIANT_TRUE : VARIANT_FALSE;
            }
            break;
        case DISPID_NAVIGATECOMPLETE2:
            if (count == 2)
                m_view->OnNavigateComplete2(text(arg(1)));
            break;
        case DISPID_DOCUMENTCOMPLETE:
            if (count == 2)
                m_view->OnDocumentComplete(text(arg(1)));
            break;
        case DISPID_NAVIGATEERROR:
            if (count == 5) {
                VARIANT* status = arg(3);
                long code = status && status->vt == VT_I4 ? status->lVal : 0;
                VARIANT_BOOL* cancelOut = cancelFlag(arg(4));
                BOOL cancel = cancelOut && *cancelOut ? TRUE : FALSE;
                m_view->OnNavigateError(text(arg(1)), code, &cancel);
                if (cancelOut)
                    *cancelOut = cancel ? VARIANT_TRUE : VARIANT_FALSE;
            }
            break;
        default:
            break;
        }
        return S_OK;
    }

private:
    class Frame : public IOleInPlaceFrame {
    public:
        explicit Frame(Site* outer) : m_outer(outer) {}
        HWND TopWindow() const
        {
            HWND view = m_outer->m_view ? m_outer->m_view->m_hWnd : nullptr;
            HWND top = view ? ::GetAncestor(view, GA_ROOT) : nullptr;
            return top ? top : view;
        }

        STDMETHODIMP QueryInterface(REFIID iid, void** out) override
        {
            if (!out)
                return E_POINTER;
            *out = nullptr;
            if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceUIWindow ||
                iid == IID_IOleInPlaceFrame) {
                *out = static_cast<IOleInPlaceFrame*>(this);
                AddRef();
                return S_OK;
            }
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

        STDMETHODIMP GetWindow(HWND* hwnd) override
        {
            if (!hwnd)
                return E_POINTER;
            *hwnd = TopWindow();
            return *hwnd ? S_OK : E_FAIL;
        }
        STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP GetBorder(RECT*) override { return INPLACE_E_NOTOOLSPACE; }
        STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
        STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
        STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
        STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
        STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
        STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
        STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
        STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
        STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    private:
        Site* m_outer;
    };

    virtual ~Site() = default;

    LONG m_refs = 1;
    CHtmlView* m_view;
    Frame m_frame;
};

CHtmlView::CHtmlView() = default;

CHtmlView::~CHtmlView()
{
    // Torn down while this class's handlers still run.
    if (m_hWnd && ::IsWindow(m_hWnd) && m_ownsWindow)
        ::DestroyWindow(m_hWnd);
    OnDestroy();
    if (m_pBrowserApp) {
        m_pBrowserApp->Release();
        m_pBrowserApp = nullptr;
    }
}

BOOL CHtmlView::Create(const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect,
                       CWnd* parent, UINT id)
{
    if (m_hWnd)
        return FALSE;
    if (!CreateEx(0, className, windowName, style | WS_CHILD | WS_CLIPCHILDREN, rect, parent ? parent->m_hWnd : nullptr,
                  id))
        return FALSE;
    return CreateBrowser();
}

BOOL CHtmlView::CreateBrowser()
{
    HRESULT hr = ::OleInitialize(nullptr);
    if (FAILED(hr))
        return FALSE;
    m_oleInitialized = true;

    ComRef<IOleObject> object;
    if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object.Out())))
        return FALSE;
    m_site = new Site(this);
    if (FAILED(object->SetClientSite(static_cast<IOleClientSite*>(m_site)))) {
        OnDestroy();
        return FALSE;
    }
    m_pOleObject = object.Detach();

    ComRef<IPersistStreamInit> persist;
    if (SUCCEEDED(m_pOleObject->QueryInterface(IID_IPersistStreamInit, persist.Out())) && persist)
        persist->InitNew();
    m_pOleObject->SetHostNames(L"KvxHtmlView", nullptr);
    ::OleSetContainedObject(m_pOleObject, TRUE);

    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    hr = m_pOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(m_site), 0, m_hWnd,
                              &client);
    if (FAILED(hr) ||
        FAILED(m_pOleObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pBrowserApp))) ||
        !m_pBrowserApp) {
        OnDestroy();
        return FALSE;
    }
    m_pOleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlaceObject));

    ComRef<IConnectionPointContainer> points;
    if (SUCCEEDED(m_pOleObject->QueryInterface(IID_IConnectionPointContainer, points.Out())) && points &&
        SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_pEventPoint)) && m_pEventPoint) {
        if (FAILED(m_pEventPoint->Advise(static_cast<IDispatch*>(m_site), &m_eventCookie))) {
            m_pEventPoint->Release();
            m_pEventPoint = nullptr;
            m_eventCookie = 0;
        }
    }
    SizeBrowser();
    return TRUE;
}

void CHtmlView::OnInitialUpdate()
{
    Invalidate();
}

void CHtmlView::SizeBrowser()
{
    if (!m_hWnd)
        return;
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    if (m_pInPlaceObject)
        m_pInPlaceObject->SetObjectRects(&client, &client);
}

void CHtmlView::Navigate2(const wchar_t* url, DWORD flags, const wchar_t* targetFrame, const wchar_t* headers,
                          const void* postData, DWORD postDataLength)
{
    if (!m_pBrowserApp || !url)
        return;
    VariantArg address;
    address.vt = VT_BSTR;
    address.bstrVal = ::SysAllocString(url);
    VariantArg flagValue;
    flagValue.vt = VT_I4;
    flagValue.lVal = static_cast<LONG>(flags);
    VariantArg frame;
    if (targetFrame) {
        frame.vt = VT_BSTR;
        frame.bstrVal = ::SysAllocString(targetFrame);
    }
    VariantArg post;
    if (postData && postDataLength) {
        SAFEARRAY* bytes = ::SafeArrayCreateVector(VT_UI1, 0, postDataLength);
        void* data = nullptr;
        if (bytes && SUCCEEDED(::SafeArrayAccessData(bytes, &data))) {
            memcpy(data, postData, postDataLength);
            ::SafeArrayUnaccessData(bytes);
            post.vt = VT_ARRAY | VT_UI1;
            post.parray = bytes;
        } else if (bytes) {
            ::SafeArrayDestroy(bytes);
        }
    }
    VariantArg headerText;
    if (headers) {
        headerText.vt = VT_BSTR;
        headerText.bstrVal = ::SysAllocString(headers);
    }
    m_pBrowserApp->Navigate2(&address, &flagValue, &frame, &post, &headerText);
}

void CHtmlView::SetSilent(BOOL silent)
{
    if (m_pBrowserApp)
        m_pBrowserApp->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE);
}

void CHtmlView::OnDestroy()
{
    if (m_pEventPoint) {
        m_pEventPoint->Unadvise(m_eventCookie);
        m_pEventPoint->Release();
        m_pEventPoint = nullptr;
        m_eventCookie = 0;
    }
    if (m_pBrowserApp) {
        m_pBrowserApp->Release();
        m_pBrowserApp = nullptr;
    }
    if (m_pInPlaceObject) {
        m_pInPlaceObject->InPlaceDeactivate();
        m_pInPlaceObject->Release();
        m_pInPlaceObject = nullptr;
    }
    if (m_pOleObject) {
        m_pOleObject->Close(OLECLOSE_NOSAVE);
        m_pOleObject->SetClientSite(nullptr);
        m_pOleObject->Release();
        m_pOleObject = nullptr;
    }
    if (m_site) {
        m_site->Detach();
        m_site->Release();
        m_site = nullptr;
    }
    if (m_oleInitialized) {
        m_oleInitialized = false;
        ::OleUninitialize();
    }
}

BOOL CHtmlView::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    case WM_SIZE:
        SizeBrowser();
        *result = 0;
        return TRUE;
    case WM_ERASEBKGND:
        // The browser covers the whole view.
        if (m_pInPlaceObject) {
            *result = TRUE;
            return TRUE;
        }
        break;
    case WM_DESTROY:
        OnDestroy();
        *result = 0;
        return TRUE;
    default:
        break;
    }
    return CWnd::OnWndMsg(msg, wParam, lParam, result);
}

BOOL CHtmlView::PreTranslateMessage(MSG* msg)
{
    // Keys go to the browser first, so that its own shortcuts and tabbing work.
    if (!m_pOleObject || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST)
        return FALSE;
    ComRef<IOleInPlaceActiveObject> active;
    if (FAILED(m_pOleObject->QueryInterface(IID_IOleInPlaceActiveObject, active.Out())) || !active)
        return FALSE;
    return active->TranslateAccelerator(msg) == S_OK;
}

void CHtmlView::PostNcDestroy()
{
    delete this;
}
