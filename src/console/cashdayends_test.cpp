// The stored day-ends of the cash book follow every program that writes the entries: an entry
// created, changed or deleted in a closed day moves every day-end from its day on; an entry
// discarded with "a" never stands as a live one; the deletion of old entries deletes only what a
// day-end holds, storing the last day's day-end first (today is 14.03.2024, EUR leads, 1.95583 DM
// to the EUR).
#include "console/cashdayends.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/cashbook.h"
#include "console/cashdayends_testhelper.h"
#include "console/console_testhelper.h"
#include "data/committedread.h"
#include "data/stepwait.h"
#include "data/opener.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/faults.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::fn;

constexpr int kCtrlY = 25;  // empties the entry field from the cursor on
constexpr double kFactor = 1.95583;

Date d(int day, int month = 3, int year = 2024) { return makeDate(year, month, day); }

class CashDayEndTest : public consoletest::MaintenanceFixture {
protected:
    static void run(void (*program)()) {
        EUROV();
        program();
    }
    void addEntry(Date datum, double einneu, double ausgeu = 0, double beleg = 0) {
        addIndexed("KBBUCH", "xkbbuch",
            {{"DATUM", Value(datum)},
             {"EINNEU", Value(einneu)},
             {"EINN", Value(roundHalfAway(einneu * kFactor, 2))},
             {"AUSGEU", Value(ausgeu)},
             {"AUSG", Value(roundHalfAway(ausgeu * kFactor, 2))},
             {"BELEG", Value(beleg)}});
    }
    void addDayEnd(Date datum, double betrageu) {
        addIndexed("KBBETRAG", "xkbbetr",
            {{"DATUM", Value(datum)}, {"BETRAGEU", Value(betrageu)}, {"BETRAG", Value(roundHalfAway(betrageu * kFactor, 2))}});
    }
    // The live day-ends: date, EUR and DM.
    std::map<Date, std::pair<double, double>> dayEnds() {
        std::map<Date, std::pair<double, double>> out;
        table::Table& t = open("KBBETRAG");
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted()) out[t.get("DATUM").date()] = {t.get("BETRAGEU").num(), t.get("BETRAG").num()};
        closeTables();
        return out;
    }
    static std::pair<double, double> both(double eur) { return {eur, roundHalfAway(eur * kFactor, 2)}; }
    // The receipt numbers of the live entries, physical order.
    std::vector<int> liveEntries() {
        std::vector<int> out;
        table::Table& t = open("KBBUCH");
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted()) out.push_back(int(t.get("BELEG").num()));
        closeTables();
        return out;
    }
    static void leaveDriver() {
        key(fn(10));
        type("!");
    }
    // 10.03. closed at 500.00, 12.03. at 611.00 with a receipt of 111.00 on 11.03.
    void closedTenthAndTwelfth() {
        addDayEnd(d(10), 500.00);
        addEntry(d(11), 111.00, 0, 1);
        addDayEnd(d(12), 611.00);
    }
    // The entry program's input: a receipt of 50.00 typed into the closed 10.03., its amount
    // changed to 20.00, the entry deleted.
    static void typeAReceiptIntoTheTenth() {
        type("1");
        type("10.03.2024");
        type("50\r\r\r\r\r\r\r\r");
        type("j");
    }
    static void changeItsAmountTo20() {
        type("2");
        type("10.03.2024");
        type("j");
        key(kCtrlY);
        type("20\r");
        key(kCtrlY);
        type("\r\r\r\r\r\r\r");
        type("j");
    }
    static void deleteTheEntry() {
        type("L");
        type("10.03.2024");
        type("j");
    }
};

