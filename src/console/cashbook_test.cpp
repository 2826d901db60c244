// The cash book: its menu, the entries, the standard texts and the day-end amounts on their
// drivers, the receipt numbering and the deletion of old entries, on the cash-book tables of a
// fresh installation (today is 14.03.2024, EUR leads, 1.95583 DM to the EUR).
#include "console/cashbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "platform/os/lockmap.h"
#include "console/protocol.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "menus/submenu.h"
#include "output/printjob.h"
#include "platform/core/amount.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "platform/term/screen.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using consoletest::calls;
using term::gkey::fn;

constexpr int kCtrlY = 25;  // empties the entry field from the cursor on
constexpr int kEsc = term::gkey::Esc;

Date d(int day, int month = 3, int year = 2024) { return makeDate(year, month, day); }

struct Entry {
    std::string datum;
    double einn, einneu, ausg, ausgeu;
    std::string txnr, tx;
    double beleg;
    bool deleted;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.datum << "|" << e.einn << "|" << e.einneu << "|" << e.ausg << "|" << e.ausgeu << "|" << e.txnr
              << "|" << e.tx << "|" << e.beleg << "|" << (e.deleted ? "deleted" : "live");
}

class CashBookTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        calls().clear();
    }

    static void run(void (*program)()) {
        EUROV();
        program();
    }

    void addEntry(Date datum, double einneu, double ausgeu = 0, double beleg = 0, std::string tx = {}) {
        addIndexed("KBBUCH", "xkbbuch",
            {{"DATUM", Value(datum)},
             {"EINNEU", Value(einneu)},
             {"EINN", Value(roundHalfAway(einneu * 1.95583, 2))},
             {"AUSGEU", Value(ausgeu)},
             {"AUSG", Value(roundHalfAway(ausgeu * 1.95583, 2))},
             {"BELEG", Value(beleg)},
             {"TX", Value(std::move(tx))}});
    }
    void addText(const std::string& txnr, const std::string& tx) {
        addIndexed("KBTEXT", "xkbtext", {{"TXNR", Value(txnr)}, {"TX", Value(tx)}});
    }
    void addAmount(Date datum, double betrageu) {
        addIndexed("KBBETRAG", "xkbbetr",
            {{"DATUM", Value(datum)}, {"BETRAGEU", Value(betrageu)}, {"BETRAG", Value(roundHalfAway(betrageu * 1.95583, 2))}});
    }
    // No entries at all, the index emptied with the table.
    static void emptyEntries() {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf"), table::OpenMode::Exclusive);
        t->addIndex(table::resolveTableName("C:\\XOTR\\xkbbuch", ".ntx"));
        t->zap();
        t->close();
    }

    // Every record in physical order, the deleted ones included.
    std::vector<Entry> entries() {
        table::sets::setDeletedHidden(false);
        table::Table& t = open("KBBUCH");
        std::vector<Entry> all;
        for (t.goTop(); !t.eof(); t.skip())
            all.push_back({dtoc(t.get("DATUM").date()), t.get("EINN").num(), t.get("EINNEU").num(), t.get("AUSG").num(),
                           t.get("AUSGEU").num(), t.get("TXNR").str(), rTrim(t.get("TX").str()), t.get("BELEG").num(),
                           t.deleted()});
        closeTables();
        table::sets::setDeletedHidden(true);
        return all;
    }
    // The live records of a table as "field1|field2", physical order.
    std::vector<std::string> live(const char* name, const char* f1, const char* f2) {
        table::Table& t = open(name);
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip()) {
            const auto text = [&t](const char* f) {
                const Value v = t.get(f);
                return v.isDate() ? dtoc(v.date()) : v.isNumber() ? str(v.num(), 8, 2) : rTrim(v.str());
            };
            out.push_back(text(f1) + "|" + text(f2));
        }
        closeTables();
        return out;
    }
    void setSetting(const char* field, const char* value) {
        table::Table& t = open("MWSTDAT");
        t.goTop();
        t.put(field, Value(value));
        t.commit();
        closeTables();
    }
    // The one-character field of a box or question stands at the end of the queue: leave it.
    static void leaveDriver() {
        key(fn(10));
        type("!");
    }
};

TEST_F(CashBookTest, DateKeyIsTheIndexKey) {
    EXPECT_EQ(cashDateKey(d(5)), "2024 3 5");
    EXPECT_EQ(cashDateKey(d(15, 11)), "20241115");
    EXPECT_EQ(cashDateKey(Date{}), "   0 0 0");
    // The index of the installation orders by it.
    addEntry(d(5), 1);
    table::Table& t = open("KBBUCH");
    t.addIndex(xotr() / "xkbbuch.ntx");
    EXPECT_TRUE(t.seek(Value(cashDateKey(d(5)))));
    closeTables();
}

