// The turnover lists: per order its own and outside services, what its insurance letters brought
// in and the balance, and the totals of the range.
#include <cmath>
#include <optional>
#include <string>

#include "console/preneedtables.h"
#include "data/closing.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/ordersection.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "reports/listframe.h"
#include "reports/lists.h"
#include "state/standardset.h"

namespace qvrx {

namespace {


// Finds the records of one order after another, taken in ascending order, in a table whose
// controlling index (ascending) begins with the order number: the table steps on from where the
// last order's records ended to the next order's first record, as a walk in index order, instead
// of seeking each order from the top of the index (which reads the index's header under its lock
// for every order). The keys are compared as the index compares them, so each order's first
// record is the one the seek would find. Another index, or an order whose key is not above the
// last one, is sought as before.
class OrderFinder {
public:
    explicit OrderFinder(table::Table& t) : t_(t) {
        std::string key;
        for (const char c : upper(t.orderKey()))
            if (c != ' ') key += c;
        leads_ = t.order() != 0 && !t.orderDescending() &&
                 (key.rfind("STR(AUFTRNR,6,0)", 0) == 0 || key.rfind("STR(AUFTRNR,6)", 0) == 0 ||
                  key.rfind("STRZERO(AUFTRNR,6,0)", 0) == 0 || key.rfind("STRZERO(AUFTRNR,6)", 0) == 0);
        zeros_ = key.rfind("STRZERO(AUFTRNR,", 0) == 0;
    }

    // Puts the table on the first record of order nr, as seek(orderKey(t, nr), false) does.
    // Where there is none the table ends (endWhenMissing); otherwise it may stay on the first
    // record of a later order, for callers that read only while the number is nr.
    void find(double nr, bool endWhenMissing) {
        const std::string key = orderKey(nr);
        // At the end (a seek that found nothing ends the table too) there is no place to go on from.
        if (leads_ && started_ && key > last_ && !t_.eof()) {
            std::string at;
            while (!t_.eof() && (at = orderKey(nr_.of(t_).numOr())) < key) t_.skip();
            last_ = key;
            if (t_.eof() || at == key || !endWhenMissing) return;
        }
        t_.seek(Value(key), false);
        started_ = true;
        last_ = key;
    }

private:
    // The seek key of an order in the table's controlling index: the number with leading zeros
    // where the index is built so (the contracts), else right-aligned in six characters. The
    // index does not change while a list runs: its expression is looked at once.
    std::string orderKey(double nr) const { return zeros_ ? strZero(nr, 6, 0) : str(nr, 6, 0); }

