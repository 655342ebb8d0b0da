#include "framework/AfxHex.h"

int AfxHexDigitValue(wchar_t ch)
{
    if (ch >= L'0' && ch <= L'9')
        return ch - L'0';
    if (ch >= L'a' && ch <= L'f')
        return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F')
        return ch - L'A' + 10;
    return -1;
}

bool AfxParseHexBytes(const wchar_t* text, unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const int high = AfxHexDigitValue(text[2 * i]);
        const int low = AfxHexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}
