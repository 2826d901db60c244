// The lists by order number: the case overviews, the insurance-letter overview and the open
// disbursements.
#include <string>
#include <vector>

#include "console/preneedtables.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "reports/committedorders.h"
#include "reports/listframe.h"
#include "reports/lists.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

// Opens the standard tables of the mask, the pre-need set with the pre-need switch.
void openTables(const char* schdat, bool preNeed) {
    vars::set("schdat", Value(schdat));
    if (preNeed)
        VDATEI();
    else
        DATEI();
}

// The order number printed with leading zeros.
std::string orderDigits(const Value& nr) { return strZero(nr.numOr(), 6, 0); }
std::string orderDigits(const table::Table& t) { return orderDigits(t.get("AUFTRNR")); }

// The deceased's first name without trailing blanks, a blank and the surname.
std::string fullName(const Value& first, const Value& last) { return rTrim(first.strOr()) + " " + last.strOr(); }
std::string fullName(const table::Table& t, const char* first, const char* last) {
    return fullName(t.get(first), t.get(last));
}

// Where the lists that start at an order number look for it.
struct OrderStart {
    const char* hint;    // the line under the prompt
    const char* schdat;  // the tables to open
    bool preNeed;
    int area;            // the work area of the seek
    bool soft;           // the first order number equal or above, or only an equal one
};

// Asks for the order number to start at (eauftr) until the field is left blank or holds a number
// the table has, with the output on the screen and the print job started again after each read.
// The tables are open and the pointer stands at the start when it returns true. A number that
// does not exist shows "Auftrags-Nr nicht vorhanden" and asks again. Esc leaves the list (false)
// without opening or listing anything.
bool askStartOrder(ListRun& run, const OrderStart& s) {
    term::Console& con = term::console();
    for (;;) {
        ListRun::prompt(5, 10, "ab Auftrags-Nr ", "eauftr");
        sayAt(7, 10, std::string(s.hint));
        if (run.selectionLeft()) return false;
        run.endSelection(ListOrder::SwitchFirst);
        openTables(s.schdat, s.preNeed);
        table::areas().select(s.area);
        table::Table& t = areaTable(s.area, "DBSEEK");
        const std::string eauftr = listText("eauftr");
        const data::TypedOrder typed = data::parseTypedOrder(eauftr);
        if (typed.blank()) {
            t.goTop();
            return true;
        }
        // The number as the index keys it ("4711" typed from the left is sought as "  4711", or
        // as "004711" in the zero-filled contract index); what is no number is not sought.
        if (typed.valid()) {
            const std::string key = data::typedOrderKey(eauftr, t);
            if (s.soft) {
                t.seek(Value(key), true);
                if (!t.eof()) return true;
            } else if (t.seek(Value(key), false)) {
                return true;
            }
        }
        // The message and the next prompt belong on the screen, also while printing.
        if (!ListRun::viewing()) DRUCKER_AUS();
        sayAt(7, 10, space(65));
        sayAt(7, 10, "Auftrags-Nr nicht vorhanden");
        con.waitPrompt(std::string("          Weiter mit ENTER..."));
    }
}

// ---- case overviews ------------------------------------------------------------------------

struct CaseList {
    const char* routine;
    const char* unr;
    const char* ueb;
    const char* hint;
    int pageColumn;  // of "Seite "
    bool fromToday;  // without an order number only funerals from today on
};

constexpr CaseList kShortOverview{"DRBEST", "2.1  ", "Übersicht Bestattungs-Fälle",
                                  "ohne Eingabe der Auftrags-Nr = anzeigen alle", 56, false};
constexpr CaseList kFromToday{"DRAKTBE", "  ", "Bestattungs-Fälle - ab heute", "ohne Eingabe der Auftrags-Nr = ab heute",
                              61, true};

