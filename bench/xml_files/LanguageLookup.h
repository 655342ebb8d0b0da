// The language-text lookup of the control beside pugixml, tinyxml2 and a bare file read.
#pragma once

#include "framework/CString.h"

// Writes the four language files into dir, prints the table and the steps of one lookup of
// each file, and removes the files. False when a lookup gave a wrong text.
bool RunLanguageLookupTable(const CString& dir);
