// The batch entry of received invoices: the batch table and its name, the completion of a row,
// the closing keys, the check before the posting, the posting with its transfer triples, the
// orders it refuses, and the article and order pickers.
#include "orders/batchinvoices.h"

#include <gtest/gtest.h>

#include "platform/gui/textfit.h"

#include <fstream>

#include "data/orderhold.h"
#include "data/schema.h"
#include "data/workcopy.h"
#include "masterdata/browsedialog.h"
#include "masterdata/masterdata_testhelper.h"
#include "orders/routines.h"
#include "exchange/snapshot.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

struct Line {
    double order;
    const char* rn;
    const char* kennz;
    const char* zeile;
    const char* art;
    const char* text;
    double eur;
};

class BatchInvoiceTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        registerOrderRoutines();  // the batch editors call their record routines by name
        vars::setPublic("b_g", Value("betrageu"));
        vars::setPublic("b_gh", Value("betrag"));
        settings().cSystem.set("3");
        makeCases({4711, 4712, 4713});
        makeLines({});
        makeArticleTable();
        table::areas().select(1);
        term::setBoxWatcher([this](const term::ShownBox& b) { boxes_.push_back(b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher({});
        EXPECT_EQ(script::remaining(), 0u);  // every step, checks included, was played
        batch_detail::afterOrderRows = nullptr;
        batch_detail::afterTriple = nullptr;
        settings().cSystem.release();
        DialogsTest::TearDown();
    }
    void makeCases(const std::vector<double>& orders) {
        auto t = created(xotr() / "best.dbf", "best");
        for (double o : orders) {
            t->appendBlank();
            t->put("AUFTRNR", Value(o));
            t->put("NAME", Value("Name" + std::to_string(int(o))));
        }
        t->createIndex(xotr() / "xauftrnr.ntx", table::Expr("str(auftrnr,6,0)"));
        t->close();
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
        table::areas().table()->goTop();
    }
    void makeLines(const std::vector<Line>& lines) {
        table::areas().close(3);
        auto t = created(xotr() / "auftr.dbf", "auftr");
        for (const Line& l : lines) {
            t->appendBlank();
            t->put("AUFTRNR", Value(l.order));
            t->put("RN", Value(l.rn));
            t->put("KENNZ", Value(l.kennz));
            t->put("ZEILE", Value(l.zeile));
            t->put("ZUGR_Z_ST", Value(l.art));
            t->put("BEZEICHF1", Value(l.text));
            t->put("BETRAGEU", Value(l.eur));
        }
        t->createIndex(xotr() / "xaufauf.ntx", table::Expr("str(auftrnr,6,0) + rn + kennz + zeile"));
        t->close();
        const int was = table::areas().select(3);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
        table::areas().select(was);
    }
    void makeArticleTable() {
        auto t = created(xotr() / "art.dbf", "art");
        struct A {
            const char *nr, *f1, *f2, *ausg, *vat;
            double dm, eur;
        };
        for (const A& a : {A{"1234", "Blumen Gärtner", "Kranz", "4", "1", 97.79, 50},
                           A{"2000", "Anzeige", "Zeitung", "5", "2", 195.58, 100}}) {
            t->appendBlank();
            t->put("ART_LEI", Value(a.nr));
            t->put("BEZF1", Value(a.f1));
            t->put("BEZF2", Value(a.f2));
            t->put("AUSG", Value(a.ausg));
            t->put("MWST_SCHL", Value(a.vat));
            t->put("VK_PREIS", Value(a.dm));
            t->put("VK_PREISEU", Value(a.eur));
        }
        t->createIndex(xotr() / "xart_lei.ntx", table::Expr("art_lei"));
        t->close();
        table::areas().select(6);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}));
    }

    static bool open() { return routines::call("STAPELEINGABE", {}).logical(); }
    // Writes a batch row directly (record number, order, article, text line 1, amount, section).
    static void putRow(std::uint32_t rec, double order, const char* art, const char* text, double eur,
                       const char* rn = "3") {
        table::Table& b = area(14);
        b.goTo(rec);
        b.put("AUFTRNR", Value(order));
        b.put("ZUGR_Z_ST", Value(art));
        b.put("BEZEICHF1", Value(text));
        b.put("BETRAGEU", Value(eur));
        b.put("RN", Value(rn));
        b.put("KENNZ", Value("2"));
        b.commit();
        b.goTop();
    }
    // A row of a table as "order|rn|kennz|zeile|art|text|eur".
    static std::string rowText(table::Table& t) {
        return allTrim(str(t.get("AUFTRNR").numOr(0), 6, 0)) + "|" + t.get("RN").str() + "|" + t.get("KENNZ").str() +
               "|" + t.get("ZEILE").str() + "|" + rTrim(t.get("ZUGR_Z_ST").str()) + "|" +
               rTrim(t.get("BEZEICHF1").str()) + "|" + allTrim(str(t.get("BETRAGEU").numOr(0), 8, 2));
    }
    // The visible order lines in index order.
    static std::vector<std::string> lines() {
        table::Table& t = area(3);
        std::vector<std::string> out;
        for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(rowText(t));
        return out;
    }
    // Records of tauftr in record order, as rows plus the flag.
    std::vector<std::string> transfer() {
        std::vector<std::string> out;
        if (!fs::exists(xotr() / "tauftr.dbf")) return out;
        auto t = table::Table::open(xotr() / "tauftr.dbf", table::OpenMode::Shared, true);
        if (!t) return out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            out.push_back(rowText(*t) + "|" + rTrim(t->get("TTFLAG").str()));
        }
        return out;
    }
    // The batch's rows that hold something, in record order.
    static std::vector<std::string> batchRows() {
        table::Table& b = area(14);
        const std::uint32_t rec = b.recNo();
        std::vector<std::string> out;
        for (b.goTop(); !b.eof(); b.skip(1))
            if (b.get("AUFTRNR").numOr(0) != 0 || !allTrim(b.get("ZUGR_Z_ST").str()).empty())
                out.push_back(std::to_string(b.recNo()) + ":" + rowText(b));
        b.goTo(rec);
        return out;
    }
    bool batchFilesLeft() const {
        for (const auto& e : fs::directory_iterator(xotr())) {
            const std::string n = upper(e.path().filename().string());
            if (n.rfind("AUF5", 0) == 0 || n == "TEMP.NTX") return true;
        }
        return false;
    }
    static void escAnswer(int answer) {
        script::key(gk::Esc);
        script::answerMessageBox(answer);
    }
    // F10, then the warning before the posting left with the key given; after a posting the box
    // that says what was posted is answered.
    static void postWith(int warningKey = gk::Enter) {
        script::key(gk::fn(10));
        script::key(warningKey);
        if (warningKey == gk::Enter) script::answerMessageBox(gui::mb::ResOk);
    }
    // F10 with rows that will not be posted: "Bitte prüfen" answered Yes, the warning, the box
    // after the posting.
    static void postAfterDoubts() {
        script::key(gk::fn(10));
        script::answerMessageBox(gui::mb::ResYes);
        script::key(gk::Enter);
        script::answerMessageBox(gui::mb::ResOk);
    }
    // The boxes shown whose text contains the words.
    std::vector<std::string> boxesWith(const std::string& words) const {
        std::vector<std::string> out;
        for (const std::string& b : boxes_)
            if (b.find(words) != std::string::npos) out.push_back(b);
        return out;
    }
    std::vector<std::string> boxes_;
};

