/*
 * Builds the text blocks of a dunning letter: subject, greeting, enclosure word, dates and the
 * table of open amounts. A letter text is split at its "$Tabelle" or "$Betrag" marker into intro
 * and closing, and the amount block is computed separately from an account statement. The subject
 * comes from the current record of work area 1, so that record must be positioned first. The date
 * routines compare against today's date, so the same text can give another result on another day.
 */
#include "dialogs/dunningblocks.h"

#include "data/opener.h"
#include "dialogs/accountstatement.h"
#include "letters/address.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/table/table.h"

namespace qvrx {

namespace {

constexpr std::string_view kCRLF = "\r\n";

std::string stored(table::Table& t, const char* field) {
    const Value v = t.get(std::string_view(field));
    return v.isString() ? v.str() : std::string();
}

std::string orderNumber(table::Table& cases) { return str(cases.get("AUFTRNR").numOr(0), 6); }

// The ten-character windows of a text read as dates, first to last; the first whose date
// satisfies the test gives its start. A window that is no date reads as the empty date.
template <class Test>
std::optional<std::size_t> firstDateWindow(std::string_view text, Test test) {
    // Windows overlap and advance by one character, so a date is found at any position. Adding 10
    // to the index, rather than subtracting it from the size, keeps a text shorter than ten
    // characters from wrapping around.
    for (std::size_t at = 0; at + 10 <= text.size(); ++at) {
        const Date d = ctod(text.substr(at, 10));
        if (!d.empty() && test(d)) return at;
    }
    return std::nullopt;
}

// The text after the first line break at or after the marker, leading blanks removed.
std::string afterMarkerLine(std::string_view text, std::size_t marker) {
    // Whatever else stands on the marker's own line is dropped with it.
    const std::size_t eol = text.find(kCRLF, marker);
    if (eol == std::string_view::npos) return {};  // no line follows the marker: no closing text
    return lTrim(text.substr(eol + kCRLF.size()));
}

std::string tableLine(std::string_view label, double value, bool lineBreak = true) {
    // Label 36 and amount 10 columns wide: the rulers in dunningAmountBlock are drawn to the same
    // widths.
    return padR(label, 36) + str(value, 10, 2) + (lineBreak ? std::string(kCRLF) : std::string());
}

}  // namespace

std::string BETREFF(const std::string& cArt) {
    table::Table& cases = areaTable(1, "BETREFF");
    const std::string salutation = rTrim(ANREDE(cases.get("ANREDE"), Value(true), Value(false)));
    std::string out = cArt + std::string(kCRLF);
    out += "Sterbefall: " + salutation + " " + rTrim(stored(cases, "VORNAME")) + " " + stored(cases, "NAME") +
           std::string(kCRLF);
    out += "Auftragnummer: " + orderNumber(cases) + " (bitte bei Antwort/Zahlung stets angeben)" + std::string(kCRLF);
    return out;
}

std::string MFG() { return "Mit freundlichen Grüßen"; }

std::string ANLAGEN(int nArt) { return nArt == 1 ? "Anlagen" : ""; }

// Replaces only the first date later than today. With today 1 June, an invoice date of 3 May is
// passed over and a deadline of 15 June is replaced. The new text may have any length; without a
// future date the text comes back unchanged.
std::string DATUMERSETZEN(std::string_view cText, std::string_view cDatum) {
    const Date now = clock::today();
    const auto at = firstDateWindow(cText, [now](Date d) { return d > now; });
    if (!at) return std::string(cText);
    return std::string(cText.substr(0, *at)) + std::string(cDatum) + std::string(cText.substr(*at + 10));
}

std::optional<Date> MAHNDATUM(std::string_view cText) {
    // The test is strict: a date exactly 30 days old is passed over, one 29 days old or in the
    // future is taken.
    const Date limit = addDays(clock::today(), -30);
    const auto at = firstDateWindow(cText, [limit](Date d) { return d > limit; });
    if (!at) return std::nullopt;
    return ctod(cText.substr(*at, 10));
}

std::string dunningIntroText(std::string_view text) {
    // "$Tabelle" wins even when "$Betrag" stands earlier; dunningClosingText must choose the same
    // way so that both split at one place.
    std::size_t marker = text.find("$Tabelle");
    if (marker == std::string_view::npos) marker = text.find("$Betrag");
    return rTrim(text.substr(0, marker == std::string_view::npos ? text.size() : marker));
}

std::string dunningClosingText(std::string_view text) {
    std::size_t marker = text.find("$Tabelle");
    if (marker == std::string_view::npos) marker = text.find("$Betrag");
    std::string rest = marker == std::string_view::npos ? std::string(text) : afterMarkerLine(text, marker);
    // Drops one blank line left after the marker line, so "$Betrag", an empty line and "Text" give
    // "Text".
    if (rest.starts_with(kCRLF)) rest.erase(0, kCRLF.size());
    return rest;
}

// Mode "T" returns the whole table, any other mode just the remainder. With sum 1000, outside
// costs 200, paid 300 and fee 5, the subtotal is 1200 and the remainder 905.00.
std::string dunningAmountBlock(const AccountStatement& s, double fee, std::string_view mode) {
    std::string out = tableLine("unsere Rechnung über Leistungen I  ", s.sumI);
    out += tableLine("unsere Rechnung über Leistungen II ", s.sumII);
    if (s.sumIII != 0) out += tableLine("unsere Rechnung über Leistungen III", s.sumIII);
    out += tableLine("unsere Auslagen aus Fremdleistungen", s.outside);
    out += space(36) + replicate("-", 10) + std::string(kCRLF);
    out += tableLine("Summe der Rechnungen               ", s.sum + s.outside);
    out += tableLine("Bisher eingegangene Zahlungen  ", s.paid);
    double remainder = s.sum + s.outside - s.paid;
    // A zero fee adds no row, and the remainder then stays invoices minus payments.
    if (fee != 0) {
        out += tableLine("Gebühr für diese Mahnung  ", fee);
        remainder += fee;
    }
    out += space(36) + replicate("-", 10) + std::string(kCRLF);
    out += tableLine("Noch offen stehender Restbetrag  ", remainder);
    out += space(36) + replicate("=", 10);
    if (mode == "T") return out;
    return str(remainder, 10, 2) + " EUR";
}

std::string dunningIntroForMode(std::string_view mode, std::string_view intro) {
    constexpr std::string_view amountWords = "in Höhe von";
    constexpr std::string_view tableWords = "laut folgender Tabelle";
    std::string text(intro);
    // Changes just the first occurrence; an intro without the phrase stays as it is, as does one
    // under a mode other than "T" or "B".
    const auto swapFirst = [&text](std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    if (mode == "T") swapFirst(amountWords, tableWords);
    else if (mode == "B") swapFirst(tableWords, amountWords);
    return text;
}

void registerDunningBlockRoutines() {
    routines::add("BETREFF", [](Args& a) -> Value { return Value(BETREFF(a[0].strOr("ERINNERUNG"))); },
                  RoutineInfo{.maxArgs = 1, .resultType = 'C'});
    routines::add("MFG", [](Args&) -> Value { return Value(MFG()); }, RoutineInfo{.maxArgs = 0, .resultType = 'C'});
    routines::add("ANLAGEN", [](Args& a) -> Value { return Value(ANLAGEN(int(a[0].numOr(0)))); },
                  RoutineInfo{.maxArgs = 1, .resultType = 'C'});
    routines::add("DATUMERSETZEN", [](Args& a) -> Value { return Value(DATUMERSETZEN(a[0].strOr(), a[1].strOr())); },
                  RoutineInfo{.minArgs = 2, .maxArgs = 2, .resultType = 'C'});
    // Gives a date or, when none qualifies, an empty Value, and declares no result type.
    routines::add("MAHNDATUM", [](Args& a) -> Value {
        const auto d = MAHNDATUM(a[0].strOr());
        return d ? Value(*d) : Value();
    }, RoutineInfo{.minArgs = 1, .maxArgs = 1});
}

}  // namespace qvrx
