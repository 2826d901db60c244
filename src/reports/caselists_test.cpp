// The lists by order number: the case overviews, the insurance-letter overview and the open
// disbursements, on the screen and printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;

Date d(int day, int month = 3, int year = 2025) { return makeDate(year, month, day); }

class CaseListTest : public testing::ListTest {
protected:
    static void addCase(std::string_view table, double nr, const char* name, Date funeral, const char* first = "Anna") {
        append(table, {{"AUFTRNR", Value(nr)},
                       {"NAME", Value(name)},
                       {"VORNAME", Value(first)},
                       {"BEERD_DAT", Value(funeral)},
                       {"BEERD_ZEIT", Value(14.3)},
                       {"KZOFFGE", Value("OA")},
                       {"BEST_ART", Value("E")},
                       {"BEIFRIED", Value("Waldfriedhof")},
                       {"PASTOR", Value("Pfarrer Lang")},
                       {"KOMMBEERD1", Value("mit Orgel")},
                       {"KOMMBEERD2", Value("Kaffee danach")},
                       {"ANSP_VNAME", Value("Jan")},
                       {"ANSP_NAME", Value(name)}});
    }
    // Order numbers at a column (53: the short overview's) of a kept screen's rows.
    static std::vector<std::string> listedOrders(const std::string& screen, int col = 53) {
        std::vector<std::string> out;
        for (int r = 0; r <= 24; ++r) {
            const std::string cell = substr(rowOf(screen, r), col + 1, 6);
            if (len(cell) == 6 && isDigit(cell)) out.push_back(cell);
        }
        return out;
    }
    void runToEnd(void (*list)(bool), bool preNeed = false) {
        snapshotAtWait();
        keys("\r");
        list(preNeed);
        EXPECT_EQ(term::input().size(), 0u);
    }
};

TEST_F(CaseListTest, ShortOverviewListsFromTheTypedNumberOrTheNextHigher) {
    addCase("best", 1001, "Müller", d(20), "Käthe");
    addCase("best", 1003, "Weiß", d(1));
    addCase("best", 1005, "Özdemir", {});
    reindex();
    struct Case {
        const char* typed;
        std::vector<std::string> orders;
    };
    // Typed as people type them: from the left, with blanks around, zero-filled, right-aligned.
    for (const Case& c : {Case{"  1002", {"001003", "001005"}}, Case{"  1003", {"001003", "001005"}},
                          Case{"1003\r", {"001003", "001005"}}, Case{" 1003\r", {"001003", "001005"}},
                          Case{"001003", {"001003", "001005"}}, Case{"1002\r", {"001003", "001005"}},
                          Case{"1005\r", {"001005"}}, Case{"\r", {"001001", "001003", "001005"}}}) {
        SCOPED_TRACE(c.typed);
        screens_.clear();
        choose(1);
        keys(c.typed);
        runToEnd(DRBEST);
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(listedOrders(screens_[0]), c.orders);
    }
    // The page of the whole table: header and the line's cells.
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 1), " 05.03.2025" + space(45) + "Seite   1");
    EXPECT_EQ(rowOf(s, 2), space(20) + "Bestattungs-Fälle");
    EXPECT_EQ(rowOf(s, 3), space(20) + replicate("=", 17));
    EXPECT_EQ(rowOf(s, 5), " Name" + space(38) + "Best-Dat  Auftr-Nr");
    EXPECT_EQ(rowOf(s, 6), " " + replicate("-", 64));
    EXPECT_EQ(rowOf(s, 7), " " + padR("Käthe Müller", 42) + "20.03.2025001001");
}

// Written as PDF, the overview of several pages shows what the recorded printer drew, line by line.
TEST_F(CaseListTest, ShortOverviewAsPdfShowsTheRecording) {
    for (int nr = 1001; nr <= 1150; ++nr) addCase("best", nr, nr % 3 ? "Müller" : "Weiß", d(nr % 28 + 1), "Käthe");
    reindex();
    const std::size_t lines = expectPdfShowsTheRecording([] {
        choose(2);
        keys("\r");
        DRBEST(false);
    });
    EXPECT_GT(lines, 150u);
}

