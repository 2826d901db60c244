// The receipt number a new cash entry is offered, with two desks at the cash book ("6.1", Anlegen):
// a desk that begins a new entry while another types one is offered the number after the one
// offered there (the other desk's new entry, marked deleted until it is stored, holds it under its
// lock); a number given up with "a" is offered again, and so is one of an entry abandoned earlier.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx {
namespace {

using term::gkey::fn;

constexpr int kEntriesArea = 1;

class CashReceiptProposalTest : public consoletest::MaintenanceFixture {
protected:
    // The receipt number the new entry of the mask is offered (its record as the mask holds it).
    static double offered() { return table::areas().table(kEntriesArea)->get("BELEG").numOr(0); }
    // The receipt numbers of the live entries, and of those marked deleted, in record order.
    std::vector<double> numbers(bool deleted) {
        table::sets::setDeletedHidden(false);
        table::Table& t = open("KBBUCH");
        std::vector<double> out;
        for (t.goTop(); !t.eof(); t.skip())
            if (t.deleted() == deleted) out.push_back(t.get("BELEG").numOr(0));
        closeTables();
        table::sets::setDeletedHidden(true);
        return out;
    }
};

TEST_F(CashReceiptProposalTest, ADeskBeginningANewEntryBesideAnotherIsOfferedTheNextNumber) {
    addIndexed("KBBUCH", "xkbbuch", {{"DATUM", Value(makeDate(2024, 3, 10))}, {"EINNEU", Value(20)}, {"BELEG", Value(5)}});
    // An entry abandoned with "a" long ago: its number is nobody's.
    addIndexed("KBBUCH", "xkbbuch", {{"BELEG", Value(9)}});
    {
        table::Table& t = open("KBBUCH");
        t.goBottom();
        t.deleteRecord();
        t.commit();
        closeTables();
    }
    // The second desk: it begins a new entry and stands in its mask until the test lets it go on,
    // then gives it up with "a"; later it types one more and stores it. Each fails when it was not
    // offered the number expected.
    const auto newEntry = [](double expected, const char* answer) {
        double seen = 0;
        type("1");
        type("11.03.2024");
        then([&seen, answer] {
            seen = offered();
            if (std::string(answer) == "a") table::killrun::Workstation::sign();
        });
        type("3\r\r\r\r\r\r\r\r");
        type(answer);
        key(fn(10));
        type("!");
        EUROV();
        PRBUCH();
        if (seen != expected) throw std::runtime_error("angeboten: " + std::to_string(seen));
        if (term::input().size() != 0) throw std::runtime_error("Eingabe übrig");
    };
    table::killrun::Workstation desk([] {}, {[&newEntry] { newEntry(7, "a"); }, [&newEntry] { newEntry(7, "j"); }});
    ASSERT_TRUE(desk.opened());
    double offeredHere = 0;
    bool besideOffered = false, abandonedBeside = false, storedBeside = false;
    type("1");
    type("11.03.2024");
    then([&] {
        offeredHere = offered();
        // The second desk begins its entry while this one stands in its mask.
        besideOffered = desk.start(0) && desk.reached();
    });
    type("7\r\r\r\r\r\r\r\r");
    type("j");
    then([&] {
        // This desk's entry is stored; the second desk gives its own up, and types one more.
        desk.goOn();
        abandonedBeside = desk.finish();
        storedBeside = desk.run(1);
    });
    key(fn(10));
    type("!");
    EUROV();
    PRBUCH();
    EXPECT_EQ(offeredHere, 6);
    EXPECT_TRUE(besideOffered) << "der zweite Platz stand nicht in seiner Maske";
    EXPECT_TRUE(abandonedBeside) << "dem zweiten Platz wurde nicht 7 angeboten";
    EXPECT_TRUE(storedBeside) << "dem zweiten Platz wurde nach dem Verwerfen nicht wieder 7 angeboten";
    std::vector<double> live = numbers(false);
    std::sort(live.begin(), live.end());
    EXPECT_EQ(live, (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(term::input().size(), 0u);
}

}  // namespace
}  // namespace qvrx
