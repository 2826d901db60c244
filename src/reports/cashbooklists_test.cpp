// The cash-book prints: opening balance, day-end lines and the day-end records they store, the
// pages on the screen and the printer, a day-end record held elsewhere; the monthly summaries per
// booking text and per order number with their totals.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/cashdayends.h"
#include "console/cashdayends_testhelper.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/opener_detail.h"
#include "data/stepwait.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/print/backends.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/input.h"
#include "maintenance/localruns.h"
#include "reports/lists.h"
#include "reports/lists_testhelper.h"

namespace qvrx {
namespace {

const Date kVon = makeDate(2026, 3, 16);

std::string typedDate(Date d) { return strTran(dtoc(d), "."); }

class CashBookListTest : public testing::ListTest {
protected:
    static void currency() {
        reloadSettings();
        vars::setPublic("e_n", Value("einneu"));
        vars::setPublic("a_g", Value("ausgeu"));
        vars::setPublic("xdmeu", Value("E"));
        vars::setPublic("xfaktor", Value(1.95583));
    }
    static void entry(Date d, double in, double out, const char* nr = "", const char* txnr = "",
                      const char* tx = "", double beleg = 0) {
        append("kbbuch", {{"DATUM", Value(d)},
                          {"EINNEU", Value(in)},
                          {"AUSGEU", Value(out)},
                          {"AUFTRNR", Value(nr)},
                          {"TXNR", Value(txnr)},
                          {"TX", Value(tx)},
                          {"BELEG", Value(beleg)}});
    }
    static void dayEnd(Date d, double amount) {
        append("kbbetrag", {{"DATUM", Value(d)}, {"BETRAGEU", Value(amount)}});
    }
    // The day-end records by date: the euro amount and the DM amount.
    static std::multimap<Date, std::pair<double, double>> dayEnds() {
        table::areas().closeAll();
        std::multimap<Date, std::pair<double, double>> out;
        auto t = openData("kbbetrag");
        for (t->goTop(); !t->eof(); t->skip())
            out.emplace(t->get("DATUM").date(), std::make_pair(t->get("BETRAGEU").numOr(), t->get("BETRAG").numOr()));
        return out;
    }
    // Views DRBUCH over the range, going on at `pauses` page pauses and the end of the list.
    void view(Date von, Date bis, int pauses = 0) {
        currency();
        viewTyped(DRBUCH, typedDate(von) + typedDate(bis), pauses);
    }
    static std::string entryRow(Date d, const char* nr, const char* tx, double beleg, double in, double out) {
        return cellsAt({{0, dtoc(d)}, {11, nr}, {18, tx}, {48, str(beleg, 4, 0)}, {58, str(in, 8, 2)},
                        {70, str(out, 8, 2)}});
    }
    static std::string dayEndRow(double balance) {
        return cellsAt({{0, "Endsumme / EUR"}, {57, str(balance, 9, 2)}});
    }
    static std::string bookedMeanwhileRow(double books) {
        return cellsAt({{0, "Inzwischen gebucht! Endsumme laut Kassenbuch"}, {57, str(books, 9, 2)}});
    }
};

// The newest day-end record of the days before the range opens it; the start day's own record is
// not read but overwritten, like the record of a later day of the range; viewing and printing
// store the same.
TEST_F(CashBookListTest, OpeningBalanceDayEndLinesAndTheStoredBalances) {
    dayEnd(addDays(kVon, -5), 1.00);
    dayEnd(addDays(kVon, -3), 100.00);
    dayEnd(kVon, 999.00);
    dayEnd(addDays(kVon, 1), 888.00);
    entry(kVon, 50, 0, "  1001", "12", "Barverkauf", 1);
    entry(kVon, 0, 20, "", "15", "Porto", 2);
    entry(addDays(kVon, 1), 10, 0, "  1002", "", "Spende", 3);
    entry(addDays(kVon, 2), 99, 0, "", "", "danach", 4);
    reindex();

    view(kVon, addDays(kVon, 1));
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 2), " Seite  1");
    EXPECT_EQ(rowOf(s, 3), space(16) + "Kassenbuch vom 16.03.2026 bis 17.03.2026");
    EXPECT_EQ(rowOf(s, 5), cellsAt({{0, "Datum"}, {11, "Auftr."}, {18, "Text"}, {47, "Beleg"}, {55, "EUR-Einnahme"},
                                    {68, "EUR-Ausgabe"}}));
    EXPECT_EQ(rowOf(s, 7), cellsAt({{0, "Übertrag / EUR"}, {58, "  100.00"}}));
    EXPECT_EQ(rowOf(s, 8), "");
    EXPECT_EQ(rowOf(s, 9), entryRow(kVon, "  1001", "Barverkauf", 1, 50, 0));
    EXPECT_EQ(rowOf(s, 10), entryRow(kVon, "", "Porto", 2, 0, 20));
    EXPECT_EQ(rowOf(s, 11), "");
    EXPECT_EQ(rowOf(s, 12), dayEndRow(130));
    EXPECT_EQ(rowOf(s, 13), "");
    EXPECT_EQ(rowOf(s, 14), entryRow(addDays(kVon, 1), "  1002", "Spende", 3, 10, 0));
    EXPECT_EQ(rowOf(s, 15), "");
    EXPECT_EQ(rowOf(s, 16), dayEndRow(140));
    const auto viewed = dayEnds();
    EXPECT_EQ(viewed, (std::multimap<Date, std::pair<double, double>>{
                          {addDays(kVon, -5), {1.00, 0}},
                          {addDays(kVon, -3), {100.00, 0}},
                          {kVon, {130.00, roundHalfAway(130 * 1.95583, 2)}},
                          {addDays(kVon, 1), {140.00, roundHalfAway(140 * 1.95583, 2)}}}));

    // Printing the same range stores the same balances, one record a day.
    currency();
    choose(2);
    keys(typedDate(kVon) + typedDate(addDays(kVon, 1)));
    DRBUCH();
    EXPECT_EQ(dayEnds(), viewed);
}

