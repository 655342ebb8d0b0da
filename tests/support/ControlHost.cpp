#include "tests/support/ControlHost.h"
#include "tests/support/ControlHostParts.h"

#include <vector>

namespace kvxhost {

namespace {

const wchar_t kFrameClass[] = L"KvxHostFrame";
const wchar_t kContainerClass[] = L"KvxHostContainer";
constexpr int kControlBarHeight = 24;

template <typename T>
void ReleaseAndClear(T*& p)
{
    if (T* old = p) {
        p = nullptr;
        old->Release();
    }
}

bool RegisterHostClass(const wchar_t* name, WNDPROC proc, HBRUSH background)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    if (GetClassInfoExW(instance, name, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The default source interface of a control and its type information, through
// IProvideClassInfo2 or, failing that, the coclass's type information.
HRESULT FindDefaultSource(IUnknown* object, IID* iid, ITypeInfo** eventInfo)
{
    *eventInfo = nullptr;
    IProvideClassInfo2* info2 = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info2)))) {
        HRESULT hr = info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, iid);
        info2->Release();
        if (SUCCEEDED(hr))
            return hr;
    }
    IProvideClassInfo* info = nullptr;
    HRESULT hr = object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&info));
    if (FAILED(hr))
        return hr;
    ITypeInfo* coclass = nullptr;
    hr = info->GetClassInfo(&coclass);
    info->Release();
    if (FAILED(hr))
        return hr;
    TYPEATTR* attr = nullptr;
    hr = coclass->GetTypeAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = E_NOINTERFACE;
        for (UINT i = 0; i < attr->cImplTypes; ++i) {
            INT flags = 0;
            if (FAILED(coclass->GetImplTypeFlags(i, &flags)) ||
                (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE))
                continue;
            HREFTYPE ref = 0;
            ITypeInfo* source = nullptr;
            if (SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(coclass->GetRefTypeInfo(ref, &source))) {
                TYPEATTR* sourceAttr = nullptr;
                if (SUCCEEDED(source->GetTypeAttr(&sourceAttr))) {
                    *iid = sourceAttr->guid;
                    source->ReleaseTypeAttr(sourceAttr);
                    *eventInfo = source;
                    source = nullptr;
                    hr = S_OK;
                }
                if (source)
                    source->Release();
            }
            break;
        }
        coclass->ReleaseTypeAttr(attr);
    }
    coclass->Release();
    return hr;
}

// Type information of an event interface, looked up in the control's type library.
ITypeInfo* FindEventInfo(IUnknown* object, REFIID iid)
{
    IProvideClassInfo* info = nullptr;
    if (FAILED(object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&info))))
        return nullptr;
    ITypeInfo* coclass = nullptr;
    HRESULT hr = info->GetClassInfo(&coclass);
    info->Release();
    if (FAILED(hr))
        return nullptr;
    ITypeLib* lib = nullptr;
    UINT index = 0;
    ITypeInfo* result = nullptr;
    if (SUCCEEDED(coclass->GetContainingTypeLib(&lib, &index))) {
        lib->GetTypeInfoOfGuid(iid, &result);
        lib->Release();
    }
    coclass->Release();
    return result;
}

}  // namespace

SIZE PixelsToHimetric(SIZE pixels)
{
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return SIZE{MulDiv(pixels.cx, 2540, dpiX), MulDiv(pixels.cy, 2540, dpiY)};
}

// HostVariant

HostVariant::HostVariant(long value)
{
    VariantInit(&m_v);
    m_v.vt = VT_I4;
    m_v.lVal = value;
}

HostVariant::HostVariant(const wchar_t* text)
{
    VariantInit(&m_v);
    m_v.vt = VT_BSTR;
    m_v.bstrVal = SysAllocString(text ? text : L"");
}

HostVariant HostVariant::UI4(unsigned long value)
{
    HostVariant v;
    v.m_v.vt = VT_UI4;
    v.m_v.ulVal = value;
    return v;
}

HostVariant HostVariant::I8(long long value)
{
    HostVariant v;
    v.m_v.vt = VT_I8;
    v.m_v.llVal = value;
    return v;
}

