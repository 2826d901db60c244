// The year-start programs: the inventory entry's pages, answers, currency and record locks, and
// the purge of the stock-receipt file on a table of articles with their receipts.
#include "console/yearstart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console_testhelper.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/stepwait_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/lockmap.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

class YearStartTest : public consoletest::MaintenanceFixture {
protected:
    void addPricedArticle(const std::string& number, double stock, double dm = 0, double eur = 0) {
        addValues("ART", {{"ART_LEI", Value(number)}, {"BEZ", Value("Artikel " + number)}, {"BESTAND", Value(stock)},
                          {"EK_PREIS", Value(dm)}, {"EK_PREISEU", Value(eur)}, {"UMSATZ", Value(100.0)},
                          {"UMSATZEU", Value(51.13)}, {"MGJAHR", Value(7)}});
    }
    Value articleField(const std::string& number, const char* field) {
        table::Table& t = open("ART");
        const Value v = t.seek(Value(number)) ? t.get(field) : Value();
        closeTables();
        return v;
    }
    void addReceipt(const char* article, Date date, double count) {
        addValues("LZU", {{"ART_LEI", Value(article)}, {"DATUM", Value(date)}, {"ANZ", Value(count)}});
    }
    // The counts of the receipts that are not deleted, per article, in entry order.
    std::map<std::string, std::vector<double>> receipts() {
        std::map<std::string, std::vector<double>> r;
        table::Table& t = open("LZU");
        t.setOrder(0);
        for (t.goTop(); !t.eof(); t.skip()) r[rTrim(t.get("ART_LEI").str())].push_back(t.get("ANZ").num());
        closeTables();
        return r;
    }
    void leadInDm() {
        table::Table& t = open("MWSTDAT");
        t.goTop();
        t.put("DMEU", Value("D"));
        t.put("FAKTOR", Value(1.95583));
        t.commit();
        closeTables();
        EUROV();
    }
    // Keeps the inventory's closing message and answers its "Weiter mit ENTER".
    void closingMessage(std::vector<std::string>& into) {
        keepRow(5, into);
        type("\r");
    }
    static std::string closing(const std::vector<std::string>& kept) {
        return kept.size() == 1 ? allTrim(kept[0]) : "(" + std::to_string(kept.size()) + " messages)";
    }
    static std::filesystem::path file(const char* name) {
        return os::resolvePath(std::string("C:\\XOTR\\") + name);
    }
};

// ---- inventory entry ----

TEST_F(YearStartTest, InventoryTakesOnlyLowerCaseAnswers) {
    addPricedArticle("1000  ", 4);
    std::vector<std::string> question;
    type("J");
    type("N");
    type("j");
    keepRow(23, question);
    type("N");
    type("A");
    type("a");
    std::vector<std::string> message;
    closingMessage(message);
    PRINV();
    EXPECT_EQ(closing(message), "Inventur beendet: 0 Artikel geändert.");
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(cut(question[0], 5, 42), "Sollen die Werte geändert werden ? (j/n/a)");
    EXPECT_EQ(term::input().size(), 0u);
    EXPECT_EQ(table::areas().table(6), nullptr);
    EXPECT_FALSE(vars::find("antw").has_value());
}

TEST_F(YearStartTest, InventoryListsFifteenArticlesAPage) {
    for (int i = 0; i < 17; ++i) addPricedArticle(std::to_string(1000 + i) + "  ", i, 0, 1.5);
    std::vector<std::string> first[25], second[25];
    type("j");
    for (int r = 5; r <= 22; ++r) keepRow(r, first[r]);
    type("n");
    for (int r = 7; r <= 10; ++r) keepRow(r, second[r]);
    type("n");
    std::vector<std::string> message;
    closingMessage(message);
    PRINV();
    EXPECT_EQ(closing(message), "Inventur beendet: 0 Artikel geändert.");
    EXPECT_EQ(cut(first[5][0], 5, 6), "Art-Nr");
    EXPECT_EQ(cut(first[5][0], 68, 9), "EK-Pr/EUR");
    EXPECT_EQ(cut(first[7][0], 5, 4), "1000");
    EXPECT_EQ(cut(first[7][0], 68, 7), "   1.50");
    EXPECT_EQ(cut(first[21][0], 5, 4), "1014");
    EXPECT_TRUE(allTrim(cut(first[22][0], 2, 70)).empty());
    EXPECT_EQ(cut(second[7][0], 5, 4), "1015");
    EXPECT_EQ(cut(second[8][0], 5, 4), "1016");
    EXPECT_TRUE(allTrim(cut(second[9][0], 2, 70)).empty());
    EXPECT_EQ(term::input().size(), 0u);
}