// An article whose price was stored with the leading side blank: the batch's pick list shows the
// price a row made from it takes, the DM side converted. It once showed 0.00.
TEST_F(BatchInvoiceTest, ThePickListShowsThePriceARowTakes) {
    table::Table& art = area(6);
    ASSERT_TRUE(art.seek(Value("2000"), false));
    art.put("VK_PREISEU", Value(0));
    art.commit();
    std::string shown;
    script::run([&] { shown = testing::listedArticle(testing::listOfTopDialog(), "2000")["Preis/EUR"]; });
    script::key(gk::Esc);
    STAPARTSUCH("  4711", nullptr);
    EXPECT_EQ(shown, allTrim(str(roundHalfAway(195.58 / 1.95583, 2), 10, 2)));
}

TEST_F(BatchInvoiceTest, NewBatchHasFiftyBlankRowsAndANameOfItsOwn) {
    // Another workstation holds the table of this slot already (10:00:00 is slot 3600).
    std::ofstream(xotr() / "auf53600.dbf") << "";
    table::areas().table(1)->goBottom();
    script::run([&] {
        table::Table& b = area(14);
        EXPECT_EQ(b.lastRec(), 50u);
        EXPECT_EQ(b.recNo(), 1u);
        EXPECT_TRUE(b.exclusive());
        EXPECT_EQ(upper(b.path().filename().string()), "AUF53601.DBF");
        EXPECT_EQ(batchRows(), std::vector<std::string>{});
        EXPECT_EQ(vars::get("cAuf").str(), "  4713");
        EXPECT_EQ(gui::focusPart(), script::find("oSle"));
        EXPECT_EQ(script::find("oSle") ? static_cast<gui::Sle*>(script::find("oSle"))->editBuffer() : "", "4713");
    });
    escAnswer(gui::mb::ResNo);
    table::areas().select(6);
    EXPECT_TRUE(open());
    EXPECT_EQ(table::areas().selected(), 6);
    EXPECT_FALSE(table::areas().used(14));
    EXPECT_TRUE(fs::exists(xotr() / "auf53600.dbf"));  // the other workstation's stays
    EXPECT_FALSE(fs::exists(xotr() / "auf53601.dbf"));
    EXPECT_TRUE(transfer().empty());
}

