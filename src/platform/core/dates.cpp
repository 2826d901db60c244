#include "platform/core/dates.h"

#include <array>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/settings.h"

namespace qvrx {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                  "Donnerstag", "Freitag", "Samstag"};
constexpr std::array<const char*, 12> kMonths = {"Januar",    "Februar", "März",     "April",
                                                 "Mai",       "Juni",    "Juli",     "August",
                                                 "September", "Oktober", "November", "Dezember"};

// Gregorian calendar <-> Julian day number (integer arithmetic, valid for years 1..9999).
std::int32_t toJulian(int y, int m, int d) {
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

Ymd fromJulian(std::int32_t jd) {
    const std::int64_t a = std::int64_t(jd) + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t d = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * d / 4;
    const std::int64_t m = (5 * e + 2) / 153;
    Ymd out;
    out.day = int(e - (153 * m + 2) / 5 + 1);
    out.month = int(m + 3 - 12 * (m / 10));
    out.year = int(100 * b + d - 4800 + m / 10);
    return out;
}

constexpr std::int32_t kMinJd = 1721426;  // 01.01.0001
constexpr std::int32_t kMaxJd = 5373484;  // 31.12.9999

bool isY(char c) { return c == 'y' || c == 'Y'; }
bool isD(char c) { return c == 'd' || c == 'D'; }
bool isM(char c) { return c == 'm' || c == 'M'; }

void appendNumber(std::string& out, int value, int digits) {
    if (value >= 0 && digits > 0 && digits <= 16) {
        // The last digits, zero-padded (what the formatted number cut to its end gives), without
        // the formatter: lists format a date on every row.
        char buf[16];
        for (int k = digits - 1; k >= 0; --k) {
            buf[k] = char('0' + value % 10);
            value /= 10;
        }
        out.append(buf, std::size_t(digits));
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    std::string s = buf;
    if (int(s.size()) > digits) s = s.substr(s.size() - digits);
    out += s;
}

}  // namespace

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

bool isValidDate(int y, int m, int d) { return y >= 1 && y <= 9999 && d >= 1 && d <= daysInMonth(y, m); }

Date makeDate(int y, int m, int d) {
    if (!isValidDate(y, m, d)) return Date{};
    return Date{toJulian(y, m, d)};
}

Ymd toYmd(Date d) {
    if (d.empty()) return {};
    return fromJulian(d.jd);
}

int year(Date d) { return toYmd(d).year; }
int month(Date d) { return toYmd(d).month; }
int day(Date d) { return toYmd(d).day; }

int dow(Date d) {
    if (d.empty()) return 0;
    return int((std::int64_t(d.jd) + 1) % 7) + 1;
}

std::string weekdayName(int n) { return n >= 1 && n <= 7 ? kWeekdays[n - 1] : ""; }
std::string monthName(int m) { return m >= 1 && m <= 12 ? kMonths[m - 1] : ""; }
std::string cdow(Date d) { return weekdayName(dow(d)); }
std::string cmonth(Date d) { return monthName(month(d)); }

Date addDays(Date d, std::int64_t days) {
    if (d.empty()) return d;
    const std::int64_t jd = std::int64_t(d.jd) + days;
    if (jd < kMinJd || jd > kMaxJd) return Date{};
    return Date{std::int32_t(jd)};
}

std::int64_t dayDifference(Date a, Date b) { return std::int64_t(a.jd) - std::int64_t(b.jd); }

namespace {

// Walks a date pattern: each run of y, d or m goes to part(letter, digits) (a year of four or
// more y in four digits, any other run in two), every other character to literal(c).
template <class Part, class Literal>
void walkPattern(std::string_view p, const Part& part, const Literal& literal) {
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (isY(c) || isD(c) || isM(c)) {
            std::size_t j = i;
            while (j < p.size() && (isY(c) ? isY(p[j]) : isD(c) ? isD(p[j]) : isM(p[j]))) ++j;
            const int run = int(j - i);
            part(c, isY(c) ? (run >= 4 ? 4 : 2) : 2);
            i = j;
        } else {
            literal(c);
            ++i;
        }
    }
}

// Writes the date (its parts v, none of them negative) by the pattern to out and returns the end;
// out has room for twice the pattern's length (a run of one d, m or y gives two digits).
char* writeDate(char* out, Date d, const Ymd& v, std::string_view p) {
    walkPattern(
        p,
        [&](char c, int digits) {
            if (d.empty()) {
                for (int k = 0; k < digits; ++k) *out++ = ' ';
                return;
            }
            // The last digits, zero-padded (what the formatted number cut to its end gives).
            int value = isY(c) ? v.year : isD(c) ? v.day : v.month;
            for (int k = digits - 1; k >= 0; --k) {
                out[k] = char('0' + value % 10);
                value /= 10;
            }
            out += digits;
        },
        [&](char c) { *out++ = c; });
    return out;
}

}  // namespace

