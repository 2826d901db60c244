#include "orders/dunningblocks.h"

#include <algorithm>
#include <vector>

#include "data/dunningplaces.h"
#include "data/firm.h"
#include "data/opener.h"
#include "orders/accountstatement.h"
#include "masterdata/browsedialog.h"
#include "letters/address.h"
#include "letters/letteroutput.h"
#include "letters/templatelang.h"
#include "platform/core/codepage.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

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
    for (std::size_t at = 0; at + 10 <= text.size(); ++at) {
        const Date d = ctod(text.substr(at, 10));
        if (!d.empty() && test(d)) return at;
    }
    return std::nullopt;
}

// The text after the first line break at or after the marker, leading blanks removed.
std::string afterMarkerLine(std::string_view text, std::size_t marker) {
    const std::size_t eol = text.find(kCRLF, marker);
    if (eol == std::string_view::npos) return {};  // no line follows the marker: no closing text
    return lTrim(text.substr(eol + kCRLF.size()));
}

// Whether a dunning template is being filled in on this thread: a template that names a template
// (itself, say) through VORTEXT or NACHTEXT gets no text, so the filling always comes to an end.
thread_local bool t_fillingTemplate = false;

// A template of the data directory as text. One that is missing or unreadable reads as empty and,
// when asked, is said in a box naming the file. A name with a folder or drive in it names no
// template of the data directory and reads as missing: the templates themselves can call these
// functions, and their text must not reach other files; a link in the data directory leading out
// of it reads as missing too (readDataFolderText).
std::string templateText(const std::string& file, bool sayMissing) {
    const std::string path = letters::textVariable("cDatver") + file;
    std::optional<std::string> text;
    if (!file.empty() && file.find_first_of("\\/:") == std::string::npos) text = readDataFolderText(file);
    // Within a fill the box joins the fill's one box.
    if (!text && sayMissing) showTemplateMessage("Die Textvorlage " + path + " fehlt oder kann nicht gelesen werden!");
    return text.value_or("");
}

// The template's part, its placeholders filled in, in the characters the letter table holds: the
// letter is stored as it is printed, so the first print already shows what every later one will.
// Where the template's text (1252) has a character the table lacks (a "€", a typographic quote or
// dash), its stand-in takes its place, and the office is told once, where the template is read
// for the letter (`say`), naming the template, each character and its stand-in.
template <class Cut>
std::string filledTemplatePart(const std::string& file, bool say, Cut cut) {
    if (t_fillingTemplate) return {};
    const std::string whole = templateText(file, say);
    const std::string text = cut(whole);
    const std::vector<cp::Replacement> ofTemplate = cp::fitted(whole, cp::CodePage::Cp850).replaced;
    std::vector<cp::Replacement> tell;
    if (say) tell = ofTemplate;
    std::string filled;
    {
        t_fillingTemplate = true;
        struct Done {
            ~Done() { t_fillingTemplate = false; }
        } done;
        filled = VARIERSATZ(text);
    }
    cp::FittedText f = cp::fitted(filled, cp::CodePage::Cp850);
    // What the placeholders brought in and the template's own text did not hold is said as well.
    for (const cp::Replacement& r : f.replaced)
        if (std::find(ofTemplate.begin(), ofTemplate.end(), r) == ofTemplate.end() &&
            std::find(tell.begin(), tell.end(), r) == tell.end())
            tell.push_back(r);
    if (!tell.empty()) showTemplateMessage(cp::standInNotice("Die Textvorlage " + letters::textVariable("cDatver") + file, tell));
    return std::move(f.text);
}

// The address table searched for a salutation that is no salutation: a key of fewer than six
// characters is sought on the index, a longer text searched in the names and the place. Returns
// the found record's NAME1 + NAME2, or nothing (the table then stands where the search ended).
std::optional<std::string> addressOf(const std::string& text) {
    table::Table& addresses = areaTable(5, "SEHRGEEHRTE");
    if (len(text) < 6 && !allTrim(text).empty()) {
        if (!addresses.seek(Value(text), false)) return std::nullopt;
    } else {
        addresses.goTop();
        if (allTrim(text).empty()) return std::nullopt;
        for (; !addresses.eof(); addresses.skip(1)) {
            const std::string names = stored(addresses, "NAME1") + stored(addresses, "NAME2");
            const std::string place = allTrim(stored(addresses, "NAME1")) + " " + allTrim(stored(addresses, "PLZ_ORT"));
            if (names.find(text) != std::string::npos || place.find(text) != std::string::npos) break;
        }
        if (addresses.eof()) return std::nullopt;
    }
    return stored(addresses, "NAME1") + stored(addresses, "NAME2");
}