// Page one is edited and confirmed; "a" on page two leaves it and the rest untouched.
TEST_F(YearStartTest, InventoryKeepsConfirmedPagesWhenStopped) {
    for (int i = 0; i < 17; ++i) addPricedArticle(std::to_string(1000 + i) + "  ", 1);
    type("j");
    type("j");
    for (int i = 0; i < 15; ++i) type("5\r\r");
    type("n");  // the page again from its first line, showing what was typed
    for (int i = 0; i < 15; ++i) type("\r\r");
    type("j");
    type("a");
    std::vector<std::string> message;
    closingMessage(message);
    PRINV();
    EXPECT_EQ(closing(message), "Inventur beendet: 15 Artikel geändert.");
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 5);
    EXPECT_EQ(articleField("1014  ", "BESTAND").num(), 5);
    EXPECT_EQ(articleField("1015  ", "BESTAND").num(), 1);
    EXPECT_EQ(articleField("1016  ", "BESTAND").num(), 1);
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(YearStartTest, InventoryAlignsTheOtherCurrencysPrice) {
    leadInDm();
    addPricedArticle("1000  ", 1, 9.78, 5.00);
    addPricedArticle("1001  ", 1, 9.78, 5.01);  // within a cent of 9.78 DM
    type("j");
    type("j");
    type("\r19.56\r");
    type("\r\r");
    type("j");
    std::vector<std::string> message;
    closingMessage(message);
    PRINV();
    // Only the first article's price changed; the second's was typed over with its own value.
    EXPECT_EQ(closing(message), "Inventur beendet: 1 Artikel geändert.");
    EXPECT_DOUBLE_EQ(articleField("1000  ", "EK_PREIS").num(), 19.56);
    EXPECT_DOUBLE_EQ(articleField("1000  ", "EK_PREISEU").num(), 10.00);
    EXPECT_DOUBLE_EQ(articleField("1001  ", "EK_PREISEU").num(), 5.01);
}

// A count typed with its thousands point, as a clerk types the line: the count, Enter, Enter on
// the price, "j" for "Alle Eingaben O.K.". "12" is stored. "1.000" and "1.200" are refused by
// the number reader (a point before three digits may part thousands or decimals): the message
// row says so and the count stays in its field for correcting, its end in sight as it stood
// while typed (it once went blank there). Enter again and the "j" the clerk meant for the
// question are no entry of a count: the field still holds what was typed. The clerk then
// clears it (Home, Ctrl+Y) and leaves it blank: the stock stays as it was, the price keeps its
// value in both currencies.
TEST_F(YearStartTest, ACountWithItsThousandsPointStaysForCorrecting) {
    const double rate = 1.95583, eur = 12.50;
    const double dm = roundHalfAway(eur * rate, 2);
    struct Case {
        const char* typed;
        double stock;  // as stored afterwards
        bool refused;
    };
    for (const Case& c : {Case{"1.000", 4, true}, Case{"1.200", 4, true}, Case{"12", 12, false}}) {
        SCOPED_TRACE(c.typed);
        TearDown();
        SetUp();
        addPricedArticle("2001  ", 4, dm, eur);
        type("j");  // start the program
        type("j");  // change the page's values
        type(std::string(c.typed) + "\r");
        std::vector<std::string> refusal, count;
        keepRow(24, refusal);
        if (c.refused) {
            type("\r");
            type("j");
            keepRow(7, count);
            key(term::gkey::Home);
            key(term::gkey::ctrl('Y'));
            type("\r");
        }
        type("\r");  // the price as it is
        type("j");
        std::vector<std::string> message;
        closingMessage(message);
        PRINV();
        EXPECT_EQ(closing(message), c.refused ? "Inventur beendet: 0 Artikel geändert." : "Inventur beendet: 1 Artikel geändert.");
        EXPECT_EQ(articleField("2001  ", "BESTAND").num(), c.stock);
        EXPECT_DOUBLE_EQ(articleField("2001  ", "EK_PREISEU").num(), eur);
        EXPECT_DOUBLE_EQ(articleField("2001  ", "EK_PREIS").num(), dm);
        ASSERT_EQ(refusal.size(), 1u);
        if (c.refused)
            EXPECT_EQ(rTrim(refusal[0]), "Im Feld \"Best\": \"" + std::string(c.typed) + "\" ist keine eindeutige ganze Zahl.");
        else
            EXPECT_EQ(refusal[0].find("Im Feld"), std::string::npos) << refusal[0];
        // The count field after the Enter and the "j" typed into it: the end of what was typed.
        if (c.refused) {
            ASSERT_EQ(count.size(), 1u);
            EXPECT_EQ(cut(count[0], 61, 4), std::string(c.typed).substr(1));
        }
        EXPECT_EQ(term::input().size(), 0u);
    }
}

