#include "billing/chequebalance.h"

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

void RECHNEN() {
    RoutineFrame frame("RECHNEN");
    const std::string auf = textVar("nr");
    const double orderNo = val(auf).value;
    const std::string amountField = allTrim(textVar("b_g"));
    const std::string paidField = allTrim(textVar("b_b_g"));

    // The costs: every line of the order whose section the statement lists. Deleted lines are
    // passed over.
    double sbetr1 = 0;
    double sbetr2 = 0;
    table::areas().select(3);
    table::Table& lines = areaTable(3, "RECHNEN");
    lines.seek(Value(auf));
    while (!lines.eof() && lines.get("AUFTRNR").numOr(0) == orderNo) {
        if (!lines.deleted()) {
            const std::string rn = left(lines.get("RN").strOr(" ") + " ", 1);
            if (rn == " ") sbetr1 += lines.get(amountField).numOr(0);
            else if (countsAsChequeCost(rn)) sbetr2 += lines.get(amountField).numOr(0);
        }
        lines.skip();
    }
    const double sbetrg = sbetr1 + sbetr2;

    // The payments: every paid amount of the order's insurance-letter rows.
    table::areas().select(2);
    table::Table& letters = areaTable(2, "RECHNEN");
    letters.seek(Value(auf));
    double suvers = 0;
    while (!letters.eof() && letters.get("AUFTRNR").numOr(0) == orderNo) {
        const double paid = letters.get(paidField).numOr(0);
        if (!letters.deleted() && paid != 0) suvers += paid;
        letters.skip();
    }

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
}

void registerChequeBalanceRoutines() {
    routines::add("RECHNEN", [](Args&) { RECHNEN(); return Value(); }, {0, -1, 0});
}

}  // namespace qvrx
