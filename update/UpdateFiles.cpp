#include "update/UpdateFiles.h"

#include "framework/AfxHandle.h"
#include "framework/CWinApp.h"
#include "framework/OlePtr.h"
#include "update/HttpDownloader.h"
#include "update/UpdateApp.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDlg.h"
#include "update/UpdateMessages.h"

#include <msxml.h>

#include <cstdlib>
#include <string>

CUpdateFiles* g_pUpdateFiles = nullptr;

namespace {

// DOMDocument and IXMLDOMDocument (libuuid of mingw-w64 lacks the class).
const CLSID kClsidDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// The whole BSTR, embedded zeros included.
CString BstrText(const COleBstr& text)
{
    return CString(text.Get(), static_cast<int>(::SysStringLen(text.Get())));
}

void PostToDialog(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = AfxGetMainWnd();
    HWND hwnd = wnd ? wnd->GetSafeHwnd() : nullptr;
    if (hwnd)
        ::PostMessageW(hwnd, msg, wParam, lParam);
}

HWND MainWindowHandle()
{
    CWnd* wnd = AfxGetMainWnd();
    return wnd ? wnd->GetSafeHwnd() : nullptr;
}

bool ContainsNoCase(const std::string& text, const char* what)
{
    size_t n = strlen(what);
    for (size_t i = 0; i + n <= text.size(); ++i) {
        if (_strnicmp(text.c_str() + i, what, n) == 0)
            return true;
    }
    return false;
}

int64_t FileSize(const CString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

bool HasDocumentTypeDeclaration(const CString& path)
{
    CHandleOwner file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    // ASCII markup of any of the encodings the list may come in: NUL bytes dropped.
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] != '\0')
                text += buffer[i];
        }
    }
    return ContainsNoCase(text, "<!DOCTYPE") || ContainsNoCase(text, "<!ENTITY");
}

CUpdateFile::CUpdateFile(const CString& targetPath)
    : m_nLength(0), m_strInstallDir(L"CURRENTDIR"), m_strTargetPath(targetPath)
{
}

CUpdateFiles::CUpdateFiles() : m_szAppDir(), m_szWindowsDir(), m_szSystemDir()
{
    ::GetModuleFileNameW(nullptr, m_szAppDir, MAX_PATH);
    wchar_t* slash = wcsrchr(m_szAppDir, L'\\');
    if (slash)
        *slash = L'\0';
    ::GetWindowsDirectoryW(m_szWindowsDir, MAX_PATH);
    ::GetSystemDirectoryW(m_szSystemDir, MAX_PATH);
}

CUpdateFiles::~CUpdateFiles()
{
    Clear();
}

void CUpdateFiles::Clear()
{
    for (CUpdateFile* file : m_files)
        delete file;
    m_files.clear();
}

CString CUpdateFiles::FileNameAt(int index) const
{
    for (const CUpdateFile* file : m_files) {
        if (index-- == 0)
            return file->m_strFileName;
    }
    return CString();
}

int64_t CUpdateFiles::GetTotalLength() const
{
    int64_t total = 0;
    for (const CUpdateFile* file : m_files)
        total += file->m_nLength;
    return total;
}