// ---- the menu ------------------------------------------------------------------------------

class CashBookMenuTest : public CashBookTest {
protected:
    void SetUp() override {
        CashBookTest::SetUp();
        // Stand-ins for the programs behind the items: each notes its name and whether a table
        // was open when it started; the cash-book list leaves two tables open, as it does after
        // a complete run.
        for (const char* name : {"PRBUCH", "PRTEXT", "PRBETR", "DRBUCH", "DRBUCHSU", "DRBUCHAU", "BELEGNR", "LOEBUCH",
                                 "KINEU"}) {
            const std::string n = name;
            routines::add(n, [n](Args&) {
                bool open = false;
                for (int area = 1; area <= 10; ++area) open = open || table::areas().table(area) != nullptr;
                calls().push_back(n + (open ? " (tables open)" : ""));
                if (n == "DRBUCH") {
                    table::areas().select(4);
                    DBAUFMACHEN("kbbuch", "xkbbuch");
                    table::areas().select(5);
                    DBAUFMACHEN("kbbetrag", "xkbbetr");
                }
                return Value();
            }, {0, -1});
        }
    }
    void TearDown() override {
        registerCashBookRoutines();
        CashBookTest::TearDown();
    }
};

TEST_F(CashBookMenuTest, EscF10AndTheEndItemReturnToTheMainMenu) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Esc", [] { key(kEsc); }},
        {"F10", [] { key(fn(10)); }},
        {"!", [] { type("!"); }},
        {"Up Enter", [] {
             key(term::gkey::Up);
             key(term::gkey::Enter);
         }},
    };
    for (const auto& [name, way] : ways) {
        way();
        KASSEF();
        EXPECT_TRUE(calls().empty()) << name;
        EXPECT_EQ(term::input().size(), 0u) << name;
    }
}

// Every item reaches its program, or nothing; before each program all tables are closed, so
// the one after the cash-book list finds none open.
TEST_F(CashBookMenuTest, ItemsRunTheirProgramsWithNoTableOpen) {
    type("1");
    type("2");
    type("3");
    type("4");
    type("5");
    type("6");
    type("-");  // the first "-" line: receipt numbering
    type("8");
    type("P");
    for (int i = 0; i < 8; ++i) key(term::gkey::Down);  // the second "-" line
    key(term::gkey::Enter);
    type(".");
    for (int i = 0; i < 11; ++i) key(term::gkey::Down);  // the second "." line
    key(term::gkey::Enter);
    type("!");
    KASSEF();
    EXPECT_EQ(calls(), (std::vector<std::string>{"PRBUCH", "PRTEXT", "PRBETR", "DRBUCH", "DRBUCHSU", "DRBUCHAU",
                                                 "BELEGNR", "LOEBUCH", "KINEU"}));
    EXPECT_EQ(term::input().size(), 0u);
}

// The real day-end program after the list that left the day-end amounts open elsewhere.
TEST_F(CashBookMenuTest, DayEndAmountsOpenAfterTheListLeftItsTablesOpen) {
    registerCashBookRoutines();  // the real PRBETR
    std::vector<std::string> row2;
    type("4");
    type("3");
    keepRow(2, row2);
    type("!");
    type("!");
    KASSEF();
    EXPECT_EQ(calls(), (std::vector<std::string>{"DRBUCH"}));
    ASSERT_EQ(row2.size(), 1u);
    EXPECT_EQ(cut(row2[0], 2, 26), "6.3    Verwalten Überträge");
    EXPECT_EQ(term::input().size(), 0u);
}

