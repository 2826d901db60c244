// The scratch invoice editor played through its window: the empty start and the table's name,
// leaving it, the row insertion, the series keys into the picker, the picker's target rows, the
// change and delete callbacks with their sums, and printing without touching a case.
#include "billing/scratchinvoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "billing/billing_testhelper.h"
#include "billing/invoicelines.h"
#include "billing/invoiceprint.h"
#include "billing/printfieldform.h"
#include "data/workcopy.h"
#include "masterdata/browsedialog.h"
#include "output/output_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/print/backends.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

class ScratchInvoiceTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        registerScratchInvoiceRoutines();
        vars::setPublic("cFont", Value("10.Courier New"));
        changes().clear();
        written().clear();
        // The change callback watched, then run.
        routines::add("RECH4AEND", [](Args& a) -> Value {
            changes().push_back(a[0]);
            const Value result(RECH4AEND(a[0]));
            written().push_back(copyRows().front());
            return result;
        });
    }
    static std::vector<std::string>& written() {
        static std::vector<std::string> w;
        return w;
    }
    static std::vector<Value>& changes() {
        static std::vector<Value> c;
        return c;
    }
    static bool open(const std::string& cAuf = "     0") { return RECH4EINGABE(cAuf, nullptr); }
    static std::vector<double> sums() {
        return {vars::get("nSummeI").num(), vars::get("nSummeII").num(), vars::get("nSumme").num()};
    }
    static std::string sumField(const char* var) {
        auto* sle = dynamic_cast<gui::Sle*>(partVariable(var));
        return sle ? sle->editBuffer() : std::string("<none>");
    }
    // Every record of a table as one text, deleted ones included.
    static std::vector<std::string> records(table::Table& t) {
        std::vector<std::string> out;
        const std::uint32_t rec = t.recNo();
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            std::string line = t.deleted() ? "*" : " ";
            for (int f = 1; f <= t.fieldCount(); ++f) line += "|" + t.get(f).strOr() + allTrim(str(t.get(f).numOr(0), 12, 2));
            out.push_back(line);
        }
        t.goTo(rec);
        return out;
    }
    fs::path scratchFile() const { return xotr() / (vars::get("cAuf3temp").str() + ".dbf"); }
    static std::vector<std::string> emptyRows(int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) out.push_back(" | |" + str(double(i), 2) + "|||0.00");
        return out;
    }
};

TEST_F(ScratchInvoiceTest, OpensWithTwentyEmptyRowsAndLeavesNothingBehind) {
    const auto caseBefore = records(area(1));
    const auto linesBefore = records(area(3));
    std::vector<std::string> seen, fields;
    fs::path file;
    std::string title;
    script::run([&] {
        seen = copyRows();
        for (const char* f : {"oSle1", "oSle2", "oSle"}) fields.push_back(sumField(f));
        file = scratchFile();
        EXPECT_TRUE(fs::exists(file));
        title = dynamic_cast<gui::Dialog*>(gui::focusPart()->topLevel())->title;
    });
    escAnswer(gui::mb::ResNo);
    table::areas().select(5);
    EXPECT_TRUE(open());
    EXPECT_EQ(seen, emptyRows(20));
    EXPECT_EQ(fields, (std::vector<std::string>(3, "    0.00")));
    // No case is the editor's.
    EXPECT_EQ(title, "Rechnung zu Auftrag      0 / ,  / , ");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(table::areas().used(13));
    EXPECT_EQ(table::areas().selected(), 5);
    EXPECT_EQ(records(area(1)), caseBefore);
    EXPECT_EQ(records(area(3)), linesBefore);
}

TEST_F(ScratchInvoiceTest, TheTableIsNamedByTheTenSecondSlotAndAnotherSlotWhenTaken) {
    struct Case {
        std::int64_t hundredths;
        bool taken;
        const char* name;
    };
    for (const Case& c : {Case{500, false, "auf30"}, Case{8639900, false, "auf38639"}, Case{500, true, "auf31"}}) {
        SCOPED_TRACE(c.name);
        clock::setFake(makeDate(2026, 3, 17), c.hundredths);
        if (c.taken) std::ofstream(xotr() / "auf30.dbf") << "";
        std::string name;
        script::run([&] { name = vars::get("cAuf3temp").str(); });
        escAnswer(gui::mb::ResYes);
        open();
        EXPECT_EQ(name, c.name);
        fs::remove(xotr() / "auf30.dbf");
    }
}