// The newest day-end record before the range opens it however old it is: 101 days back is read
// like yesterday, and the stored balance of the range carries it.
TEST_F(CashBookListTest, AnOldDayEndOpensTheRangeWhateverItsAge) {
    dayEnd(addDays(kVon, -400), 7.00);
    dayEnd(addDays(kVon, -101), 500.00);
    dayEnd(addDays(kVon, 1), 3.00);  // inside the range: not the opening balance
    entry(kVon, 5, 0);
    entry(kVon, 0, 1.5);
    reindex();
    view(kVon, kVon);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_FALSE(shows(screens_[0], "Kein Tagesabschluss"));
    EXPECT_EQ(rowOf(screens_[0], 7), cellsAt({{0, "Übertrag / EUR"}, {58, "  500.00"}}));
    const double expected = 500.00 + 5 - 1.5;
    EXPECT_EQ(rowOf(screens_[0], 12), dayEndRow(expected));
    const auto stored = dayEnds();
    ASSERT_EQ(stored.count(kVon), 1u);
    EXPECT_DOUBLE_EQ(stored.find(kVon)->second.first, expected);
    EXPECT_DOUBLE_EQ(stored.find(kVon)->second.second, roundHalfAway(expected * 1.95583, 2));
    EXPECT_EQ(stored.size(), 4u);
}

// A stretch no print ever closed lies between the newest day-end record and the range: its entries
// go into the opening balance, so the range's day-end lines and the records they store carry them
// (500.00 closed on 01.02., 100.00 taken on 20.02. and never printed, 5.00 on 16.03.: 605.00, not
// 505.00). Entries of the closed day itself and of the range's first day are not counted twice;
// deleted ones not at all. Viewing and printing store the same.
TEST_F(CashBookListTest, EntriesNeverPrintedBeforeTheRangeAreInTheOpeningBalance) {
    const Date closed = makeDate(2026, 2, 1), gap = makeDate(2026, 2, 20);
    dayEnd(closed, 500.00);
    entry(closed, 70, 0);  // part of the closed day's balance already
    entry(gap, 100, 0);
    entry(addDays(gap, 2), 40, 0);  // deleted below
    entry(kVon, 5, 0);
    reindex();
    {
        // A deleted entry of the gap counts nowhere.
        table::areas().closeAll();
        auto t = openData("kbbuch");
        t->goTo(3);
        t->deleteRecord();
        t->close();
    }
    const double opening = 500.00 + 100;  // the closed balance and the gap's live entry
    const double dayEndBalance = opening + 5;
    for (const int output : {1, 2}) {
        SCOPED_TRACE(output == 1 ? "viewed" : "printed");
        currency();
        if (output == 1) {
            view(kVon, kVon);
            ASSERT_EQ(screens_.size(), 1u);
            EXPECT_EQ(rowOf(screens_[0], 7), cellsAt({{0, "Übertrag / EUR"}, {58, str(opening, 8, 2)}}));
            EXPECT_EQ(rowOf(screens_[0], 9), entryRow(kVon, "", "", 0, 5, 0));
            EXPECT_EQ(rowOf(screens_[0], 11), dayEndRow(dayEndBalance));
        } else {
            choose(2);
            keys(typedDate(kVon) + typedDate(kVon));
            DRBUCH();
            const auto pages = pagesOf(spooledJobs().back());
            ASSERT_FALSE(pages.empty());
            ASSERT_GT(pages[0].size(), 11u);
            // The port's lines are in code page 850: one byte a column.
            EXPECT_EQ(pages[0][7].substr(58, 8), str(opening, 8, 2));
            EXPECT_EQ(rTrim(pages[0][11]), dayEndRow(dayEndBalance));
        }
        const auto stored = dayEnds();
        ASSERT_EQ(stored.count(kVon), 1u);
        EXPECT_DOUBLE_EQ(stored.find(kVon)->second.first, dayEndBalance);
        EXPECT_DOUBLE_EQ(stored.find(kVon)->second.second, roundHalfAway(dayEndBalance * 1.95583, 2));
        EXPECT_EQ(stored.size(), 2u);  // the closed day and the range's day: the gap stays unclosed
    }
}

