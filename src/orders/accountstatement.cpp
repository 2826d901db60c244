#include "orders/accountstatement.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "data/stepwait.h"
#include "masterdata/browsedialog.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/gui/style.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"

namespace qvrx {

namespace {

constexpr const char* kCRLF = "\r\n";

std::string amount(double v, int width) { return str(v, width, 2); }

// A date as day and month with their dots: the first six characters of its text.
std::string dayMonth(const Value& d) { return left(d.isDate() ? dtoc(d.date()) : std::string("  .  .    "), 6); }

std::string fieldName(const char* variable) { return ui_detail::textVar(variable, ""); }

double numberOf(table::Table& t, const std::string& field) {
    return field.empty() || t.fieldPos(field) <= 0 ? 0.0 : t.get(field).numOr(0);
}

struct Section {
    data::OrderSection section;  // the section of its lines
    const char* textField;   // the line text
    const char* lastPrint;   // variable naming the case field with the last print's total
    const char* label;       // footer label, 35 characters
};

constexpr Section kSections[] = {
    {data::OrderSection::I, "BEZEICH", "r_b_1", "unsere Rechnung über Leistungen I  "},
    {data::OrderSection::II, "BEZEICH", "r_b_2", "unsere Rechnung über Leistungen II "},
    {data::OrderSection::III, "BEZEICH", "r_b_1h", "unsere Rechnung über Leistungen III"},
    {data::OrderSection::Statement, "BEZEICHF1", "r_b_2h", "unsere Auslagen aus Fremdleistungen"},
};

std::string rule67() { return replicate("-", 66) + " " + kCRLF; }
std::string total(const char* label, double v) { return padR(label, 56) + amount(v, 10) + kCRLF; }

// An order line as the statement takes it: its code, row, text of section I, article, the text of
// its section (none for a line of no section) and its amount.
struct StatementLine {
    std::string rn, zeile, bezeich, article, text;
    double amount = 0;
};

// An insurance letter as the statement lists it.
struct StatementLetter {
    std::string name1;
    Value recorded, paidOn;
    std::string bb;
    double policy = 0, paid = 0;
};

// The first words of what a statement says in place of its figures.
constexpr std::string_view kNotReadLead = "Nicht gelesen";

// What the statement says in place of its figures where the order's lines and letters could not
// be read as committed within the bound: a save under way at another workstation (`holder`, ""
// when not known) holds them.
std::string unreadText(const std::string& holder) {
    std::string out;
    for (const std::string& line : data::notReadLines(std::string(kNotReadLead), "der Auftrag", holder,
                                                      "Keine Beträge - bitte später noch einmal aufrufen.", 66))
        out += (out.empty() ? "" : kCRLF) + line;
    return out;
}

}  // namespace

void publishStatementSums(const AccountStatement& s) {
    // A statement without figures leaves no sum for the dialogs, rather than 0.00 or the sums of
    // the order read before.
    if (s.unread) {
        for (const char* name : {"nSummeI", "nSummeII", "nSumme", "nASum", "nVSum", "nGSum"}) vars::set(name, Value());
        return;
    }
    vars::set("nSummeI", Value(s.sumI));
    vars::set("nSummeII", Value(s.sumII));
    vars::set("nSumme", Value(s.sum));
    vars::set("nASum", Value(s.outside));
    vars::set("nVSum", Value(s.paid));
    vars::set("nGSum", Value(s.balance));
}

bool statementNotRead(std::string_view text) {
    // The statement's header lines and blanks before it count for nothing.
    const std::string header = statementHeader();
    if (text.substr(0, header.size()) == header) text.remove_prefix(header.size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    return text.substr(0, kNotReadLead.size() + 2) == std::string(kNotReadLead) + ": ";
}

std::string statementHeader() {
    return space(52) + "Rechnung JETZT:" + " | ->letzter Druck hatte " + kCRLF + space(67) + "     eine andere Summe: <-" +
           kCRLF;
}

int statementPixels(std::string_view font, std::string_view text) {
    int widest = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        widest = std::max(widest, gui::textPixels(font, std::string(line)));
        start = end + 1;
    }
    return widest;
}

AccountStatement accountStatement(const std::string& cAuf) {
    table::Table& cases = areaTable(1, "KONTRRECH2");
    table::Table& letters = areaTable(2, "KONTRRECH2");
    table::Table& lines = areaTable(3, "KONTRRECH2");
    const double number = val(cAuf).value;

    // The order's lines and letters as committed (data/committedread.h): beside a save under
    // way at another workstation, as they stood before it, without a wait. They are read first,
    // then the statement is made from what was read.
    std::vector<StatementLine> orderLines;
    std::vector<StatementLetter> orderLetters;
    std::string holder;
    const std::string amountField = fieldName("b_g");
    const std::string policyField = fieldName("p_b_g");
    const std::string paidField = fieldName("b_b_g");
    const bool read = data::readCommitted(
        {&lines, &letters},
        [&](data::CommittedRead& r) {
            orderLines.clear();
            orderLetters.clear();
            data::committedOrderRecords(r, lines, number, [&] {
                const std::string rn = lines.get("RN").strOr();
                // The text its section prints; a line of no section is printed nowhere.
                std::string text;
                for (const Section& sec : kSections)
                    if (sec.section == data::orderSection(rn)) text = lines.get(sec.textField).strOr();
                orderLines.push_back({rn, lines.get("ZEILE").strOr(), lines.get("BEZEICH").strOr(),
                                      lines.get("ZUGR_Z_ST").strOr(), text, numberOf(lines, amountField)});
            });
            // The insurance letters in letter-number order.
            data::committedOrderRecords(r, letters, number, [&] {
                orderLetters.push_back({letters.get("NAME1").strOr(), letters.get("ERF_DATUM"), letters.get("BEZ_AM"),
                                        letters.get("BB").strOr(), numberOf(letters, policyField),
                                        numberOf(letters, paidField)});
            });
        },
        "Der Auftrag " + allTrim(cAuf), &holder);

    AccountStatement s;
    std::string& out = s.text;
    out = statementHeader();
    if (!read) {
        // No figure at all: the lines and letters read last are not proven to be committed.
        s.unread = true;
        out += unreadText(holder);
        return s;
    }

    // One pass over the order's lines per section, in index order; a line whose code names no
    // section is said once (the first pass takes note of it) and counted nowhere.
    data::UnknownSections unknown("Kontrollrechnung");
    double* sums[] = {&s.sumI, &s.sumII, &s.sumIII, &s.outside};
    for (int i = 0; i < 4; ++i) {
        const Section& sec = kSections[i];
        double& sum = *sums[i];
        for (const StatementLine& line : orderLines) {
            if (i == 0) unknown.take(line.rn, line.zeile, line.bezeich);
            if (data::orderSection(line.rn) == sec.section) {
                const std::string text = line.article + " " + rTrim(line.text);
                out += left(padR(text, 53, "."), 53) + amount(line.amount, 8) + kCRLF;
                sum += line.amount;
            }
        }
        if (i == 3) s.sum = s.sumI + s.sumII + s.sumIII;
        // Any difference from the last print's total, after rounding the sum, shows that total.
        const double printed = numberOf(cases, fieldName(sec.lastPrint));
        out += padR(sec.label, 56, "_") + amount(sum, 10);
        if (roundHalfAway(sum, 2) != printed) out += amount(printed, 15) + "<-";
        out += kCRLF;
    }

    unknown.report();

    const std::string w_g = ui_detail::textVar("w_g", "EUR");
    out += rule67();
    out += total("Summe der Rechnungen               ", s.sum + s.outside);
    out += space(66) + kCRLF;
    out += padR("Versicherungen:", 66) + kCRLF;
    out += left(padR("Name                          Erf-Dat   Pol-" + w_g + "  bez.am    bez-" + w_g, 66), 66) + kCRLF;
    out += replicate("-", 66) + kCRLF;

    for (const StatementLetter& letter : orderLetters) {
        s.paid += letter.paid;
        out += left(padR(letter.name1, 30), 30) + " " + dayMonth(letter.recorded) + amount(letter.policy, 10) + "  " +
               dayMonth(letter.paidOn) + " " + amount(letter.paid, 10) + " -" + left(padR(letter.bb, 2), 2) + kCRLF;
    }
    s.balance = s.sum + s.outside - s.paid;

    out += rule67();
    out += total("Summe der Versicherungen/Zahlungen   ", s.paid);
    out += rule67();
    out += total("Total-Saldo dieses Auftrages         ", s.balance);
    out += replicate("=", 66);
    return s;
}

void reloadControls(const Value& controls) {
    for (std::size_t i = 1; controls.isArray() && i <= controls.arrayLen(); ++i) {
        if (!controls.at(i).isObject()) continue;
        gui::Part* p = gui::Part::fromObject(controls.at(i).object().get());
        if (auto* s = dynamic_cast<gui::Sle*>(p)) s->setData();
        else if (auto* m = dynamic_cast<gui::Mle*>(p)) m->setData();
    }
}

bool KONTRRECH2(const std::string& cAuf) {
    const int selected = table::areas().selected();
    // The same order again: nothing to take over, nothing to build.
    if (vars::exists("cAufP") && vars::get("cAufP").isString() && vars::get("cAufP").str() == cAuf) return true;
    vars::set("cAufP", Value(cAuf));
    // An order whose case cannot be entered (another one is still held) counts as taken over;
    // the statement shown stays.
    if (!routines::call("REIN_IN_AUFTRAG", {Value(true)}).logicalOr(false)) {
        table::areas().select(selected);
        return true;
    }
    if (vars::exists("aEditControls")) reloadControls(vars::get("aEditControls"));

    const AccountStatement s = accountStatement(cAuf);
    publishStatementSums(s);
    vars::set("cString", Value(s.text));
    if (auto* mle = dynamic_cast<gui::Mle*>(partVariable("oMle"))) mle->setData(s.text);
    table::areas().select(selected);
    return true;
}

void registerAccountStatementRoutines() {
    routines::add("KONTRRECH2", [](Args& a) -> Value { return Value(KONTRRECH2(a[0].strOr())); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
}

}  // namespace qvrx