// 10.03. closed at 500.00, 12.03. at 611.00 with a receipt of 111.00 on 11.03.: a receipt of 50.00
// typed into the closed 10.03. moves both (the later one to 661.00); changing it to 20.00 and
// deleting it move them again; an entry typed and discarded changes nothing and never stands as
// a live entry while the program goes on.
TEST_F(CashDayEndTest, EveryWriterOfTheEntriesMovesTheLaterDayEnds) {
    closedTenthAndTwelfth();
    struct Case {
        const char* name;
        std::function<void()> input;
        double change;  // what 10.03. holds more than at first
    };
    std::vector<std::string> undatedSeen;
    const std::vector<Case> cases = {
        {"a receipt typed into a closed day",
         typeAReceiptIntoTheTenth,
         50.00},
        {"its amount changed",
         changeItsAmountTo20,
         20.00},
        {"an entry typed and discarded",
         [this, &undatedSeen] {
             type("1");
             type("10.03.2024");
             type("70\r\r\r\r\r\r\r\r");
             type("a");
             // What another workstation sees at the next date prompt.
             then([this, &undatedSeen] {
                 table::Table& t = open("KBBUCH");
                 for (t.goTop(); !t.eof(); t.skip())
                     if (!t.deleted() && t.get("DATUM").date().empty()) undatedSeen.push_back("live undated entry");
                 closeTables();
             });
         },
         20.00},
        {"the entry deleted",
         deleteTheEntry,
         0.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.input();
        leaveDriver();
        run(PRBUCH);
        EXPECT_EQ(term::input().size(), 0u);
        const auto ends = dayEnds();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends.at(d(10)), both(500.00 + c.change));
        EXPECT_EQ(ends.at(d(12)), both(500.00 + 111.00 + c.change));
    }
    EXPECT_TRUE(undatedSeen.empty());
}

// An entry of 50.00 in the closed 10.03. deleted while another workstation holds it: the lock
// question stands, and meanwhile the other workstation changes its amount to 20.00 or deletes it
// (moving the day-ends by what it changed) and lets go. The deletion moves the day-ends by the entry
// as it stands once its lock is had: by 20.00, or not at all for an entry deleted already (said).
TEST_F(CashDayEndTest, ADeletionMovesTheDayEndsByTheEntryAsItStandsOnceItsLockIsHad) {
    struct Case {
        const char* name;
        bool deletesIt;  // the other workstation deletes the entry, else changes it to 20.00
        bool told;       // the clerk reads that the entry is gone
    };
    const Case cases[] = {
        {"its amount changed to 20.00 meanwhile", false, false},
        {"deleted meanwhile", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            for (const char* name : {"KBBUCH", "KBBETRAG"}) {
                table::Table& t = open(name);
                for (t.goTop(); !t.eof(); t.skip()) {
                    t.lock(t.recNo());
                    t.deleteRecord();
                    t.commit();
                }
                closeTables();
            }
        }
        addDayEnd(d(10), 550.00);
        addEntry(d(10), 50.00, 0, 7);
        addEntry(d(11), 111.00, 0, 1);
        addDayEnd(d(12), 661.00);
        const auto path = table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf");
        std::uint32_t entry = 0;
        {
            table::Table& t = open("KBBUCH");
            for (t.goTop(); !t.eof(); t.skip())
                if (!t.deleted() && t.get("BELEG").num() == 7) entry = t.recNo();
            closeTables();
        }
        ASSERT_NE(entry, 0u);
        // The other workstation: a handle of its own, the entry held while the clerk answers.
        auto other = table::Table::open(path, table::OpenMode::Shared);
        ASSERT_TRUE(other->addLock(entry));
        int questions = 0;
        const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
            if (++questions > 1) return false;
            other->goTo(entry);
            const double moved = c.deletesIt ? -50.00 : -30.00;
            if (c.deletesIt) {
                other->deleteRecord();
            } else {
                other->put("EINNEU", Value(20.00));
                other->put("EINN", Value(roundHalfAway(20.00 * kFactor, 2)));
            }
            other->commit();
            // Its day-ends moved with it, as its save moves them.
            table::Table& ends = open("KBBETRAG");
            for (ends.goTop(); !ends.eof(); ends.skip()) {
                if (ends.deleted()) continue;
                ends.lock(ends.recNo());
                const double eur = ends.get("BETRAGEU").num() + moved;
                ends.put("BETRAGEU", Value(eur));
                ends.put("BETRAG", Value(roundHalfAway(eur * kFactor, 2)));
                ends.commit();
            }
            closeTables();
            other->unlockAll();
            // Typed once the lock's pauses are over (a key would end a pause and be taken there).
            if (c.told) type("\r");  // the message
            leaveDriver();
            return true;  // tried again: the entry is free now
        });
        std::vector<std::string> boxes;
        const term::BoxWatcher watcher = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
        type("L");
        type("10.03.2024");
        type("j");
        run(PRBUCH);
        term::setBoxWatcher(watcher);
        setYesNoQuestion(previous);
        other->close();
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(term::input().size(), 0u);
        const auto ends = dayEnds();
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends.at(d(10)), both(500.00));
        EXPECT_EQ(ends.at(d(12)), both(611.00));
        EXPECT_EQ(liveEntries(), std::vector<int>{1});
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u);
        if (c.told) EXPECT_NE(boxes[0].find("inzwischen an einem anderen Arbeitsplatz gelöscht"), std::string::npos);
    }
}