bool CUpdateFiles::Load(const wchar_t* path)
{
    HRESULT init = ::CoInitialize(nullptr);
    Clear();
    bool ok = false;
    // Outside input: a list that declares a document type or entities is refused unread.
    if (!HasDocumentTypeDeclaration(path)) {
        COlePtr<IXMLDOMDocument> doc;
        if (SUCCEEDED(::CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument,
                                         doc.AsOut())) &&
            SUCCEEDED(doc->put_async(VARIANT_FALSE)) && SUCCEEDED(doc->put_resolveExternals(VARIANT_FALSE)) &&
            SUCCEEDED(doc->put_validateOnParse(VARIANT_FALSE))) {
            COleVariant source;
            source.vt = VT_BSTR;
            source.bstrVal = ::SysAllocString(path);
            VARIANT_BOOL loaded = VARIANT_FALSE;
            HRESULT hr = doc->load(source, &loaded);
            source.Clear();
            COlePtr<IXMLDOMDocumentType> doctype;
            COlePtr<IXMLDOMElement> root;
            COlePtr<IXMLDOMNodeList> nodes;
            COleBstr tag(L"File");
            if (SUCCEEDED(hr) && loaded == VARIANT_TRUE && doc->get_doctype(&doctype) != S_OK &&
                doc->get_documentElement(&root) == S_OK && root &&
                SUCCEEDED(root->getElementsByTagName(tag.Get(), &nodes)) && nodes)
                ok = ReadFileNodes(nodes.Get());
        }
    }
    if (SUCCEEDED(init))
        ::CoUninitialize();
    return ok;
}

bool CUpdateFiles::ReadFileNodes(IXMLDOMNodeList* nodes)
{
    long length = 0;
    if (!nodes || FAILED(nodes->get_length(&length)))
        return false;
    const CString& installed = g_pConfig ? g_pConfig->m_strSoftwareVersion : CString();
    for (long i = 0; i < length; ++i) {
        COlePtr<IXMLDOMNode> item;
        if (nodes->get_item(i, &item) != S_OK || !item)
            continue;
        CUpdateFile* file = new CUpdateFile(CString());
        COlePtr<IXMLDOMNode> child;
        item->get_firstChild(&child);
        while (child) {
            COleBstr name, text;
            child->get_nodeName(&name);
            child->get_text(&text);
            CString key = BstrText(name);
            if (key.CompareNoCase(L"FileName") == 0)
                file->m_strFileName = BstrText(text);
            else if (key.CompareNoCase(L"ProductVersion") == 0)
                file->m_strProductVersion = BstrText(text);
            else if (key.CompareNoCase(L"InstallDir") == 0)
                file->m_strInstallDir = BstrText(text);
            else if (key.CompareNoCase(L"LocalPath") == 0)
                file->m_strLocalPath = BstrText(text);
            else if (key.CompareNoCase(L"URL") == 0)
                file->m_strUrl = BstrText(text);
            else if (key.CompareNoCase(L"Length") == 0)
                file->m_nLength = _strtoi64(BstrText(text).ToAnsi().c_str(), nullptr, 10);
            IXMLDOMNode* next = nullptr;
            if (child->get_nextSibling(&next) != S_OK)
                next = nullptr;
            child.Attach(next);
        }
        const wchar_t* base = nullptr;
        if (file->m_strInstallDir.CompareNoCase(L"WINDOWSDIR") == 0)
            base = m_szWindowsDir;
        else if (file->m_strInstallDir.CompareNoCase(L"SYSTEMDIR") == 0)
            base = m_szSystemDir;
        else if (file->m_strInstallDir.CompareNoCase(L"CURRENTDIR") == 0)
            base = m_szAppDir;
        if (base) {
            if (file->m_strLocalPath.IsEmpty())
                file->m_strTargetPath.Format(L"%s\\%s", base, file->m_strFileName.GetString());
            else
                file->m_strTargetPath.Format(L"%s\\%s\\%s", base, file->m_strLocalPath.GetString(),
                                             file->m_strFileName.GetString());
        }
        bool keep = file->m_strProductVersion.Compare(installed) > 0;
        for (const CUpdateFile* kept : m_files) {
            if (keep && kept->m_strUrl == file->m_strUrl)
                keep = false;
        }
        if (keep) {
            file->m_strUrl.Replace(L'\\', L'/');
            m_files.push_back(file);
        } else {
            delete file;
        }
    }
    return true;
}

bool CUpdateFiles::CheckFilePaths() const
{
    for (const CUpdateFile* file : m_files) {
        CHttpDownloader downloader(file->m_strUrl);
        if (!IsSafeFileName(file->m_strFileName) || !IsSafeRelativePath(file->m_strLocalPath) ||
            !downloader.HasSafeFileName())
            return false;
    }
    return true;
}