TEST_F(BatchInvoiceTest, EnterInTheArticleFieldCompletesTheRow) {
    struct Case {
        const char* art;
        const char* line1;   // typed; nullptr: left as it is
        double amount;
        const char* orderTyped;  // in the row's order field; "" leaves 0
        std::string expect;      // the row afterwards
        double dm;
    };
    const std::vector<Case> cases = {
        // Known article, empty texts, amount 0: both lines and the EUR price.
        {"1234", nullptr, 0, "", "4711|3|2|  |1234|Blumen Gärtner|50.00", 97.79},
        // A typed line and amount stay; the other currency follows by the factor.
        {"1234", "Gärtnerei Rose", 20, "4712", "4712|3|2|  |1234|Gärtnerei Rose|20.00", 39.12},
    };
    for (const Case& c : cases) {
        script::typeInto("ZUGR_Z_ST", c.art);
        if (c.line1) retype("BEZEICHF1", c.line1);
        retype("BETRAGEU", c.amount ? allTrim(str(c.amount, 8, 2)) : "");
        retype("AUFTRNR", c.orderTyped);
        script::focus("ZUGR_Z_ST");
        script::key(gk::Enter);
        script::run([&] {
            table::Table& b = area(14);
            EXPECT_EQ(rowText(b), c.expect) << c.art;
            EXPECT_EQ(b.get("MWST_SCHL").str(), "0");
            EXPECT_NEAR(b.get("BETRAG").numOr(0), c.dm, 0.001) << c.art;
            EXPECT_EQ(rTrim(b.get("BEZEICHF2").str()), std::string(c.art) == "1234" ? "Kranz" : "")
                << c.art;
            // Back to a blank row for the next case.
            for (const char* f : {"AUFTRNR", "ZUGR_Z_ST", "BEZEICHF1", "BEZEICHF2", "BETRAGEU", "BETRAG", "RN", "KENNZ"})
                b.put(f, Value());
            b.commit();
            gui::postEvent(BrowseEditDialog::RefreshEvent, {}, {}, partVariable("oCB"));
        });
    }
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// An article number that names no article is refused with a message at every store of the row
// (Enter, F7, F10): nothing is stored, and the text and amount typed stay in the row.
TEST_F(BatchInvoiceTest, AnUnknownArticleIsRefusedAndWhatWasTypedStays) {
    struct Case {
        const char* way;
        std::function<void()> store;
    };
    const std::vector<Case> cases = {
        {"Enter", [] {
             script::focus("ZUGR_Z_ST");
             script::key(gk::Enter);
         }},
        {"F7", [] {
             script::focus("BEZEICHF1");
             script::key(gk::fn(7));
         }},
        {"F10", [] {
             script::focus("BEZEICHF1");
             script::key(gk::fn(10));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        boxes_.clear();
        script::typeInto("ZUGR_Z_ST", "9999");
        retype("BEZEICHF1", "Irgendwas");
        retype("BETRAGEU", "33");
        c.store();
        script::answerMessageBox(gui::mb::ResOk);  // "Die Artikelnummer 9999 gibt es nicht ..."
        script::run([&] {
            table::Table& b = area(14);
            b.goTop();
            EXPECT_TRUE(allTrim(b.get("ZUGR_Z_ST").str()).empty());
            EXPECT_TRUE(allTrim(b.get("BEZEICHF1").str()).empty());
            EXPECT_EQ(b.get("BETRAGEU").num(), 0);
            auto shown = [](const char* name) { return rTrim(static_cast<gui::Sle*>(script::find(name))->editBuffer()); };
            EXPECT_EQ(shown("ZUGR_Z_ST"), "9999");
            EXPECT_EQ(shown("BEZEICHF1"), "Irgendwas");
            EXPECT_EQ(shown("BETRAGEU"), "33");
            EXPECT_TRUE(area(14).isOpen());
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        EXPECT_EQ(boxesWith("Die Artikelnummer 9999 gibt es nicht").size(), 1u);
        EXPECT_EQ(lines(), std::vector<std::string>{});
    }
}

TEST_F(BatchInvoiceTest, DeleteAsksOnlyForRowsThatHoldSomething) {
    script::run([] { putRow(1, 4711, "1234", "Kranz", 50); });
    // Row 1 holds something: No keeps it, Yes deletes it; a blank row goes without a question.
    script::focus("ZUGR_Z_ST");
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResNo);
    script::run([] { EXPECT_EQ(batchRows().size(), 1u); });
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::run([] { EXPECT_EQ(batchRows().size(), 0u); });
    script::key(gk::fn(9));  // a blank row: no question (a box would take the next step)
    script::run([] {
        table::Table& b = area(14);
        std::uint32_t hidden = 0;
        for (std::uint32_t r = 1; r <= b.lastRec(); ++r) {
            b.goTo(r);
            hidden += b.deleted() ? 1 : 0;
        }
        EXPECT_EQ(hidden, 2u);
        b.goTop();
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
}

TEST_F(BatchInvoiceTest, ClosingKeys) {
    struct Case {
        const char* name;
        std::function<void()> close;
        bool posted;
    };
    const std::vector<Case> cases = {
        {"F10", [] { postWith(); }, true},
        {"close box", [] { script::close(); script::key(gk::Enter); script::answerMessageBox(gui::mb::ResOk); }, true},
        {"Esc Yes", [] { escAnswer(gui::mb::ResYes); script::key(gk::Enter); script::answerMessageBox(gui::mb::ResOk); }, true},
        {"Esc No", [] { escAnswer(gui::mb::ResNo); }, false},
        // Esc at the warning returns to the batch with its rows; it is then left without posting.
        {"Esc at the warning",
         [] {
             postWith(gk::Esc);
             script::run([] { EXPECT_EQ(batchRows(), std::vector<std::string>{"1:4711|3|2|  |1234|Kranz|50.00"}); });
             escAnswer(gui::mb::ResNo);
         },
         false},
    };
    for (const Case& c : cases) {
        makeLines({});
        script::run([] { putRow(1, 4711, "1234", "Kranz", 50); });
        // Esc then Cancel: nothing happens, the row is still there.
        escAnswer(gui::mb::ResCancel);
        script::run([] { EXPECT_EQ(batchRows(), std::vector<std::string>{"1:4711|3|2|  |1234|Kranz|50.00"}); });
        c.close();
        EXPECT_TRUE(open()) << c.name;
        EXPECT_EQ(lines().size(), c.posted ? 1u : 0u) << c.name;
        EXPECT_FALSE(batchFilesLeft()) << c.name;
        EXPECT_EQ(script::remaining(), 0u) << c.name;
        fs::remove(xotr() / "tauftr.dbf");
    }
}

TEST_F(BatchInvoiceTest, PostingSendsTheOrdersStatementWithItsNewRows) {
    makeLines({{4711, "3", "2", " 1", "1234", "Blumen", 50},
               {4711, "3", "4", " 2", "2000", "Anzeige", 100},
               {4711, " ", "1", " 1", "1000", "Sarg", 900}});
    script::run([] {
        putRow(1, 4713, "2000", "Anzeige", 80);
        putRow(2, 4711, "1234", "Kranz", 60);
        putRow(3, 4712, "1234", "Gesteck", 30);
        putRow(4, 4711, "", "Trauerkarten", 40);
        putRow(5, 4712, "2000", "Anzeige", 70, "1");  // another section: never posted
        putRow(6, 0, "1234", "ohne Auftrag", 10);
        putRow(7, 4713, "", "", 5);  // neither article nor text
    });
    postAfterDoubts();
    EXPECT_TRUE(open());
    // The rows that hold something but are not posted were named before the posting.
    const auto asked = boxesWith("Bitte prüfen");
    ASSERT_EQ(asked.size(), 1u);
    for (const char* named : {"Zeile 5: nicht als Fremdleistung", "Zeile 6: ohne Auftrags-Nr.", "Zeile 7: ohne Artikel und ohne Text"})
        EXPECT_NE(asked[0].find(named), std::string::npos) << named;
    EXPECT_EQ(asked[0].find("Zeile 4"), std::string::npos);
    const auto told = boxesWith("Gebucht:");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("Gebucht: 4 Zeilen für 3 Aufträge."), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Im Stapel geblieben: 0 Zeilen."), std::string::npos) << told[0];
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "4711| |1| 1|1000|Sarg|900.00",
                           "4711|3|2| 1|1234|Blumen|50.00",
                           "4711|3|2| 3|1234|Kranz|60.00",
                           "4711|3|2| 4||Trauerkarten|40.00",
                           "4711|3|4| 2|2000|Anzeige|100.00",
                           "4712|3|2| 1|1234|Gesteck|30.00",
                           "4713|3|2| 1|2000|Anzeige|80.00",
                       }));
    const std::string f = "  0";  // "0" at the position of system 3
    // Each order's statement goes out as one section send: every row as it now stands (the before
    // state empty but for the key), then the end-of-block triple.
    const std::string eob = "0| | |  |||0.00|" + f;
    EXPECT_EQ(transfer(), (std::vector<std::string>{
                              "4711|3|2| 1|||0.00|" + f,
                              "4711|3|2| 1|1234|Blumen|50.00|" + f,
                              "4711|3|2| 1|1234|Blumen|50.00|" + f,
                              "4711|3|4| 2|||0.00|" + f,
                              "4711|3|4| 2|2000|Anzeige|100.00|" + f,
                              "4711|3|4| 2|2000|Anzeige|100.00|" + f,
                              "4711|3|2| 3|||0.00|" + f,
                              "4711|3|2| 3|1234|Kranz|60.00|" + f,
                              "4711|3|2| 3|1234|Kranz|60.00|" + f,
                              "4711|3|2| 4|||0.00|" + f,
                              "4711|3|2| 4||Trauerkarten|40.00|" + f,
                              "4711|3|2| 4||Trauerkarten|40.00|" + f,
                              eob, eob, eob,
                              "4712|3|2| 1|||0.00|" + f,
                              "4712|3|2| 1|1234|Gesteck|30.00|" + f,
                              "4712|3|2| 1|1234|Gesteck|30.00|" + f,
                              eob, eob, eob,
                              "4713|3|2| 1|||0.00|" + f,
                              "4713|3|2| 1|2000|Anzeige|80.00|" + f,
                              "4713|3|2| 1|2000|Anzeige|80.00|" + f,
                              eob, eob, eob,
                          }));
    EXPECT_FALSE(batchFilesLeft());
}

TEST_F(BatchInvoiceTest, ABatchWithoutPostableRowsWritesNothing) {
    makeLines({{4711, "3", "2", " 1", "1234", "Blumen", 50}});
    script::run([] {
        putRow(1, 4711, "", "", 5);
        putRow(2, 4712, "2000", "Anzeige", 70, "1");
    });
    postAfterDoubts();
    EXPECT_TRUE(open());
    EXPECT_EQ(boxesWith("Gebucht: 0 Zeilen für 0 Aufträge.").size(), 1u);
    EXPECT_EQ(lines(), std::vector<std::string>{"4711|3|2| 1|1234|Blumen|50.00"});
    EXPECT_TRUE(transfer().empty());
}

TEST_F(BatchInvoiceTest, DoubtfulRowsAreNamedBeforeThePosting) {
    script::run([] {
        putRow(1, 4799, "1234", "Kranz", 50);  // no case carries 4799
        putRow(2, 4711, "8888", "", 0);        // unknown article
    });
    // No: the dialog stays open for the correction.
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResNo);
    script::run([] {
        EXPECT_TRUE(area(14).isOpen());
        putRow(1, 4712, "1234", "Kranz", 50);
    });
    // Still the unknown article: Yes posts it as it stands.
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), (std::vector<std::string>{"4711|3|2| 1|8888||0.00", "4712|3|2| 1|1234|Kranz|50.00"}));
}

