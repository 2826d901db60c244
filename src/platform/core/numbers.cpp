#include "platform/core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdio>
#include <cstdlib>

#include "platform/core/dates.h"
#include "platform/core/error.h"

namespace qvrx {

namespace {

bool isWhole(double v) { return std::isfinite(v) && v == std::trunc(v); }

// Text of |value| with `decimals` places (0 <= decimals <= kMaxDecimals), without sign.
std::string fixedText(double absValue, int decimals) {
    char small[64];
    // The same text as printf's "%.*f" (the conversion is defined so), without its format parsing.
    if (const auto r = std::to_chars(small, small + sizeof small, absValue, std::chars_format::fixed, decimals);
        r.ec == std::errc())
        return std::string(small, r.ptr);
    const int n = std::snprintf(small, sizeof small, "%.*f", decimals, absValue);
    if (n < 0) return {};
    if (n < int(sizeof small)) return small;
    std::string big(std::size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, absValue);
    big.resize(std::size_t(n));
    return big;
}

// Widths and decimals beyond these are a fault of the caller, not a number to print.
void checkFormat(int width, int decimals, const char* op) {
    if (width > kMaxNumberWidth || decimals > kMaxDecimals) argError(op);
}

}  // namespace

int effectiveDecimals(const Number& n) {
    if (n.decimals >= 0) return n.decimals;
    return isWhole(n.value) ? 0 : kDefaultDecimals;
}

NumFormat defaultFormat(const Number& n) {
    NumFormat f;
    f.decimals = effectiveDecimals(n);
    if (n.width > 0) {
        f.width = n.width;
        return f;
    }
    const double whole = std::fabs(n.value);
    const int intWidth = whole >= 1e10 ? 2 * kDefaultIntegerWidth : kDefaultIntegerWidth;
    f.width = intWidth + (f.decimals > 0 ? f.decimals + 1 : 0);
    return f;
}

Number yearNumber(Date d) { return Number{double(year(d)), kYearWidth, 0}; }
Number monthNumber(Date d) { return Number{double(month(d)), kMonthWidth, 0}; }
Number dayNumber(Date d) { return Number{double(day(d)), kDayWidth, 0}; }

namespace {

// A number rounded half away from zero to some decimals, taken from its first 15 significant
// digits (as printf's "%.14e" writes them): the digits that survive, the first of them of the
// power tenTo.
struct RoundedDigits {
    enum Kind { Unchanged, Zero, Digits } kind;
    std::string digits;
    int tenTo = 0;
};

RoundedDigits roundedDigits(double value, int decimals) {
    if (!std::isfinite(value) || value == 0.0) return {RoundedDigits::Unchanged, {}, 0};
    if (decimals > 15) decimals = 15;
    // 15 significant digits: "d.dddddddddddddde+XX".
    // As printf's "%.14e" writes it (to_chars is defined to give the same text).
    char buf[64];
    *std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 14).ptr = '\0';
    const int exp10 = std::atoi(buf + 17);
    // Number of significant digits that survive rounding to `decimals` places.
    const int keep = exp10 + 1 + decimals;
    if (keep >= 15) return {RoundedDigits::Unchanged, {}, 0};
    if (keep < 0) return {RoundedDigits::Zero, {}, 0};
    char digits[15];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 14);
    const bool up = digits[keep] >= '5';
    std::string kept(digits, std::size_t(keep));
    int e = exp10;
    if (up) {
        int i = keep - 1;
        for (; i >= 0; --i) {
            if (kept[std::size_t(i)] == '9') {
                kept[std::size_t(i)] = '0';
            } else {
                ++kept[std::size_t(i)];
                break;
            }
        }
        if (i < 0) {
            kept.insert(kept.begin(), '1');
            ++e;
        }
    }
    if (kept.empty()) return {RoundedDigits::Zero, {}, 0};
    return {RoundedDigits::Digits, std::move(kept), e};
}

// The rounded digits as printf's "%.*f" writes the double nearest to them: a decimal of fewer
// than 15 significant digits comes back from that double unchanged, so the text is the digits
// themselves with the decimal point placed and zeros around them.
std::string fixedDigits(const RoundedDigits& r, int decimals) {
    std::string out;
    const int len = int(r.digits.size());
    const auto digitAt = [&](int power) {
        const int i = r.tenTo - power;
        return i >= 0 && i < len ? r.digits[std::size_t(i)] : '0';
    };
    for (int p = std::max(r.tenTo, 0); p >= 0; --p) out += digitAt(p);
    if (decimals > 0) {
        out += '.';
        for (int p = -1; p >= -decimals; --p) out += digitAt(p);
    }
    return out;
}

