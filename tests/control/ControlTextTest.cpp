// The control's text helpers: the parameter string, the language file lookup, the formatting of
// status patterns and the retry of unremoved channels.
#include "control/KVXText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Show(const CInitText& text)
{
    return text.present ? "[" + text.value + "]" : "(absent)";
}

TEST(InitParamsTest, FullStringGivesEveryValue)
{
    CInitParams p = ParseInitParams(
        L"address_server_ip=10.1.2.3&server_port=8800&username=bob&userpwd=s=cret&cache_path=D:/cache"
        L"&http_port=9123&delay_percent=35&upgrade_server=up.example&key=K1&appid=app7");
    EXPECT_EQ(Show(p.addressServerIp), "[10.1.2.3]");
    EXPECT_EQ(p.serverPort, 8800);
    EXPECT_EQ(Show(p.userName), "[bob]");
    EXPECT_EQ(Show(p.userPwd), "[s=cret]");  // cut at the first '=' only
    EXPECT_EQ(Show(p.cachePath), "[D:/cache]");
    EXPECT_TRUE(p.hasHttpPort);
    EXPECT_EQ(p.httpPort, 9123);
    EXPECT_EQ(p.delayPercent, 35);
    EXPECT_EQ(Show(p.upgradeServer), "[up.example]");
    EXPECT_EQ(Show(p.key), "[K1]");
    EXPECT_EQ(Show(p.appId), "[app7]");
}