// The header is drawn again after a program: the date and time of that moment and the working
// mode read in that pass; the right half below the header is cleared before the box comes.
TEST_F(CashBookMenuTest, HeaderIsDrawnAgainAfterAProgram) {
    routines::add("PRBUCH", [this](Args&) {
        calls().push_back("PRBUCH");
        clock::setFake(d(15), (11 * 3600 + 30 * 60) * 100);
        setSetting("LOC_OR_NET", "N");
        SAGE(23, 40, Value("Rest des Programms"));
        return Value();
    }, {0, -1});
    std::vector<std::string> rows;
    const auto keep = [&] {
        keepRow(1, rows);
        keepRow(3, rows);
        keepRow(5, rows);
        keepRow(23, rows);
    };
    keep();
    type("1");
    keep();
    type("!");
    KASSEF();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rTrim(cut(rows[0], 40, 40)), "   Donnerstag");
    EXPECT_EQ(rTrim(cut(rows[1], 40, 40)), "   14.03.2024     10:00:00");
    EXPECT_EQ(rTrim(cut(rows[2], 40, 40)), "    Sie arbeiten LOKAL");
    EXPECT_EQ(rTrim(cut(rows[4], 40, 40)), "   Freitag");
    EXPECT_EQ(rTrim(cut(rows[5], 40, 40)), "   15.03.2024     11:30:00");
    EXPECT_EQ(rTrim(cut(rows[6], 40, 40)), "    Sie arbeiten im Netzwerk");
    EXPECT_EQ(rTrim(cut(rows[7], 40, 40)), "");
    EXPECT_EQ(cut(rows[0], 0, 40), "    BESTATTUNGSVERWALTUNG - MORVELLINK  ");
}

// ---- entries -------------------------------------------------------------------------------

// What one create pass stores: the amounts completed in the other currency, the booking text
// from the standard text of the number typed, the date only on "j", the receipt number typed or
// the next free one the mask offers (after the highest of the entries not marked deleted).
TEST_F(CashBookTest, CreateCompletesTheAmountsAndCopiesTheStandardText) {
    addText("12", "Kranzspende");
    struct Case {
        const char* name;
        bool dmLeads;
        std::function<void()> input;  // from the mask's first field to the question answered
        Entry stored;
    };
    const std::vector<Case> cases = {
        {"EUR leads",
         false,
         [] {
             type("100\r\r");
             type("\r\r");
             type("4711\r");
             type("12");
             type("\r7\r");
             type("j");
         },
         {"14.03.2024", 195.58, 100, 0, 0, "12", "Kranzspende", 7, false}},
        {"DM leads, payment",
         true,
         [] {
             type("\r\r");
             type("100\r\r");
             type("\r");
             type("55");  // no such standard text
             type("\r\r");
             type("J");
         },
         {"14.03.2024", 0, 0, 100, 51.13, "55", "", 8, false}},  // the next free receipt number
        {"second currency typed, blank number",
         false,
         [] {
             type("\r51.13\r");  // a full amount field waits for Enter
             type("\r\r");
             type("\r\r");
             type("Eigener Text\r\r");
             type("j");
         },
         {"14.03.2024", 51.13, 26.14, 0, 0, "  ", "Eigener Text", 9, false}},
        {"a",
         false,
         [] {
             type("5\r\r\r\r\r\r\r\r");
             type("a");
         },
         {"  .  .    ", 9.78, 5, 0, 0, "  ", "", 10, true}},
        {"n then j",
         false,
         [] {
             type("5\r\r\r\r\r\r\r\r");
             type("n");
             type("\r\r\r\r\r\r\r\r");
             type("j");
         },
         {"14.03.2024", 9.78, 5, 0, 0, "  ", "", 10, false}},  // the abandoned 10 counts no more
    };
    for (const Case& c : cases) {
        setSetting("DMEU", c.dmLeads ? "D" : "E");
        type("1");
        type("\r");  // today
        c.input();
        leaveDriver();
        run(PRBUCH);
        const std::vector<Entry> all = entries();
        ASSERT_FALSE(all.empty()) << c.name;
        EXPECT_EQ(all.back(), c.stored) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
    EXPECT_EQ(entries().size(), cases.size());
}

// A pair that disagrees by more than 0.01 brings the box and the first group again; nothing is
// confirmed until the pair agrees. 0.01 passes.
TEST_F(CashBookTest, PairThatDisagreesIsAskedAgain) {
    std::vector<std::string> box;
    type("1");
    type("\r");
    type("100\r195.61\r");  // 195.61 / 1.95583 - 100 = 0.0138...
    type("\r\r\r\r");
    keepRow(18, box);
    keepRow(19, box);
    type("\r");
    type("\r0\r");       // the second amount set to 0: filled from the first
    type("10\r19.57\r");  // a payment of 10 EUR against 19.57 DM: 0.0058 apart
    type("\r\r\r\r");
    type("j");
    leaveDriver();
    run(PRBUCH);
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(cut(box[0], 50, 12), "Einnahme hat");
    EXPECT_EQ(cut(box[1], 50, 22), "falsche Werte DM/EUR !");
    EXPECT_EQ(entries(), (std::vector<Entry>{{"14.03.2024", 195.58, 100, 19.57, 10, "  ", "", 1, false}}));
}

// Create on a day with entries adds one more; F10 at the date prompt leaves every function.
TEST_F(CashBookTest, CreateAddsToADayAndF10LeavesEveryFunction) {
    addEntry(d(14), 1);
    addEntry(d(14), 2);
    type("1");
    type("\r");
    type("3\r\r\r\r\r\r\r\r");
    type("j");
    key(fn(10));
    type("2");
    key(fn(10));
    type("L");
    key(fn(10));
    type("!");
    run(PRBUCH);
    const std::vector<Entry> all = entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].einneu, 3);
    EXPECT_EQ(all[2].datum, "14.03.2024");
    EXPECT_EQ(term::input().size(), 0u);
}

