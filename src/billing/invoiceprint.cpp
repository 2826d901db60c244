#include "billing/invoiceprint.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "billing/editorprint.h"
#include "billing/invoicelines.h"
#include "letters/lettertext.h"

#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "data/stephold.h"
#include "data/stepwait.h"
#include "exchange/snapshot.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "output/printerkind.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/term/console.h"
#include "masterdata/browsedialog.h"
#include "output/printjob.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "ui/helpers.h"

namespace qvrx {

namespace {

const std::string kEsc(1, '\x1b');
const std::string kCrlf = "\r\n";

std::string textVar(std::string_view name) {
    const auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

double numVar(std::string_view name) {
    const auto v = vars::find(name);
    return v ? v->numOr(0) : 0;
}

constexpr std::uint32_t kMaxRows = 99;

void tooManyRows(gui::Part* owner) {
    gui::confirmBox(owner, "Bitte teilen Sie die Zeilen auf zwei Rechnungen auf.",
                    "Die Rechnung hat mehr als 99 Zeilen!", gui::mb::Ok, gui::mb::Warning);
}

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void addTo(Value& cell, double amount) { cell = Value(cell.numOr(0) + amount); }

}  // namespace

Value LEISTDRUCK(Value list, int stride, double& row, std::size_t nLL,
                 const std::function<void(double& row, double amount)>& beforeLine) {
    ArrayData& cells = *list.arr();
    const std::string wg = textVar("w_g");
    const double full = numVar("zschl_voll");
    const double half = numVar("zschl_halb");
    // Outside-cost lists get a zero cell behind their rows before anything is printed.
    if (stride == 5) cells.insert(cells.begin() + static_cast<long>(std::min(nLL + 4, cells.size())), Value(0.0));
    if (stride <= 0 || cells.size() < nLL + 4) return list;
    // i is the position (1-based) of a line's last cell, its section code.
    for (std::size_t i = static_cast<std::size_t>(stride); i <= nLL; i += static_cast<std::size_t>(stride)) {
        const double amount = cells[i - 3].numOr(0);
        const std::string key = cells[i - 2].strOr();
        if (beforeLine) beforeLine(row, amount);
        row += 1;
        if (stride == 4) {
            SAGE(row, 10, cells[i - 4]);
            SAGE(row, 57, Value(wg));
            SAGE(row, 60, Value(str(amount, 8, 2)));
        } else {
            const std::string first = cells[i - 5].strOr().substr(0, 34);
            SAGE(row, 5, Value("Rechnung-" + first + "-" + cells[i - 4].strOr()));
            SAGE(row, 64, Value(wg));
            SAGE(row, 67, Value(str(amount, 8, 2)));
        }
        addTo(cells[nLL], amount);
        addTo(cells[nLL + 1], amount);
        if (key == "3") addTo(cells[nLL + 2], amount / (100 + full) * full);
        else if (key == "2") addTo(cells[nLL + 3], amount / (100 + half) * half);
    }
    return list;
}

std::string Z1214(const std::string& control) {
    const bool windows = beginsWith(textVar("cLPT"), "LPTA");
    const auto fontList = [](const char* font) { vars::set("aFonts", Value::array({Value(font)})); };
    std::string result = control;
    if (windows && beginsWith(control, kEsc + textVar("z12p"))) {
        fontList("12.COURIER NEW Fett");
        result.clear();
    } else if (windows && beginsWith(control, kEsc + textVar("z14p"))) {
        fontList("14.COURIER NEW Fett");
        result.clear();
    } else if (windows && beginsWith(control, kEsc + textVar("znorm"))) {
        fontList("12.COURIER NEW");
        result.clear();
    } else if (!windows) {
        vars::set("aFonts", Value::array());
    }
    // In the letter-mode print file emphasis becomes the marks the HTML letter writer makes bold
    // (marks no typed value can carry, so that a value never becomes markup), whatever the route:
    // no printer's control string ends up in a letter.
    if (textVar("cDruckabr").find("HTML") != std::string::npos) {
        if (beginsWith(control, kEsc + textVar("z12p")) || beginsWith(control, kEsc + textVar("z14p")))
            return std::string(letters::kPrintBoldOn);
        if (beginsWith(control, kEsc + textVar("znorm"))) return std::string(letters::kPrintBoldOff);
        return {};
    }
    return result;
}

namespace {

// The row work of the line check: rows without this order's number are completed or dropped,
// incomplete rows of the order kept or dropped at the user's word, blank rows dropped; then the
// rows are numbered from 1 and the copy filled up to 20 rows for further entry.
bool checkLines(const std::string& cAuf, const std::string& question, const char* descField) {
    table::WorkAreas& areas = table::areas();
    const int remembered = areas.selected();
    table::Table* current = areas.table(remembered);
    const std::uint32_t recno = current ? current->recNo() : 0;
    if (current) current->suspendNotifications();
    const auto resume = [&] {
        areas.select(remembered);
        if (table::Table* t = areas.table(remembered)) {
            t->commit();
            t->resumeNotifications();
            if (recno) t->goTo(recno);
        }
    };
    gui::Part* owner = partVariable("oCB");
    if (gui::confirmBox(owner, question + kCrlf + "(Zeilen ohne Artikelnr oder Artikelbezeichnung löschen.)",
                        "Abrechnungs-Zeilen Checken", gui::mb::YesNo, gui::mb::Question) != gui::mb::ResYes) {
        if (current) current->resumeNotifications();
        return false;
    }
    // Only the editors keep a work copy in area 13; without one there are no rows to tidy.
    table::Table* copy = areas.table(13);
    if (!copy) {
        resume();
        return true;
    }
    areas.select(13);
    const double n = val(cAuf).value;
    for (copy->goTop(); !copy->eof(); copy->skip()) {
        if (copy->deleted()) continue;
        const bool blankArt = allTrim(copy->get("ZUGR_Z_ST").strOr()).empty();
        const bool blankDesc = allTrim(copy->get(descField).strOr()).empty();
        const bool ours = copy->get("AUFTRNR").numOr(0) == n;
        const std::string zeile = copy->get("ZEILE").strOr();
        // A row completed or removed is a change of the work copy like one the user typed.
        if (!ours && !blankArt && !blankDesc) {
            if (gui::confirmBox(owner, "Zeile ergänzen+behalten=ja - Zeile löschen=nein",
                                "Zeile " + zeile + " hat noch keine Auftragsnummer!", gui::mb::YesNo,
                                gui::mb::Question) == gui::mb::ResYes)
                copy->put("AUFTRNR", Value(n));
            else copy->deleteRecord();
            markWorkCopyChanged();
        } else if (ours && (blankArt || blankDesc)) {
            if (gui::confirmBox(owner, "Zeile behalten=ja - Zeile löschen=nein",
                                "Zeile " + zeile + ": Artikelnr oder -bezeichnung ist leer!", gui::mb::YesNo,
                                gui::mb::Question) != gui::mb::ResYes) {
                copy->deleteRecord();
                markWorkCopyChanged();
            }
        } else if (!ours) {
            copy->deleteRecord();
            if (!blankArt || !blankDesc) markWorkCopyChanged();
        }
    }
    copy->pack();
    // The row number has two places: a copy of more than 99 rows cannot be numbered and is left
    // as it is, with a word to the user.
    if (copy->lastRec() > kMaxRows) {
        tooManyRows(owner);
    } else {
        int number = 0;
        for (copy->goTop(); !copy->eof(); copy->skip()) copy->put("ZEILE", Value(str(++number, 2)));
        while (copy->lastRec() < 20) SATZAPPEND();
    }
    resume();
    return true;
}

}  // namespace

bool RECHNUNGZEILENKORREKTUR(const std::string& cAuf) {
    return checkLines(cAuf, "Soll die Rechnung geprüft und korrigiert werden?", "BEZEICH");
}

bool ABRECHZEILENKORREKTUR(const std::string& cAuf) {
    return checkLines(cAuf, "Soll die Abrechnung geprüft und korrigiert werden?", "BEZEICHF1");
}

// ---- the print run ------------------------------------------------------------------------------

namespace {

const char* const kLetterFile = "c:\\xotr\\dHTML.abr";
const char* const kScratchFile = "c:\\xotr\\dummy.abr";

// One section of the invoice: its list (row cells, then the trailing cells) and its row-cell count.
struct Section {
    Value list = Value::array();
    std::size_t rows = 0;
    const char* label;
    const char* sumLabel;
    double trailing(std::size_t k) const { return list.at(rows + k).numOr(0); }
    void setTrailing(std::size_t k, double v) const { list.at(rows + k) = Value(v); }
};

// What one invoice print works with, handed to its page and its recording.
struct InvoiceRun {
    std::string cAuf;
    std::string date;
    std::string coffin;
    int nArea = 13;
    double nAnzahl = 0;
    Section sections[3] = {{Value::array(), 0, "Leistung I:", "Summe I"},
                           {Value::array(), 0, "Leistung II:", "Summe II"},
                           {Value::array(), 0, "Leistung III:", "Summe III"}};
    int bodyRows = 0;
};

// The list a line of this section code joins: 0 for section I (" ", "0", "1", as the editor sums
// them), 1 for II ("2"), 2 for III ("A"); -1 for the statement's "3" and codes of no section.
int listOf(const std::string& rn) { return sectionOf(rn) - 1; }

std::string caseText(table::Table& best, const char* field) { return best.get(field).strOr(); }

// A VAT rate as the page names it: whole rates without decimals ("19"), others with two ("5.50").
std::string rateText(double rate) {
    return allTrim(rate == std::trunc(rate) ? str(rate, 3, 0) : str(rate, 6, 2));
}

// The page of one copy: address, deceased's name in bold, the three sections, recapitulation,
// grand total and, when asked for, the coffin text. On a sheet with an end (the Windows printer),
// lines that do not fit go on on a next page under the page's head (order, date, page number and
// the deceased) and the carry-over of the lines before; the recapitulation, the grand total, the
// VAT rows and the coffin text stand together on the last page.
void printPage(InvoiceRun& run, table::Table& best) {
    const std::string wg = textVar("w_g");
    const auto amount = [](double x) { return Value(str(x, 8, 2)); };
    const std::string deceased =
        allTrim(caseText(best, "anrede")) + " " + allTrim(caseText(best, "vorname")) + " " + caseText(best, "name");
    SAGE(6, 8, best.get("ansp_anr"));
    SAGE(7, 8, Value(rTrim(caseText(best, "ansp_vname")) + " " + caseText(best, "ansp_name")));
    SAGE(8, 8, best.get("ansp_str"));
    SAGE(10, 8, best.get("ansp_ort"));
    SAGE(12, 55, Value(run.cAuf + " / " + run.date));
    SAGE(14, 25, Value(Z1214(kEsc + textVar("z12p")) + deceased));
    SAGE(15, 25, Value(Z1214(kEsc + textVar("znorm")) + " "));

    // The last row of the sheet; -1 where the output has no page end (the port, a letter file).
    const int last = lastRowOfPage();
    int page = 1;
    double printed = 0;  // the amounts of the lines printed so far: the carry-over of a next page
    double row = 17;
    const auto fits = [&](double rows) { return last < 0 || row + rows <= last; };
    const auto nextPage = [&](double& at) {
        NEUESEITE();
        ++page;
        SAGE(12, 55, Value(run.cAuf + " / " + run.date + "   Seite " + std::to_string(page)));
        SAGE(14, 25, Value(Z1214(kEsc + textVar("z12p")) + deceased));
        SAGE(15, 25, Value(Z1214(kEsc + textVar("znorm")) + " "));
        SAGE(17, 36, Value("Übertrag"));
        SAGE(17, 57, Value(wg));
        SAGE(17, 60, amount(printed));
        at = 18;
    };
    const auto lineRoom = [&](double& at, double lineAmount) {
        if (last >= 0 && at + 1 > last) nextPage(at);
        printed += lineAmount;
    };

    // A short invoice starts lower on the sheet.
    if (run.bodyRows < 7) row = 17 + 7 - run.bodyRows;
    for (int k = 0; k < 3; ++k) {
        Section& sec = run.sections[k];
        vars::set("nLL", Value(static_cast<double>(sec.rows)));
        if (sec.rows > 0) {
            // The label with at least its first line; the sum rows with the section.
            if (!fits(2)) nextPage(row);
            SAGE(++row, 10, Value(sec.label));
            LEISTDRUCK(sec.list, 4, row, sec.rows, lineRoom);
            if (!fits(3)) nextPage(row);
            SAGE(++row, 60, Value("--------"));
            SAGE(++row, 36, Value(sec.sumLabel));
            SAGE(row, 57, Value(wg));
            SAGE(row, 60, amount(sec.trailing(1)));
            SAGE(++row, 60, Value("========"));
        }
        if (k > 0) row += 1;  // a blank row after sections II and III
    }
    const double sum1 = run.sections[0].trailing(1), sum2 = run.sections[1].trailing(1),
                 sum3 = run.sections[2].trailing(1);
    // The VAT the invoice contains, one row per rate that occurs in its lines (trailing cells 3
    // and 4 of the sections, summed by LEISTDRUCK for this copy).
    const struct {
        const char* key;
        std::size_t cell;
        const char* rate;
    } rates[] = {{"3", 3, "zschl_voll"}, {"2", 4, "zschl_halb"}};
    const auto occurs = [&](const char* key) {
        for (const Section& sec : run.sections)
            for (std::size_t i = 3; i <= sec.rows; i += 4)
                if (sec.list.at(i).strOr() == key) return true;
        return false;
    };
    // The closing block on one page: recapitulation, rules and total, the VAT rows, and the
    // coffin text from row 46 at the earliest.
    const bool coffin = upper(left(run.coffin, 1)) == "J";
    {
        double rows = (sum3 != 0 ? 3 : 2) + 3;
        for (const auto& r : rates) rows += occurs(r.key) ? 1 : 0;
        const double end = coffin ? std::max(row + rows + 1, 45.0) + 9 : row + rows;
        if (last >= 0 && end > last) nextPage(row);
    }
    const auto recap = [&](double col, const char* label, double value) {
        SAGE(++row, col, Value(label));
        SAGE(row, 57, Value(wg));
        SAGE(row, 60, amount(value));
    };
    recap(36, "Leistungen I", sum1);
    recap(34, "+ Leistungen II", sum2);
    if (sum3 != 0) recap(34, "+ Leistungen III", sum3);
    SAGE(++row, 60, Value("--------"));
    const double total = sum1 + sum2 + sum3;
    for (const Section& sec : run.sections) sec.setTrailing(2, total);
    recap(36, "Gesamtsumme", total);
    SAGE(++row, 60, Value("========"));

    for (const auto& r : rates) {
        double vat = 0;
        for (const Section& sec : run.sections) vat += sec.trailing(r.cell);
        if (!occurs(r.key)) continue;
        SAGE(++row, 30, Value("darin enthalten " + rateText(numVar(r.rate)) + " % MwSt.:"));
        SAGE(row, 60, amount(vat));
        SAGE(row, 69, Value(wg));
    }

    if (coffin) {
        const int prev = table::areas().select(9);
        DBAUFMACHEN("qvrtexte", std::nullopt, "S");
        table::Table& texts = *table::areas().table();
        row = std::max(row + 1, 45.0);
        for (int k = 1; k <= 9; ++k) SAGE(++row, 12, texts.get("rtext" + std::to_string(k)));
        table::areas().close(9);
        table::areas().select(prev);
    }
}

// The section totals and the invoice date into the case record.
void recordInvoiceTotals(table::Table& best, const double (&sums)[3], const std::string& date) {
    const std::string f1 = allTrim(textVar("r_b_1")), f2 = allTrim(textVar("r_b_2")), f3 = allTrim(textVar("r_b_1h"));
    // A case held elsewhere meanwhile: the clerk learns that the printed invoice is not in it.
    const std::string notEntered = "Die Rechnung zu Auftrag " + allTrim(str(best.get("AUFTRNR").numOr(0), 6, 0)) +
                                   " ist gedruckt, aber ihre Summen und ihr Datum wurden nicht eingetragen.";
    // Whether the case holds other totals is decided once its lock is had: a total another
    // workstation stored while the record waited for the case is replaced by the one printed.
    recordCaseFields(best, {{f1, Value(sums[0])}}, notEntered, true);
    recordCaseFields(best, {{f2, Value(sums[1])}}, notEntered, true);
    recordCaseFields(best, {{f3, Value(sums[2])}, {"rech_dat", Value(ctod(date))}}, notEntered);
}

// The printed lines copied into AUFTR_B, section by section as the page prints them, numbered in
// that order: from the editor's work copy (area 13) or from the stored lines (area 3) as the
// print read them (`stored`).
void copyPrintedLines(const std::string& cAuf, int area, const data::CommittedOrder* stored = nullptr) {
    table::Table& source = *table::areas().table(area);
    table::areas().select(9);
    DBAUFMACHEN("AUFTR_B", std::nullopt, "S");
    table::Table& printed = *table::areas().table(9);
    source.suspendNotifications();
    const bool workCopy = area == 13;
    if (workCopy)
        source.createIndex(table::resolveTableName("C:\\XOTR\\xtemp", ".ntx"),
                           table::Expr("Str(auftrnr,6,0)+rn+kennz+zeile"));
    int nZeile = 0;
    for (int k = 1; k <= 3; ++k)
        forOrderLines(source, cAuf, workCopy ? nullptr : stored, [&](table::Table& line) {
            if (sectionOf(line.get("rn").strOr()) != k) return;
            ++nZeile;
            table::areas().select(9);
            SATZAPPEND();
            for (int f = 1; f <= line.fieldCount(); ++f) {
                const int pos = printed.fieldPos(line.field(f).name);
                if (pos > 0) printed.put(pos, line.get(f));
            }
            printed.put("zeile", Value(str(nZeile, 2)));
            printed.commit();
            printed.unlockAll();
            table::areas().select(area);
        });
    table::areas().close(9);
    if (workCopy) {
        source.clearIndexes();
        source.goTop();
    }
    source.resumeNotifications();
}

// The record of one print is one write step: the totals, the invoice date and their sends, and
// the printed lines in AUFTR_B stand together after a kill, or none of them.
std::unique_ptr<table::WriteStep> invoiceRecordStep(const std::string& cAuf) {
    return exchange::beginDataStep("Rechnung " + allTrim(cAuf) + " drucken");
}

// The record of a print given up (a case or a file another workstation holds past the bound):
// taken back whole, and the clerk reads that the invoice went out unrecorded, and that it stands
// as printed: the program offers no way to enter its totals but the next print of the invoice,
// and a second print sent would ask the family twice.
void recordOrTell(const std::string& cAuf, const std::function<void()>& record) {
    data::stepOrTell(record,
                     "Die Rechnung zu Auftrag " + allTrim(cAuf) +
                         " ist gedruckt, aber ihre Summen, ihr Datum und die gedruckten Zeilen wurden nicht eingetragen.",
                     "Die gedruckte Rechnung gilt, bitte nicht noch einmal verschicken. Im Auftrag fehlen ihre Summen und "
                     "ihr Datum, bis die Rechnung das nächste Mal gedruckt wird.");
}

// Records what was printed: the section totals and the invoice date in the case record, and the
// printed lines of the editor's work copy in AUFTR_B, numbered in print order.
void recordInvoice(InvoiceRun& run) {
    table::Table& best = *table::areas().table(1);
    recordOrTell(run.cAuf, [&] {
        auto step = invoiceRecordStep(run.cAuf);
        if (run.nAnzahl > 0) {
            const double sums[3] = {run.sections[0].trailing(1), run.sections[1].trailing(1), run.sections[2].trailing(1)};
            recordInvoiceTotals(best, sums, run.date);
        }
        // Only printed lines are copied: a run that printed nothing leaves AUFTR_B alone.
        if (run.nArea == 13 && run.nAnzahl > 0 && table::areas().used(13)) copyPrintedLines(run.cAuf, 13);
        step->commit();
    });
}

// The order's lines into the section lists, from the work copy (without `stored`) or from the
// order lines as read committed; a line whose code names no section is said in one box and left
// out. The answer is the number of lines of the order.
std::size_t collectSections(InvoiceRun& run, table::Table& lines, const data::CommittedOrder* stored) {
    std::size_t count = 0;
    data::UnknownSections unknown("Rechnung " + allTrim(run.cAuf));
    const std::string amount = allTrim(textVar("b_g"));
    forOrderLines(lines, run.cAuf, stored, [&](table::Table& line) {
        ++count;
        const std::string rn = line.get("rn").strOr();
        unknown.take(rn, line.get("zeile").strOr(), line.get("bezeich").strOr());
        const int k = listOf(rn);
        if (k < 0) return;
        ArrayData& cells = *run.sections[k].list.arr();
        cells.push_back(line.get("bezeich"));
        cells.push_back(line.get(amount));
        cells.push_back(line.get("mwst_schl"));
        cells.push_back(Value(rn));
    });
    unknown.report();
    return count;
}

// A letterhead name as typed: only a picture file inside the data directory is taken.
bool plainFileName(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

bool RECHDRUNI(const std::string& cAuf, const std::string& cDrucker, const std::string& dateText,
               const std::string& cSargtext, const Value& cAnzahl, const Value& source, bool linesChecked) {
    RoutineFrame frame("RECHDRUNI");
    table::WorkAreas& areas = table::areas();
    const int callerArea = areas.selected();
    const std::uint32_t callerRec = areas.table(callerArea) ? areas.table(callerArea)->recNo() : 0;
    const auto back = [&] {
        areas.select(callerArea);
        if (table::Table* t = areas.table(callerArea); t && callerRec) t->goTo(callerRec);
        return false;
    };
    // In DM mode nothing is printed, and the caller is told so in the words every print uses.
    if (!invoicePrintRunsInThisMode(partVariable("oCB"))) return false;

    PrivateScope scope;
    for (const char* name : {"z12p", "z14p", "znorm", "cDruckabr", "nLL"}) scope.declare(name);

    if (!linesChecked) RECHNUNGZEILENKORREKTUR(cAuf);

    InvoiceRun run;
    run.cAuf = cAuf;
    run.date = dateText;
    run.coffin = cSargtext;
    bool letter = cAnzahl.isString() && upper(allTrim(cAnzahl.str())) == "W";
    double nAnz = cAnzahl.isNumber() ? cAnzahl.num() : val(cAnzahl.strOr()).value;
    run.nArea = source.isNil() ? 3 : 13;

    if (!source.isNil() && !source.isLogical()) {
        // The print-field form for the print options, owned by the caller's window.
        const auto item = [](const char* prompt, const std::string& text, const char* var) {
            return Value::array({Value("p"), Value("t"), Value(prompt), Value(text), Value(0.0), Value("v"),
                                 Value(var), Value(" "), Value(0.0), Value(0.0)});
        };
        const std::string copies = cAnzahl.isNumber() ? str(cAnzahl.num(), 1) : cAnzahl.strOr();
        Value items = Value::array({item("Datum:", dateText, "cdate"), item("Sarg-Text:", cSargtext, "ctextjn"),
                                    item("Anzahl Drucke:", copies, "cAnz"), item("Briefkopf:", "n", "cBriefKopf")});
        const Value edited = routines::call("BSEINGABE", {items, source});
        if (!edited.isArray() || edited.arrayLen() < 4) return back();
        const auto textOf = [&](std::size_t k) { return allTrim(edited.at(k).at(4).strOr()); };
        gui::Part* owner = partVariable("oCB");
        const std::string typedDate = textOf(1), typedCopies = textOf(3), letterhead = textOf(4);
        const Date d = readTypedDate(typedDate).date;
        const Number n = val(typedCopies);
        const bool copiesW = upper(typedCopies) == "W";
        if (d.empty()) {
            gui::confirmBox(owner, dateRefusal("Datum", typedDate), "Ungültige Eingabe", gui::mb::Ok, gui::mb::Warning);
            return back();
        }
        if (!copiesW && (typedCopies.empty() || typedCopies.find_first_not_of("0123456789") != std::string::npos)) {
            gui::confirmBox(owner, "Bitte geben Sie eine Zahl oder \"w\" für einen Brief ein.",
                            "Die Anzahl Drucke " + typedCopies + " ist ungültig!", gui::mb::Ok, gui::mb::Warning);
            return back();
        }
        if (letterhead != "n" && !plainFileName(letterhead)) {
            gui::confirmBox(owner, "Bitte geben Sie nur den Namen eines Bildes im Datenverzeichnis ein.",
                            "Der Briefkopf " + letterhead + " ist ungültig!", gui::mb::Ok, gui::mb::Warning);
            return back();
        }
        run.date = dtoc(d);
        run.coffin = textOf(2);
        letter = copiesW;
        nAnz = copiesW ? 0 : n.value;
        vars::set("cBriefKopf", Value(letterhead));
    }

    // The order's lines, by section. The work copy's blank rows (and rows not yet given the
    // order) between its lines are passed over, so that every line the editor shows and sums is
    // printed and recorded; a line whose code names no section is said, not printed.
    areas.select(run.nArea);
    table::Table* lines = areas.table(run.nArea);
    if (!lines) return back();
    // The stored lines as committed, in one state: what the page prints and the totals it records
    // come from them. Where a colleague's save keeps them from being read so, nothing is printed.
    data::CommittedOrder stored;
    if (run.nArea == 3 && !stored.read({lines}, val(cAuf).value, "Der Auftrag " + allTrim(cAuf))) {
        data::tellNotPrinted("Die Rechnung zu Auftrag " + allTrim(cAuf), stored.holder());
        return back();
    }
    lines->suspendNotifications();
    const std::size_t count = collectSections(run, *lines, run.nArea == 13 ? nullptr : &stored);
    lines->resumeNotifications();
    if (count > kMaxRows) {
        tooManyRows(partVariable("oCB"));
        return back();
    }
    const std::size_t trailing = (nAnz == 0 && !letter) ? 2 : 4;
    double cells = 0;
    for (Section& sec : run.sections) {
        sec.rows = sec.list.arrayLen();
        sec.list.arr()->insert(sec.list.arr()->end(), trailing, Value(0.0));
        cells += static_cast<double>(sec.list.arrayLen()) / 4;
    }
    run.bodyRows = static_cast<int>(cells);

    // The printer's control strings and the grid of the Windows printer.
    areas.select(20);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    {
        table::Table& d = *areas.table(20);
        d.goTop();
        const bool epson = printerKind(PrinterKindTest::EpsonSetByInitialE, cDrucker);
        const std::string set = epson ? "ep" : "hp";
        vars::set("z12p", Value(allTrim(d.get(set + "12p").strOr())));
        vars::set("z14p", Value(allTrim(d.get(set + "14p").strOr())));
        vars::set("znorm", Value(allTrim(d.get(set + "norm").strOr())));
        const std::string res = d.get(set + "res5").strOr();
        vars::set("nPoffY", Value(val(substr(res, 1, 3)).value));
        vars::set("nPoffX", Value(val(substr(res, 4, 3)).value));
        vars::set("nPpZ", Value(val(substr(res, 7, 3)).value));
        vars::set("nPpS", Value(val(substr(res, 10, 3)).value));
    }
    areas.close(20);

    if (letter) nAnz = 1;
    vars::set("cDruckabr", Value(letter ? kLetterFile : kScratchFile));
    run.nAnzahl = nAnz;

    table::Table& best = *areas.table(1);
    term::Console& con = term::console();
    while (nAnz > 0) {
        areas.select(1);
        best.seek(Value(cAuf));
        std::string cPrintfile;
        if (!letter) {
            DRUCKER_ANW(Value(2));
        } else {
            nAnz -= 1;
            con.setDevice(term::Device::Printer);
            con.setPrintCodePage(cp::CodePage::Cp850);
            cPrintfile = con.setPrinterTo(kLetterFile);
        }
        printPage(run, best);
        // Positioned output on the port leaves the page marked empty: the job's end ejects it once.
        if (textVar("cLPT") == "LPT1") vars::set("lSeiteleer", Value(false));
        nAnz -= 1;
        // The next copy sums afresh: its section sums and the VAT it states are its own.
        if (nAnz > 0)
            for (const Section& sec : run.sections)
                for (std::size_t k = 1; k <= 4; ++k) sec.setTrailing(k, 0);
        if (nAnz >= 0) {
            DRUCKER_AUS();
        } else {
            con.setPrinterTo(cPrintfile);
            con.setDevice(term::Device::Screen);
        }
    }
    if (letter) {
        const Value written = routines::call("HTML_BRIEF", printFileLetter(kLetterFile));
        // The letter writer has said why it refused; nothing was printed, so nothing is recorded.
        if (written.isLogical() && !written.logical()) return back();
    }
    areas.select(1);
    if (!PrintRecordingPause::active()) recordInvoice(run);
    back();
    return run.nAnzahl > 0;
}

void forOrderLines(table::Table& lines, const std::string& cAuf, const data::CommittedOrder* stored,
                   const std::function<void(table::Table&)>& each) {
    const double order = val(cAuf).value;
    // The order number as a number or, in a table that keeps it as text, read from the text.
    const auto lineOrder = [&lines] {
        const Value n = lines.get("auftrnr");
        return n.isNumber() ? n.num() : val(n.strOr()).value;
    };
    if (stored) {
        stored->each(lines, [&] {
            if (lineOrder() == order && !lines.deleted()) each(lines);
        });
        return;
    }
    for (lines.goTop(); !lines.eof(); lines.skip())
        if (lineOrder() == order && !lines.deleted()) each(lines);
}

void recordInvoicePrint(const std::string& cAuf, const std::string& dateText, const Value& cAnzahl) {
    RoutineFrame frame("RECHDRUNI");
    table::WorkAreas& areas = table::areas();
    const int callerArea = areas.selected();
    table::Table* best = areas.table(1);
    table::Table* lines = areas.table(3);
    if (!best || !lines) return;
    const bool letter = cAnzahl.isString() && upper(allTrim(cAnzahl.str())) == "W";
    const double copies = cAnzahl.isNumber() ? cAnzahl.num() : val(cAnzahl.strOr()).value;
    if (!letter && copies <= 0) return;
    // The saved lines as committed, once: the totals and the lines copied into AUFTR_B are theirs,
    // never a colleague's save under way beside them (the editor's locks hold the lines it
    // loaded, not one a colleague's step appends meanwhile).
    areas.select(3);
    data::CommittedOrder stored;
    if (!stored.read({lines}, val(cAuf).value, "Der Auftrag " + allTrim(cAuf))) {
        std::string text;
        for (const std::string& line :
             data::notReadLines("Die Rechnung zu Auftrag " + allTrim(cAuf) +
                                    " ist gedruckt, aber ihre Summen, ihr Datum und die gedruckten Zeilen wurden nicht "
                                    "eingetragen",
                                "der Auftrag", stored.holder(),
                                "Die gedruckte Rechnung gilt, bitte nicht noch einmal verschicken. Im Auftrag fehlen "
                                "ihre Summen und ihr Datum, bis die Rechnung das nächste Mal gedruckt wird.",
                                500))
            text += (text.empty() ? "" : " ") + line;
        data::tellGaveUp(text);
        areas.select(callerArea);
        return;
    }
    double sums[3] = {0, 0, 0};
    const std::string amount = allTrim(textVar("b_g"));
    lines->suspendNotifications();
    forOrderLines(*lines, cAuf, &stored, [&](table::Table& line) {
        if (const int k = sectionOf(line.get("rn").strOr()); k > 0) sums[k - 1] += line.get(amount).numOr(0);
    });
    lines->resumeNotifications();
    for (double& sum : sums) sum = roundHalfAway(sum, 2);
    areas.select(1);
    best->seek(Value(cAuf));
    recordOrTell(cAuf, [&] {
        auto step = invoiceRecordStep(cAuf);
        recordInvoiceTotals(*best, sums, dateText);
        copyPrintedLines(cAuf, 3, &stored);
        step->commit();
    });
    areas.select(callerArea);
}

std::vector<Value> printFileLetter(const std::string& file) {
    return {Value(file), Value(), Value("Courier New, monospace"), Value("11pt"), Value("1cm 1cm 1cm 2cm"), Value(),
            Value(), letters::letterSourceArgument(letters::LetterSource::PrintFile)};
}

void recordCaseFields(table::Table& best, const std::vector<std::pair<std::string, Value>>& fields,
                      const std::string& notEntered, bool onlyWhereItDiffers) {
    table::areas().select(1);
    // The case's lock is the step's: a give-up gives it back before the clerk is told.
    data::StepHold hold;
    hold.lockCurrent();
    // A case another workstation holds is changed only there, printed or not.
    if (refuseHeldCase(best, notEntered)) {
        SATZENTSPERREN();
        return;
    }
    const auto differs = [&best](const std::pair<std::string, Value>& f) {
        return best.get(f.first).numOr(0) != f.second.numOr(0);
    };
    if (onlyWhereItDiffers && std::none_of(fields.begin(), fields.end(), differs)) {
        SATZENTSPERREN();
        return;
    }
    const Value before = SATZGET(1, best.recNo());
    // The record and its send to the other offices are one write step: a kill between them
    // leaves neither.
    const std::string number = allTrim(str(best.get("AUFTRNR").numOr(0), 6, 0));
    data::stepOrTell(
        [&] {
            auto step = exchange::beginDataStep("Auftrag " + number + " speichern");
            for (const auto& f : fields)
                if (!onlyWhereItDiffers || differs(f)) best.put(f.first, f.second);
            best.commit();
            TRCKNG(1, best.recNo(), before);
            step->commit();
        },
        "Der Auftrag " + number + " wurde nicht gespeichert.");
    table::areas().select(1);
    SATZENTSPERREN();
}

namespace {
thread_local bool recordingPaused = false;
}  // namespace

PrintRecordingPause::PrintRecordingPause() : previous_(recordingPaused) { recordingPaused = true; }
PrintRecordingPause::~PrintRecordingPause() { recordingPaused = previous_; }
bool PrintRecordingPause::active() { return recordingPaused; }

void registerInvoicePrintRoutines() {
    routines::add("LEISTDRUCK", [](Args& a) {
        double row = a[2].numOr(0);
        Value list = LEISTDRUCK(a[0], static_cast<int>(a[1].numOr(0)), row,
                                static_cast<std::size_t>(std::max(0.0, numVar("nLL"))));
        a.set(2, Value(row));
        return list;
    }, {3, 3, 'A'});
    routines::add("Z1214", [](Args& a) { return Value(Z1214(a[0].strOr())); }, {1, 1, 'C'});
    routines::add("RECHNUNGZEILENKORREKTUR", [](Args& a) { return Value(RECHNUNGZEILENKORREKTUR(a[0].strOr())); },
                  {1, 1, 0});
    routines::add("ABRECHZEILENKORREKTUR", [](Args& a) { return Value(ABRECHZEILENKORREKTUR(a[0].strOr())); },
                  {1, 1, 0});
    // The sixth argument true: the caller has run the line check.
    routines::add("RECHDRUNI", [](Args& a) {
        return Value(RECHDRUNI(a[0].strOr(), a[1].strOr(), a[2].strOr(), a[3].strOr(), a[4],
                               a.size() > 6 ? a[6] : Value(), a[5].isLogical() && a[5].logical()));
    }, {5, 7, 0});
}

}  // namespace qvrx
