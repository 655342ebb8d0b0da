// The check every editing test applies: the edited document's element index must agree with
// the tree that a fresh parse of its text gives.
#pragma once

#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

// compareLevels false: for texts whose first parse passed children of an unended element up,
// which keep the deeper level they were read with.
::testing::AssertionResult IndexMatchesFreshParse(const CXmlDocument& doc, bool compareLevels = true);

// "\r\n" written as '|' in the test tables.
CString Lines(const wchar_t* text);
std::string Narrow(const CString& text);
