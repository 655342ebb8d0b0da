// Small string functions of the XML document module.
#pragma once

#include "framework/CString.h"
#include "xml/XmlDocument.h"

// Replaces removeCount characters at index by insert (which may be empty or null).
void ReplaceStringRange(CString& text, int index, int removeCount, const CXmlStringArg& insert);
// Decimal text of value.
CString FormatDecimal(int value);