// From the character after the first blank that follows the first "Herr" (or the given word).
std::string afterWord(const std::string& name, std::string_view word) {
    const std::size_t at = name.find(word);
    const std::size_t blank = name.find(' ', at);
    return blank == std::string::npos ? std::string() : name.substr(blank + 1);
}

bool within(const std::string& text, std::string_view word, std::size_t first) {
    const std::size_t at = text.find(word);
    return at != std::string::npos && at + word.size() <= first;
}

// Up to the first blank at or after the start plus seven characters; all of it without one.
std::string nameWord(const std::string& rest) {
    const std::size_t end = rest.size() > 7 ? rest.find(' ', 7) : std::string::npos;
    return rTrim(rest.substr(0, end));
}

std::string tableLine(std::string_view label, double value, bool lineBreak = true) {
    return padR(label, 36) + str(value, 10, 2) + (lineBreak ? std::string(kCRLF) : std::string());
}

}  // namespace

std::string ADRESSE() {
    table::Table& cases = areaTable(1, "ADRESSE");
    const std::string crlf(kCRLF);
    return ANREDE() + crlf + rTrim(stored(cases, "ANSP_VNAME")) + " " + stored(cases, "ANSP_NAME") + crlf +
           stored(cases, "ANSP_STR") + crlf + crlf + stored(cases, "ANSP_ORT");
}

std::string SEHRGEEHRTE(const Value& cAnr, const Value& cName) {
    table::Table& cases = areaTable(1, "SEHRGEEHRTE");
    const std::string clientName = stored(cases, "ANSP_NAME");
    const std::string salutation = cAnr.isNil() ? stored(cases, "ANSP_ANR") : cAnr.strOr();
    std::string name = cName.isNil() ? clientName : cName.strOr();

    if (!salutation.empty() && salutation.find("Herr") == std::string::npos &&
        salutation.find("Frau") == std::string::npos) {
        const auto found = addressOf(salutation);
        if (!found) return salutation;  // a free salutation line is the block itself
        if (name == clientName) name = *found;
    }
    const std::string trimmedName = rTrim(name);
    if (salutation.starts_with("Herr")) return "Sehr geehrter Herr " + trimmedName + ",";
    if (salutation.starts_with("Frau")) return "Sehr geehrte Frau " + trimmedName + ",";
    if (within(name, "Herr ", 7) || within(name, "Herrn ", 8))
        return "Sehr geehrter Herr " + rTrim(afterWord(name, "Herr")) + ",";
    if (within(name, "Frau ", 7)) return "Sehr geehrte " + rTrim(name.substr(name.find("Frau"))) + ",";
    if (name.find("Herr ") != std::string::npos || name.find("Herrn ") != std::string::npos)
        return "Sehr geehrter Herr " + nameWord(afterWord(name, "Herr")) + ",";
    if (name.find("Frau ") != std::string::npos)
        return "Sehr geehrte Frau " + nameWord(afterWord(name, "Frau")) + ",";
    if (salutation.starts_with("Eheleute"))
        return "Sehr geehrte Frau " + trimmedName + ", sehr geehrter Herr " + trimmedName + ",";
    return "Sehr geehrte Damen und Herren,";
}

std::string VORTEXT(const std::string& cDatei, bool sayMissing) {
    return filledTemplatePart(cDatei, sayMissing, [](std::string_view t) { return dunningIntroText(t); });
}

std::string NACHTEXT(const std::string& cDatei, bool sayMissing) {
    return filledTemplatePart(cDatei, sayMissing, [](std::string_view t) { return dunningClosingText(t); });
}

std::string MAHNTAB2() {
    const AccountStatement s = accountStatement(orderNumber(areaTable(1, "MAHNTAB2")));
    publishStatementSums(s);
    vars::set("cString", Value(s.text));
    return s.text;
}