// The contracts' index keys the number zero-filled: a number typed from the left, right-aligned or
// zero-filled finds the contract below 100000 all the same.
TEST_F(CaseListTest, PreNeedContractFoundHoweverTheNumberIsTyped) {
    addCase("vbest", 815, "Klein", d(5));
    addCase("vbest", 4711, "Groß", d(5));
    addCase("vbest", 700001, "Lang", d(5));
    reindex();
    struct Case {
        const char* typed;
        std::vector<std::string> orders;
    };
    for (const Case& c : {Case{"4711\r", {"004711", "700001"}}, Case{"  4711", {"004711", "700001"}},
                          Case{"004711", {"004711", "700001"}}, Case{"816\r", {"004711", "700001"}},
                          Case{"\r", {"000815", "004711", "700001"}}}) {
        SCOPED_TRACE(c.typed);
        screens_.clear();
        choose(1);
        keys(c.typed);
        runToEnd(DRBEST, true);
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(listedOrders(screens_[0]), c.orders);
    }
}

// What is no number is not sought: the message, and the prompt again; blank then lists all.
TEST_F(CaseListTest, TextThatIsNoNumberIsNotFound) {
    addCase("best", 1001, "Müller", d(20));
    addCase("best", 4700, "Weiß", d(20));
    reindex();
    screens_.clear();
    choose(1);
    keys("47a\r");
    snapshotAtWait();  // the message
    keys("\r");
    keys("\x19\r");  // the field emptied: from the first case
    runToEnd(DRBEST);
    ASSERT_EQ(screens_.size(), 2u);
    EXPECT_EQ(rowOf(screens_[0], 7), space(10) + "Auftrags-Nr nicht vorhanden");
    EXPECT_EQ(listedOrders(screens_[1]), (std::vector<std::string>{"001001", "004700"}));
}

// Without an order number only funerals from today on (an empty date is past); with one, every
// case from it on.
TEST_F(CaseListTest, FromTodayListsTodayAndLaterOnlyWithoutNumber) {
    addCase("best", 1001, "Gestern", d(4));
    addCase("best", 1002, "Heute", d(5));
    addCase("best", 1003, "Ohne", {});
    addCase("best", 1004, "Morgen", d(6));
    reindex();
    struct Case {
        const char* typed;
        std::vector<std::string> orders;
    };
    for (const Case& c : {Case{"\r", {"001002", "001004"}}, Case{"  1001", {"001001", "001002", "001003"}}}) {
        SCOPED_TRACE(c.typed);
        screens_.clear();
        choose(1);
        keys(c.typed);
        if (std::string(c.typed) != "\r") {
            // Three cases fill a screen page; the fourth comes after the pause.
            snapshotAtWait();
            keys("\r");
        }
        runToEnd(DRAKTBE);
        EXPECT_EQ(listedOrders(screens_[0], 61), c.orders);
    }
    // The third case of a screen page spans rows 19 to 24. The pause's prompt goes on the row
    // below the last, which scrolls the screen up by one: on the kept screen the page stands one
    // row higher, the case on rows 18 to 23 and the prompt on row 24.
    const std::string& s = screens_[0];
    EXPECT_EQ(substr(rowOf(s, 0), 62), "Seite   1");
    EXPECT_EQ(rowOf(s, 18), " " + padR("Anna Ohne", 29) + "OA/E  Waldfriedhof" + space(13) + "001003");
    // Without a funeral date its place stays blank, in the date's width.
    EXPECT_EQ(rowOf(s, 19), space(36) + space(10) + " 14.30 Uhr  Pfarrer Lang");
    EXPECT_EQ(rowOf(s, 23), " " + replicate("-", 79));
    EXPECT_EQ(rowOf(s, 24), " Weiter mit ENTER ... / F10 = zurück zur Übersicht");
    EXPECT_EQ(rowOf(s, 7), space(36) + "04.03.2025 14.30 Uhr  Pfarrer Lang");
    EXPECT_EQ(rowOf(s, 8), space(36) + "mit Orgel");
    EXPECT_EQ(rowOf(s, 9), space(36) + "Kaffee danach");
    EXPECT_EQ(rowOf(s, 10), " Angehöriger: Jan Gestern");
    EXPECT_TRUE(shows(screens_[1], "001004"));
}

