/*
 * Exercises the parts of the invoice print that can be checked without a print run: the section
 * lines with their sums and VAT, the emphasis switch, and the line checks of the work copy. The
 * section and emphasis tests feed lists and program variables to the routines and compare the
 * cells, texts and fonts that come out. The line checks work on a table attached to area 13 and
 * ask the user through message boxes, so a test builds the copy, queues the answers in the order
 * of the questions, runs the check, then reads back the rows and the boxes shown. VAT rates and
 * the currency are public variables that the fixture sets before each test.
 */
#include "billing/invoiceprint.h"

#include <gtest/gtest.h>

#include "billing/billing_testhelper.h"
#include "data/schema.h"
#include "letters/lettertext.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace script = gui::script;

class InvoicePrintTest : public testing::InvoiceTest {
protected:
    // The base fixture is set up first. The rates set here are what the expected VAT figures below
    // are worked out from.
    void SetUp() override {
        InvoiceTest::SetUp();
        registerInvoicePrintRoutines();
        vars::setPublic("zschl_voll", Value(19.0));
        vars::setPublic("zschl_halb", Value(7.0));
        vars::setPublic("w_g", Value("EUR"));
        // The watcher captures this fixture, so it must not outlive the test: the one before it is
        // kept here and put back in TearDown.
        previousWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.title + "|" + b.text); });
    }
    void TearDown() override {
        term::setBoxWatcher(previousWatcher_);
        InvoiceTest::TearDown();
    }

    // A work copy in area 13 with rows "auftrnr|art|bez|zeile".
    struct CopyRow {
        double order;
        const char* art;
        const char* bez;
        const char* zeile;
    };
    // Builds the copy on disk, fills it while it is open exclusively, then hands the table over to
    // area 13. The file name is fixed, so a test that needs a second copy closes area 13 before
    // calling this again.
    void makeCopy(const std::vector<CopyRow>& rows) {
        const auto file = xotr() / "auf3xcopy.dbf";
        table::Table::create(file, data::tableStructure("auftr"));
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        for (const CopyRow& r : rows) {
            t->appendBlank();
            t->put("AUFTRNR", Value(r.order));
            t->put("ZUGR_Z_ST", Value(r.art));
            t->put("BEZEICH", Value(r.bez));
            t->put("ZEILE", Value(r.zeile));
        }
        // Attaching works on the selected area, so the earlier selection is restored afterwards
        // and the check starts from the area the test had.
        const int prev = table::areas().select(13);
        table::areas().attach(std::move(t), "AUF3XCOPY");
        table::areas().select(prev);
    }
    // The copy's rows as "auftrnr|zeile|bez".
    static std::vector<std::string> copy() {
        // The line number keeps its two-character width, so that " 7" and an unnumbered "  " can
        // be told apart, while the description loses its field padding. Reading runs to the end of
        // the table and leaves area 13 there.
        std::vector<std::string> out;
        table::Table& t = area(13);
        for (t.goTop(); !t.eof(); t.skip()) {
            out.push_back(allTrim(str(t.get("AUFTRNR").numOr(0), 6)) + "|" + t.get("ZEILE").str() + "|" +
                          rTrim(t.get("BEZEICH").str()));
        }
        return out;
    }

    std::vector<std::string> boxes;
    term::BoxWatcher previousWatcher_;
};

// ---- section lines ------------------------------------------------------------------------------

Value sectionList(std::vector<std::pair<double, const char*>> lines, const char* desc2 = nullptr) {
    // Without a second description a line takes four cells: text, amount, key, blank. That matches
    // stride 4, where the row cells number four times the lines.
    ArrayData cells;
    for (const auto& [amount, key] : lines) {
        cells.emplace_back("Leistung");
        if (desc2) cells.emplace_back(desc2);
        cells.emplace_back(amount);
        cells.emplace_back(key);
        cells.emplace_back(" ");
    }
    // The four trailing cells that LEISTDRUCK adds into; they start at zero, so what they hold
    // afterwards comes from this one call.
    for (int k = 0; k < 4; ++k) cells.emplace_back(0.0);
    return Value::array(std::move(cells));
}

