/*
 * Checks the reader of Steam's text format by turning what it read into one line of text and
 * comparing that with the expected line. A table of texts is read once with Linux names and once
 * with Windows names, so platform conditions can be tested on either system. A text that breaks
 * the format must still yield the pairs before the break through read(), while parse() must refuse
 * it. Separate tests cover lookup by key and the platform names used when a caller passes none.
 */
#include "steam/vdf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The names that count as true in a condition, written without the dollar sign. WIN32 is in both
// lists, so [$WIN32] holds in both readings and [!$WIN32] in neither.
constexpr std::string_view kLinuxNames[] = { "LINUX", "POSIX", "WIN32" };
constexpr std::string_view kWindowsNames[] = { "WIN32", "WINDOWS" };

// The pairs as one line: key=value; for a text, key{…} for a section.
std::string flat(const std::vector<steam::vdf::Pair> &pairs)
{
    // Sections are written by recursion and get no semicolon after their brace: a section s
    // holding c with value d becomes s{c=d;}. Nothing is escaped, so braces or semicolons inside a
    // value appear as they are.
    std::string text;
    for (const auto &pair : pairs)
        text += pair.is_section ? pair.key + "{" + flat(pair.section) + "}" : pair.key + "=" + pair.value + ";";
    return text;
}

// Builds sections one inside another, the innermost empty: a depth of 2 gives "k"{"k"{}}.
std::string nested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "\"k\"{";
    return text + std::string(depth, '}');
}

// One text with its expected reading on both platforms. The whole flag is shared, because a
// condition may change which pairs are kept but not whether the text is well formed.
struct FormCase {
    const char *name;
    std::string text;
    // What a Linux and a Windows build read: all of it, or what came before the break.
    std::string linux_reads;
    std::string windows_reads;
    bool whole = true;
};

// GoogleTest finds this by argument type and prints the case's name in its messages; without it,
// it would print the struct's raw bytes.
void PrintTo(const FormCase &c, std::ostream *out)
{
    *out << c.name;
}

class Forms : public testing::TestWithParam<FormCase>
{
};

TEST_P(Forms, ReadAsSteamReadsThem)
{
    const FormCase &c = GetParam();
    // The two readings differ only in the names given, so a difference in pairs comes from
    // conditions. With [$LINUX || $WINDOWS && $OSX], Linux keeps the pair because && is grouped
    // first; Windows drops it because both sides of || are false.
    const auto on_linux = steam::vdf::read(c.text, kLinuxNames);
    const auto on_windows = steam::vdf::read(c.text, kWindowsNames);
    EXPECT_EQ(flat(on_linux.pairs), c.linux_reads);
    EXPECT_EQ(flat(on_windows.pairs), c.windows_reads);
    EXPECT_EQ(on_linux.whole, c.whole);
    EXPECT_EQ(on_windows.whole, c.whole);
    // parse() takes only a whole text.
    EXPECT_EQ(steam::vdf::parse(c.text, kLinuxNames).has_value(), c.whole);
}

FormCase same(const char *name, std::string text, std::string reads)
{
    // The expected line is copied into both platform fields, so this helper suits texts whose
    // conditions come out alike on both.
    return { name, std::move(text), reads, reads, true };
}

// A text that breaks the format: `kept` is what comes before the break.
FormCase broken(const char *name, std::string text, std::string kept)
{
    return { name, std::move(text), kept, kept, false };
}