// The same entry typed, changed and deleted, each killed before a sample of its engine and file
// steps (the one kill harness; QVRX_KILL_ALL=1 walks every step): after the next opening the
// entry and the day-ends it moves stand as before or as written whole, and every day-end holds
// the live entries up to its day (counted here from the entries that stand).
TEST_F(CashDayEndTest, AnEntryKilledAtAnyStepLeavesTheDayEndsHoldingTheEntriesThatStand) {
    namespace killrun = table::killrun;
    namespace fs = std::filesystem;
    closedTenthAndTwelfth();
    struct Case {
        const char* name;
        std::function<void()> input;
    };
    const std::vector<Case> cases = {
        {"a receipt typed into a closed day",
         typeAReceiptIntoTheTenth},
        {"its amount changed",
         changeItsAmountTo20},
        {"the entry deleted",
         deleteTheEntry},
    };
    // The live entries (day, receipt, payment) and the day-ends.
    const auto state = [this] {
        std::vector<std::string> out;
        table::Table& t = open("KBBUCH");
        for (t.goTop(); !t.eof(); t.skip())
            if (!t.deleted())
                out.push_back(dtoc(t.get("DATUM").date()) + " " + str(t.get("EINNEU").numOr(0), 8, 2) + " " +
                              str(t.get("AUSGEU").numOr(0), 8, 2));
        closeTables();
        for (const auto& [day, amounts] : dayEnds())
            out.push_back("Abschluss " + dtoc(day) + " " + str(amounts.first, 8, 2) + " " + str(amounts.second, 8, 2));
        return out;
    };
    // Each day-end is the 500.00 the first one held before any entry and what the live entries
    // up to its day brought (none is older than 10.03.); no entry stands without a date.
    const auto dayEndsHoldTheEntries = [this] {
        const std::map<Date, double> brought = testing::cashEntriesByDay();
        EXPECT_FALSE(brought.count(Date{}));
        for (const auto& [day, amounts] : dayEnds()) {
            double held = 500.00;
            for (const auto& [entryDay, amount] : brought)
                if (!(day < entryDay)) held += amount;
            EXPECT_EQ(amounts, both(held)) << dtoc(day);
        }
    };
    const fs::path begun = driveC() / "BEGONNEN", done = driveC() / "GANZ";
    const auto copy = [](const fs::path& from, const fs::path& to) {
        table::areas().closeAll();
        term::input().clear();
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy(xotr(), begun);
        const auto never = state();
        const auto act = [&c] {
            c.input();
            leaveDriver();
            run(PRBUCH);
        };
        const long total = killrun::stepsOf(killrun::Steps::Both, act);
        ASSERT_GT(total, 0);
        const auto whole = state();
        ASSERT_NE(whole, never);
        dayEndsHoldTheEntries();
        copy(xotr(), done);
        for (int n : killrun::stepsToTry(int(total), std::max(1, int(total) / 6), 2, c.name)) {
            SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
            copy(begun, xotr());
            ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Both, act));
            const auto now = state();
            table::WriteStep::takenBack();  // the notice the next save shows once
            EXPECT_TRUE(now == never || now == whole) << ::testing::PrintToString(now);
            dayEndsHoldTheEntries();
        }
        // The next case goes on from this one written whole.
        copy(done, xotr());
    }
}

