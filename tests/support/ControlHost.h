// An in-process ActiveX container for tests and for the host program kvxhost.
//
// CControlHost owns a top-level frame window with two children: the container window, in
// which the control is activated in place, and the control-bar window (CControlBar), which
// records every WM_CONTROLBAR_UPDATE it receives and shows the latest status text. The
// host's client site answers the usual container interfaces and a few ambient properties;
// an event sink connects to the control's default source interface and records every event.
//
// Owned by the test (or the host program); every method runs on the thread that created it,
// which must pump messages while it waits (kvxtest::WaitFor does). Destroy, or the
// destructor, tears the control down in order: Unadvise, Close, SetClientSite(NULL), Release,
// then the windows. The records stay readable after Destroy.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvxhost {

// The message the control sends to the host's control-bar window.
constexpr UINT WM_CONTROLBAR_UPDATE = 1524;

// A VARIANT owned by this object (VariantClear at the end).
class HostVariant {
public:
    HostVariant() { VariantInit(&m_v); }
    HostVariant(long value);
    HostVariant(int value) : HostVariant(static_cast<long>(value)) {}
    HostVariant(const wchar_t* text);  // VT_BSTR
    HostVariant(const std::wstring& text) : HostVariant(text.c_str()) {}
    static HostVariant UI4(unsigned long value);
    static HostVariant I8(long long value);
    static HostVariant UI8(unsigned long long value);
    static HostVariant Bool(bool value);  // VT_BOOL
    static HostVariant Handle(HWND hwnd);  // VT_UI4 holding the window handle
    HostVariant(const HostVariant& other);
    HostVariant& operator=(const HostVariant& other);
    ~HostVariant() { VariantClear(&m_v); }

    VARIANT* Get() { return &m_v; }
    const VARIANT* Get() const { return &m_v; }
    VARTYPE Type() const { return m_v.vt; }
    void Clear() { VariantClear(&m_v); }
    // The value coerced to a type; fallback when it cannot be.
    long AsLong(long fallback = 0) const;
    unsigned long long AsUI8(unsigned long long fallback = 0) const;
    std::wstring AsText() const;

private:
    mutable VARIANT m_v;  // the OLE functions take no const source
};

// One event that reached the sink. args are the event's parameters in declaration order,
// coerced to long (0 where that fails); texts are the same parameters as text.
struct HostEvent {
    DISPID dispid = 0;
    std::wstring name;  // from the control's type information, empty when it has none
    std::vector<long> args;
    std::vector<std::wstring> texts;
    DWORD threadId = 0;
};

// One WM_CONTROLBAR_UPDATE. kind 0: text holds the status text, copied during the call;
// kind 1: position and length decoded from lParam ((position & 0xFFFF) << 16) | (length & 0xFFFF).
struct ControlBarUpdate {
    WPARAM kind = 0;
    LPARAM raw = 0;
    std::wstring text;
    unsigned position = 0;
    unsigned length = 0;
    DWORD threadId = 0;       // the thread that handled the message (the window's)
    bool fromOtherThread = false;  // sent by a thread other than the window's
};

// Counts of what the control asked of the client site and of what the host did.
struct SiteLog {
    int canInPlaceActivate = 0;
    int inPlaceActivate = 0;  // OnInPlaceActivate and OnInPlaceActivateEx
    int uiActivate = 0;
    int uiDeactivate = 0;
    int inPlaceDeactivate = 0;  // OnInPlaceDeactivate and OnInPlaceDeactivateEx
    int showObject = 0;
    int posRectChange = 0;
    int getWindowContext = 0;
    int setObjectRects = 0;  // calls made by the host
    RECT lastObjectRect = {};
    SIZE lastExtent = {};  // HIMETRIC, last SetExtent made by the host
};

// The host's control-bar window: a child strip at the bottom of the frame.
class CControlBar {
public:
    CControlBar() = default;
    ~CControlBar();
    CControlBar(const CControlBar&) = delete;
    CControlBar& operator=(const CControlBar&) = delete;

    bool Create(HWND parent, const RECT& rect);
    void Destroy();
    HWND Hwnd() const { return m_hwnd; }

    std::vector<ControlBarUpdate> Updates() const;
    size_t Count() const;
    std::wstring LastText() const;  // latest kind-0 text, empty when none came
    void Clear();
    // Runs on the window's thread after each update is recorded.
    void SetCallback(std::function<void(const ControlBarUpdate&)> callback) { m_callback = std::move(callback); }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnUpdate(WPARAM wParam, LPARAM lParam);
    void Paint();

    HWND m_hwnd = nullptr;
    mutable CRITICAL_SECTION m_lock;
    bool m_lockReady = false;
    std::vector<ControlBarUpdate> m_updates;
    std::wstring m_lastText;
    std::wstring m_lastTime;
    std::function<void(const ControlBarUpdate&)> m_callback;
};

class CHostSite;
class CHostFrame;
class CEventSink;

