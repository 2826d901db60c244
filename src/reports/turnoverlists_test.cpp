// The turnover lists: order lines and insurance letters of a range added up per order, the
// open-amounts variant, the pauses, the totals and the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <filesystem>
#include <semaphore>
#include <thread>

#include "data/opener_detail.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "platform/core/dates.h"
#include "platform/term/boxlog.h"
#include "platform/core/numbers.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/writestep.h"
#include "platform/print/pagecheck.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

class TurnoverListTest : public testing::ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // 1001: own 100, outside 50 (code 2) and 25 (blank code); receipts 60, a zero-paid letter
        // and a deleted one of 40.
        addCase("best", 1001, "Müller");
        addLine("auftr", 1001, " ", "1", "01", 100);
        addLine("auftr", 1001, "1", "2", "02", 50);
        addLine("auftr", 1001, "2", " ", "03", 25);
        addLetter("vv", 1001, "01", 60);
        addLetter("vv", 1001, "02", 0);
        addLetter("vv", 1001, "03", 40);
        // 1002: lines only in section 4, a receipt of 10.
        addCase("best", 1002, "Özdemir");
        addLine("auftr", 1002, "4", "1", "01", 80);
        addLetter("vv", 1002, "01", 10);
        // 1003: overpaid; no case record.
        addLine("auftr", 1003, " ", "1", "01", 100);
        addLetter("vv", 1003, "01", 150);
        reindex();
        auto letters = openData("vv");
        letters->goTo(3);
        letters->deleteRecord();
        letters->close();
    }
    static void addCase(std::string_view table, double nr, const char* name) {
        append(table, {{"AUFTRNR", Value(nr)}, {"NAME", Value(name)}});
    }
    static void addLine(std::string_view table, double nr, const char* rn, const char* kennz, const char* zeile,
                        double amount) {
        append(table, {{"AUFTRNR", Value(nr)},
                       {"RN", Value(rn)},
                       {"KENNZ", Value(kennz)},
                       {"ZEILE", Value(zeile)},
                       {"BETRAGEU", Value(amount)}});
    }
    static void addLetter(std::string_view table, double nr, const char* bb, double paid) {
        append(table, {{"AUFTRNR", Value(nr)}, {"BB", Value(bb)}, {"BEZ_BETREU", Value(paid)}});
    }
    // An order line as the list writes it.
    static std::string orderRow(const char* nr, const char* name, double own, double outside, double receipts) {
        return cellsAt({{1, nr},
                        {8, name},
                        {29, str(own, 9, 2)},
                        {38, str(outside, 9, 2)},
                        {47, str(own + outside, 9, 2)},
                        {57, str(receipts, 10, 2)},
                        {67, str(own + outside - receipts, 10, 2)}});
    }
    // Runs a list over the range typed (each "" is Enter), confirmed with "j", to its end.
    void runRange(void (*list)(bool), const std::string& from, const std::string& to, bool preNeed = false) {
        reloadSettings();
        screens_.clear();
        choose(1);
        keys(from.empty() ? std::string("\r") : from);
        keys(to.empty() ? std::string("\r") : to);
        keys("j");
        snapshotAtWait();
        keys("\r");
        list(preNeed);
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(screens_.size(), 1u);
    }
};

TEST_F(TurnoverListTest, OrdersTheirSumsAndTheTotals) {
    runRange(DRUMS, "", "");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), space(13) + "Umsatz-Statistik / EUR");
    EXPECT_EQ(rowOf(s, 5), cellsAt({{1, "Auftr"}, {8, "Name"}, {30, "EL-EUR"}, {39, "FL-EUR"}, {50, "Gesamt"},
                                    {59, "Eingänge"}, {72, "Saldo"}}));
    EXPECT_EQ(rowOf(s, 6), " " + replicate("-", 78));
    EXPECT_EQ(rowOf(s, 7), orderRow("001001", "Müller", 100, 75, 60));
    // Section 4 counts nowhere: the order still has its line, with its receipt.
    EXPECT_EQ(rowOf(s, 8), orderRow("001002", "Özdemir", 0, 0, 10));
    // Overpaid, and without a case: a blank name and a negative balance.
    EXPECT_EQ(rowOf(s, 9), orderRow("001003", "", 100, 0, 150));
    EXPECT_EQ(rowOf(s, 10), "");
    EXPECT_EQ(rowOf(s, 11), cellsAt({{1, "Summen"}, {32, "200.00"}, {42, "75.00"}, {50, "275.00"},
                                     {57, "    220.00"}, {67, "     55.00"}}));
}

