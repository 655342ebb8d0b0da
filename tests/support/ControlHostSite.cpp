#include "tests/support/ControlHostParts.h"

#include <olectl.h>

namespace kvxhost {

CHostSite::~CHostSite()
{
    SetActiveObject(nullptr);
}

void CHostSite::SetActiveObject(IOleInPlaceActiveObject* object)
{
    if (object)
        object->AddRef();
    if (m_activeObject)
        m_activeObject->Release();
    m_activeObject = object;
}

STDMETHODIMP CHostSite::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite || iid == IID_IOleInPlaceSiteEx)
        *out = static_cast<IOleInPlaceSiteEx*>(this);
    else if (iid == IID_IOleControlSite)
        *out = static_cast<IOleControlSite*>(this);
    else if (iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CHostSite::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) CHostSite::Release()
{
    LONG left = InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// IOleClientSite

STDMETHODIMP CHostSite::SaveObject() { return S_OK; }

STDMETHODIMP CHostSite::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CHostSite::GetContainer(IOleContainer** container)
{
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CHostSite::ShowObject()
{
    ++m_log.showObject;
    return S_OK;
}

STDMETHODIMP CHostSite::OnShowWindow(BOOL) { return S_OK; }

STDMETHODIMP CHostSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// IOleWindow

STDMETHODIMP CHostSite::GetWindow(HWND* hwnd)
{
    if (!hwnd)
        return E_POINTER;
    *hwnd = m_host ? m_host->ContainerWindow() : nullptr;
    return *hwnd ? S_OK : E_FAIL;
}

STDMETHODIMP CHostSite::ContextSensitiveHelp(BOOL) { return S_OK; }

// IOleInPlaceSite

STDMETHODIMP CHostSite::CanInPlaceActivate()
{
    ++m_log.canInPlaceActivate;
    return m_host && !m_host->m_destroying ? S_OK : S_FALSE;
}

STDMETHODIMP CHostSite::OnInPlaceActivate()
{
    ++m_log.inPlaceActivate;
    return S_OK;
}

STDMETHODIMP CHostSite::OnUIActivate()
{
    ++m_log.uiActivate;
    return S_OK;
}

STDMETHODIMP CHostSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT posRect,
                                         LPRECT clipRect, LPOLEINPLACEFRAMEINFO frameInfo)
{
    ++m_log.getWindowContext;
    if (frame)
        *frame = nullptr;
    if (doc)
        *doc = nullptr;
    if (!m_host || !frame || !posRect || !clipRect)
        return E_FAIL;
    if (m_host->m_frame) {
        m_host->m_frame->AddRef();
        *frame = m_host->m_frame;
    }
    *posRect = m_host->ContainerRect();
    *clipRect = *posRect;
    if (frameInfo) {
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = m_host->FrameWindow();
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

STDMETHODIMP CHostSite::Scroll(SIZE) { return S_FALSE; }

STDMETHODIMP CHostSite::OnUIDeactivate(BOOL)
{
    ++m_log.uiDeactivate;
    return S_OK;
}

STDMETHODIMP CHostSite::OnInPlaceDeactivate()
{
    ++m_log.inPlaceDeactivate;
    SetActiveObject(nullptr);
    return S_OK;
}

STDMETHODIMP CHostSite::DiscardUndoState() { return S_OK; }

STDMETHODIMP CHostSite::DeactivateAndUndo() { return S_OK; }

STDMETHODIMP CHostSite::OnPosRectChange(LPCRECT posRect)
{
    ++m_log.posRectChange;
    if (!m_host || !posRect || !m_host->m_inPlace)
        return S_OK;
    RECT clip = m_host->ContainerRect();
    ++m_log.setObjectRects;
    m_log.lastObjectRect = *posRect;
    return m_host->m_inPlace->SetObjectRects(posRect, &clip);
}

// IOleInPlaceSiteEx

STDMETHODIMP CHostSite::OnInPlaceActivateEx(BOOL* noRedraw, DWORD)
{
    ++m_log.inPlaceActivate;
    if (noRedraw)
        *noRedraw = FALSE;
    return S_OK;
}

STDMETHODIMP CHostSite::OnInPlaceDeactivateEx(BOOL)
{
    ++m_log.inPlaceDeactivate;
    SetActiveObject(nullptr);
    return S_OK;
}

STDMETHODIMP CHostSite::RequestUIActivate() { return S_OK; }

// IOleControlSite

STDMETHODIMP CHostSite::OnControlInfoChanged() { return S_OK; }

STDMETHODIMP CHostSite::LockInPlaceActive(BOOL) { return S_OK; }

STDMETHODIMP CHostSite::GetExtendedControl(IDispatch** disp)
{
    if (disp)
        *disp = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CHostSite::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags)
{
    if (!himetric || !container)
        return E_POINTER;
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
        container->x = static_cast<float>(MulDiv(himetric->x, dpiX, 2540));
        container->y = static_cast<float>(MulDiv(himetric->y, dpiY, 2540));
    } else if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
        himetric->x = MulDiv(static_cast<int>(container->x), 2540, dpiX);
        himetric->y = MulDiv(static_cast<int>(container->y), 2540, dpiY);
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

STDMETHODIMP CHostSite::TranslateAccelerator(MSG*, DWORD) { return S_FALSE; }

STDMETHODIMP CHostSite::OnFocus(BOOL) { return S_OK; }

STDMETHODIMP CHostSite::ShowPropertyFrame() { return E_NOTIMPL; }

// IDispatch: ambient properties. Anything not listed is not offered.

STDMETHODIMP CHostSite::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

STDMETHODIMP CHostSite::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CHostSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CHostSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                               UINT*)
{
    if (!(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    if (!result)
        return E_POINTER;
    VariantInit(result);
    switch (id) {
    case DISPID_AMBIENT_USERMODE:
    case DISPID_AMBIENT_AUTOCLIP:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_TRUE;
        return S_OK;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_MESSAGEREFLECT:
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
        result->vt = VT_BOOL;
        result->boolVal = VARIANT_FALSE;
        return S_OK;
    case DISPID_AMBIENT_LOCALEID:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(GetUserDefaultLCID());
        return S_OK;
    case DISPID_AMBIENT_BACKCOLOR:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(0x80000000u | COLOR_WINDOW);
        return S_OK;
    case DISPID_AMBIENT_FORECOLOR:
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(0x80000000u | COLOR_WINDOWTEXT);
        return S_OK;
    case DISPID_AMBIENT_DISPLAYNAME:
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(L"KVX");
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// CHostFrame

STDMETHODIMP CHostFrame::QueryInterface(REFIID iid, void** out)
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

STDMETHODIMP_(ULONG) CHostFrame::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) CHostFrame::Release()
{
    LONG left = InterlockedDecrement(&m_refs);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CHostFrame::GetWindow(HWND* hwnd)
{
    if (!hwnd)
        return E_POINTER;
    *hwnd = m_frameWnd;
    return m_frameWnd ? S_OK : E_FAIL;
}

STDMETHODIMP CHostFrame::ContextSensitiveHelp(BOOL) { return S_OK; }

STDMETHODIMP CHostFrame::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }

STDMETHODIMP CHostFrame::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }

STDMETHODIMP CHostFrame::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }

STDMETHODIMP CHostFrame::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR)
{
    if (m_site)
        m_site->SetActiveObject(object);
    return S_OK;
}

STDMETHODIMP CHostFrame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }

STDMETHODIMP CHostFrame::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }

STDMETHODIMP CHostFrame::RemoveMenus(HMENU) { return S_OK; }

STDMETHODIMP CHostFrame::SetStatusText(LPCOLESTR) { return S_OK; }

STDMETHODIMP CHostFrame::EnableModeless(BOOL) { return S_OK; }

STDMETHODIMP CHostFrame::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

}  // namespace kvxhost