// Without any day-end record before the range the user is asked before anything is stored: "Nur
// auflisten" lists from 0,00 and leaves the day-end records as they were (the range's own
// included); "Speichern" stores the balances computed from 0,00.
TEST_F(CashBookListTest, NoDayEndBeforeTheRangeAsksBeforeStoring) {
    struct Case {
        const char* answer;
        bool stored;
    };
    dayEnd(kVon, 999.00);
    dayEnd(addDays(kVon, 3), 4.00);
    entry(kVon, 5, 0);
    reindex();
    // The answers that store nothing first, so that every run starts from the same records.
    for (const Case c : {Case{"N", false}, Case{"\x1b", false}, Case{"S", true}}) {
        SCOPED_TRACE(c.answer);
        const auto before = dayEnds();
        currency();
        screens_.clear();
        choose(1);
        keys(typedDate(kVon) + typedDate(kVon));
        snapshotAtWait();  // the question
        keys(c.answer);
        snapshotAtWait();  // the end of the list
        keys("\r");
        DRBUCH();
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(screens_.size(), 2u);
        EXPECT_TRUE(shows(screens_[0], "Kein Tagesabschluss vor dem 16.03.2026 gefunden"));
        EXPECT_TRUE(shows(screens_[0], "Tagesabschlüsse mit diesem Anfangsbestand speichern?"));
        EXPECT_EQ(rowOf(screens_[1], 7), cellsAt({{0, "Übertrag / EUR"}, {58, "    0.00"}}));
        EXPECT_EQ(rowOf(screens_[1], 11), dayEndRow(5));
        const auto after = dayEnds();
        if (c.stored) {
            ASSERT_EQ(after.count(kVon), 1u);
            EXPECT_DOUBLE_EQ(after.find(kVon)->second.first, 5.00);
            EXPECT_EQ(after.size(), before.size());
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// An end before the start, and a range without entries, store nothing and show no page.
TEST_F(CashBookListTest, NothingStoredWithoutEntries) {
    dayEnd(addDays(kVon, -1), 100.00);
    entry(addDays(kVon, -1), 5, 0);
    entry(addDays(kVon, 5), 5, 0);
    reindex();
    const auto before = dayEnds();
    for (const auto& [von, bis] : {std::pair{kVon, addDays(kVon, -1)}, std::pair{kVon, addDays(kVon, 2)}}) {
        SCOPED_TRACE(dtoc(bis));
        view(von, bis);
        EXPECT_EQ(rowOf(screens_[0], 2), "");
        EXPECT_EQ(dayEnds(), before);
    }
}

// A day-end table of the earlier layout (eight places) cannot hold 100,000.00 DM, which a cash in
// hand of 51,129.20 EUR is: that day's balance is shown but not stored, the print goes on and
// stores the next day's, and a later range opens from the day-end before and counts the entries
// since. The cash-book check run widens the columns; the same print then stores the balance.
TEST_F(CashBookListTest, ABalanceTheDayEndColumnsCannotHoldStopsNoPrint) {
    table::Table::create(table::resolveTableName("C:\\XOTR\\kbbetrag", ".dbf"),
                         {{"DATUM", 'D', 8, 0}, {"BETRAG", 'N', 8, 2}, {"BETRAGEU", 'N', 8, 2}});
    append("kbbetrag", {{"DATUM", Value(addDays(kVon, -1))}, {"BETRAGEU", Value(51000.00)},
                        {"BETRAG", Value(roundHalfAway(51000.00 * 1.95583, 2))}});
    entry(kVon, 129.20, 0);
    entry(addDays(kVon, 1), 0, 1000.00);
    entry(addDays(kVon, 2), 10.00, 0);
    reindex();
    const double first = 51000.00 + 129.20, second = first - 1000.00, third = second + 10.00;
    ASSERT_GT(roundHalfAway(first * 1.95583, 2), 99999.99);
    view(kVon, addDays(kVon, 1));
    EXPECT_TRUE(shows(screens_[0], dayEndRow(first))) << screens_[0];
    EXPECT_TRUE(shows(screens_[0], dayEndRow(second))) << screens_[0];
    auto ends = dayEnds();
    EXPECT_EQ(ends.count(kVon), 0u);
    ASSERT_EQ(ends.count(addDays(kVon, 1)), 1u);
    EXPECT_DOUBLE_EQ(ends.find(addDays(kVon, 1))->second.first, second);
    EXPECT_DOUBLE_EQ(ends.find(addDays(kVon, 1))->second.second, roundHalfAway(second * 1.95583, 2));
    // The next day opens from the stored day-end before it.
    view(addDays(kVon, 2), addDays(kVon, 2));
    EXPECT_TRUE(shows(screens_[0], dayEndRow(third))) << screens_[0];

    // The check run of the cash book widens the columns and keeps the records.
    table::areas().closeAll();
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    keys("j");
    KINEU();
    view(kVon, kVon);
    ends = dayEnds();
    ASSERT_EQ(ends.count(kVon), 1u);
    EXPECT_DOUBLE_EQ(ends.find(kVon)->second.first, first);
    EXPECT_DOUBLE_EQ(ends.find(kVon)->second.second, roundHalfAway(first * 1.95583, 2));
    EXPECT_EQ(ends.count(addDays(kVon, 2)), 1u);
}

// A second run over the same range replaces the first run's balances.
TEST_F(CashBookListTest, RunningTwiceKeepsOneRecordADayWithTheSecondBalance) {
    dayEnd(addDays(kVon, -1), 100.00);
    entry(kVon, 50, 0);
    reindex();
    view(kVon, kVon);
    {
        table::areas().closeAll();
        auto t = openData("kbbetrag");
        t->goTop();
        t->put("BETRAGEU", Value(200.0));
        t->close();
    }
    view(kVon, kVon);
    const auto after = dayEnds();
    ASSERT_EQ(after.count(kVon), 1u);
    EXPECT_EQ(after.find(kVon)->second.first, 250.0);
}

// 12 entries a screen page, 43 a printed page; every later printed page after the prompt for a
// new sheet, with the balance carried over.
TEST_F(CashBookListTest, PagesOnTheScreenAndThePrinter) {
    dayEnd(addDays(kVon, -1), 0);
    for (int i = 1; i <= 50; ++i) entry(kVon, 1, 0, "", "", ("Eintrag " + std::to_string(i)).c_str(), i);
    reindex();
    view(kVon, kVon, 4);
    EXPECT_EQ(rowOf(screens_[0], 20), entryRow(kVon, "", "Eintrag 12", 12, 1, 0));
    EXPECT_EQ(rowOf(screens_[0], 21), cellsAt({{0, " Weiter mit ENTER ... / F10 = zurück zur Übersicht"}}));
    EXPECT_EQ(rowOf(screens_[1], 7), cellsAt({{0, "Übertrag / EUR"}, {58, "   12.00"}}));
    EXPECT_EQ(rowOf(screens_[1], 9), entryRow(kVon, "", "Eintrag 13", 13, 1, 0));

    currency();
    screens_.clear();
    choose(2);
    keys(typedDate(kVon) + typedDate(kVon));
    snapshotAtWait();
    keys("\r");
    DRBUCH();
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_TRUE(shows(screens_[0], "Neue Seite einlegen ... ENTER ..."));
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto pages = pagesOf(jobs[0]);
    ASSERT_GE(pages.size(), 2u);
    ASSERT_GT(pages[0].size(), 51u);
    EXPECT_EQ(rTrim(pages[0][51]), entryRow(kVon, "", "Eintrag 43", 43, 1, 0));
    ASSERT_GT(pages[1].size(), 9u);
    EXPECT_EQ(rTrim(pages[1][2]), " Seite  2");
    // The port prints in its own character set: the line after the "Ü".
    EXPECT_EQ(rTrim(pages[1][7]).substr(1), cellsAt({{0, "Übertrag / EUR"}, {58, "   43.00"}}).substr(2));
    EXPECT_EQ(rTrim(pages[1][9]), entryRow(kVon, "", "Eintrag 44", 44, 1, 0));
}

// The pause for the next sheet belongs to a printer fed sheet by sheet: the port and the Windows
// printer stop before every page after the first, the Windows printer writing PDF files never
// does. The PDF shows the text the recorded printer drew, page by page and line by line.
TEST_F(CashBookListTest, PrintedAsPdfRunsWithoutPauseAndShowsTheRecording) {
    dayEnd(addDays(kVon, -1), 0);
    // 43 entries a printed page: three pages.
    double receipts = 0;
    for (int i = 1; i <= 100; ++i) {
        entry(kVon, i, 0, "", "", ("Eintrag " + std::to_string(i)).c_str(), i);
        receipts += i;
    }
    reindex();
    struct Case {
        const char* route;
        bool pdf;
        int pauses;
    };
    for (const Case& c : {Case{"recorded Windows printer", false, 2}, Case{"PDF files", true, 0}}) {
        SCOPED_TRACE(c.route);
        currency();
        vars::setPublic("cLPT", Value("LPTA"));
        const std::filesystem::path folder = std::filesystem::path(os::resolvePath("C:\\")) / "pdf";
        if (c.pdf) {
            std::filesystem::create_directories(folder);
            print::PrinterRoute route;
            route.kind = print::PrinterRoute::Kind::PdfFolder;
            route.pdfFolder = folder;
            print::setPrinterRoute(route);
        }
        choose(2);
        keys(typedDate(kVon) + typedDate(kVon));
        int pauses = 0;
        for (int i = 0; i < 3; ++i) {
            atWait([&] { ++pauses; });
            keys("\r");
        }
        DRBUCH();
        EXPECT_EQ(pauses, c.pauses);
        term::input().clear();
        if (c.pdf) {
            ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
            std::filesystem::remove_all(folder);
        }
        testing::routeTestPrinters(spool_, rec_);
    }
    // The PDF against the recording; the last page ends with the day's balance, the sum of the
    // entries added up here.
    const std::size_t lines = expectPdfShowsTheRecording([] {
        currency();
        vars::setPublic("cLPT", Value("LPTA"));
        choose(2);
        keys(typedDate(kVon) + typedDate(kVon));
        if (print::printerRoute().kind == print::PrinterRoute::Kind::Recording) keys("\r\r");
        DRBUCH();
    });
    EXPECT_GT(lines, 100u);
    char balance[32];
    std::snprintf(balance, sizeof balance, "%.2f", receipts);
    const auto texts = printedTexts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return allTrim(t) == balance; }),
              texts.end())
        << balance;
}