// The pre-need switch: the contracts' table and "Vorverträge" as page title; the title screen keeps
// the list's own title.
TEST_F(CaseListTest, PreNeedTitleOnThePagesOnly) {
    addCase("vbest", 700001, "Groß", d(5));
    reindex();
    std::string titleScreen;
    routines::add("BOXMENU", [&](Args&) {
        titleScreen = scr_.text(2, 9, 27);
        return Value(1);
    });
    keys("\r");
    runToEnd(DRBEST, true);
    EXPECT_EQ(titleScreen, "Übersicht Bestattungs-Fälle");
    EXPECT_EQ(rowOf(screens_[0], 2), space(20) + "Vorverträge");
    EXPECT_EQ(listedOrders(screens_[0]), std::vector<std::string>{"700001"});
}

// A number above every case: the message, the prompt again; Esc there ends the list at once with
// everything closed, without a second message and without asking again.
TEST_F(CaseListTest, UnknownNumberLeftWithEscEndsTheList) {
    addCase("best", 1001, "Müller", d(20));
    reindex();
    for (auto* list : {DRBEST, DRAKTBE}) {
        screens_.clear();
        choose(1);
        keys("999999");
        snapshotAtWait();
        keys("\r");
        key(term::gkey::Esc);
        list(false);
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(rowOf(screens_[0], 7), space(10) + "Auftrags-Nr nicht vorhanden");
        EXPECT_TRUE(shows(screens_[0], "          Weiter mit ENTER..."));
        EXPECT_EQ(table::areas().table(1), nullptr);
        EXPECT_FALSE(vars::exists("eauftr"));
        testing::declarePrintJobVariables();
        vars::setPublic("w_g", Value("EUR"));
    }
}

// While printing, a number that does not exist is reported on the screen and asked for there;
// the list then prints from the next number typed.
TEST_F(CaseListTest, FailedSeekWhilePrintingAsksOnTheScreen) {
    addCase("best", 1001, "Müller", d(20));
    reindex();
    choose(2);
    keys("999999");
    term::Device atMessage = term::Device::Printer;
    std::string message;
    atWait([&] {
        atMessage = term::console().device();
        message = scr_.text(7, 10, 27);
    });
    keys("\r");
    std::string prompt;
    atWait([&] { prompt = scr_.text(5, 10, 15); });
    keys("  1001");
    DRBEST(false);
    EXPECT_EQ(atMessage, term::Device::Screen);
    EXPECT_EQ(message, "Auftrags-Nr nicht vorhanden");
    EXPECT_EQ(prompt, "ab Auftrags-Nr ");
    const auto jobs = spooledJobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_NE(jobs.back().find("001001"), std::string::npos);
}

// ---- insurance-letter overview -------------------------------------------------------------