TEST(InitParamsTest, MissingEmptyAndOddPairs)
{
    struct Case {
        const char* text;
        const char* cachePath;
        const char* key;
        int httpPort;
        bool hasHttpPort;
        int delay;
    };
    const Case cases[] = {
        {"", "(absent)", "(absent)", 0, false, 0},
        {"&&&", "(absent)", "(absent)", 0, false, 0},
        {"&key=a&&cache_path=x&", "[x]", "[a]", 0, false, 0},
        {"cache_path", "[]", "(absent)", 0, false, 0},
        {"cache_path=&key", "[]", "[]", 0, false, 0},
        {"Key=a&CACHE_PATH=b", "(absent)", "(absent)", 0, false, 0},  // keys are exact
        {"http_port=  -42x&delay_percent=+7", "(absent)", "(absent)", -42, true, 7},
        {"http_port=abc&delay_percent=", "(absent)", "(absent)", 0, true, 0},
        {"http_port", "(absent)", "(absent)", 0, true, 0},
        {"=v&unknown=1&key=k", "(absent)", "[k]", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CInitParams p = ParseInitParams(std::string(c.text));
        EXPECT_EQ(Show(p.cachePath), c.cachePath);
        EXPECT_EQ(Show(p.key), c.key);
        EXPECT_EQ(p.httpPort, c.httpPort);
        EXPECT_EQ(p.hasHttpPort, c.hasHttpPort);
        EXPECT_EQ(p.delayPercent, c.delay);
    }
}

TEST(InitParamsTest, PairsBeyondTheLimitAreIgnoredWhole)
{
    const std::string atLimit = "key=" + std::string(INIT_PAIR_MAX - 4, 'a');
    const std::string overLimit = "appid=" + std::string(INIT_PAIR_MAX - 5, 'b');
    ASSERT_EQ(atLimit.size(), INIT_PAIR_MAX);
    ASSERT_EQ(overLimit.size(), INIT_PAIR_MAX + 1);
    CInitParams p = ParseInitParams(atLimit + "&" + overLimit + "&username=u&cache_path=" + std::string(50000, 'c'));
    EXPECT_EQ(p.key.value.size(), INIT_PAIR_MAX - 4);
    EXPECT_FALSE(p.appId.present);
    EXPECT_EQ(Show(p.userName), "[u]");
    EXPECT_FALSE(p.cachePath.present);
}

TEST(InitParamsTest, WideTextGoesThroughTheAnsiCodePage)
{
    CInitParams p = ParseInitParams(L"username=\u00e9t\u00e9&key=k");
    std::string expected;
    const wchar_t wide[] = L"\u00e9t\u00e9";
    char ansi[16] = {};
    int n = WideCharToMultiByte(CP_ACP, 0, wide, 3, ansi, sizeof ansi, nullptr, nullptr);
    expected.assign(ansi, static_cast<size_t>(n));
    EXPECT_EQ(p.userName.value, expected);
    EXPECT_EQ(Show(p.key), "[k]");
}

std::string Utf16(const std::wstring& text, bool bigEndian, bool bom)
{
    std::string out;
    if (bom)
        out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t c : text) {
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>((c >> 8) & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(LanguageTextTest, RootOfAnyNameAndEveryEncoding)
{
    kvxtest::TempDir dir;
    const std::wstring doc =
        L"<STRINGS>\r\n <MENUE_DEFAULT>Keep \u6bd4\u4f8b</MENUE_DEFAULT>\r\n"
        L" <MENUE_STRETCH>Stretch &amp; fill</MENUE_STRETCH>\r\n <inner><STATUS_CHANNEL_STOP>deep</STATUS_CHANNEL_STOP></inner>\r\n</STRINGS>\r\n";
    const CString wideDoc(doc.c_str());
    struct Case {
        const wchar_t* name;
        std::string bytes;
    };
    const Case cases[] = {
        {L"utf8.xml", wideDoc.ToUtf8()},
        {L"utf8bom.xml", "\xEF\xBB\xBF" + wideDoc.ToUtf8()},
        {L"utf16le.xml", Utf16(doc, false, true)},
        {L"utf16be.xml", Utf16(doc, true, true)},
        {L"utf8decl.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + wideDoc.ToUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.name).ToAnsi());
        ASSERT_TRUE(kvxtest::WriteFileBytes(dir / c.name, c.bytes));
        EXPECT_EQ(ReadLanguageText(dir / c.name, L"MENUE_DEFAULT"), CString(L"Keep \u6bd4\u4f8b"));
        EXPECT_EQ(ReadLanguageText(dir / c.name, L"MENUE_STRETCH"), CString(L"Stretch & fill"));
        // Only children of the first element count; names are exact.
        EXPECT_EQ(ReadLanguageText(dir / c.name, L"STATUS_CHANNEL_STOP"), CString());
        EXPECT_EQ(ReadLanguageText(dir / c.name, L"menue_default"), CString());
        EXPECT_EQ(ReadLanguageText(dir / c.name, L"STRINGS"), CString());
    }
}

TEST(LanguageTextTest, MissingFileOrKeyGivesEmpty)
{
    kvxtest::TempDir dir;
    EXPECT_EQ(ReadLanguageText(dir / L"none.xml", L"MENUE_DEFAULT"), CString());
    EXPECT_EQ(ReadLanguageText(CString(), L"MENUE_DEFAULT"), CString());
    ASSERT_TRUE(kvxtest::WriteFileBytes(dir / L"l.xml", "<LANGUAGE><A>a</A></LANGUAGE>"));
    EXPECT_EQ(ReadLanguageText(dir / L"l.xml", L"A"), CString(L"a"));
    EXPECT_EQ(ReadLanguageText(dir / L"l.xml", L"B"), CString());
    ASSERT_TRUE(kvxtest::WriteFileBytes(dir / L"empty.xml", ""));
    EXPECT_EQ(ReadLanguageText(dir / L"empty.xml", L"A"), CString());
    // The file is read anew for every lookup.
    ASSERT_TRUE(kvxtest::WriteFileBytes(dir / L"l.xml", "<LANGUAGE><A>changed</A></LANGUAGE>"));
    EXPECT_EQ(ReadLanguageText(dir / L"l.xml", L"A"), CString(L"changed"));
}

TEST(RetryRemovalsTest, Table)
{
    struct Case {
        std::vector<unsigned long long> before;
        std::vector<unsigned long long> succeeding;
        std::vector<unsigned long long> after;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{1, 2, 3}, {}, {1, 2, 3}},
        {{1, 2, 3}, {1, 2, 3}, {}},
        {{1, 2, 3, 4}, {2, 4}, {1, 3}},
        {{5, 5, 6}, {5}, {6}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned long long> channels = c.before;
        std::vector<unsigned long long> asked;
        RetryRemovals(channels, [&](unsigned long long channel) {
            asked.push_back(channel);
            for (unsigned long long ok : c.succeeding)
                if (ok == channel)
                    return 0;
            return -1;
        });
        EXPECT_EQ(asked, c.before);  // every entry once, from the start
        EXPECT_EQ(channels, c.after);
    }
}

TEST(StatusFormatTest, FittingPatternsAreFormattedOthersShownAsTheyStand)
{
    EXPECT_EQ(FormatInt(L"Init failed (%d)", -1), CString(L"Init failed (-1)"));
    EXPECT_EQ(FormatInt(L"Init failed %s", -1), CString(L"Init failed %s"));
    EXPECT_EQ(FormatInt(L"100%% (%+04d)", 7), CString(L"100% (+007)"));
    EXPECT_EQ(FormatTextInt(L"Playing %s, %d KB/s", L"CCTV \u7efc\u5408", 120),
              CString(L"Playing CCTV \u7efc\u5408, 120 KB/s"));
    EXPECT_EQ(FormatTextInt(L"%s%n%s", L"x", 1), CString(L"%s%n%s"));
    EXPECT_EQ(FormatTextInt(L"%1$s %2$d", L"x", 1), CString(L"%1$s %2$d"));
    EXPECT_EQ(FormatTextInt(L"%s %d %s", L"x", 1), CString(L"%s %d %s"));
    EXPECT_EQ(FormatDoubleInt(L"Buffering %.1f%% at %d", 42.5, 300), CString(L"Buffering 42.5% at 300"));
    EXPECT_EQ(FormatDoubleInt(L"Buffering %*d", 42.25, 300), CString(L"Buffering %*d"));
    EXPECT_EQ(FormatDoubleInt(CString(), 1.0, 1), CString());
}

TEST(StatusFormatTest, PatternsAskingForTooLongATextAreShownAsTheyStand)
{
    const CString atBound = FormatInt(L"%1024d", 5);
    EXPECT_EQ(atBound.GetLength(), STATUS_TEXT_MAX);
    EXPECT_EQ(atBound.Right(2), CString(L" 5"));
    EXPECT_EQ(FormatInt(L"failed %1017d", 5).GetLength(), STATUS_TEXT_MAX);
    EXPECT_EQ(FormatInt(L"%.20d", 5), CString(L"00000000000000000005"));
    const wchar_t* const refused[] = {L"failed %999999999d", L"%1025d", L"failed %1018d", L"%.23d"};
    for (const wchar_t* pattern : refused)
        EXPECT_EQ(FormatInt(pattern, 5), CString(pattern));
    EXPECT_EQ(FormatTextInt(L"%600s at %600d", L"CCTV", 120), CString(L"%600s at %600d"));
    EXPECT_EQ(FormatDoubleInt(L"%.2000f%% at %d", 42.5, 300), CString(L"%.2000f%% at %d"));
}

TEST(RemoveEngineChannelTest, StopsWithFailingAndSucceedingRemovals)
{
    std::vector<unsigned long long> unremoved;
    std::vector<unsigned long long> asked;
    std::vector<unsigned long long> working;
    auto remove = [&](unsigned long long channel) {
        asked.push_back(channel);
        for (unsigned long long ok : working)
            if (ok == channel)
                return 0;
        return -1;
    };
    RemoveEngineChannel(0, unremoved, remove);
    EXPECT_TRUE(asked.empty());
    // Three failing stops: each retries the earlier ones, then joins them.
    RemoveEngineChannel(11, unremoved, remove);
    RemoveEngineChannel(12, unremoved, remove);
    RemoveEngineChannel(13, unremoved, remove);
    EXPECT_EQ(unremoved, (std::vector<unsigned long long>{11, 12, 13}));
    EXPECT_EQ(asked, (std::vector<unsigned long long>{11, 12, 11, 13, 11, 12}));
    // A successful removal leaves the list as it is.
    working = {14};
    asked.clear();
    RemoveEngineChannel(14, unremoved, remove);
    EXPECT_EQ(asked, (std::vector<unsigned long long>{14}));
    EXPECT_EQ(unremoved.size(), 3u);
    // A failing stop whose retries succeed empties the list before the channel joins it.
    working = {11, 12, 13};
    asked.clear();
    RemoveEngineChannel(15, unremoved, remove);
    EXPECT_EQ(asked, (std::vector<unsigned long long>{15, 11, 12, 13}));
    EXPECT_EQ(unremoved, (std::vector<unsigned long long>{15}));
}

}  // namespace
