// The VAT rates and code words screen: the questions, the stored scrambled upper-cased code
// words, and the closing reset.
#include <gtest/gtest.h>

#include <map>

#include "data/opener.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/input.h"
#include "startup/program_testhelper.h"
#include "startup/vatscreen.h"
#include "state/settings.h"

namespace qvrx::starttest {
namespace {

class VatScreenTest : public StartFixture {
protected:
    void SetUp() override {
        StartFixture::SetUp();
        EUROV();
    }
    static std::string stored(const char* field) {
        table::areas().select(40);
        DBAUFMACHEN("mwstdat", std::nullopt, "S");
        const std::string v = table::areas().table()->get(field).strOr();
        table::areas().close();
        return v;
    }
};

TEST_F(VatScreenTest, NoAtTheFirstQuestionStoresNothingButReleasesEverything) {
    const std::string before = stored("ZCODEWORT1");
    std::vector<std::string> shown;
    atWait([&] { shown = {cells(6, 5, 20), cells(8, 5, 20), cells(20, 5, 34)}; });
    keys("JNxn");  // upper case is no answer
    term::console().setAlternateTo("C:\\XOTR\\echo.txt");
    term::console().setAlternate(true);
    MWST();
    EXPECT_EQ(stored("ZCODEWORT1"), before);
    EXPECT_FALSE(vars::exists("cDatver"));
    EXPECT_EQ(term::console().setAlternateTo(""), "") << "the echo output file is still open";
    EXPECT_EQ(table::areas().nextFree(), 1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "MWST-Satz voll   =  ");
    EXPECT_EQ(shown[1], "Codewort         =  ");
    EXPECT_EQ(shown[2], "Sollen die Werte geändert werden ?");
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(VatScreenTest, CodeWordsStoredUpperCasedAndScrambled) {
    keys("j");
    keys("\r\r\r");  // rates and master word as they are
    keys("abc\r");   // code word 1
    for (int i = 0; i < 10; ++i) keys("\r");
    // "n" at the confirmation: the edit stage again, the word already stored.
    keys("n");
    std::string afterFirst;
    atWait([&] { afterFirst = table::areas().table("MWSTDAT")->get("ZCODEWORT1").strOr(); });
    for (int i = 0; i < 14; ++i) keys("\r");
    keys("j");
    term::console().setAlternateTo("C:\\XOTR\\echo.txt");
    MWST();
    EXPECT_EQ(term::console().setAlternateTo(""), "") << "the echo output file is still open";
    EXPECT_EQ(stored("ZCODEWORT1"), VERKEY(padR("ABC", len(stored("ZCODEWORT1")))));
    EXPECT_EQ(afterFirst, stored("ZCODEWORT1"));
    EUROV();
    EXPECT_EQ(rTrim(settings().cCodewortN[0].get()), "ABC");
    EXPECT_EQ(term::input().size(), 0u);
}

// The confirmation takes only "j" and "n" in lower case; "n" brings the edit stage back showing
// what was typed, with the code words already stored.
TEST_F(VatScreenTest, ConfirmationAsksAgainUntilLowerCaseAndNoReturnsToTheEditStage) {
    const std::string before = stored("ZCODEWORT1");
    keys("j\r\r\r");  // rates and master word as they are
    keys("abc\r");      // code word 1
    for (int i = 0; i < 10; ++i) keys("\r");
    std::vector<std::string> asked;
    for (const char* wrong : {"J", "N"}) {
        keys(wrong);
        atWait([&] { asked.push_back(cells(20, 5, 20) + "|" + cells(22, 5, 15)); });
    }
    keys("n");
    std::string edit, typed, storedMeanwhile;
    atWait([&] {
        edit = cells(8, 5, 19) + "|" + cells(20, 5, 20);
        typed = cells(9, 25, 11);
        storedMeanwhile = table::areas().table("MWSTDAT")->get("ZCODEWORT1").strOr();
    });
    for (int i = 0; i < 14; ++i) keys("\r");
    keys("j");
    MWST();
    EXPECT_EQ(asked, (std::vector<std::string>(2, "Alle Eingaben O.K. ?|***** ACHTUNG !")));
    EXPECT_EQ(edit, "Codewort         = |Alle Eingaben O.K. ?");
    EXPECT_EQ(typed, "abc        ");
    EXPECT_NE(storedMeanwhile, before);
    EXPECT_EQ(storedMeanwhile, stored("ZCODEWORT1"));
    EXPECT_EQ(term::input().size(), 0u);
}

// Each code word's entry field is exactly as wide as its stored field: a longer entry runs on
// into the next field.
TEST_F(VatScreenTest, CodeWordEntryFieldsAreAsWideAsTheirStoredFields) {
    std::map<std::string, int> fieldWidths;
    {
        table::areas().select(40);
        DBAUFMACHEN("mwstdat", std::nullopt, "S");
        const table::Table& t = *table::areas().table();
        for (int i = 1; i <= t.fieldCount(); ++i) fieldWidths[t.field(i).name] = t.field(i).len;
        table::areas().close();
    }
    const std::vector<std::pair<std::string, std::string>> words = {
        {"CCODEWORTM", "ZCODEWORT"},   {"CCODEWORT1", "ZCODEWORT1"}, {"CCODEWORT2", "ZCODEWORT2"},
        {"QOXUZCQQX8", "ZCODEWORT3"},  {"CCODEWORT4", "ZCODEWORT4"}, {"CCODEWORT5", "ZCODEWORT5"},
        {"CCODEWORT6", "ZCODEWORT6"},  {"CCODEWORT7", "ZCODEWORT7"}, {"CCODEWORT8", "ZCODEWORT8"},
        {"CCODEWORT9", "ZCODEWORT9"},  {"CCODEWORTS", "ZCODEWORTS"}, {"CCODEWORTP", "ZCODEWORTP"}};
    std::map<std::string, int> entryWidths;
    keys("j");
    atWait([&] {
        for (const term::GetRef& g : term::console().getList()) entryWidths[upper(g->name())] = int(len(g->buffer()));
    });
    keys("\r\r\r");
    keys(std::string(std::size_t(fieldWidths["ZCODEWORT1"]), 'a') + "xy\r");  // word 1 full, "xy" into word 2
    for (int i = 0; i < 9; ++i) keys("\r");
    keys("j");
    MWST();
    for (const auto& [var, field] : words) EXPECT_EQ(entryWidths[var], fieldWidths[field]) << var;
    EXPECT_EQ(stored("ZCODEWORT1"), VERKEY(std::string(std::size_t(fieldWidths["ZCODEWORT1"]), 'A')));
    EXPECT_EQ(stored("ZCODEWORT2"), VERKEY(padR("XY", fieldWidths["ZCODEWORT2"])));
    EXPECT_EQ(term::input().size(), 0u);
}

}  // namespace
}  // namespace qvrx::starttest