TEST_F(InvoicePrintTest, SectionLinesSumTheAmountsAndExtractTheVatByKey) {
    struct Case {
        std::vector<std::pair<double, const char*>> lines;
        double sum, full, half;
    };
    // Amounts include their VAT: 119 at 19 % contains 119 * 19 / 119 = 19, and 107 at 7 % contains
    // 7. In the third case the two 119 lines cancel, leaving a sum of -107 and a reduced VAT of
    // -7.
    const Case cases[] = {
        {{{119.0, "3"}, {107.0, "2"}}, 226.0, 19.0, 7.0},
        {{{119.0, "3"}, {50.0, "1"}, {20.0, "0"}}, 189.0, 19.0, 0.0},  // other keys add to the sums only
        {{{119.0, "3"}, {-119.0, "3"}, {-107.0, "2"}}, -107.0, 0.0, -7.0},  // a credit lowers sums and VAT
        {{}, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Value list = sectionList(c.lines);
        const std::size_t nLL = c.lines.size() * 4;
        double row = 20;
        // The list is passed by value, yet the sums are read from it below: the test relies on an
        // array value sharing its cells with its copies.
        LEISTDRUCK(list, 4, row, nLL);
        // The row moves down by one for each line, so an empty list leaves it at 20.
        EXPECT_EQ(row, 20 + static_cast<double>(c.lines.size()));
        EXPECT_NEAR(list.at(nLL + 1).num(), c.sum, 1e-9);
        EXPECT_NEAR(list.at(nLL + 2).num(), c.sum, 1e-9);
        EXPECT_NEAR(list.at(nLL + 3).num(), c.full, 1e-9);
        EXPECT_NEAR(list.at(nLL + 4).num(), c.half, 1e-9);
    }
}

TEST_F(InvoicePrintTest, OutsideCostListsGetTheirZeroCellAndTheRoutineTakesTheRowCountByName) {
    // Five cells a line: the zero cell goes in behind the rows, the sums after it still line up.
    ArrayData cells = {Value("Friedhofsverwaltung"), Value("Grab"), Value(119.0), Value("3"), Value("3")};
    for (int k = 0; k < 4; ++k) cells.emplace_back(0.0);
    Value list = Value::array(std::move(cells));
    // Called by name, the routine gets no row count as an argument and takes it from this
    // variable: five cells for the single line.
    vars::set("nLL", Value(5.0));
    std::vector<Value> args = {list, Value(5.0), Value(0.0)};
    Args a(args, 4);
    routines::call("LEISTDRUCK", a);
    // Nine cells become ten. The zero cell goes in at 6, directly behind the row, so the sum is at
    // nLL+1 = 6 and the full-rate VAT at nLL+3 = 8, while the last of the old trailing cells is
    // pushed to 10 and stays zero.
    EXPECT_EQ(list.arrayLen(), 10u);
    // The row argument is written back to the caller: from 0 to 1 after one line.
    EXPECT_EQ(args[2].num(), 1.0);
    EXPECT_EQ(list.at(6).num(), 119.0);
    EXPECT_NEAR(list.at(8).num(), 19.0, 1e-9);
    EXPECT_EQ(list.at(10).num(), 0.0);
}

// ---- emphasis switch ----------------------------------------------------------------------------

TEST_F(InvoicePrintTest, EmphasisFollowsTheRoute) {
    // The variables hold the control strings without the escape character, whereas Z1214 is called
    // with it in front, as in the strings below.
    vars::set("z12p", Value("(s3B"));
    vars::set("z14p", Value("(s14V"));
    vars::set("znorm", Value("(s0B"));
    const std::string bold = "\x1b(s3B", big = "\x1b(s14V", norm = "\x1b(s0B";
    const std::string on(letters::kPrintBoldOn), off(letters::kPrintBoldOff);
    // Gives an empty list when aFonts holds no array, so a route that chooses no font compares
    // equal to {}.
    const auto fonts = [] {
        std::vector<std::string> out;
        const Value f = vars::get("aFonts");
        for (std::size_t k = 1; f.isArray() && k <= f.arrayLen(); ++k) out.push_back(f.at(k).str());
        return out;
    };
    struct Case {
        const char* lpt;
        const char* file;
        std::string control;
        std::string result;
        std::vector<std::string> fonts;
    };
    // The cases run in order on the same variables. The first LPT1 case follows one that left a
    // font in aFonts, so its empty list also shows that no font from the Windows route lingers on
    // the port.
    const Case cases[] = {
        {"LPTA", "c:\\xotr\\dummy.abr", bold, "", {"12.COURIER NEW Fett"}},
        {"LPTA", "c:\\xotr\\dummy.abr", big, "", {"14.COURIER NEW Fett"}},
        {"LPTA", "c:\\xotr\\dummy.abr", norm, "", {"12.COURIER NEW"}},
        {"LPT1", "c:\\xotr\\dummy.abr", bold, bold, {}},
        // The letter's print file gets the emphasis marks the letter writer makes bold, on
        // either route: never a printer's control string.
        {"LPTA", "c:\\xotr\\dHTML.abr", bold, on, {"12.COURIER NEW Fett"}},
        {"LPTA", "c:\\xotr\\dHTML.abr", big, on, {"14.COURIER NEW Fett"}},
        {"LPTA", "c:\\xotr\\dHTML.abr", norm, off, {"12.COURIER NEW"}},
        {"LPT1", "c:\\xotr\\dHTML.abr", bold, on, {}},
        {"LPT1", "c:\\xotr\\dHTML.abr", norm, off, {}},
    };
    for (const Case& c : cases) {
        vars::set("cLPT", Value(c.lpt));
        vars::set("cDruckabr", Value(c.file));
        EXPECT_EQ(Z1214(c.control), c.result) << c.lpt << " " << c.file;
        EXPECT_EQ(fonts(), c.fonts);
    }
    // Without an HTML print file in force (the insurance letters) no tags come back.
    vars::release("cDruckabr");
    // The control strings from the start of the test still apply; only the print file variable is
    // gone, and the switch has to cope with its absence.
    vars::set("cLPT", Value("LPTA"));
    EXPECT_EQ(Z1214(bold), "");
}

// ---- line checks --------------------------------------------------------------------------------

TEST_F(InvoicePrintTest, DecliningTheLineCheckChangesNothing) {
    // The second row is blank and would be dropped by a check that ran, so finding it still there
    // shows that No stops the check before it touches any row.
    makeCopy({{0, "1000", "Überführung", " 7"}, {0, "", "", "  "}});
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_FALSE(RECHNUNGZEILENKORREKTUR("  4711"));
    EXPECT_EQ(copy(), (std::vector<std::string>{"0| 7|Überführung", "0|  |"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Abrechnungs-Zeilen Checken|Soll die Rechnung geprüft und korrigiert werden?\r\n"
                        "(Zeilen ohne Artikelnr oder Artikelbezeichnung löschen.)");
}

TEST_F(InvoicePrintTest, TheLineCheckAsksDropsRenumbersAndFillsUp) {
    makeCopy({{0, "1000", "Überführung", " 7"},     // asked: Yes completes it
              {4711, "1200", "Sarg Eiche", " 2"},   // complete: stays
              {0, "", "", "  "},                    // blank: dropped silently
              {4711, "", "Sargdecke", " 4"},        // incomplete: asked, Yes keeps it
              {4711, "3000", "", " 5"},             // incomplete: asked, No drops it
              {0, "5100", "fremd", " 6"}});         // asked: No drops it
    // The first Yes lets the check run; the other four answer for rows 7, 4, 5 and 6 in table
    // order. The complete row and the blank row ask nothing, which makes five boxes for six rows.
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResNo);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_TRUE(RECHNUNGZEILENKORREKTUR("  4711"));
    std::vector<std::string> expected = {"4711| 1|Überführung", "4711| 2|Sarg Eiche", "4711| 3|Sargdecke"};
    // Three lines remain, and 17 blank rows fill the copy up to 20.
    expected.insert(expected.end(), 17, "0|  |");
    EXPECT_EQ(copy(), expected);
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[1], "Zeile  7 hat noch keine Auftragsnummer!|Zeile ergänzen+behalten=ja - Zeile löschen=nein");
    // The question names the line by the number it had before renumbering: this row is asked about
    // as 4 and ends as 3.
    EXPECT_EQ(boxes[2], "Zeile  4: Artikelnr oder -bezeichnung ist leer!|Zeile behalten=ja - Zeile löschen=nein");
}

TEST_F(InvoicePrintTest, WorkCopiesOfTwentyRowsOrMoreGetNoBlankRowsAndMoreThanNinetyNineAreRefused) {
    // 25 rows are already above the 20 that a shorter copy is filled up to, so the count must stay
    // the same while the rows are numbered through to 25.
    makeCopy(std::vector<CopyRow>(25, CopyRow{4711, "1000", "Überführung", "  "}));
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_TRUE(RECHNUNGZEILENKORREKTUR("  4711"));
    auto c = copy();
    ASSERT_EQ(c.size(), 25u);
    EXPECT_EQ(c[24], "4711|25|Überführung");

    table::areas().close(13);
    makeCopy(std::vector<CopyRow>(100, CopyRow{4711, "1000", "Überführung", "  "}));
    script::answerMessageBox(gui::mb::ResYes);
    // This OK closes the refusal box. The result is still true, because it tells that the user let
    // the check run, not that the lines were numbered.
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_TRUE(RECHNUNGZEILENKORREKTUR("  4711"));
    c = copy();
    ASSERT_EQ(c.size(), 100u);
    EXPECT_EQ(c[0], "4711|  |Überführung");  // not numbered
    EXPECT_EQ(boxes.back(), "Die Rechnung hat mehr als 99 Zeilen!|Bitte teilen Sie die Zeilen auf zwei Rechnungen auf.");
}

TEST_F(InvoicePrintTest, TheStatementCheckTestsTheFirstTextLine) {
    makeCopy({{4711, "1000", "", " 1"}});
    area(13).goTop();
    // The description itself stays empty, so only this text can make the row count as complete.
    // Just one answer is queued, for the opening question.
    area(13).put("BEZEICHF1", Value("Grab 7"));
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_TRUE(ABRECHZEILENKORREKTUR("  4711"));
    ASSERT_EQ(boxes.size(), 1u);  // the row counts as complete: no row question
    EXPECT_EQ(boxes[0], "Abrechnungs-Zeilen Checken|Soll die Abrechnung geprüft und korrigiert werden?\r\n"
                        "(Zeilen ohne Artikelnr oder Artikelbezeichnung löschen.)");
    EXPECT_EQ(copy().size(), 20u);
    EXPECT_EQ(copy()[0], "4711| 1|");
}

TEST_F(InvoicePrintTest, TheLineCheckWithoutAWorkCopyOnlyAsks) {
    // Makes sure that no table is open in area 13. The check must still ask and return the user's
    // Yes, without opening a copy of its own.
    table::areas().close(13);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_TRUE(RECHNUNGZEILENKORREKTUR("  4711"));
    EXPECT_FALSE(table::areas().used(13));
}

}  // namespace
}  // namespace qvrx
