// The stock-receipt program: the article-number prompt on its own, the receipt mask and display
// through the driver as the menu starts them, with their bookings into the article's stock.
#include "console/stockreceipts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "platform/os/lockmap.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using term::gkey::fn;

class StockReceiptTest : public consoletest::MaintenanceFixture {
protected:
    // The number prompt as the driver calls it: receipts selected, `nr` six blanks.
    void prompt() {
        PrivateScope scope;
        scope.declare("schdat", Value("0000011"));
        DATEI();
        scope.declare("nr", Value(space(6)));
        scope.declare("funk", Value("2"));
        UPZART1();
        nr = maintenanceText("nr");
        receiptsSelected = table::areas().selected() == 7;
        table::Table& lzu = *table::areas().table(7);
        atReceipt = lzu.eof() ? 0 : lzu.recNo();
        table::areas().closeAll();
    }
    static void run() {
        EUROV();
        PRZART();
    }
    static void leave() {
        type("!\r");
        type("!");
    }
    void addReceipt(const char* article, Date date, double count, double euro = 0) {
        addValues("LZU", {{"ART_LEI", Value(article)}, {"DATUM", Value(date)}, {"ANZ", Value(count)},
                          {"EKPEU", Value(euro)}});
    }
    void setStock(const char* article, double stock) {
        table::Table& t = open("ART");
        ASSERT_TRUE(t.seek(Value(article)));
        t.put("BESTAND", Value(stock));
        t.commit();
        closeTables();
    }
    Value articleField(const char* article, const char* field) {
        table::Table& t = open("ART");
        const Value v = t.seek(Value(article)) ? t.get(field) : Value();
        closeTables();
        return v;
    }
    // The counts of the article's receipts that are not deleted, in entry order.
    std::vector<double> receipts(const char* article) {
        std::vector<double> counts;
        table::Table& t = open("LZU");
        for (t.seek(Value(article)); !t.eof() && t.get("ART_LEI").str() == article; t.skip())
            counts.push_back(t.get("ANZ").num());
        closeTables();
        return counts;
    }

    // Every article and receipt deleted.
    void emptyArticlesAndReceipts() {
        for (const char* name : {"ART", "LZU"}) {
            table::Table& t = open(name);
            for (t.goTop(); !t.eof(); t.skip()) {
                t.lock();
                t.deleteRecord();
                t.commit();
            }
            closeTables();
        }
    }

    std::string nr;
    bool receiptsSelected = false;
    std::uint32_t atReceipt = 0;
};

TEST_F(StockReceiptTest, PromptAcceptsOnlyExistingArticlesFrom1000To999999) {
    addArticle("1000  ", "S", "Sarg");
    addArticle("999999", "S", "Letzter");
    addArticle("0999  ", "S", "Zu klein");
    struct Case {
        const char* name;
        std::function<void()> input;
        const char* nr;  // what the prompt leaves; "!" for any entry beginning with it
    };
    const std::vector<Case> cases = {
        {"!", [] { type("!\r"); }, "!"},
        {"F10", [] { key(fn(10)); }, "!"},
        {"blanks", [] { type("\r!\r"); }, "!"},
        {"999", [] { type("999\r!\r"); }, "!"},
        {"0", [] { type("0\r!\r"); }, "!"},
        {"abc", [] { type("abc\r!\r"); }, "!"},
        {"h1 is a number", [] { type("h1\r!\r"); }, "!"},
        {"missing 2000", [] { type("2000\r!\r"); }, "!"},
        {"0999 exists but is too small", [] { type("0999\r!\r"); }, "!"},
        {"1000", [] { type("1000\r"); }, "1000  "},
        {"999999", [] { type("999999"); }, "999999"},
    };
    for (const Case& c : cases) {
        c.input();
        prompt();
        EXPECT_EQ(term::input().size(), 0u) << c.name;
        if (std::string(c.nr) == "!") {
            EXPECT_EQ(left(nr, 1), "!") << c.name;
        } else {
            EXPECT_EQ(nr, c.nr) << c.name;
            EXPECT_TRUE(receiptsSelected) << c.name;
        }
    }
    type("2000\r!\r");
    prompt();
    EXPECT_TRUE(screenShows("Art/Leist 2000   nicht vorhanden"));
    type("0999\r!\r");
    prompt();
    EXPECT_TRUE(screenShows("Zu klein"));
    // Sought as typed: two leading blanks do not find "1000  ".
    type("  1000\r!\r");
    prompt();
    EXPECT_TRUE(screenShows("Art/Leist   1000 nicht vorhanden"));
}

