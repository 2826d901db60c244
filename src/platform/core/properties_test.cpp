// Properties checked over many generated inputs (fixed seed, so every run sees the same cases):
// no function of the value core throws or breaks on odd input, lengths hold, round trips hold.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/core/utf8.h"

namespace qvrx {
namespace {

// All draws come from one engine, so an added, removed or reordered call changes every later input
// of that test. Each test seeds its own generator and stays independent of the others.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}
    // Both ends are included, which is why the callers pass the last index and not the count.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Any byte may come, zero and broken UTF-8 sequences included.
    std::string bytes(int maxLen) {
        std::string s;
        const int n = between(0, maxLen);
        for (int i = 0; i < n; ++i) s += static_cast<char>(between(0, 255));
        return s;
    }
    // Text from a small alphabet with German letters, blanks and digits.
    std::string text(int maxLen) {
        // The pieces are whole UTF-8 characters, so the result is valid text and maxLen counts
        // characters, not bytes.
        static const char* kPieces[] = {"a", "A", "ä", "Ä", "s", "S", "ß", "z", "Z", " ", "0", "9", ".", ",", "ü", "Ü", "é", "€"};
        std::string s;
        const int n = between(0, maxLen);
        for (int i = 0; i < n; ++i) s += kPieces[between(0, int(std::size(kPieces)) - 1)];
        return s;
    }
    std::string picture() {
        static const char* kFunctions[] = {"", "@ ", "@L* ", "@L0 ", "@Z ", "@B ", "@E ", "@R ", "@! ", "@L", "@"};
        static const char kTemplate[] = "9#X!A,.-*$ ";
        std::string p = kFunctions[between(0, int(std::size(kFunctions)) - 1)];
        const int n = between(0, 14);
        // sizeof counts the closing zero byte too, so the last usable index is sizeof - 2.
        for (int i = 0; i < n; ++i) p += kTemplate[between(0, int(sizeof kTemplate) - 2)];
        return p;
    }
    // The magnitude is drawn first; a single even draw up to 1e12 would hardly ever give a small
    // amount.
    double number() {
        const double mag = std::pow(10.0, between(-3, 12));
        return std::uniform_real_distribution<double>(-mag, mag)(rng_);
    }

private:
    std::mt19937 rng_;
};

TEST(PropertiesTest, CodePagesRoundTripAnyBytes) {
    Generator g(1);
    for (int i = 0; i < 2000; ++i) {
        const std::string b = g.bytes(40);
        for (auto cp : {cp::CodePage::Cp850, cp::CodePage::Cp1252}) {
            const std::string u = cp::toUtf8(b, cp);
            ASSERT_TRUE(utf8::valid(u));
            ASSERT_EQ(cp::fromUtf8(u, cp), b);
            // len counts characters, so this proves that each byte became exactly one.
            ASSERT_EQ(len(u), b.size());
        }
    }
}

TEST(PropertiesTest, TextFunctionsKeepLengthsOnAnyInput) {
    Generator g(2);
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds use valid text and even rounds raw bytes, so the length rules must also hold
        // for broken UTF-8.
        const std::string s = (i % 2) ? g.text(30) : g.bytes(30);
        ASSERT_EQ(len(upper(s)), len(s));
        ASSERT_EQ(len(lower(s)), len(s));
        const int n = g.between(-3, 40);
        ASSERT_EQ(len(padR(s, n)), std::size_t(std::max(n, 0)));
        ASSERT_EQ(len(padL(s, n)), std::size_t(std::max(n, 0)));
        ASSERT_EQ(len(padC(s, n)), std::size_t(std::max(n, 0)));
        const std::int64_t start = g.between(-35, 35);
        const std::int64_t count = g.between(-2, 35);
        ASSERT_LE(len(substr(s, start, count)), std::size_t(std::max<std::int64_t>(count, 0)));
        // The two parts must meet without gap or overlap. For n of 0 or less, left is empty and
        // substr starts at 1, giving the whole text.
        ASSERT_EQ(left(s, n) + substr(s, std::max(n, 0) + 1), s);
        const int width = g.between(1, 30);
        const std::size_t lines = mlCount(s, width);
        // One line past the last is asked for on purpose; it must come back as blanks of full
        // width.
        for (std::size_t l = 1; l <= lines + 1; ++l) ASSERT_EQ(len(memoLine(s, width, std::int64_t(l))), std::size_t(width));
        const std::string t = g.text(5);
        // contains accepts an empty search text while at returns 0 for it, hence the extra
        // condition.
        if (contains(t, s) && !t.empty()) {
            const std::size_t p = at(t, s);
            ASSERT_GT(p, 0u);
            ASSERT_EQ(substr(s, std::int64_t(p), std::int64_t(len(t))), t);
        }
    }
}

