#include "billing/consoleprints.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "billing/invoiceprint.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "letters/envelopes.h"
#include "output/printerkind.h"
#include "output/printjob.h"
#include "ui/helpers.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/console.h"
#include "platform/term/get.h"

namespace qvrx {

namespace {

const std::string kEsc(1, '\x1b');
constexpr int kLines = 27;

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

double numVar(std::string_view name) {
    const auto v = vars::find(name);
    return v ? v->numOr(0) : 0;
}

// A date variable as the date format writes it (a text variable as it stands).
std::string dateVar(std::string_view name) {
    const auto v = vars::find(name);
    if (!v) return {};
    if (v->isDate()) return dtoc(v->date());
    return v->strOr();
}

double cents(double v) { return roundHalfAway(v, 2); }

// Line n of the editor's table ("" beyond the table or when the variable holds no text).
std::string tableLine(int n) {
    if (n < 1 || n > kLines) return {};
    return textVar("t" + std::to_string(n));
}

// The prints stop at the first line whose first 125 columns are blank.
bool lineEmpty(const std::string& line) {
    for (std::size_t i = 0; i < 125 && i < line.size(); ++i)
        if (line[i] != ' ') return false;
    return true;
}

std::string cols(const std::string& line, int from, int len) { return padR(substr(line, from, len), len); }
double amountOf(const std::string& line) { return val(cols(line, 62, 8)).value; }

bool windowsRoute() { return textVar("cLPT").substr(0, 4) == "LPTA"; }

void say(double row, double col, const std::string& text) { SAGE(row, col, Value(text)); }

// The printer's control strings of the chosen kind, without trailing blanks, read from the
// printer-command table and handed to Z1214 by name.
void readControlStrings() {
    table::WorkAreas& areas = table::areas();
    areas.select(20);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    if (table::Table* d = areas.table(20)) {
        d->goTop();
        const std::string set = printerKind(PrinterKindTest::EpsonSetByInitialE, textVar("edrucker")) ? "ep" : "hp";
        vars::set("z12p", Value(rTrim(d->get(set + "12p").strOr())));
        vars::set("z14p", Value(rTrim(d->get(set + "14p").strOr())));
        vars::set("znorm", Value(rTrim(d->get(set + "norm").strOr())));
    }
    areas.close(20);
}

std::string large() { return Z1214(kEsc + textVar("z12p")); }
std::string larger() { return Z1214(kEsc + textVar("z14p")); }
std::string normal() { return Z1214(kEsc + textVar("znorm")); }

// A label in large print followed by the switch back to normal print and a blank: one string on
// the port; on the Windows printer the label is drawn in the large font, and the font switched
// back afterwards.
void largeLabel(double row, double col, const std::string& label) {
    if (!windowsRoute()) {
        say(row, col, large() + label + normal() + " ");
        return;
    }
    large();
    say(row, col, label);
    normal();
}

// The client's address block of both prints.
void clientAddress(table::Table& best) {
    SAGE(7, 5, best.get("ANSP_ANR"));
    say(8, 5, rTrim(best.get("ANSP_VNAME").strOr()) + " " + best.get("ANSP_NAME").strOr());
    SAGE(9, 5, best.get("ANSP_STR"));
    SAGE(11, 5, best.get("ANSP_ORT"));
}

std::string deceased(table::Table& best) {
    return allTrim(best.get("ANREDE").strOr()) + " " + allTrim(best.get("VORNAME").strOr()) + " " +
           best.get("NAME").strOr();
}

// The end of one copy: positioned output on the port leaves the page marked empty, so the page is
// marked written first and the break ejects it once.
void endCopy() {
    if (rTrim(textVar("cLPT")) == "LPT1") vars::set("lSeiteleer", Value(false));
    NEUESEITE();
    DRUCKER_AUS();
}

// The case (area 1) on the order, or at its end when the order is not there.
table::Table* caseOnOrder() {
    table::WorkAreas& areas = table::areas();
    areas.select(1);
    table::Table* best = areas.table(1);
    if (best) best->seek(Value(textVar("auf")));
    return best;
}

// The amount of the second currency that belongs to `lead` by the pair rule, or nullopt when the
// stored `twin` already agrees with it to the cent (or no factor is set, which would divide by
// zero). Only called while DM leads: the twin is the EUR amount, rounded to cents.
std::optional<double> pairTwin(double lead, double twin) {
    const double f = numVar("xfaktor");
    if (f == 0) return std::nullopt;
    const double diff = roundHalfAway((lead / f - twin) * 100, 6);
    if (diff <= 1 && diff >= -1) return std::nullopt;
    return roundHalfAway(lead / f, 2);
}

// Writes the invoice total into the case's total I ("3") or II ("4") when it differs: under the
// record lock, with the snapshot before and the change tracked, the lock released afterwards.
// While DM leads, the EUR field of the same total follows by the pair rule in the same write, so
// that it does not keep an old amount once EUR leads.
void storeTotal(table::Table& best, double total) {
    const std::string prog = allTrim(textVar("prog"));
    const std::string field = allTrim(textVar(prog == "3" ? "r_b_1" : prog == "4" ? "r_b_2" : ""));
    if (field.empty() || best.eof() || best.fieldPos(field) == 0) return;
    total = cents(total);
    std::string twin;
    if (textVar("xdmeu") == "D") {
        twin = allTrim(textVar(prog == "3" ? "r_b_1h" : "r_b_2h"));
        if (twin.empty() || best.fieldPos(twin) == 0) twin.clear();
    }
    // Whether the case holds another total, or a twin that does not follow it, as `best` shows it
    // now: looked at first without the lock, so that a case that agrees is not locked at all, and
    // decided inside the step.
    const auto leadChanged = [&] { return cents(best.get(field).numOr(0)) != total; };
    const auto twinValue = [&]() -> std::optional<double> {
        return twin.empty() ? std::nullopt : pairTwin(total, best.get(twin).numOr(0));
    };
    if (!leadChanged() && !twinValue()) return;
    table::areas().select(1);
    // The case's lock is the step's: a give-up gives it back before the clerk is told.
    data::StepHold hold;
    hold.lockCurrent();
    // A case another workstation holds is changed only there, printed or not (as the window's
    // invoice print records its fields); the clerk learns that the printed total is not in it.
    const std::string notEntered = "Die Rechnung wird gedruckt, aber ihr Betrag wurde nicht in den Auftrag " +
                                   allTrim(textVar("auf")) + " eingetragen.";
    if (refuseHeldCase(best, notEntered)) {
        SATZENTSPERREN();
        return;
    }
    const std::uint32_t rec = best.recNo();
    const Value before = SATZGET(1, rec);
    // The total and its send to the other offices are one write step: a kill between them
    // leaves neither.
    // Given up (the exchange's files held elsewhere past the bound), the case keeps its total
    // and the clerk is told.
    data::stepOrTell(
        [&] {
            auto step = exchange::beginDataStep("Rechnung " + allTrim(textVar("auf")) + " drucken");
            // Decided on the case as it is after the waits for its lock and for the exchange's
            // files, under its lock: a total another workstation stored meanwhile is replaced by
            // the one printed, and the twin follows the printed total, not the one read before.
            best.goTo(rec);
            const bool lead = leadChanged();
            const std::optional<double> pair = twinValue();
            if (lead) best.put(field, Value(total));
            if (pair) best.put(twin, Value(*pair));
            if (lead || pair) {
                best.commit();
                TRCKNG(1, rec, before);
            }
            step->commit();
        },
        notEntered,
        "Die gedruckte Rechnung gilt, bitte nicht noch einmal verschicken. Im Auftrag fehlt ihr Betrag, bis die "
        "Rechnung das nächste Mal gedruckt wird.");
    table::areas().select(1);
    SATZENTSPERREN();
}

// One copy of the invoice on the page of a started job.
void invoicePage(table::Table& best) {
    const std::string wg = textVar("w_g");
    const double full = numVar("zschl_voll");
    const double half = numVar("zschl_halb");
    clientAddress(best);
    say(12, 67, dateVar("zdate"));
    say(14, 8, large() + space(30) + deceased(best));
    say(15, 8, normal() + " ");

    double row = 18;
    double total = 0, groupSum = 0, lastGroupSum = 0, vat = 0, reducedVat = 0;
    bool groupOne = false, otherGroup = false;
    std::string group;
    for (int n = 1; !best.eof() && n <= kLines; ++n) {
        const std::string line = tableLine(n);
        if (lineEmpty(line)) break;
        const std::string g = cols(line, 71, 1);
        (g == "1" ? groupOne : otherGroup) = true;
        if (n == 1) group = g;
        if (g != group) {
            // A subtotal closes a group whose sum is positive.
            group = g;
            if (groupSum > 0) {
                say(row, 63, "-------");
                say(row + 1, 5, "Zwischensumme ( incl. " + wg + str(vat, 7, 2) + " MWST)");
                say(row + 1, 57, str(groupSum, 8, 2));
                row += 2;
                lastGroupSum = groupSum;
            }
            groupSum = 0;
        }
        const double value = amountOf(line);
        say(row, 12, cols(line, 16, 45));
        say(row, 59, wg);
        say(row, 62, str(value, 8, 2));
        row += 1;
        total += value;
        groupSum += value;
        if (cols(line, 72, 1) == "3") vat += value / (100 + full) * full;
        else if (cols(line, 72, 1) == "2") reducedVat += value / (100 + half) * half;
    }

    say(row, 62, "--------");
    if (groupOne && otherGroup) {
        row += 1;
        say(row, 5, "Zwischensumme");
        say(row, 63, str(groupSum, 8, 2));
        row += 1;
    }
    if (lastGroupSum != 0 && groupOne && otherGroup) {
        say(row, 63, str(lastGroupSum, 8, 2));
        row += 1;
        say(row, 62, "--------");
        row += 1;
    }
    row += 1;
    say(row, 45, "Gesamtsumme:");
    say(row, 59, wg);
    storeTotal(best, total);
    say(row, 62, str(total, 8, 2));
    row += 1;
    say(row, 62, "========");

    const std::string textjn = textVar("textjn");
    if (textjn.substr(0, 1) == "j" || textjn.substr(0, 1) == "J") {
        table::WorkAreas& areas = table::areas();
        areas.select(9);
        DBAUFMACHEN("qvrtexte", std::nullopt, "S");
        if (table::Table* texts = areas.table(9)) {
            texts->goTop();
            for (int k = 1; k <= 9; ++k) SAGE(29 + k, 12, texts->get("RTEXT" + std::to_string(k)));
        }
        areas.close(9);
    }
    // The VAT the lines contain, without a label: at the full rate (the sum the subtotal rows
    // show) and, below it, at the reduced rate when lines carry that one.
    table::areas().select(1);
    say(40, 30, str(full, 2, 0));
    say(40, 36, str(vat, 7, 2));
    if (cents(reducedVat) != 0) {
        say(41, 30, str(half, 2, 0));
        say(41, 36, str(reducedVat, 7, 2));
    }
}

// The balance block of the statement; returns the last row written.
double balance(double row, double costs, double paid) {
    const std::string wg = textVar("w_g");
    const auto amountRow = [&](double r, const std::string& label, double value) {
        say(r, 41, label);
        say(r, 62, wg);
        say(r, 66, str(value, 9, 2));
    };
    const auto largeAmountRow = [&](double r, const std::string& label, double value) {
        largeLabel(r, 41, label);
        say(r, 62, wg);
        say(r, 66, str(value, 9, 2));
    };
    const double c = cents(costs), p = cents(paid);
    if (c > p) {
        amountRow(row, "Gesamtkosten:        ", costs);
        amountRow(row + 1, "- Erhaltener Betrag: ", paid);
        say(row + 2, 67, "--------");
        largeAmountRow(row + 3, "Restbetrag:", costs - paid);
        say(row + 4, 67, "========");
        for (int k = 1; k <= 5; ++k) say(row + 5 + k, 5, textVar("zahltext" + std::to_string(k)));
        return row + 10;
    }
    amountRow(row, "Erhaltener Betrag:   ", paid);
    amountRow(row + 1, "- Gesamtkosten:      ", costs);
    say(row + 2, 67, "--------");
    if (c < p) {
        largeAmountRow(row + 3, "Guthaben:", paid - costs);
        say(row + 4, 67, "========");
        say(row + 6, 5, textVar("guttext1"));
        say(row + 7, 5, textVar("guttext2"));
        return row + 7;
    }
    largeAmountRow(row + 3, space(9), 0);
    say(row + 4, 67, "========");
    return row + 4;
}

// A sum of the statement between rules: "--------", the label in large print with the amount at
// `col` (`width` wide), "========". Returns the row below.
double ruledSum(double row, const std::string& label, double value, int col, int width) {
    say(row, 67, "--------");
    row += 1;
    largeLabel(row, 41, label);
    say(row, 62, textVar("w_g"));
    say(row, col, str(value, width, 2));
    row += 1;
    say(row, 67, "========");
    return row + 1;
}

// The order's insurance letters (area 2) as the statement print read them, committed, with the
// order's stored lines: the payments each copy prints.
thread_local const data::CommittedOrder* tStatementRead = nullptr;

// The order's section III (the costs the firm pre-finances) from its stored lines by the one
// section rule (the editor has written its lines back before the print, and no field of the print
// form holds this section), and its insurance letters' payments: read as committed in one state
// into `stored`, the lines through a handle of their own in a spare work area (the editor keeps
// them open in another, under their own name). nullopt where a save under way kept them from
// being read so within the bound (`stored.holder()` says where).
std::optional<double> readStatementOrder(data::CommittedOrder& stored) {
    table::WorkAreas& areas = table::areas();
    const int selected = areas.selected();
    const std::string auf = textVar("auf");
    const std::string amountField = allTrim(textVar("b_g"));
    areas.select(20);
    table::UseOptions shared;
    shared.alias = "AUFTR_III";
    shared.readOnly = true;
    shared.indexes = {openerIndexPath("xaufauf")};
    if (!areas.use(openerPath("auftr"), shared)) {
        areas.select(selected);
        throwError(ErrorInfo{.description = "Die Auftragszeilen können nicht gelesen werden", .operation = "RECHDR2"});
    }
    std::optional<double> sum;
    table::Table* lines = areas.table(20);
    std::vector<table::Table*> tables{lines};
    if (table::Table* letters = areas.table(2)) tables.push_back(letters);
    if (stored.read(tables, val(auf).value, "Der Auftrag " + allTrim(auf))) {
        sum = 0;
        if (lines->fieldPos(amountField) > 0)
            stored.each(*lines, [&] {
                if (data::orderSection(lines->get("RN").strOr()) == data::OrderSection::III)
                    *sum += lines->get(amountField).numOr(0);
            });
        *sum = cents(*sum);
    }
    areas.close(20);
    areas.select(selected);
    return sum;
}

// One copy of the statement on the page of a started job.
void statementPage(table::Table& best) {
    const std::string wg = textVar("w_g");
    const std::string auf = textVar("auf");
    clientAddress(best);
    say(12, 45, "Auftrag : " + auf + " / " + dateVar("zdate"));
    say(14, 5, large() + "Bestattung: " + deceased(best));
    say(15, 5, normal() + " ");
    say(17, 5, larger() + space(43) + "A U F S T E L L U N G");
    say(19, 5, normal() + " ");
    const double invoice1 = numVar("zrechbetr1"), invoice2 = numVar("zrechbetr2");
    const double invoice3 = numVar("zrechbetr3");
    for (int k = 1; k <= 2; ++k) {
        // Without the office's reference text the line names the invoice alone.
        const std::string own = rTrim(textVar("rechtext" + std::to_string(k)));
        say(19 + k, 5, own.empty() ? std::string("Rechnung") : "Rechnung-" + own);
        say(19 + k, 62, wg);
        say(19 + k, 67, str(k == 1 ? invoice1 : invoice2, 8, 2));
    }
    if (cents(invoice3) != 0) {
        say(22, 5, "Rechnung-Fa. Morvellink - Leistung III, Vorfinanzierung");
        say(22, 62, wg);
        say(22, 67, str(invoice3, 8, 2));
    }
    say(23, 5, large() + "In Ihrem Namen und für Ihre Rechnung verauslagt:");
    say(24, 5, normal() + " ");

    double row = 25;
    double lineSum = 0;
    for (int n = 1; !best.eof() && n <= kLines; ++n) {
        const std::string line = tableLine(n);
        if (lineEmpty(line)) break;
        const double value = amountOf(line);
        say(row, 5, "Rechnung-" + cols(line, 16, 35) + "-" + cols(line, 75, 15));
        say(row, 67, str(value, 8, 2));
        row += 1;
        lineSum += value;
    }

    const double costs = invoice1 + invoice2 + invoice3 + lineSum;
    vars::set("gesbetr", Value(costs));
    row = ruledSum(row, "Gesamtkosten:", costs, 67, 8);

    // The payments of the order's insurance letters (area 2); letters without a paid amount are
    // passed over.
    double paid = 0;
    table::WorkAreas& areas = table::areas();
    areas.select(2);
    if (table::Table* vv = areas.table(2); vv && tStatementRead) {
        const std::string paidField = allTrim(textVar("b_b_g"));
        bool heading = false;
        tStatementRead->each(*vv, [&] {
            const double amount = vv->fieldPos(paidField) > 0 ? vv->get(paidField).numOr(0) : 0;
            if (amount != 0) {
                if (!heading) {
                    say(row, 5, large() + "Erhaltene Beträge von (mit Minus: Auszahlung an Sie):");
                    row += 1;
                    say(row, 5, normal() + " ");
                    row += 1;
                    heading = true;
                }
                SAGE(row, 5, vv->get("ABRNAME"));
                say(row, 62, wg);
                say(row, 66, str(amount, 9, 2));
                row += 1;
                paid += amount;
            }
        });
    }
    if (paid > 0) row = ruledSum(row, "Erhaltener Betrag:", paid, 66, 9) + 2;
    row = balance(row, costs, paid);
    row += 2;
    say(row, 5, "Wir danken Ihnen für das uns entgegengebrachte Vertrauen.");
    row += 2;
    say(row, 5, "Mit freundlichen Grüßen");
    areas.select(1);
}

// The envelope question on row 24 and, on "j" or "k", the client's address on an envelope in
// landscape at the position the settings give ("k": 8 rows higher).
void envelope() {
    term::Console& con = term::console();
    PrivateScope scope;
    scope.declare("cUmschlag", Value("j"));
    con.clearRegion(24, 5, 24, 64);
    say(24, 5, "Umschlag eingelegt ? j/n (/k)");
    con.addGet(24, con.col() + 1, term::blockForVariable("cUmschlag"), "cUmschlag");
    // Esc prints no envelope, though the answer offered is "j".
    if (con.readLeft()) return;
    const std::string answer = textVar("cUmschlag").substr(0, 1);
    if (answer != "j" && answer != "k") return;

    // The client's address with the deceased's surname beside it between street and town,
    // placed by the envelope routine of every envelope.
    table::Table* best = caseOnOrder();
    if (!best) return;
    using At = letters::EnvelopeLine::At;
    letters::printEnvelopes({{{At::Address, 0, best->get("ANSP_ANR")},
                              {At::Address, 1, Value(rTrim(best->get("ANSP_VNAME").strOr()) + " " + best->get("ANSP_NAME").strOr())},
                              {At::Address, 2, best->get("ANSP_STR")},
                              {At::BesideAddress, 3, best->get("NAME")},
                              {At::Address, 4, best->get("ANSP_ORT")}}},
                            answer == "k");
}

// The copies of one print: `anz` counted down, one job per copy. False when the user gave up at
// the printer.
bool copies(void (*page)(table::Table&)) {
    term::Console& con = term::console();
    double anz = numVar("anz");
    bool started = false, cancelled = false;
    while (anz > 0) {
        con.clearScreen();
        anz -= 1;
        vars::set("anz", Value(anz));
        if (!DRUCKER_AN(Value(2))) {
            cancelled = true;
            break;
        }
        started = true;
        table::Table* best = caseOnOrder();
        if (best) page(*best);
        endCopy();
    }
    // Without a copy the output only goes back to the screen.
    if (!started) DRUCKER_AUS();
    vars::set("anz", Value(0));
    table::areas().select(1);
    return !cancelled;
}

}  // namespace

void RECHDR() {
    RoutineFrame frame("RECHDR");
    PrivateScope scope;
    for (const char* name : {"z12p", "z14p", "znorm"}) scope.declare(name, Value(""));
    scope.declare("cDruckabr", Value(""));
    readControlStrings();
    copies(invoicePage);
}

void RECHDR2() {
    RoutineFrame frame("RECHDR2");
    PrivateScope scope;
    for (const char* name : {"z12p", "z14p", "znorm"}) scope.declare(name, Value(""));
    scope.declare("cDruckabr", Value(""));
    // The order's stored lines and payments as committed, before anything is printed: where a
    // colleague's save keeps them from being read so, nothing is printed.
    data::CommittedOrder stored;
    const std::optional<double> third = readStatementOrder(stored);
    if (!third) {
        data::tellNotPrinted("Die Aufstellung zu Auftrag " + allTrim(textVar("auf")), stored.holder());
        return;
    }
    scope.declare("zrechbetr3", Value(*third));
    struct Read {
        const data::CommittedOrder* was = tStatementRead;
        explicit Read(const data::CommittedOrder* now) { tStatementRead = now; }
        ~Read() { tStatementRead = was; }
    } read(&stored);
    readControlStrings();
    if (copies(statementPage)) envelope();
}

void registerConsolePrintRoutines() {
    routines::add("RECHDR", [](Args&) {
        RECHDR();
        return Value();
    });
    routines::add("RECHDR2", [](Args&) {
        RECHDR2();
        return Value();
    });
}

}  // namespace qvrx
