#include "billing/statementprint.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "billing/invoicelines.h"
#include "billing/invoiceprint.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "data/statementplaces.h"
#include "masterdata/browsedialog.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "letters/envelopes.h"
#include "output/printerkind.h"
#include "output/printjob.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/console.h"
#include "ui/helpers.h"

namespace qvrx {

namespace {

const std::string kEsc(1, '\x1b');
const std::string kCrlf = "\r\n";
const char* const kLetterFile = "c:\\xotr\\dHTML.abr";
const char* const kScratchFile = "c:\\xotr\\dummy.abr";
const char* const kCoverFile = "c:\\xotr\\anschrei.ben";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

Value amount(double x, int width) { return Value(str(x, width, 2)); }

// A section list: the row cells, then the four trailing cells the section lines fill; `rows` is
// the number of row cells, trailing(1) the first trailing cell (the sum).
struct List {
    Value cells = Value::array();
    std::size_t rows = 0;
    double trailing(std::size_t k) const { return cells.at(rows + k).numOr(0); }
    void setTrailing(std::size_t k, double v) const { cells.at(rows + k) = Value(v); }
};

// What one statement print works with.
struct Run {
    std::string cAuf;
    double order = 0;
    std::string date, payDate;
    std::string copies;
    int nArea = 13;
    List aL1, aL2, aL3, aLA;
    std::string rechtext1, zahltext[5], guttext1, guttext2;
    // The order's stored lines (area 3) and insurance letters (area 2) as read committed, in one
    // state: the page's lines and payments and what is recorded of the print come from them.
    data::CommittedOrder stored;
};

std::string bold() { return Z1214(kEsc + textVar("z12p")); }
std::string normal() { return Z1214(kEsc + textVar("znorm")); }
// A label between the bold and the normal switch: both are taken before the text is placed, so
// on paper it prints in the normal font, in the HTML letter in bold.
std::string framed(const std::string& label) {
    const std::string on = bold();
    const std::string off = normal();
    return on + label + off + " ";
}

// The list a row of this section code joins, nullptr for codes that name no section.
List* listOf(Run& run, const std::string& rn) {
    switch (data::orderSection(rn)) {
        case data::OrderSection::I: return &run.aL1;
        case data::OrderSection::II: return &run.aL2;
        case data::OrderSection::III: return &run.aLA;
        case data::OrderSection::Statement: return &run.aL3;
        case data::OrderSection::None: break;
    }
    return nullptr;
}

void file(Run& run, table::Table& lines, data::UnknownSections& unknown) {
    const std::string rn = lines.get("RN").strOr();
    unknown.take(rn, lines.get("ZEILE").strOr(), lines.get(rn == "3" ? "BEZEICHF1" : "BEZEICH").strOr());
    List* list = listOf(run, rn);
    if (!list) return;
    ArrayData& cells = *list->cells.arr();
    if (list == &run.aL3) {
        cells.push_back(lines.get("BEZEICHF1"));
        cells.push_back(lines.get("BEZEICHF2"));
    } else {
        cells.push_back(lines.get("BEZEICH"));
    }
    cells.push_back(lines.get(allTrim(textVar("b_g"))));
    cells.push_back(lines.get("MWST_SCHL"));
    cells.push_back(Value(rn));
}

// The order's stored lines (and its insurance letters, where `letters` is open) as committed, in
// one state, into the run; false when a save under way kept them from being read so.
bool readStored(Run& run, table::Table& lines, table::Table* letters) {
    std::vector<table::Table*> tables{&lines};
    if (letters) tables.push_back(letters);
    return run.stored.read(tables, run.order, "Der Auftrag " + allTrim(run.cAuf));
}

// Reads the order's rows into the lists by the walk of every print over an order's lines: the
// order lines as the run read them committed, the editor's work copy (`wholeCopy`) from its top.
void collect(Run& run, table::Table& lines, bool wholeCopy) {
    data::UnknownSections unknown("Aufstellung " + allTrim(run.cAuf));
    lines.suspendNotifications();
    forOrderLines(lines, run.cAuf, wholeCopy ? nullptr : &run.stored,
                  [&](table::Table& line) { file(run, line, unknown); });
    lines.resumeNotifications();
    unknown.report();
}

// The saved rows' section totals against those stored in the case; false when the user stops.
bool sumsAgree(Run& run, table::Table& auftr, table::Table& best) {
    double sums[3] = {0, 0, 0};  // I, II, III
    data::UnknownSections unknown("Aufstellung " + allTrim(run.cAuf));
    auftr.suspendNotifications();
    forOrderLines(auftr, run.cAuf, &run.stored, [&](table::Table& line) {
        const std::string rn = line.get("RN").strOr();
        const double x = line.get(allTrim(textVar("b_g"))).numOr(0);
        unknown.take(rn, line.get("ZEILE").strOr(), line.get("BEZEICH").strOr());
        // The sections as the invoice editor and the invoice print count them.
        if (const int s = sectionOf(rn); s > 0) sums[s - 1] += x;
    });
    auftr.resumeNotifications();
    unknown.report();
    struct Check {
        int section;
        const char* field;
        const char* numeral;
        const char* title;
    };
    const Check checks[] = {{2, "r_b_1h", "III", "ACHTUNG  -  Finanzierungskosten überprüfen"},
                            {0, "r_b_1", "I", "ACHTUNG  -  Eigenleistungen I überprüfen"},
                            {1, "r_b_2", "II", "ACHTUNG  -  Eigenleistungen II überprüfen"}};
    for (const Check& c : checks) {
        const double stored = best.get(allTrim(textVar(c.field))).numOr(0);
        if (roundHalfAway(stored, 2) == roundHalfAway(sums[c.section], 2)) continue;
        const std::string text = std::string("Die Rechnungssumme ") + c.numeral + " in der Bestattungsfalldatei stimmt" +
                                 kCrlf + "nicht mit der aus der Rechnungsdatei ermittelten überein!" + kCrlf +
                                 "Bitte den Druck abbrechen mit <nein> und kontrollieren!";
        if (gui::confirmBox(partVariable("oCB"), text, c.title, gui::mb::YesNo, gui::mb::Stop) != gui::mb::ResYes)
            return false;
    }
    return true;
}

// The printer's control strings and the grid of the Windows printer from the printer record.
void printerStrings(const std::string& cDrucker) {
    table::areas().select(20);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    table::Table& d = *table::areas().table(20);
    d.goTop();
    const bool epson = printerKind(PrinterKindTest::EpsonSetByInitialE, cDrucker) ||
                       startsWith(upper(textVar("cDrucker")), "EP");
    const std::string set = epson ? "ep" : "hp";
    const std::pair<const char*, std::string> strings[] = {{"z12p", "12p"},  {"z14p", "14p"},  {"znorm", "norm"},
                                                           {"cRes1", "res1"}, {"cRes2", "res2"}, {"cRes3", "res3"},
                                                           {"cRes4", "res4"}};
    for (const auto& [var, field] : strings) vars::set(var, Value(rTrim(d.get(set + field).strOr())));
    const std::string res = d.get(set + "res5").strOr();
    vars::set("nPoffY", Value(val(substr(res, 1, 3)).value));
    vars::set("nPoffX", Value(val(substr(res, 4, 3)).value));
    vars::set("nPpZ", Value(val(substr(res, 7, 3)).value));
    vars::set("nPpS", Value(val(substr(res, 10, 3)).value));
    table::areas().close(20);
}

void readTexts(Run& run) {
    table::areas().select(9);
    DBAUFMACHEN("qvrtexte", std::nullopt, "S");
    table::Table& t = *table::areas().table(9);
    t.goTop();
    run.rechtext1 = t.get("RETXT1").strOr();
    for (int k = 0; k < 5; ++k) run.zahltext[k] = t.get("ZATXT" + std::to_string(k + 1)).strOr();
    run.guttext1 = t.get("GUTXT1").strOr();
    run.guttext2 = t.get("GUTXT2").strOr();
    table::areas().close(9);
}

// One page of the statement: address, deceased, the invoice totals, the outside costs, the
// payments received and the balance with the payment or credit texts.
void printDocument(Run& run, table::Table& best, table::Table* letters) {
    const std::string wg = textVar("w_g");
    const double zrechbetr1 = best.get(allTrim(textVar("r_b_1"))).numOr(0);
    const double zrechbetr2 = best.get(allTrim(textVar("r_b_2"))).numOr(0);
    const double zrechbetrA = best.get(allTrim(textVar("r_b_1h"))).numOr(0);
    const auto text = [&](const char* field) { return best.get(field).strOr(); };

    SAGE(6, 5, Value(normal()));
    SAGE(7, 5, best.get("ANSP_ANR"));
    SAGE(8, 5, Value(rTrim(text("ANSP_VNAME")) + " " + text("ANSP_NAME")));
    SAGE(9, 5, best.get("ANSP_STR"));
    SAGE(11, 5, best.get("ANSP_ORT"));
    SAGE(12, 45, Value("Auftrag : " + run.cAuf));
    SAGE(14, 5, Value(bold() + "Bestattung: " + allTrim(text("ANREDE")) + " " + allTrim(text("VORNAME")) + " " +
                      text("NAME")));
    SAGE(15, 5, Value(normal()));
    SAGE(17, 5, Value(bold() + std::string(20, ' ') + "A U F S T E L L U N G"));
    SAGE(17, 61, Value("vom " + run.date));
    SAGE(19, 5, Value(normal()));

    const auto reference = [&](double row, const std::string& label, double x) {
        SAGE(row, 5, Value(label));
        SAGE(row, 62, Value(wg));
        SAGE(row, 67, amount(x, 8));
    };
    // The office's reference of its section I invoice; without one the line names the invoice
    // alone, with no dash left hanging.
    const std::string own = allTrim(run.rechtext1);
    reference(20, own.empty() ? std::string("Rechnung") : "Rechnung-" + own, zrechbetr1);
    reference(21, "Rechnung-Fa. Morvellink - Leistung II, Sonstiges", zrechbetr2);
    if (zrechbetrA != 0) reference(22, "Rechnung-Fa. Morvellink - Leistung III, Vorfinanzierung", zrechbetrA);

    // The outside costs, one line each. On a sheet with an end (the Windows printer) the lines
    // that do not fit go on on a next page under the page's head and the carry-over of the costs
    // before; the costs' total, the payments and the balance stand together after the last line.
    const int last = lastRowOfPage();
    int page = 1;
    double carried = zrechbetr1 + zrechbetr2 + zrechbetrA;
    const auto nextPage = [&](double& at) {
        NEUESEITE();
        ++page;
        SAGE(12, 45, Value("Auftrag : " + run.cAuf + "   Seite " + std::to_string(page)));
        SAGE(14, 5, Value(bold() + "Bestattung: " + allTrim(text("ANREDE")) + " " + allTrim(text("VORNAME")) + " " +
                          text("NAME")));
        SAGE(15, 5, Value(normal()));
        SAGE(17, 36, Value("Übertrag"));
        SAGE(17, 62, Value(wg));
        SAGE(17, 67, amount(carried, 8));
        at = 18;
    };
    const double r = zrechbetrA != 0 ? 24 : 23;
    SAGE(r, 5, Value(bold() + "In Ihrem Namen und für Ihre Rechnung verauslagt:"));
    SAGE(r + 1, 5, Value(normal() + " "));
    double row = r + 1;
    vars::set("nLL", Value(double(run.aL3.rows)));
    LEISTDRUCK(run.aL3.cells, 5, row, run.aL3.rows, [&](double& at, double lineAmount) {
        if (last >= 0 && at + 1 > last) nextPage(at);
        carried += lineAmount;
    });
    const double outside = run.aL3.trailing(1);
    const double gesbetr = zrechbetr1 + zrechbetr2 + zrechbetrA + outside;
    if (last >= 0) {
        // The rows of the closing block: the costs' total, the payments with their sum, the
        // balance with the longest of its texts, the greeting.
        double rows = 4 + 11 + 4;
        if (letters) {
            const std::string paidField = allTrim(textVar("b_b_g"));
            int paying = 0;
            run.stored.each(*letters, [&] {
                if (letters->get(paidField).numOr(0) != 0) ++paying;
            });
            if (paying > 0) rows += 2 + paying + 5;
        }
        if (row + rows > last) nextPage(row);
    }
    SAGE(++row, 67, Value("--------"));
    SAGE(++row, 36, Value(framed("Gesamtkosten:")));
    SAGE(row, 62, Value(wg));
    SAGE(row, 67, amount(gesbetr, 8));
    SAGE(++row, 67, Value("========"));
    row += 1;

    // The payments received on the order's insurance letters.
    double suvers = 0;
    bool first = true;
    if (letters) {
        const std::string paidField = allTrim(textVar("b_b_g"));
        run.stored.each(*letters, [&] {
            const double paid = letters->get(paidField).numOr(0);
            if (paid == 0) return;
            if (first) {
                SAGE(row, 5, Value(bold() + "Erhaltene Beträge von:"));
                SAGE(row + 1, 5, Value(normal() + " "));
                row += 2;
                first = false;
            }
            std::string name = left(letters->get("ABRNAME").strOr(), 40);
            if (allTrim(name).empty()) name = letters->get("NAME1").strOr();
            SAGE(row, 5, Value(name));
            const std::string kind = letters->get("VERSKZ").strOr();
            if (kind.find("AUFT") != std::string::npos && kind.find('2') == std::string::npos) {
                const Value paidOn = letters->get("BEZ_AM");
                SAGE(row, 47, Value("am " + (paidOn.isDate() ? dtoc(paidOn.date()) : std::string())));
            }
            SAGE(row, 62, Value(wg));
            SAGE(row, 66, amount(paid, 9));
            row += 1;
            suvers += paid;
        });
    }
    if (suvers > 0) {
        SAGE(row, 67, Value("--------"));
        SAGE(row + 1, 36, Value(framed("Erhaltener Betrag:")));
        SAGE(row + 1, 62, Value(wg));
        SAGE(row + 1, 66, amount(suvers, 9));
        SAGE(row + 2, 67, Value("========"));
        row += 5;
    }

    // The balance: what remains to be paid, a credit, or settled.
    const double b = row;
    const auto line = [&](double at, double col, const std::string& label, double x) {
        SAGE(at, col, Value(label));
        SAGE(at, 62, Value(wg));
        SAGE(at, 66, amount(x, 9));
    };
    const double g = roundHalfAway(gesbetr, 2), s = roundHalfAway(suvers, 2);
    if (g > s) {
        line(b, 36, "Gesamtkosten:", gesbetr);
        line(b + 1, 36, "- Erhaltener Betrag:", suvers);
        SAGE(b + 2, 67, Value("--------"));
        line(b + 3, 36, framed("Restbetrag:"), gesbetr - suvers);
        SAGE(b + 4, 67, Value("========"));
        row = b + 6;
        for (int k = 0; k < 5; ++k) {
            const std::string& t = run.zahltext[k];
            if (startsWith(t, ">")) continue;
            SAGE(row, 5, Value(k == 0 ? allTrim(t) + " " + run.payDate : t));
            row += 1;
        }
    } else {
        line(b, 41, "Erhaltener Betrag:", suvers);
        line(b + 1, 41, "- Gesamtkosten:", gesbetr);
        SAGE(b + 2, 67, Value("--------"));
        line(b + 3, 41, framed(g < s ? "Guthaben:" : std::string(9, ' ')), suvers - gesbetr);
        SAGE(b + 4, 67, Value("========"));
        row = b + 4;
        if (g < s) {
            SAGE(b + 6, 5, Value(run.guttext1));
            SAGE(b + 7, 5, Value(run.guttext2));
            row = b + 7;
        }
    }
    row += 2;
    SAGE(row, 5, Value("Wir danken Ihnen für das uns entgegengebrachte Vertrauen."));
    row += 2;
    SAGE(row, 5, Value("Mit freundlichen Grüßen"));
}

// The statement's reminder in the calendar: its text (the case's name and number), and its date,
// this many days after the statement's.
std::string reminderText(const table::Table& best) {
    return "Heute erinnern: " + allTrim(best.get("NAME").strOr()) + "/" + str(best.get("AUFTRNR").numOr(0), 6);
}
constexpr int kReminderDays = 23;

// The statement date and the outside-cost total into the case, a reminder appointment, and the
// printed rows copied into AUFTR_B: one write step, so that after a kill the case's date stands
// with its appointment and its rows, or none of them.
void recordStatementStep(Run& run, table::Table& best);

// Given up (a case or a table another workstation holds past the bound), the record is taken
// back whole, the tables it opened are let go, and the clerk reads that the statement went out
// unrecorded.
void recordStatement(Run& run, table::Table& best) {
    const int area = table::areas().selected();
    if (data::stepOrTell([&] { recordStatementStep(run, best); },
                         "Die Aufstellung zu Auftrag " + allTrim(run.cAuf) +
                             " ist gedruckt, aber ihr Datum, die Erinnerung und die gedruckten Zeilen wurden nicht "
                             "eingetragen.",
                         "Die gedruckte Aufstellung gilt, bitte nicht noch einmal verschicken. Die Erinnerung „" +
                             reminderText(best) + "“ zum " + dtoc(addDays(ctod(run.date), kReminderDays)) +
                             " kann im Terminkalender eingetragen werden."))
        return;
    table::areas().close(9);
    table::areas().select(area);
}

void recordStatementStep(Run& run, table::Table& best) {
    auto step = exchange::beginDataStep("Aufstellung " + allTrim(run.cAuf) + " drucken");
    const std::string copies = upper(allTrim(run.copies));
    if (val(copies).value > 0 || copies.empty() || startsWith(copies, "W"))
        recordCaseFields(best, {{allTrim(textVar("r_b_2h")), Value(run.aL3.trailing(1))},
                                {"ABR_DATUM", Value(ctod(run.date))}},
                         "Die Aufstellung zu Auftrag " + allTrim(run.cAuf) +
                             " ist gedruckt, aber ihr Datum wurde nicht eingetragen.");

    // The reminder comes once per order, found again by its text whatever its date.
    table::areas().select(1);
    const std::string reminder = reminderText(best);
    table::areas().select(9);
    DBAUFMACHEN("term", "xterm", "S");
    table::Table& term = *table::areas().table(9);
    bool found = false;
    for (std::uint32_t rec = 1; rec <= term.lastRec() && !found; ++rec) {
        term.goTo(rec);
        found = !term.deleted() && term.get("TX").strOr().find(reminder) != std::string::npos;
    }
    if (!found) {
        SATZAPPEND();
        term.put("DATUM", Value(addDays(ctod(run.date), kReminderDays)));
        term.put("TX", Value(reminder));
        term.commit();
    }
    table::areas().close(9);

    // Every row of the order as printed, renumbered from 1.
    const double caseOrder = best.get("AUFTRNR").numOr(0);
    table::areas().select(9);
    DBAUFMACHEN("AUFTR_B", std::nullopt, "S");
    table::Table& printed = *table::areas().table(9);
    table::areas().select(run.nArea);
    table::Table& source = *table::areas().table(run.nArea);
    if (run.nArea != 3) {
        source.suspendNotifications();
        source.createIndex(table::resolveTableName("C:\\XOTR\\xtemp", ".ntx"),
                           table::Expr("Str(auftrnr,6,0)+kennz+zeile"));
    }
    int nZeile = 0;
    const auto copyRow = [&](table::Table& row) {
        if (row.get("AUFTRNR").numOr(0) != caseOrder) return;
        ++nZeile;
        table::areas().select(9);
        SATZAPPEND();
        for (int f = 1; f <= row.fieldCount() && f <= printed.fieldCount(); ++f) printed.put(f, row.get(f));
        printed.put("ZEILE", Value(str(nZeile, 2)));
        printed.commit();
        printed.unlockAll();
        table::areas().select(run.nArea);
    };
    // The stored rows as the print read them (in their index's order), or the work copy's.
    forOrderLines(source, str(caseOrder, 6, 0), run.nArea == 3 ? &run.stored : nullptr, copyRow);
    table::areas().close(9);
    step->commit();
    table::areas().select(run.nArea);
    if (run.nArea != 3) {
        source.clearIndexes();
        source.resumeNotifications();
    }
}

// The place-and-date line of the cover letter for the office the order belongs to.
std::pair<int, std::string> placeLine(double order) {
    const std::string office = officeOfOrder(order);
    const auto places = data::readStatementPlaces(textVar("cDatver"));
    for (const auto& p : places)
        if (p.office == office) return {p.column, p.place + ", " + dtoc(clock::today())};
    return {42, dtoc(clock::today())};
}

// The cover letter, a text page handed to the HTML letter writer.
void coverLetter(table::Table& best) {
    term::Console& con = term::console();
    con.setDevice(term::Device::Printer);
    con.setPrintCodePage(cp::CodePage::Cp850);
    const std::string cPrintfile = con.setPrinterTo(kCoverFile);
    const auto text = [&](const char* field) { return best.get(field).strOr(); };
    const std::string anr = allTrim(text("ANSP_ANR"));
    const std::string cAnr = startsWith(anr, "Herr") ? "r" : "";
    vars::set("cAnr", Value(cAnr));
    SAGE(7, 0, best.get("ANSP_ANR"));
    SAGE(8, 0, Value(allTrim(text("ANSP_VNAME")) + " " + text("ANSP_NAME")));
    SAGE(9, 0, best.get("ANSP_STR"));
    SAGE(11, 0, best.get("ANSP_ORT"));
    const auto [column, place] = placeLine(best.get("AUFTRNR").numOr(0));
    SAGE(17, column, Value(place));
    SAGE(21, 0, Value("Bestattung: " + allTrim(text("ANREDE")) + " " + allTrim(text("VORNAME")) + " " +
                      allTrim(text("NAME"))));
    SAGE(24, 0, Value("Sehr geehrte" + cAnr + " " + anr + " " + allTrim(text("ANSP_NAME")) + ","));

    // The body: the letter texts of the settings record where it has them.
    std::vector<std::pair<int, std::string>> body;
    const int prev = table::areas().select(9);
    DBAUFMACHEN("mwstdat", std::nullopt, "S");
    table::Table& settings = *table::areas().table(9);
    settings.goTop();
    if (settings.fieldPos("ABRIEF1") > 0) {
        for (int k = 1; k <= 9; ++k) {
            const int pos = settings.fieldPos("ABRIEF" + std::to_string(k));
            body.emplace_back(25 + k, pos > 0 ? settings.get(pos).strOr() : std::string());
        }
    } else {
        body = {{26, "beiliegend übersenden wir Ihnen alle Originalbelege der"},
                {27, "Bestattungskosten und eine Information über unsere Sterbekasse."},
                {28, "Falls Sie sich über unsere Sterbekasse versichern wollen, "},
                {29, "rufen Sie uns bitte an."},
                {31, "Vielen Dank noch einmal für das uns entgegengebrachte Vertrauen."}};
    }
    table::areas().close(9);
    table::areas().select(prev);
    for (const auto& [r, t] : body) SAGE(r, 0, Value(t));
    SAGE(36, 0, Value("Mit freundlichen Grüßen"));
    SAGE(43, 0, Value("Anlagen"));
    con.setPrinterTo(cPrintfile);
    con.setDevice(term::Device::Screen);
    routines::call("HTML_BRIEF", printFileLetter(kCoverFile));
}

// The envelope on the Windows printer: the client's address with the deceased's surname beside
// it between street and town; "k" the small envelope.
void envelope(const std::string& choice, table::Table& best) {
    using At = letters::EnvelopeLine::At;
    const auto text = [&](const char* field) { return best.get(field).strOr(); };
    table::areas().select(1);
    letters::printEnvelopes({{{At::Address, 0, best.get("ANSP_ANR")},
                              {At::Address, 1, Value(allTrim(text("ANSP_VNAME")) + " " + text("ANSP_NAME"))},
                              {At::Address, 2, best.get("ANSP_STR")},
                              {At::BesideAddress, 3, best.get("NAME")},
                              {At::Address, 4, best.get("ANSP_ORT")}}},
                            startsWith(choice, "k"));
}

bool refused(const std::string& title, const std::string& text) {
    gui::confirmBox(partVariable("oCB"), text, title, gui::mb::Ok, gui::mb::Warning);
    return true;
}

// The trailing cells behind each list's rows.
void closeLists(Run& run) {
    for (List* l : {&run.aL1, &run.aL2, &run.aL3, &run.aLA}) {
        l->rows = l->cells.arrayLen();
        l->cells.arr()->insert(l->cells.arr()->end(), 4, Value(0.0));
    }
}

// Bad print settings are refused before anything is printed or written.
bool badSettings(const std::string& copies, const std::string& envelope) {
    const std::string c = allTrim(copies);
    if (!c.empty() && upper(c) != "W" && c.find_first_not_of("0123456789") != std::string::npos)
        return refused("Die Anzahl Drucke " + c + " ist ungültig!", "Bitte geben Sie eine Zahl oder \"w\" für einen Brief ein.");
    const std::string e = lower(allTrim(envelope));
    if (!e.empty() && !startsWith(e, "j") && !startsWith(e, "k") && !startsWith(e, "n"))
        return refused("Die Angabe Briefumschlag " + allTrim(envelope) + " ist ungültig!",
                       "Bitte geben Sie j, k oder n ein.");
    return false;
}

}  // namespace

std::string officeOfOrder(double order) {
    const std::string n = str(order, 6);
    const char d3 = n.size() > 2 ? n[2] : ' ', d4 = n.size() > 3 ? n[3] : ' ';
    if (d3 == '2') return "1";
    if ((d3 == '3' && d4 >= '5' && d4 <= '9') || d3 == '4') return "2";
    if (d3 == '5' || d3 == '6') return "3";
    return "0";
}

bool RECHDR2UNI(const std::string& cAuf, const std::string& cDrucker, const std::string& dateText,
                const std::string& payDateText, const std::string& discountDateText, const std::string& envelopeChoice,
                const std::string& coverLetters, const std::string& copies, bool check, const Value& mode) {
    (void)discountDateText;  // handed on by the callers, printed nowhere
    (void)mode;
    RoutineFrame frame("RECHDR2UNI");
    table::WorkAreas& areas = table::areas();
    const int callerArea = areas.selected();
    const std::uint32_t callerRec = areas.table(callerArea) ? areas.table(callerArea)->recNo() : 0;
    const Value callerRoute = vars::find("cLPT").value_or(Value());
    // In DM mode nothing is printed, and the caller is told so in the words every print uses.
    if (!invoicePrintRunsInThisMode(partVariable("oCB"))) return false;

    PrivateScope scope;
    for (const char* name : {"z12p", "z14p", "znorm", "cRes1", "cRes2", "cRes3", "cRes4", "cDruckabr", "nLL", "nP",
                             "cAnr"})
        scope.declare(name);
    // Every way out gives the caller back its work area, its record and its printer route.
    struct Back {
        table::WorkAreas& areas;
        int area;
        std::uint32_t rec;
        Value route;
        ~Back() {
            vars::set("cLPT", route);
            areas.select(area);
            if (table::Table* t = areas.table(area); t && rec) t->goTo(rec);
        }
    } back{areas, callerArea, callerRec, callerRoute};

    if (badSettings(copies, envelopeChoice)) return false;
    if (check) ABRECHZEILENKORREKTUR(cAuf);

    Run run;
    run.cAuf = cAuf;
    run.order = val(cAuf).value;
    run.date = dateText;
    run.payDate = payDateText;
    run.copies = copies;
    vars::set("cLPT", Value("LPTA"));
    vars::set("nLL", Value(0));
    const bool letter = upper(allTrim(copies)) == "W";
    double nDrucke = letter ? 0 : val(copies).value;
    const double nBegleit = val(coverLetters).value;
    run.nArea = cDrucker == "K" ? 3 : 13;
    printerStrings(cDrucker);

    table::Table* bestPtr = areas.table(1);
    table::Table* auftrPtr = areas.table(3);
    if (!bestPtr || !auftrPtr) return false;
    table::Table& best = *bestPtr;
    // The stored lines and the letters' payments as committed, in one state, before anything is
    // printed: where a colleague's save keeps them from being read so, nothing is printed.
    if (!readStored(run, *auftrPtr, areas.table(2))) {
        data::tellNotPrinted("Die Aufstellung zu Auftrag " + allTrim(cAuf), run.stored.holder());
        return false;
    }
    if (run.nArea == 3) {
        areas.select(3);
        collect(run, *auftrPtr, false);
    } else {
        table::Table* copy = areas.table(13);
        if (!copy) return false;
        areas.select(3);
        if (!sumsAgree(run, *auftrPtr, best)) return false;
        areas.select(13);
        collect(run, *copy, true);
    }
    closeLists(run);
    // The lists and their row-cell counts, for the routines the run calls.
    for (const auto& [list, count, l] : {std::tuple{"aL1", "nL1", &run.aL1}, std::tuple{"aL2", "nL2", &run.aL2},
                                         std::tuple{"aL3", "nL3", &run.aL3}, std::tuple{"aLA", "nLA", &run.aLA}}) {
        scope.declare(list, l->cells);
        scope.declare(count, Value(double(l->rows)));
    }
    readTexts(run);
    const std::string cDruckabr = nDrucke == 0 && letter ? kLetterFile : kScratchFile;
    vars::set("cDruckabr", Value(cDruckabr));

    // One pass on the Windows printer per copy, then one pass into the print file.
    term::Console& con = term::console();
    table::Table* letters = areas.table(2);
    nDrucke += 1;
    while (nDrucke > 0) {
        std::string cPrintfile;
        if (nDrucke > 1) {
            vars::set("nP", Value(2));
            DRUCKER_ANW(Value(2));
        } else {
            nDrucke -= 1;
            con.setDevice(term::Device::Printer);
            con.setPrintCodePage(cp::CodePage::Cp850);
            cPrintfile = con.setPrinterTo(cDruckabr);
        }
        areas.select(1);
        best.seek(Value(cAuf));
        printDocument(run, best, letters);
        nDrucke -= 1;
        if (nDrucke > 0) run.aL3.setTrailing(1, 0), run.aL3.setTrailing(2, 0);
        if (nDrucke >= 0) {
            DRUCKER_AUS();
        } else {
            con.setPrinterTo(cPrintfile);
            con.setDevice(term::Device::Screen);
        }
    }
    if (cDruckabr == kLetterFile) {
        const Value written = routines::call("HTML_BRIEF", printFileLetter(kLetterFile));
        // The letter writer has said why it refused: nothing went out, nothing is recorded, and
        // no cover letter or envelope goes with it.
        if (written.isLogical() && !written.logical()) return false;
    }

    if (!PrintRecordingPause::active()) recordStatement(run, best);
    areas.select(1);
    if (nBegleit > 0) coverLetter(best);
    const std::string choice = lower(envelopeChoice);
    if (startsWith(choice, "j") || startsWith(choice, "k")) envelope(choice, best);
    return true;
}

void recordStatementPrint(const std::string& cAuf, const std::string& dateText, const std::string& copies) {
    RoutineFrame frame("RECHDR2UNI");
    table::WorkAreas& areas = table::areas();
    const int callerArea = areas.selected();
    table::Table* best = areas.table(1);
    table::Table* auftr = areas.table(3);
    if (!best || !auftr) return;
    PrivateScope scope;
    scope.declare("nLL", Value(0));
    Run run;
    run.cAuf = cAuf;
    run.order = val(cAuf).value;
    run.date = dateText;
    run.copies = copies;
    run.nArea = 3;
    areas.select(3);
    // The saved rows as committed, once: the total and the rows copied into AUFTR_B are theirs.
    if (!readStored(run, *auftr, nullptr)) {
        std::string text;
        for (const std::string& line :
             data::notReadLines("Die Aufstellung zu Auftrag " + allTrim(cAuf) +
                                    " ist gedruckt, aber ihr Datum, die Erinnerung und die gedruckten Zeilen wurden "
                                    "nicht eingetragen",
                                "der Auftrag", run.stored.holder(),
                                "Die gedruckte Aufstellung gilt, bitte nicht noch einmal verschicken.", 500))
            text += (text.empty() ? "" : " ") + line;
        data::tellGaveUp(text);
        areas.select(callerArea);
        return;
    }
    collect(run, *auftr, false);
    closeLists(run);
    // The outside-cost total as the print sums it.
    double outside = 0;
    for (std::size_t j = 0; j < run.aL3.rows / 5; ++j) outside += run.aL3.cells.at(5 * j + 3).numOr(0);
    run.aL3.setTrailing(1, roundHalfAway(outside, 2));
    areas.select(1);
    best->seek(Value(cAuf));
    recordStatement(run, *best);
    areas.select(callerArea);
}

void registerStatementPrintRoutines() {
    routines::add("RECHDR2UNI", [](Args& a) {
        const auto text = [&](std::size_t k) {
            if (k >= a.size()) return std::string();
            return a[k].isNumber() ? allTrim(str(a[k].num(), 10)) : a[k].strOr();
        };
        return Value(RECHDR2UNI(text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7),
                                a.size() > 8 && a[8].isLogical() && a[8].logical(), a.size() > 9 ? a[9] : Value()));
    }, {1, 10, 0});
}

}  // namespace qvrx
