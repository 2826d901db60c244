#include "billing/chequebalance.h"

#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

std::string textVar(std::string_view name) {
    const Value v = vars::get(name);
    return v.isString() ? v.str() : std::string();
}

}  // namespace

bool countsAsChequeCost(const std::string& rn) { return data::orderSection(rn) != data::OrderSection::None; }

std::string framedAmount(double credit) {
    std::string amount = str(credit, 10, 2);
    // A credit of ten million and more does not fit the ten characters: all its digits are kept.
    if (amount.find('*') != std::string::npos) amount = str(credit, 20, 2);
    return "**" + allTrim(amount) + "**";
}

bool RECHNEN() {
    RoutineFrame frame("RECHNEN");
    const std::string auf = textVar("nr");
    const double orderNo = val(auf).value;
    const std::string amountField = allTrim(textVar("b_g"));
    const std::string paidField = allTrim(textVar("b_b_g"));

    // The costs: every line of the order whose section the statement lists; the payments: every
    // paid amount of the order's insurance-letter rows. Both read as committed
    // (data/committedread.h), so that a colleague's save of the order under way never gives the
    // cheque its figures; deleted rows are passed over.
    table::Table& lines = areaTable(3, "RECHNEN");
    table::Table& letters = areaTable(2, "RECHNEN");
    double sbetr1 = 0, sbetr2 = 0, suvers = 0;
    std::string holder;
    const bool committed = data::readCommitted(
        {&lines, &letters},
        [&](data::CommittedRead& read) {
            sbetr1 = sbetr2 = suvers = 0;
            data::committedOrderRecords(read, lines, orderNo, [&] {
                const std::string rn = left(lines.get("RN").strOr(" ") + " ", 1);
                if (rn == " ") sbetr1 += lines.get(amountField).numOr(0);
                else if (countsAsChequeCost(rn)) sbetr2 += lines.get(amountField).numOr(0);
            });
            data::committedOrderRecords(read, letters, orderNo, [&] { suvers += letters.get(paidField).numOr(0); });
        },
        "Der Auftrag " + allTrim(auf), &holder);
    // Areas 2 and 3 stand after the order's rows, area 2 selected, as the caller expects.
    for (table::Table* t : {&lines, &letters}) {
        t->seek(Value(auf));
        while (!t->eof() && t->get("AUFTRNR").numOr(0) == orderNo) t->skip();
    }
    table::areas().select(2);
    if (!committed) {
        // No amount the cheque could carry: the clerk is told why and nothing is proposed.
        vars::set("xbetrag", Value(0.0));
        vars::set("zbetrag", Value("00000"));
        data::showNotRead(data::notReadLines("Kein Guthaben berechnet", "der Auftrag", holder,
                                             "Bitte den Scheck später noch einmal ausstellen.", 500));
        return false;
    }
    const double sbetrg = sbetr1 + sbetr2;

    // Costs and payments are compared in cents, as the statement compares them; the credit is a
    // whole number of cents, so that its whole part and its two decimals agree.
    const double costs = roundHalfAway(sbetrg, 2);
    const double payments = roundHalfAway(suvers, 2);
    if (costs > payments) {
        vars::set("xbetrag", Value(0.0));
        vars::set("zbetrag", Value("00000"));
    } else {
        const double diff = roundHalfAway(payments - costs, 2);
        vars::set("xbetrag", Value(diff));
        vars::set("zbetrag", Value(framedAmount(diff)));
    }
    return true;
}

void registerChequeBalanceRoutines() {
    routines::add("RECHNEN", [](Args&) { return Value(RECHNEN()); }, {0, -1, 0});
}

}  // namespace qvrx
