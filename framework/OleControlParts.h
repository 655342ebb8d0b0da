// The COM interfaces of COleControl, one small class each. Every part holds a reference to the
// control that owns it, shares the control's reference count and delegates to it; the parts live
// and die with the control. COM calls them on the control's apartment thread.
#pragma once

#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

class COleControl;

#define AFX_OLE_PART(cls)                                                  \
public:                                                                    \
    explicit cls(COleControl& owner) : m_owner(owner) {}                   \
    cls(const cls&) = delete;                                              \
    cls& operator=(const cls&) = delete;                                   \
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;          \
    STDMETHODIMP_(ULONG) AddRef() override;                                \
    STDMETHODIMP_(ULONG) Release() override;                               \
                                                                           \
private:                                                                   \
    COleControl& m_owner;                                                  \
                                                                           \
public:

// The shared IUnknown of a part (in the part's .cpp file).
#define AFX_OLE_PART_IUNKNOWN_IMPL(cls)                                                     \
    STDMETHODIMP cls::QueryInterface(REFIID iid, void** out)                                \
    {                                                                                        \
        return m_owner.ExternalQueryInterface(iid, out);                                     \
    }                                                                                        \
    STDMETHODIMP_(ULONG) cls::AddRef() { return m_owner.ExternalAddRef(); }                  \
    STDMETHODIMP_(ULONG) cls::Release() { return m_owner.ExternalRelease(); }

class XOleObject final : public IOleObject {
    AFX_OLE_PART(XOleObject)
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent,
                        LPCRECT posRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;
};

class XOleInPlaceObject final : public IOleInPlaceObject {
    AFX_OLE_PART(XOleInPlaceObject)
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
};

class XOleInPlaceActiveObject final : public IOleInPlaceActiveObject {
    AFX_OLE_PART(XOleInPlaceActiveObject)
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
};

class XOleControl final : public IOleControl {
    AFX_OLE_PART(XOleControl)
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;
};

class XViewObject final : public IViewObject2 {
    AFX_OLE_PART(XViewObject)
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc, HDC dc,
                      LPCRECTL bounds, LPCRECTL wBounds, BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR),
                      ULONG_PTR contArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc,
                             LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;
};

class XPersistStreamInit final : public IPersistStreamInit {
    AFX_OLE_PART(XPersistStreamInit)
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;
};

class XPersistPropertyBag final : public IPersistPropertyBag {
    AFX_OLE_PART(XPersistPropertyBag)
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
};

class XDispatch final : public IDispatch {
    AFX_OLE_PART(XDispatch)
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;
};

class XProvideClassInfo final : public IProvideClassInfo2 {
    AFX_OLE_PART(XProvideClassInfo)
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;
};

class XConnectionPointContainer final : public IConnectionPointContainer {
    AFX_OLE_PART(XConnectionPointContainer)
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
};

// The connection point of the control's event interface.
class XEventConnectionPoint final : public IConnectionPoint {
    AFX_OLE_PART(XEventConnectionPoint)
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;
};

class XSpecifyPropertyPages final : public ISpecifyPropertyPages {
    AFX_OLE_PART(XSpecifyPropertyPages)
    STDMETHODIMP GetPages(CAUUID* pages) override;
};