// An order of eleven lines of 99,999.99: its own services and its total (1,099,999.89) do not fit
// their cells of nine. The own services widen to the left into the blanks after the name; the
// total, with the outside services' cell right before it, ends under its column on the row below.
// The receipts and the balance fit and stand on the order's row. No asterisks.
// Another workstation's save of order 1001: its own line of 100.00 to 700.00 and its letter's
// receipt of 60.00 to 600.00, written in the save's step; `at` runs while the step stands so,
// before its commit (a thread of this process, as a workstation beside the list).
void colleagueSavingOrder(const std::function<void()>& at) {
    const std::filesystem::path lines = table::resolveTableName("C:\\XOTR\\auftr", ".dbf");
    const std::filesystem::path letters = table::resolveTableName("C:\\XOTR\\vv", ".dbf");
    const auto write = [&](std::binary_semaphore* written, std::binary_semaphore* goOn) {
        table::WriteStep step(lines.parent_path(), "Auftrag speichern");
        auto l = table::Table::open(lines, table::OpenMode::Shared);
        auto v = table::Table::open(letters, table::OpenMode::Shared);
        l->lock(1);
        l->goTo(1);
        l->put("BETRAGEU", Value(700.0));
        l->commit();
        v->lock(1);
        v->goTo(1);
        v->put("BEZ_BETREU", Value(600.0));
        v->commit();
        if (!written) table::killrun::killHere();
        written->release();
        goOn->acquire();
        l->close();
        v->close();
        step.commit();
    };
    if (!at) {
        // Killed inside its step: the list's opening of the tables takes it up.
        ASSERT_TRUE(table::killrun::killedWithin([&] { write(nullptr, nullptr); }));
        return;
    }
    std::binary_semaphore written(0), goOn(0);
    std::thread other([&] { write(&written, &goOn); });
    written.acquire();
    at();
    goOn.release();
    other.join();
}

// Beside a colleague's save of an order under way, and beside one killed inside it, both lists
// print the committed figures of every order (the standing lines and letters, summed here) and
// never wait: no pause of the save's bound. (Before, they printed the save's 700.00 and 600.00.)
TEST_F(TurnoverListTest, BesideASaveUnderWayTheListsPrintWhatWasCommitted) {
    int pauses = 0;
    opener_detail::setPauseObserver([&](std::int64_t) { ++pauses; });
    struct Back {
        ~Back() { opener_detail::setPauseObserver({}); }
    } back;
    // The committed order 1001: own 100, outside 50 + 25, receipts 60 (the letters of 0 and the
    // deleted one of 40 add nothing).
    const double own = 100, outside = 50 + 25, received = 60;
    struct Case {
        const char* name;
        void (*list)(bool);
        bool killed;
    };
    for (const Case& c : {Case{"Umsatz, unter Weg", DRUMS, false}, Case{"Umsatz, abgebrochen", DRUMS, true},
                          Case{"offene Beträge, unter Weg", DRUMS0, false}}) {
        SCOPED_TRACE(c.name);
        pauses = 0;
        table::areas().closeAll();
        const auto run = [&] { runRange(c.list, "", ""); };
        if (c.killed) {
            colleagueSavingOrder({});
            run();
        } else {
            colleagueSavingOrder(run);
        }
        ASSERT_EQ(screens_.size(), 1u);
        const std::string& s = screens_[0];
        EXPECT_EQ(rowOf(s, 7), orderRow("001001", "Müller", own, outside, received)) << s;
        EXPECT_FALSE(shows(s, "700.00")) << s;
        EXPECT_FALSE(shows(s, "600.00")) << s;
        EXPECT_FALSE(shows(s, "abgebrochen")) << s;
        EXPECT_EQ(pauses, 0);
        if (c.list == DRUMS) {
            EXPECT_EQ(rowOf(s, 11), cellsAt({{1, "Summen"}, {32, str(own + 100, 6, 2)}, {42, str(outside, 5, 2)},
                                             {50, str(own + 100 + outside, 6, 2)}, {57, str(received + 10 + 150, 10, 2)},
                                             {67, str(own + 100 + outside - received - 10 - 150, 10, 2)}}));
        }
        // Restore the committed figures for the next case (the save under way committed after).
        auto l = openData("auftr");
        l->goTo(1);
        l->put("BETRAGEU", Value(own));
        l->close();
        auto v = openData("vv");
        v->goTo(1);
        v->put("BEZ_BETREU", Value(received));
        v->close();
    }
}