// F10 types the date "11.11.1111" while the entries run; in every field of the entry mask but the
// date it types nothing: no amount, order number, text or answer comes from it, and the message
// row says so (naming the key and the way out, never the text) until the next key. The entry holds what was typed around the key presses.
TEST_F(CashBookTest, F10InTheEntryMaskTypesNothingButInTheDate) {
    setSetting("DMEU", "E");
    std::vector<std::string> said;
    type("1");
    type("\r");  // today
    key(fn(10));
    keepRow(24, said);
    type("25\r");      // receipt EUR
    key(fn(10));
    type("\r");        // receipt DM: completed
    key(fn(10));
    type("\r");        // payment EUR
    key(fn(10));
    type("\r");        // payment DM
    key(fn(10));
    keepRow(24, said);
    type("4711\r");    // order number
    key(fn(10));
    type("\r");        // text number
    key(fn(10));
    type("Kranz\r");   // booking text
    key(fn(10));
    type("\r");        // receipt number: the next free one
    key(fn(10));
    type("j");
    leaveDriver();
    run(PRBUCH);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"14.03.2024", 48.90, 25, 0, 0, "  ", "Kranz", 1, false}}));
    ASSERT_EQ(said.size(), 2u);
    for (const std::string& row : said)
        EXPECT_EQ(rTrim(row), "F10 gibt in diesem Feld nichts ein - Ende: Esc bis \"Alle Eingaben O.K.?\" und a.");
    EXPECT_EQ(term::input().size(), 0u);
}

// An amount the reader refuses names its field by the row's label and the field's own currency,
// in either leading currency: the second field of a row is not named by the first one's unit.
TEST_F(CashBookTest, ARefusedAmountNamesItsFieldByLabelAndCurrency) {
    struct Case {
        bool dmLeads;
        int field;  // 0 receipt lead, 1 receipt second, 2 payment lead, 3 payment second
        const char* named;
    };
    const Case cases[] = {
        {false, 0, "Einnahme EUR"}, {false, 1, "Einnahme DM"}, {false, 2, "Ausgabe EUR"}, {false, 3, "Ausgabe DM"},
        {true, 0, "Einnahme DM"},   {true, 1, "Einnahme EUR"}, {true, 2, "Ausgabe DM"},  {true, 3, "Ausgabe EUR"},
    };
    for (const Case& c : cases) {
        setSetting("DMEU", c.dmLeads ? "D" : "E");
        std::vector<std::string> said;
        type("1");
        type("\r");  // today
        type(std::string(std::size_t(c.field), '\r'));
        type("12,3,4\r");
        keepRow(23, said);
        keepRow(24, said);
        type("0\r");  // typed over: the field is left
        type(std::string(std::size_t(7 - c.field), '\r'));
        type("a");
        leaveDriver();
        run(PRBUCH);
        ASSERT_EQ(said.size(), 2u) << c.named;
        // On the message row alone, its first sentence; the row above stays the mask's.
        EXPECT_EQ(rTrim(said[0]), "") << c.named;
        EXPECT_EQ(rTrim(said[1]), std::string("Im Feld \"") + c.named + "\": \"12,3,4\" ist kein eindeutiger Betrag.")
            << c.named;
        EXPECT_EQ(term::input().size(), 0u) << c.named;
    }
}