class CControlHost {
public:
    struct Options {
        int width = 640;   // container window's client size
        int height = 400;
        bool visible = true;
        const wchar_t* title = L"KVX host";
        bool adviseEvents = true;  // connect the sink to the default source interface
        const IID* eventIid = nullptr;  // else taken from IProvideClassInfo2
    };

    CControlHost();
    ~CControlHost();
    CControlHost(const CControlHost&) = delete;
    CControlHost& operator=(const CControlHost&) = delete;

    // Creates the windows and the control (a ProgID or a "{...}" class identifier), activates
    // it in place (OLEIVERB_INPLACEACTIVATE) and connects the event sink.
    HRESULT Create(const wchar_t* progIdOrClsid, const Options& options);
    HRESULT Create(const wchar_t* progIdOrClsid) { return Create(progIdOrClsid, Options()); }
    HRESULT Create(REFCLSID clsid, const Options& options);
    // Orderly teardown; safe to call twice and from inside an event handler.
    void Destroy();
    bool HasControl() const { return m_object != nullptr; }

    HWND FrameWindow() const { return m_frameWnd; }
    HWND ContainerWindow() const { return m_containerWnd; }
    // The control's own window through IOleWindow, or null.
    HWND ControlWindow() const;
    CControlBar& ControlBar() { return m_controlBar; }

    // Sizes the frame so that the container window's client area is cx x cy; the container
    // passes the size on with SetExtent and SetObjectRects.
    void Resize(int cx, int cy);

    IOleObject* Object() const { return m_object; }
    IDispatch* Dispatch() const { return m_dispatch; }

    // Dispatch calls. args in declaration order; result may be null.
    HRESULT Invoke(DISPID id, std::initializer_list<HostVariant> args = {}, HostVariant* result = nullptr,
                   WORD flags = DISPATCH_METHOD, EXCEPINFO* error = nullptr);
    HRESULT Invoke(DISPID id, const std::vector<HostVariant>& args, HostVariant* result = nullptr,
                   WORD flags = DISPATCH_METHOD, EXCEPINFO* error = nullptr);
    HRESULT GetDispId(const wchar_t* name, DISPID* id, LCID lcid = LOCALE_USER_DEFAULT) const;
    HRESULT InvokeByName(const wchar_t* name, std::initializer_list<HostVariant> args = {},
                         HostVariant* result = nullptr, WORD flags = DISPATCH_METHOD);
    HRESULT InvokeByName(const wchar_t* name, const std::vector<HostVariant>& args, HostVariant* result = nullptr,
                         WORD flags = DISPATCH_METHOD);
    // The result coerced to long; fallback when the call fails.
    long CallLong(DISPID id, std::initializer_list<HostVariant> args = {}, long fallback = LONG_MIN);

    // Events. Advise is done by Create unless the options say otherwise.
    HRESULT AdviseEvents(const IID* eventIid = nullptr);
    void UnadviseEvents();
    bool IsAdvised() const { return m_adviseCookie != 0; }
    const IID& EventIid() const { return m_eventIid; }
    std::vector<HostEvent> Events() const;
    size_t EventCount(DISPID dispid) const;
    void ClearEvents();
    // Runs on the thread the event arrives on, after the event is recorded. It may call
    // Destroy (the sink stays alive until the control's call returns).
    void SetEventCallback(std::function<void(const HostEvent&)> callback);
    // The name of an event from the control's type information, empty when unknown.
    std::wstring EventName(DISPID dispid) const;

    const SiteLog& Log() const;
    // Reference counts left on the host's own COM objects by the control (0 once it released
    // them all), and the count the final Release of the control returned.
    ULONG SiteRefsHeldByControl() const;
    ULONG FrameRefsHeldByControl() const;
    ULONG SinkRefsHeldByControl() const;
    ULONG LastObjectReleaseCount() const { return m_lastReleaseCount; }

    // Writes the frame's client area as a 24-bit BMP file. fromScreen reads the screen at the
    // window's place instead of the window's device context (shows other processes' drawing).
    bool SaveScreenshot(const wchar_t* path, bool fromScreen = false) const;

private:
    friend class CHostSite;
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ContainerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool CreateWindows(const Options& options);
    void LayoutFrame();
    void OnContainerSize();
    void DestroyWindows();
    void ReleaseInterfaces();
    RECT ContainerRect() const;

    bool m_oleReady = false;
    HWND m_frameWnd = nullptr;
    HWND m_containerWnd = nullptr;
    CControlBar m_controlBar;
    CHostSite* m_site = nullptr;
    CHostFrame* m_frame = nullptr;
    CEventSink* m_sink = nullptr;
    IOleObject* m_object = nullptr;
    IDispatch* m_dispatch = nullptr;
    IOleInPlaceObject* m_inPlace = nullptr;
    IConnectionPoint* m_connectionPoint = nullptr;
    DWORD m_adviseCookie = 0;
    IID m_eventIid = IID_NULL;
    ITypeInfo* m_eventTypeInfo = nullptr;
    ULONG m_lastReleaseCount = 0;
    bool m_destroying = false;
};

// Converts pixels of the screen to HIMETRIC and back.
SIZE PixelsToHimetric(SIZE pixels);

}  // namespace kvxhost