// Cut short before its first order (a save under way whose journal cannot be read past the
// bound), on paper: the sheet carries the list's own header (its title and date), the range asked
// for and why it ends there, and no totals; the clerk is told the same on the screen. Viewed, the
// same lines stand under the header on the screen.
TEST_F(TurnoverListTest, AListCutShortSaysSoUnderItsTitleOnScreenAndPaper) {
    testing::PauseCount waits;  // the waits' pauses pass at once
    const std::string why = "Liste hier abgebrochen: ein Auftrag wird gerade gespeichert.";
    for (const bool printed : {true, false}) {
        SCOPED_TRACE(printed ? "gedruckt" : "angezeigt");
        table::areas().closeAll();
        std::vector<std::string> boxes;
        const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
        {
            const data::StepWaitBound bound(1);
            const testing::UnreadableJournal journal(table::resolveTableName("C:\\XOTR\\auftr", ".dbf").parent_path());
            reloadSettings();
            screens_.clear();
            choose(printed ? 2 : 1);
            keys("1001\r1003\rj");
            if (printed) {
                keys("\r");  // the box read
            } else {
                snapshotAtWait();
                keys("\r");
            }
            DRUMS(false);
        }
        term::setBoxWatcher(previous);
        EXPECT_EQ(term::input().size(), 0u);
        if (printed) {
            const auto jobs = spooledJobs();
            ASSERT_EQ(jobs.size(), 1u);
            const std::string& paper = jobs[0];
            const std::size_t title = paper.find("Umsatz-Statistik / EUR"), range = paper.find("Nr. 1001 bis 1003"),
                              cut = paper.find(why);
            ASSERT_NE(title, std::string::npos) << paper;
            EXPECT_NE(paper.find(dtoc(today())), std::string::npos) << paper;
            ASSERT_NE(range, std::string::npos) << paper;
            ASSERT_NE(cut, std::string::npos) << paper;
            EXPECT_LT(title, range);
            EXPECT_LT(range, cut);
            EXPECT_EQ(paper.find("Summen"), std::string::npos) << paper;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(strTran(boxes[0], ";", " "), "Umsatz-Liste (Aufträge Nr. 1001 bis 1003): " + why +
                                                       " Nichts mehr gelistet - bitte später noch einmal drucken.");
        } else {
            EXPECT_TRUE(boxes.empty());
            ASSERT_EQ(screens_.size(), 1u);
            const std::string& s = screens_[0];
            EXPECT_EQ(rowOf(s, 2), space(13) + "Umsatz-Statistik / EUR");
            EXPECT_TRUE(shows(s, "Aufträge Nr. 1001 bis 1003")) << s;
            EXPECT_TRUE(shows(s, why)) << s;
            EXPECT_FALSE(shows(s, "Summen")) << s;
        }
    }
}