// The display shows the amounts 8 wide and the receipt number 4 wide; change refuses "a", and
// after the change of another day's entry the date prompt comes, though the day has more.
TEST_F(CashBookTest, ChangeRefusesAAndEndsTheWalkOfAnotherDay) {
    addEntry(d(10), 12.5, 0, 42, "Eins");
    addEntry(d(10), 20, 0, 43, "Zwei");
    std::vector<std::string> shown, question, prompt;
    type("2");
    type("10.03.2024");
    for (int r : {6, 7, 11}) keepRow(r, shown);
    type("j");
    type("\r\r\r\r\r\r");
    type("Eins neu\r\r");
    type("a");
    keepRow(13, question);
    type("j");
    keepRow(5, prompt);
    leaveDriver();
    run(PRBUCH);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(cut(shown[0], 5, 40), "Einnahme          12.50 EUR    24.45 DM ");
    EXPECT_EQ(cut(shown[1], 5, 40), "Ausgabe            0.00 EUR     0.00 DM ");
    EXPECT_EQ(cut(shown[2], 5, 19), "Beleg-Nr         42");
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(cut(question[0], 5, 26), "Alle Eingaben O.K. ? (j/n)");
    ASSERT_EQ(prompt.size(), 1u);
    EXPECT_EQ(cut(prompt[0], 5, 25), "Datum          14.03.2024");
    const std::vector<Entry> all = entries();
    EXPECT_EQ(all[0].tx, "Eins neu");
    EXPECT_FALSE(all[0].deleted);
    EXPECT_EQ(all[1].tx, "Zwei");
}

TEST_F(CashBookTest, DeleteAsksEachEntryOfTheDay) {
    addEntry(d(10), 1);
    addEntry(d(10), 2);
    addEntry(d(11), 3);
    type("L");
    type("10.03.2024");
    type("x");
    type("n");
    type("j");
    leaveDriver();
    run(PRBUCH);
    const std::vector<Entry> all = entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[0].deleted);
    EXPECT_TRUE(all[1].deleted);
    EXPECT_FALSE(all[2].deleted);
    EXPECT_EQ(term::input().size(), 0u);
}

// ---- receipt numbering ---------------------------------------------------------------------

TEST_F(CashBookTest, NumberingFollowsTheDatesFromTheFirstDateOn) {
    struct Case {
        const char* name;
        std::function<void()> input;
        std::vector<double> numbers;  // of 15.01., 20.01., 02.02., 01.03., undated; empty: unchanged
        const char* message;          // "" for none
        bool packed;
    };
    const std::vector<double> before = {91, 92, 93, 94, 95};
    const std::vector<Case> cases = {
        {"empty date, 0",
         [] {
             key(kCtrlY);
             type("\r\r");
             type("j");
         },
         {1, 2, 3, 4, 0}, "5 Belege nummeriert", true},
        {"from 20.01., 5",
         [] {
             type("20.01.2024");
             type("5\r");
             type("j");
         },
         {91, 5, 6, 7, 95}, "3 Belege nummeriert", true},
        {"J and N asked again, then n",
         [] {
             type("20.01.2024");
             type("5\r");
             type("J");
             type("N");
             type("a");
             type("n");
         },
         {}, "", false},
        {"Esc in the fields, then nothing from today on",
         [] {
             key(kEsc);
             type("j");
         },
         {}, "Datum nicht gefunden !!!", true},
        {"past 9999",
         [] {
             type("02.02.2024");
             type("9999");
             type("j");
         },
         {}, "Beleg-Nr über 9999 nicht möglich - nichts nummeriert !!!", true},
    };
    for (const Case& c : cases) {
        emptyEntries();
        addEntry(d(1), 0, 0, 94);  // 01.03.
        addEntry(d(15, 1), 0, 0, 91);
        addEntry(Date{}, 0, 0, 95);
        addEntry(d(2, 2), 0, 0, 93);
        addEntry(d(20, 1), 0, 0, 92);
        addEntry(d(5, 1), 0, 0, 90);
        {
            // One entry deleted before the run.
            table::Table& t = open("KBBUCH");
            t.goBottom();
            t.deleteRecord();
            t.commit();
            closeTables();
        }
        std::vector<std::string> row5;
        c.input();
        if (*c.message) {
            keepRow(5, row5);
            type("\r");
        }
        run(BELEGNR);
        const std::vector<Entry> all = entries();
        ASSERT_EQ(all.size(), c.packed ? 5u : 6u) << c.name;
        const std::vector<double> expected = c.numbers.empty() ? before : c.numbers;
        // Physical order: 01.03., 15.01., undated, 02.02., 20.01.
        EXPECT_EQ((std::vector<double>{all[1].beleg, all[4].beleg, all[3].beleg, all[0].beleg, all[2].beleg}), expected)
            << c.name;
        if (*c.message) {
            ASSERT_EQ(row5.size(), 1u) << c.name;
            EXPECT_EQ(rTrim(cut(row5[0], 5, 70)), c.message) << c.name;
        }
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        // The date index is still the entries' own, in step with the packed table; the
        // numbering's order is gone.
        EXPECT_EQ(testing::ntxKeyText(xotr() / "xkbbuch.ntx"), "str(year(datum),4)+str(month(datum),2)+str(day(datum),2)");
        table::Table& t = open("KBBUCH");
        t.addIndex(xotr() / "xkbbuch.ntx");
        EXPECT_EQ(t.verifyIndexes(), "") << c.name;
        closeTables();
        EXPECT_FALSE(std::filesystem::exists(xotr() / "xkbbeleg.ntx")) << c.name;
    }
}

