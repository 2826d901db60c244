// The statement line routines on a statement work copy: the article range of outside costs, a
// found article, typed rows with and without article, the second text line, the statement
// total and balance, and the statement's article picker.
#include "billing/statementlines.h"

#include <gtest/gtest.h>

#include "billing/articlepicker.h"
#include "billing/billing_testhelper.h"
#include "exchange/tfiles.h"
#include "platform/os/drives.h"
#include "data/schema.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class StatementLinesTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        makeArt({{"1200", "Sarg Eiche", "S", "1", "1", 800},
                 {"5000", "Blumen", "F", "1", "0", 80},
                 {"5100", "Sargträger", "F", "2", "", 200},
                 {"9900", "Gebühr", "F", "2", "1", 15}});
        // The statement text lines of the outside costs.
        const std::pair<const char*, const char*> lines[] = {
            {"Sarg", "Eiche"}, {"Blumen der", "Gärtnerei"}, {"Träger", "Friedhof"}, {"Gebühr", "Amt"}};
        table::Table& art = area(6);
        art.goTop();
        for (const auto& [f1, f2] : lines) {
            art.put("BEZF1", Value(f1));
            art.put("BEZF2", Value(f2));
            art.commit();
            art.skip(1);
        }
        vars::setPublic("nSumme", Value(1000));
        vars::setPublic("nVSum", Value(300));
        vars::setPublic("nASum", Value(250));
        vars::setPublic("nGSum", Value(950));
        vars::setPublic("lModi", Value(false));
        table::areas().close(13);
        table::Table::create(xotr() / "auf5  4711.dbf", data::tableStructure("auftr"));
        table::areas().select(13);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auf5  4711", {.mode = table::OpenMode::Exclusive}));
        for (int i = 0; i < 8; ++i) area(13).appendBlank();
        row(1, "5100", "Träger", "Friedhof", 250);
        area(13).goTo(2);
    }
    static void row(std::uint32_t r, const char* art, const char* f1, const char* f2, double amount) {
        table::Table& t = area(13);
        t.goTo(r);
        t.put("AUFTRNR", Value(4711));
        t.put("RN", Value("3"));
        t.put("KENNZ", Value("2"));
        t.put("ZUGR_Z_ST", Value(art));
        t.put("BEZEICHF1", Value(f1));
        t.put("BEZEICHF2", Value(f2));
        t.put(vars::get("b_g").str(), Value(amount));
        t.commit();
    }
    static Value values(const std::string& art, const std::string& f1, const std::string& f2, double amount,
                        const std::string& zeile = "  ") {
        return Value::array({Value(art), Value(f1), Value(f2), Value(amount), Value("3"), Value("2"), Value(zeile)});
    }
    // The current row as "rn|kennz|vat|art|first|second|amount".
    static std::string current() {
        table::Table& t = area(13);
        return t.get("RN").str() + "|" + t.get("KENNZ").str() + "|" + t.get("MWST_SCHL").str() + "|" +
               rTrim(t.get("ZUGR_Z_ST").str()) + "|" + rTrim(t.get("BEZEICHF1").str()) + "|" +
               rTrim(t.get("BEZEICHF2").str()) + "|" + allTrim(str(t.get(vars::get("b_g").str()).num(), 10, 2));
    }
    static double sum(const char* n) { return vars::get(n).num(); }
};

TEST_F(StatementLinesTest, OnlyNumbersBeginningWithFiveToNinePassTheRangeCheck) {
    struct Case {
        const char* art;
        bool refused;
    };
    // 5 passes the check and, as no article is numbered 5, opens the picker (left with Esc).
    const Case cases[] = {{"5000", false}, {"9900", false}, {"5", false},     {"4999", true},
                          {"10000", true}, {"0815", true},  {"A5000", true}, {" 5000", true}};
    for (const Case& c : cases) {
        area(13).goTo(2);
        const std::string before = current();
        if (c.refused) script::answerMessageBox(gui::mb::ResOk);
        else if (std::string(c.art) == "5") script::key(gk::Esc);
        else script::answerMessageBox(gui::mb::ResYes);  // "Die Zeile ist nicht leer!" even on an empty row
        const int result = RECH5AEND(values(c.art, "", "", 0), true);
        EXPECT_EQ(result, c.refused || std::string(c.art) == "5" ? 1 : 0) << c.art;
        EXPECT_EQ(script::remaining(), 0u) << c.art;
        if (c.refused) {
            EXPECT_EQ(current(), before) << c.art;
        }
    }
}