TEST_F(StockReceiptTest, PromptLeavesTheReceiptsOnTheArticlesFirstReceipt) {
    addArticle("1000  ", "S");
    addArticle("2000  ", "S");
    addReceipt("2000  ", makeDate(2026, 1, 2), 1);
    addReceipt("1000  ", makeDate(2026, 1, 3), 2);
    addReceipt("1000  ", makeDate(2026, 1, 4), 3);
    type("1000\r");
    prompt();
    EXPECT_EQ(atReceipt, 2u);
    type("2000\r");
    prompt();
    EXPECT_EQ(atReceipt, 1u);
}

// 20 articles of group "S": 13 on the first page, a wait, 7 from row 9 on; the list stays while
// the number is typed.
TEST_F(StockReceiptTest, GroupSearchPagesThirteenAndSeven) {
    for (int i = 0; i < 20; ++i) addArticle(std::to_string(2000 + i) + "  ", "S");
    std::vector<std::string> firstPage;
    key(fn(2));
    type("s");
    keepRow(21, firstPage);
    type("\r");
    type("!\r");
    prompt();
    ASSERT_EQ(firstPage.size(), 1u);
    EXPECT_EQ(cut(firstPage[0], 5, 4), "2012");
    for (int r = 9; r <= 15; ++r) EXPECT_EQ(cut(row(r), 5, 4), std::to_string(2013 + r - 9)) << r;
    EXPECT_TRUE(allTrim(row(16)).empty());
}

TEST_F(StockReceiptTest, CreateAddsTheCountAndSetsTheLastReceiptDateEvenAnOlderOne) {
    addArticle("1000  ", "S", "Sarg");
    setStock("1000  ", 10);
    {
        table::Table& t = open("ART");
        t.seek(Value("1000  "));
        t.put("LEING", Value(makeDate(2026, 3, 1)));
        t.commit();
        closeTables();
    }
    type("1");
    type("1000\r");
    type("05.02.2026");  // older than the last receipt
    type("5\r");
    type("12.50\r");     // purchase price EUR
    type("\r");          // DM: filled from EUR
    type("j");
    leave();
    run();
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 15);
    EXPECT_EQ(articleField("1000  ", "LEING").date(), makeDate(2026, 2, 5));
    table::Table& t = open("LZU");
    ASSERT_TRUE(t.seek(Value("1000  ")));
    EXPECT_EQ(t.get("ANZ").num(), 5);
    EXPECT_DOUBLE_EQ(t.get("EKPEU").num(), 12.50);
    EXPECT_DOUBLE_EQ(t.get("EKP").num(), 24.45);
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(StockReceiptTest, CreateForAnArticleWithReceiptsAppendsAnotherWithoutAMessage) {
    addArticle("1000  ", "S");
    addReceipt("1000  ", makeDate(2026, 1, 2), 1);
    bool message = true;
    type("1");
    type("1000\r");
    then([&] { message = screenShows("vorhanden"); });
    type("01.03.2026");
    type("2\r\r\r");
    type("j");
    leave();
    run();
    EXPECT_FALSE(message);
    EXPECT_EQ(receipts("1000  "), (std::vector<double>{1, 2}));
}