HostVariant HostVariant::UI8(unsigned long long value)
{
    HostVariant v;
    v.m_v.vt = VT_UI8;
    v.m_v.ullVal = value;
    return v;
}

HostVariant HostVariant::Bool(bool value)
{
    HostVariant v;
    v.m_v.vt = VT_BOOL;
    v.m_v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

HostVariant HostVariant::Handle(HWND hwnd)
{
    // Window handles carry 32 significant bits on 64-bit Windows as well.
    return UI4(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(hwnd)));
}

HostVariant::HostVariant(const HostVariant& other)
{
    VariantInit(&m_v);
    VariantCopy(&m_v, &other.m_v);
}

HostVariant& HostVariant::operator=(const HostVariant& other)
{
    if (this != &other)
        VariantCopy(&m_v, &other.m_v);
    return *this;
}

long HostVariant::AsLong(long fallback) const
{
    VARIANT out;
    VariantInit(&out);
    long value = fallback;
    if (SUCCEEDED(VariantChangeType(&out, &m_v, 0, VT_I4)))
        value = out.lVal;
    VariantClear(&out);
    return value;
}

unsigned long long HostVariant::AsUI8(unsigned long long fallback) const
{
    VARIANT out;
    VariantInit(&out);
    unsigned long long value = fallback;
    if (SUCCEEDED(VariantChangeType(&out, &m_v, 0, VT_UI8)))
        value = out.ullVal;
    VariantClear(&out);
    return value;
}

std::wstring HostVariant::AsText() const
{
    VARIANT out;
    VariantInit(&out);
    std::wstring text;
    if (SUCCEEDED(VariantChangeType(&out, &m_v, 0, VT_BSTR)) && out.bstrVal)
        text.assign(out.bstrVal, SysStringLen(out.bstrVal));
    VariantClear(&out);
    return text;
}

// CControlHost

CControlHost::CControlHost()
{
    m_oleReady = SUCCEEDED(OleInitialize(nullptr));
    m_sink = new CEventSink();
}

CControlHost::~CControlHost()
{
    Destroy();
    ReleaseAndClear(m_frame);
    ReleaseAndClear(m_site);
    ReleaseAndClear(m_sink);
    if (m_oleReady)
        OleUninitialize();
}

HRESULT CControlHost::Create(const wchar_t* progIdOrClsid, const Options& options)
{
    CLSID clsid;
    HRESULT hr = progIdOrClsid && progIdOrClsid[0] == L'{' ? CLSIDFromString(progIdOrClsid, &clsid)
                                                            : CLSIDFromProgID(progIdOrClsid, &clsid);
    if (FAILED(hr))
        return hr;
    return Create(clsid, options);
}

HRESULT CControlHost::Create(REFCLSID clsid, const Options& options)
{
    if (m_object || m_frameWnd)
        return E_UNEXPECTED;
    ReleaseAndClear(m_frame);
    ReleaseAndClear(m_site);
    if (!CreateWindows(options))
        return HRESULT_FROM_WIN32(GetLastError());
    m_site = new CHostSite(this);
    m_frame = new CHostFrame(m_frameWnd, m_site);

    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&m_object));
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    DWORD misc = 0;
    m_object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    IOleClientSite* clientSite = static_cast<IOleClientSite*>(m_site);
    if (misc & OLEMISC_SETCLIENTSITEFIRST)
        m_object->SetClientSite(clientSite);
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(m_object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        hr = persist->InitNew();
        persist->Release();
        if (FAILED(hr) && hr != E_NOTIMPL) {
            Destroy();
            return hr;
        }
    }
    if (!(misc & OLEMISC_SETCLIENTSITEFIRST))
        m_object->SetClientSite(clientSite);
    m_object->SetHostNames(L"KVX host", nullptr);
    m_object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_dispatch));

    if (options.adviseEvents) {
        hr = AdviseEvents(options.eventIid);
        if (FAILED(hr)) {
            Destroy();
            return hr;
        }
    }

    RECT rc = ContainerRect();
    SIZE extent = PixelsToHimetric(SIZE{rc.right - rc.left, rc.bottom - rc.top});
    m_object->SetExtent(DVASPECT_CONTENT, &extent);
    m_site->Log().lastExtent = extent;
    hr = m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, m_containerWnd, &rc);
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_inPlace));
    return S_OK;
}