// Without deleted entries there is nothing to pack: the date index stays as it was.
TEST_F(CashBookTest, NumberingWithoutDeletedEntriesLeavesTheDateIndexAlone) {
    addEntry(d(1), 0, 0, 9);
    addEntry(d(15, 1), 0, 0, 9);
    const auto read = [this] {
        std::ifstream in(xotr() / "xkbbuch.ntx", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = read();
    key(kCtrlY);
    type("\r1\r");
    type("j");
    std::vector<std::string> row5;
    keepRow(5, row5);
    type("\r");  // the message
    run(BELEGNR);
    ASSERT_EQ(row5.size(), 1u);
    EXPECT_EQ(rTrim(cut(row5[0], 5, 70)), "2 Belege nummeriert");
    EXPECT_EQ(read(), before);
    const std::vector<Entry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].beleg, 2);
    EXPECT_EQ(all[1].beleg, 1);
    EXPECT_EQ(term::input().size(), 0u);
}

// ---- deleting old entries ------------------------------------------------------------------

TEST_F(CashBookTest, DeletionRemovesTheEntriesBeforeTheDateAndPacks) {
    struct Case {
        const char* name;
        std::function<void()> input;
        std::vector<std::string> left;  // receipt numbers of the live entries, physical order
        bool packed;
    };
    // 1: 91 days old, 2: 90 days old, 3: today, 4: undated, 5: tomorrow; 6 deleted before.
    const std::vector<std::string> all = {"1", "2", "3", "4", "5"};
    const std::vector<Case> cases = {
        // "j", the count confirmed with "j", the closing message.
        {"defaults", [] { type("\r"); type("j"); type("j"); type("\r"); }, {"2", "3", "5"}, true},
        {"tomorrow", [] { type("15.03.2024"); type("j"); type("j"); type("\r"); }, {"5"}, true},
        {"empty date", [] { key(kCtrlY); type("\r"); type("j"); type("\r"); }, all, true},
        {"count declined", [] { type("\r"); type("j"); type("n"); }, all, false},
        {"Esc, then capitals asked again, a leaves",
         [] {
             key(kEsc);
             type("J");
             type("A");
             type("N");
             type("a");
         },
         all, false},
        {"n leaves", [] { type("\r"); type("n"); }, all, false},
    };
    // Today's day-end holds every entry up to today: they may go.
    addAmount(d(14), 0);
    for (const Case& c : cases) {
        emptyEntries();
        addEntry(addDays(d(14), -91), 0, 0, 1);
        addEntry(addDays(d(14), -90), 0, 0, 2);
        addEntry(d(14), 0, 0, 3);
        addEntry(Date{}, 0, 0, 4);
        addEntry(d(15), 0, 0, 5);
        addEntry(d(1, 1, 2000), 0, 0, 6);
        {
            table::Table& t = open("KBBUCH");
            t.goBottom();
            t.deleteRecord();
            t.commit();
            closeTables();
        }
        c.input();
        run(LOEBUCH);
        std::vector<std::string> left;
        const std::vector<Entry> now = entries();
        for (const Entry& e : now)
            if (!e.deleted) left.push_back(std::to_string(int(e.beleg)));
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(now.size(), c.packed ? c.left.size() : 6u) << c.name;
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
}

// Another workstation is typing a new entry (it has the entries open): the deletion, which holds
// the cash book alone, says so and deletes nothing; once that workstation is done, it deletes
// every old entry, the count shown before the question. (Before, it marked entries deleted beside
// that workstation and left them half done when the pack could not have the table.)
TEST_F(CashBookTest, DeletionWaitsUntilNoOtherWorkstationHasTheEntriesOpen) {
    emptyEntries();
    addAmount(d(14), 0);
    addEntry(addDays(d(14), -91), 0, 0, 1);
    addEntry(Date{}, 0, 0, 0);  // the new entry of the other workstation
    addEntry(d(14), 0, 0, 3);
    const auto remaining = [&] {
        std::vector<int> left;
        for (const Entry& e : entries())
            if (!e.deleted) left.push_back(int(e.beleg));
        return left;
    };
    {
        testing::OtherProcess other(table::resolveTableName("C:\\XOTR\\kbbuch", ".dbf"), os::lockmap::kOpenByte);
        ASSERT_TRUE(other.locked());
        std::vector<std::string> message;
        type("\r");
        type("j");
        keepRow(5, message);
        type("\r");
        run(LOEBUCH);
        ASSERT_EQ(message.size(), 1u);
        EXPECT_EQ(trim(cut(message[0], 5, 75)), "Kassenbuch an einem anderen Arbeitsplatz geöffnet - nichts gelöscht.");
        EXPECT_EQ(term::input().size(), 0u);
    }
    EXPECT_EQ(remaining(), (std::vector<int>{1, 0, 3}));
    std::vector<std::string> count, message, skipped;
    type("\r");
    type("j");
    keepRow(11, count);
    type("j");
    keepRow(5, message);
    keepRow(6, skipped);
    type("\r");
    run(LOEBUCH);
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(trim(cut(count[0], 5, 40)), "2 Einträge werden gelöscht.");
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(trim(cut(message[0], 5, 70)), "2 Einträge gelöscht.");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].find("bleib"), std::string::npos) << skipped[0];
    EXPECT_EQ(remaining(), (std::vector<int>{3}));
    EXPECT_EQ(term::input().size(), 0u);
}