TEST_F(StockReceiptTest, AbandonedCreateLeavesStockAndReceiptsAlone) {
    addArticle("1000  ", "S");
    setStock("1000  ", 10);
    type("1");
    type("1000\r");
    type("01.03.2026");
    type("5\r\r\r");
    type("a");
    leave();
    run();
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 10);
    EXPECT_TRUE(receipts("1000  ").empty());
}

// Change: the display comes for each receipt in entry order; "n" skips, "j" takes the old count
// off and the mask adds the new one.
TEST_F(StockReceiptTest, ChangeWalksEveryReceiptAndBooksTheDifference) {
    addArticle("1000  ", "S");
    addArticle("2000  ", "S");
    setStock("1000  ", 20);
    addReceipt("1000  ", makeDate(2026, 1, 2), 4);
    addReceipt("2000  ", makeDate(2026, 1, 3), 9);
    addReceipt("1000  ", makeDate(2026, 1, 4), 5);
    addReceipt("1000  ", makeDate(2026, 1, 5), 6);
    std::vector<std::string> shown;
    type("2");
    type("1000\r");
    keepRow(7, shown);
    type("n");
    keepRow(7, shown);
    type("j");
    type("\r8\r\r\r");  // date kept, count 8, prices kept
    type("j");
    keepRow(7, shown);
    type("n");
    leave();
    run();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(cut(shown[0], 5, 18), "Anzahl           4");
    EXPECT_EQ(cut(shown[1], 5, 18), "Anzahl           5");
    EXPECT_EQ(cut(shown[2], 5, 18), "Anzahl           6");
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 23);
    EXPECT_EQ(articleField("1000  ", "LEING").date(), Date{});
    EXPECT_EQ(receipts("1000  "), (std::vector<double>{4, 8, 6}));
    EXPECT_EQ(term::input().size(), 0u);
}

TEST_F(StockReceiptTest, ChangeOrDeleteOfAnArticleWithoutReceiptsShowsTheMessage) {
    addArticle("1000  ", "S");
    for (const char* function : {"2", "L"}) {
        std::vector<std::string> row7;
        type(function);
        type("1000\r");
        keepRow(7, row7);
        type("\r");
        leave();
        run();
        ASSERT_EQ(row7.size(), 1u) << function;
        EXPECT_EQ(cut(row7[0], 5, 41), "Artikel-/Leistungs-Nr nicht vorhanden !!!") << function;
        EXPECT_EQ(term::input().size(), 0u) << function;
    }
}

TEST_F(StockReceiptTest, DeleteTakesTheCountOffTheStockWhichMayGoNegative) {
    addArticle("1000  ", "S");
    setStock("1000  ", 2);
    addReceipt("1000  ", makeDate(2026, 1, 2), 5);
    type("L");
    type("1000\r");
    type("j");
    leave();
    run();
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), -3);
    EXPECT_TRUE(receipts("1000  ").empty());
}

// "n" at the change's closing question shows the mask again and leaves the receipt visible; only
// "j" ends it.
TEST_F(StockReceiptTest, NoAtTheChangeQuestionShowsTheMaskAgain) {
    addArticle("1000  ", "S");
    setStock("1000  ", 5);
    addReceipt("1000  ", makeDate(2026, 1, 2), 5);
    std::vector<std::string> question;
    bool deletedMeanwhile = true;
    type("2");
    type("1000\r");
    type("j");
    type("\r7\r\r\r");
    keepRow(10, question);
    type("a");  // not offered while changing
    type("n");
    then([&] { deletedMeanwhile = table::areas().table(7)->deleted(); });
    type("\r9\r\r\r");
    type("j");
    leave();
    run();
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(cut(question[0], 5, 26), "Alle Eingaben O.K. ? (j/n)");
    EXPECT_FALSE(deletedMeanwhile);
    EXPECT_EQ(receipts("1000  "), std::vector<double>{9});
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 9);
}