TEST_F(BatchInvoiceTest, RefusedOrdersStayInTheBatch) {
    // 4711 has 98 statement rows: two more would pass 99. 4712's invoice is open in an editor.
    std::vector<Line> full;
    static std::vector<std::string> numbers;
    numbers.clear();
    for (int i = 1; i <= 98; ++i) numbers.push_back(str(double(i), 2, 0));
    for (int i = 0; i < 98; ++i) full.push_back({4711, "3", "2", numbers[std::size_t(i)].c_str(), "1234", "x", 1});
    makeLines(full);
    auto editorLock = created(xotr() / "auf3004712.dbf", "auftr");
    // A statement lock that no editor holds any more is erased and does not stop the order.
    std::ofstream(xotr() / "auf5  4713.dbf") << "";
    script::run([] {
        putRow(1, 4711, "1234", "Kranz", 60);
        putRow(2, 4712, "1234", "Gesteck", 30);
        putRow(3, 4711, "2000", "Anzeige", 70);
        putRow(4, 4713, "2000", "Anzeige", 80);
    });
    postWith();
    // The batch opens again with the refused rows only.
    script::run([] {
        EXPECT_EQ(batchRows(), (std::vector<std::string>{"1:4711|3|2|  |1234|Kranz|60.00",
                                                         "2:4712|3|2|  |1234|Gesteck|30.00",
                                                         "3:4711|3|2|  |2000|Anzeige|70.00"}));
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
    EXPECT_EQ(lines().size(), 99u);
    EXPECT_EQ(lines().back(), "4713|3|2| 1|2000|Anzeige|80.00");
    EXPECT_EQ(transfer().size(), 6u);  // the posted order's statement and its end of block
    EXPECT_FALSE(fs::exists(xotr() / "auf5  4713.dbf"));
    EXPECT_TRUE(fs::exists(xotr() / "auf3004712.dbf"));
}

// The posting asks the one rule of whether an order's lines are held (data/orderhold.h): an order
// whose invoice is open in the window editor, or whose section a text-mode editor holds (its
// guard in AUFTRBEA.LCK), is refused with the same message and its row stays in the batch; a
// free order is posted. Before, the posting wrote into an order the text-mode editor held.
TEST_F(BatchInvoiceTest, AnOrderHeldByAnyEditorIsRefusedAndItsRowKept) {
    enum class Holder { Window, TextMode, Free };
    struct Case {
        const char* what;
        Holder holder;
    };
    for (const Case& c : {Case{"window editor", Holder::Window}, Case{"text-mode editor", Holder::TextMode},
                          Case{"free", Holder::Free}}) {
        SCOPED_TRACE(c.what);
        makeLines({{4712, "3", "2", " 1", "1234", "Kranz", 50}});
        boxes_.clear();
        std::unique_ptr<table::Table> windowCopy;
        data::SectionGuard textMode;
        if (c.holder == Holder::Window) windowCopy = created(xotr() / "auf3004712.dbf", "auftr");
        if (c.holder == Holder::TextMode) ASSERT_TRUE(textMode.take(4712, " "));
        script::run([] { putRow(1, 4712, "1234", "Gesteck", 30); });
        if (c.holder == Holder::Free) {
            postWith();
        } else {
            postWith();
            script::run([] { EXPECT_EQ(batchRows(), std::vector<std::string>{"1:4712|3|2|  |1234|Gesteck|30.00"}); });
            escAnswer(gui::mb::ResNo);
        }
        EXPECT_TRUE(open());
        const std::vector<std::string> stored = lines();
        if (c.holder == Holder::Free) {
            EXPECT_EQ(stored, (std::vector<std::string>{"4712|3|2| 1|1234|Kranz|50.00", "4712|3|2| 2|1234|Gesteck|30.00"}));
            EXPECT_TRUE(boxesWith("Nicht gebucht").empty());
        } else {
            EXPECT_EQ(stored, std::vector<std::string>{"4712|3|2| 1|1234|Kranz|50.00"});
            EXPECT_EQ(boxesWith("Nicht gebucht:\r\nAuftrag 4712: wird gerade bearbeitet").size(), 1u);
            // The holder keeps what it holds.
            if (windowCopy) EXPECT_TRUE(fs::exists(xotr() / "auf3004712.dbf"));
            if (c.holder == Holder::TextMode) EXPECT_TRUE(textMode.held());
        }
        if (windowCopy) {
            windowCopy->close();
            windowCopy.reset();
            fs::remove(xotr() / "auf3004712.dbf");
        }
        textMode.release();
        fs::remove(xotr() / "tauftr.dbf");
    }
}

TEST_F(BatchInvoiceTest, NewRowsAreNumberedAfterTheHighestStatementRowNotItsCount) {
    // Row " 3" stands past a gap, as the exchange leaves a line that two offices added under one
    // key. Numbered by the count (two rows), the first new row would take the key " 3" as well.
    makeLines({{4711, "3", "2", " 1", "1234", "Blumen", 50},
               {4711, "3", "2", " 3", "2000", "Anzeige", 100},
               {4711, " ", "1", " 1", "1000", "Sarg", 900}});
    script::run([] {
        putRow(1, 4711, "1234", "Kranz", 60);
        putRow(2, 4711, "1234", "Gesteck", 30);
    });
    postWith();
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), (std::vector<std::string>{"4711| |1| 1|1000|Sarg|900.00", "4711|3|2| 1|1234|Blumen|50.00",
                                                 "4711|3|2| 3|2000|Anzeige|100.00", "4711|3|2| 4|1234|Kranz|60.00",
                                                 "4711|3|2| 5|1234|Gesteck|30.00"}));
    // The statement as it now stands goes to the other offices: its two rows, the two new ones
    // and the end of block.
    EXPECT_EQ(transfer().size(), 15u);
}

