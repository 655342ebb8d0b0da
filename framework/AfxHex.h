// Hexadecimal text: digit values and the bytes of keys written as hexadecimal digits.
#pragma once

// The value of one hexadecimal digit of either case, or -1.
int AfxHexDigitValue(wchar_t ch);

// Reads count bytes, high digit first, from the 2 * count characters at text (the caller has
// checked that they are there). FALSE at the first character that is not a hexadecimal digit;
// bytes may then hold part of the value.
bool AfxParseHexBytes(const wchar_t* text, unsigned char* bytes, int count);
