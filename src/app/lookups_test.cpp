#include "data/lookups.h"

#include <gtest/gtest.h>

#include "maintenance/dataservices_testhelper.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/get.h"
#include "platform/term/input.h"
#include "platform/term/keyboard.h"

namespace qvrx {
namespace {

class LookupTest : public qvrx::testing::ServicesTest {
protected:
    // The standard set's case table in work area 1, as a text-mode program opens it.
    void openCases() {
        vars::setPublic("schdat", Value("1000000"));
        routines::call("DATEI");
    }
    bool queueEmpty() { return !term::input().pending() && term::keyboard().bufferEmpty(); }
    std::vector<std::string> listLines(int first, int last) {
        std::vector<std::string> out;
        for (int r = first; r <= last; ++r) {
            std::string s = at(r, 5, 50);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            if (!s.empty()) out.push_back(s);
        }
        return out;
    }
};

TEST_F(LookupTest, LatestCasesNewestFirstAndPromptVariablesBlanked) {
    addCases("best", {{1003, "Zeh", "Anna"}, {1001, "Abel", "Karl "}, {1002, "Meier", "Udo"}});
    openCases();
    vars::setPublic("auf", Value("h10   "));
    vars::setPublic("nr", Value("h10   "));
    H10();
    EXPECT_EQ(listLines(7, 16), (std::vector<std::string>{"  1003  Anna Zeh", "  1002  Udo Meier", "  1001  Karl Abel"}));
    std::string top = "┌";
    for (int i = 0; i < 51; ++i) top += "─";
    EXPECT_EQ(at(6, 3, 53), top + "┐");
    EXPECT_EQ(at(12, 3, 1), "│");
    EXPECT_EQ(at(12, 55, 1), "│");
    EXPECT_EQ(at(17, 3, 1), "└");
    EXPECT_EQ(vars::get("auf").str(), "      ");
    EXPECT_EQ(vars::get("nr").str(), "      ");
    EXPECT_EQ(table::areas().selected(), 1);
}

TEST_F(LookupTest, LatestCasesStopAfterTen) {
    std::vector<testing::CaseRow> rows;
    for (int i = 1; i <= 14; ++i) rows.push_back({double(2000 + i), "N" + std::to_string(i), "V"});
    addCases("best", rows);
    openCases();
    H10();
    auto lines = listLines(7, 16);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "  2014  V N14");
    EXPECT_EQ(lines.back(), "  2005  V N5");
}

TEST_F(LookupTest, LettersSearchTheDeceasedOrTheClientCaseSensitively) {
    addCases("best", {{1, "Bergmann", "Eva", "Huber", "Jan"},
                      {2, "Oberg", "Uwe", "Berger", "Ina"},
                      {3, "BERG", "Udo", "Kern", "Ole"}});
    openCases();
    struct Case {
        const char* typed;
        std::vector<std::string> lines;
    } cases[] = {
        {"erg\r\r", {"     1  Eva Bergmann", "     2  Uwe Oberg"}},  // from the middle; not "BERG"
        {"erg\ra", {"     2  Ina Berger"}},                      // client
        {"erg\rA", {"     1  Eva Bergmann", "     2  Uwe Oberg"}},  // capital A: the deceased
        {"BERG\r\r", {"     3  Udo BERG"}},
        {"xyz\r\r", {}},
        {"\r\r", {}},  // blanks only list nothing
    };
    for (const auto& c : cases) {
        type(c.typed);
        H();
        EXPECT_EQ(listLines(9, 21), c.lines) << c.typed;
        EXPECT_TRUE(queueEmpty()) << c.typed;
        EXPECT_EQ(at(7, 3, 22), "│ Buchstaben-Folge   :");
        EXPECT_EQ(at(7, 35, 9), "v oder a ");
        EXPECT_EQ(at(23, 3, 1), "└");
    }
}

TEST_F(LookupTest, ThirteenMatchesFillOnePageThenWaitBeforeAnEmptyPage) {
    std::vector<testing::CaseRow> rows;
    for (int i = 1; i <= 13; ++i) rows.push_back({double(100 + i), "Mayer" + std::to_string(i), "P"});
    rows.push_back({200, "Schulz", "Q"});
    addCases("best", rows);
    openCases();
    type("aye\r\r");
    // The page wait shows its line below the full page and takes one key.
    std::vector<std::string> page;
    term::keyboard().setKeyHandler(-40, [&](int) {
        for (int r = 0; r < 25; ++r) page.push_back(row(r));
    });
    key(term::gkey::fn(11));
    key(term::gkey::Enter);
    H();
    EXPECT_TRUE(queueEmpty());
    ASSERT_EQ(page.size(), 25u);
    auto startsWith = [](const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; };
    EXPECT_PRED2(startsWith, page[9], "   │    101  P Mayer1 ");
    EXPECT_PRED2(startsWith, page[21], "   │    113  P Mayer13");
    EXPECT_PRED2(startsWith, page[22], "   │ Weiter mit ENTER ...");
    EXPECT_TRUE(listLines(9, 21).empty());  // the page after the wait is empty
    EXPECT_EQ(at(7, 26, 3), "aye");
    EXPECT_EQ(at(22, 3, 1), "│");

    // Twelve matches: one page, no wait (no key queued, a wait would run out of input).
    table::areas().closeAll();
    vars::releaseAll();
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    auto t = table::Table::open(tablePath("best"), table::OpenMode::Exclusive);
    t->goTo(13);
    t->deleteRecord();
    t->close();
    openCases();
    type("aye\r\r");
    H();
    EXPECT_EQ(listLines(9, 21).size(), 12u);
}

TEST_F(LookupTest, FunctionKeysLeadToTheLookupsAndF9TypesTheChosenNumber) {
    addCases("best", {{1001, "Abel", "Karl", "", "", "Herr"}, {1002, "Meier", "Udo", "", "", "Herr"}});
    term::keyboard().setFunctionText(2, "h     ");
    term::keyboard().setFunctionText(3, "h10   ");
    // F3: latest cases; the field keeps "h10   ", so F2 then types over it.
    key(term::gkey::fn(3));
    key(term::gkey::fn(2));
    type("eie\r\r");       // letters in the lookup by letters
    type("1002  ");        // typed from the left: sought as the index keys it, and found
    type("n");             // not confirmed: asked again with the number kept
    key(term::gkey::Enter);
    type("j");
    F9();
    EXPECT_TRUE(queueEmpty());
    // F9 types the number in the key form, whichever way it was typed here.
    EXPECT_EQ(term::keyboard().functionText(9), std::optional<std::string>("  1002"));
    // Closing reset: tables closed, variables released.
    EXPECT_FALSE(table::areas().used(1));
    EXPECT_FALSE(vars::exists("cDatver"));
    EXPECT_EQ(row(0), std::string(80, ' '));

    // F9 now types the number into any order-number prompt.
    vars::setPublic("auf", Value("      "));
    term::console().addGet(5, 10, term::blockForVariable("auf"), "auf");
    key(term::gkey::fn(9));
    term::console().read();
    EXPECT_EQ(vars::get("auf").str(), "  1002");
}

TEST_F(LookupTest, F9ShowsTheLookupsAndTheMissingNumberAndLeavesOnExclamationMark) {
    addCases("best", {{1001, "Abel", "Karl", "", "", "Herr"}});
    term::keyboard().setFunctionText(9, "   777");
    std::vector<std::string> seen;
    // Screens between the entries are read through a key handler on a key the script sends.
    term::keyboard().setKeyHandler(-40, [&](int) { for (int r = 0; r < 25; ++r) seen.push_back(row(r)); });
    type("h10   ");
    key(term::gkey::fn(11));
    type("  4711");
    key(term::gkey::fn(11));
    type("!\r");
    F9();
    auto has = [&](const std::string& s) {
        for (const auto& r : seen)
            if (r.find(s) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("  1001  Karl Abel"));
    EXPECT_TRUE(has("Auftrags-Nr nicht vorhanden !!!"));
    EXPECT_TRUE(has("Mit welcher Auftr-Nr soll die F9-Taste gefüllt werden ?"));
    EXPECT_EQ(term::keyboard().functionText(9), std::optional<std::string>("   777"));  // not bound again
    EXPECT_FALSE(table::areas().used(1));
}

}  // namespace
}  // namespace qvrx
