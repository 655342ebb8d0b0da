// The encoding layer of the XML document class: encoding names to code pages, and one
// conversion of a run of text between two encodings.
//
// Everything here is stateless except CXmlTextConverter, which its caller makes as a local for
// one conversion (measure, allocate, fill) and destroys afterwards. Encodings travel as names;
// an empty or unknown name means the ANSI code page.
#pragma once

#include "framework/CString.h"
#include "xml/XmlDocument.h"

// Code-page numbers with a meaning of their own here.
enum : int {
    XML_CP_ANSI = 0,
    XML_CP_UTF16 = 1200,   // machine byte order, the form of the document text
    XML_CP_UTF8 = 65001,
    XML_CP_UTF32 = 65005,  // 32-bit units in machine byte order; handled by the own codecs only
};

// A fixed hash table of lower-case encoding names: bucket = HashName(name) % bucketCount, each
// bucket one string of entries "LLCCCCCname" (two-digit length, five-digit code page, name).
struct XmlEncodingNameTable {
    const wchar_t* const* buckets;
    int bucketCount;
    int nameCount;
};
extern const XmlEncodingNameTable g_encodingNames;        // the control's edition
extern const XmlEncodingNameTable g_updateEncodingNames;  // the update program's edition

const XmlEncodingNameTable& EncodingNameTable(XmlEdition edition);

// Code page of a name in one table: 0 for an empty name, 65005 for any name that starts with
// "UTF-32" exactly, -1 for a name of 100 units or more or one the table lacks.
int LookupEncodingName(const XmlEncodingNameTable& table, const wchar_t* name);
int CodePageFromEncodingName(const wchar_t* name, XmlEdition edition = CXmlDocument::DefaultEdition());

// Pages the platform converts only without asking whether a default character was used.
bool CodePageRejectsDefaultChar(int codePage);
// Pages whose characters may span several bytes (for the cut-character measurement).
bool IsMultiByteCodePage(int codePage);

// One conversion of one source run. The source length counts source units: bytes for byte
// encodings, 16-bit units for UTF-16, 32-bit units for UTF-32. Convert without output measures;
// the caller allocates that many target units and calls Convert again with the output.
class CXmlTextConverter {
public:
    CXmlTextConverter(const wchar_t* sourceEncoding, const void* source, int sourceLength,
                      XmlEdition edition = CXmlDocument::DefaultEdition());

    // Units written, or needed when output is null; also kept as the capacity. A null target
    // keeps the current target name. A failing platform step gives 0.
    int Convert(void* output, const wchar_t* targetEncoding = nullptr);
    // Trailing source bytes that belong to a character cut by the end of the run. False when
    // a multi-byte page showed no safe boundary within 40 bytes.
    bool MeasureIncompleteTail(int* tail);

    int GetCapacity() const { return m_nCapacity; }
    void SetCapacity(int capacity) { m_nCapacity = capacity; }
    bool HasConversionLoss() const { return m_bConversionLoss; }
    // The platform's error of the last failing platform step (0 when none failed).
    DWORD GetPlatformError() const { return m_nPlatformError; }

private:
    int ConvertPlatform(int sourcePage, int targetPage, void* output);
    int ConvertUtf8ToUtf16Units(void* output);

    CString m_strTarget;
    CString m_strSource;
    const void* m_pSource;
    int m_nSourceLength;
    int m_nCapacity = 0;
    bool m_bConversionLoss = false;
    XmlEdition m_edition;
    DWORD m_nPlatformError = 0;
};