int caseHeader(const ListRun& run, const CaseList& l, bool preNeed) {
    run.pageNumberLine(l.pageColumn);
    sayAt(2, 20, std::string(preNeed ? "Vorverträge" : "Bestattungs-Fälle"));
    sayAt(3, 20, replicate("=", 17));
    if (!l.fromToday) {
        sayCells({{5, 1, "Name"},
                  {5, 43, "Best-Dat"},
                  {5, 53, "Auftr-Nr"},
                  {6, 1, replicate("-", 64)}});
    } else {
        sayCells({{5, 1, "Verstorbener/Angehöriger"},
                  {5, 36, "Beerdigung"},
                  {5, 61, "Pastor"},
                  {6, 1, replicate("-", 79)}});
    }
    return 6;
}

// The fields of the short overview's line.
struct ShortLineFields {
    ListField first{"VORNAME"}, last{"NAME"}, date{"BEERD_DAT"}, nr{"AUFTRNR"};
};

// One line of the short overview.
void shortLine(ListRun& run, const table::Table& t, ShortLineFields& f) {
    const int r = run.next();
    sayAt(r, 1, fullName(f.first.of(t), f.last.of(t)));
    sayAt(r, 43, listDate(f.date.of(t)));
    sayAt(r, 53, orderDigits(f.nr.of(t)));
}

// The six rows of a case from today.
void caseBlock(ListRun& run, const table::Table& t) {
    int r = run.next();
    sayAt(r, 1, fullName(t, "VORNAME", "NAME"));
    sayAt(r, 30, t.get("KZOFFGE").strOr() + "/" + t.get("BEST_ART").strOr() + "  " + t.get("BEIFRIED").strOr());
    sayAt(r, 61, orderDigits(t));
    r = run.next();
    sayAt(r, 36, listDate(t.get("BEERD_DAT")) + " " + str(t.get("BEERD_ZEIT").numInfo()) + " Uhr  " +
                   t.get("PASTOR").strOr());
    sayAt(run.next(), 36, t.get("KOMMBEERD1"));
    sayAt(run.next(), 36, t.get("KOMMBEERD2"));
    sayAt(run.next(), 1, "Angehöriger: " + fullName(t, "ANSP_VNAME", "ANSP_NAME"));
    sayAt(run.next(), 1, replicate("-", 79));
}

void caseList(const CaseList& l, bool preNeed) {
    RoutineFrame frame(l.routine);
    ListRun run(l.unr, l.ueb);
    if (!run.titleScreen()) return;
    run.beginSelection(ListOrder::SwitchFirst);
    run.declare("eauftr", Value(space(6)));
    if (!askStartOrder(run, {l.hint, "1000000", preNeed, 1, true})) return;
    const bool fromStart = rTrim(listText("eauftr")).empty();
    const auto header = [&] { return caseHeader(run, l, preNeed); };
    table::Table& t = areaTable(1, l.routine);
    const Date heute = today();
    ShortLineFields fields;
    while (!t.eof()) {
        if (t.deleted()) {
            t.skip();
            continue;
        }
        // Without a start number only funerals from today on; an empty date counts as past.
        if (l.fromToday && fromStart) {
            const Date d = t.get("BEERD_DAT").date();
            if (d.empty() || d < heute) {
                t.skip();
                continue;
            }
        }
        if (!run.pageTest(header)) return;
        if (l.fromToday)
            caseBlock(run, t);
        else
            shortLine(run, t, fields);
        t.skip();
    }
    ListRun::end();
}

// ---- insurance-letter overview -------------------------------------------------------------

int letterHeader(const ListRun& run, bool preNeed) {
    run.pageNumberLine(56);
    sayCells({{2, 13, std::string("Übersicht ") + (preNeed ? "Zahlungen für Vorverträge" : "Versicherungs-Anschreiben")},
              {3, 13, replicate("=", 35)},
              {5, 1, "Auftr"},
              {5, 8, "VKZ"},
              {5, 14, "Name der Versich."},
              {5, 35, "Erf-Datum"},
              {5, 48, "Bez-" + listText("w_g")},
              {5, 57, "Bez-Dat."},
              {6, 1, replicate("-", 68)}});
    return 6;
}

}  // namespace