std::string TABELLE(const std::string& cTabBetr, const std::string& cText) {
    AccountStatement s = accountStatement(orderNumber(areaTable(1, "TABELLE")));
    // The sums are in the installation's leading currency; the fee is typed in EUR and joins them
    // converted by the installation's factor, and the amount carries the leading currency's label.
    const double fee = dunningFeeInLeadingCurrency(vars::exists("nMahnGeb") ? vars::get("nMahnGeb").numOr(0) : 0.0);
    s.balance += fee;
    publishStatementSums(s);
    if (auto* intro = dynamic_cast<gui::Mle*>(partVariable("oMle3"))) intro->setData(dunningIntroForMode(cTabBetr, cText));
    // An order whose lines and letters could not be read as committed gets no amount at all: the
    // statement's lines after its header say why, in the block.
    if (s.unread) return s.text.substr(statementHeader().size());
    return dunningAmountBlock(s, fee, cTabBetr, leadingCurrencyLabel());
}

double dunningFeeInLeadingCurrency(double feeEur) {
    const Value bg = vars::find("b_g").value_or(Value("betrageu"));
    if (upper(allTrim(bg.strOr())) != "BETRAG") return feeEur;
    const double factor = vars::find("xfaktor").value_or(Value(1.0)).numOr(1.0);
    return roundHalfAway(feeEur * (factor != 0 ? factor : 1.0), 2);
}

std::string leadingCurrencyLabel() {
    const std::string w_g = allTrim(vars::find("w_g").value_or(Value("EUR")).strOr());
    return w_g.empty() ? std::string("EUR") : w_g;
}

std::string BETREFF(const std::string& cArt) {
    table::Table& cases = areaTable(1, "BETREFF");
    const std::string salutation = rTrim(ANREDE(cases.get("ANREDE"), Value(true), Value(false)));
    std::string out = cArt + std::string(kCRLF);
    out += "Sterbefall: " + salutation + " " + rTrim(stored(cases, "VORNAME")) + " " + stored(cases, "NAME") +
           std::string(kCRLF);
    out += "Auftragnummer: " + orderNumber(cases) + " (bitte bei Antwort/Zahlung stets angeben)" + std::string(kCRLF);
    return out;
}

std::string ORTDATUM(const std::string& cDatum) {
    table::Table& cases = areaTable(1, "ORTDATUM");
    const auto rows = data::readDunningPlaces(letters::textVariable("cDatver"));
    const data::DunningPlace place = data::dunningPlaceOf(rows, orderNumber(cases));
    return place.postalCode + " " + place.town + ", den " + cDatum;
}

std::string MFG() { return "Mit freundlichen Grüßen"; }

std::string UNTERSCHRIFT() { return rTrim(data::firmText("BESTUNTSCH")); }

std::string ANLAGEN(int nArt) { return nArt == 1 ? "Anlagen" : ""; }

std::string DATUMERSETZEN(std::string_view cText, std::string_view cDatum) {
    const Date now = clock::today();
    const auto at = firstDateWindow(cText, [now](Date d) { return d > now; });
    if (!at) return std::string(cText);
    return std::string(cText.substr(0, *at)) + std::string(cDatum) + std::string(cText.substr(*at + 10));
}

std::optional<Date> MAHNDATUM(std::string_view cText) {
    const Date limit = addDays(clock::today(), -30);
    const auto at = firstDateWindow(cText, [limit](Date d) { return d > limit; });
    if (!at) return std::nullopt;
    return ctod(cText.substr(*at, 10));
}

std::string dunningIntroText(std::string_view text) {
    std::size_t marker = text.find("$Tabelle");
    if (marker == std::string_view::npos) marker = text.find("$Betrag");
    return rTrim(text.substr(0, marker == std::string_view::npos ? text.size() : marker));
}

std::string dunningClosingText(std::string_view text) {
    std::size_t marker = text.find("$Tabelle");
    if (marker == std::string_view::npos) marker = text.find("$Betrag");
    std::string rest = marker == std::string_view::npos ? std::string(text) : afterMarkerLine(text, marker);
    if (rest.starts_with(kCRLF)) rest.erase(0, kCRLF.size());
    return rest;
}