// An article that another workstation holds is waited for; its line is written only once the
// lock is ours.
TEST_F(YearStartTest, InventoryWaitsForAnArticleHeldElsewhere) {
    addPricedArticle("1000  ", 1);
    auto other = std::make_unique<testing::OtherProcess>(file("art.dbf"), os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    int asked = 0;
    const YesNoQuestion before = setYesNoQuestion([&](const std::string& title, const std::string&) {
        ++asked;
        EXPECT_EQ(title, kLockTitle);
        other.reset();
        // The keys of the line come after the wait, which takes any key as the end of a pause.
        type("8\r\r");
        type("j");
        type("\r");  // the closing message
        return true;
    });
    type("j");
    type("j");
    PRINV();
    setYesNoQuestion(before);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 8);
}

// ---- purge of the stock-receipt file ----

TEST_F(YearStartTest, PurgeKeepsTheReceiptsThatMakeUpTheStock) {
    const auto d = [](int day) { return makeDate(2025, 1, day); };
    addPricedArticle("1000  ", 12);  // 7 (older), 10, 5, 4: the 4 and 5 stay, the 10 is cut to 3
    addPricedArticle("1001  ", 4);   // stock equal to the newest receipt
    addPricedArticle("1002  ", 0);
    addPricedArticle("1003  ", -2);
    addPricedArticle("1004  ", 100);  // above the sum
    addPricedArticle("1006  ", 3);   // two receipts of one day: the later entry is the newer
    addPricedArticle("1007  ", 5);   // across the year end
    addPricedArticle("1008  ", 9);   // no receipts
    addReceipt("1000  ", d(1), 7);
    addReceipt("1001  ", d(1), 6);
    addReceipt("1000  ", d(2), 10);
    addReceipt("1002  ", d(1), 3);
    addReceipt("1000  ", d(4), 4);  // entered before the older 5
    addReceipt("1000  ", d(3), 5);
    addReceipt("1001  ", d(2), 4);
    addReceipt("1002  ", d(2), 2);
    addReceipt("1003  ", d(1), 3);
    addReceipt("1003  ", d(2), 2);
    addReceipt("1004  ", d(1), 3);
    addReceipt("1004  ", d(2), 2);
    addReceipt("1005  ", d(1), 3);  // no such article: stock 0
    addReceipt("1005  ", d(2), 2);
    addReceipt("1006  ", d(1), 5);
    addReceipt("1006  ", d(1), 2);
    addReceipt("1007  ", makeDate(2024, 1, 5), 4);
    addReceipt("1007  ", makeDate(2023, 12, 20), 4);
    std::vector<std::string> message;
    type("j");
    type("j");
    keepRow(5, message);
    type("\r");  // the closing message
    ERLZU();
    const std::map<std::string, std::vector<double>> expected = {
        {"1000", {3, 4, 5}}, {"1001", {4}}, {"1002", {0}}, {"1003", {-2}}, {"1004", {3, 2}},
        {"1005", {0}},       {"1006", {1, 2}}, {"1007", {4, 1}},
    };
    table::areas().closeAll();
    EXPECT_EQ(receipts(), expected);
    // Counted by hand from the receipts above: 5 older receipts go, 6 are cut to the stock.
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(trim(cut(message[0], 5, 74)),
              "8 Artikel auf Null gesetzt, 5 Lagerzugänge gelöscht, 6 gekürzt.");
    for (const char* a : {"1000  ", "1008  "}) {
        EXPECT_EQ(articleField(a, "UMSATZ").num(), 0) << a;
        EXPECT_EQ(articleField(a, "UMSATZEU").num(), 0) << a;
        EXPECT_EQ(articleField(a, "MGJAHR").num(), 0) << a;
        EXPECT_NE(articleField(a, "BESTAND").num(), 0) << a;
    }
    EXPECT_TRUE(std::filesystem::exists(file("xtemp.ntx")));
    // Run again with the stocks unchanged, nothing moves.
    message.clear();
    type("j");
    type("j");
    keepRow(5, message);
    type("\r");
    ERLZU();
    table::areas().closeAll();
    EXPECT_EQ(receipts(), expected);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(trim(cut(message[0], 5, 74)), "8 Artikel auf Null gesetzt, 0 Lagerzugänge gelöscht, 0 gekürzt.");
}