TEST_F(ScratchInvoiceTest, CancelAtTheEscQuestionKeepsTheWindow) {
    int passes = 0;
    script::run([&] { ++passes; });
    escAnswer(gui::mb::ResCancel);
    script::run([&] { ++passes; });
    escAnswer(gui::mb::ResYes);
    open();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(ScratchInvoiceTest, F10SavesAChangedRowThroughTheChangeCallbackFirst) {
    script::typeInto("ZUGR_Z_ST", "1000");
    script::typeInto("BETRAGEU", "55");
    script::key(gk::fn(10));
    open();
    ASSERT_EQ(changes().size(), 1u);
    EXPECT_EQ(rTrim(changes()[0].at(1).strOr()), "1000");
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0].rfind(" |1| 1|1000|Überführung|", 0), 0u) << written()[0];
}

TEST_F(ScratchInvoiceTest, AltEInsertsAnEmptyRowBeforeTheCurrentOneAndOneAtTheEnd) {
    std::vector<std::string> seen;
    std::vector<double> sumsSeen;
    for (int i = 0; i < 4; ++i) script::key(gk::fn(4));
    script::key(gk::alt('E'));
    script::run([&] {
        seen = copyRows();
        sumsSeen = sums();
    });
    escAnswer(gui::mb::ResNo);
    open();
    std::vector<std::string> expected = emptyRows(20);
    expected.insert(expected.begin() + 4, " | |  |||0.00");
    expected.push_back(" | |  |||0.00");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sumsSeen, (std::vector<double>{0, 0, 0}));
}

TEST_F(ScratchInvoiceTest, TheSeriesKeysOpenThePickerAlongTheWholeSeries) {
    std::vector<std::string> starts;
    const auto startSeen = [&] { script::run([&] { starts.push_back(rTrim(area(6).get("ART_LEI").strOr())); }); };
    script::key(gk::fn(5));  // before the first row: the first row
    startSeen();
    script::key(gk::Esc);
    script::key(gk::fn(6));
    startSeen();
    script::key(gk::Esc);
    script::key(gk::fn(6));  // a statement row of the series
    startSeen();
    script::key(gk::Esc);
    escAnswer(gui::mb::ResNo);
    open();
    EXPECT_EQ(starts, (std::vector<std::string>{"1200", "1250", "5100"}));
}

// The picker: into the current row when it holds no article, else into the first row without
// one, else a new row; the group decides section and sum.
TEST_F(ScratchInvoiceTest, ThePickerFillsRowsAndKeepsTheSums) {
    std::vector<std::string> seen;
    std::vector<double> sumsSeen;
    std::vector<std::string> fields;
    script::key(gk::fn(5));  // Sarg Eiche, group 1, into row 1
    script::key(gk::Enter);
    script::key(gk::fn(6));  // Sargdecke, group 1: row 1 holds an article, so row 2
    script::key(gk::Enter);
    script::key(gk::fn(6));  // the outside service 5100, group 2, into row 3
    script::key(gk::Enter);
    script::run([&] {
        seen = copyRows();
        sumsSeen = sums();
        for (const char* f : {"oSle1", "oSle2", "oSle"}) fields.push_back(sumField(f));
    });
    script::key(gk::fn(5));  // Esc in the picker changes nothing
    script::key(gk::Esc);
    script::run([&] { EXPECT_EQ(copyRows(), seen); });
    escAnswer(gui::mb::ResNo);
    open();
    std::vector<std::string> expected = emptyRows(20);
    expected[0] = " |1| 1|1200|Sarg Eiche|800.00";
    expected[1] = " |1| 2|1250|Sargdecke|50.00";
    expected[2] = "2|2| 3|5100|SARGTRÄGER fremd|200.00";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sumsSeen, (std::vector<double>{850, 200, 1050}));
    EXPECT_EQ(fields, (std::vector<std::string>{"  850.00", "  200.00", " 1050.00"}));
}