TEST_F(TurnoverListTest, AnOrderOfAMillionGoesOnBelowItsRow) {
    table::areas().closeAll();
    for (int i = 1; i <= 11; ++i) {
        char zeile[4];
        std::snprintf(zeile, sizeof zeile, "%02d", i);
        addLine("auftr", 1004, " ", "1", zeile, 99999.99);
    }
    addCase("best", 1004, "Großauftrag");
    addLetter("vv", 1004, "01", 100000);
    reindex();
    runRange(DRUMS, "  1004", "  1004");
    const std::string& s = screens_[0];
    const auto figure = [](double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", x);
        return std::string(b);
    };
    const double own = 11 * 99999.99, receipts = 100000;
    const auto ending = [](int last, const std::string& t) { return std::pair<int, std::string>{last - int(t.size()) + 1, t}; };
    EXPECT_EQ(rowOf(s, 7), cellsAt({{1, "001004"}, {8, "Großauftrag"}, ending(37, figure(own)), ending(46, "0.00"),
                                    ending(66, figure(receipts)), ending(76, figure(own - receipts))}))
        << s;
    EXPECT_EQ(rowOf(s, 8), cellsAt({ending(55, figure(own))})) << s;
    EXPECT_EQ(s.find('*'), std::string::npos) << s;
}

TEST_F(TurnoverListTest, RangeBounds) {
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> orders;
    };
    const std::vector<Case> cases = {
        {"  1002", "", {"001002", "001003"}},
        // Above every order: nothing, also where the range's end lies below its start.
        {"  9999", "", {}},
        {"  9999", "  1002", {}},
        {"5000\r", "6000\r", {}},
        {"", "  1001", {"001001"}},
        // Typed from the left, with blanks around, zero-filled: "von 1002 bis 1002" is order 1002.
        {"1002\r", "1002\r", {"001002"}},
        {"1002\r", "", {"001002", "001003"}},
        {" 1002\r", " 1003\r", {"001002", "001003"}},
        {"001002", "001002", {"001002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "-" + c.to);
        runRange(DRUMS, c.from, c.to);
        std::vector<std::string> orders;
        for (int r = 7; r <= 20; ++r)
            if (isDigit(substr(rowOf(screens_[0], r), 2, 6))) orders.push_back(substr(rowOf(screens_[0], r), 2, 6));
        EXPECT_EQ(orders, c.orders);
    }
}

// A range without an order line, below or above every order: the totals with their zeros at the
// top, without a header; none of the orders' amounts is added in.
TEST_F(TurnoverListTest, EmptyRangeShowsZeroTotalsAtTheTop) {
    const std::pair<const char*, const char*> ranges[] = {
        {"", "  1000"}, {"5000\r", "6000\r"}, {"  9999", ""}, {"999999", "999999"}};
    for (void (*list)(bool) : {DRUMS, DRUMS0}) {
        for (const auto& [from, to] : ranges) {
            SCOPED_TRACE(std::string(from) + "-" + to);
            runRange(list, from, to);
            const std::string& s = screens_[0];
            EXPECT_FALSE(shows(s, "Umsatz"));
            EXPECT_FALSE(shows(s, "Müller"));
            EXPECT_EQ(rowOf(s, 3), cellsAt({{1, "Summen"}, {34, "0.00"}, {43, "0.00"}, {52, "0.00"},
                                            {57, "      0.00"}, {67, "      0.00"}}));
        }
    }
}

// The open amounts: a balance of 0.02 keeps only its number unless its order is the last of the
// range; -0.03 is listed; a settled order keeps its number. The first two total columns count
// every order, the others the listed ones.
TEST_F(TurnoverListTest, OpenAmountsListOnlyUnsettledOrders) {
    table::areas().closeAll();
    addLine("auftr", 2001, " ", "1", "01", 100.02);
    addLetter("vv", 2001, "01", 100);
    addLine("auftr", 2002, " ", "1", "01", 10);
    addLetter("vv", 2002, "01", 10.03);
    addLine("auftr", 2003, " ", "2", "01", 20);
    addLetter("vv", 2003, "01", 20);
    addLine("auftr", 2004, " ", "1", "01", 50.02);
    addLetter("vv", 2004, "01", 50);
    reindex();
    runRange(DRUMS0, "  2001", "");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 7), " 002001");
    EXPECT_EQ(rowOf(s, 8), orderRow("002002", "", 10, 0, 10.03));
    EXPECT_EQ(rowOf(s, 9), " 002003");
    EXPECT_EQ(rowOf(s, 10), orderRow("002004", "", 50.02, 0, 50));
    EXPECT_EQ(rowOf(s, 12), cellsAt({{1, "Summen"}, {32, "160.04"}, {42, "20.00"}, {51, "60.02"},
                                     {57, "     60.03"}, {67, "     -0.01"}}));
}