HRESULT CControlHost::AdviseEvents(const IID* eventIid)
{
    if (!m_object)
        return E_UNEXPECTED;
    if (m_adviseCookie)
        return S_FALSE;
    IID iid = IID_NULL;
    ITypeInfo* info = nullptr;
    HRESULT hr = S_OK;
    if (eventIid) {
        iid = *eventIid;
        info = FindEventInfo(m_object, iid);
    } else {
        hr = FindDefaultSource(m_object, &iid, &info);
        if (SUCCEEDED(hr) && !info)
            info = FindEventInfo(m_object, iid);
        if (FAILED(hr))
            return hr;
    }
    IConnectionPointContainer* container = nullptr;
    hr = m_object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr)) {
        hr = container->FindConnectionPoint(iid, &m_connectionPoint);
        container->Release();
    }
    if (SUCCEEDED(hr)) {
        m_sink->SetInterface(iid, info);
        hr = m_connectionPoint->Advise(static_cast<IDispatch*>(m_sink), &m_adviseCookie);
        if (FAILED(hr)) {
            m_adviseCookie = 0;
            ReleaseAndClear(m_connectionPoint);
        }
    }
    if (SUCCEEDED(hr)) {
        m_eventIid = iid;
        ReleaseAndClear(m_eventTypeInfo);
        m_eventTypeInfo = info;
        info = nullptr;
    }
    if (info)
        info->Release();
    return hr;
}

void CControlHost::UnadviseEvents()
{
    if (m_connectionPoint && m_adviseCookie)
        m_connectionPoint->Unadvise(m_adviseCookie);
    m_adviseCookie = 0;
    ReleaseAndClear(m_connectionPoint);
}

void CControlHost::Destroy()
{
    if (m_destroying)
        return;
    m_destroying = true;
    UnadviseEvents();
    if (m_object) {
        if (m_inPlace)
            m_inPlace->InPlaceDeactivate();
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
    }
    if (m_site)
        m_site->SetActiveObject(nullptr);
    ReleaseInterfaces();
    DestroyWindows();
    // Site and frame stay (cut off from the host) so that what the control left on them can
    // still be read; the next Create or the destructor drops them.
    if (m_frame)
        m_frame->Detach();
    if (m_site)
        m_site->Detach();
    m_destroying = false;
}

void CControlHost::ReleaseInterfaces()
{
    ReleaseAndClear(m_inPlace);
    ReleaseAndClear(m_dispatch);
    ReleaseAndClear(m_eventTypeInfo);
    if (IOleObject* object = m_object) {
        m_object = nullptr;
        m_lastReleaseCount = object->Release();
    }
}

bool CControlHost::CreateWindows(const Options& options)
{
    if (!RegisterHostClass(kFrameClass, FrameProc, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))) ||
        !RegisterHostClass(kContainerClass, ContainerProc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))))
        return false;
    // An unactivated pop-up stays unmanaged under Wine's X11 driver: hiding a managed window
    // waits two seconds for a window manager that the test display does not have.
    DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    RECT rc = {0, 0, options.width, options.height + kControlBarHeight};
    AdjustWindowRectEx(&rc, style, FALSE, 0);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    m_frameWnd = CreateWindowExW(0, kFrameClass, options.title ? options.title : L"", style, 0, 0,
                                 rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, instance, this);
    if (!m_frameWnd)
        return false;
    m_containerWnd = CreateWindowExW(0, kContainerClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN |
                                     WS_CLIPSIBLINGS, 0, 0, options.width, options.height, m_frameWnd, nullptr,
                                     instance, this);
    RECT barRect = {0, options.height, options.width, options.height + kControlBarHeight};
    if (!m_containerWnd || !m_controlBar.Create(m_frameWnd, barRect)) {
        DestroyWindows();
        return false;
    }
    LayoutFrame();
    if (options.visible) {
        ShowWindow(m_frameWnd, SW_SHOWNOACTIVATE);
        UpdateWindow(m_frameWnd);
    }
    return true;
}