void CUpdateFiles::DownloadAll()
{
    // A name or folder from the list that would lead outside its folder: nothing is fetched.
    if (!CheckFilePaths()) {
        PostToDialog(WM_UPDATE_FAILED, 0, 0);
        return;
    }
    int64_t total = GetTotalLength();
    ULARGE_INTEGER available = {};
    CString drive = g_pConfig ? g_pConfig->m_strAppDir + L"\\" : CString();
    if (!::GetDiskFreeSpaceExW(drive.IsEmpty() ? nullptr : drive.GetString(), &available, nullptr, nullptr) ||
        available.QuadPart < static_cast<ULONGLONG>(total)) {
        PostToDialog(WM_UPDATE_NEED_SPACE, 0, 0);
        return;
    }
    int count = static_cast<int>(m_files.size());
    int done = 0;
    PostToDialog(WM_UPDATE_BEGIN, static_cast<WPARAM>(count), static_cast<LPARAM>(static_cast<uint32_t>(total)));
    for (CUpdateFile* file : m_files) {
        if (CHttpDownloader::StopRequested())
            break;
        // The dialog names the file by this index: the list stays as it is until the program ends.
        PostToDialog(WM_UPDATE_FILE_ADD, static_cast<WPARAM>(done), static_cast<LPARAM>(count));
        CHttpDownloader downloader(file->m_strUrl);
        downloader.SetLocalPath(g_pConfig->m_strDownloadDir + file->m_strLocalPath + L"\\" + downloader.GetFileName());
        downloader.SetNotifyWindow(MainWindowHandle(), WM_UPDATE_PROGRESS);
        downloader.SendRequest();
        file->m_strDownloadedPath = downloader.GetLocalPath();
        if (!downloader.Receive())
            break;
        // The list's size, when it gives one, is what must have arrived.
        if (file->m_nLength > 0 && FileSize(file->m_strDownloadedPath) != file->m_nLength) {
            PostToDialog(WM_UPDATE_FAILED, 0, 0);
            break;
        }
        ++done;
    }
    PostToDialog(WM_UPDATE_END, static_cast<WPARAM>(done), static_cast<LPARAM>(count));
}

bool LoadUpdateFileList(const CString& path)
{
    delete g_pUpdateFiles;
    g_pUpdateFiles = nullptr;
    g_pUpdateFiles = new CUpdateFiles();
    return g_pUpdateFiles->Load(path);
}

DWORD WINAPI DownloadThreadProc(LPVOID param)
{
    CUpdateDlg* dialog = static_cast<CUpdateDlg*>(param);
    if (!dialog || !g_pConfig)
        return static_cast<DWORD>(-1);
    int sel = dialog->m_comboServer.GetCurSel();
    if (sel < 0 || sel >= static_cast<int>(dialog->m_servers.size()))
        return static_cast<DWORD>(-1);
    CHttpDownloader downloader(dialog->m_servers[static_cast<size_t>(sel)]->m_strUpdateXmlUrl);
    downloader.SetNotifyWindow(dialog->GetSafeHwnd(), WM_UPDATE_PROGRESS);
    if (!downloader.HasSafeFileName()) {
        ::PostMessageW(dialog->GetSafeHwnd(), WM_UPDATE_FAILED, 0, 0);
        return 0;
    }
    downloader.SetLocalPath(g_pConfig->m_strDownloadDir + downloader.GetFileName());
    downloader.SendRequest();
    CString path = downloader.GetLocalPath();
    // A list that did not arrive whole is not read (the downloader has reported the failure).
    if (!downloader.Receive())
        return 0;
    if (!LoadUpdateFileList(path)) {
        ::PostMessageW(dialog->GetSafeHwnd(), WM_UPDATE_FAILED, 0, 0);
        return 0;
    }
    ::DeleteFileW(path);
    g_pUpdateFiles->DownloadAll();
    return 0;
}