class LetterListTest : public CaseListTest {
protected:
    static void addLetter(double nr, const char* bb, const char* insurer, double paid, Date paidOn) {
        append("vv", {{"AUFTRNR", Value(nr)},
                      {"BB", Value(bb)},
                      {"VERSKZ", Value(insurer)},
                      {"NAME1", Value(std::string(insurer) + " Versicherung")},
                      {"ERF_DATUM", Value(d(1))},
                      {"BEZ_BETREU", Value(paid)},
                      {"BEZ_AM", Value(paidOn)}});
    }
    void SetUp() override {
        CaseListTest::SetUp();
        addLetter(1001, "01", "AOK", 10, d(2));
        addLetter(1001, "02", "ALLI", 20.5, d(3));
        addLetter(1003, "01", "KK001", 0, {});
        addLetter(1005, "01", "AOK", 7, d(4));
        reindex();
    }
    // The order numbers of the letter lines (a number at column 1, a date at column 35).
    static std::vector<std::string> letterOrders(const std::string& screen) {
        std::vector<std::string> out;
        for (int r = 7; r <= 24; ++r) {
            const std::string row = rowOf(screen, r);
            const std::string nr = allTrim(substr(row, 2, 6));
            if (!nr.empty() && isDigit(nr) && substr(row, 38, 1) == ".") out.push_back(nr);
        }
        return out;
    }
    void runLetters(const std::string& evon, const std::string& ebis, bool preNeed = false) {
        screens_.clear();
        choose(1);
        keys(evon.empty() ? std::string("\r") : evon);
        keys(ebis.empty() ? std::string("\r") : ebis);
        runToEnd(DRVUEB, preNeed);
    }
};