// Orders whose numbers share digits, in the order of their keys: one without letters, one with
// letters appended between other orders' and a deleted one, letters of orders without lines, an
// order without a case. Each row gets its own receipts and its own case's name, from the first
// order and from one in the middle.
TEST_F(TurnoverListTest, OrdersWithNumbersSharingDigitsGetTheirOwnLettersAndNames) {
    table::areas().closeAll();
    addCase("best", 47110, "Carl");
    addCase("best", 471, "Anna");
    addCase("best", 4710, "Berta");
    addLine("auftr", 47110, " ", "1", "01", 40);
    addLine("auftr", 4710, " ", "1", "01", 20);
    addLine("auftr", 471, " ", "1", "01", 10);
    addLine("auftr", 47100, " ", "1", "01", 30);
    addLine("auftr", 4710, " ", "2", "02", 5);
    addLetter("vv", 4711, "01", 50);   // record 6
    addLetter("vv", 4710, "02", 7);    // 7
    addLetter("vv", 47100, "01", 30);  // 8
    addLetter("vv", 4710, "01", 3);    // 9
    addLetter("vv", 4710, "03", 100);  // 10, deleted
    addLetter("vv", 4712, "01", 5);    // 11
    reindex();
    {
        auto letters = openData("vv");
        letters->goTo(10);
        letters->deleteRecord();
        letters->close();
    }
    struct Row {
        const char* nr;
        const char* name;
        double own, outside, receipts;
    };
    const std::vector<Row> all = {{"000471", "Anna", 10, 0, 0},    {"001001", "Müller", 100, 75, 60},
                                  {"001002", "Özdemir", 0, 0, 10}, {"001003", "", 100, 0, 150},
                                  {"004710", "Berta", 20, 5, 10},  {"047100", "", 30, 0, 30},
                                  {"047110", "Carl", 40, 0, 0}};
    struct Case {
        const char* from;
        std::size_t first;  // of the rows above
    };
    for (const Case& c : {Case{"", 0}, Case{"  4710", 4}, Case{"4710\r", 4}}) {
        SCOPED_TRACE(c.from);
        runRange(DRUMS, c.from, "");
        const std::string& s = screens_[0];
        double own = 0, outside = 0, receipts = 0;
        int r = 7;
        for (std::size_t i = c.first; i < all.size(); ++i, ++r) {
            const Row& w = all[i];
            EXPECT_EQ(rowOf(s, r), orderRow(w.nr, w.name, w.own, w.outside, w.receipts));
            own += w.own;
            outside += w.outside;
            receipts += w.receipts;
        }
        EXPECT_EQ(rowOf(s, r), "");
        EXPECT_EQ(substr(rowOf(s, r + 1), 2, 6), "Summen");
        EXPECT_EQ(substr(rowOf(s, r + 1), 58, 10), str(receipts, 10, 2));
        EXPECT_EQ(substr(rowOf(s, r + 1), 68, 10), str(own + outside - receipts, 10, 2));
    }
}

// "!" at a pause of the turnover list ends it where it stands, without totals and with the
// tables still open; the open-amounts list only pauses.
TEST_F(TurnoverListTest, BangAtThePause) {
    table::areas().closeAll();
    for (int i = 0; i < 15; ++i) addLine("auftr", 3001 + i, " ", "1", "01", 1);
    reindex();
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        reloadSettings();
        screens_.clear();
        choose(1);
        keys("  3001");
        keys("\r");
        keys("j");
        snapshotAtWait();
        keys("!");
        if (open) {
            snapshotAtWait();
            keys("\r");
        }
        if (open)
            DRUMS0(false);
        else
            DRUMS(false);
        EXPECT_EQ(term::input().size(), 0u);
        const std::string pause = open ? " Weiter mit ENTER ..." : " Weiter mit ENTER .../ Abbrechen mit F10 ";
        EXPECT_EQ(rowOf(screens_[0], 21), rTrim(pause));
        EXPECT_EQ(substr(rowOf(screens_[0], 20), 2, 6), "003014");
        if (!open) {
            EXPECT_NE(table::areas().table(3), nullptr) << "the tables stay as they are";
            EXPECT_TRUE(vars::exists("w_g"));
            EXPECT_EQ(rTrim(scr_.text(21, 0, 80)), rTrim(pause)) << "the screen stays as it stood";
        } else {
            ASSERT_EQ(screens_.size(), 2u);
            EXPECT_TRUE(shows(screens_[1], "Summen"));
            // After its end the list closes everything.
            EXPECT_EQ(table::areas().table(3), nullptr);
            EXPECT_FALSE(vars::exists("w_g"));
        }
    }
}

