/*
 * Translates between record fields and entry texts, one function for each direction, both choosing
 * their rule by the link kind. Nothing is written to a record here: the caller gets a Conversion
 * and acts on its store flag and message. Times and hours are decimal numbers whose two decimals
 * are the minutes, so 9.30 is half past nine and no arithmetic on them gives a duration.
 */
#include "case/links.h"

#include <cctype>

#include "data/ordernumber.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/transform.h"
#include "platform/core/typeddate.h"

namespace qvrx::caseform {

namespace {

constexpr double kLatestTime = 23.59;
// What an N(5,2) field holds and five places with two decimals can show.
constexpr double kLargestHour = 99.99;
// The minus sign takes one of the five places: -9.99 just fits, -10.00 would need six.
constexpr double kSmallestTime = -9.99;

// A plain number as written: blanks around, an optional minus, digits, at most one point with
// digits. Nothing else may stand in it.
bool plainNumber(std::string_view text) {
    // At least one digit is required, so a lone minus or point fails, while "5." and ".5" pass. A
    // plus sign or a colon fails, as in "12:30".
    const std::string t = allTrim(text);
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) digits = true;
        else if (t[i] == '.' && !point) point = true;
        else return false;
    }
    return digits;
}

bool allDigits(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The first comma becomes the decimal point.
std::string commaAsPoint(std::string_view text) {
    std::string t(text);
    // A second comma stays in the text and makes plainNumber fail: "1,2,3" becomes "1.2,3" and is
    // refused.
    if (const auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
    return t;
}

std::string quoted(std::string_view text) { return "\"" + allTrim(text) + "\""; }

// The value stays NIL and store is false, which tells the caller to leave the field alone.
Conversion refused(std::string message) { return {Value(), false, std::move(message)}; }

// The four-digit rule looks at the untrimmed text: "0930" becomes "09.30", but "930" is read as
// the number 930 and refused. A blank entry is stored as 0, the same value as "0000". The limit
// compares whole numbers, not minutes, so 12.75 passes and 24.00 does not.
Conversion timeOf(std::string_view text) {
    std::string x;
    if (text.find(',') != std::string_view::npos) x = commaAsPoint(text);
    else if (text.size() == 4 && allDigits(text)) x = std::string(text.substr(0, 2)) + "." + std::string(text.substr(2));
    else x = std::string(text);
    if (allTrim(x).empty()) return {Value(Number{0, 5, 2})};
    const double v = val(x).value;
    if (!plainNumber(x) || v > kLatestTime || v < kSmallestTime)
        return refused(quoted(text) + " ist keine gültige Uhrzeit (hh.mm, höchstens 23.59)." +
                       " Die Eingabe wird nicht übernommen.");
    return {Value(Number{v, 5, 2})};
}

// Without the four-digit rule "1230" is the number 1230 and exceeds 99.99, whereas "24" is
// accepted here though timeOf refuses it.
Conversion hourOf(std::string_view text) {
    const std::string x = commaAsPoint(text);
    if (allTrim(x).empty()) return {Value(Number{0, 5, 2})};
    const double v = val(x).value;
    if (!plainNumber(x) || v > kLargestHour || v < kSmallestTime)
        return refused(quoted(text) + " passt nicht in das Feld (hh.mm, höchstens 99.99)." +
                       " Die Eingabe wird nicht übernommen.");
    return {Value(Number{v, 5, 2})};
}

Conversion dateOf(std::string_view text, int year, std::string_view caption) {
    const TypedDate typed = readTypedDate(text, year);
    if (typed.refused()) return refused(dateRefusal(caption, text));
    return {Value(typed.date)};
}

Conversion orderNumberOf(std::string_view text) {
    // The order-number reader's rule: one to six digits, never 0.
    if (const std::string why = data::orderNumberRefusal(text); !why.empty())
        return refused(why + " Die Eingabe wird nicht übernommen.");
    return {Value(Number{data::parseTypedOrder(text).number, 6, 0})};
}

}  // namespace

// A value of the wrong type does not fail: a time or date comes out empty, an order number as 0.
// Times are five wide, so 9.3 appears as " 9.30" with a leading blank.
std::string shown(LinkKind kind, const Value& field) {
    switch (kind) {
        case LinkKind::Text:
            return rTrim(field.strOr());
        case LinkKind::OrderNumber:
            return transform(field.isNumber() ? field : Value(0), "@L0 999999");
        case LinkKind::Date:
            return field.isDate() && !field.date().empty() ? dtoc(field.date()) : std::string();
        case LinkKind::Time:
        case LinkKind::Hour:
            return field.numOr(0) == 0 ? std::string() : str(field.numOr(0), 5, 2);
        case LinkKind::Memo:
            return field.strOr();
    }
    return {};
}

// Text and memo entries are not refused or trimmed. The year and caption matter for dates alone.
Conversion converted(LinkKind kind, std::string_view text, int year, std::string_view caption) {
    switch (kind) {
        case LinkKind::Text:
        case LinkKind::Memo:
            return {Value(std::string(text))};
        case LinkKind::OrderNumber:
            return orderNumberOf(text);
        case LinkKind::Date:
            return dateOf(text, year, caption);
        case LinkKind::Time:
            return timeOf(text);
        case LinkKind::Hour:
            return hourOf(text);
    }
    return {};
}

std::string keptRowsMessage(double number) {
    return "Zur Auftrags-Nr. " + strZero(number, 6) + " gibt es Zahlungen oder Rechnungszeilen." +
           " Die Nummer wird nicht geändert.";
}

std::string takenOrderNumberMessage(double number) {
    return "Die Auftrags-Nr. " + strZero(number, 6) + " hat schon ein anderer Auftrag." +
           " Die Eingabe wird nicht übernommen.";
}

}  // namespace qvrx::caseform