// A new row (F8) whose pick is given up (F5 or F6, then Esc in the picker) is not kept: the blank
// row made for the picker is taken back, and the print reads the twenty rows as they were. It
// once stayed as a twenty-first blank row.
TEST_F(ScratchInvoiceTest, ANewRowWhosePickIsGivenUpIsTakenBack) {
    for (int key : {gk::fn(5), gk::fn(6)}) {
        SCOPED_TRACE(key == gk::fn(5) ? "F5" : "F6");
        std::vector<std::string> seen;
        script::key(gk::fn(8));
        script::key(key);
        script::key(gk::Esc);  // the picker left without a pick
        script::run([&] { seen = copyRows(); });
        escAnswer(gui::mb::ResNo);
        open();
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        EXPECT_EQ(seen, emptyRows(20));
    }
}

TEST_F(ScratchInvoiceTest, AFullTableTakesThePickedArticleInARowTwentyOne) {
    std::size_t count = 0;
    std::string last;
    script::run([&] {
        table::Table& copy = area(13);
        for (copy.goTop(); !copy.eof(); copy.skip(1)) copy.put("ZUGR_Z_ST", Value("1000"));
        copy.goTop();
    });
    script::key(gk::fn(5));
    script::key(gk::Enter);
    script::run([&] {
        const auto rows = copyRows();
        count = rows.size();
        last = rows.back();
    });
    escAnswer(gui::mb::ResNo);
    open();
    EXPECT_EQ(count, 21u);
    EXPECT_EQ(last, " |1|21|1200|Sarg Eiche|800.00");
}

// The callbacks on the current row of a scratch table, called as the row editor calls them.
TEST_F(ScratchInvoiceTest, TheChangeAndDeleteCallbacks) {
    struct Step {
        const char* name;
        std::vector<Value> values;  // article, text, amount, group, row number
        int answer;                 // of the delete question; 0: a change
        int result;
        std::string row;            // the row afterwards
        std::vector<double> sums;
    };
    const std::vector<Step> steps = {
        {"known article, empty text and amount", {Value("1250"), Value(""), Value(0.0), Value(""), Value(" 1")}, 0, 0,
         " |1| 1|1250|Sargdecke|50.00", {50, 0, 50}},
        {"typed text and amount stay", {Value("3000"), Value("Kranz rot"), Value(70.0), Value("1"), Value("")}, 0, 0,
         " |1| 1|3000|Kranz rot|70.00", {70, 0, 70}},
        {"unknown article without group", {Value("7777"), Value("x"), Value(5.0), Value(""), Value("")}, 0, 0,
         " |1| 1|3000|Kranz rot|70.00", {70, 0, 70}},
        // The stored amount leaves the sum of its stored group (the 70.00 of group 1 leaves section
        // I); group 3 counts in no sum.
        {"group 3 counts in no sum", {Value("7777"), Value("y"), Value(9.0), Value("3"), Value(" 7")}, 0, 0,
         "2|3| 7|7777|y|9.00", {0, 0, 0}},
        {"letters in the number", {Value("12a"), Value("z"), Value(1.0), Value("1"), Value("")}, 0, 1,
         "2|3| 7|7777|y|9.00", {0, 0, 0}},
        // Deleting takes a row off the sum it was added to: none for group 3, section II for group 2.
        {"deleting group 3 takes it off no sum", {Value("7777"), Value("y"), Value(9.0), Value("3"), Value(" 7")},
         gui::mb::ResYes, 0, "2|3| 7|7777|y|9.00", {0, 0, 0}},
        {"No keeps a filled row", {Value("7777"), Value("y"), Value(9.0), Value("3"), Value(" 7")}, gui::mb::ResNo, 1,
         "2|3| 7|7777|y|9.00", {0, 0, 0}},
        {"group 2 counts in section II", {Value("7777"), Value("y"), Value(12.0), Value("2"), Value(" 7")}, 0, 0,
         "2|2| 7|7777|y|12.00", {0, 12, 12}},
        // A typed amount is read by the one amount reader: "1.250,00" is 1250, "1.250" is refused.
        {"an amount as typed in a German office", {Value("7777"), Value("y"), Value("1.250,00"), Value("2"), Value(" 7")},
         0, 0, "2|2| 7|7777|y|1250.00", {0, 1250, 1250}},
        {"an amount that could mean two", {Value("7777"), Value("y"), Value("1.250"), Value("2"), Value(" 7")}, 0, 1,
         "2|2| 7|7777|y|1250.00", {0, 1250, 1250}},
        {"deleting group 2 takes it off section II", {Value("7777"), Value("y"), Value(1250.0), Value("2"), Value(" 7")},
         gui::mb::ResYes, 0, "2|2| 7|7777|y|1250.00", {0, 0, 0}},
        {"an empty row goes without a question", {Value(""), Value(""), Value(0.0), Value(""), Value("")}, -1, 0,
         "2|2| 7|7777|y|1250.00", {0, 0, 0}},
    };
    // A scratch table of one row in work area 13 and the editor's sums.
    PrivateScope scope;
    for (const char* name : {"nSumme", "nSummeI", "nSummeII"}) scope.declare(name, Value(0));
    scope.declare("bezZ1", Value("bez"));
    scope.declare("bezeichZ1", Value("bezeich"));
    auto t = created(xotr() / "auf3test.dbf", "auftr");
    t->appendBlank();
    t->put("ZEILE", Value(" 1"));
    const int previous = table::areas().select(13);
    table::areas().attach(std::move(t), "AUF3TEST");
    table::areas().select(previous);
    table::Table& copy = area(13);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Value values = Value::array(ArrayData(s.values.begin(), s.values.end()));
        if (s.answer > 0) script::answerMessageBox(s.answer);
        // A refused change says why in a box.
        if (s.answer == 0 && s.result == 1) script::answerMessageBox(gui::mb::ResOk);
        table::areas().select(13);
        copy.goTop();
        const int result = s.answer != 0 ? RECH4ENTF(values) : RECH4AEND(values);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(copyRows().front(), s.row);
        EXPECT_EQ(sums(), s.sums);
        EXPECT_EQ(script::remaining(), 0u);
    }
    EXPECT_EQ(RECH4EINFG(), 0);
    copy.goTop();
    EXPECT_EQ(copy.get("AUFTRNR").numOr(-1), 0);
    // Both currencies: the typed amount, converted for the other one.
    EXPECT_DOUBLE_EQ(copy.get("BETRAG").numOr(0), roundHalfAway(1250 * 1.95583, 2));
    EXPECT_EQ(copy.get("MWST_SCHL").strOr(), " ");  // from the end of the article table
    table::areas().close(13);
}

