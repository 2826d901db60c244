#include "platform/core/collation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "platform/core/codepage.h"

namespace qvrx::collation {
namespace {

TEST(CollationTest, WeightsArePermutation) {
    std::set<int> seen(weights850().begin(), weights850().end());
    EXPECT_EQ(seen.size(), 256u);
    // Blank below digits, digits in order, below letters.
    EXPECT_LT(weight850(' '), weight850('0'));
    for (int c = '0'; c < '9'; ++c) EXPECT_LT(weight850(static_cast<unsigned char>(c)), weight850(static_cast<unsigned char>(c + 1)));
    EXPECT_LT(weight850('9'), weight850('A'));
}

TEST(CollationTest, GermanOrderOfWords) {
    // Sorted by the collation, these come out in exactly this order.
    const std::vector<std::string> expected = {
        "",        " 2024",  "1",       "ABEL",    "AZUR",    "ÄRGER",   "BAUM",
        "MUELLER", "MULLER", "MÜLLER",  "MÜLLERS", "NAGEL",   "OBST",    "ÖL",
        "STRASSE", "STRAßE", "STRAZE",  "straße",  "TOR",     "Tor",     "UHR",
        "ÜBER",    "VOGEL",  "ZANK",    "zank",
    };
    // Small letters interleave with their capitals: "Tor" follows "TOR", "straße" lies between
    // "STRAZE" and "TOR".
    std::vector<std::string> shuffled(expected.rbegin(), expected.rend());
    std::sort(shuffled.begin(), shuffled.end(), [](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
    EXPECT_EQ(shuffled, expected);
    // Sort keys give the same order with memcmp.
    std::vector<std::string> byKey(expected.rbegin(), expected.rend());
    std::sort(byKey.begin(), byKey.end(), [](const std::string& a, const std::string& b) { return sortKeyUtf8(a) < sortKeyUtf8(b); });
    EXPECT_EQ(byKey, expected);
}

TEST(CollationTest, LetterNeighbours) {
    auto w = [](const char* utf8) { return int(weight850(static_cast<unsigned char>(cp::utf8ToCp850(utf8)[0]))); };
    EXPECT_EQ(w("a"), w("A") + 1);
    EXPECT_EQ(w("Ä"), w("a") + 1);
    EXPECT_EQ(w("ä"), w("Ä") + 1);
    EXPECT_EQ(w("ß"), w("s") + 1);
    EXPECT_EQ(w("T"), w("ß") + 1);
    EXPECT_EQ(w("Ü"), w("u") + 1);
    EXPECT_LT(w("ÿ"), w("Z"));
    EXPECT_GT(w("["), w("z"));
}

TEST(CollationTest, KeysAndPrefixes) {
    const std::string k850 = cp::utf8ToCp850("MÜLLER    ");
    EXPECT_EQ(sortKey850(k850).size(), k850.size());
    EXPECT_EQ(sortKey850(k850), sortKeyUtf8("MÜLLER    "));
    EXPECT_EQ(sortKeyUtf8("MÜLLER").substr(0, 2), sortKeyUtf8("MÜ"));
    EXPECT_EQ(compare850(cp::utf8ToCp850("ÄB"), cp::utf8ToCp850("AZ")), compare("ÄB", "AZ"));
    EXPECT_GT(compare("ÄB", "AZ"), 0);
    EXPECT_LT(compare("AB", "ABC"), 0);
    EXPECT_EQ(compare("Straße", "Straße"), 0);
    // Characters outside code page 850 sort after everything.
    EXPECT_GT(compare("€", "ÿ"), 0);
}

}  // namespace
}  // namespace qvrx::collation