TEST_F(BatchInvoiceTest, APostingStoppedBetweenRowsAndTriplesLeavesNothingPosted) {
    makeLines({{4711, "3", "2", " 1", "1234", "Blumen", 50}});
    batch_detail::afterOrderRows = [] { throw std::runtime_error("stopped"); };
    script::run([] {
        putRow(1, 4711, "1234", "Kranz", 60);
        putRow(2, 4712, "1234", "Gesteck", 30);
    });
    script::key(gk::fn(10));
    script::key(gk::Enter);
    EXPECT_THROW(STAPELEINGABE(nullptr), std::runtime_error);
    // Neither order has visible new rows or triples.
    EXPECT_EQ(lines(), std::vector<std::string>{"4711|3|2| 1|1234|Blumen|50.00"});
    EXPECT_EQ(transfer().size(), 0u);
    EXPECT_FALSE(batchFilesLeft());
    // Without the stop the same batch posts both orders.
    batch_detail::afterOrderRows = nullptr;
    script::run([] {
        putRow(1, 4711, "1234", "Kranz", 60);
        putRow(2, 4712, "1234", "Gesteck", 30);
    });
    postWith();
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), (std::vector<std::string>{"4711|3|2| 1|1234|Blumen|50.00", "4711|3|2| 2|1234|Kranz|60.00",
                                                 "4712|3|2| 1|1234|Gesteck|30.00"}));
    EXPECT_EQ(transfer().size(), 15u);  // two statements, each with its end of block
}