// In "LostQuote", the value of b runs to the next quote and becomes "2 } ". Then c is read as a
// bare key, the space between two quotes is its value, 3 is the next key, and the last quote is
// not closed. Cases with a zero byte need the s suffix: a plain literal converted to std::string
// would end at that byte.
const FormCase kForms[] = {
    same("Quoted", "\"a\"\t\t\"b\"\n\"s\"\n{\n\t\"c\"\t\t\"d\"\n}\n", "a=b;s{c=d;}"),
    same("Bare", "AppState { StateFlags 1026 name Hra }", "AppState{StateFlags=1026;name=Hra;}"),
    same("BareAgainstQuotesAndBraces", "a\"b\" c{d\"e\"}", "a=b;c{d=e;}"),
    same("EmptyText", "", ""),
    same("EmptyValueAndSection", "\"a\" \"\" \"s\" {}", "a=;s{}"),
    same("ByteOrderMark", "\xEF\xBB\xBF\"a\" \"b\"", "a=b;"),
    same("EscapedBackslashes", R"("path" "D:\\SteamLibrary")", R"(path=D:\SteamLibrary;)"),
    same("UncPath", R"("path" "\\\\nas\\hry\\Steam")", R"(path=\\nas\hry\Steam;)"),
    same("QuoteAndBackslashInLinuxFolder", R"("path" "/home/jana/Hry \"Steam\" a\\b")",
        R"(path=/home/jana/Hry "Steam" a\b;)"),
    same("LineEndAndTab", R"("a" "1\n2\t3")", "a=1\n2\t3;"),
    same("OtherBackslashKeptAsWritten", R"("path" "C:\Games\x")", R"(path=C:\Games\x;)"),
    same("LineEndInsideQuotes", "\"a\" \"1\n2\"", "a=1\n2;"),
    same("NotUtf8KeptAsItIs", "\"label\" \"Disk \xff\xc3\x28\"", "label=Disk \xff\xc3\x28;"),
    same("CommentedOutKey", "\"s\"\n{\n//\t\"StateFlags\"\t\"4\"\n\t\"StateFlags\"\t\"1026\" // running\n}",
        "s{StateFlags=1026;}"),
    same("CommentAtEndWithoutLineEnd", "\"a\" \"b\" //", "a=b;"),
    same("SlashesInsideQuotesAreText", "\"url\" \"https://x//y\"", "url=https://x//y;"),
    same("KeysIgnoreCaseFirstWins", "\"StateFlags\" \"4\" \"stateflags\" \"1026\" \"STATEFLAGS\" {}", "StateFlags=4;"),
    same("DuplicateSectionFirstWins", "\"s\" { \"a\" \"1\" } \"S\" { \"b\" \"2\" }", "s{a=1;}"),
    // Past a few dozen keys a section looks duplicates up another way.
    same(
        "DuplicatesInALongSection",
        [] {
            // The text holds k0 to k99, then K5 and K99 as duplicates in another letter case, then
            // the new key k100. The duplicates carry the value x, so taking one of them by mistake
            // would show in the result.
            std::string text = "s {";
            for (int i = 0; i < 100; ++i)
                text.append(" k").append(std::to_string(i)).append(" ").append(std::to_string(i));
            return text + " K5 x K99 x k100 100 }";
        }(),
        [] {
            std::string text = "s{";
            // The loop includes 100, since k100 follows the duplicates and must still be accepted.
            for (int i = 0; i <= 100; ++i)
                text.append("k").append(std::to_string(i)).append("=").append(std::to_string(i)).append(";");
            return text + "}";
        }()),
    same("NonAsciiKeysCompareAsBytes", "\"\xc3\x89\" \"1\" \"\xc3\xa9\" \"2\"", "\xc3\x89=1;\xc3\xa9=2;"),
    { "ConditionOnValue", "\"a\" \"w\" [$WINDOWS] \"a\" \"l\" [$LINUX]", "a=l;", "a=w;" },
    // Steam takes $WIN32 for "a PC": Linux too.
    same("Win32IsAnyPc", "\"a\" \"pc\" [$WIN32] \"b\" \"x\" [!$WIN32]", "a=pc;"),
    { "ConditionOnSection", "\"s\" [$POSIX] { \"a\" \"1\" } \"s\" [$WINDOWS] { \"b\" \"2\" }", "s{a=1;}", "s{b=2;}" },
    { "ConditionAfterSection", "\"s\" { \"a\" \"1\" } [!$WINDOWS]", "s{a=1;}", "" },
    { "NegatedAndCombined", "\"a\" \"1\" [!$WINDOWS && !$OSX] \"b\" \"2\" [$OSX || $windows] \"c\" \"3\" [($LINUX)]",
        "a=1;c=3;", "b=2;" },
    { "AndBindsTighterThanOr", "\"a\" \"1\" [$LINUX || $WINDOWS && $OSX]", "a=1;", "" },
    { "DoubleNegation", "\"a\" \"1\" [!!$LINUX]", "a=1;", "" },
    same("FailingConditionLeavesNoDuplicate", "\"a\" \"x\" [$X360] \"A\" \"y\"", "A=y;"),
    same("MalformedConditionFails", "\"a\" \"1\" [$] \"b\" \"2\" [$LINUX $WIN32] \"c\" \"3\" [($LINUX]", ""),
    broken("UnclosedQuote", "\"k\" \"v\" \"a\" \"b", "k=v;"),
    broken("BackslashBeforeTheEnd", "\"k\" \"v\" \"a\" \"b\\", "k=v;"),
    broken("UnclosedSectionKeepsWhatItHolds", "\"s\" { \"a\" \"b\" \"t\" { \"c\" \"d\"", "s{a=b;t{c=d;}}"),
    broken("StrayBrace", "\"a\" \"b\" } \"c\" \"d\"", "a=b;"),
    broken("KeyWithoutValue", "\"s\" { \"x\" \"1\" \"a\" } \"t\" \"2\"", "s{x=1;}"),
    broken("KeyAtTheEnd", "\"a\" \"b\" \"c\"", "a=b;"),
    broken("BraceAsKey", "{ \"a\" \"b\" }", ""),
    broken("DoubledBrace", "\"s\" { \"0\" { \"a\" \"1\" } \"1\" { { \"b\" \"2\" } }", "s{0{a=1;}1{}}"),
    // A quote lost: the rest reads as other tokens until the form breaks.
    broken("LostQuote", "\"s\" { \"a\" \"1\" \"b\" \"2 } \"c\" \"3\" }", "s{a=1;b=2 } ;c= ;}"),
    // Steam reads its files as C strings.
    broken("NulBetweenTokens", "\"a\" \"1\"\0\"b\" \"2\""s, "a=1;"),
    broken("NulInsideQuotes", "\"a\" \"1\" \"b\" \"2\0x\""s, "a=1;"),
    broken("NulInBareToken", "a 1 b 2\0x c 3"s, "a=1;b=2;"),
    // A condition cut off may have guarded the pair before it.
    broken("UnclosedCondition", "\"k\" \"v\" \"a\" \"b\" [$WIN32", "k=v;"),
    broken("ConditionAsValue", "\"a\" [$LINUX] [$WIN32]", ""),
    same("DeepestNesting", nested(steam::vdf::kMaxDepth),
        [] {
            // Exactly kMaxDepth sections must be read as a whole text, which pins the limit from
            // below.
            std::string text;
            for (std::size_t i = 0; i < steam::vdf::kMaxDepth; ++i)
                text += "k{";
            return text + std::string(steam::vdf::kMaxDepth, '}');
        }()),
    broken("TooDeep", nested(steam::vdf::kMaxDepth + 1),
        [] {
            // The input is one level deeper than this expected line. The key of the extra section
            // is dropped, the sections around it are kept, and the text does not count as whole.
            std::string text;
            for (std::size_t i = 0; i < steam::vdf::kMaxDepth; ++i)
                text += "k{";
            return text + std::string(steam::vdf::kMaxDepth, '}');
        }()),
};

