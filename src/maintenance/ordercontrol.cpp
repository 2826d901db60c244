#include "maintenance/ordercontrol.h"

#include <string>
#include <vector>

#include "data/committedread.h"
#include "data/lookups.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/ordersection.h"
#include "data/stepwait.h"
#include "maintenance/common.h"
#include "maintenance/localruns.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "state/standardset.h"

namespace qvrx {

namespace {

using maintenance::amountText;
using maintenance::say;
using maintenance::textVariable;

constexpr const char* kPause = "     Weiter mit ENTER ...";

table::Table& selectArea(int n, const char* op) {
    table::areas().select(n);
    return areaTable(n, op);
}

// The prompt screen's entry: blanks the rows below the frame, asks the order number and shows
// the F10 box under it.
void askOrderNumber() {
    term::Console& con = term::console();
    for (int zei = 6; zei <= 23; ++zei) say(zei, 1, space(70));
    say(6, 19, "Bitte Auftr-Nr eingeben : ");
    con.addGet(6, 46, term::blockForVariable("auf"), "auf");
    say(8, 15, "┌───────────────────────────────────────┐");
    say(9, 15, "│   F10-Taste = zurück zur Übersicht    │");
    say(10, 15, "└───────────────────────────────────────┘");
    con.read();
}


// The order's invoice sums by the one section rule: section I (codes " ", "0", "1"), II, III
// (pre-financed, "A") and the outside costs ("3"); a line of a code that names no section counts
// nowhere.
struct InvoiceSums {
    double funeral = 0;   // section I
    double partner = 0;   // section II
    double prefinanced = 0;  // section III: counted only in the total
    double outlays = 0;   // the outside costs
    double total() const { return funeral + partner + prefinanced + outlays; }
};

// An insurance letter as the overview lists it.
struct LetterRow {
    std::string name1;
    Value recorded, paidOn;
    double policy = 0, paid = 0;
};

// The order's figures: its invoice sums and its letters.
struct OrderFigures {
    InvoiceSums sums;
    std::vector<LetterRow> letters;
};

// Reads the order's lines and letters as committed (data/committedread.h): beside a save under way
// at another workstation, as they stood before it, without a wait. False when a save under way kept
// them from being read so within the bound (`holder` then says where, "" when not known).
bool readOrderFigures(double number, OrderFigures& f, std::string& holder) {
    table::Table& lines = selectArea(3, "KONTR");
    table::Table& letters = selectArea(2, "KONTR");
    const std::string amountField = textVariable("b_g");
    const std::string policyField = textVariable("p_b_g");
    const std::string paidField = textVariable("b_b_g");
    return data::readCommitted(
        {&lines, &letters},
        [&](data::CommittedRead& read) {
            f = OrderFigures();
            data::committedOrderRecords(read, lines, number, [&] {
                const double amount = lines.get(amountField).numOr(0);
                switch (data::orderSection(lines.get("RN").strOr())) {
                    case data::OrderSection::I: f.sums.funeral += amount; break;
                    case data::OrderSection::II: f.sums.partner += amount; break;
                    case data::OrderSection::III: f.sums.prefinanced += amount; break;
                    case data::OrderSection::Statement: f.sums.outlays += amount; break;
                    case data::OrderSection::None: break;
                }
            });
            data::committedOrderRecords(read, letters, number, [&] {
                f.letters.push_back({letters.get("NAME1").strOr(), letters.get("ERF_DATUM"), letters.get("BEZ_AM"),
                                     letters.get(policyField).numOr(0), letters.get(paidField).numOr(0)});
            });
        },
        "Der Auftrag", &holder);
}

// The overview of the order the case table stands on.
void showOverview(const std::string& auf) {
    term::Console& con = term::console();
    const double number = maintenance::orderNumberValue(auf);
    table::Table& cases = *table::areas().table(1);
    con.clearScreen();
    say(1, 5, "Bestattung:  " + rTrim(cases.get("ANREDE").strOr()) + " " + rTrim(cases.get("VORNAME").strOr()) + " " +
                  cases.get("NAME").strOr());
    say(2, 5, "Best-Datum:  ");
    SAGE(2, 18, cases.get("BEERD_DAT"));

    OrderFigures f;
    std::string holder;
    if (!readOrderFigures(number, f, holder)) {
        // No figure at all: what was read last is not proven to be committed.
        int row = 4;
        for (const std::string& line : data::notReadLines("Nicht gelesen", "der Auftrag", holder,
                                                          "Keine Beträge - bitte später noch einmal aufrufen.", 74))
            say(row++, 5, line);
        return;
    }
    const InvoiceSums& sums = f.sums;
    say(4, 5, "Rechnung - Beerdigungsinstitut");
    say(4, 63, amountText(sums.funeral, 9));
    say(5, 5, "Rechnung - Fa. Morvellink");
    say(5, 63, amountText(sums.partner, 9));
    say(6, 5, "Rechnung - Auslagen");
    say(6, 63, amountText(sums.outlays, 9));
    const double sbetrg = sums.total();
    say(8, 63, amountText(sbetrg, 9));

    int zae = 10;
    double suvers = 0;
    say(zae, 5, "Name");
    say(zae, 35, "Erf-Dat.");
    say(zae, 46, "Pol-Betr");
    say(zae, 55, "bez.am");
    say(zae, 66, "bez.-" + textVariable("w_g"));
    ++zae;
    say(zae, 5, replicate("-", 69));
    ++zae;
    for (const LetterRow& letter : f.letters) {
        // A long list goes on on the next screen, with room left for the two rows after it.
        if (zae > maintenance::kLastListRow) {
            maintenance::nextPage("Weiter mit ENTER ...", false);
            zae = 1;
        }
        say(zae, 4, " " + rTrim(letter.name1));
        SAGE(zae, 35, letter.recorded);
        say(zae, 45, amountText(letter.policy, 9));
        SAGE(zae, 55, letter.paidOn);
        say(zae, 65, amountText(letter.paid, 9));
        ++zae;
        suvers += letter.paid;
    }
    say(zae, 64, amountText(suvers, 10));
    ++zae;
    say(zae, 54, "Differenz");
    say(zae, 64, amountText(sbetrg - suvers, 10));
}

}  // namespace

void KONTR() {
    RoutineFrame frame("KONTR");
    PrivateScope scope;
    term::Console& con = term::console();
    scope.declare("schdat", Value("1110000"));
    DATEI();
    scope.declare("auf", Value(space(6)));
    scope.declare("nr", Value(space(6)));

    for (;;) {
        vars::set("auf", Value(space(6)));
        con.clearScreen();
        BILD();
        say(2, 2, "1.9  ");
        say(2, 9, "Anzeigen Kontroll-Übersicht");
        SAGE(3, 50, Value(today()));
        say(3, 65, timeString());

        // The prompt is asked until it holds an order number; look-ups show their list under it,
        // "!" leaves.
        std::string auf = textVariable("auf");
        while (maintenance::orderNumberValue(auf) < 1 || maintenance::orderNumberValue(auf) > 999999) {
            askOrderNumber();
            table::areas().select(1);
            vars::set("nr", Value(textVariable("auf")));
            caseLookupBelowHeader(textVariable("nr"));
            auf = textVariable("auf");
            if (left(auf, 1) == "!") {
                maintenance::fullReset();
                con.clearScreen();
                return;
            }
        }

        // The number as the order index keys it, however it was typed; the order's lines and
        // letters are sought by the same key.
        table::Table& cases = selectArea(1, "KONTR");
        auf = data::typedOrderKey(auf, cases);
        vars::set("auf", Value(auf));
        if (!cases.seek(Value(auf))) {
            say(12, 19, "Auftrags-Nr nicht vorhanden");
            con.waitPrompt(space(19) + "Weiter mit ENTER ...");
            continue;
        }
        showOverview(auf);
        con.waitPrompt(std::string(kPause));
    }
}

}  // namespace qvrx