TEST_F(BatchInvoiceTest, ARowAddedWithF8AndStoredWithoutEnterIsPostedWithItsText) {
    // A text-only invoice typed into a new row and stored with F10 (no Enter in the article
    // field): it gets its section, keeps its text and amount, and is posted.
    script::run([] { putRow(1, 4712, "2000", "Anzeige", 70); });
    script::focus("BETRAGEU");
    script::key(gk::fn(8));
    retype("AUFTRNR", "4713");
    retype("BEZEICHF1", "Trauerkarten Druckerei");
    retype("BEZEICHF2", "200 Stück");
    retype("BETRAGEU", "40");
    script::key(gk::fn(10));
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), (std::vector<std::string>{"4712|3|2| 1|2000|Anzeige|70.00",
                                                 "4713|3|2| 1||Trauerkarten Druckerei|40.00"}));
    table::Table& t = area(3);
    ASSERT_TRUE(t.seek(Value("  47133"), false));
    EXPECT_EQ(rTrim(t.get("BEZEICHF2").str()), "200 Stück");
    EXPECT_NEAR(t.get("BETRAG").numOr(0), 78.23, 0.001);  // 40 EUR at 1.95583
    EXPECT_EQ(boxesWith("Bitte prüfen").size(), 0u);
    EXPECT_EQ(boxesWith("Gebucht: 2 Zeilen für 2 Aufträge.").size(), 1u);
}

TEST_F(BatchInvoiceTest, AnEmptyRowAddedWithF8IsDroppedOnClosing) {
    script::run([] { putRow(1, 4711, "1234", "Kranz", 50); });
    retype("oSle", "4712");
    script::focus("BETRAGEU");
    script::key(gk::fn(8));
    postWith();  // no "Bitte prüfen": nothing was typed into the new row
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), std::vector<std::string>{"4711|3|2| 1|1234|Kranz|50.00"});
    EXPECT_TRUE(boxesWith("Bitte prüfen").empty());
    EXPECT_EQ(boxesWith("Gebucht: 1 Zeile für 1 Auftrag.").size(), 1u);
}

TEST_F(BatchInvoiceTest, EnterOnATextOnlyRowKeepsItsTextAndAmount) {
    script::typeInto("BEZEICHF1", "Friedhofsgebühren");
    retype("BETRAGEU", "250");
    retype("AUFTRNR", "4711");
    script::focus("ZUGR_Z_ST");
    script::key(gk::Enter);
    script::run([] { EXPECT_EQ(rowText(area(14)), "4711|3|2|  ||Friedhofsgebühren|250.00"); });
    postWith();
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), std::vector<std::string>{"4711|3|2| 1||Friedhofsgebühren|250.00"});
}

// The order of a received invoice is a whole number: a fraction, an ambiguous point or a text is
// refused with a box naming the field and what was typed, the row keeps what was typed and the
// batch stays open; nothing is stored or posted under a rounded number.
TEST_F(BatchInvoiceTest, AFractionInTheOrderFieldIsRefusedNotRounded) {
    script::typeInto("BEZEICHF1", "Friedhofsgebühren");
    retype("BETRAGEU", "250");
    const std::vector<std::string> typed = {"4711,5", "2,5", "1.000", "abc"};
    for (const std::string& t : typed) {
        retype("AUFTRNR", t);
        script::focus("ZUGR_Z_ST");
        script::key(gk::Enter);
        script::answerMessageBox(gui::mb::ResOk);
        script::run([t] {
            SCOPED_TRACE(t);
            ASSERT_NE(gui::topModal(), nullptr);  // the batch still open
            auto* field = dynamic_cast<gui::Sle*>(script::find("AUFTRNR"));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->editBuffer(), t);
            EXPECT_EQ(area(14).get("AUFTRNR").numOr(0), 0);
        });
    }
    retype("AUFTRNR", "4711");
    script::focus("ZUGR_Z_ST");
    script::key(gk::Enter);
    postWith();
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), std::vector<std::string>{"4711|3|2| 1||Friedhofsgebühren|250.00"});
    const auto refused = boxesWith("Im Feld \"Auftrag\"");
    ASSERT_EQ(refused.size(), typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i)
        EXPECT_NE(refused[i].find("\"" + typed[i] + "\" ist keine eindeutige ganze Zahl"), std::string::npos) << refused[i];
}

