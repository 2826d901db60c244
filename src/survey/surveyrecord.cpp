/*
 * Converts between the fixed-width survey text of a case and a SurveyRecord, and turns typed times
 * and dates into values for it. Reading cuts by character position, so text that breaks the layout
 * yields zeros and empty values instead of an error. Packing writes the same columns in the same
 * order, so moving or widening a column means changing both directions.
 */
#include "survey/surveyrecord.h"

#include <algorithm>
#include <cmath>

#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"

namespace qvrx {

namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Characters start .. start+count-1 (counted from 1) of a text; fewer at its end.
std::string part(std::string_view s, int start, int count) {
    // In ASCII text a byte is a character and can be cut directly; other text needs the cut that
    // counts characters, or an umlaut would shift the positions after it.
    if (isAscii(s)) {
        const auto from = std::size_t(start - 1);
        // string_view::substr throws when the offset lies past the end, so short text is caught
        // first.
        return from >= s.size() ? std::string() : std::string(s.substr(from, std::size_t(count)));
    }
    return substr(s, start, count);
}

}  // namespace

int SurveyRecord::digitAt(std::string_view packed, int position) {
    const std::string c = part(packed, position, 1);
    // A character of several bytes fails the size test and reads as 0, like a position past the
    // end.
    return c.size() == 1 && c[0] >= '0' && c[0] <= '9' ? c[0] - '0' : 0;
}

// Columns in "~3033128 9.3010.0005.03.2024": 9 to 13 hold " 9.30", 14 to 18 hold "10.00", 19 to 28
// the date.
double SurveyRecord::fromTimeOf(std::string_view packed) { return val(part(packed, 9, 5)).value; }
double SurveyRecord::toTimeOf(std::string_view packed) { return val(part(packed, 14, 5)).value; }
Date SurveyRecord::dateOf(std::string_view packed) { return ctod(part(packed, 19, 10)); }

SurveyRecord SurveyRecord::read(std::string_view sonst1, std::string_view sonst2) {
    SurveyRecord r;
    r.nG1a = digitAt(sonst1, 2);
    r.nG1b = digitAt(sonst1, 3);
    r.nG2 = digitAt(sonst1, 4);
    r.nG3 = digitAt(sonst1, 5);
    r.nG4 = digitAt(sonst1, 6);
    r.nG5 = digitAt(sonst1, 7);
    r.nG6 = digitAt(sonst1, 8);
    r.nAnf = fromTimeOf(sonst1);
    r.nEnd = toTimeOf(sonst1);
    r.dDat = dateOf(sonst1);
    r.cSONST2a = rTrim(part(sonst2, 1, kHalf));
    r.cSONST2b = rTrim(part(sonst2, kHalf + 1, kHalf));
    return r;
}

std::string SurveyRecord::timeText(double t) { return str(t, 5, 2); }

std::string SurveyRecord::dateText(Date d) { return d.empty() ? std::string(kEmptyDate) : formatDate(d, "dd.mm.yyyy"); }

std::string SurveyRecord::packSonst1() const {
    std::string s = "~";
    // Answers must be 0 to 9: a 10 does not fit one character, becomes an asterisk and reads back
    // as 0.
    for (int a : answers()) s += str(double(a), 1, 0);
    return s + timeText(nAnf) + timeText(nEnd) + dateText(dDat);
}

std::string SurveyRecord::packSonst2() const { return padR(cSONST2a, kHalf) + padR(cSONST2b, kHalf); }

std::optional<double> SurveyRecord::readTimeEntry(std::string_view text) {
    const std::string t = allTrim(std::string(text));
    if (const std::size_t colon = t.find(':'); colon != std::string::npos) {
        // Hours and minutes: one or two digits each, the minutes below 60.
        const std::string h = t.substr(0, colon), m = t.substr(colon + 1);
        auto digits = [](const std::string& s) {
            return !s.empty() && s.size() <= 2 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Checked before std::stoi, which throws on text that does not begin with a number.
        if (!digits(h) || !digits(m)) return std::nullopt;
        const int minutes = std::stoi(m);
        if (minutes > 59) return std::nullopt;
        // The minutes become hundredths, not a fraction of an hour: "9:30" gives 9 + 0.30 = 9.30.
        return std::stoi(h) + minutes / 100.0;
    }
    const TypedAmount a = readTypedAmount(t);
    if (a.refused()) return std::nullopt;
    // The places after the point are the minutes ("9,30" half past nine, "9,5" ten to ten): whole
    // minutes below 60, as "9:75" is refused, so is "9,75".
    const double hundredths = (std::fabs(a.value) - std::floor(std::fabs(a.value))) * 100;
    // The tolerance absorbs binary rounding, since 9.59 minus 9 is not exactly 0.59; "9,305"
    // leaves 30.5 and is refused. Without fabs, -9.3 would floor to -10 and count as 70.
    if (std::fabs(hundredths - std::round(hundredths)) > 1e-6 || std::round(hundredths) >= 60) return std::nullopt;
    return a.value;
}

double SurveyRecord::timeFromEntry(std::string_view text) { return readTimeEntry(text).value_or(0); }

std::string SurveyRecord::timeRefusal(std::string_view field, std::string_view text) {
    return "Im Feld \"" + std::string(field) + "\": \"" + allTrim(std::string(text)) +
           "\" ist keine Uhrzeit. Bitte Stunden und Minuten eingeben, zum Beispiel 9:30 oder 9,30.";
}

Date SurveyRecord::dateFromEntry(std::string_view text) { return readTypedDate(text).date; }

bool SurveyRecord::takeDateEntry(std::string_view text, Date& into) {
    const TypedDate typed = readTypedDate(text);
    if (typed.refused()) return false;
    into = typed.date;
    return true;
}

std::string SurveyRecord::timeEntryText(double t) { return t == 0 ? std::string() : timeText(t); }

std::string SurveyRecord::dateEntryText(Date d) { return d.empty() ? std::string() : formatDate(d, "dd.mm.yyyy"); }

}  // namespace qvrx