// ---- standard texts ------------------------------------------------------------------------

TEST_F(CashBookTest, TextNumberPromptTakesOnly10To99) {
    addText("10", "Zehn");
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* nr;
        bool found;
    };
    const std::vector<Case> cases = {
        {"9, 09, ab, blank, then 10",
         [] {
             type("9\r");
             type("09");
             type("ab");
             key(kCtrlY);
             type("\r");
             type("10");
         },
         "10", true},
        {"99", [] { type("99"); }, "99", false},
        {"!", [] { type("!\r"); }, "! ", false},
    };
    for (const Case& c : cases) {
        table::areas().select(1);
        DBAUFMACHEN("kbtext", "xkbtext");
        PrivateScope scope;
        scope.declare("nr", Value("  "));
        c.input();
        UPTEXT1();
        EXPECT_EQ(maintenanceText("nr"), c.nr) << c.name;
        if (std::string(c.nr) != "! ") {
            EXPECT_EQ(!areaTable(0, "TEST").eof(), c.found) << c.name;
        }
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        table::areas().closeAll();
    }
}

// A number is created once; a deleted text leaves the entries' copies alone, and a new entry
// with its number gets a blank text; the overview lists every text from the lowest number on.
TEST_F(CashBookTest, TextsAreCreatedOnceDeletedWithoutTouchingEntriesAndListed) {
    addText("10", "Zehn");
    addText("11", "Elf");
    std::vector<std::string> message, overview;
    type("1");
    type("12");
    type("Porto\r");
    type("j");
    type("12");
    keepRow(7, message);
    type("\r");
    type("!\r");
    type("4");
    for (int r = 0; r < 4; ++r) keepRow(r, overview);
    type("\r");
    type("!");
    run(PRTEXT);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(cut(message[0], 5, 31), "Zeilen-Nr bereits vorhanden !!!");
    ASSERT_EQ(overview.size(), 4u);
    EXPECT_EQ(rTrim(overview[0]), "     10  Zehn");
    EXPECT_EQ(rTrim(overview[1]), "     11  Elf");
    EXPECT_EQ(rTrim(overview[2]), "     12  Porto");
    EXPECT_EQ(rTrim(overview[3]), "Weiter mit ENTER ...");
    EXPECT_EQ(live("KBTEXT", "TXNR", "TX"), (std::vector<std::string>{"10|Zehn", "11|Elf", "12|Porto"}));

    // An entry takes "Porto"; then "12" is deleted; a new entry with 12 gets no text.
    type("1");
    type("\r");
    type("1\r\r\r\r\r");
    type("12");
    type("\r\r");
    type("j");
    leaveDriver();
    run(PRBUCH);
    type("L");
    type("12");
    type("j");
    type("!\r");
    type("!");
    run(PRTEXT);
    type("1");
    type("\r");
    type("2\r\r\r\r\r");
    type("12");
    type("\r\r");
    type("j");
    leaveDriver();
    run(PRBUCH);
    const std::vector<Entry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].tx, "Porto");
    EXPECT_EQ(all[1].tx, "");
    EXPECT_EQ(live("KBTEXT", "TXNR", "TX"), (std::vector<std::string>{"10|Zehn", "11|Elf"}));
}