TEST(PropertiesTest, SortKeysAgreeWithCompare) {
    Generator g(3);
    for (int i = 0; i < 3000; ++i) {
        const std::string a = g.text(8), b = g.text(8);
        // The sort keys are compared only for texts that code page 850 can hold; a pair with a
        // euro sign is skipped.
        if (!cp::representable(a, cp::CodePage::Cp850) || !cp::representable(b, cp::CodePage::Cp850)) continue;
        const int c = collation::compare(a, b);
        const std::string ka = collation::sortKeyUtf8(a), kb = collation::sortKeyUtf8(b);
        // Plain byte order of the keys must equal the order of compare, since an index sees only
        // the keys.
        ASSERT_EQ(c < 0, ka < kb) << a << " / " << b;
        ASSERT_EQ(c == 0, a == b);
        ASSERT_EQ(collation::compare(b, a), -c);
    }
}

TEST(PropertiesTest, NumbersFormatToTheirWidthAndReadBack) {
    Generator g(4);
    for (int i = 0; i < 3000; ++i) {
        const double v = g.number();
        const int w = g.between(1, 25);
        const int d = g.between(0, std::min(w, 6));
        const std::string s = str(v, w, d);
        ASSERT_EQ(s.size(), std::size_t(w));
        // Stars hold no digits to read back.
        if (s[0] != '*') {
            const double back = val(s).value;
            // The tolerance grows with the number: about 0.01 at 1e12, and 1e-9 close to zero.
            ASSERT_NEAR(back, roundHalfAway(v, d), std::fabs(v) * 1e-14 + 1e-9) << v << " " << w << " " << d;
        }
        ASSERT_EQ(strZero(v, w, d).size(), std::size_t(w));
        ASSERT_EQ(str(Number{v, -1, std::int16_t(d)}).size(), std::size_t(defaultFormat(Number{v, -1, std::int16_t(d)}).width));
    }
}

TEST(PropertiesTest, TransformNeverFailsAndKeepsTemplateLength) {
    Generator g(5);
    for (int i = 0; i < 3000; ++i) {
        const std::string pic = g.picture();
        // The template is the whole picture without a leading '@', nothing if '@' has no blank
        // after it, and otherwise what follows the first blank: "@E 99.9" leaves "99.9".
        const std::string templ = pic.empty() || pic[0] != '@' ? pic
                                  : pic.find(' ') == std::string::npos ? std::string()
                                                                        : pic.substr(pic.find(' ') + 1);
        const std::string n = transform(Value(g.number()), pic);
        if (!templ.empty()) {
            ASSERT_EQ(len(n), len(templ)) << pic;
        }
        const std::string t = transform(Value(g.text(12)), pic);
        // Pictures with R are exempt from the length rule for texts only; numbers are held to it
        // above.
        if (!templ.empty() && pic.find('R') == std::string::npos) {
            ASSERT_EQ(len(t), len(templ)) << pic;
        }
        (void)transform(Value(makeDate(2024, 1, 1)), pic);
        (void)transform(Value(true), pic);
    }
}

TEST(PropertiesTest, DatesRoundTripThroughText) {
    // Four-digit years are needed here: with two, ctod would take the century from the window and
    // most of these dates would not come back.
    settings::setDateFormat("dd.mm.yyyy");
    Generator g(6);
    for (int i = 0; i < 3000; ++i) {
        const Date d{g.between(makeDate(1, 1, 1).jd, makeDate(9999, 12, 31).jd)};
        ASSERT_EQ(ctod(dtoc(d)), d);
        ASSERT_EQ(dateFromDtos(dtos(d)), d);
        // The qualified name keeps std::stod, found through a std::string argument, out of the
        // overload choice.
        ASSERT_EQ(qvrx::stod(dtos(d)), d);
        ASSERT_EQ(makeDate(year(d), month(d), day(d)), d);
        ASSERT_EQ(addDays(addDays(d, 1), -1), d);
        (void)ctod(g.bytes(14));
    }
}

}  // namespace
}  // namespace qvrx