INSTANTIATE_TEST_SUITE_P(Cases, Forms, testing::ValuesIn(kForms),
    [](const testing::TestParamInfo<FormCase> &info) { return info.param.name; });

TEST(Lookup, FollowsKeysInAnyLetterCase)
{
    const auto pairs = steam::vdf::parse(
        "\"Registry\" { \"HKCU\" { \"Software\" { \"valve\" { \"Steam\" { \"RunningAppID\" \"7\" } } } } }");
    ASSERT_TRUE(pairs);
    // The path names one key per level and must match whatever the letter case, as the differing
    // spellings here require.
    const auto *steam = steam::vdf::section(*pairs, { "registry", "hkcu", "SOFTWARE", "Valve", "steam" });
    ASSERT_TRUE(steam);
    ASSERT_TRUE(steam::vdf::text(*steam, "runningappid"));
    EXPECT_EQ(*steam::vdf::text(*steam, "runningappid"), "7");
    // A text is not a section, nor a section a text.
    EXPECT_FALSE(steam::vdf::section(*steam, { "RunningAppID" }));
    EXPECT_FALSE(steam::vdf::text(*pairs, "Registry"));
    // A path whose last step is missing finds nothing, even though its first step exists.
    EXPECT_FALSE(steam::vdf::section(*pairs, { "Registry", "HKLM" }));
}

// The platform the build runs on is the one its conditions test.
TEST(Platform, ThisBuildsNames)
{
    // No names are passed, so parse() falls back on those of the build. The two pairs share a key
    // under different conditions, and exactly one may remain.
    const auto pairs = steam::vdf::parse("\"os\" \"windows\" [$WINDOWS] \"os\" \"linux\" [$LINUX]");
    ASSERT_TRUE(pairs);
#ifdef _WIN32
    EXPECT_EQ(flat(*pairs), "os=windows;");
#else
    EXPECT_EQ(flat(*pairs), "os=linux;");
#endif
}

} // namespace
