// Loads and frees xml_loader_lock.dll (beside this program); the exit code is the element
// count its attach handler found, 1000000 + the error when the DLL did not load.
#include <windows.h>

#include <string>

int main()
{
    wchar_t path[MAX_PATH * 2] = {};
    std::wstring dll(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 2));
    dll = dll.substr(0, dll.rfind(L'\\') + 1) + L"xml_loader_lock.dll";
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module)
        return 1000000 + static_cast<int>(GetLastError());
    using Count = int (*)();
    auto attachElements = reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(module, "AttachElements")));
    const int elements = attachElements ? attachElements() : -2;
    FreeLibrary(module);
    return elements;
}
