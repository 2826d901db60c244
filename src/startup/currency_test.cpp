// The DM/EUR pair checks, the alignment of one pair, the stored day sum and the currency switch,
// with a factor of 2 as in the examples the users know.
#include <gtest/gtest.h>

#include "data/opener.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "startup/currency.h"
#include "startup/program_testhelper.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

// Each test builds its own record and sets xdmeu itself, as the routines take their input from
// variables and the selected area rather than from arguments.
class CurrencyTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
        // Set after EUROV, so the factor is 2 whatever that call has done.
        vars::set("xfaktor", Value(2.0));
    }
    // A fresh record of `table` in area 1 with the given amounts.
    table::Table& record(const char* table, std::vector<std::pair<const char*, double>> amounts) {
        // Closing all tables ends the use of a reference returned by an earlier call, so a test
        // must go on with the newest one.
        table::areas().closeAll();
        table::areas().select(1);
        DBAUFMACHEN(table, std::nullopt, "S");
        table::Table* t = table::areas().table();
        EXPECT_TRUE(t->appendBlank());
        for (auto [f, v] : amounts) t->put(f, Value(v));
        return *t;
    }
    // Runs a check with Enter queued for every dialog; returns the names the dialogs showed.
    std::vector<std::string> check(void (*fn)(), int dialogs) {
        std::vector<std::string> shown;
        for (int i = 0; i < dialogs; ++i) {
            // The name is captured while the dialog waits, since EUROF blanks the box before it
            // returns. The Enter queued next to it answers that same dialog.
            atWait([this, &shown] { shown.push_back(rTrim(cells(18, 50, 25))); });
            term::input().postKey(term::gkey::Enter);
        }
        // EUROF only raises the flag, so it is cleared here to keep an earlier case from showing
        // through.
        vars::set("eurofehl", Value(0));
        fn();
        // A dialog that never opened leaves its Enter in the queue.
        EXPECT_EQ(term::input().size(), 0u) << "fewer dialogs than expected";
        return shown;
    }
    // The fallback of -1 keeps a field without a number from passing as an expected 0.
    static double f(table::Table& t, const char* name) { return t.get(name).numOr(-1); }
};

TEST_F(CurrencyTest, PairCheckFillsAndReports) {
    struct Case {
        double dm, eur;
        double wantDm, wantEur;
        bool dialog;
    };
    // 50.01 and 49.99 lie exactly one cent from 100 / 2 and pass; 50.02 and 49.98 lie two cents
    // away and are reported with both amounts unchanged. The case of -10 shows that negative
    // amounts are converted as well.
    const Case cases[] = {
        {0, 10, 20, 10, false},         {100, 0, 100, 50, false},      {0, 0, 0, 0, false},
        {100, 50.02, 100, 50.02, true}, {100, 50.01, 100, 50.01, false}, {-10, 0, -10, -5, false},
        {100, 49.99, 100, 49.99, false}, {100, 49.98, 100, 49.98, true},
    };
    // Both settings must give the same results, because the check fills whichever side is 0 and
    // does not look at xdmeu.
    for (const char* lead : {"D", "E"}) {
        vars::set("xdmeu", Value(lead));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lead) + " " + std::to_string(c.dm) + "/" + std::to_string(c.eur));
            table::Table& t = record("kbbetrag", {{"betrag", c.dm}, {"betrageu", c.eur}});
            const auto shown = check(EUROBE2, c.dialog ? 1 : 0);
            EXPECT_DOUBLE_EQ(f(t, "betrag"), c.wantDm);
            EXPECT_DOUBLE_EQ(f(t, "betrageu"), c.wantEur);
            // EUROBE2 leaves the flag raised after a report; it is pairCheckPasses that would
            // reset it.
            EXPECT_EQ(vars::get("eurofehl").numOr(0), c.dialog ? 1 : 0);
            if (c.dialog) {
                EXPECT_EQ(shown, std::vector<std::string>{"Tages-Endbetr. hat"});
            }
            // The dialog's area is blank afterwards.
            EXPECT_EQ(cells(18, 49, 27), std::string(27, ' '));
        }
    }
}

// At a factor of 2 the EUR sides should be near 50 and 15 but hold 10 and 1. The dialogs follow
// the order of the pair table, and as no side is 0, nothing is filled.
TEST_F(CurrencyTest, TwoInconsistentPairsTwoDialogs) {
    vars::set("xdmeu", Value("D"));
    table::Table& t = record("vv", {{"pol_betrag", 100}, {"pol_betreu", 10}, {"bez_betrag", 30}, {"bez_betreu", 1}});
    const auto shown = check(EURO4, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"Police-Betrag hat", "bez. Betrag hat"}));
    EXPECT_EQ(vars::get("eurofehl").numOr(0), 1);
    EXPECT_DOUBLE_EQ(f(t, "pol_betreu"), 10);
}