std::string dunningAmountBlock(const AccountStatement& s, double fee, std::string_view mode, std::string_view currency) {
    std::string out = tableLine("unsere Rechnung über Leistungen I  ", s.sumI);
    out += tableLine("unsere Rechnung über Leistungen II ", s.sumII);
    if (s.sumIII != 0) out += tableLine("unsere Rechnung über Leistungen III", s.sumIII);
    out += tableLine("unsere Auslagen aus Fremdleistungen", s.outside);
    out += space(36) + replicate("-", 10) + std::string(kCRLF);
    out += tableLine("Summe der Rechnungen               ", s.sum + s.outside);
    out += tableLine("Bisher eingegangene Zahlungen  ", s.paid);
    double remainder = s.sum + s.outside - s.paid;
    if (fee != 0) {
        out += tableLine("Gebühr für diese Mahnung  ", fee);
        remainder += fee;
    }
    out += space(36) + replicate("-", 10) + std::string(kCRLF);
    out += tableLine("Noch offen stehender Restbetrag  ", remainder);
    out += space(36) + replicate("=", 10);
    if (mode == "T") return out;
    return str(remainder, 10, 2) + " " + std::string(currency);
}

std::string dunningIntroForMode(std::string_view mode, std::string_view intro) {
    constexpr std::string_view amountWords = "in Höhe von";
    constexpr std::string_view tableWords = "laut folgender Tabelle";
    std::string text(intro);
    const auto swapFirst = [&text](std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    if (mode == "T") swapFirst(amountWords, tableWords);
    else if (mode == "B") swapFirst(tableWords, amountWords);
    return text;
}

void registerDunningBlockRoutines() {
    const RoutineInfo text{.maxArgs = 0, .resultType = 'C'};
    const RoutineInfo oneText{.maxArgs = 1, .resultType = 'C'};
    routines::add("ADRESSE", [](Args&) -> Value { return Value(ADRESSE()); }, text);
    routines::add("SEHRGEEHRTE", [](Args& a) -> Value { return Value(SEHRGEEHRTE(a[0], a[1])); },
                  RoutineInfo{.maxArgs = 2, .resultType = 'C'});
    routines::add("VORTEXT", [](Args& a) -> Value { return Value(VORTEXT(a[0].strOr("Erinner.txt"))); }, oneText);
    routines::add("NACHTEXT", [](Args& a) -> Value { return Value(NACHTEXT(a[0].strOr("Mahnung1.txt"))); }, oneText);
    routines::add("TABELLE", [](Args& a) -> Value { return Value(TABELLE(a[0].strOr(), a[1].strOr())); },
                  RoutineInfo{.minArgs = 2, .maxArgs = 2, .resultType = 'C'});
    routines::add("MAHNTAB2", [](Args&) -> Value { return Value(MAHNTAB2()); }, text);
    routines::add("BETREFF", [](Args& a) -> Value { return Value(BETREFF(a[0].strOr("ERINNERUNG"))); },
                  RoutineInfo{.maxArgs = 1, .resultType = 'C'});
    routines::add("ORTDATUM", [](Args& a) -> Value { return Value(ORTDATUM(a[0].strOr(dtoc(clock::today())))); },
                  oneText);
    routines::add("MFG", [](Args&) -> Value { return Value(MFG()); }, RoutineInfo{.maxArgs = 0, .resultType = 'C'});
    routines::add("UNTERSCHRIFT", [](Args&) -> Value { return Value(UNTERSCHRIFT()); }, text);
    routines::add("ANLAGEN", [](Args& a) -> Value { return Value(ANLAGEN(int(a[0].numOr(0)))); },
                  RoutineInfo{.maxArgs = 1, .resultType = 'C'});
    routines::add("DATUMERSETZEN", [](Args& a) -> Value { return Value(DATUMERSETZEN(a[0].strOr(), a[1].strOr())); },
                  RoutineInfo{.minArgs = 2, .maxArgs = 2, .resultType = 'C'});
    routines::add("MAHNDATUM", [](Args& a) -> Value {
        const auto d = MAHNDATUM(a[0].strOr());
        return d ? Value(*d) : Value();
    }, RoutineInfo{.minArgs = 1, .maxArgs = 1});
}

}  // namespace qvrx
