// A DLL that loads an XML file while the loader lock is held: from its attach handler, and
// again from its detach handler when it is freed. The file is named by KVX_XML_LOCKED_LOAD;
// the detach handler writes the element count it found to that path plus ".detached".
#include "xml/XmlDocument.h"

#include <windows.h>

#include <string>

namespace {

int g_attachElements = -1;

CString FilePath()
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(L"KVX_XML_LOCKED_LOAD", path, MAX_PATH * 2);
    return n && n < MAX_PATH * 2 ? CString(path) : CString();
}

int LoadedElements(const CString& path)
{
    CXmlDocument doc;
    return doc.Load(path) ? doc.GetElementCount() - 1 : -1;
}

}  // namespace

extern "C" __declspec(dllexport) int AttachElements()
{
    return g_attachElements;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_attachElements = LoadedElements(FilePath());
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        const CString path = FilePath();
        const std::string count = std::to_string(LoadedElements(path));
        HANDLE file = CreateFileW(path + L".detached", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, count.data(), static_cast<DWORD>(count.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    return TRUE;
}