void CControlHost::DestroyWindows()
{
    m_controlBar.Destroy();
    if (m_frameWnd && IsWindow(m_frameWnd))
        DestroyWindow(m_frameWnd);
    m_frameWnd = nullptr;
    m_containerWnd = nullptr;
}

void CControlHost::LayoutFrame()
{
    if (!m_frameWnd || !m_containerWnd)
        return;
    RECT rc;
    GetClientRect(m_frameWnd, &rc);
    int barHeight = m_controlBar.Hwnd() ? kControlBarHeight : 0;
    int containerHeight = rc.bottom - barHeight > 0 ? rc.bottom - barHeight : 0;
    MoveWindow(m_containerWnd, 0, 0, rc.right, containerHeight, TRUE);
    if (m_controlBar.Hwnd())
        MoveWindow(m_controlBar.Hwnd(), 0, containerHeight, rc.right, barHeight, TRUE);
}

RECT CControlHost::ContainerRect() const
{
    RECT rc = {};
    if (m_containerWnd)
        GetClientRect(m_containerWnd, &rc);
    return rc;
}

void CControlHost::OnContainerSize()
{
    if (!m_object || m_destroying)
        return;
    RECT rc = ContainerRect();
    SIZE extent = PixelsToHimetric(SIZE{rc.right - rc.left, rc.bottom - rc.top});
    m_object->SetExtent(DVASPECT_CONTENT, &extent);
    m_site->Log().lastExtent = extent;
    if (m_inPlace) {
        ++m_site->Log().setObjectRects;
        m_site->Log().lastObjectRect = rc;
        m_inPlace->SetObjectRects(&rc, &rc);
    }
}

void CControlHost::Resize(int cx, int cy)
{
    if (!m_frameWnd)
        return;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_frameWnd, GWL_STYLE));
    RECT rc = {0, 0, cx, cy + (m_controlBar.Hwnd() ? kControlBarHeight : 0)};
    AdjustWindowRectEx(&rc, style, FALSE, 0);
    SetWindowPos(m_frameWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Without a window manager the frame may keep another client size; the container's is what counts.
    RECT client;
    GetClientRect(m_containerWnd, &client);
    if (client.right != cx || client.bottom != cy)
        MoveWindow(m_containerWnd, 0, 0, cx, cy, TRUE);
}

LRESULT CALLBACK CControlHost::FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* host = reinterpret_cast<CControlHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_SIZE:
        if (host && host->m_frameWnd == hwnd)
            host->LayoutFrame();
        return 0;
    case WM_CLOSE:
        // Closing the frame tears the control down like Destroy.
        if (host && host->m_frameWnd == hwnd) {
            host->Destroy();
            return 0;
        }
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlHost::ContainerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* host = reinterpret_cast<CControlHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_SIZE:
        if (host && host->m_containerWnd == hwnd)
            host->OnContainerSize();
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CControlHost::ControlWindow() const
{
    if (!m_object)
        return nullptr;
    IOleWindow* window = nullptr;
    HWND hwnd = nullptr;
    if (SUCCEEDED(m_object->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
        if (FAILED(window->GetWindow(&hwnd)))
            hwnd = nullptr;
        window->Release();
    }
    return hwnd;
}

HRESULT CControlHost::Invoke(DISPID id, std::initializer_list<HostVariant> args, HostVariant* result, WORD flags,
                             EXCEPINFO* error)
{
    return Invoke(id, std::vector<HostVariant>(args), result, flags, error);
}

HRESULT CControlHost::Invoke(DISPID id, const std::vector<HostVariant>& args, HostVariant* result, WORD flags,
                             EXCEPINFO* error)
{
    if (!m_dispatch)
        return E_UNEXPECTED;
    // DISPPARAMS want the arguments last first; the copies stay owned by reversed.
    std::vector<HostVariant> reversed(args.rbegin(), args.rend());
    std::vector<VARIANT> raw;
    raw.reserve(reversed.size());
    for (HostVariant& v : reversed)
        raw.push_back(*v.Get());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {};
    params.rgvarg = raw.empty() ? nullptr : raw.data();
    params.cArgs = static_cast<UINT>(raw.size());
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO localError = {};
    UINT argError = 0;
    HostVariant localResult;
    HostVariant* out = result ? result : &localResult;
    out->Clear();
    HRESULT hr = m_dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out->Get(),
                                    error ? error : &localError, &argError);
    if (!error) {
        SysFreeString(localError.bstrSource);
        SysFreeString(localError.bstrDescription);
        SysFreeString(localError.bstrHelpFile);
    }
    return hr;
}