TEST_F(CurrencyTest, DisplayPutsTheLeadingCurrencyFirst) {
    for (const char* lead : {"D", "E"}) {
        SCOPED_TRACE(lead);
        vars::set("xdmeu", Value(lead));
        EUROV();  // the labels and field-name pairs follow the leading currency
        // Set again after EUROV, so that the value under test holds during the check.
        vars::set("xdmeu", Value(lead));
        vars::set("xfaktor", Value(2.0));
        // The DM side starts at 0 and is filled to 20 before the display, so the two currencies
        // show different figures and their order can be told apart.
        record("art", {{"ek_preis", 0}, {"ek_preiseu", 10}});
        check(EURO2, 0);
        const std::string rowText = cells(11, 5, 50);
        // The expected amount depends on the label actually in w_g, so label and figure must
        // agree. The 23 columns are the 15 of the label and the 8 of the amount.
        if (vars::get("w_g").strOr() == "DM ")
            EXPECT_EQ(cells(11, 5, 23), "EK-Preis          20.00") << rowText;
        else
            EXPECT_EQ(cells(11, 5, 23), "EK-Preis          10.00") << rowText;
        EXPECT_EQ(cells(11, 29, 3), vars::get("w_g").strOr());
    }
}

TEST_F(CurrencyTest, AlignTowardsTheLeadingCurrency) {
    struct Case {
        const char* lead;
        double dm, eur, wantDm, wantEur;
    };
    // The second and last cases stay within one cent and are not rewritten. In the fourth, the
    // leading EUR side is 0 and still wins, so the 100 DM are replaced by 0.
    const Case cases[] = {
        {"D", 100, 0, 100, 50},    {"D", 100, 50.01, 100, 50.01}, {"E", 0, 10, 20, 10},
        {"E", 100, 0, 0, 0},       {"D", 33.33, 16.67, 33.33, 16.67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lead) + " " + std::to_string(c.dm) + "/" + std::to_string(c.eur));
        vars::set("xdmeu", Value(c.lead));
        table::Table& t = record("art", {{"ek_preis", c.dm}, {"ek_preiseu", c.eur}});
        EUROINV();
        EXPECT_DOUBLE_EQ(f(t, "ek_preis"), c.wantDm);
        EXPECT_DOUBLE_EQ(f(t, "ek_preiseu"), c.wantEur);
    }
}

TEST_F(CurrencyTest, StoredDaySumAndZeroFactor) {
    vars::set("xdmeu", Value("D"));
    vars::set("sugr1", Value(123.40));
    table::Table& t = record("kbbetrag", {});
    EURODRBU();
    EXPECT_DOUBLE_EQ(f(t, "betrag"), 123.40);
    EXPECT_DOUBLE_EQ(f(t, "betrageu"), 61.70);
    vars::set("xdmeu", Value("E"));
    vars::set("sugr1", Value(61.70));
    EURODRBU();
    EXPECT_DOUBLE_EQ(f(t, "betrageu"), 61.70);
    EXPECT_DOUBLE_EQ(f(t, "betrag"), 123.40);
    // A factor of 0: nothing divided, nothing reported.
    vars::set("xfaktor", Value(0.0));
    // A zero EUR side would normally be filled from the 100 DM; without a usable factor it has to
    // stay 0.
    table::Table& u = record("kbbetrag", {{"betrag", 100}, {"betrageu", 0}});
    check(EUROBE2, 0);
    EXPECT_DOUBLE_EQ(f(u, "betrageu"), 0);
    // EUR still leads here, so an alignment that went ahead would overwrite betrag from the empty
    // EUR side.
    EUROFRIE();
    EXPECT_DOUBLE_EQ(f(u, "betrag"), 100);
}

TEST_F(CurrencyTest, CurrencySwitch) {
    auto dmeu = [] {
        // The helpers use area 40 and then return to area 1, because EUROX opens and closes its
        // table in the selected area.
        table::areas().select(40);
        DBAUFMACHEN("C:\\XOTR\\mwstdat", std::nullopt, "S");
        const std::string v = table::areas().table()->get("DMEU").strOr();
        table::areas().close();
        table::areas().select(1);
        return v;
    };
    auto setDmeu = [](const char* v) {
        table::areas().select(40);
        DBAUFMACHEN("C:\\XOTR\\mwstdat", std::nullopt, "E");
        table::areas().table()->put("DMEU", Value(v));
        table::areas().close();
        table::areas().select(1);
    };
    setDmeu("D");
    // A prog other than x or X must leave the stored currency untouched.
    vars::set("prog", Value("1"));
    EUROX();
    EXPECT_EQ(dmeu(), "D");
    vars::set("prog", Value("x"));
    EUROX();
    EXPECT_EQ(dmeu(), "E");
    EXPECT_EQ(vars::get("xdmeu").strOr(), "E");
    EXPECT_EQ(vars::get("prog").strOr(), " ");
    // Just the letter and the slash are compared, as the text after them comes from the LOC_OR_NET
    // field.
    EXPECT_EQ(cells(1, 76, 2), "E/");
    // A blank setting is neither currency, and the switch must settle it on "D".
    setDmeu(" ");
    vars::set("prog", Value("X"));
    EUROX();
    EXPECT_EQ(dmeu(), "D");
}

}  // namespace
}  // namespace qvrx::starttest
