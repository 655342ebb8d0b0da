// The converter's own UTF-8 to UTF-16 step, in place of the platform's code-page conversion
// for that one pair. Stateless; it gives the units that the platform gives: every well-formed
// character as one unit or a surrogate pair, and every ill-formed sequence (the longest start
// of a well-formed one, or else one byte) as one U+FFFD. Overlong forms, encoded surrogates
// and values above U+10FFFF are ill-formed; a NUL byte is a character like any other.
#pragma once

// Units of length bytes, written to out when out is not null. -1 when out has fewer than the
// units needed in room (nothing beyond room is written).
int DecodeUtf8ToUtf16(const char* bytes, int length, wchar_t* out, int room);

// A long run converts in pieces side by side, one thread each. Every piece starts at a byte
// that continues no sequence, so each converts alone to exactly the units the whole run gives
// there. Measuring makes the plan; converting along it needs the run it was made of.
constexpr int kUtf8PieceBytes = 1 << 20;  // the least a piece of its own is worth

struct Utf8Pieces {
    static const int kMax = 8;
    int count = 0;  // 0 until measured
    int length = 0;
    int start[kMax + 1] = {};
    int units[kMax] = {};
};

// Pieces worth making for a run of length bytes on this machine: one for each whole
// kUtf8PieceBytes, at most one a processor and kMax.
int Utf8PieceCount(int length);
// Splits the run into up to pieceCount pieces, counts each piece's units into pieces and
// gives their sum.
int MeasureUtf8Pieces(const char* bytes, int length, int pieceCount, Utf8Pieces& pieces);
// Converts the measured run into out; -1 (nothing written) when room is short of the sum.
int DecodeUtf8Pieces(const char* bytes, const Utf8Pieces& pieces, wchar_t* out, int room);
