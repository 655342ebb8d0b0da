#include "xml/XmlDocument.h"

#include "xml/XmlElementTable.h"
#include "xml/XmlTokenCursor.h"

namespace {

const int kResultLimit = 1000;

void AppendEscapedAttribute(CString& out, const wchar_t* value)
{
    for (; *value; ++value) {
        switch (*value) {
        case '<': out += L"&lt;"; break;
        case '&': out += L"&amp;"; break;
        case '>': out += L"&gt;"; break;
        case '"': out += L"&quot;"; break;
        case '\'': out += L"&apos;"; break;
        default: out += *value; break;
        }
    }
}

CString QuotedValue(const wchar_t* value)
{
    CString out(L'"');
    AppendEscapedAttribute(out, value);
    out += L'"';
    return out;
}

struct RecordAttribute {
    const wchar_t* name;
    const wchar_t* value;
};

// Decimal digits of number into digits (room for 12), NUL-terminated.
const wchar_t* DecimalText(int number, wchar_t* digits)
{
    wchar_t* p = digits + 11;
    *p = 0;
    unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (number < 0)
        *--p = L'-';
    return p;
}

// Sets one attribute of the record whose start tag begins at tagStart, as the attribute
// setter does: a found value is replaced, a new attribute goes where the scan stopped.
void SetRecordAttribute(CString& text, int tagStart, const RecordAttribute& attr, uint32_t flags)
{
    CXmlTokenCursor cursor(text.GetString(), flags);
    cursor.m_index = tagStart + 1;
    CString quoted = QuotedValue(attr.value);
    if (cursor.FindAttribute(attr.name)) {
        int from = cursor.m_tokenStart;
        int to = cursor.m_tokenEnd + 1;
        if (from == cursor.m_attrStart + cursor.m_attrLength) {
            // Found as a bare name.
            text.Insert(to, (L"=" + quoted).GetString());
            return;
        }
        if (cursor.m_flags & XML_CURSOR_QUOTED) {
            --from;
            ++to;
        }
        text = text.Left(from) + quoted + text.Mid(to);
        return;
    }
    CString insert(L" ");
    insert += attr.name;
    insert += L"=";
    insert += quoted;
    text.Insert(cursor.m_index, insert.GetString());
}

}  // namespace

void CXmlDocument::AddResultRecord(CString& result, const wchar_t* name, const wchar_t* value,
                                   uint32_t flags, int number, int number2)
{
    if (result.GetLength() >= kResultLimit || !name || !*name)
        return;

    RecordAttribute attrs[3];
    int count = 0;
    if (value) {
        const wchar_t* attrName = (flags & XML_RESULT_TYPE) ? L"type"
                                  : (flags & XML_RESULT_ENCODING) ? L"encoding"
                                  : (flags & XML_RESULT_MSG) ? L"msg"
                                                             : L"tagname";
        attrs[count++] = {attrName, value};
    }
    wchar_t digits[12];
    const wchar_t* num = DecimalText(number, digits);
    if (flags & XML_RESULT_N)
        attrs[count++] = {L"n", num};
    else if (flags & XML_RESULT_COUNT)
        attrs[count++] = {L"count", num};
    else if (flags & XML_RESULT_LENGTH)
        attrs[count++] = {L"length", num};
    else if (number != -1)
        attrs[count++] = {L"offset", num};
    wchar_t digits2[12];
    if (number2 != -1)
        attrs[count++] = {L"offset2", DecimalText(number2, digits2)};

    if (!(flags & XML_RESULT_UPDATE)) {
        // The value may lie in result itself: the record is made apart first.
        CString record(L"<");
        record += name;
        for (int i = 0; i < count; ++i) {
            record += L" ";
            record += attrs[i].name;
            record += L"=\"";
            AppendEscapedAttribute(record, attrs[i].value);
            record += L"\"";
        }
        record += L"/>";
        result += record;
        return;
    }

    // Update: the first record of that name takes the attributes.
    CXmlDocument records(result);
    if (!records.FindElement(name))
        return;
    XmlElementRecord rec;
    if (!records.GetElementRecord(records.GetCurrentIndex(), &rec))
        return;
    CString text = records.GetDocumentText();
    for (int i = 0; i < count; ++i)
        SetRecordAttribute(text, rec.start, attrs[i], records.GetDocFlags());
    result = text;
}

void CXmlDocument::AppendResultRecords(CString& result, const CString& records)
{
    if (result.GetLength() >= kResultLimit)
        return;
    result += records;
}