// A day-end record that another workstation holds is written only once its lock is had: the user
// is asked, not passed by.
TEST_F(CashBookListTest, DayEndRecordHeldElsewhereIsWaitedFor) {
    dayEnd(addDays(kVon, -1), 100.00);
    dayEnd(kVon, 7.00);
    entry(kVon, 50, 0);
    reindex();
    auto other = std::make_unique<testing::OtherProcess>(os::resolvePath("C:\\XOTR\\kbbetrag.dbf"),
                                                         os::lockmap::recordByte(2));
    ASSERT_TRUE(other->locked());
    std::vector<std::string> asked;
    setYesNoQuestion([&](const std::string& title, const std::string& text) {
        asked.push_back(title + "|" + text);
        other.reset();
        return true;
    });
    // Printed, so that no key waits in the queue while the lock is tried again and again.
    currency();
    choose(2);
    keys(typedDate(kVon) + typedDate(kVon));
    DRBUCH();
    EXPECT_EQ(term::input().size(), 0u);
    // The question names the day-end the clerk waits for.
    EXPECT_EQ(asked, (std::vector<std::string>{"Datensatz ist schon gesperrt|Der Tagesabschluss vom " + dtoc(kVon) +
                                               " wird an einem anderen Arbeitsplatz gehalten. Weitermachen?"
                                               " „Ja“ versucht es weiter, „Nein“ beendet das Programm."}));
    EXPECT_EQ(dayEnds().find(kVon)->second.first, 150.0);
}

