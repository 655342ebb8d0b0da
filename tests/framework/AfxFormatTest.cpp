// Checked formatting of outside patterns: which patterns fit which values, and what is shown.
#include "framework/AfxFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The bound of the table; the bounds that count are their users'.
const int kMax = 1024;

TEST(AfxFormat, FitsTable)
{
    using A = AfxFormatKind;
    struct Case {
        const wchar_t* pattern;
        std::vector<A> args;
        bool fits;
    };
    const Case cases[] = {
        {L"Playing %s at %d KB/s", {A::WideString, A::Int}, true},
        {L"%ls %5d%%", {A::WideString, A::Int}, true},
        {L"Buffering %.1f%% %d", {A::Double, A::Int}, true},
        {L"%-08.3f|%+d", {A::Double, A::Int}, true},
        {L"Init error %d", {A::Int}, true},
        {L"100%% no args", {}, true},
        {L"Init error", {A::Int}, false},             // too few conversions
        {L"%d %d", {A::Int}, false},                  // too many
        {L"%s%n%s", {A::WideString, A::Int}, false},  // %n
        {L"%*d", {A::Int}, false},
        {L"%.*f %d", {A::Double, A::Int}, false},
        {L"%1$s %2$d", {A::WideString, A::Int}, false},
        {L"%d %s", {A::WideString, A::Int}, false},   // order
        {L"%s %s", {A::WideString, A::Int}, false},   // type
        {L"%f", {A::Int}, false},
        {L"%hs %d", {A::WideString, A::Int}, false},  // narrow string
        {L"%lld", {A::Int}, false},
        {L"%I64d", {A::Int}, false},
        {L"%Lf %d", {A::Double, A::Int}, false},
        {L"%c", {A::Int}, false},
        {L"%p", {A::Int}, false},
        {L"%d %", {A::Int}, false},                   // lone '%' at the end
        {L"", {A::Int}, false},
        // What the pattern asks for: its own characters and each conversion's width or precision.
        {L"%1023d", {A::Int}, true},
        {L"%1024d", {A::Int}, true},
        {L"%1025d", {A::Int}, false},
        {L"%999999999d", {A::Int}, false},
        {L"%4294967297d", {A::Int}, false},           // would wrap round to 1 in 32 bits
        {L"%.20d", {A::Int}, true},
        {L"%.21ld", {A::Int}, false},                 // past what the run-time's integer room takes
        {L"%.1024d", {A::Int}, false},
        {L"%.1024f", {A::Double}, true},
        {L"%.1025f", {A::Double}, false},
        {L"%-01024.1023f%d", {A::Double, A::Int}, true},
        {L"%1000.1025f%d", {A::Double, A::Int}, false},
        {L"%1023.1f %d", {A::Double, A::Int}, true},  // with the space: 1024
        {L"%1024.1f %d", {A::Double, A::Int}, false},
        {L"%.2000ls%d", {A::WideString, A::Int}, false},
        {L"%512s%512d", {A::WideString, A::Int}, true},
        {L"%512s%513d", {A::WideString, A::Int}, false},
        {L"%600s and %600d", {A::WideString, A::Int}, false},
        {L"%.700f%700d", {A::Double, A::Int}, false},
        {L"x%1023d", {A::Int}, true},
        {L"xy%1023d", {A::Int}, false},
        {L"%1023d%%", {A::Int}, true},
        {L"%1024d%%", {A::Int}, false},
        {L"%*s %d", {A::WideString, A::Int}, false},
        {L"%.*s %d", {A::WideString, A::Int}, false},
        {L"%1024*d", {A::Int}, false},
        {L"%*.*f %d", {A::Double, A::Int}, false},
        // Unsigned values take the integer conversions as ints do, and nothing else.
        {L"%u KB/s", {A::Unsigned}, true},
        {L"%d %x %o", {A::Unsigned, A::Int, A::Unsigned}, true},
        {L"%s", {A::Unsigned}, false},
        {L"%f", {A::Unsigned}, false},
        {L"%llu", {A::Unsigned}, false},
        {L"%.21u", {A::Unsigned}, false},
        {L"%d", {A::WideString}, false},
        {L"%s", {A::Int}, false},
        {L"%s%s", {A::WideString}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CString(c.pattern).ToAnsi());
        bool fits = false;
        switch (c.args.size()) {
        case 0: fits = AfxFormatFits(c.pattern, {}, kMax); break;
        case 1: fits = AfxFormatFits(c.pattern, {c.args[0]}, kMax); break;
        case 2: fits = AfxFormatFits(c.pattern, {c.args[0], c.args[1]}, kMax); break;
        default: fits = AfxFormatFits(c.pattern, {c.args[0], c.args[1], c.args[2]}, kMax); break;
        }
        EXPECT_EQ(fits, c.fits);
    }
    EXPECT_FALSE(AfxFormatFits(nullptr, {}, kMax));
}