// A number whose value scaled to its last decimal lies below 1e13 and clearly away from a half
// (an amount, a quantity, a price) as a whole number of its last decimals. The general way rounds
// the number's first 15 significant digits; these differ from the number by at most 0.005 of the
// last decimal here, and the scaled value by at most 0.002 from the exact product, so when the
// scaled value is more than 0.01 away from a half both round to the same whole number. Elsewhere
// (a half, a larger number, many decimals) false: the general way decides.
bool scaledUnits(double value, int decimals, std::uint64_t& units) {
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals > 9) return false;
    const double scaled = std::fabs(value) * kScale[decimals];
    if (!(scaled < 1e13)) return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) <= 0.01) return false;
    units = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

// The text of a whole number of last decimals (below 1e16), right-aligned in `width`: the point
// before the last `decimals` digits, at least one digit before it, stars when it does not fit;
// written into `out`, which has room for `width` characters.
void placeUnits(char* out, std::uint64_t units, bool negative, int width, int decimals) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char d[24];
    int p = int(sizeof d);
    for (; units >= 100; units /= 100) {
        p -= 2;
        std::memcpy(d + p, kPairs + 2 * (units % 100), 2);
    }
    if (units >= 10) {
        p -= 2;
        std::memcpy(d + p, kPairs + 2 * units, 2);
    } else {
        d[--p] = char('0' + units);
    }
    while (int(sizeof d) - p < decimals + 1) d[--p] = '0';
    const int digits = int(sizeof d) - p;
    const int len = digits + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
    if (len > width) {
        std::memset(out, '*', std::size_t(width));
        return;
    }
    std::memset(out, ' ', std::size_t(width - len));
    char* o = out + (width - len);
    if (negative) *o++ = '-';
    const int whole = digits - decimals;
    std::memcpy(o, d + p, std::size_t(whole));
    if (decimals > 0) {
        o[whole] = '.';
        std::memcpy(o + whole + 1, d + p + whole, std::size_t(decimals));
    }
}

std::string placedUnits(std::uint64_t units, bool negative, int width, int decimals) {
    std::string out(std::size_t(width), ' ');
    placeUnits(out.data(), units, negative, width, decimals);
    return out;
}

}  // namespace

int wholeInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(value);
}

double roundHalfAway(double value, int decimals) {
    const RoundedDigits r = roundedDigits(value, decimals);
    if (r.kind == RoundedDigits::Unchanged) return value;
    if (r.kind == RoundedDigits::Zero) return 0.0;
    // The leading digits of a number whose first digit has the power tenTo.
    const std::string text = r.digits + "e" + std::to_string(r.tenTo - int(r.digits.size()) + 1);
    const double rounded = std::strtod(text.c_str(), nullptr);
    return value < 0 ? -rounded : rounded;
}

std::string str(double value, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    checkFormat(width, decimals, "STR");
    if (width < 1) return str(Number{value, -1, std::int16_t(decimals)});
    if (!std::isfinite(value)) return std::string(std::size_t(width), '*');
    if (decimals == 0 && std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // Whole numbers, the common case of index keys ("str(auftrnr,6,0)"), without going
        // through the general formatting: digits written straight into the result.
        const long long x = static_cast<long long>(value);
        const std::uint64_t u = x < 0 ? 0ull - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
        return placedUnits(u, x < 0, width, 0);
    }
    if (std::uint64_t units = 0; scaledUnits(value, decimals, units))
        return placedUnits(units, value < 0 && units != 0, width, decimals);  // no "-0"
    // Rounded half away from zero, then written as printf's "%.*f" writes the rounded number.
    const RoundedDigits rounded = roundedDigits(value, decimals);
    std::string body;
    bool negative = false;
    if (rounded.kind == RoundedDigits::Digits && decimals <= 15) {
        body = fixedDigits(rounded, decimals);
        negative = value < 0;
    } else {
        const double r = roundHalfAway(value, decimals);
        body = fixedText(std::fabs(r), decimals);
        negative = r < 0;
    }
    if (negative && body.find_first_not_of("0.") == std::string::npos) negative = false;  // no "-0"
    if (negative) body.insert(body.begin(), '-');
    if (int(body.size()) > width) return std::string(std::size_t(width), '*');
    return std::string(std::size_t(width) - body.size(), ' ') + body;
}

bool strInPlace(char* out, double value, int width, int decimals) {
    if (width < 1 || width > kStrInPlaceWidth || decimals < 0 || decimals > 9) return false;
    if (!std::isfinite(value)) {
        std::memset(out, '*', std::size_t(width));
        return true;
    }
    // The two quick ways of str() above, in the same order and on the same conditions.
    if (decimals == 0 && std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const long long x = static_cast<long long>(value);
        const std::uint64_t u = x < 0 ? 0ull - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
        placeUnits(out, u, x < 0, width, 0);
        return true;
    }
    if (std::uint64_t units = 0; scaledUnits(value, decimals, units)) {
        placeUnits(out, units, value < 0 && units != 0, width, decimals);
        return true;
    }
    return false;
}