TEST_F(BatchInvoiceTest, APickerCalledWhileARowIsAddedFillsTheNewRow) {
    // Row 1 holds an invoice and the list stands on it; F8, an order number, then the article
    // picker: the new row is stored first and takes the article.
    script::run([] { putRow(1, 4712, "2000", "Anzeige", 70); });
    script::focus("BETRAGEU");
    script::key(gk::fn(8));
    retype("AUFTRNR", "4711");
    script::key(gk::fn(6));
    script::run([] {
        gui::Dialog* picker = gui::topModal();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->title, "Artikel/Leistung auswählen");
    });
    script::key(gk::Enter);  // the first article, 1234
    script::run([] {
        table::Table& b = area(14);
        EXPECT_EQ(b.recNo(), 51u);
        EXPECT_EQ(rowText(b), "4711|3|4|  |1234|Blumen Gärtner|50.00");
        EXPECT_EQ(batchRows(), (std::vector<std::string>{"1:4712|3|2|  |2000|Anzeige|70.00",
                                                         "51:4711|3|4|  |1234|Blumen Gärtner|50.00"}));
    });
    // The order picker on a new row: stored first (its order from the field), the field follows
    // the chosen line, the row keeps its order.
    makeLines({{4713, "3", "2", " 1", "2000", "Anzeige", 80}});
    script::focus("BETRAGEU");
    script::key(gk::fn(8));
    retype("BEZEICHF1", "Kondolenzbuch");
    retype("oSle", "4713");
    script::activate("Such");
    script::key(gk::Enter);
    script::run([] {
        table::Table& b = area(14);
        EXPECT_EQ(b.recNo(), 52u);
        EXPECT_EQ(rowText(b), "4713|3|2|  ||Kondolenzbuch|0.00");
    });
    postWith();
    EXPECT_TRUE(open());
    EXPECT_EQ(lines(), (std::vector<std::string>{"4711|3|4| 1|1234|Blumen Gärtner|50.00",
                                                 "4712|3|2| 1|2000|Anzeige|70.00",
                                                 "4713|3|2| 1|2000|Anzeige|80.00",
                                                 "4713|3|2| 2||Kondolenzbuch|0.00"}));
}

// An error that breaks the posting off among its triples is taken back at once, as a kill is: no
// new line, no triple, no change-log row and no marker stand, the next start finds nothing to
// finish, and the batch posted again posts every row once.
TEST_F(BatchInvoiceTest, APostingBrokenOffInItsTriplesIsTakenBackWholeAtOnce) {
    struct Case {
        const char* name;
        std::size_t stopAfter;  // triples written when the error comes (5 in all: two statements
                                // with their end-of-block triples)
    };
    const Case cases[] = {{"after the triples", 5}, {"half way", 2}, {"after the first", 1}};
    const fs::path marker = xotr() / "STAPBUCH.MRK";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeLines({{4711, "3", "2", " 1", "1234", "Blumen", 50}});
        fs::remove(xotr() / "tauftr.dbf");
        const fs::path changeLog = xotr() / "TTFL" / "F00AUFTR.DBF";
        auto logged = [&] {
            if (!fs::exists(changeLog)) return std::uint32_t(0);
            auto t = table::Table::open(changeLog, table::OpenMode::Shared, true);
            std::uint32_t n = 0;
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                n += t->deleted() ? 0 : 1;
            }
            return n;
        };
        const std::uint32_t loggedBefore = logged();
        boxes_.clear();
        const std::size_t stop = c.stopAfter;
        batch_detail::afterTriple = [stop](std::size_t written, std::size_t) {
            if (written == stop) throw std::runtime_error("Schreibfehler");
        };
        script::run([] {
            putRow(1, 4711, "1234", "Kranz", 60);
            putRow(2, 4712, "1234", "Gesteck", 30);
        });
        script::key(gk::fn(10));
        script::key(gk::Enter);
        EXPECT_THROW(STAPELEINGABE(nullptr), std::runtime_error);
        batch_detail::afterTriple = nullptr;
        EXPECT_EQ(lines(), std::vector<std::string>{"4711|3|2| 1|1234|Blumen|50.00"});
        EXPECT_EQ(transfer().size(), 0u);
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(logged(), loggedBefore);
        // The next start finds nothing to finish or take back.
        STAPBUCHPRUEF();
        EXPECT_TRUE(boxesWith("zurückgenommen").empty()) << ::testing::PrintToString(boxesWith("zurückgenommen"));
        EXPECT_TRUE(boxesWith("abgeschlossen").empty());
        EXPECT_EQ(lines().size(), 1u);
    }
}

TEST_F(BatchInvoiceTest, ACompletePostingLeavesNoMarker) {
    script::run([] { putRow(1, 4711, "1234", "Kranz", 60); });
    postWith();
    EXPECT_TRUE(open());
    EXPECT_FALSE(fs::exists(xotr() / "STAPBUCH.MRK"));
    EXPECT_EQ(transfer().size(), 6u);  // the statement's row and its end of block
}

// ---- pickers

