// Name functions shared by the whole XML document module.
#pragma once

// Sum of the name's 16-bit units up to its NUL, modulo n.
unsigned HashName(const wchar_t* name, unsigned n);

// 0 when the first count units of a and b agree, else the difference of the first pair that
// differs. With ignoreCase, 'a'..'z' fold to 'A'..'Z' until a unit of 128 or above has been
// matched; from then on the comparison is exact. Does not stop at a NUL.
int CompareNameChars(const wchar_t* a, const wchar_t* b, int count, bool ignoreCase);
