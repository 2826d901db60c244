// The statement's write-back on a work copy: the statement rows replaced and numbered, the other
// sections left alone, the row check, and the triples in the change log and tauftr.
#include <gtest/gtest.h>

#include "billing/billing_testhelper.h"
#include "billing/invoicesave.h"
#include "data/schema.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace script = gui::script;

class StatementSaveTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        settings().cSystem.set("3");
        vars::setPublic("lTrans", Value(true));
        for (const char* n : {"aFelder", "aStructure", "aData1", "aData2", "aDataD", "nZeile"}) vars::setPublic(n, Value());
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
                   {4711, "3", "2", " 2", "5100", "", 200, "Träger"},
                   {4711, "3", "2", " 3", "5000", "", 80, "Blumen"},
                   {4712, "3", "2", " 1", "5000", "", 80, "Andere"}});
        table::areas().close(13);
        table::Table::create(xotr() / "auf5  4711.dbf", data::tableStructure("auftr"));
        table::areas().select(13);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auf5  4711", {.mode = table::OpenMode::Exclusive}));
    }
    void TearDown() override {
        settings().cSystem.release();
        InvoiceTest::TearDown();
    }
    static void copyRow(double order, const char* rn, const char* art, const char* f1, double amount) {
        table::Table& t = area(13);
        t.appendBlank();
        t.put("AUFTRNR", Value(order));
        t.put("RN", Value(rn));
        t.put("ZUGR_Z_ST", Value(art));
        t.put("BEZEICHF1", Value(f1));
        t.put(vars::get("b_g").str(), Value(amount));
        t.commit();
    }
    // The order lines, deleted ones marked "D:", as "order|rn|zeile|art|bezeich|bezf1".
    static std::vector<std::string> stored() {
        std::vector<std::string> out;
        table::Table& t = area(3);
        const bool hidden = table::sets::deletedHidden();
        table::sets::setDeletedHidden(false);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            out.push_back(std::string(t.deleted() ? "D:" : "") + allTrim(str(t.get("AUFTRNR").numOr(0), 6)) + "|" +
                          t.get("RN").str() + "|" + t.get("ZEILE").str() + "|" + rTrim(t.get("ZUGR_Z_ST").str()) +
                          "|" + rTrim(t.get("BEZEICH").str()) + "|" + rTrim(t.get("BEZEICHF1").str()));
        }
        table::sets::setDeletedHidden(hidden);
        return out;
    }
    static std::size_t records(const char* path) {
        auto t = table::Table::open(table::resolveTableName(path, ".dbf"), table::OpenMode::Shared);
        return t ? t->lastRec() : 0;
    }
    // The last loaded row with an article number, as the opening leaves it.
    static Value loaded(const char* art) {
        Value v = Value::arrayOf(std::size_t(area(3).fieldCount()));
        v.at(std::size_t(area(3).fieldPos("ZUGR_Z_ST"))) = Value(art);
        v.at(std::size_t(area(3).fieldPos("RN"))) = Value("3");
        return v;
    }
    static constexpr const char* kLog = "C:\\XOTR\\TTFL\\F00AUFTR.DBF";
    static constexpr const char* kTransfer = "C:\\XOTR\\tauftr";
};

TEST_F(StatementSaveTest, TheStatementRowsAreReplacedAndNumberedAndEachIsATriple) {
    copyRow(4711, "3", "5100", "Träger", 200);
    copyRow(4711, " ", "", "Notiz", 0);      // of the order without article: asked, kept
    copyRow(0, "3", "9999", "Porto", 12.5);  // without order number: asked, joins the order
    copyRow(0, " ", "", "", 0);              // a blank row: goes without a question
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(saveStatement("  4711", loaded("5000")), InvoiceSaveResult::Written);
    EXPECT_EQ(script::remaining(), 0u);
    EXPECT_EQ(stored(), (std::vector<std::string>{"4711| | 1|1000|Überführung|", "D:4711|3| 2|5100|*|Träger",
                                                  "D:4711|3| 3|5000|*|Blumen", "4712|3| 1|5000||Andere",
                                                  "4711|3| 1|5100||Träger", "4711|3| 2|||Notiz",
                                                  "4711|3| 3|9999||Porto"}));
    area(3).goBottom();
    area(3).skip(-1);
    EXPECT_EQ(area(3).get("KENNZ").str(), "2");  // the kept row: section "3", group "2"
    EXPECT_EQ(records(kLog), 12u);               // three rows and the end of block, as sent
    EXPECT_EQ(records(kTransfer), 12u);
}

TEST_F(StatementSaveTest, AnEmptyStatementAndTheTransferSwitch) {
    struct Case {
        const char* lastArticle;
        bool lTrans;
        std::size_t log, transfer;
    };
    // The empty-statement triple only after a loaded row with an article number; without
    // lTrans nothing reaches tauftr, not even the end of block. The change log records the save
    // with its end of block either way.
    for (const Case& c : {Case{"5000", true, 6, 6}, Case{"", true, 3, 3}, Case{"5000", false, 6, 0}}) {
        os::eraseFile(kLog);
        os::eraseFile(std::string(kTransfer) + ".dbf");
        vars::set("lTrans", Value(c.lTrans));
        EXPECT_EQ(saveStatement("  4711", loaded(c.lastArticle)), InvoiceSaveResult::Written);
        EXPECT_EQ(records(kLog), c.log) << c.lastArticle << c.lTrans;
        EXPECT_EQ(records(kTransfer), c.transfer) << c.lastArticle << c.lTrans;
    }
    EXPECT_EQ(stored()[1], "D:4711|3| 2|5100|*|Träger");
    EXPECT_EQ(stored()[3], "4712|3| 1|5000||Andere");
}

}  // namespace
}  // namespace qvrx
