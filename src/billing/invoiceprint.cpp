#include "billing/invoiceprint.h"

#include "data/opener.h"
#include "dialogs/browsedialog.h"
#include "output/printjob.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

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

Value LEISTDRUCK(Value list, int stride, double& row, std::size_t nLL) {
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
    // In the letter-mode print file emphasis becomes the tags the HTML letter writer understands.
    if (textVar("cDruckabr").find("HTML") != std::string::npos) {
        const Value fonts = vars::find("aFonts").value_or(Value());
        const std::size_t n = fonts.isArray() ? fonts.arrayLen() : 0;
        if (n > 0 && fonts.at(1).strOr().find("Fett") != std::string::npos) result = "<B>";
        else if (n == 1) result = "</B>";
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
        if (!ours && !blankArt && !blankDesc) {
            if (gui::confirmBox(owner, "Zeile ergänzen+behalten=ja - Zeile löschen=nein",
                                "Zeile " + zeile + " hat noch keine Auftragsnummer!", gui::mb::YesNo,
                                gui::mb::Question) == gui::mb::ResYes)
                copy->put("AUFTRNR", Value(n));
            else copy->deleteRecord();
        } else if (ours && (blankArt || blankDesc)) {
            if (gui::confirmBox(owner, "Zeile behalten=ja - Zeile löschen=nein",
                                "Zeile " + zeile + ": Artikelnr oder -bezeichnung ist leer!", gui::mb::YesNo,
                                gui::mb::Question) == gui::mb::ResYes)
                copy->put("AUFTRNR", Value(n));
            else copy->deleteRecord();
        } else if (!ours) {
            copy->deleteRecord();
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
}

}  // namespace qvrx