    table::Table& t_;
    ListField nr_{"AUFTRNR"};
    bool leads_ = false;
    bool zeros_ = false;
    bool started_ = false;
    std::string last_;
};

struct TurnoverList {
    const char* routine;
    const char* unr;
    const char* ueb;
    int answerRow;     // of "Alle Eingaben O.K."
    bool openAmounts;  // only the orders whose balance is not settled get their amounts
};

constexpr TurnoverList kTurnover{"DRUMS", "2.7  ", "Umsatz-Liste", 21, false};
constexpr TurnoverList kOpenAmounts{"DRUMS0", "2.8  ", "Umsatz - offene Beträge", 20, true};

// What the row loop adds up.
struct Sums {
    double zgr1 = 0;              // the order being added up
    double sugr1 = 0, sugr2 = 0;  // its own and outside services
    double suges1 = 0, suges2 = 0, sugesges = 0, sugesv = 0, sugessa = 0;
};

int turnoverHeader(const ListRun& run) {
    const std::string wg = listText("w_g");
    run.pageNumberLine(56);
    sayCells({{2, 13, "Umsatz-Statistik / " + wg},
              {3, 13, replicate("=", 22)},
              {5, 1, "Auftr"},
              {5, 8, "Name"},
              {5, 30, "EL-" + wg},
              {5, 39, "FL-" + wg},
              {5, 50, "Gesamt"},
              {5, 59, "Eingänge"},
              {5, 72, "Saldo"},
              {6, 1, replicate("-", 78)}});
    return 6;
}

// The letters' and the cases' finders of one run of a list, made with the first order.
struct Finders {
    std::optional<OrderFinder> letters;
    std::optional<OrderFinder> cases;
    // The letters' order number and amount received in the currency of the run, the case's name.
    ListField letterNr{"AUFTRNR"};
    ListField paid{listText("b_b_g")};
    ListField caseName{"NAME"};
};

// Closes the order zgr1: its number, its receipts from the insurance letters, its case's name
// and, unless the open-amounts list finds it settled, its amounts, which go into the totals.
void orderStep(ListRun& run, const TurnoverList& l, Sums& s, Finders& find, bool lastOrder) {
    const int r = run.next();
    sayAt(r, 1, strZero(s.zgr1, 6, 0));
    const double ges = s.sugr1 + s.sugr2;

    table::areas().select(2);
    table::Table& letters = areaTable(2, l.routine);
    if (!find.letters) find.letters.emplace(letters);
    find.letters->find(s.zgr1, false);
    double suvers = 0;
    while (!letters.eof() && find.letterNr.of(letters).numOr() == s.zgr1) {
        const double paid = find.paid.of(letters).numOr();
        if (!letters.deleted() && paid != 0) suvers += paid;
        letters.skip();
    }

    table::areas().select(1);
    table::Table& cases = areaTable(1, l.routine);
    // No case with the number: the blank record of the table's end gives a blank name.
    if (!find.cases) find.cases.emplace(cases);
    find.cases->find(s.zgr1, true);
    const std::string zname = find.caseName.of(cases).strOr();
    table::areas().select(3);
    const double saldo = ges - suvers;

    bool listed = true;
    if (l.openAmounts) {
        // Settled within two cents (the last order of the range within one); compared in whole
        // cents, as the amounts are money.
        const double zsaldo = roundHalfAway(std::fabs(saldo), 2);
        listed = zsaldo > (lastOrder ? 0.01 : 0.02);
    }
    if (listed) {
        // The amounts through the totals' rule: one that does not fit its cell widens to the left
        // or takes the row below, never asterisks.
        const int rows = sayTotals(r, {{8, rTrim(left(zname, 20))}},
                                   {{29, s.sugr1, 9}, {38, s.sugr2, 9}, {47, ges, 9}, {57, suvers, 10}, {67, saldo, 10}});
        run.next(rows - 1);
        s.sugesges += ges;
        s.sugesv += suvers;
        s.sugessa += saldo;
    }
    s.sugr1 = 0;
    s.sugr2 = 0;
}

// Asks for the range until "Alle Eingaben O.K." is answered "j" or "J". False when a read was
// left with Esc: the list is left already (the question would otherwise come back without end).
bool askRange(ListRun& run, const TurnoverList& l) {
    for (;;) {
        ListRun::prompt(17, 19, "von Auftr-Nr ", "dat1");
        ListRun::prompt(18, 19, "bis Auftr-Nr ", "dat2");
        if (run.selectionLeft()) return false;
        ListRun::prompt(l.answerRow, 19, "Alle Eingaben O.K.", "antw");
        if (run.selectionLeft()) return false;
        const std::string antw = listText("antw");
        if ((antw == "j" || antw == "J") && orderBoundsValid({"dat1", "dat2"}, 22, 19)) return true;
    }
}

void turnoverList(const TurnoverList& l, bool preNeed) {
    RoutineFrame frame(l.routine);
    ListRun run(l.unr, l.ueb);
    if (l.openAmounts)
        run.setPause(" Weiter mit ENTER ...", PauseBang::GoOn);
    else
        run.setPause(" Weiter mit ENTER .../ Abbrechen mit F10 ", PauseBang::Stop);
    if (!run.titleScreen(ListLeave::ScreenOnly)) return;

    run.declare("dat1", Value(space(6)));
    run.declare("dat2", Value(space(6)));
    run.declare("antw", Value(" "));
    if (!askRange(run, l)) return;
    run.endSelection(ListOrder::SelectionFirst);

    Sums s;
    vars::set("schdat", Value("1110000"));
    if (preNeed)
        VDATEI();
    else
        DATEI();
    table::areas().select(3);
    table::Table& lines = areaTable(3, l.routine);
    const std::string dat1 = listText("dat1"), dat2 = listText("dat2");
    // From the first order at or after the typed number (sought as the index keys it, however it
    // was typed); a range above every order lists nothing and totals 0.
    lines.seek(Value(data::typedOrderKey(dat1, lines)), true);
    const bool bounded = !rTrim(dat2).empty();
    const double upTo = val(dat2).value;
    ListField nrField{"AUFTRNR"}, amountField{listText("b_g")}, rnField{"RN"}, codeField{"KENNZ"};
    const auto header = [&] { return turnoverHeader(run); };
    Finders finders;

    while (!lines.eof()) {
        table::areas().select(3);
        const double nr = nrField.of(lines).numOr();
        if (bounded && nr > upTo) break;
        if (run.pageStarted() && nr != s.zgr1) orderStep(run, l, s, finders, false);
        if (!run.pageTest(header)) return;
        const double amount = amountField.of(lines).numOr();
        // A line whose code names no section ("4" among them) counts nowhere; group 1 is an own
        // service, every other an outside one.
        if (data::orderSection(rnField.of(lines).strOr()) != data::OrderSection::None) {
            if (codeField.of(lines).strOr() == "1") {
                s.sugr1 += amount;
                s.suges1 += amount;
            } else {
                s.sugr2 += amount;
                s.suges2 += amount;
            }
        }
        s.zgr1 = nr;
        lines.skip();
    }
    // No order line in the range: no order to close (never receipts of an order 0), the totals
    // line with its zeros at the top.
    if (!run.pageStarted())
        run.setRow(1);
    else
        orderStep(run, l, s, finders, true);

    // Each total ends under its column; the first three's cells overlap by one column, so their
    // leading blanks never cover the total to their left.
    const int r = run.next(2);
    run.next(sayTotals(r, {{1, "Summen"}},
                       {{28, s.suges1, 10}, {37, s.suges2, 10}, {46, s.sugesges, 10}, {57, s.sugesv, 10},
                        {67, s.sugessa, 10}}) -
             1);
    ListRun::end();
    closeTextModeProgram();
}

}  // namespace

void DRUMS(bool preNeed) { turnoverList(kTurnover, preNeed); }

void DRUMS0(bool preNeed) { turnoverList(kOpenAmounts, preNeed); }

}  // namespace qvrx
