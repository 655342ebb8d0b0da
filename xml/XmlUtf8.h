// The converter's own UTF-8 to UTF-16 step, in place of the platform's code-page conversion
// for that one pair. Stateless; it gives the units that the platform gives: every well-formed
// character as one unit or a surrogate pair, and every ill-formed sequence (the longest start
// of a well-formed one, or else one byte) as one U+FFFD. Overlong forms, encoded surrogates
// and values above U+10FFFF are ill-formed; a NUL byte is a character like any other.
#pragma once

// Units of length bytes, written to out when out is not null. -1 when out has fewer than the
// units needed in room (nothing beyond room is written).
int DecodeUtf8ToUtf16(const char* bytes, int length, wchar_t* out, int room);