TEST_F(LetterListTest, RangeSelectsTheLetters) {
    struct Case {
        const char* evon;
        const char* ebis;
        std::vector<std::string> orders;
    };
    const std::vector<Case> cases = {
        {"", "", {"1001", "1001", "1003", "1005"}},
        // Each bound typed limits the list on its own; a first number without letters starts at
        // the next order that has some, one above every letter lists nothing.
        {"", "  1003", {"1001", "1001", "1003"}},
        {"  1003", "", {"1003", "1005"}},
        {"  1002", "", {"1003", "1005"}},
        {"  2000", "", {}},
        {"5000\r", "6000\r", {}},
        {"  1002", "  1004", {"1003"}},
        {"  1003", "  1003", {"1003"}},
        // Typed from the left, with blanks around, zero-filled.
        {"1003\r", "", {"1003", "1005"}},
        {"1003\r", "1003\r", {"1003"}},
        {" 1003\r", " 1004\r", {"1003"}},
        {"001003", "001005", {"1003", "1005"}},
        {"1002\r", "1004\r", {"1003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.evon) + "-" + c.ebis);
        runLetters(c.evon, c.ebis);
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_EQ(letterOrders(screens_[0]), c.orders);
    }
}

// A bound that is no number is told under the prompts and asked again.
TEST_F(LetterListTest, BoundThatIsNoNumberIsAskedAgain) {
    screens_.clear();
    choose(1);
    keys("1003\r10x5\r");
    snapshotAtWait();  // the message
    keys("\r");
    keys("\r");  // the first bound as it stands
    keys("\x19" "1003\r");
    runToEnd(DRVUEB);
    ASSERT_EQ(screens_.size(), 2u);
    EXPECT_EQ(substr(rowOf(screens_[0], 20), 17, 26), "Auftrags-Nr ungültig: 10x5");
    EXPECT_EQ(letterOrders(screens_[1]), std::vector<std::string>{"1003"});
}

// Subtotal after each order, the last one labelled with the currency, the grand total one row
// below it; an unpaid letter adds 0.00 and shows the empty date.
TEST_F(LetterListTest, SubtotalsAndGrandTotal) {
    runLetters("", "");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(13) + "Übersicht Versicherungs-Anschreiben");
    EXPECT_EQ(rowOf(s, 5), " Auftr  VKZ   Name der Versich.    Erf-Datum    Bez-EUR  Bez-Dat.");
    EXPECT_EQ(rowOf(s, 7), "   1001 AOK   " + padR("AOK Versicherung", 21) + "01.03.2025      10.00 02.03.2025");
    EXPECT_EQ(rowOf(s, 9), " " + replicate("-", 68));
    EXPECT_EQ(rowOf(s, 10), " Summe Auftr" + space(33) + "      30.50");
    EXPECT_EQ(rowOf(s, 11), "");
    EXPECT_EQ(rowOf(s, 12).substr(46), "      0.00   .  .");
    EXPECT_EQ(rowOf(s, 14), " Summe Auftr" + space(33) + "       0.00");
    EXPECT_EQ(rowOf(s, 17), " " + replicate("-", 68));
    EXPECT_EQ(rowOf(s, 18), " Summe Auftr / EUR" + space(27) + "       7.00");
    EXPECT_EQ(rowOf(s, 19), "");
    EXPECT_EQ(rowOf(s, 20), " Summe GESAMT / EUR" + space(26) + "      37.50");
}

// Nothing in the range, or a range above every letter: the closing lines with zeros at the top
// of a page under its header.
TEST_F(LetterListTest, NothingListedPutsTheTotalsUnderAHeader) {
    for (const auto& [from, to] : {std::pair{"  2000", "  3000"}, {"  2000", ""}, {"999999", ""}}) {
        SCOPED_TRACE(std::string(from) + "-" + to);
        runLetters(from, to);
        const std::string& s = screens_[0];
        EXPECT_EQ(rowOf(s, 1).substr(56), "Seite   1");
        EXPECT_EQ(rowOf(s, 7), " " + replicate("-", 68));
        EXPECT_EQ(rowOf(s, 8), " Summe Auftr / EUR" + space(27) + "       0.00");
        EXPECT_EQ(rowOf(s, 10), " Summe GESAMT / EUR" + space(26) + "       0.00");
    }
}

// The subtotal of an order that filled its page stays on that page below the last row; the next
// order starts page 2. The pre-need switch reads the contracts' letters under their own title.
TEST_F(LetterListTest, SubtotalStaysOnItsOrdersPageAndPreNeedTitle) {
    table::areas().closeAll();
    for (int i = 1; i <= 11; ++i) addLetter(1001, strZero(i + 2, 2, 0).c_str(), "AOK", 1, d(2));
    reindex();
    screens_.clear();
    choose(1);
    keys("\r\r");
    snapshotAtWait();
    keys("\r");
    runToEnd(DRVUEB);
    ASSERT_EQ(screens_.size(), 2u);
    EXPECT_EQ(letterOrders(screens_[0]).size(), 13u);
    EXPECT_EQ(rowOf(screens_[0], 20), " " + replicate("-", 68));
    EXPECT_EQ(rowOf(screens_[0], 21), " Summe Auftr" + space(33) + "      41.50");
    EXPECT_EQ(letterOrders(screens_[1]).front(), "1003");

    table::areas().closeAll();
    append("vvv", {{"AUFTRNR", Value(700001)}, {"VERSKZ", Value("AOK")}, {"BEZ_BETREU", Value(99)}});
    reindex();
    runLetters("", "", true);
    EXPECT_EQ(rowOf(screens_[0], 2), space(13) + "Übersicht Zahlungen für Vorverträge");
    EXPECT_EQ(letterOrders(screens_[0]), std::vector<std::string>{"700001"});
    EXPECT_EQ(rowOf(screens_[0], 11), " Summe GESAMT / EUR" + space(26) + "      99.00");
}

// ---- open disbursements --------------------------------------------------------------------

class DisbursementTest : public CaseListTest {
protected:
    static void addLine(double nr, const char* kennz, const char* zeile, const char* kzbez, const char* text,
                        double amount) {
        append("auftr", {{"AUFTRNR", Value(nr)},
                         {"RN", Value(" ")},
                         {"KENNZ", Value(kennz)},
                         {"ZEILE", Value(zeile)},
                         {"KZBEZ", Value(kzbez)},
                         {"BEZEICHF1", Value(text)},
                         {"BETRAGEU", Value(amount)}});
    }
    void SetUp() override {
        CaseListTest::SetUp();
        addCase("best", 1001, "Müller-Lüdenscheidt", d(20));
        addCase("best", 1003, "Weiß", d(20));
        addLine(1001, "1", "01", " ", "Sarg", 100);
        addLine(1001, "2", "02", " ", "Friedhofsgebühr", 50);
        addLine(1001, "2", "03", "b", "Kirche", 30);
        addLine(1003, "2", "01", "x", "Anzeige", 20);
        addLine(1004, "2", "01", " ", "Blumen", 5);
        reindex();
    }
    void runOpen(const char* typed) {
        screens_.clear();
        choose(1);
        keys(typed);
        runToEnd([](bool) { DROFF(); });
    }
};

TEST_F(DisbursementTest, OpenOutsideCostsFromTheStartNumber) {
    struct Case {
        const char* typed;
        std::vector<std::string> rows;  // rows 7 on
    };
    const std::vector<Case> cases = {
        {"\r",
         {"   1001 Müller-Lüd  Friedhofsgebühr" + space(25) + "   50.00",
          "   1003 Weiß        Anzeige" + space(33) + "   20.00 x", "   1004             Blumen" + space(34) + "    5.00",
          "", space(20) + "Gesamtsumme/EUR" + space(25) + "   75.00"}},
        {"  1003",
         {"   1003 Weiß        Anzeige" + space(33) + "   20.00 x", "   1004             Blumen" + space(34) + "    5.00",
          "", space(20) + "Gesamtsumme/EUR" + space(25) + "   25.00"}},
        {"1003\r",
         {"   1003 Weiß        Anzeige" + space(33) + "   20.00 x", "   1004             Blumen" + space(34) + "    5.00",
          "", space(20) + "Gesamtsumme/EUR" + space(25) + "   25.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        runOpen(c.typed);
        ASSERT_EQ(screens_.size(), 1u);
        const std::string& s = screens_[0];
        EXPECT_EQ(rowOf(s, 2), space(20) + "Offene Auslagen / EUR");
        EXPECT_EQ(rowOf(s, 5), " Auftr  Name        Bezeichnung" + space(29) + "Betrag/EUR");
        EXPECT_EQ(rowOf(s, 6), " " + replicate("-", 67));
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rowOf(s, 7 + int(i)), c.rows[i]) << i;
    }
}

// Lines read but none open: the header and a total of 0.00.
TEST_F(DisbursementTest, NothingOpenShowsZeroTotal) {
    table::areas().closeAll();
    {
        auto t = openData("auftr");
        for (t->goTop(); !t->eof(); t->skip()) t->put("KZBEZ", Value("b"));
    }
    runOpen("\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 1).substr(56), "Seite   1");
    EXPECT_EQ(rowOf(s, 7), "");
    EXPECT_EQ(rowOf(s, 8), space(20) + "Gesamtsumme/EUR" + space(25) + "    0.00");
}

// 14 lines a screen page (rows 7 to 20), 45 a printed page (rows 7 to 51).
TEST_F(DisbursementTest, LinesPerPage) {
    for (int i = 0; i < 50; ++i) addLine(2000 + i, "2", "01", " ", "Auslage", 1);
    reindex();
    screens_.clear();
    choose(1);
    keys("  2000");
    snapshotAtWait();
    for (int i = 0; i < 4; ++i) keys("\r");
    DROFF();
    EXPECT_EQ(rowOf(screens_[0], 20).substr(0, 7), "   2013");
    EXPECT_EQ(rowOf(screens_[0], 21), " Weiter mit ENTER ... / F10 = zurück zur Übersicht");

    choose(2);
    keys("  2000");
    DROFF();
    const auto jobs = spooledJobs();
    ASSERT_FALSE(jobs.empty());
    const auto pages = pagesOf(jobs.back());
    ASSERT_GE(pages.size(), 2u);
    ASSERT_GT(pages[0].size(), 51u);
    EXPECT_EQ(pages[0][7].substr(0, 7), "   2000");
    EXPECT_EQ(pages[0][51].substr(0, 7), "   2044");
    EXPECT_EQ(pages[1][7].substr(0, 7), "   2045");
}

TEST_F(DisbursementTest, UnknownNumberLeftWithEscEndsTheList) {
    choose(1);
    keys("  1002");
    keys("\r");
    key(term::gkey::Esc);
    DROFF();
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(table::areas().table(3), nullptr);
}

}  // namespace
}  // namespace qvrx
