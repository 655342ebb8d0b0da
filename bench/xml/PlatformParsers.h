// The platform's own XML parsers beside CXmlDocument in the benchmarks: the msxml3 DOM
// document (loadXML / load) and the xmllite reader (every node, every attribute). Both are
// taken from the system; xmllite is loaded at run time.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <msxml2.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <string>

namespace benchxml {

// {2933BF90-7B36-11D2-B20E-00C04F983E60}: msxml3's DOMDocument.
inline const CLSID& DomDocumentClsid()
{
    static const CLSID clsid = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    return clsid;
}

// {2933BF81-7B36-11D2-B20E-00C04F983E60}: IXMLDOMDocument.
inline const IID& DomDocumentIid()
{
    static const IID iid = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    return iid;
}

// {7279FC81-709D-4095-B63D-69FE4B0D9030}: IXmlReader.
inline const IID& XmlReaderIid()
{
    static const IID iid = {0x7279FC81, 0x709D, 0x4095, {0xB6, 0x3D, 0x69, 0xFE, 0x4B, 0x0D, 0x90, 0x30}};
    return iid;
}

inline IXMLDOMDocument* NewDomDocument()
{
    IXMLDOMDocument* doc = nullptr;
    if (FAILED(CoCreateInstance(DomDocumentClsid(), nullptr, CLSCTX_INPROC_SERVER, DomDocumentIid(),
                                reinterpret_cast<void**>(&doc))))
        return nullptr;
    doc->put_async(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_FALSE);
    return doc;
}

// Why a load failed: msxml3's parse error (code, line) or the call's result.
inline void DomFailure(IXMLDOMDocument* doc, HRESULT hr, std::string* why)
{
    if (!why)
        return;
    char text[96];
    IXMLDOMParseError* error = nullptr;
    long code = 0, line = 0;
    if (SUCCEEDED(doc->get_parseError(&error)) && error) {
        error->get_errorCode(&code);
        error->get_line(&line);
        error->Release();
    }
    if (code)
        std::snprintf(text, sizeof text, "refused: error 0x%08lX line %ld", static_cast<unsigned long>(code), line);
    else
        std::snprintf(text, sizeof text, "refused: 0x%08lX", static_cast<unsigned long>(hr));
    *why = text;
}

// loadXML of a text; false when msxml3 is missing or refuses the text.
inline bool DomLoadXml(const wchar_t* text, size_t length, std::string* why = nullptr)
{
    IXMLDOMDocument* doc = NewDomDocument();
    if (!doc) {
        if (why)
            *why = "msxml3 missing";
        return false;
    }
    BSTR bstr = SysAllocStringLen(text, static_cast<UINT>(length));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->loadXML(bstr, &ok);
    SysFreeString(bstr);
    const bool loaded = SUCCEEDED(hr) && ok == VARIANT_TRUE;
    if (!loaded)
        DomFailure(doc, hr, why);
    doc->Release();
    return loaded;
}

inline bool DomLoadFile(const wchar_t* path, std::string* why = nullptr)
{
    IXMLDOMDocument* doc = NewDomDocument();
    if (!doc) {
        if (why)
            *why = "msxml3 missing";
        return false;
    }
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path);
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->load(source, &ok);
    VariantClear(&source);
    const bool loaded = SUCCEEDED(hr) && ok == VARIANT_TRUE;
    if (!loaded)
        DomFailure(doc, hr, why);
    doc->Release();
    return loaded;
}

typedef HRESULT(WINAPI* CreateXmlReaderFn)(REFIID, void**, IMalloc*);

inline CreateXmlReaderFn XmlLiteFactory()
{
    static CreateXmlReaderFn factory = [] {
        HMODULE module = LoadLibraryW(L"xmllite.dll");
        return module ? reinterpret_cast<CreateXmlReaderFn>(
                            reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")))
                      : nullptr;
    }();
    return factory;
}

// Reads every node of the stream and every attribute of its elements; the node count, or
// -1 when xmllite is missing or reports an error (why: its result and line).
inline long long XmlLiteReadAll(IStream* stream, std::string* why = nullptr)
{
    CreateXmlReaderFn factory = XmlLiteFactory();
    IXmlReader* reader = nullptr;
    if (!factory || !stream || FAILED(factory(XmlReaderIid(), reinterpret_cast<void**>(&reader), nullptr))) {
        if (why)
            *why = "xmllite missing";
        return -1;
    }
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    long long nodes = -1;
    HRESULT hr = reader->SetInput(stream);
    if (SUCCEEDED(hr)) {
        nodes = 0;
        XmlNodeType type;
        while ((hr = reader->Read(&type)) == S_OK) {
            ++nodes;
            const WCHAR* value = nullptr;
            UINT length = 0;
            if (type == XmlNodeType_Element) {
                for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute())
                    reader->GetValue(&value, &length);
            } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
                reader->GetValue(&value, &length);
            }
        }
    }
    if (FAILED(hr)) {
        nodes = -1;
        if (why) {
            UINT line = 0;
            reader->GetLineNumber(&line);
            char text[64];
            std::snprintf(text, sizeof text, "error 0x%08lX line %u", static_cast<unsigned long>(hr), line);
            *why = text;
        }
    }
    reader->Release();
    return nodes;
}

inline long long XmlLiteReadMemory(const void* bytes, size_t size, std::string* why = nullptr)
{
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size));
    long long nodes = XmlLiteReadAll(stream, why);
    if (stream)
        stream->Release();
    return nodes;
}

// The file is read whole into memory first (inside the caller's timing): the reader over
// Wine's file stream stops with an error.
inline long long XmlLiteReadFile(const wchar_t* path, std::string* why = nullptr)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (why)
            *why = "cannot open the file";
        return -1;
    }
    LARGE_INTEGER size;
    std::string bytes;
    DWORD read = 0;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        ok = bytes.empty() || (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
    }
    CloseHandle(file);
    if (!ok) {
        if (why)
            *why = "cannot read the file";
        return -1;
    }
    return XmlLiteReadMemory(bytes.data(), bytes.size(), why);
}

}  // namespace benchxml
