#include "xml/XmlNames.h"

unsigned HashName(const wchar_t* name, unsigned n)
{
    unsigned sum = 0;
    if (name) {
        for (; *name; ++name)
            sum += static_cast<unsigned short>(*name);
    }
    return n ? sum % n : 0;
}

int CompareNameChars(const wchar_t* a, const wchar_t* b, int count, bool ignoreCase)
{
    bool folding = ignoreCase;
    for (int i = 0; i < count; ++i) {
        int ca = static_cast<unsigned short>(a[i]);
        int cb = static_cast<unsigned short>(b[i]);
        if (ca == cb) {
            if (ca >= 128)
                folding = false;
            continue;
        }
        if (!folding)
            return ca - cb;
        if (ca >= 'a' && ca <= 'z')
            ca -= 'a' - 'A';
        if (cb >= 'a' && cb <= 'z')
            cb -= 'a' - 'A';
        if (ca != cb)
            return ca - cb;
    }
    return 0;
}
