/*
 * Checks the text functions against fixed results, many of them with umlauts and ß, which take two
 * bytes in UTF-8, so a function that counted bytes would fail where one that counts characters
 * passes. The tests share no state and can run in any order. Inputs that differ only in their
 * arguments are grouped in case tables.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

namespace qvrx {
namespace {

TEST(TextTest, LengthCountsCharacters) {
    EXPECT_EQ(len(""), 0u);
    EXPECT_EQ(len("Müller"), 6u);
    EXPECT_EQ(len("Straße  "), 8u);
    EXPECT_EQ(len("†"), 1u);
}

TEST(TextTest, SubStrLeftRight) {
    struct Case {
        const char* s;
        std::int64_t start, count;  // count -1 = omitted
        const char* expected;
    } cases[] = {
        {"Müller", 2, 3, "üll"}, {"Müller", 1, -1, "Müller"}, {"Müller", 4, -1, "ler"},
        {"Müller", 0, 2, "Mü"},  {"Müller", -2, -1, "er"},    {"Müller", -2, 1, "e"},
        {"Müller", 7, 1, ""},    {"Müller", 2, 0, ""},        {"Müller", 3, 100, "ller"},
        {"Müller", -10, 2, "Mü"}, {"", 1, 5, ""},
    };
    for (const auto& c : cases) {
        // A negative count in the table picks the overload without count, so these rows never pass
        // a negative count to substr itself. A start of -10 on six characters falls before the
        // text and is moved to the first one, with the count still taken in full: "Mü".
        const std::string got = c.count < 0 ? substr(c.s, c.start) : substr(c.s, c.start, c.count);
        EXPECT_EQ(got, c.expected) << c.s << " " << c.start << " " << c.count;
    }
    EXPECT_EQ(left("Straße", 6), "Straße");
    EXPECT_EQ(left("Straße", 5), "Straß");
    EXPECT_EQ(left("Straße", 0), "");
    EXPECT_EQ(left("Straße", 99), "Straße");
    EXPECT_EQ(right("Straße", 2), "ße");
    EXPECT_EQ(right("Straße", 99), "Straße");
    EXPECT_EQ(right("Straße", -1), "");
}

TEST(TextTest, SearchAndContains) {
    EXPECT_EQ(at(".", "Arial.10"), 6u);
    EXPECT_EQ(at("ü", "Müller Müller"), 2u);
    EXPECT_EQ(at("ll", "Müller Müller"), 3u);
    EXPECT_EQ(rat("ll", "Müller Müller"), 10u);
    EXPECT_EQ(at("x", "Müller"), 0u);
    EXPECT_EQ(at("", "Müller"), 0u);
    EXPECT_EQ(rat("", "Müller"), 0u);
    // The result counts from the beginning of the text, not from the given position: "Müller" has
    // an l at 3 and 4, so a search from 4 finds 4 and one from 5 finds nothing.
    EXPECT_EQ(at("l", "Müller", 4), 4u);
    EXPECT_EQ(at("l", "Müller", 5), 0u);
    EXPECT_TRUE(contains(".DBF", "C:\\XOTR\\F1.DBF"));
    EXPECT_FALSE(contains(".dbf", "C:\\XOTR\\F1.DBF"));  // case counts
    EXPECT_TRUE(contains("St.", "St. Marien"));
    EXPECT_FALSE(contains("San", "Friedhof"));
    EXPECT_TRUE(contains("", "Friedhof"));  // the empty search text lets everything through
    EXPECT_TRUE(contains("", ""));
    EXPECT_FALSE(contains("a", ""));
}

TEST(TextTest, UpperLowerKeepLength) {
    struct Case {
        const char* s;
        const char* up;
        const char* low;
    } cases[] = {
        {"Müller", "MÜLLER", "müller"},
        {"Straße", "STRAßE", "straße"},
        {"äöü ÄÖÜ é ç å ø", "ÄÖÜ ÄÖÜ É Ç Å Ø", "äöü äöü é ç å ø"},
        {"ÿ", "ÿ", "ÿ"},
        {"€ 12,50", "€ 12,50", "€ 12,50"},
        {"abc123XYZ", "ABC123XYZ", "abc123xyz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upper(c.s), c.up);
        EXPECT_EQ(lower(c.s), c.low);
        // Capitalising ß as "SS" would turn 6 characters into 7 and shift the positions after it.
        EXPECT_EQ(len(upper(c.s)), len(c.s));
    }
}

TEST(TextTest, TrimAndPad) {
    EXPECT_EQ(allTrim("  a b  "), "a b");
    EXPECT_EQ(lTrim("  a b  "), "a b  ");
    EXPECT_EQ(rTrim("  a b  "), "  a b");
    EXPECT_EQ(trim("    "), "");
    EXPECT_EQ(allTrim(""), "");
    EXPECT_EQ(padR("Müller", 8), "Müller  ");
    EXPECT_EQ(padR("Müller", 3), "Mül");
    EXPECT_EQ(padL("7", 3), "  7");
    EXPECT_EQ(padL("7", 3, "0"), "007");
    EXPECT_EQ(padL("Müller", 2), "Mü");
    EXPECT_EQ(padC("ab", 5, "*"), "*ab**");
    EXPECT_EQ(padC("ab", 6, "ä"), "ääabää");
    EXPECT_EQ(padR("x", 0), "");
    EXPECT_EQ(padR("x", 3, ""), "x  ");
}

TEST(TextTest, SpaceReplicateStrTranStuff) {
    EXPECT_EQ(space(3), "   ");
    EXPECT_EQ(space(-1), "");
    EXPECT_EQ(replicate("ab", 3), "ababab");
    EXPECT_EQ(replicate("ß", 2), "ßß");
    EXPECT_EQ(replicate("x", 0), "");
    // Three bytes times 2^40 is far above kMaxTextBytes, so the call must throw rather than build
    // the text.
    EXPECT_THROW(replicate("abc", std::int64_t(1) << 40), RuntimeError);
    EXPECT_THROW(space(std::int64_t(1) << 40), RuntimeError);
    EXPECT_EQ(strTran("a,b,c", ","), "abc");
    EXPECT_EQ(strTran("a,b,c", ",", ";"), "a;b;c");
    EXPECT_EQ(strTran("a,b,c,d", ",", ";", 2), "a,b;c;d");
    EXPECT_EQ(strTran("a,b,c,d", ",", ";", 1, 1), "a;b,c,d");
    EXPECT_EQ(strTran("abc", "", "x"), "abc");
    // Matches do not overlap: the first takes characters 1 and 2, the search goes on at 3, and the
    // single "a" left there stays.
    EXPECT_EQ(strTran("aaa", "aa", "b"), "ba");
    EXPECT_EQ(stuff("Müller", 2, 1, "ue"), "Mueller");
    EXPECT_EQ(stuff("abc", 4, 0, "d"), "abcd");
    EXPECT_EQ(stuff("abc", 2, 10, ""), "a");
    EXPECT_EQ(stuff("abc", 1, 0, "x"), "xabc");
}

TEST(TextTest, ChrAscAndClasses) {
    EXPECT_EQ(chr(27), "\x1B");
    EXPECT_EQ(chr(33), "!");
    EXPECT_EQ(chr(0x84), "ä");
    EXPECT_EQ(chr(0xE1), "ß");
    EXPECT_EQ(chr(134), "å");  // code page 850
    EXPECT_EQ(chr(256 + 65), "A");
    EXPECT_EQ(asc("ä"), 0x84);
    EXPECT_EQ(asc("A"), 65);
    EXPECT_EQ(asc(""), 0);
    EXPECT_EQ(asc("€"), '?');
    // The round trip requires each of the 256 codes to have a character of its own; if two codes
    // shared one, asc could give back only one of them.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(asc(chr(c)), c);
    EXPECT_TRUE(isDigit("1a"));
    EXPECT_FALSE(isDigit("a1"));
    EXPECT_FALSE(isDigit(""));
    EXPECT_TRUE(isAlpha("Ärger"));
    EXPECT_TRUE(isAlpha("ß"));
    EXPECT_FALSE(isAlpha("1"));
    EXPECT_FALSE(isAlpha("§"));
    EXPECT_TRUE(isUpper("Ö"));
    EXPECT_FALSE(isUpper("ö"));
    EXPECT_TRUE(isLower("ö"));
    // Rules out only that ß is both at once; either answer alone would pass.
    EXPECT_FALSE(isLower("ß") && isUpper("ß"));
}

TEST(TextTest, MemoLines) {
    const std::string text = "Die Beisetzung findet auf dem Friedhof statt.\r\nZweite Zeile";
    EXPECT_EQ(mlCount(text, 20), 4u);
    EXPECT_EQ(memoLine(text, 20, 1), "Die Beisetzung      ");
    EXPECT_EQ(memoLine(text, 20, 2), "findet auf dem      ");
    EXPECT_EQ(memoLine(text, 20, 3), "Friedhof statt.     ");
    EXPECT_EQ(memoLine(text, 20, 4), "Zweite Zeile        ");
    EXPECT_EQ(memoLine(text, 20, 5), std::string(20, ' '));
    // A word longer than the width is cut.
    EXPECT_EQ(mlCount("Donaudampfschifffahrt", 10), 3u);
    EXPECT_EQ(memoLine("Donaudampfschifffahrt", 10, 2), "schifffahr");
    // A blank right after a full line is the break, not the start of the next line.
    EXPECT_EQ(memoLine("abcde fgh", 5, 2), "fgh  ");
    EXPECT_EQ(mlCount("abcde\r\nfgh", 5), 2u);
    EXPECT_EQ(mlCount(""), 0u);
    // A break at the very end closes the last line without opening an empty one, while two breaks
    // in a row enclose an empty line that counts.
    EXPECT_EQ(mlCount("abc\r\n"), 1u);
    EXPECT_EQ(mlCount("a\r\n\r\nb"), 3u);
    // The tab after one character fills up to column 4 with three blanks, so b lands on the fifth.
    EXPECT_EQ(memoLine("a\tb", 10, 1, 4), "a   b     ");
    EXPECT_EQ(memoLine("Grüße aus München", 6, 1), "Grüße ");
    EXPECT_EQ(memoLine("Grüße aus München", 6, 2), "aus   ");
    EXPECT_EQ(memoLine("Grüße aus München", 6, 3), "Münche");
    EXPECT_EQ(memoLine("Grüße aus München", 6, 4), "n     ");
}

}  // namespace
}  // namespace qvrx