void DRBEST(bool preNeed) { caseList(kShortOverview, preNeed); }

void DRAKTBE(bool preNeed) { caseList(kFromToday, preNeed); }

void DRVUEB(bool preNeed) {
    RoutineFrame frame("DRVUEB");
    ListRun run("2.3  ", "Übersicht Versicherungs-Anschreiben");
    if (!run.titleScreen(ListLeave::ScreenOnly)) return;

    run.declare("evon", Value(space(6)));
    run.declare("ebis", Value(space(6)));
    // A bound that is neither blank nor a number is told and asked again.
    for (;;) {
        ListRun::prompt(17, 16, "von Auftrags-Nr ", "evon");
        ListRun::prompt(18, 16, "bis Auftrags-Nr ", "ebis");
        sayAt(19, 16, "Werden keine Auftrags-Nr eingegeben = Anz/Dr alle");
        if (run.selectionLeft()) return;
        if (orderBoundsValid({"evon", "ebis"}, 20, 16)) break;
    }
    run.endSelection(ListOrder::SelectionFirst);
    double zgr1 = 0, sugr1a = 0, sugesa = 0;

    openTables("0100000", preNeed);
    table::areas().select(2);
    table::Table& t = areaTable(2, "DRVUEB");
    const std::string evon = listText("evon"), ebis = listText("ebis");
    // Each bound typed limits the list; without either every letter is listed.
    const bool fromTyped = !rTrim(evon).empty(), upToTyped = !rTrim(ebis).empty();
    const double von = val(evon).value, bis = val(ebis).value;
    // From the first letter at or above the first number, sought as the index keys it however it
    // was typed: a first number without letters starts at the next order that has some, and one
    // above every letter lists nothing. The letters of each order are read as committed
    // (committedorders.h), then listed.
    struct Letter {
        Value verskz, name1, erfDatum, bezAm;
        double paid = 0;
    };
    const std::string paidField = listText("b_b_g");
    CommittedOrders<std::vector<Letter>> orders(
        t, {&t}, "Ein Versicherungs-Anschreiben",
        [&](std::vector<Letter>& letters) {
            letters.push_back({t.get("VERSKZ"), t.get("NAME1"), t.get("ERF_DATUM"), t.get("BEZ_AM"), t.get(paidField).numOr()});
        },
        {}, fromTyped ? data::typedOrderKey(evon, t) : std::string(),
        upToTyped ? std::optional<double>(bis) : std::nullopt);
    const auto header = [&] { return letterHeader(run, preNeed); };
    while (const std::vector<Letter>* letters = orders.next()) {
        const double auftrnr = orders.nr();
        if (upToTyped && auftrnr > bis) break;
        if (fromTyped && auftrnr < von) continue;
        // The subtotal closes its order before the page test, so it stays on that order's page.
        if (run.pageStarted() && auftrnr != zgr1) {
            sayAt(run.next(), 1, replicate("-", 68));
            run.next(sayTotals(run.next(), {{1, "Summe Auftr"}}, {{45, sugr1a, 11}}));
            sugr1a = 0;
        }
        for (const Letter& letter : *letters) {
            if (!run.pageTest(header)) return;
            const int r = run.next();
            sayAt(r, 1, str(auftrnr, 6, 0));
            sayAt(r, 8, letter.verskz);
            sayAt(r, 14, letter.name1);
            sayAt(r, 35, letter.erfDatum);
            sayAt(r, 46, str(letter.paid, 10, 2));
            sayAt(r, 57, letter.bezAm);
            sugr1a += letter.paid;
            sugesa += letter.paid;
        }
        zgr1 = auftrnr;
    }
    if (orders.unread()) {
        run.endEarly(header, orderRange(evon, ebis), orders.unreadLines());
        return;
    }
    // Nothing listed: the closing lines go at the top of a page with its header, not below the
    // page's last row.
    if (!run.pageStarted() && !run.pageStart(header)) return;
    sayAt(run.next(), 1, replicate("-", 68));
    run.next(sayTotals(run.next(), {{1, "Summe Auftr / " + listText("w_g")}}, {{45, sugr1a, 11}}) - 1);
    run.next(sayTotals(run.next(2), {{1, "Summe GESAMT / " + listText("w_g")}}, {{45, sugesa, 11}}) - 1);
    ListRun::end();
}

