// The COM objects behind CControlHost: the client site, the in-place frame and the event sink.
//
// Each is created by CControlHost, which keeps one reference and drops it at its destruction;
// the control holds further references while it uses them. Detach cuts the way back to the
// host, so that a control that keeps a pointer too long reaches nothing. All calls are
// expected on the host's thread (the sink records the thread an event arrives on).
#pragma once

#include "tests/support/ControlHost.h"

namespace kvxhost {

class CHostSite : public IOleClientSite, public IOleInPlaceSiteEx, public IOleControlSite, public IDispatch {
public:
    explicit CHostSite(CControlHost* host) : m_host(host) {}
    void Detach() { m_host = nullptr; }
    ULONG RefCount() const { return static_cast<ULONG>(m_refs); }
    SiteLog& Log() { return m_log; }
    // The in-place active object the control named with IOleInPlaceFrame::SetActiveObject.
    IOleInPlaceActiveObject* ActiveObject() const { return m_activeObject; }
    void SetActiveObject(IOleInPlaceActiveObject* object);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT posRect,
                                  LPRECT clipRect, LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT posRect) override;

    // IOleInPlaceSiteEx
    STDMETHODIMP OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) override;
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL noRedraw) override;
    STDMETHODIMP RequestUIActivate() override;

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL lock) override;
    STDMETHODIMP GetExtendedControl(IDispatch** disp) override;
    STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg, DWORD modifiers) override;
    STDMETHODIMP OnFocus(BOOL gotFocus) override;
    STDMETHODIMP ShowPropertyFrame() override;

    // IDispatch: the ambient properties
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* error, UINT* argError) override;

private:
    virtual ~CHostSite();
    LONG m_refs = 1;
    CControlHost* m_host;
    SiteLog m_log;
    IOleInPlaceActiveObject* m_activeObject = nullptr;
};

class CHostFrame : public IOleInPlaceFrame {
public:
    CHostFrame(HWND frameWnd, CHostSite* site) : m_frameWnd(frameWnd), m_site(site) {}
    void Detach() { m_frameWnd = nullptr; m_site = nullptr; }
    ULONG RefCount() const { return static_cast<ULONG>(m_refs); }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT border) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU holemenu, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg, WORD id) override;

private:
    virtual ~CHostFrame() = default;
    LONG m_refs = 1;
    HWND m_frameWnd;
    CHostSite* m_site;  // not owned; cleared by Detach
};

class CEventSink : public IDispatch {
public:
    CEventSink();
    ULONG RefCount() const { return static_cast<ULONG>(m_refs); }
    void SetInterface(REFIID iid, ITypeInfo* eventInfo);
    void SetCallback(std::function<void(const HostEvent&)> callback);
    std::vector<HostEvent> Events() const;
    size_t Count(DISPID dispid) const;
    void Clear();
    std::wstring NameOf(DISPID dispid) const;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* error, UINT* argError) override;

private:
    virtual ~CEventSink();
    LONG m_refs = 1;
    mutable CRITICAL_SECTION m_lock;
    IID m_iid = IID_NULL;
    ITypeInfo* m_eventInfo = nullptr;
    std::vector<HostEvent> m_events;
    std::function<void(const HostEvent&)> m_callback;
};

}  // namespace kvxhost