// Another workstation creates "12" while this one types its text: on "j" this one learns that
// the number is there now and gives its record up, so one "12" is left.
TEST_F(CashBookTest, TextCreatedMeanwhileOnAnotherWorkstationIsNotCreatedTwice) {
    std::vector<std::string> message;
    type("1");
    type("12");
    then([] {
        // The other workstation: its own handle of the table, its record confirmed.
        auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\kbtext", ".dbf"), table::OpenMode::Shared);
        other->addIndex(table::resolveTableName("C:\\XOTR\\xkbtext", ".ntx"));
        other->appendBlank();
        other->put("TX", Value("Blumen"));
        other->put("TXNR", Value("12"));
        other->commit();
        other->close();
    });
    type("Porto\r");
    type("j");
    keepRow(7, message);
    type("\r");
    type("!\r");
    type("!");
    run(PRTEXT);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(cut(message[0], 5, 31), "Zeilen-Nr bereits vorhanden !!!");
    EXPECT_EQ(live("KBTEXT", "TXNR", "TX"), (std::vector<std::string>{"12|Blumen"}));
    EXPECT_EQ(term::input().size(), 0u);
}

// ---- day-end amounts -----------------------------------------------------------------------

TEST_F(CashBookTest, DayEndAmountsOneADayCompletedAndChecked) {
    addAmount(d(13), 100);
    std::vector<std::string> rows;
    // Create: Esc keeps today's date; only the second currency typed.
    type("1");
    key(kEsc);
    type("\r97.79\r");
    type("j");
    // The 13th is there.
    type("13.03.2024");
    keepRow(7, rows);
    type("\r");
    key(fn(10));
    // Change of the 13th: a new leading amount against the DM kept is refused until the DM
    // amount is set to 0.
    type("2");
    type("13.03.2024");
    type("j");
    type("200\r\r");
    keepRow(18, rows);
    type("\r");
    type("\r0\r");
    type("j");
    key(fn(10));
    // Delete the 14th.
    type("L");
    type("14.03.2024");
    type("j");
    leaveDriver();
    run(PRBETR);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(cut(rows[0], 5, 30), "Eintragung schon vorhanden !!!");
    EXPECT_EQ(cut(rows[1], 50, 18), "Tages-Endbetr. hat");
    EXPECT_EQ(live("KBBETRAG", "DATUM", "BETRAGEU"), (std::vector<std::string>{"13.03.2024|  200.00"}));
    EXPECT_EQ(live("KBBETRAG", "DATUM", "BETRAG"), (std::vector<std::string>{"13.03.2024|  391.17"}));
    // The 14th was stored with 50.00 EUR before it was deleted.
    table::sets::setDeletedHidden(false);
    EXPECT_EQ(live("KBBETRAG", "DATUM", "BETRAGEU"),
              (std::vector<std::string>{"13.03.2024|  200.00", "14.03.2024|   50.00"}));
    table::sets::setDeletedHidden(true);
    EXPECT_EQ(term::input().size(), 0u);
}

// The day-end's row shows each amount once, 8 places wide with 2 decimals, in the columns where it
// is typed: shown with its question, as the mask's fields, and after the fields were passed (the
// pair check shows the row again) - nothing of a wider amount is left beside it.
TEST_F(CashBookTest, TheDayEndRowShowsEachAmountOnceWhereItIsTyped) {
    addAmount(d(13), 1000);  // 1955.83 DM at the factor 1.95583
    std::vector<std::string> rows;
    type("2");
    type("13.03.2024");
    keepRow(6, rows);  // the record shown, with its question
    type("j");
    keepRow(6, rows);  // the mask, its first field waiting
    type("\r\r");
    keepRow(6, rows);  // both fields passed, the pair check done
    type("j");
    leaveDriver();
    run(PRBETR);
    const std::string row = padR("     Tages-Endbetr.  1000.00   EUR  1955.83   DM", 80);
    EXPECT_EQ(rows, (std::vector<std::string>{row, row, row}));
    EXPECT_EQ(live("KBBETRAG", "DATUM", "BETRAG"), (std::vector<std::string>{"13.03.2024| 1955.83"}));
    EXPECT_EQ(term::input().size(), 0u);
}

}  // namespace
}  // namespace qvrx