TEST_F(StatementLinesTest, AFoundArticleAsksEvenOnAnEmptyRowAndFillsBothLines) {
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(RECH5AEND(values("5000", "", "", 0), true), 0);
    EXPECT_EQ(current(), " | | ||||0.00");
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(RECH5AEND(values("5000", "", "", 0), true), 0);
    // Section "3" whatever the article's group; the row group from AUSG; VAT "0" when empty.
    EXPECT_EQ(current(), "3|1|0|5000|Blumen der|Gärtnerei|80.00");
    EXPECT_EQ(area(13).get("ZEILE").str(), " 2");
    EXPECT_EQ(sum("nASum"), 330);
    EXPECT_EQ(sum("nGSum"), 1030);
    area(13).goTo(3);
    script::answerMessageBox(gui::mb::ResYes);
    RECH5AEND(values("5100", "", "", 0), true);
    EXPECT_EQ(current(), "3|2|0|5100|Träger|Friedhof|200.00");
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(StatementLinesTest, TypedRows) {
    // Without article, Yes: "9999", section "3", group "2", VAT "0"; no section question. The
    // record editor hands an empty article field over as blanks.
    for (const char* art : {"", "      "}) {
        area(13).goTo(std::string(art).empty() ? 2 : 3);
        script::answerMessageBox(gui::mb::ResYes);
        EXPECT_EQ(RECH5AEND(values(art, "Porto", "Briefe", 12.5), false), 0);
        EXPECT_EQ(current(), "3|2|0|9999|Porto|Briefe|12.50");
        EXPECT_EQ(script::remaining(), 0u);
    }
    // Only the second line changed: a change, asked about; No puts the stored row back.
    area(13).goTo(1);
    area(13).put("MWST_SCHL", Value("1"));
    area(13).put("KENNZ", Value("1"));
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(RECH5AEND(values("5100", "Träger", "Kirche", 250), false), 0);
    EXPECT_EQ(current(), "3|1|1|5100|Träger|Friedhof|250.00");
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(RECH5AEND(values("5100", "Träger", "Kirche", 250), false), 0);
    EXPECT_EQ(current(), "3|2|1|5100|Träger|Kirche|250.00");  // group "2" once changed by hand
    // Unchanged: no question, nothing written.
    EXPECT_EQ(RECH5AEND(values("5100", "Träger", "Kirche", 250), false), 0);
    EXPECT_EQ(script::remaining(), 0u);
    EXPECT_EQ(sum("nASum"), 275);  // the two typed rows of 12.50 added
    EXPECT_EQ(sum("nGSum"), 975);
}

TEST_F(StatementLinesTest, DeletingLowersTotalAndBalance) {
    const Value blank = Value::array({Value(""), Value(""), Value(""), Value(0), Value(""), Value(""), Value("")});
    EXPECT_EQ(RECH5ENTF(blank), 0);  // a blank row: no question
    EXPECT_FALSE(vars::get("lModi").logical());
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(RECH5ENTF(values("5100", "Träger", "", 120)), 1);
    EXPECT_EQ(sum("nASum"), 250);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(RECH5ENTF(values("5100", "Träger", "", 120)), 0);
    EXPECT_EQ(sum("nASum"), 130);
    EXPECT_EQ(sum("nGSum"), 830);
    EXPECT_TRUE(vars::get("lModi").logical());
    EXPECT_EQ(RECH5EINFG(), 0);
}

TEST_F(StatementLinesTest, ThePickerListsOutsideCostsAndFillsAStatementRow) {
    // A start below 5000 begins at "5000"; Ctrl+F5 stays there, Enter takes it.
    script::key(gk::Ctrl + gk::fn(5));
    script::key(gk::Enter);
    EXPECT_EQ(pickArticle(statementKind(), "  4711", "1200", nullptr, false), 0);
    EXPECT_EQ(current(), "3|1|0|5000|Blumen der|Gärtnerei|80.00");
    EXPECT_EQ(sum("nASum"), 330);
    EXPECT_EQ(sum("nGSum"), 1030);
    // Ctrl+F6 never goes above 9900.
    area(13).goTo(3);
    script::key(gk::Ctrl + gk::fn(6));
    script::key(gk::Ctrl + gk::fn(6));
    script::key(gk::Enter);
    pickArticle(statementKind(), "  4711", "9850", nullptr, false);
    EXPECT_EQ(current(), "3|2|1|9900|Gebühr|Amt|15.00");
    // The text search runs over both lines as stored: across the first line's end only with
    // the blanks that fill it.
    area(13).goTo(4);
    const table::Table& art = area(6);
    const std::string filler(std::size_t(art.field(art.fieldPos("BEZF1")).len) - 10, ' ');
    for (char c : std::string("DER") + filler + "G") script::key(c);
    script::key(gk::Enter);
    pickArticle(statementKind(), "  4711", "", nullptr, false);
    EXPECT_EQ(current(), "3|1|0|5000|Blumen der|Gärtnerei|80.00");
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(StatementLinesTest, DuplicatesNeedBothTextLinesEqualAndAFirstLine) {
    vars::setPublic("lTrans", Value(true));
    row(2, "5100", "Träger", "Kirche", 250);  // other second line: no duplicate of row 1
    row(3, "5100", "Träger", "Kirche", 250);  // repeats row 2
    row(4, "5000", "", "Blumen", 10);
    row(5, "5000", "", "Blumen", 10);  // repeats row 4, but without a first line
    area(13).goTop();
    script::answerMessageBox(gui::mb::ResYes);  // "Soll der Datensatz gelöscht werden?" for row 3
    script::answerMessageBox(gui::mb::ResNo);   // "Aufstellung so übertragen?"
    EXPECT_TRUE(R5DOPPELT());
    EXPECT_EQ(script::remaining(), 0u);
    EXPECT_FALSE(vars::get("lTrans").logical());
    EXPECT_EQ(sum("nASum"), 0);
    for (std::uint32_t r = 1; r <= 5; ++r) {
        area(13).goTo(r);
        EXPECT_EQ(area(13).deleted(), r == 3) << r;
    }
}

TEST_F(StatementLinesTest, AnEarlierStatementStartingWithARowWithoutLineNumberIsCopiedWithItsFollowers) {
    // The order's change log: one triple (before, after, difference) per saved row.
    const std::string log = exchange::dataDirectory() + exchange::changeLogName("auftr", 4711);
    std::filesystem::create_directories(os::resolvePath(log).parent_path());
    const auto structure = exchange::changeLogStructureOf(exchange::transferStructureOf(data::tableStructure("auftr")));
    {
        table::Table::create(os::resolvePath(log), structure);
        table::areas().select(30);
        ASSERT_TRUE(table::areas().use(log, {.mode = table::OpenMode::Exclusive}));
        table::Table& t = area(30);
        struct Saved {
            const char* rn;
            const char* zeile;
            const char* art;
            const char* f1;
        };
        for (const Saved& r : {Saved{"3", " 1", "5100", "Träger"}, Saved{"3", " 2", "5000", "Blumen"},
                               Saved{" ", " 1", "1200", "Sarg"}, Saved{"3", "  ", "9999", "Porto"},
                               Saved{"3", " 1", "9900", "Gebühr"}}) {
            for (int i = 0; i < 3; ++i) {
                t.appendBlank();
                t.put("AUFTRNR", Value(4711));
                if (i != 1) continue;
                t.put("RN", Value(r.rn));
                t.put("ZEILE", Value(r.zeile));
                t.put("ZUGR_Z_ST", Value(r.art));
                t.put("BEZEICHF1", Value(r.f1));
            }
        }
        t.commit();
        table::areas().close(30);
    }
    table::areas().select(13);
    // The list opens on line 1 of the newest save; one up is the row without a line number.
    script::key(gk::Up);
    script::key(gk::Alt + gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);  // "Rechnung ersetzen?"
    script::key(gk::Enter);
    EXPECT_TRUE(R5VORIGE());
    EXPECT_EQ(script::remaining(), 0u);
    table::Table& copy = area(13);
    EXPECT_EQ(copy.lastRec(), 25u);  // filled up to 25
    std::vector<std::string> firstLines;
    for (copy.goTop(); !copy.eof() && !rTrim(copy.get("BEZEICHF1").str()).empty(); copy.skip(1))
        firstLines.push_back(rTrim(copy.get("BEZEICHF1").str()));
    EXPECT_EQ(firstLines, (std::vector<std::string>{"Porto", "Gebühr"}));
}

// A save that emptied the statement leaves its empty-statement triple in the log, the one save
// the list shows without a line: put back, it empties the work copy and brings nothing of the
// save after it; a save with lines put back holds exactly its lines.
TEST_F(StatementLinesTest, AnEmptiedStatementPutBackLeavesTheWorkCopyEmpty) {
    const std::string log = exchange::dataDirectory() + exchange::changeLogName("auftr", 4711);
    std::filesystem::create_directories(os::resolvePath(log).parent_path());
    const auto structure = exchange::changeLogStructureOf(exchange::transferStructureOf(data::tableStructure("auftr")));
    {
        table::Table::create(os::resolvePath(log), structure);
        table::areas().select(30);
        ASSERT_TRUE(table::areas().use(log, {.mode = table::OpenMode::Exclusive}));
        table::Table& t = area(30);
        struct Saved {
            const char* zeile;
            const char* art;
            const char* f1;
            double eur;
        };
        // Save 1: two lines; save 2: emptied (after state: order and code alone); save 3: one line.
        for (const Saved& r : {Saved{" 1", "5100", "Träger", 250}, Saved{" 2", "5000", "Blumen", 80},
                               Saved{"  ", "", "", 0}, Saved{" 1", "9900", "Gebühr", 15}}) {
            for (int i = 0; i < 3; ++i) {
                t.appendBlank();
                t.put("AUFTRNR", Value(4711));
                t.put("RN", Value("3"));
                if (i != 1) continue;
                t.put("ZEILE", Value(r.zeile));
                t.put("ZUGR_Z_ST", Value(r.art));
                t.put("BEZEICHF1", Value(r.f1));
                t.put("BETRAGEU", Value(r.eur));
            }
        }
        t.commit();
        table::areas().close(30);
    }
    auto statementRows = [] {
        std::vector<std::string> out;
        table::Table& copy = area(13);
        for (copy.goTop(); !copy.eof(); copy.skip(1))
            if (copy.get("AUFTRNR").numOr(0) != 0 || !allTrim(copy.get("ZUGR_Z_ST").strOr()).empty())
                out.push_back(rTrim(copy.get("ZUGR_Z_ST").str()) + "|" + rTrim(copy.get("BEZEICHF1").str()) + "|" +
                              allTrim(str(copy.get("BETRAGEU").num(), 10, 2)));
        return out;
    };
    struct Case {
        const char* name;
        int up;  // rows up from line 1 of the newest save
        std::vector<std::string> rows;
    };
    for (const Case& c : {Case{"the emptied save", 1, {}},
                          Case{"the save before it", 3, {"5100|Träger|250.00", "5000|Blumen|80.00"}},
                          Case{"the newest save", 0, {"9900|Gebühr|15.00"}}}) {
        SCOPED_TRACE(c.name);
        table::areas().select(13);
        for (int i = 0; i < c.up; ++i) script::key(gk::Up);
        script::key(gk::Alt + gk::fn(9));
        script::answerMessageBox(gui::mb::ResYes);  // "Rechnung ersetzen?"
        script::key(gk::Enter);
        EXPECT_TRUE(R5VORIGE());
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_EQ(area(13).lastRec(), 25u);
        EXPECT_EQ(statementRows(), c.rows);
    }
}

}  // namespace
}  // namespace qvrx