TEST_F(BatchInvoiceTest, ArticlePickerFillsARowWithoutArticle) {
    leading("D");
    vars::setPublic("b_g", Value("betrag"));
    vars::setPublic("b_gh", Value("betrageu"));
    struct Case {
        std::function<void()> prepare;  // batch rows before the pick, current row 1
        std::uint32_t row;              // row that gets the article
        double order;                   // its order number afterwards
    };
    const std::vector<Case> cases = {
        {[] { putRow(1, 4711, "", "", 0); }, 1, 4711},
        {[] {
             putRow(1, 4711, "2000", "Anzeige", 0);
             putRow(2, 4712, "", "", 0);
         },
         2, 4712},
        {[] {
             for (std::uint32_t r = 1; r <= 50; ++r) putRow(r, 4711, "2000", "Anzeige", 0);
         },
         51, 0},
    };
    for (const Case& c : cases) {
        script::run(c.prepare);
        script::keyTo("ZUGR_Z_ST", gk::fn(6));
        // Esc first: nothing changes.
        script::key(gk::Esc);
        script::run([&] { EXPECT_EQ(area(14).recNo(), 1u); });
        script::keyTo("ZUGR_Z_ST", gk::fn(6));
        script::close();  // the close box takes the highlighted article, the first
        script::run([&] {
            table::Table& b = area(14);
            EXPECT_EQ(b.recNo(), c.row);
            EXPECT_EQ(rowText(b), allTrim(str(c.order, 6, 0)) + "|3|4|  |1234|Blumen Gärtner|50.00");
            EXPECT_NEAR(b.get("BETRAG").numOr(0), 97.79, 0.001);
            // The VAT key of a batch row, as a typed number gives it: the same by every route.
            EXPECT_EQ(b.get("MWST_SCHL").str(), "0");
            EXPECT_EQ(rTrim(b.get("BEZEICHF2").str()), "Kranz");
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(open());
    }
}

// Where a chosen article goes and what it fills, picked from the list or named by its number
// in the row the user stands on: that row or a blank one, never a row holding typed text or an
// amount; texts only where empty, the price only where no amount was typed.
TEST_F(BatchInvoiceTest, APickedOrNamedArticleFillsOnlyWhatWasLeftEmpty) {
    struct Case {
        const char* rows;                    // what the batch holds before
        std::function<void()> prepare;       // its rows; then the user stands on `current`
        std::uint32_t current;
        std::vector<std::string> picked;     // the rows after the picker took 1234
        std::vector<std::string> named;      // the rows after 1234 was typed into the current row
    };
    const std::vector<Case> cases = {
        {"leer", [] { putRow(1, 4711, "", "", 0); }, 1,
         {"1:4711|3|4|  |1234|Blumen Gärtner|50.00"},
         {"1:4711|3|2|  |1234|Blumen Gärtner|50.00"}},
        {"nur Text", [] { putRow(1, 4711, "", "Blumen", 0); }, 1,
         {"1:4711|3|4|  |1234|Blumen|50.00"},
         {"1:4711|3|2|  |1234|Blumen|50.00"}},
        {"Betrag getippt", [] { putRow(1, 4711, "", "", 1250); }, 1,
         {"1:4711|3|4|  |1234|Blumen Gärtner|1250.00"},
         {"1:4711|3|2|  |1234|Blumen Gärtner|1250.00"}},
        {"Artikel", [] { putRow(1, 4711, "2000", "Anzeige", 100); }, 1,
         {"1:4711|3|2|  |2000|Anzeige|100.00", "2:0|3|4|  |1234|Blumen Gärtner|50.00"},
         {"1:4711|3|2|  |1234|Anzeige|100.00"}},
        {"Text und Betrag davor, Artikel hier",
         [] {
             putRow(1, 4711, "", "Blumen", 1250);
             putRow(2, 4711, "2000", "Anzeige", 100);
         },
         2,
         {"1:4711|3|2|  ||Blumen|1250.00", "2:4711|3|2|  |2000|Anzeige|100.00",
          "3:0|3|4|  |1234|Blumen Gärtner|50.00"},
         {"1:4711|3|2|  ||Blumen|1250.00", "2:4711|3|2|  |1234|Anzeige|100.00"}},
    };
    for (const Case& c : cases) {
        for (const bool picker : {true, false}) {
            SCOPED_TRACE(std::string(c.rows) + (picker ? " / Auswahl" : " / Nummer"));
            std::vector<std::string> rows;
            script::run([&] {
                c.prepare();
                area(14).goTo(c.current);
            });
            if (picker) {
                script::keyTo("ZUGR_Z_ST", gk::fn(6));
                script::key(gk::Enter);  // the first article of the list, 1234
            } else {
                retype("ZUGR_Z_ST", "1234");
                script::focus("ZUGR_Z_ST");
                script::key(gk::Enter);
            }
            script::run([&] { rows = batchRows(); });
            escAnswer(gui::mb::ResNo);
            EXPECT_TRUE(open());
            EXPECT_EQ(rows, picker ? c.picked : c.named);
        }
    }
}

TEST_F(BatchInvoiceTest, OrderPickerPutsTheOrderIntoTheFieldAndAnEmptyRow) {
    makeLines({{4711, "3", "2", " 1", "1234", "Blumen", 50}, {4712, "3", "2", " 1", "2000", "Anzeige", 80}});
    // An order with lines opens on its first line; taking it fills the empty row.
    retype("oSle", "4712");
    script::activate("Such");
    script::key(gk::Enter);
    script::run([] {
        EXPECT_EQ(area(3).get("AUFTRNR").numOr(0), 4712);
        EXPECT_EQ(area(14).get("AUFTRNR").numOr(0), 4712);
        EXPECT_EQ(static_cast<gui::Sle*>(script::find("oSle"))->editBuffer(), "  4712");
        EXPECT_EQ(gui::focusPart(), script::find("oSle"));
        putRow(1, 4713, "", "", 0);
    });
    // Another order's line (scrolled to): the field changes, the row keeps its number.
    retype("oSle", "4711");
    script::activate("Such");
    script::run([] { EXPECT_EQ(area(3).get("AUFTRNR").numOr(0), 4711); });
    script::key(gk::Down);
    script::key(gk::Enter);
    script::run([] {
        EXPECT_EQ(static_cast<gui::Sle*>(script::find("oSle"))->editBuffer(), "  4712");
        EXPECT_EQ(area(14).get("AUFTRNR").numOr(0), 4713);
    });
    // An order without lines opens at the end; Esc changes nothing.
    retype("oSle", "4799");
    script::activate("Such");
    script::run([] {
        gui::Dialog* picker = gui::topModal();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->title, "Aufstellung zu   4799");
    });
    script::key(gk::Esc);
    script::run([] { EXPECT_EQ(static_cast<gui::Sle*>(script::find("oSle"))->editBuffer(), "4799"); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(open());
}

// Every label, button and check box of the dialog shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(BatchInvoiceTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        escAnswer(gui::mb::ResNo);
        open();
    }
}

}  // namespace
}  // namespace qvrx
