// CXmlDocument's files: reading and writing whole texts, loading and saving, the encoding a
// text declares about itself, and the English line for the result records.
#include "xml/XmlDocument.h"

#include "xml/XmlEncoding.h"
#include "xml/XmlTextFile.h"
#include "xml/XmlTokenCursor.h"

bool CXmlDocument::ReadFileText(const CXmlStringArg& path, CString& text, CString* result, uint32_t* flags,
                                CString* encoding, XmlEdition edition)
{
    // The encoding asked for is read after text and result are written: given as one of them,
    // it is copied, and written back last.
    if (encoding && (encoding == &text || encoding == result)) {
        CString asked(*encoding);
        const bool read = ReadFileText(path, text, result, flags, &asked, edition);
        *encoding = asked;
        return read;
    }
    // A read never opens the file for writing, whatever mode flags the caller passes.
    uint32_t callerFlags = flags ? *flags : 0;
    CXmlTextFile file((callerFlags & ~(XML_DOC_WRITE_FILE | XML_DOC_APPEND_FILE)) | XML_DOC_READ_FILE, edition);
    bool opened = file.Open(path);
    if (result)
        *result = file.GetResultText();
    text.Empty();
    if (!opened)
        return false;
    file.ExchangeEncoding(encoding);
    file.SetBlockBytes(file.GetFileLength() - file.GetFilePosition());
    bool read = file.ReadText(text);
    file.Close();
    if (!read)
        text.Empty();
    if (result)
        *result += file.GetResultText();
    if (flags)
        *flags = file.GetFlags();
    return read;
}

bool CXmlDocument::WriteFileText(const CXmlStringArg& path, const CString& text, CString* result, uint32_t* flags,
                                 CString* encoding, XmlEdition edition)
{
    // The text is read after result and encoding are written: given as one of them, it is copied.
    if (&text == result || &text == encoding) {
        const CString copy(text);
        return WriteFileText(path, copy, result, flags, encoding, edition);
    }
    uint32_t fileFlags = ((flags ? *flags : 0) & ~static_cast<uint32_t>(XML_DOC_READ_FILE)) | XML_DOC_WRITE_FILE;
    {
        // Whether the text converts is found out before the file is opened (and emptied).
        CXmlTextFile check(fileFlags, edition);
        check.ChooseWriteEncoding(text);
        CString forced = encoding ? *encoding : CString();
        check.ExchangeEncoding(encoding ? &forced : nullptr);
        if (!check.CanWriteText(text)) {
            if (result)
                *result = check.GetResultText();
            return false;
        }
    }
    CXmlTextFile file(fileFlags, edition);
    bool opened = file.Open(path);
    if (result)
        *result = file.GetResultText();
    if (!opened)
        return false;
    if (!(file.GetFlags() & (XML_DOC_UTF8_BOM | XML_DOC_UTF16LE_BOM | XML_DOC_UTF16BE_BOM)))
        file.ChooseWriteEncoding(text);
    file.ExchangeEncoding(encoding);
    bool written = file.WriteText(text.GetString(), text.GetLength());
    bool closed = file.Close();
    if (result)
        *result += file.GetResultText();
    if (flags)
        *flags = file.GetFlags();
    return written && closed;
}

uint32_t CXmlDocument::FileFlags() const
{
    // The update edition has no file modes: its mode bits, appending included, choose nothing.
    if (m_edition == XmlEdition::Update)
        return m_nDocFlags & ~static_cast<uint32_t>(XML_DOC_FILE_MODES | XML_DOC_APPEND_FILE);
    return m_nDocFlags;
}

bool CXmlDocument::Load(const CXmlStringArg& path)
{
    if (InFileMode(XML_DOC_FILE_MODES))
        return false;
    uint32_t flags = FileFlags();
    bool read = ReadFileText(path, m_strDoc, &m_strResult, &flags, nullptr, m_edition);
    m_nDocFlags = flags;
    if (!read)
        m_strDoc.Empty();
    ParseDocument();
    return read && IsWellFormed();
}

bool CXmlDocument::Save(const CXmlStringArg& path)
{
    if (InFileMode(XML_DOC_FILE_MODES))
        return false;
    uint32_t flags = FileFlags();
    bool written = WriteFileText(path, m_strDoc, &m_strResult, &flags, nullptr, m_edition);
    m_nDocFlags = flags;
    return written;
}