// The selection: anything but "j"/"J" asks again with the values typed; Esc leaves the list.
TEST_F(TurnoverListTest, SelectionRepeatsAndEscLeaves) {
    choose(1);
    keys("  1002");
    keys("\r");
    keys("n");
    std::string again;
    atWait([&] { again = scr_.text(17, 19, 20); });
    keys("\r\r");
    keys("J");
    snapshotAtWait();
    keys("\r");
    DRUMS(false);
    EXPECT_EQ(again, "von Auftr-Nr    1002");
    EXPECT_FALSE(shows(screens_[0], "001001"));
    EXPECT_TRUE(shows(screens_[0], "001002"));

    reloadSettings();
    choose(1);
    key(term::gkey::Esc);
    DRUMS(false);
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(rTrim(scr_.text(17, 0, 80)), "");
}

// The pre-need tables under the same titles.
TEST_F(TurnoverListTest, PreNeedContracts) {
    table::areas().closeAll();
    append("vbest", {{"AUFTRNR", Value(700001)}, {"NAME", Value("Groß")}});
    addLine("vauftr", 700001, " ", "1", "01", 500);
    addLetter("vvv", 700001, "01", 200);
    reindex();
    runRange(DRUMS, "", "", true);
    EXPECT_EQ(rowOf(screens_[0], 2), space(13) + "Umsatz-Statistik / EUR");
    EXPECT_EQ(rowOf(screens_[0], 7), orderRow("700001", "Groß", 500, 0, 200));
}

// Printed on the port: the bytes as they went out.
TEST_F(TurnoverListTest, PrintedOnThePort) {
    choose(2);
    keys("\r\rj");
    DRUMS(false);
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], golden("turnover_list_port.prn", jobs[0]));
    EXPECT_NE(jobs[0].find("Umsatz-Statistik / EUR"), std::string::npos);
}

// The same list on the Windows printer written as PDF: the order lines under the header, the totals
// below them.
TEST_F(TurnoverListTest, PrintedAsPdf) {
    choose(2);
    keys("\r\rj");
    const std::string text = printedAsPdf([] { DRUMS(false); });
    const std::size_t title = text.find("Umsatz-Statistik / EUR"), first = text.find("001001"),
                      last = text.find("001003"), totals = text.find("Summen");
    ASSERT_NE(title, std::string::npos) << text;
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(totals, std::string::npos);
    EXPECT_LT(title, first);
    EXPECT_LT(first, last);
    EXPECT_LT(last, totals);
    const std::size_t line = text.rfind('\n', first) + 1;
    const std::string row = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(row.find("Müller"), std::string::npos) << row;
    EXPECT_NE(row.find("115.00"), std::string::npos) << row;
    EXPECT_EQ(text.find('\f'), text.size() - 1) << "one page";
}

// Written as PDF, the list of several pages shows what the recorded printer drew, line by line.
TEST_F(TurnoverListTest, PdfShowsTheRecording) {
    table::areas().closeAll();
    for (int nr = 2001; nr <= 2090; ++nr) {
        addCase("best", nr, nr % 2 ? "Groß" : "Weiß");
        addLine("auftr", nr, " ", "1", "01", nr % 97 + 0.5);
        addLine("auftr", nr, "1", "2", "02", nr % 13);
        addLetter("vv", nr, "01", nr % 7);
    }
    reindex();
    const std::size_t lines = expectPdfShowsTheRecording([] {
        choose(2);
        keys("\r\rj");
        DRUMS(false);
    });
    EXPECT_GT(lines, 90u);
}

