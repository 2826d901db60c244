// The year-start count page ("Eingabe Inv-Bestände/EK-Preise") against the printed inventory: the
// purchase price the page shows and edits is the one the inventory values the article at, and
// what the count stores is what the inventory then prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/yearstart.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

constexpr double kRate = 1.95583;

double toDm(double eur) { return roundHalfAway(eur * kRate, 2); }
double toEur(double dm) { return roundHalfAway(dm / kRate, 2); }
std::string money(double v, int width) { return str(roundHalfAway(v, 2), width, 2); }

class InventoryCountTest : public testing::ListTest {
protected:
    // The settings of an office leading in DM or in EUR at the fixed rate, as the settings loader
    // gives them to the count page and the lists.
    static void leadIn(bool dm) {
        vars::setPublic("xfaktor", Value(kRate));
        vars::setPublic("xdmeu", Value(dm ? "D" : "E"));
        vars::setPublic("w_g", Value(dm ? "DM " : "EUR"));
        vars::setPublic("w_gh", Value(dm ? "EUR" : "DM "));
        vars::setPublic("e_p_s", Value(dm ? "ek_preis" : "ek_preiseu"));
        vars::setPublic("e_p_sh", Value(dm ? "ek_preiseu" : "ek_preis"));
    }
    static Value stored(const char* field) {
        auto t = openData("ART");
        t->goTop();
        return t->get(field);
    }
};

// Article 3001 "Sarg Eiche", 2 in stock, purchase price 51.13 EUR / 100.01 DM: stored on both
// sides, or only on the side of the currency once counted in (the leading side blank), with EUR
// or DM leading. The clerk counts 5 and passes over the price with Enter, or types a new one, and
// confirms the page with "j". The page shows the price the inventory prints (a blank side read
// from its twin, never 0.00); a price passed over leaves both sides as stored, so that 100.01 DM
// is not rewritten as the 100.00 DM that 51.13 EUR gives back; a price typed leads, its twin
// follows. The count once showed 0.00 for a blank side and stored 0 in both currencies.
TEST_F(InventoryCountTest, TheCountKeepsThePriceTheInventoryValuesTheArticleAt) {
    const double eurStored = 51.13, dmStored = 100.01;
    struct Case {
        bool dmLeads;
        bool leadBlank;   // the leading side stored blank, the other side holding the price
        const char* typed;  // the price typed over the one shown; nullptr: passed over with Enter
    };
    std::vector<Case> cases;
    for (const bool dmLeads : {false, true})
        for (const bool blank : {false, true})
            for (const char* typed : {static_cast<const char*>(nullptr), dmLeads ? "120" : "60"})
                cases.push_back({dmLeads, blank, typed});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dmLeads ? "DM leading" : "EUR leading") + (c.leadBlank ? ", leading side blank" : ", both sides") +
                     (c.typed ? std::string(", typed ") + c.typed : ", passed over"));
        TearDown();
        SetUp();
        leadIn(c.dmLeads);
        const double dmBefore = c.dmLeads && c.leadBlank ? 0 : dmStored;
        const double eurBefore = !c.dmLeads && c.leadBlank ? 0 : eurStored;
        append("art", {{"ART_LEI", Value("3001  ")}, {"KENNZ", Value("S")}, {"AUSG", Value("1")}, {"BEZ", Value("Sarg Eiche")},
                       {"EK_PREIS", Value(dmBefore)}, {"EK_PREISEU", Value(eurBefore)}, {"BESTAND", Value(2)}});
        reindex();

        // The price the page shows: the leading side, or a blank one converted from its twin.
        const double leadBefore = c.dmLeads ? dmBefore : eurBefore;
        const double shown = leadBefore != 0 ? leadBefore : c.dmLeads ? toDm(eurBefore) : toEur(dmBefore);
        // What is stored afterwards: as before when passed over; the typed price and its twin.
        double dmAfter = dmBefore, eurAfter = eurBefore;
        if (c.typed) {
            const double typed = val(c.typed).value;
            dmAfter = c.dmLeads ? typed : toDm(typed);
            eurAfter = c.dmLeads ? toEur(typed) : typed;
        }
        const double price = c.typed ? val(c.typed).value : shown;

        std::string page;
        keys("j");  // start the program
        atWait([&] { page = cells(7, 0, 80); });
        keys("j");  // change the page's values
        keys("5\r");
        keys(c.typed ? std::string(c.typed) + "\r" : std::string("\r"));
        keys("j");   // "Alle Eingaben O.K."
        keys("\r");  // the closing message
        PRINV();
        table::areas().closeAll();
        EXPECT_EQ(term::input().size(), 0u);
        EXPECT_EQ(substr(page, 69, 7), money(shown, 7)) << page;

        EXPECT_EQ(stored("BESTAND").num(), 5);
        EXPECT_DOUBLE_EQ(stored("EK_PREIS").num(), dmAfter);
        EXPECT_DOUBLE_EQ(stored("EK_PREISEU").num(), eurAfter);

        // The inventory values the five pieces at the price the page showed or the clerk typed.
        // The program's end released its variables: the menu declares the settings again.
        reloadSettings();
        leadIn(c.dmLeads);
        screens_.clear();
        choose(1);
        keys("S");
        snapshotAtWait();
        keys("\r");
        DRARTIN();
        ASSERT_EQ(screens_.size(), 1u);
        const std::string& inventory = screens_[0];
        const double value = 5 * price;
        EXPECT_EQ(rowOf(inventory, 7), cellsAt({{0, "S"}, {2, "3001"}, {9, "Sarg Eiche"}, {55, money(price, 7)},
                                                {64, "   5"}, {70, money(value, 8)}}))
            << inventory;
        EXPECT_EQ(rowOf(inventory, 12), cellsAt({{1, "Summe GES - " + std::string(c.dmLeads ? "DM " : "EUR")},
                                                 {70, money(value, 8)}}))
            << inventory;
        vars::setPublic("xfaktor", Value(0));
    }
}

}  // namespace
}  // namespace qvrx
