// The turnover lists: per order its own and outside services, what its insurance letters brought
// in and the balance, and the totals of the range.
#include <cmath>
#include <optional>
#include <string>

#include "console/preneedtables.h"
#include "data/closing.h"
#include "data/committedread.h"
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
#include "reports/committedorders.h"
#include "reports/listframe.h"
#include "reports/lists.h"
#include "state/standardset.h"

namespace qvrx {

namespace {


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

// One order as the list reads it (committed, committedorders.h): its own and outside services,
// what its insurance letters brought in (in the currency of the run) and its case's name.
struct OrderRead {
    double own = 0, outside = 0, received = 0;
    int lines = 0;
    std::string name;
    bool named = false;
};

// Closes the order zgr1: its number, its receipts from the insurance letters, its case's name
// and, unless the open-amounts list finds it settled, its amounts, which go into the totals.
void orderStep(ListRun& run, const TurnoverList& l, Sums& s, const OrderRead& o, bool lastOrder) {
    const int r = run.next();
    sayAt(r, 1, strZero(s.zgr1, 6, 0));
    const double ges = s.sugr1 + s.sugr2;
    const double suvers = o.received;
    const std::string& zname = o.name;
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
    table::Table& letters = areaTable(2, l.routine);
    table::Table& cases = areaTable(1, l.routine);
    table::areas().select(3);
    table::Table& lines = areaTable(3, l.routine);
    const std::string dat1 = listText("dat1"), dat2 = listText("dat2");
    const bool bounded = !rTrim(dat2).empty();
    const double upTo = val(dat2).value;
    ListField amountField{listText("b_g")}, rnField{"RN"}, codeField{"KENNZ"};
    ListField paidField{listText("b_b_g")}, nameField{"NAME"};
    const auto header = [&] { return turnoverHeader(run); };
    // From the first order at or after the typed number (sought as the index keys it, however it
    // was typed); a range above every order lists nothing and totals 0. Each order's lines, its
    // letters and its case are read as committed, many orders in one pass, then added up.
    const auto line = [&](OrderRead& o) {
        ++o.lines;
        const double amount = amountField.of(lines).numOr();
        // A line whose code names no section ("4" among them) counts nowhere; group 1 is an own
        // service, every other an outside one.
        if (data::orderSection(rnField.of(lines).strOr()) == data::OrderSection::None) return;
        (codeField.of(lines).strOr() == "1" ? o.own : o.outside) += amount;
    };
    // The letters and the case of each order are walked on beside its lines, never sought again
    // for each order.
    CommittedOrders<OrderRead> orders(lines, {&lines, &letters, &cases}, "Ein Auftrag", line, {},
                                      data::typedOrderKey(dat1, lines),
                                      bounded ? std::optional<double>(upTo) : std::nullopt);
    orders.beside(letters, [&](OrderRead& o) { o.received += paidField.of(letters).numOr(); })
        .beside(cases, [&](OrderRead& o) {
            // The first case with the number; none: a blank name.
            if (!o.named) o.name = nameField.of(cases).strOr();
            o.named = true;
        });
    OrderRead closing;
    while (const OrderRead* o = orders.next()) {
        const double nr = orders.nr();
        if (bounded && nr > upTo) break;
        if (run.pageStarted()) orderStep(run, l, s, closing, false);
        for (int i = 0; i < o->lines; ++i)
            if (!run.pageTest(header)) return;
        s.sugr1 = o->own;
        s.sugr2 = o->outside;
        s.suges1 += o->own;
        s.suges2 += o->outside;
        s.zgr1 = nr;
        closing = *o;
    }
    if (orders.unread()) {
        // Cut short: what was listed, then under the list's own header (its title and date, on a
        // page of its own where nothing was listed yet) the range and why it ends here; no totals.
        if (run.pageStarted()) orderStep(run, l, s, closing, false);
        if (run.endEarly(header, orderRange(dat1, dat2), orders.unreadLines())) closeTextModeProgram();
        return;
    }
    // No order line in the range: no order to close (never receipts of an order 0), the totals
    // line with its zeros at the top.
    if (!run.pageStarted())
        run.setRow(1);
    else
        orderStep(run, l, s, closing, true);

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