namespace race {

namespace killrun = table::killrun;

// Desk A's sign that it stands where the race is decided: its save has listed the day-ends from
// 10.03. on and holds 10.03. (record 1) or waits for it, and has not locked 11.03. (record 2).
bool signGiven = false;
void signOnce() {
    if (signGiven) return;
    signGiven = true;
    killrun::Workstation::sign();
}
// Before each write of the table engine: A's day-end table holds 10.03. and not 11.03.
void atTheTenthsWrite(const char*) {
    for (int area = 1; area <= table::kMaxAreas; ++area) {
        const table::Table* t = table::areas().table(area);
        if (t && lower(t->path().stem().string()) == "kbbetrag") {
            if (t->isLocked(1) && !t->isLocked(2)) signOnce();
            return;
        }
    }
}

// Desk B's list: the balance of 12.03. it listed, and whether a wait of its own began.
double listed = 0;
bool waited = false;

}  // namespace race

// Desk A books on 10.03. in "6.1" (a receipt of 50.00 typed, a receipt's 50.00 changed to 20.00, a
// receipt of 50.00 deleted) while desk B's cash-book list stores the day-end of 12.03.: B has
// listed 12.03. (from the day-end of 11.03. and the entry of 12.03.) before A's save began, and
// stores it exactly when A's save has listed the day-ends from 10.03. on and not yet locked 11.03.:
// with desk C sitting in 10.03. in "6.3" (A's save waits for it), and without C (A stopped by the
// engine's step hook before it writes 10.03.). B's store finds nothing held and stores 12.03.;
// A's save, once it goes on, moves it as well. Every stored day-end is 500.00 and the entries that
// stand from 10.03. up to its day, as summed here: when B has stored and after A's save. B waits
// for nothing and stores, A's save stands (nothing given up).
TEST_F(CashDayEndTest, ADayEndTheListStoresWhileAnEntrySaveMovesTheDayEndsHoldsTheEntry) {
    namespace killrun = table::killrun;
    struct Case {
        const char* name;
        double before;  // the receipt on 10.03. before A's save (0: none)
        void (*input)();
    };
    const Case cases[] = {
        {"a receipt typed into a closed day", 0.00, typeAReceiptIntoTheTenth},
        {"its amount changed", 50.00, changeItsAmountTo20},
        {"the entry deleted", 50.00, deleteTheEntry},
    };
    // Each day-end against 500.00 and the live entries from 10.03. up to its day.
    const auto dayEndsHold = [this](const std::map<Date, double>& entries, const char* when) {
        SCOPED_TRACE(when);
        const auto ends = dayEnds();
        EXPECT_EQ(ends.size(), 3u);
        for (const auto& [day, amounts] : ends) {
            double held = 500.00;
            for (const auto& [on, amount] : entries)
                if (!(on < d(10)) && !(day < on)) held += amount;
            EXPECT_EQ(amounts, both(roundHalfAway(held, 2))) << dtoc(day);
        }
    };
    for (const bool deskC : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (deskC ? ", C in 10.03." : ", without C"));
            TearDown();
            SetUp();
            addDayEnd(d(10), 500.00 + c.before);
            addDayEnd(d(11), 611.00 + c.before);
            if (c.before != 0) addEntry(d(10), c.before, 0, 9);
            addEntry(d(11), 111.00, 0, 1);
            addEntry(d(12), 20.00, 0, 2);
            const auto before = testing::cashEntriesByDay();

            // C: "6.3", the day-end of 10.03. opened for a change; it stands in the amount field
            // (the record locked) until the test lets it go on, then stores it as it stands.
            std::unique_ptr<killrun::Workstation> deskAtTheTenth;
            if (deskC) {
                deskAtTheTenth = std::make_unique<killrun::Workstation>([] {}, std::vector<std::function<void()>>{[] {
                    type("2");
                    type("10.03.2024");
                    type("j");
                    then([] { killrun::Workstation::sign(); });
                    type("\r\r");
                    type("j");
                    leaveDriver();
                    run(PRBETR);
                    table::areas().closeAll();
                }});
                ASSERT_TRUE(deskAtTheTenth->opened());
                ASSERT_TRUE(deskAtTheTenth->start(0));
                ASSERT_TRUE(deskAtTheTenth->reached());
            }
            // B: the list's reading of 12.03. and, later, its store of that day.
            killrun::Workstation list(
                [] {
                    race::waited = false;
                    data::setStepWaitNotice([](const std::string& text) { race::waited = race::waited || !text.empty(); });
                    EUROV();
                    table::areas().select(1);
                    DBAUFMACHEN("kbbuch", std::string_view("xkbbuch"));
                    table::areas().select(3);
                    DBAUFMACHEN("kbbetrag", std::string_view("xkbbetr"));
                },
                {[] {
                     const std::optional<double> counted =
                         countedCashBalance(*table::areas().table(3), *table::areas().table(1), d(12));
                     if (!counted) throw std::runtime_error("kein Tagesabschluss vor dem 12.03.");
                     race::listed = *counted;
                 },
                 [] {
                     table::areas().select(3);
                     const ListedDayEnd stored = storeListedCashDayEnd(*table::areas().table(1), d(12), race::listed);
                     if (stored != ListedDayEnd::Stored) throw std::runtime_error("12.03. nicht gespeichert");
                     if (race::waited) throw std::runtime_error("die Liste hat gewartet");
                 }});
            ASSERT_TRUE(list.opened());
            ASSERT_TRUE(list.run(0));
            // A: "6.1", its save stopped where the race is decided.
            killrun::Workstation entry([] {}, std::vector<std::function<void()>>{[&c] {
                race::signGiven = false;
                bool gaveUp = false;
                data::setGaveUpTeller([&gaveUp](const std::string&) { gaveUp = true; });
                data::setStepWaitNotice([](const std::string& text) {
                    if (!text.empty()) race::signOnce();
                });
                table::faults::setStepHook(&race::atTheTenthsWrite);
                c.input();
                leaveDriver();
                run(PRBUCH);
                table::faults::setStepHook(nullptr);
                table::areas().closeAll();
                if (!race::signGiven) throw std::runtime_error("kein Halt zwischen Auflistung und Sperre");
                if (gaveUp) throw std::runtime_error("Eintrag nicht gespeichert");
            }});
            ASSERT_TRUE(entry.opened());
            ASSERT_TRUE(entry.start(0));
            ASSERT_TRUE(entry.reached());

            ASSERT_TRUE(list.run(1));
            dayEndsHold(before, "B stored, A's save under way");
            if (deskC) {
                deskAtTheTenth->goOn();
                ASSERT_TRUE(deskAtTheTenth->finish());
            }
            entry.goOn();
            ASSERT_TRUE(entry.finish());
            const auto after = testing::cashEntriesByDay();
            ASSERT_NE(after, before);
            dayEndsHold(after, "after A's save");
        }
    }
}