std::string str(const Number& n) {
    const NumFormat f = defaultFormat(n);
    return str(n.value, f.width, f.decimals);
}

std::string str(const Number& n, int width, int decimals) {
    if (width < 1) return str(n);
    return str(n.value, width, decimals < 0 ? 0 : decimals);
}

std::string strZero(double value, int width, int decimals) {
    std::string s = str(value, width, decimals);
    if (s.empty() || s[0] == '*') return s;
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos || first == 0) return s;
    if (s[first] == '-') {
        s[first] = '0';
        std::fill(s.begin(), s.begin() + std::ptrdiff_t(first), '0');
        s[0] = '-';
    } else {
        std::fill(s.begin(), s.begin() + std::ptrdiff_t(first), '0');
    }
    return s;
}

std::string strZero(const Number& n, int width, int decimals) {
    if (width < 1) {
        const NumFormat f = defaultFormat(n);
        return strZero(n.value, f.width, f.decimals);
    }
    return strZero(n.value, width, decimals < 0 ? 0 : decimals);
}

Number val(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::string num;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) num += t[i++];
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        num += t[i++];
        ++digits;
    }
    int decimals = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        std::string frac;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') frac += t[i++];
        if (!frac.empty()) {
            num += '.';
            num += frac;
            decimals = int(frac.size());
            digits += frac.size();
        }
    }
    if (digits == 0) return Number{0.0, -1, 0};
    double v = std::strtod(num.c_str(), nullptr);
    if (!std::isfinite(v)) v = 0.0;
    if (v == 0.0) v = 0.0;  // no negative zero
    return Number{v, -1, std::int16_t(std::min(decimals, 9))};
}

Number intNumber(const Number& n) {
    double v = std::isfinite(n.value) ? std::trunc(n.value) : 0.0;
    if (v == 0.0) v = 0.0;
    return Number{v, -1, 0};
}

Number absNumber(const Number& n) { return Number{std::fabs(n.value), n.width, n.decimals}; }

Number modNumber(const Number& a, const Number& b) {
    const std::int16_t d = std::int16_t(std::max(effectiveDecimals(a), effectiveDecimals(b)));
    if (b.value == 0.0) return Number{a.value, -1, d};
    double r = std::fmod(a.value, b.value);
    if (r != 0.0 && ((r < 0) != (b.value < 0))) r += b.value;
    return Number{roundHalfAway(r, 12), -1, d};
}

Number roundNumber(const Number& n, int decimals) {
    return Number{roundHalfAway(n.value, decimals), -1, std::int16_t(std::max(decimals, 0))};
}

namespace {
Value pick(const Value& a, const Value& b, bool wantMax, const char* op) {
    if (a.isNumber() && b.isNumber()) {
        const bool firstWins = wantMax ? a.num() >= b.num() : a.num() <= b.num();
        return firstWins ? a : b;
    }
    if (a.isDate() && b.isDate()) {
        const bool firstWins = wantMax ? a.date() >= b.date() : a.date() <= b.date();
        return firstWins ? a : b;
    }
    argError(op);
}
}  // namespace

Value maxValue(const Value& a, const Value& b) { return pick(a, b, true, "MAX"); }
Value minValue(const Value& a, const Value& b) { return pick(a, b, false, "MIN"); }

Number addNumbers(const Number& a, const Number& b) {
    return Number{a.value + b.value, -1, std::int16_t(std::max(effectiveDecimals(a), effectiveDecimals(b)))};
}

Number subtractNumbers(const Number& a, const Number& b) {
    return Number{a.value - b.value, -1, std::int16_t(std::max(effectiveDecimals(a), effectiveDecimals(b)))};
}

Number multiplyNumbers(const Number& a, const Number& b) {
    return Number{a.value * b.value, -1, std::int16_t(std::min(effectiveDecimals(a) + effectiveDecimals(b), 9))};
}

Number divideNumbers(const Number& a, const Number& b) {
    if (b.value == 0.0) {
        ErrorInfo e;
        e.description = "Division durch Null";
        e.operation = "/";
        e.genCode = gen::ZeroDiv;
        e.canDefault = true;
        e.args = {str(a), str(b)};
        raiseError(std::move(e));
        return Number{0.0, -1, 0};
    }
    return Number{a.value / b.value, -1, kDefaultDecimals};
}

}  // namespace qvrx