// The run leaves its mark with its day and time, written with its changes: the first screen of
// the next run says when it last ran, so that a clerk can tell whether the year was opened
// (before, nothing showed that the yearly figures had been zeroed).
TEST_F(YearStartTest, PurgeLeavesAMarkTheFirstScreenShows) {
    addPricedArticle("1000  ", 1);
    addReceipt("1000  ", makeDate(2025, 1, 1), 3);
    clock::setFake(makeDate(2026, 1, 5), (10 * 3600 + 12 * 60) * 100);
    struct RealClockAtTheEnd {
        ~RealClockAtTheEnd() { clock::useRealClock(); }
    } realClock;
    std::vector<std::string> first;
    keepRow(12, first);
    type("n");
    ERLZU();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(allTrim(first[0]), "");
    EXPECT_FALSE(std::filesystem::exists(file(kYearStartMark)));
    type("j");
    type("j");
    type("\r");
    ERLZU();
    table::areas().closeAll();
    EXPECT_EQ(articleField("1000  ", "MGJAHR").num(), 0);
    ASSERT_TRUE(std::filesystem::exists(file(kYearStartMark)));
    first.clear();
    keepRow(12, first);
    type("n");
    ERLZU();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(allTrim(first[0]), "Zuletzt ausgeführt am " + dtoc(makeDate(2026, 1, 5)) + " um 10:12 Uhr.");
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(YearStartTest, PurgeChangesNothingUnlessBothAnswersAreLowerCaseJ) {
    addPricedArticle("1000  ", 1);
    addReceipt("1000  ", makeDate(2025, 1, 1), 3);
    addReceipt("1000  ", makeDate(2025, 1, 2), 3);
    const std::vector<std::vector<const char*>> answers = {{"J"}, {"\r"}, {"n"}, {"j", "x", "n"}};
    for (const auto& keys : answers) {
        for (const char* k : keys) type(k);
        ERLZU();
        table::areas().closeAll();
        EXPECT_EQ(receipts()["1000"], (std::vector<double>{3, 3})) << keys.back();
        EXPECT_EQ(articleField("1000  ", "MGJAHR").num(), 7) << keys.back();
        EXPECT_EQ(term::input().size(), 0u) << keys.back();
    }
}

// Another workstation has the receipts open: the program says so and changes nothing, the
// yearly figures included.
TEST_F(YearStartTest, PurgeRefusedByAReceiptTableInUseChangesNothing) {
    addPricedArticle("1000  ", 1);
    addReceipt("1000  ", makeDate(2025, 1, 1), 3);
    addReceipt("1000  ", makeDate(2025, 1, 2), 3);
    testing::OtherProcess other(file("lzu.dbf"), os::lockmap::kOpenByte);
    ASSERT_TRUE(other.locked());
    std::vector<std::string> box;
    type("j");
    type("j");
    // The opener's pauses end at a key each; the last one closes the message.
    for (int i = 0; i < 5; ++i) type("\r");
    then([&] {
        for (int r = 0; r < 25; ++r)
            if (row(r).find("LZU") != std::string::npos) box.push_back(row(r));
    });
    type("\r");
    ERLZU();
    other.release();
    EXPECT_FALSE(box.empty());
    table::areas().closeAll();
    EXPECT_EQ(receipts()["1000"], (std::vector<double>{3, 3}));
    EXPECT_EQ(articleField("1000  ", "MGJAHR").num(), 7);
    EXPECT_EQ(articleField("1000  ", "UMSATZ").num(), 100);
    EXPECT_FALSE(std::filesystem::exists(file(kYearStartMark)));
    EXPECT_EQ(term::input().size(), 0u);
}

// The refusal of a table in use comes after the run's step was given back: while its clerk reads
// it, another workstation begins a step of its own over the folder. And while another routine
// holds the folder's log, the run is refused at once with a message naming that routine and its
// workstation, not an exchange. Neither changes anything.
TEST_F(YearStartTest, ARefusalStandsOutsideTheRunsStepAndNamesWhatHoldsTheLog) {
    addPricedArticle("1000  ", 1);
    addReceipt("1000  ", makeDate(2025, 1, 1), 3);
    const auto unchanged = [&](const char* what) {
        table::areas().closeAll();
        EXPECT_EQ(receipts()["1000"], (std::vector<double>{3})) << what;
        EXPECT_EQ(articleField("1000  ", "MGJAHR").num(), 7) << what;
        EXPECT_FALSE(std::filesystem::exists(file(kYearStartMark))) << what;
        EXPECT_EQ(term::input().size(), 0u) << what;
    };
    {
        testing::OtherProcess receiptsOpen(file("lzu.dbf"), os::lockmap::kOpenByte);
        ASSERT_TRUE(receiptsOpen.locked());
        bool anotherStepBegan = false;
        std::string box;
        type("j");
        type("j");
        for (int i = 0; i < 5; ++i) type("\r");
        then([&] {
            for (int r = 0; r < 25; ++r) box += row(r);
            testing::OtherWorkstation other("PC-C", testing::holdingAloneStep("C:\\XOTR\\", "Serie speichern"));
            anotherStepBegan = other.held();
        });
        type("\r");
        ERLZU();
        receiptsOpen.release();
        EXPECT_NE(box.find("LZU"), std::string::npos) << box;
        EXPECT_TRUE(anotherStepBegan);
        unchanged("receipts open elsewhere");
    }
    {
        testing::OtherWorkstation holder("PC-B", [] {
            session().cPCName.set(std::string("PC-B"));
            testing::holdingAloneStep("C:\\XOTR\\", "Serie speichern")();
        });
        ASSERT_TRUE(holder.held());
        std::string box;
        type("j");
        type("j");
        then([&] {
            for (int r = 0; r < 25; ++r) box += allTrim(row(r)) + " ";
        });
        type("\r");
        ERLZU();
        holder.end();
        EXPECT_NE(box.find("\"Serie speichern\" an Arbeitsplatz PC-B"), std::string::npos) << box;
        EXPECT_EQ(box.find("Abgleich"), std::string::npos) << box;
        unchanged("log held elsewhere");
    }
}

// Any stock the stock field holds: the year start completes. A stock below what a receipt's count
// holds (-99) leaves the newest receipt at -99, and the run names the article and why.
TEST_F(YearStartTest, PurgeCompletesForEveryStockTheFieldHolds) {
    const auto d = [](int day) { return makeDate(2025, 1, day); };
    struct Case {
        double stock;
        std::vector<double> kept;  // the counts left, oldest first
        bool adjusted;
    };
    // Two receipts of 4 and 5 each: the newest is cut to the stock, or both stay when it is more.
    for (const Case& c : {Case{-150, {-99}, true}, Case{-100, {-99}, true}, Case{-99, {-99}, false}, Case{0, {0}, false},
                          Case{9999, {4, 5}, false}}) {
        SCOPED_TRACE(c.stock);
        TearDown();
        SetUp();
        addPricedArticle("1000  ", 3);
        addPricedArticle("1001  ", c.stock);
        addReceipt("1000  ", d(1), 7);
        addReceipt("1001  ", d(1), 4);
        addReceipt("1001  ", d(2), 5);
        std::vector<std::string> message, note;
        type("j");
        type("j");
        keepRow(5, message);
        keepRow(7, note);
        type("\r");
        ERLZU();
        table::areas().closeAll();
        auto now = receipts();
        EXPECT_EQ(now["1000"], std::vector<double>{3});
        EXPECT_EQ(now["1001"], c.kept);
        EXPECT_EQ(articleField("1001  ", "BESTAND").num(), c.stock);
        EXPECT_EQ(articleField("1001  ", "MGJAHR").num(), 0);
        EXPECT_EQ(articleField("1000  ", "MGJAHR").num(), 0);
        ASSERT_EQ(message.size(), 1u);
        EXPECT_NE(message[0].find("2 Artikel auf Null gesetzt"), std::string::npos) << message[0];
        ASSERT_EQ(note.size(), 1u);
        if (c.adjusted)
            EXPECT_EQ(trim(cut(note[0], 5, 74)), "Artikel 1001: Bestand " + allTrim(str(c.stock, 6, 0)) +
                                                    ", Lagerzugang auf -99 (kleinste Anzahl).");
        else
            EXPECT_EQ(trim(note[0]), "");
        EXPECT_EQ(term::input().size(), 0u);
    }
}

}  // namespace
}  // namespace qvrx