CString CXmlDocument::FindDeclaredEncoding(const CXmlStringArg& text, XmlEdition edition)
{
    const wchar_t* chars = text.GetString();
    if (!chars || !*chars)
        return CString();
    uint32_t flags = XML_CURSOR_IGNORE_CASE;
    if (edition == XmlEdition::Update)
        flags |= XML_CURSOR_UPDATE_EDITION;
    CXmlTokenCursor cursor(chars, flags);
    XmlNodeToken token;
    bool seenStartTag = false;
    for (;;) {
        int type = cursor.ReadNode(token);
        if (type < 0)
            return CString();
        int next = cursor.m_index;
        if (type == XML_NODE_PI) {
            if (token.start == 0) {
                cursor.m_index = 2;
                if (cursor.NextToken() && cursor.TokenEquals(L"xml")) {
                    cursor.m_index = 2;
                    if (cursor.FindAttribute(L"encoding"))
                        return cursor.GetTokenText();
                }
                return CString();
            }
        } else if (type == XML_NODE_END_TAG) {
            cursor.m_index = token.start + 2;
            if (cursor.NextToken() && cursor.TokenEquals(L"head"))
                return CString();
        } else if (type == XML_NODE_ELEMENT) {
            cursor.m_index = token.start + 1;
            cursor.NextToken();
            if (!seenStartTag) {
                seenStartTag = true;
                if (!cursor.TokenEquals(L"html"))
                    return CString();
            } else if (cursor.TokenEquals(L"meta")) {
                cursor.m_index = token.start + 1;
                if (cursor.FindAttribute(L"http-equiv") && cursor.TokenEquals(L"Content-Type")) {
                    cursor.m_index = token.start + 1;
                    if (!cursor.FindAttribute(L"content"))
                        return CString();
                    // The tokens of the content value, e.g. text/html; charset=utf-8.
                    int valueEnd = cursor.m_tokenEnd;
                    CXmlTokenCursor value(chars, flags);
                    value.m_index = cursor.m_tokenStart;
                    int state = 0;  // 1 after "charset", 2 after "charset" "="
                    while (value.NextToken() && value.m_tokenStart <= valueEnd) {
                        if (state == 2)
                            return value.GetTokenText();
                        if (state == 1 && value.TokenEquals(L"="))
                            state = 2;
                        else
                            state = value.TokenEquals(L"charset") ? 1 : 0;
                    }
                    return CString();
                }
            }
        }
        cursor.m_index = next;
    }
}

CString CXmlDocument::DescribeResultText(const CString& result)
{
    CXmlDocument records(result);
    CString line;
    bool parseSentenceGiven = false;
    auto lengthText = [&records]() {
        CString encoding = records.GetAttribute(L"encoding");
        CString text = encoding.IsEmpty() ? CString() : encoding + L" ";
        return text + L"length " + records.GetAttribute(L"length");
    };
    while (records.FindElement()) {
        CString name = records.GetNodeName();
        CString sentence;
        bool parseRecord = true;
        if (name == L"root_has_sibling")
            sentence = L"root element has sibling";
        else if (name == L"no_root_element")
            sentence = L"no root element";
        else if (name == L"lone_end_tag")
            sentence = L"lone end tag '" + records.GetAttribute(L"tagname") + L"' at offset " +
                       records.GetAttribute(L"offset");
        else if (name == L"unended_start_tag")
            sentence = L"start tag '" + records.GetAttribute(L"tagname") + L"' at offset " +
                       records.GetAttribute(L"offset") + L" expecting end tag at offset " +
                       records.GetAttribute(L"offset2");
        else if (name == L"first_tag_syntax")
            sentence = L"tag syntax error at offset " + records.GetAttribute(L"offset") +
                       L" expecting tag name / ! or ?";
        else if (name == L"exclamation_tag_syntax")
            sentence = L"tag syntax error at offset " + records.GetAttribute(L"offset") +
                       L" expecting 'DOCTYPE' [ or -";
        else if (name == L"doctype_tag_syntax")
            sentence = L"tag syntax error at offset " + records.GetAttribute(L"offset") +
                       L" expecting markup declaration";
        else if (name == L"comment_tag_syntax")
            sentence = L"tag syntax error at offset " + records.GetAttribute(L"offset") +
                       L" expecting - to begin comment";
        else if (name == L"cdata_section_syntax")
            sentence = L"tag syntax error at offset " + records.GetAttribute(L"offset") + L" expecting 'CDATA'";
        else if (name == L"unterminated_tag_syntax")
            sentence = L"unterminated tag at offset " + records.GetAttribute(L"offset");
        else {
            parseRecord = false;
            if (name == L"file_error")
                sentence = records.GetAttribute(L"msg");
            else if (name == L"bom")
                sentence = L"BOM +";
            else if (name == L"read" || name == L"write")
                sentence = lengthText();
            else if (name == L"converted_to")
                sentence = L"to " + lengthText();
            else if (name == L"converted_from")
                sentence = lengthText() + L" to";
            else if (name == L"nulls_removed")
                sentence = L"removed " + records.GetAttribute(L"count") + L" nulls";
            else if (name == L"conversion_loss")
                sentence = L"(chars lost in conversion!)";
            else if (name == L"utf8_detection")
                sentence = L"(used UTF-8 detection)";
            else if (name == L"endian_swap")
                sentence = L"endian swap";
            else if (name == L"truncation_error")
                sentence = L"encoding " + records.GetAttribute(L"encoding") + L" adjustment error";
        }
        if (parseRecord) {
            if (parseSentenceGiven)
                continue;
            parseSentenceGiven = true;
        }
        if (sentence.IsEmpty())
            continue;
        if (!line.IsEmpty())
            line += L" ";
        line += sentence;
    }
    return line;
}