std::string formatDate(Date d, std::string_view p) {
    // Lists format a date on every row: short patterns are written into a buffer on the stack.
    const Ymd v = toYmd(d);
    if (p.size() <= 24 && v.year >= 0 && v.month >= 0 && v.day >= 0) {
        char buf[2 * 24];
        return std::string(buf, writeDate(buf, d, v, p));
    }
    std::string out;
    out.reserve(p.size() + 2);
    walkPattern(
        p,
        [&](char c, int digits) {
            if (d.empty())
                out.append(std::size_t(digits), ' ');
            else
                appendNumber(out, isY(c) ? v.year : isD(c) ? v.day : v.month, digits);
        },
        [&](char c) { out += c; });
    return out;
}

std::string dtoc(Date d) {
    // Each thread keeps the effective pattern until the format or the century display changes
    // (the stamp is read before the pattern: a change in between is seen at the next call).
    thread_local std::uint64_t stamp = 0;
    thread_local std::string pattern;
    const std::uint64_t now = settings::dateFormatStamp();
    if (now != stamp) {
        pattern = settings::dateFormat();
        stamp = now;
    }
    return formatDate(d, pattern);
}

Date ctod(std::string_view text) {
    // Order of day, month and year as the format gives them.
    const std::string fmt = settings::dateFormat();
    char order[3] = {'d', 'm', 'y'};
    int n = 0;
    for (std::size_t i = 0; i < fmt.size() && n < 3;) {
        const char c = fmt[i];
        if (isY(c) || isD(c) || isM(c)) {
            order[n++] = isY(c) ? 'y' : isD(c) ? 'd' : 'm';
            while (i < fmt.size() && fmt[i] == c) ++i;
        } else {
            ++i;
        }
    }
    if (n != 3) {
        order[0] = 'd';
        order[1] = 'm';
        order[2] = 'y';
    }

    int values[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int groups = 0;
    for (std::size_t i = 0; i < text.size() && groups < 3;) {
        if (text[i] >= '0' && text[i] <= '9') {
            long v = 0;
            int count = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                if (v < 100000) v = v * 10 + (text[i] - '0');
                ++count;
                ++i;
            }
            values[groups] = int(v);
            digits[groups] = count;
            ++groups;
        } else {
            ++i;
        }
    }
    if (groups < 3) return Date{};
    int y = 0, m = 0, d = 0, yDigits = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[k] == 'y') {
            y = values[k];
            yDigits = digits[k];
        } else if (order[k] == 'm') {
            m = values[k];
        } else {
            d = values[k];
        }
    }
    if (yDigits <= 2) {
        const int e = settings::epoch();
        y += (e / 100) * 100;
        if (y < e) y += 100;
    }
    return makeDate(y, m, d);
}

std::string dtos(Date d) {
    if (d.empty()) return std::string(8, ' ');
    const Ymd v = toYmd(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", v.year, v.month, v.day);
    return buf;
}

Date stod(std::string_view t) {
    if (t.size() != 8) return Date{};
    int v[3] = {0, 0, 0};
    const int len[3] = {4, 2, 2};
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < len[k]; ++j, ++pos) {
            if (t[pos] < '0' || t[pos] > '9') return Date{};
            v[k] = v[k] * 10 + (t[pos] - '0');
        }
    }
    return makeDate(v[0], v[1], v[2]);
}

std::string timeOfDayText(std::int64_t h) {
    if (h < 0) h = 0;
    const std::int64_t s = (h / 100) % 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

std::string timeString() { return timeOfDayText(clock::hundredthsOfDay()); }
double secondsOfDay() { return clock::seconds(); }
Date today() { return clock::today(); }

}  // namespace qvrx