TEST(AfxFormat, TheBoundIsTheCallers)
{
    using A = AfxFormatKind;
    EXPECT_TRUE(AfxFormatFits(L"ab%8d", {A::Int}, 10));
    EXPECT_FALSE(AfxFormatFits(L"abc%8d", {A::Int}, 10));
    EXPECT_FALSE(AfxFormatFits(L"12345678901", {}, 10));
    EXPECT_TRUE(AfxFormatFits(L"%100000s", {A::WideString}, INT_MAX));
    // Digits past any bound do not wrap round, however large the bound.
    EXPECT_FALSE(AfxFormatFits(L"%99999999999999999999d", {A::Int}, INT_MAX));
    EXPECT_FALSE(AfxFormatFits(L"%18446744073709551617s", {A::WideString}, INT_MAX));
}

TEST(AfxFormat, FittingPatternsFormattedWithTheirValuesOthersShownAsTheyStand)
{
    const struct {
        CString got;
        const wchar_t* want;
    } cases[] = {
        {AfxFormatChecked(L"Playing %s, %d KB/s", kMax, {CString(L"CCTV \u7efc\u5408"), 120}),
         L"Playing CCTV \u7efc\u5408, 120 KB/s"},
        {AfxFormatChecked(L"%-6s|%6.2s|%ls", kMax, {L"ab", L"xyz", L"w"}), L"ab    |    xy|w"},
        {AfxFormatChecked(L"100%% (%+04d) %x %X %o %i", kMax, {7, 255, 255, 8, -3}), L"100% (+007) ff FF 10 -3"},
        {AfxFormatChecked(L"%u KB/s", kMax, {4294967295u}), L"4294967295 KB/s"},
        {AfxFormatChecked(L"%d", kMax, {4294967295u}), L"-1"},
        {AfxFormatChecked(L"%.20d", kMax, {5}), L"00000000000000000005"},
        {AfxFormatChecked(L"%.1f%% %g %G", kMax, {42.5, 0.5, 0.0001}), L"42.5% 0.5 0.0001"},
        {AfxFormatChecked(L"%%%%", kMax, {}), L"%%"},
        {AfxFormatChecked(L"no conversion", kMax, {}), L"no conversion"},
        // Unfit: the pattern's own text, "%%" and all.
        {AfxFormatChecked(L"%d%%", kMax, {L"text"}), L"%d%%"},
        {AfxFormatChecked(L"%s%s", kMax, {L"one"}), L"%s%s"},
        {AfxFormatChecked(L"%s%n", kMax, {L"one"}), L"%s%n"},
        {AfxFormatChecked(L"%*s", kMax, {L"one"}), L"%*s"},
        {AfxFormatChecked(L"%999999999d", kMax, {1}), L"%999999999d"},
        {AfxFormatChecked(L"%I64d %p %llx", kMax, {1, 2, 3}), L"%I64d %p %llx"},
        {AfxFormatChecked(L"no conversion", kMax, {1}), L"no conversion"},
        {AfxFormatChecked(L"", kMax, {1}), L""},
        {AfxFormatChecked(nullptr, kMax, {1}), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, CString(c.want));
    // A string value of any length: the bound is on what the pattern asks for.
    const CString longName(L'n', 5000);
    EXPECT_EQ(AfxFormatChecked(L"[%s]", kMax, {longName}), L"[" + longName + L"]");
    std::wstring manyStrings;
    for (int i = 0; i < 100000; ++i)
        manyStrings += L"%s";
    EXPECT_EQ(AfxFormatChecked(manyStrings.c_str(), INT_MAX, {L"x"}), CString(manyStrings));
}

}  // namespace