HRESULT CControlHost::GetDispId(const wchar_t* name, DISPID* id, LCID lcid) const
{
    if (!m_dispatch)
        return E_UNEXPECTED;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    return m_dispatch->GetIDsOfNames(IID_NULL, names, 1, lcid, id);
}

HRESULT CControlHost::InvokeByName(const wchar_t* name, std::initializer_list<HostVariant> args, HostVariant* result,
                                   WORD flags)
{
    return InvokeByName(name, std::vector<HostVariant>(args), result, flags);
}

HRESULT CControlHost::InvokeByName(const wchar_t* name, const std::vector<HostVariant>& args, HostVariant* result,
                                   WORD flags)
{
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetDispId(name, &id);
    if (FAILED(hr))
        return hr;
    return Invoke(id, args, result, flags);
}

long CControlHost::CallLong(DISPID id, std::initializer_list<HostVariant> args, long fallback)
{
    HostVariant result;
    if (FAILED(Invoke(id, args, &result)))
        return fallback;
    return result.AsLong(fallback);
}

std::vector<HostEvent> CControlHost::Events() const
{
    return m_sink->Events();
}

size_t CControlHost::EventCount(DISPID dispid) const
{
    return m_sink->Count(dispid);
}

void CControlHost::ClearEvents()
{
    m_sink->Clear();
}

void CControlHost::SetEventCallback(std::function<void(const HostEvent&)> callback)
{
    m_sink->SetCallback(std::move(callback));
}

std::wstring CControlHost::EventName(DISPID dispid) const
{
    return m_sink->NameOf(dispid);
}

const SiteLog& CControlHost::Log() const
{
    static const SiteLog empty;
    return m_site ? m_site->Log() : empty;
}

ULONG CControlHost::SiteRefsHeldByControl() const
{
    return m_site ? m_site->RefCount() - 1 : 0;
}

ULONG CControlHost::FrameRefsHeldByControl() const
{
    return m_frame ? m_frame->RefCount() - 1 : 0;
}

ULONG CControlHost::SinkRefsHeldByControl() const
{
    return m_sink ? m_sink->RefCount() - 1 : 0;
}

bool CControlHost::SaveScreenshot(const wchar_t* path, bool fromScreen) const
{
    if (!m_frameWnd || !path)
        return false;
    RECT rc;
    GetClientRect(m_frameWnd, &rc);
    int width = rc.right, height = rc.bottom;
    if (width <= 0 || height <= 0)
        return false;
    POINT origin = {0, 0};
    ClientToScreen(m_frameWnd, &origin);
    HDC source = fromScreen ? GetDC(nullptr) : GetDC(m_frameWnd);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;  // bottom-up, as a BMP file keeps it
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dib && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        ok = BitBlt(memory, 0, 0, width, height, source, fromScreen ? origin.x : 0, fromScreen ? origin.y : 0,
                    SRCCOPY | CAPTUREBLT) != FALSE;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = file.bfOffBits + imageSize;
        BITMAPINFOHEADER header = bmi.bmiHeader;
        header.biSizeImage = imageSize;
        HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = out != INVALID_HANDLE_VALUE;
        if (ok) {
            DWORD written = 0;
            ok = WriteFile(out, &file, sizeof file, &written, nullptr) && written == sizeof file &&
                 WriteFile(out, &header, sizeof header, &written, nullptr) && written == sizeof header &&
                 WriteFile(out, bits, imageSize, &written, nullptr) && written == imageSize;
            CloseHandle(out);
        }
    }
    if (dib)
        DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(fromScreen ? nullptr : m_frameWnd, source);
    return ok;
}

}  // namespace kvxhost
