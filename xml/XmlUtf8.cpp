#include "xml/XmlUtf8.h"

#include "xml/XmlScanCode.h"

#include <cstdint>
#include <cstring>

namespace {

const wchar_t kReplacement = 0xFFFD;

// The character that starts at p (p < end, *p >= 0x80): its code point, or -1 for an
// ill-formed sequence. p moves past the bytes taken. A lead byte whose sequence would run past
// the end takes every byte to the end. Otherwise the bytes are taken while they continue the
// sequence; the second byte is taken before the test for overlong forms, encoded surrogates
// and values past U+10FFFF, so such a start is one ill-formed sequence of two bytes.
inline int DecodeMultiByte(const unsigned char*& p, const unsigned char* end)
{
    const unsigned b0 = p[0];
    if (b0 < 0xC2 || b0 > 0xF4) {
        ++p;
        return -1;
    }
    const int more = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
    if (end - p <= more) {
        p = end;
        return -1;
    }
    if ((p[1] ^ 0x80u) >= 0x40) {
        ++p;
        return -1;
    }
    if (more == 1) {
        const int cp = static_cast<int>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
        return cp;
    }
    if (more == 2) {
        const unsigned high = ((b0 & 0x0F) << 6) | (p[1] & 0x3F);
        if (high < 0x20 || (high >= 0x360 && high < 0x380) || (p[2] ^ 0x80u) >= 0x40) {
            p += 2;
            return -1;
        }
        const int cp = static_cast<int>((high << 6) | (p[2] & 0x3F));
        p += 3;
        return cp;
    }
    const unsigned high = ((b0 & 0x07) << 6) | (p[1] & 0x3F);
    if (high < 0x10 || high >= 0x110 || (p[2] ^ 0x80u) >= 0x40) {
        p += 2;
        return -1;
    }
    if ((p[3] ^ 0x80u) >= 0x40) {
        p += 3;
        return -1;
    }
    const int cp = static_cast<int>((high << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
    p += 4;
    return cp;
}

// Length of the run of ASCII bytes from p, looked at a block at a time; it stops at the first
// block that holds a byte from 0x80 up (so it may stop short of that byte).
inline const unsigned char* SkipAsciiBlocks(const unsigned char* p, const unsigned char* stop)
{
#if KVX_XML_SSE2
    while (stop - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(v))
            break;
        p += 16;
    }
#else
    while (stop - p >= 8) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        if ((a | b) & 0x80808080u)
            break;
        p += 8;
    }
#endif
    return p;
}

// The units of the characters from p up to end.
int CountUnits(const unsigned char* p, const unsigned char* end)
{
    int count = 0;
    while (p < end) {
        const unsigned char* ascii = SkipAsciiBlocks(p, end);
        count += static_cast<int>(ascii - p);
        p = ascii;
        while (p < end && *p < 0x80) {
            ++p;
            ++count;
        }
        if (p >= end)
            break;
        count += DecodeMultiByte(p, end) >= 0x10000 ? 2 : 1;
    }
    return count;
}

// Writes the units of the characters from p up to end to out; -1 when room is short.
int DecodeUnits(const unsigned char* p, const unsigned char* end, wchar_t* out, int room)
{
    wchar_t* o = out;
    wchar_t* const oend = out + (room > 0 ? room : 0);
    while (p < end) {
        // ASCII blocks widened whole while the output has room for a whole block.
#if KVX_XML_SSE2
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16 && oend - o >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            const int mask = _mm_movemask_epi8(v);
            if (mask) {
                // The units past the ASCII start are written again below.
                const int ascii = __builtin_ctz(static_cast<unsigned>(mask));
                p += ascii;
                o += ascii;
                break;
            }
            p += 16;
            o += 16;
        }
#else
        while (end - p >= 8 && oend - o >= 8) {
            uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + 4, 4);
            if ((a | b) & 0x80808080u)
                break;
            for (int k = 0; k < 8; ++k)
                o[k] = static_cast<wchar_t>(p[k]);
            p += 8;
            o += 8;
        }
#endif
        if (p >= end)
            break;
        const unsigned b0 = *p;
        if (b0 < 0x80) {
            if (o >= oend)
                return -1;
            *o++ = static_cast<wchar_t>(b0);
            ++p;
            continue;
        }
        // A run of characters of several bytes (CJK text, say) without going back to the
        // ASCII blocks between them.
        do {
            // Three bytes led by E1..EC or EE..EF with two continuation bytes are always well
            // formed (no overlong form, no surrogate): taken without DecodeMultiByte's tests.
            const unsigned lead = *p;
            if (lead - 0xE1u <= 0xEFu - 0xE1u && lead != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                (p[2] & 0xC0) == 0x80) {
                if (o >= oend)
                    return -1;
                *o++ = static_cast<wchar_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
                p += 3;
                continue;
            }
            const int cp = DecodeMultiByte(p, end);
            if (cp >= 0x10000) {
                if (oend - o < 2)
                    return -1;
                const unsigned v = static_cast<unsigned>(cp) - 0x10000;
                o[0] = static_cast<wchar_t>(0xD800 | (v >> 10));
                o[1] = static_cast<wchar_t>(0xDC00 | (v & 0x3FF));
                o += 2;
            } else {
                if (o >= oend)
                    return -1;
                *o++ = cp < 0 ? kReplacement : static_cast<wchar_t>(cp);
            }
        } while (p < end && *p >= 0x80);
    }
    return static_cast<int>(o - out);
}

}  // namespace

int DecodeUtf8ToUtf16(const char* bytes, int length, wchar_t* out, int room)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = p + (length > 0 ? length : 0);
    return out ? DecodeUnits(p, end, out, room) : CountUnits(p, end);
}