TEST_F(StockReceiptTest, PricesAreCheckedAsAPair) {
    struct Case {
        const char* name;
        const char* eur;
        const char* dm;
        bool refused;
        double eurAfter, dmAfter;
    };
    const std::vector<Case> cases = {
        {"EUR only", "10\r", "\r", false, 10.00, 19.56},
        {"within one cent", "10\r", "19.57\r", false, 10.00, 19.57},
        {"both 0", "\r", "\r", false, 0, 0},
        {"disagree", "10\r", "30\r", true, 10.00, 19.56},
    };
    int article = 1000;
    for (const Case& c : cases) {
        const std::string number = std::to_string(article++) + "  ";
        addArticle(number, "S");
        bool boxShown = false;
        type("1");
        type(number.substr(0, 4) + "\r");
        type("01.03.2026");
        type("1\r");
        type(c.eur);
        type(c.dm);
        if (c.refused) {
            then([&] { boxShown = screenShows("falsche Werte DM/EUR !"); });
            type("\r");           // the box
            type("\r\r\r0\r");    // the mask again: DM to 0
        }
        type("j");
        leave();
        run();
        EXPECT_EQ(boxShown, c.refused) << c.name;
        table::Table& t = open("LZU");
        ASSERT_TRUE(t.seek(Value(number))) << c.name;
        EXPECT_DOUBLE_EQ(t.get("EKPEU").num(), c.eurAfter) << c.name;
        EXPECT_DOUBLE_EQ(t.get("EKP").num(), c.dmAfter) << c.name;
        closeTables();
        EXPECT_EQ(term::input().size(), 0u) << c.name;
    }
}