// The sums below the rows are only shown: a character the tables cannot hold is refused there in
// words that do not speak of storing, and the sum stays as it was.
TEST_F(ScratchInvoiceTest, TheSumFieldsRefuseACharacterWithoutSpeakingOfStoring) {
    auto shown = std::make_shared<std::vector<std::string>>();
    const term::BoxWatcher before = term::setBoxWatcher([shown](const term::ShownBox& b) { shown->push_back(b.text); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    for (const char* field : {"oSle1", "oSle2", "oSle"}) {
        SCOPED_TRACE(field);
        shown->clear();
        std::string kept = "?";
        script::run([field] { dynamic_cast<gui::Sle*>(script::find(field))->setData(""); });
        script::typeInto(field, "5€");
        script::answerMessageBox(gui::mb::ResOk);
        script::run([field, &kept] { kept = sumField(field); });
        escAnswer(gui::mb::ResNo);
        open();
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        // The refusal first, then the closing question.
        ASSERT_FALSE(shown->empty());
        EXPECT_EQ(shown->front(), "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben.");
        EXPECT_EQ(kept, "5");
    }
}

// An article stored with one price side blank (as the article dialog once stored it) gives the
// scratch row both amounts, whichever currency leads: picked from the list and typed by number
// with no amount alike. The blank side comes from the other by the fixed rate; the section's sum
// takes the leading amount.
TEST_F(ScratchInvoiceTest, AnArticleWithABlankPriceSideGivesTheRowBothAmounts) {
    const double rate = 1.95583;
    struct Case {
        const char* dmeu;
        const char* blank;  // the article's side stored blank
        double eur, dm;     // the row's amounts
    };
    const Case cases[] = {{"E", "VK_PREIS", 300, roundHalfAway(300 * rate, 2)},
                          {"D", "VK_PREISEU", roundHalfAway(586.75 / rate, 2), 586.75}};
    for (const Case& c : cases) {
        for (const bool picked : {true, false}) {
            SCOPED_TRACE(std::string(c.dmeu) + (picked ? " picked" : " typed"));
            makeArt({{"1200", "Sarg Eiche", "S", "1", "1", 800}, {"2810", "Grabschmuck", "S", "1", "1", 300, 586.75}});
            makeSeries({{1, "2810", "Grabschmuck"}});
            table::Table& art = area(6);
            ASSERT_TRUE(art.seek(Value("2810"), false));
            art.put(c.blank, Value(0));
            art.commit();
            currency(c.dmeu);
            const double lead = std::string(c.dmeu) == "D" ? c.dm : c.eur;
            double eur = -1, dm = -1, sum = -1;
            auto readRow = [&] {
                table::Table& copy = area(13);
                copy.goTop();
                eur = copy.get("BETRAGEU").numOr(-1);
                dm = copy.get("BETRAG").numOr(-1);
                sum = vars::get("nSummeI").numOr(-1);
            };
            if (picked) {
                script::key(gk::fn(5));  // the series' first article: 2810
                script::key(gk::Enter);
            } else {
                script::run([] {
                    table::areas().select(13);
                    area(13).goTop();
                    Value values = Value::array({Value("2810"), Value(""), Value(0.0), Value(""), Value(" 1")});
                    EXPECT_EQ(RECH4AEND(values), 0);
                });
            }
            script::run(readRow);
            escAnswer(gui::mb::ResNo);
            open();
            EXPECT_EQ(script::remaining(), 0u);
            script::clear();
            EXPECT_DOUBLE_EQ(eur, c.eur);
            EXPECT_DOUBLE_EQ(dm, c.dm);
            EXPECT_DOUBLE_EQ(sum, lead);
        }
    }
}

// Printing through the print-field form: with the check declined and order 0 every row is
// printed; the case table and the order lines stay as they were, record by record.
TEST_F(ScratchInvoiceTest, PrintingTouchesNoCase) {
    registerInvoicePrintRoutines();
    registerPrintFieldFormRoutines();
    created(xotr() / "drubef.dbf", "drubef")->appendBlank();
    auto texts = created(xotr() / "qvrtexte.dbf", "qvrtexte");
    texts->appendBlank();
    texts->put("RTEXT1", Value("Sargtext"));
    texts->close();
    auto recording = std::make_shared<print::Recording>();
    testing::declarePrintJobVariables();
    vars::setPublic("cLPT", Value("LPTA"));
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = recording;
    print::setPrinterRoute(route);
    area(1).createIndex(table::resolveTableName("C:\\XOTR\\xtbest", ".ntx"), table::Expr("str(auftrnr,6,0)"));
    const auto caseBefore = records(area(1));
    const auto linesBefore = records(area(3));

    // With the check accepted, the picked row (article and text) is kept for the order and
    // printed; the other rows go and the table is filled up to 20 rows again.
    struct Case {
        const char* cAuf;
        bool check;
        bool formAccepted;
        bool printed;
    };
    for (const Case& c : {Case{"     0", false, true, true}, Case{"  4711", false, true, false},
                          Case{"     0", false, false, false}, Case{"  4711", true, true, true}}) {
        SCOPED_TRACE(std::string(c.cAuf) + (c.check ? " checked" : "") + (c.formAccepted ? " accepted" : " cancelled"));
        recording->clear();
        std::size_t rowsAfter = 0;
        script::key(gk::fn(5));
        script::key(gk::Enter);
        script::key(gk::alt('D'));
        script::answerMessageBox(c.check ? gui::mb::ResYes : gui::mb::ResNo);
        if (c.check) script::answerMessageBox(gui::mb::ResYes);  // "Zeile 1 hat noch keine Auftragsnummer!"
        script::key(c.formAccepted ? gk::fn(10) : gk::Esc);
        script::run([&] { rowsAfter = copyRows().size(); });
        escAnswer(gui::mb::ResNo);
        open(c.cAuf);
        EXPECT_EQ(rowsAfter, 20u);
        bool row = false;
        for (const auto& op : recording->ops(print::RecordedOp::Kind::Text))
            row = row || op.text.find("Sarg Eiche") != std::string::npos;
        EXPECT_EQ(row, c.printed);
        EXPECT_EQ(records(area(1)), caseBefore);
        EXPECT_EQ(records(area(3)), linesBefore);
        EXPECT_EQ(script::remaining(), 0u);
    }
    print::setPrinterRoute({});
}

}  // namespace
}  // namespace qvrx
