#include "framework/OlePropertyPage.h"

#include <new>

COlePropertyPage::COlePropertyPage(UINT idTemplate, UINT idCaption)
    : m_pModuleState(AfxGetStaticModuleState()), m_idTemplate(idTemplate), m_idCaption(idCaption)
{
    AfxOleLockApp();
}

COlePropertyPage::~COlePropertyPage()
{
    AFX_MANAGE_STATE(m_pModuleState);
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        HWND hwnd = Detach();
        ::DestroyWindow(hwnd);
    }
    m_objects.clear();
    m_pPageSite.Release();
    AfxOleUnlockApp();
}

void COlePropertyPage::OnFinalRelease()
{
    AFX_MANAGE_STATE(m_pModuleState);
    delete this;
}

void* COlePropertyPage::GetInterface(REFIID iid)
{
    if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IPropertyPage))
        return static_cast<IPropertyPage*>(&m_xPropertyPage);
    return nullptr;
}

INT_PTR CALLBACK COlePropertyPage::PageDialogProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

BOOL COlePropertyPage::CreatePageWindow(HWND parent)
{
    HINSTANCE instance = m_pModuleState->m_hCurrentInstanceHandle;
    HWND hwnd = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(m_idTemplate), parent, &PageDialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (!hwnd)
        return FALSE;
    Attach(hwnd);
    CDataExchange dx(this, FALSE);
    DoDataExchange(&dx);
    return TRUE;
}

STDMETHODIMP XPropertyPage::QueryInterface(REFIID iid, void** out)
{
    return m_owner.ExternalQueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) XPropertyPage::AddRef()
{
    return m_owner.ExternalAddRef();
}

STDMETHODIMP_(ULONG) XPropertyPage::Release()
{
    return m_owner.ExternalRelease();
}

STDMETHODIMP XPropertyPage::SetPageSite(IPropertyPageSite* site)
{
    m_owner.m_pPageSite = site;
    return S_OK;
}

STDMETHODIMP XPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL)
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    if (!m_owner.m_hWnd && !m_owner.CreatePageWindow(parent))
        return E_FAIL;
    if (rect)
        ::MoveWindow(m_owner.m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP XPropertyPage::Deactivate()
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    if (m_owner.m_hWnd) {
        CDataExchange dx(&m_owner, TRUE);
        m_owner.DoDataExchange(&dx);
        HWND hwnd = m_owner.Detach();
        ::DestroyWindow(hwnd);
    }
    return S_OK;
}

STDMETHODIMP XPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    HINSTANCE instance = m_owner.m_pModuleState->m_hCurrentInstanceHandle;
    const wchar_t* text = nullptr;
    int length = ::LoadStringW(instance, m_owner.m_idCaption, reinterpret_cast<wchar_t*>(&text), 0);
    LPOLESTR title = static_cast<LPOLESTR>(::CoTaskMemAlloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
    if (!title)
        return E_OUTOFMEMORY;
    if (length > 0)
        wmemcpy(title, text, static_cast<size_t>(length));
    title[length] = 0;

    // The template's size in pixels, measured on a hidden instance of the dialog.
    SIZE size = {0, 0};
    HWND probe = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(m_owner.m_idTemplate), ::GetDesktopWindow(),
                                      &COlePropertyPage::PageDialogProc, 0);
    if (probe) {
        RECT rect = {};
        ::GetWindowRect(probe, &rect);
        size = {rect.right - rect.left, rect.bottom - rect.top};
        ::DestroyWindow(probe);
    }
    info->cb = sizeof *info;
    info->pszTitle = title;
    info->size = size;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP XPropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count && !objects)
        return E_POINTER;
    try {
        m_owner.m_objects.clear();
        for (ULONG i = 0; i < count; ++i)
            m_owner.m_objects.emplace_back(objects[i]);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP XPropertyPage::Show(UINT cmd)
{
    if (!m_owner.m_hWnd)
        return E_UNEXPECTED;
    ::ShowWindow(m_owner.m_hWnd, static_cast<int>(cmd));
    return S_OK;
}

STDMETHODIMP XPropertyPage::Move(LPCRECT rect)
{
    if (!rect)
        return E_POINTER;
    if (!m_owner.m_hWnd)
        return E_UNEXPECTED;
    ::MoveWindow(m_owner.m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP XPropertyPage::IsPageDirty()
{
    return m_owner.m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP XPropertyPage::Apply()
{
    AFX_MANAGE_STATE(m_owner.m_pModuleState);
    if (m_owner.m_hWnd) {
        CDataExchange dx(&m_owner, TRUE);
        m_owner.DoDataExchange(&dx);
    }
    m_owner.m_bDirty = FALSE;
    return S_OK;
}

STDMETHODIMP XPropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP XPropertyPage::TranslateAccelerator(MSG* msg)
{
    if (!msg || !m_owner.m_hWnd)
        return S_FALSE;
    return ::IsDialogMessageW(m_owner.m_hWnd, msg) ? S_OK : S_FALSE;
}