// Receipt and stock go together: another workstation holds the article (the check comes before
// the booking's step and outside any step - the clerk types no new receipt inside one -, so the
// lock question is asked, as for a receipt being changed, and its "Nein" goes back), or the stock
// would leave its four places,
// or the article was deleted meanwhile; either way neither the receipt nor the stock is stored, the
// user is told why, whole, and chooses: "Korrigieren" (Enter) leads back into the mask with what
// was typed - the answered closing question gone from the screen - to correct it and store, or to
// leave it with "a"; "Verwerfen" leaves it unstored. An article deleted meanwhile leaves nothing in
// the mask to correct: the clerk is told so once, and the only way on is "Verwerfen".
TEST_F(StockReceiptTest, AReceiptThatCannotBeBookedIsToldAndTheClerkIsBackInTheMaskWithWhatWasTyped) {
    struct Case {
        const char* name;
        double stock;
        bool held;
        const char* count;
        const char* message;  // what the message says (its end stands too)
        bool deletedMeanwhile;
        const char* answer;  // after the message: back into the mask and on from there, or "V"
        double stockAfter;
        std::vector<double> receiptsAfter;
    };
    // Back into the mask: each field passed as it stands, then "a" leaves the new receipt.
    const char* kBackAndLeave = "\r\r\r\r\ra";
    const Case cases[] = {
        {"article held", 10, true, "5", "gesperrt", false, kBackAndLeave, 10, {}},
        {"stock too high, corrected", 9998, false, "5", "9999) - der Lagerzugang wird nicht gespeichert!", false,
         "\r\r1\r\r\rj", 9999, {1}},
        // Below what the stock field holds.
        {"stock too low, discarded", -995, false, "-5", "9999) - der Lagerzugang wird nicht gespeichert!", false, "V",
         -995, {}},
        // Found at the prompt, deleted at another workstation before the mask is confirmed: the
        // count would be booked nowhere.
        {"article deleted meanwhile", 10, false, "5", "gibt es nicht mehr", true, "\r", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addArticle("1000  ", "S");
        setStock("1000  ", c.stock);
        std::unique_ptr<testing::OtherProcess> other;
        if (c.held) {
            other = std::make_unique<testing::OtherProcess>(table::resolveTableName("C:\\XOTR\\art", ".dbf"),
                                                            os::lockmap::recordByte(1));
            ASSERT_TRUE(other->locked());
        }
        bool told = false;
        std::string dateRow, countRow, questionRow;  // the mask as it stands again after the message
        int asked = 0;
        const std::string answer = c.answer;
        bool nothingToCorrect = false;
        // Back into the mask only where something can be corrected there.
        const bool back = answer != "V" && !c.deletedMeanwhile;
        // What the clerk does once the message stands. With the article held the lock's retries
        // come first, which take no type-ahead: typed at the lock question.
        const auto afterTheMessage = [&] {
            then([&] {
                told = screenShows(c.message) && screenShows("nicht gespeichert!");
                nothingToCorrect = screenShows("nichts zu korrigieren");
            });
            type(answer.substr(0, 1));
            if (back) {
                // The other workstation lets go while the clerk corrects: a wait reads no key.
                then([&] {
                    dateRow = row(6);
                    countRow = row(7);
                    questionRow = row(10);
                    other.reset();
                });
                type(answer.substr(1));
            }
            leave();
        };
        const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
            if (++asked == 1 && c.held) afterTheMessage();
            return false;
        });
        type("1");
        type("1000\r");
        if (c.deletedMeanwhile) then([] {
                // The article's record: the last one (the cases before deleted theirs).
                auto art = table::Table::open(table::resolveTableName("C:\\XOTR\\art", ".dbf"), table::OpenMode::Shared);
                const std::uint32_t rec = art->lastRec();
                ASSERT_TRUE(art->addLock(rec));
                art->goTo(rec);
                ASSERT_FALSE(art->deleted());
                art->deleteRecord();
                art->commit();
                art->close();
            });
        type("01.03.2026");
        type(std::string(c.count) + "\r\r\r");
        type("j");
        if (!c.held) afterTheMessage();
        run();
        setYesNoQuestion(previous);
        EXPECT_EQ(asked, c.held ? 1 : 0);
        EXPECT_TRUE(told);
        EXPECT_EQ(nothingToCorrect, c.deletedMeanwhile);
        if (back) {
            EXPECT_NE(dateRow.find("01.03.2026"), std::string::npos) << dateRow;
            EXPECT_TRUE(allTrim(countRow).ends_with(c.count)) << countRow;
            EXPECT_EQ(questionRow.find("Alle Eingaben"), std::string::npos) << questionRow;
        }
        if (c.deletedMeanwhile) {
            // Nothing booked into the article's deleted record either.
            auto art = table::Table::open(table::resolveTableName("C:\\XOTR\\art", ".dbf"), table::OpenMode::Shared);
            art->goTo(art->lastRec());
            EXPECT_TRUE(art->deleted());
            EXPECT_EQ(art->get("BESTAND").num(), c.stock);
            art->close();
        } else {
            EXPECT_EQ(articleField("1000  ", "BESTAND").num(), c.stockAfter);
        }
        EXPECT_EQ(receipts("1000  "), c.receiptsAfter);
        EXPECT_EQ(term::input().size(), 0u);
        other.reset();
        // The next case starts from empty article and receipt tables.
        emptyArticlesAndReceipts();
    }
}

