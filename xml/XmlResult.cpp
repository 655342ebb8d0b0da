#include "xml/XmlResult.h"

#include <cwchar>

void ReplaceStringRange(CString& text, int index, int removeCount, const CXmlStringArg& insert)
{
    int length = text.GetLength();
    if (index < 0)
        index = 0;
    if (index > length)
        index = length;
    if (removeCount < 0)
        removeCount = 0;
    if (removeCount > length - index)
        removeCount = length - index;
    // The insert may point into the text itself.
    CString inserted(insert.GetString());
    int insertLength = inserted.GetLength();
    int newLength = length + insertLength - removeCount;
    int tail = length - index - removeCount;
    wchar_t* buffer = text.GetBuffer(newLength > length ? newLength : length);
    if (removeCount != insertLength && tail > 0)
        wmemmove(buffer + index + insertLength, buffer + index + removeCount, static_cast<size_t>(tail));
    if (insertLength > 0)
        wmemcpy(buffer + index, inserted.GetString(), static_cast<size_t>(insertLength));
    text.ReleaseBuffer(newLength);
}

CString FormatDecimal(int value)
{
    CString text;
    text.Format(L"%d", value);
    return text;
}