// A year of an office: the grand total reaches 99,999,999.99. Printed on the Windows printer no
// total stands over another or off the sheet, on the port none runs into its neighbour, and each
// is the sum of the amounts written, added up here in cents.
TEST_F(TurnoverListTest, TotalsOfAYearStandApartOnThePrinterAndThePort) {
    // What the fixture wrote: own 200.00, outside 75.00, receipts 220.00. An order line holds at
    // most 99,999.99: a hundred orders of ten lines each, the last line making the grand total.
    long long own = 20000, outside = 7500, receipts = 22000;
    {
        auto lines = openData("auftr");
        for (int i = 1; i <= 1000; ++i) {
            const double amount = i < 1000 ? 99999.99 : 99734.98;
            ASSERT_TRUE(lines->appendBlank());
            lines->put("AUFTRNR", Value(double(2000 + (i + 9) / 10)));
            lines->put("KENNZ", Value("1"));
            lines->put("ZEILE", Value("01"));
            lines->put("BETRAGEU", Value(amount));
            own += std::llround(amount * 100);
        }
    }
    for (int nr = 2001; nr <= 2100; ++nr) {
        addLetter("vv", nr, "01", 400000);
        receipts += 40000000;
    }
    reindex();
    const auto money = [](long long cents) { return str(double(cents) / 100, 20, 2); };
    const std::vector<std::string> totals = {allTrim(money(own)), allTrim(money(outside)),
                                             allTrim(money(own + outside)), allTrim(money(receipts)),
                                             allTrim(money(own + outside - receipts))};
    ASSERT_EQ(totals[2], "99999999.99");
    // The port: the totals after "Summen", each whole and ending under its column.
    choose(2);
    keys("\r\rj");
    DRUMS(false);
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto pages = pagesOf(jobs[0]);
    std::vector<std::string> rows;
    for (const auto& page : pages)
        for (std::size_t r = 0; r < page.size(); ++r)
            if (page[r].find("Summen") != std::string::npos) rows = {page[r], r + 1 < page.size() ? page[r + 1] : ""};
    ASSERT_FALSE(rows.empty());
    const int ends[] = {37, 46, 55, 66, 76};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        SCOPED_TRACE(totals[i]);
        int found = 0;
        for (const std::string& row : rows) {
            const std::size_t at = std::size_t(ends[i]) + 1 - totals[i].size();
            if (row.size() < at + totals[i].size() || row.compare(at, totals[i].size(), totals[i]) != 0) continue;
            EXPECT_TRUE(at == 0 || row[at - 1] == ' ') << row;
            EXPECT_TRUE(row.size() == at + totals[i].size() || row[at + totals[i].size()] == ' ') << row;
            ++found;
        }
        EXPECT_EQ(found, 1) << rows[0] << "\n" << rows[1];
    }
    // The Windows printer: the same totals drawn whole, none over another text, none past the
    // right end of the header's rule.
    reloadSettings();
    vars::setPublic("cLPT", Value("LPTA"));
    choose(2);
    keys("\r\rj");
    DRUMS(false);
    for (const auto& f : print::checkPages(rec_->ops()))
        if (f.kind == print::PageFinding::Kind::Overlap) ADD_FAILURE() << f.describe();
    const auto texts = recorded(print::RecordedOp::Kind::Text);
    const auto rule = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == replicate("-", 78); });
    ASSERT_NE(rule, texts.end());
    const double rightEnd = print::runBox(rule->at, rule->font, rule->text).x1;
    for (const std::string& t : totals) {
        SCOPED_TRACE(t);
        int drawn = 0;
        for (const auto& x : texts) {
            if (allTrim(x.text) != t) continue;
            ++drawn;
            EXPECT_LE(print::runBox(x.at, x.font, x.text).x1, rightEnd + 1);
        }
        EXPECT_GE(drawn, 1);
    }
}

}  // namespace
}  // namespace qvrx
