// Key texts of hexadecimal digits, as the page key, the request key and the stand-in read them.
#include "framework/AfxHex.h"
#include "framework/CString.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AfxHex, DigitValuesOfBothCasesAndTheirNeighbours)
{
    const struct {
        wchar_t ch;
        int value;
    } cases[] = {{L'0', 0}, {L'9', 9},  {L'a', 10}, {L'f', 15}, {L'A', 10}, {L'F', 15}, {L'/', -1},
                 {L':', -1}, {L'@', -1}, {L'G', -1}, {L'`', -1}, {L'g', -1}, {L'\0', -1}, {L'\xFF10', -1}};
    for (const auto& c : cases)
        EXPECT_EQ(AfxHexDigitValue(c.ch), c.value) << static_cast<int>(c.ch);
}

TEST(AfxHex, BytesHighDigitFirstAndRefusalAtAnyNonDigit)
{
    const struct {
        const wchar_t* text;
        bool ok;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {L"00ff7A", true, {0x00, 0xFF, 0x7A}},
        {L"3c71e8", true, {0x3C, 0x71, 0xE8}},
        {L"0g0000", false, {}},
        {L"00000 ", false, {}},
        {L"-10000", false, {}},
    };
    for (const auto& c : cases) {
        unsigned char bytes[3] = {};
        ASSERT_EQ(AfxParseHexBytes(c.text, bytes, 3), c.ok) << CString(c.text).ToUtf8();
        if (c.ok) {
            EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 3), c.bytes);
        }
    }
    // Only the digits asked for are read.
    unsigned char one = 0;
    EXPECT_TRUE(AfxParseHexBytes(L"abzz", &one, 1));
    EXPECT_EQ(one, 0xAB);
}

}  // namespace