// A receipt refused at its check, being created or changed - the stock would leave its range - is
// told, and the clerk chooses "Korrigieren". While the clerk is back in the mask, a second desk
// books the same article at once: its lock had at the first attempt (nothing waited for, nothing
// refused), its booking stored. The receipt corrected and stored afterwards books on top of it.
// (An article deleted meanwhile offers nothing to correct: see the test above.)
TEST_F(StockReceiptTest, WhileARefusedReceiptIsCorrectedASecondDeskBooksItsArticleAtOnce) {
    struct Case {
        const char* name;
        const char* function;  // "1" create, "2" change
        double stock;
        const char* count;      // typed first
        double otherBooks;      // what the second desk adds to the stock meanwhile
        const char* corrected;  // typed after "Korrigieren"
        double stockAfter;
    };
    // The receipt being changed counts 4 in the stock before.
    const Case cases[] = {
        {"created, stock out of range", "1", 9990, "20", -5, "14", 9999},
        {"changed, stock out of range", "2", 9990, "20", -5, "14", 9995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool creating = std::string(c.function) == "1";
        addArticle("1000  ", "S");
        setStock("1000  ", c.stock);
        if (!creating) addReceipt("1000  ", makeDate(2026, 1, 2), 4);
        const auto path = table::resolveTableName("C:\\XOTR\\art", ".dbf");
        // The article's record: the last one (the cases before deleted theirs).
        std::uint32_t article = 0;
        {
            auto art = table::Table::open(path, table::OpenMode::Shared);
            article = art->lastRec();
            art->close();
        }
        // Another desk's work on the article: a handle of its own in a thread of its own, its
        // lock tried once.
        const auto atAnotherDesk = [&](const std::function<void(table::Table&)>& work) {
            bool done = false;
            std::thread([&] {
                auto art = table::Table::open(path, table::OpenMode::Shared);
                if (art->addLock(article)) {
                    art->goTo(article);
                    work(*art);
                    art->commit();
                    art->unlockAll();
                    done = true;
                }
                art->close();
            }).join();
            return done;
        };
        bool told = false, booked = false;
        type(c.function);
        type("1000\r");
        if (!creating) type("j");  // the receipt shown: changed
        type(creating ? "01.03.2026" : "\r");
        type(std::string(c.count) + "\r\r\r");
        type("j");
        then([&] { told = screenShows("nicht gespeichert!"); });
        type("\r");  // Korrigieren
        // Back in the mask: the second desk books the article.
        then([&] {
            booked = atAnotherDesk([&](table::Table& art) {
                art.put("BESTAND", Value(art.get("BESTAND").numOr(0) + c.otherBooks));
            });
        });
        type("\r" + std::string(c.corrected) + "\r\r\r");
        type("j");
        leave();
        run();
        EXPECT_TRUE(told);
        EXPECT_TRUE(booked);
        EXPECT_EQ(articleField("1000  ", "BESTAND").num(), c.stockAfter);
        EXPECT_EQ(receipts("1000  "), std::vector<double>{val(c.corrected).value});
        EXPECT_EQ(term::input().size(), 0u);
        // The next case starts from empty article and receipt tables.
        emptyArticlesAndReceipts();
    }
}

// The deletion of a receipt whose article another workstation holds: "No" at the box leaves the
// receipt and the stock as they were.
TEST_F(StockReceiptTest, ADeletionRefusedAtTheArticleLockLeavesReceiptAndStock) {
    addArticle("1000  ", "S");
    setStock("1000  ", 7);
    addReceipt("1000  ", makeDate(2026, 1, 2), 5);
    testing::OtherProcess other(table::resolveTableName("C:\\XOTR\\art", ".dbf"), os::lockmap::recordByte(1));
    ASSERT_TRUE(other.locked());
    const YesNoQuestion previous = setYesNoQuestion([](const std::string&, const std::string&) {
        type("\r");  // the message
        leave();
        return false;
    });
    type("L");
    type("1000\r");
    type("j");
    run();
    setYesNoQuestion(previous);
    EXPECT_EQ(articleField("1000  ", "BESTAND").num(), 7);
    EXPECT_EQ(receipts("1000  "), (std::vector<double>{5}));
}

// A receipt deleted while another workstation holds it: the lock question stands, and meanwhile
// the other workstation changes the receipt's count (booking the difference) or deletes it
// (taking its count off the stock) and lets go. The deletion books the receipt as it stands once
// it is ours: the count it holds then, or nothing for a receipt deleted already (said).
TEST_F(StockReceiptTest, ADeletionBooksTheReceiptAsItStandsOnceItsLockIsHad) {
    struct Case {
        const char* name;
        bool deletesIt;     // the other workstation deletes the receipt, else changes its count
        double stockAfter;  // 7 with the receipt of 5 before
        bool told;          // the clerk reads that the receipt is gone
    };
    const Case cases[] = {
        {"its count changed from 5 to 3 meanwhile", false, 2, false},
        {"deleted meanwhile", true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addArticle("1000  ", "S");
        setStock("1000  ", 7);
        addReceipt("1000  ", makeDate(2026, 1, 2), 5);
        const auto lzuPath = table::resolveTableName("C:\\XOTR\\lzu", ".dbf");
        const auto artPath = table::resolveTableName("C:\\XOTR\\art", ".dbf");
        std::uint32_t receipt = 0, article = 0;
        {
            auto lzu = table::Table::open(lzuPath, table::OpenMode::Shared);
            receipt = lzu->lastRec();
            auto art = table::Table::open(artPath, table::OpenMode::Shared);
            article = art->lastRec();
        }
        // The other workstation: handles of its own, the receipt held while the clerk answers.
        auto lzu = table::Table::open(lzuPath, table::OpenMode::Shared);
        ASSERT_TRUE(lzu->addLock(receipt));
        int questions = 0;
        const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
            if (++questions > 1) return false;
            auto art = table::Table::open(artPath, table::OpenMode::Shared);
            EXPECT_TRUE(art->addLock(article));
            art->goTo(article);
            lzu->goTo(receipt);
            if (c.deletesIt) {
                art->put("BESTAND", Value(art->get("BESTAND").numOr(0) - 5));
                lzu->deleteRecord();
            } else {
                art->put("BESTAND", Value(art->get("BESTAND").numOr(0) - 2));
                lzu->put("ANZ", Value(3));
            }
            art->commit();
            art->unlockAll();
            art->close();
            lzu->commit();
            lzu->unlockAll();
            // Typed once the lock's pauses are over (a key would end a pause and be taken there).
            if (c.told) type("\r");  // the message
            leave();
            return true;  // tried again: the receipt is free now
        });
        std::vector<std::string> boxes;
        const term::BoxWatcher watcher = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.text); });
        type("L");
        type("1000\r");
        type("j");
        run();
        term::setBoxWatcher(watcher);
        setYesNoQuestion(previous);
        lzu->close();
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(articleField("1000  ", "BESTAND").num(), c.stockAfter);
        EXPECT_TRUE(receipts("1000  ").empty());
        EXPECT_EQ(boxes.size(), c.told ? 1u : 0u);
        if (c.told && !boxes.empty()) EXPECT_NE(boxes[0].find("inzwischen an einem anderen Arbeitsplatz gelöscht"), std::string::npos);
        EXPECT_EQ(term::input().size(), 0u);
        emptyArticlesAndReceipts();
    }
}

// Once a receipt is saved, its record and its article are free for the other workstations while
// the user sits at the next prompt.
TEST_F(StockReceiptTest, ASavedReceiptAndItsArticleAreFreeAtOnce) {
    addArticle("1000  ", "S");
    bool articleFree = false, receiptFree = false;
    type("1");
    type("1000\r");
    type("01.03.2026");
    type("5\r\r\r");
    type("j");
    then([&] {
        articleFree = testing::OtherProcess(table::resolveTableName("C:\\XOTR\\art", ".dbf"),
                                            os::lockmap::recordByte(1)).locked();
        receiptFree = testing::OtherProcess(table::resolveTableName("C:\\XOTR\\lzu", ".dbf"),
                                            os::lockmap::recordByte(1)).locked();
    });
    leave();
    run();
    EXPECT_TRUE(articleFree);
    EXPECT_TRUE(receiptFree);
    EXPECT_EQ(receipts("1000  "), (std::vector<double>{5}));
}

}  // namespace
}  // namespace qvrx