// Two workstations: while the print waits at its first page pause, the other one books a late
// receipt of 50.00 for a day before the range through the entry program's writer, which moves
// every stored day-end from that day on. The print's own sums (1013.00 and 1015.00) no longer
// hold; it stores none of them: a day-end stored before keeps the figure its writer gave it, and
// a day without one gets none. The page says so: under the first day-end it noticed the change
// at, a line with the books' balance, and the next day-end is the books' (before, the page ended
// with 1015.00, a cash in hand 50.00 short, without a word). The next print lists and stores the
// true balances, computed here from the entries.
TEST_F(CashBookListTest, ALateReceiptBookedElsewhereWhileThePrintWaitsIsNeverOverwritten) {
    struct Case {
        const char* name;
        bool storedBefore;  // the range's day-ends stored by an earlier print
    };
    for (const Case c : {Case{"no day-ends in the range", false}, Case{"day-ends stored before", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const double opening = 1000.00, late = 50.00;
        dayEnd(addDays(kVon, -1), opening);
        // Thirteen receipts of 1.00 on the first day (a screen page holds twelve), two on the next.
        for (int i = 1; i <= 13; ++i) entry(kVon, 1, 0, "", "", "Spende", i);
        entry(addDays(kVon, 1), 1, 0, "", "", "Spende", 14);
        entry(addDays(kVon, 1), 1, 0, "", "", "Spende", 15);
        const double first = opening + 13, second = first + 2;
        if (c.storedBefore) {
            dayEnd(kVon, first);
            dayEnd(addDays(kVon, 1), second);
        }
        reindex();

        currency();
        screens_.clear();
        choose(1);
        keys(typedDate(kVon) + typedDate(addDays(kVon, 1)));
        atWait([] {
            // The other workstation (a thread with work areas of its own): the entry program's
            // write of a new entry, which moves the stored day-ends from its day on.
            std::thread([] {
                table::areas().select(1);
                DBAUFMACHEN("kbbuch", std::string_view("xkbbuch"));
                table::Table& entries = *table::areas().table(1);
                SATZAPPEND();
                const CashEntryChange change(entries);
                entries.put("DATUM", Value(addDays(kVon, -2)));
                entries.put("EINNEU", Value(50.0));
                entries.put("TX", Value("Nachbuchung"));
                entries.commit();
                change.done(entries);
                SATZENTSPERREN();
                table::areas().closeAll();
            }).join();
        });
        keys("\r");
        snapshotAtWait();
        keys("\r");
        DRBUCH();
        EXPECT_EQ(term::input().size(), 0u);
        ASSERT_EQ(screens_.size(), 1u);
        // The page: the first day as listed, the books' balance under it, the next day's from
        // the books.
        EXPECT_TRUE(shows(screens_[0], dayEndRow(first))) << screens_[0];
        EXPECT_TRUE(shows(screens_[0], bookedMeanwhileRow(first + late))) << screens_[0];
        EXPECT_TRUE(shows(screens_[0], dayEndRow(second + late))) << screens_[0];
        EXPECT_FALSE(shows(screens_[0], dayEndRow(second))) << screens_[0];
        auto ends = dayEnds();
        ASSERT_EQ(ends.count(addDays(kVon, -1)), 1u);
        EXPECT_DOUBLE_EQ(ends.find(addDays(kVon, -1))->second.first, opening + late);
        for (const auto& [day, right] : {std::pair{kVon, first + late}, std::pair{addDays(kVon, 1), second + late}}) {
            SCOPED_TRACE(dtoc(day));
            EXPECT_EQ(ends.count(day), c.storedBefore ? 1u : 0u);
            if (ends.count(day)) EXPECT_DOUBLE_EQ(ends.find(day)->second.first, right);
        }

        // The next print: the true balances on the page and stored.
        view(kVon, addDays(kVon, 1), 1);
        EXPECT_TRUE(shows(screens_[1], dayEndRow(first + late))) << screens_[1];
        EXPECT_TRUE(shows(screens_[1], dayEndRow(second + late))) << screens_[1];
        ends = dayEnds();
        ASSERT_EQ(ends.count(kVon), 1u);
        ASSERT_EQ(ends.count(addDays(kVon, 1)), 1u);
        EXPECT_DOUBLE_EQ(ends.find(kVon)->second.first, first + late);
        EXPECT_DOUBLE_EQ(ends.find(addDays(kVon, 1))->second.first, second + late);
    }
}

// How far the colleague's save of an entry goes before the test lets it on.
enum class Colleague {
    InMask,       // sits in the entry's mask (its record locked outside any step), nothing saved
    SavesWhole,   // stands inside its save's step (the entry written), then commits
    KilledInside  // stands inside its save's step (the entry written), then is killed there
};

// The colleague's entry (record 2, 1.10 on the first day) at another workstation (KASSE), as the
// entry program has it: locked, a new amount of 5.00 typed into its mask; then saved in the
// entry's write step (the record written, the day-ends from its day on moved). The colleague
// gives the test its sign where `how` says and waits there for the test.
void colleagueSaves(Colleague how) {
    table::areas().select(1);
    table::Table& t = areaTable(1, "KASSE");
    t.goTo(2);
    SATZSPERREN();
    const CashEntryChange change(t);
    t.put("EINNEU", Value(5.00));
    if (how == Colleague::InMask) table::killrun::Workstation::sign();
    auto step = exchange::beginDataStep("Kassenbucheintrag speichern");
    t.commit();
    if (how != Colleague::InMask) table::killrun::Workstation::sign();
    if (how == Colleague::KilledInside) table::killrun::killHere();
    change.done(t);
    step->commit();
    t.unlockAll();
}

// The list's range and the colleague's entry: 1000.00 closed the day before, 450.00 and the
// colleague's 1.10 on the first day, 20.00 on the next, a day-end stored two days on.
class CashBookBesideAColleagueTest : public CashBookListTest {
protected:
    static constexpr double kOpening = 1000.00;
    const Date before = addDays(kVon, -1), next = addDays(kVon, 1), later = addDays(kVon, 2);

    void SetUp() override {
        CashBookListTest::SetUp();
        notices.clear();
        pauses = 0;
        atFirstPause = nullptr;
        dayEnd(before, kOpening);
        entry(kVon, 450.00, 0, "", "", "Spende", 1);
        entry(kVon, 1.10, 0, "", "", "offen", 2);  // the entry the colleague sits in
        entry(next, 20.00, 0, "", "", "Spende", 3);
        dayEnd(later, kOpening + 471.10);
        reindex();
        currency();
        vars::setPublic("cLPT", Value("LPTA"));
        previousNotice_ = data::setStepWaitNotice([this](const std::string& text) {
            if (!text.empty()) notices.push_back(text);
        });
        opener_detail::setPauseObserver([this](std::int64_t) {
            ++pauses;
            if (pauses == 1 && atFirstPause) atFirstPause();
        });
    }
    void TearDown() override {
        endTheSave();
        opener_detail::setPauseObserver({});
        data::setStepWaitNotice(previousNotice_);
        CashBookListTest::TearDown();
    }
    // The colleague's workstation (KASSE), its tables open, standing where `how` says. A save
    // under way is let on at the first pause of the list's wait (or by endTheSave).
    void colleagueAt(Colleague how) {
        how_ = how;
        ended_ = false;
        desk_ = std::make_unique<table::killrun::Workstation>(
            [] {
                os::setComputerName(std::string("KASSE"));
                exchange::exchangeUi().notice = [](const std::string&) {};
                table::areas().select(1);
                DBAUFMACHEN("kbbuch", std::string_view("xkbbuch"));
            },
            std::vector<std::function<void()>>{[] { colleagueSaves(Colleague::InMask); },
                                                [] { colleagueSaves(Colleague::SavesWhole); },
                                                [] { colleagueSaves(Colleague::KilledInside); }});
        ASSERT_TRUE(desk_->opened());
        ASSERT_TRUE(desk_->start(std::size_t(how)));
        ASSERT_TRUE(desk_->reached());
        if (how != Colleague::InMask) atFirstPause = [this] { endTheSave(); };
    }
    // The colleague goes on and ends (once): its save stands, or it is killed inside it.
    void endTheSave() {
        if (ended_ || !desk_) return;
        ended_ = true;
        desk_->goOn();
        EXPECT_EQ(desk_->finish(), how_ != Colleague::KilledInside);
        desk_.reset();
    }
    // Lists (viewed or printed) the first day and the next; the page's text.
    std::string listBoth(bool printed) {
        std::string page;
        if (printed) {
            // This list's texts alone: the recording keeps those of the lists printed before.
            const std::size_t printedBefore = printedTexts().size();
            choose(2);
            keys(typedDate(kVon) + typedDate(next));
            DRBUCH();
            const auto texts = printedTexts();
            for (std::size_t i = printedBefore; i < texts.size(); ++i) page += texts[i] + "\n";
        } else {
            screens_.clear();
            view(kVon, next);
            for (const std::string& screen : screens_) page += screen;
        }
        EXPECT_EQ(term::input().size(), 0u);
        return page;
    }
    // The opening day-end and the live entries after it up to `day`.
    double held(const std::map<Date, double>& byDay, Date day) const {
        double sum = kOpening;
        for (const auto& [on, amount] : byDay)
            if (before < on && !(day < on)) sum += amount;
        return roundHalfAway(sum, 2);
    }
    // Every stored day-end against held().
    void expectDayEndsHold(const std::map<Date, double>& byDay) {
        for (const auto& [day, amounts] : dayEnds()) EXPECT_DOUBLE_EQ(amounts.first, held(byDay, day)) << dtoc(day);
    }

    std::vector<std::string> notices;
    int pauses = 0;
    std::function<void()> atFirstPause;

private:
    // A colleague killed leaves its pipe closed behind it.
    struct IgnorePipe {
        void (*was)(int) = ::signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { ::signal(SIGPIPE, was); }
    } ignorePipe_;
    data::StepWaitNotice previousNotice_;
    std::unique_ptr<table::killrun::Workstation> desk_;
    Colleague how_ = Colleague::InMask;
    bool ended_ = false;
};

// The list beside a colleague merely in an entry of its range: the colleague has booked nothing
// and the table holds what was saved, so the list waits for nothing (no notice, no pause), neither
// the screen nor the printed page says "Inzwischen gebucht!" or that a day-end was not stored, and
// the day-ends of the range are stored with the listed balances. When the colleague then saves a
// changed amount, every stored day-end from the entry's day on (the list's two and a later one)
// moves by the change exactly once. Afterwards each stored day-end is the opening day-end and the
// entries after it up to its day, as the entries that stand give it. (A real booking made while
// the list ran still gets its "Inzwischen gebucht!" line:
// ALateReceiptBookedElsewhereWhileThePrintWaitsIsNeverOverwritten.)
TEST_F(CashBookBesideAColleagueTest, AnEntryMerelyOpenElsewhereIsNoBooking) {
    for (const bool printed : {false, true}) {
        SCOPED_TRACE(printed ? "gedruckt" : "angezeigt");
        TearDown();
        SetUp();
        const auto standing = testing::cashEntriesByDay();
        const double first = held(standing, kVon), second = held(standing, next);
        colleagueAt(Colleague::InMask);
        const std::string page = listBoth(printed);
        if (!printed) {
            EXPECT_TRUE(shows(page, dayEndRow(first))) << page;
            EXPECT_TRUE(shows(page, dayEndRow(second))) << page;
        }
        // The amount typed in the mask is no part of the books yet.
        EXPECT_NE(page.find(str(first, 9, 2)), std::string::npos) << page;
        EXPECT_NE(page.find(str(second, 9, 2)), std::string::npos) << page;
        EXPECT_EQ(page.find("Inzwischen gebucht!"), std::string::npos) << page;
        EXPECT_EQ(page.find("nicht gespeichert"), std::string::npos) << page;
        EXPECT_EQ(pauses, 0);
        EXPECT_TRUE(notices.empty()) << notices.front();
        auto ends = dayEnds();
        ASSERT_EQ(ends.count(kVon), 1u);
        ASSERT_EQ(ends.count(next), 1u);
        EXPECT_DOUBLE_EQ(ends.find(kVon)->second.first, first);
        EXPECT_DOUBLE_EQ(ends.find(next)->second.first, second);

        // The colleague's save ends.
        endTheSave();
        const auto after = testing::cashEntriesByDay();
        EXPECT_DOUBLE_EQ(after.at(kVon), 455.00);
        EXPECT_EQ(dayEnds().size(), 4u);
        expectDayEndsHold(after);
    }
}

// The list printed (and viewed) while the colleague's save is under way: its step has written the
// entry's 5.00 over the 1.10 and not yet moved the day-ends. The list waits for that save, its
// notice naming the colleague's workstation, and the colleague's save then ends at the list's
// first pause: saved whole, or killed inside its step (taken back when the list looks again, the
// 1.10 standing). The list goes on with what was committed: every balance on the page, and every
// day-end it stores, is the opening day-end and the entries that stand once the save has ended,
// summed here; no "Inzwischen gebucht!", nothing left unstored. (Before, the list printed the
// save's 5.00 whether or not it stood.) A save that stays under way past the list's bound ends the
// list before its first figure: under the list's title, date and range it says so and where,
// nothing is printed or stored.
TEST_F(CashBookBesideAColleagueTest, AListBesideAnEntrySaveUnderWayShowsWhatWasCommitted) {
    struct Case {
        const char* name;
        Colleague how;
        bool printed;
    };
    for (const Case& c : {Case{"gespeichert, angezeigt", Colleague::SavesWhole, false},
                          Case{"gespeichert, gedruckt", Colleague::SavesWhole, true},
                          Case{"abgebrochen, angezeigt", Colleague::KilledInside, false},
                          Case{"abgebrochen, gedruckt", Colleague::KilledInside, true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        colleagueAt(c.how);
        const std::string page = listBoth(c.printed);
        endTheSave();  // (where the list did not wait, after it)
        const auto standing = testing::cashEntriesByDay();
        EXPECT_DOUBLE_EQ(standing.at(kVon), c.how == Colleague::SavesWhole ? 455.00 : 451.10);
        EXPECT_GT(pauses, 0);
        EXPECT_FALSE(notices.empty());
        if (!notices.empty()) {
            EXPECT_EQ(notices.front().find("Bitte warten: Das Kassenbuch wird an Arbeitsplatz KASSE"), 0u) << notices.front();
        }
        for (const Date day : {kVon, next})
            EXPECT_NE(page.find(str(held(standing, day), 9, 2)), std::string::npos) << dtoc(day) << "\n" << page;
        const double other = c.how == Colleague::SavesWhole ? 451.10 : 455.00;
        EXPECT_EQ(page.find(str(kOpening + other, 9, 2)), std::string::npos) << page;
        EXPECT_EQ(page.find("Inzwischen gebucht!"), std::string::npos) << page;
        EXPECT_EQ(page.find("nicht gespeichert"), std::string::npos) << page;
        EXPECT_EQ(page.find("abgebrochen"), std::string::npos) << page;
        EXPECT_EQ(dayEnds().size(), 4u);
        expectDayEndsHold(standing);
    }

    // The save stays under way: the list's bound passes before its first figure.
    SCOPED_TRACE("bleibt offen");
    TearDown();
    SetUp();
    const auto stored = dayEnds();
    colleagueAt(Colleague::SavesWhole);
    atFirstPause = nullptr;
    screens_.clear();
    choose(1);
    keys(typedDate(kVon) + typedDate(next));
    snapshotAtWait();  // the end of the list
    keys("\r");
    DRBUCH();
    EXPECT_EQ(term::input().size(), 0u);
    ASSERT_EQ(screens_.size(), 1u);
    // Under the list's own title, date and range: why it ends there, and where.
    EXPECT_TRUE(shows(screens_[0], "Kassenbuch vom " + dtoc(kVon) + " bis " + dtoc(next))) << screens_[0];
    EXPECT_TRUE(shows(screens_[0], dtoc(today()))) << screens_[0];
    EXPECT_TRUE(shows(screens_[0], "Liste hier abgebrochen: das Kassenbuch wird gerade gespeichert")) << screens_[0];
    EXPECT_TRUE(shows(screens_[0], "KASSE")) << screens_[0];
    EXPECT_FALSE(shows(screens_[0], "Übertrag")) << screens_[0];
    for (const std::string& screen : screens_) {
        EXPECT_FALSE(shows(screen, "Endsumme")) << screen;
        EXPECT_FALSE(shows(screen, "1455.00")) << screen;
        EXPECT_FALSE(shows(screen, "1451.10")) << screen;
    }
    EXPECT_EQ(dayEnds(), stored);
}

// The monthly summaries, per booking text and per order number, read the month as committed
// too, and store nothing: beside the colleague's save under way they do not wait for it, and the
// closing balance is the opening typed and the month's entries as they stood before the save
// (summed here before it began), whether the save then stands or is killed inside its step.
TEST_F(CashBookBesideAColleagueTest, TheMonthlySummariesShowWhatWasCommitted) {
    struct Case {
        const char* name;
        void (*list)();
        Colleague how;
    };
    for (const Case& c : {Case{"nach Gruppen, gespeichert", DRBUCHSU, Colleague::SavesWhole},
                          Case{"nach Gruppen, abgebrochen", DRBUCHSU, Colleague::KilledInside},
                          Case{"nach Auftr-Nr, gespeichert", DRBUCHAU, Colleague::SavesWhole},
                          Case{"nach Auftr-Nr, abgebrochen", DRBUCHAU, Colleague::KilledInside}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto committed = testing::cashEntriesByDay();  // before the colleague's save
        colleagueAt(c.how);
        screens_.clear();
        currency();
        viewTyped(c.list, "3\r26100\r");  // March 2026, an opening of 100.00
        endTheSave();  // after the list, which did not wait
        EXPECT_EQ(pauses, 0);
        EXPECT_TRUE(notices.empty());
        double closing = 100.00;
        for (const auto& [day, amount] : committed)
            if (month(day) == 3 && year(day) == 2026) closing += amount;
        ASSERT_EQ(screens_.size(), 1u);
        EXPECT_TRUE(shows(screens_[0], cellsAt({{15, "Endbestand / EUR"}, {59, str(closing, 9, 2)}}))) << screens_[0];
    }
}

// ---- monthly summaries ------------------------------------------------------------------------

class CashBookSummaryTest : public CashBookListTest {
protected:
    void SetUp() override {
        CashBookListTest::SetUp();
        append("kbtext", {{"TXNR", Value("12")}, {"TX", Value("Barverkauf")}});
        append("kbtext", {{"TXNR", Value("15")}, {"TX", Value("Porto")}});
        const Date march = makeDate(2026, 3, 2);
        entry(march, 30, 0, "  1002", "12");
        entry(addDays(march, 3), 20, 0, "  1001", "12");
        entry(addDays(march, 4), 0, 30, "  1001", "15");
        entry(addDays(march, 5), 0, 0, "  1003", "17");
        entry(makeDate(2026, 2, 27), 1000, 0, "  1001", "12");
        entry(makeDate(2025, 3, 10), 0, 1000, "  1001", "15");
        reindex();
    }
    void summary(void (*list)(), const std::string& typed) {
        currency();
        viewTyped(list, typed);
    }
    static std::string groupRow(const char* tx, const std::string& text, double in, double out) {
        return cellsAt({{10, tx}, {15, text}, {50, str(in, 8, 2)}, {60, str(out, 8, 2)}});
    }
};

TEST_F(CashBookSummaryTest, PerBookingTextWithTotalsAndClosingBalance) {
    summary(DRBUCHSU, "3\r26100\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 3), cellsAt({{10, "Tx"}, {15, "Bezeichnung"}, {49, "Einn./EUR"}, {60, "Ausg./EUR"}, {70, " 3"},
                                    {72, "/"}, {73, "26"}}));
    EXPECT_EQ(rowOf(s, 5), cellsAt({{15, "Anfangsbestand / EUR"}, {50, "  100.00"}}));
    EXPECT_EQ(rowOf(s, 6), groupRow("12", "Barverkauf", 50, 0));
    EXPECT_EQ(rowOf(s, 7), groupRow("15", "Porto", 0, 30));
    EXPECT_EQ(rowOf(s, 8), groupRow("17", " ", 0, 0));
    EXPECT_EQ(rowOf(s, 10), cellsAt({{49, "   150.00"}, {59, "    30.00"}}));
    EXPECT_EQ(rowOf(s, 12), cellsAt({{15, "Endbestand / EUR"}, {59, "   120.00"}}));
    EXPECT_TRUE(shows(s, "Weiter mit ENTER..."));
}

TEST_F(CashBookSummaryTest, PerOrderNumberAndAMonthWithoutEntries) {
    summary(DRBUCHAU, "3\r26100\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 6), cellsAt({{15, "Auftrags-Nr   1001"}, {50, "   20.00"}, {60, "   30.00"}}));
    EXPECT_EQ(rowOf(s, 7), cellsAt({{15, "Auftrags-Nr   1002"}, {50, "   30.00"}, {60, "    0.00"}}));
    EXPECT_EQ(rowOf(s, 8), cellsAt({{15, "Auftrags-Nr   1003"}, {50, "    0.00"}, {60, "    0.00"}}));
    EXPECT_EQ(rowOf(s, 12), cellsAt({{15, "Endbestand / EUR"}, {59, "   120.00"}}));

    // A month without entries: the initial group with zero sums, the opening balance kept.
    summary(DRBUCHAU, "4\r2650\r");
    EXPECT_EQ(rowOf(screens_[0], 6), cellsAt({{15, "Auftrags-Nr"}, {50, "    0.00"}, {60, "    0.00"}}));
    EXPECT_EQ(rowOf(screens_[0], 8), cellsAt({{49, "    50.00"}, {59, "     0.00"}}));
    EXPECT_EQ(rowOf(screens_[0], 10), cellsAt({{15, "Endbestand / EUR"}, {59, "    50.00"}}));
}

// Entries typed before the order number was kept in its key form: "1001" from the left, "001001"
// zero-filled and "  1001" are one order, one group with their sums; free text stays a group of
// its own.
TEST_F(CashBookSummaryTest, AnOrderTypedInAnyFormIsOneGroup) {
    const Date april = makeDate(2026, 4, 2);
    entry(april, 10, 0, "1001  ");
    entry(april, 20, 0, "  1002");
    entry(addDays(april, 1), 5, 0, "001001");
    entry(addDays(april, 2), 0, 2.5, "  1001");
    entry(addDays(april, 2), 7, 0, "K-12");
    reindex();
    summary(DRBUCHAU, "4\r26100\r");
    const std::string& s = screens_[0];
    EXPECT_EQ(rowOf(s, 6), cellsAt({{15, "Auftrags-Nr   1001"}, {50, str(10 + 5, 8, 2)}, {60, "    2.50"}}));
    EXPECT_EQ(rowOf(s, 7), cellsAt({{15, "Auftrags-Nr   1002"}, {50, "   20.00"}, {60, "    0.00"}}));
    EXPECT_EQ(rowOf(s, 8), cellsAt({{15, "Auftrags-Nr K-12"}, {50, "    7.00"}, {60, "    0.00"}}));
    EXPECT_FALSE(shows(s, "001001"));
}

// A printed month longer than a sheet goes on on the next one under the heading again.
TEST_F(CashBookSummaryTest, LongPrintedMonthRepeatsTheHeading) {
    for (int i = 1; i <= 60; ++i) entry(makeDate(2026, 4, 1), 1, 0, str(2000 + i, 6, 0).c_str());
    reindex();
    currency();
    choose(2);
    keys("4\r2600\r");
    DRBUCHAU();
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto pages = pagesOf(jobs[0]);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_GT(pages[1].size(), 5u);
    EXPECT_EQ(rTrim(pages[0][51]), cellsAt({{15, "Auftrags-Nr   2046"}, {50, "    1.00"}, {60, "    0.00"}}));
    EXPECT_EQ(rTrim(pages[1][3]), cellsAt({{10, "Tx"}, {15, "Bezeichnung"}, {49, "Einn./EUR"}, {60, "Ausg./EUR"},
                                           {70, " 4"}, {72, "/"}, {73, "26"}}));
    EXPECT_EQ(rTrim(pages[1][5]), cellsAt({{15, "Auftrags-Nr   2047"}, {50, "    1.00"}, {60, "    0.00"}}));
}

}  // namespace
}  // namespace qvrx