// ---- open disbursements --------------------------------------------------------------------

namespace {

int disbursementHeader(const ListRun& run) {
    run.pageNumberLine(56);
    sayCells({{2, 20, "Offene Auslagen / " + listText("w_g")},
              {3, 20, replicate("=", 21)},
              {5, 1, "Auftr"},
              {5, 8, "Name"},
              {5, 20, "Bezeichnung"},
              {5, 60, "Betrag/" + listText("w_g")},
              {6, 1, replicate("-", 67)}});
    return 6;
}

}  // namespace

void DROFF() {
    RoutineFrame frame("DROFF");
    double subetr = 0;
    ListRun run("S.8  ", "Übersicht offene Auslagen");
    if (!run.titleScreen()) return;
    run.beginSelection(ListOrder::SwitchFirst);
    run.declare("eauftr", Value(space(6)));
    if (!askStartOrder(run, {"ohne Eingabe der Auftrags-Nr = anzeigen alle", "1010000", false, 3, false})) return;

    table::Table& lines = areaTable(3, "DROFF");
    table::Table& cases = areaTable(1, "DROFF");
    const std::string amountField = listText("b_g");
    const auto header = [&] { return disbursementHeader(run); };
    // The lines of each order from the one typed, and its case's name, read as committed
    // (committedorders.h), then listed.
    const std::string eauftr = listText("eauftr");
    struct Line {
        bool open;  // an outside cost not yet marked as paid
        Value bezeichnung, kzbez;
        double amount = 0;
    };
    struct Order {
        std::vector<Line> lines;
        std::string zname;
        bool named = false;
    };
    CommittedOrders<Order> orders(
        lines, {&lines, &cases}, "Ein Auftrag",
        [&](Order& o) {
            o.lines.push_back({lines.get("KZBEZ").strOr() != "b" && lines.get("KENNZ").strOr() == "2",
                               lines.get("BEZEICHF1"), lines.get("KZBEZ"), lines.get(amountField).numOr()});
        },
        {}, data::parseTypedOrder(eauftr).blank() ? std::string() : data::typedOrderKey(eauftr, lines));
    // Its case walked on beside the lines: the first case with the number; none, an empty name.
    orders.beside(cases, [&](Order& o) {
        if (!o.named) o.zname = cases.get("NAME").strOr();
        o.named = true;
    });
    while (const Order* o = orders.next()) {
        const double auftrnr = orders.nr();
        for (const Line& line : o->lines) {
            // The page test comes before the filter: the first line read starts the first page.
            if (!run.pageTest(header)) return;
            if (!line.open) continue;
            const int r = run.next();
            sayAt(r, 1, str(auftrnr, 6, 0));
            sayAt(r, 8, left(o->zname, 10));
            sayAt(r, 20, line.bezeichnung);
            sayAt(r, 60, str(line.amount, 8, 2));
            sayAt(r, 69, line.kzbez);
            subetr += line.amount;
        }
    }
    if (orders.unread()) {
        run.endEarly(header, orderRange(eauftr, ""), orders.unreadLines());
        return;
    }
    // An empty table leaves no page started: the total goes at the top of a page with its header
    // rather than below the page's last row.
    if (!run.pageStarted() && !run.pageStart(header)) return;
    run.next(sayTotals(run.next(2), {{20, "Gesamtsumme/" + listText("w_g")}}, {{60, subetr, 8}}) - 1);
    ListRun::end();
}

}  // namespace qvrx