// The day-end of 10.03. holds the entries up to its day; the days 11.03. and 12.03. that no
// day-end holds get theirs first, from 10.03. and the entries since, and only then go.
TEST_F(CashDayEndTest, OldEntriesGoOnlyWithADayEndThatHoldsThem) {
    addEntry(d(9), 10.00, 0, 1);
    addDayEnd(d(10), 300.00);
    addEntry(d(11), 25.00, 0, 2);
    addEntry(d(12), 0, 5.00, 3);
    addEntry(Date{}, 0, 0, 4);
    addEntry(d(14), 7.00, 0, 5);
    std::vector<std::string> message;
    type("13.03.2024");
    type("j");
    type("j");
    keepRow(5, message);
    type("\r");
    run(LOEBUCH);
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(liveEntries(), std::vector<int>{5});
    // 09.03. lies before every day-end: 10.03. holds it.
    auto ends = dayEnds();
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends.at(d(10)), both(300.00));
    EXPECT_EQ(ends.at(d(11)), both(300.00 + 25.00));
    EXPECT_EQ(ends.at(d(12)), both(300.00 + 25.00 - 5.00));
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(trim(cut(message[0], 5, 40)), "4 Einträge gelöscht.");
}

TEST_F(CashDayEndTest, WithoutADayEndOnlyTheUndatedEntriesGo) {
    addEntry(d(9), 10.00, 0, 1);
    addEntry(Date{}, 0, 0, 2);
    addEntry(d(14), 7.00, 0, 3);
    std::vector<std::string> message, note;
    type("13.03.2024");
    type("j");
    type("j");
    keepRow(5, message);
    keepRow(7, note);
    type("\r");
    run(LOEBUCH);
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(liveEntries(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(dayEnds().empty());
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(trim(cut(message[0], 5, 40)), "1 Eintrag gelöscht.");
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(trim(cut(note[0], 5, 74)), "1 Eintrag bleibt: in keinem Tagesabschluss - erst drucken.");
}

// The rule itself on the tables: the balance at the end of a day, and a figure no column holds
// removes that day's record instead of stopping with a width error.
TEST_F(CashDayEndTest, BalanceThroughADayAndAFigureNoColumnHolds) {
    addDayEnd(d(10), 100.00);
    addEntry(d(11), 5.00);
    addEntry(d(12), 0, 2.50);
    addDayEnd(d(12), 102.50);
    EUROV();
    table::areas().select(1);
    DBAUFMACHEN("kbbetrag", std::string_view("xkbbetr"));
    table::areas().select(2);
    DBAUFMACHEN("kbbuch", std::string_view("xkbbuch"));
    table::Table& balances = *table::areas().table(1);
    table::Table& entries = *table::areas().table(2);
    EXPECT_FALSE(cashBalanceThrough(balances, entries, d(9)).has_value());
    EXPECT_DOUBLE_EQ(*cashBalanceThrough(balances, entries, d(10)), 100.00);
    EXPECT_DOUBLE_EQ(*cashBalanceThrough(balances, entries, d(11)), 105.00);
    EXPECT_DOUBLE_EQ(*cashBalanceThrough(balances, entries, d(13)), 102.50);
    table::areas().select(1);
    // 51,200,000.00 EUR are more than 99,999,999.99 DM.
    EXPECT_FALSE(storeCashDayEnd(d(12), 51200000.00));
    EXPECT_TRUE(storeCashDayEnd(d(11), 51000000.00));
    table::areas().closeAll();
    const auto ends = dayEnds();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends.count(d(12)), 0u);
    EXPECT_EQ(ends.at(d(11)), both(51000000.00));
}

// A print that lists its days forward asks for the day-end between each two days it lists from
// one walk of the day-ends (CashDayEndsAhead): each answer is cashDayEndBetween's, for days going
// forward, over a day with two day-ends, past a deleted one, after the last one, and for days
// before those the walk has passed (placed again).
TEST_F(CashDayEndTest, TheDayEndsBetweenTheListedDaysInOneWalkAnswerAsTheSearchForEachDay) {
    addDayEnd(d(10), 100.00);
    addDayEnd(d(12), 102.50);
    addDayEnd(d(12), 104.00);
    addDayEnd(d(13), 300.00);
    addDayEnd(d(15), 200.00);
    {
        table::Table& t = open("KBBETRAG");
        for (t.goTop(); !t.eof(); t.skip()) {
            if (t.get("BETRAGEU").num() == 300.00) t.deleteRecord();
        }
        t.commit();
        closeTables();
    }
    EUROV();
    table::areas().select(1);
    DBAUFMACHEN("kbbetrag", std::string_view("xkbbetr"));
    table::Table& balances = *table::areas().table(1);
    struct Ask {
        Date after, before;
        std::optional<double> held;
    };
    const std::vector<Ask> asks{
        {d(8), d(9), std::nullopt},  {d(9), d(11), 100.00},  {d(11), d(12), std::nullopt},
        {d(12), d(14), std::nullopt}, {d(12), d(16), 200.00}, {d(16), d(20), std::nullopt},
        {d(9), d(13), 104.00},        {d(10), d(11), std::nullopt}, {d(1), d(16), 200.00},
        {d(11), d(13), 104.00},       {d(9), Date{}, std::nullopt}};
    for (const Ask& a : asks) {
        SCOPED_TRACE(dtoc(a.after) + " - " + dtoc(a.before));
        EXPECT_EQ(cashDayEndBetween(balances, a.after, a.before), a.held);
    }
    std::vector<std::optional<double>> ahead;
    ASSERT_TRUE(data::readCommitted({&balances}, [&](data::CommittedRead& read) {
        ahead.clear();
        CashDayEndsAhead dayEnds(balances, &read);
        for (const Ask& a : asks) ahead.push_back(dayEnds.between(a.after, a.before));
    }, "Die Tagesabschlüsse"));
    ASSERT_EQ(ahead.size(), asks.size());
    for (std::size_t i = 0; i < asks.size(); ++i) EXPECT_EQ(ahead[i], asks[i].held) << "Frage " << i;
    table::areas().closeAll();
}

}  // namespace
}  // namespace qvrx
