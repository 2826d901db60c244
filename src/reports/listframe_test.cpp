// The list skeleton on a small list of numbered blocks: pages, pauses, the leave at a pause, the
// block that starts on the last row, the sheets on the Windows printer and the port.
#include "reports/listframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/settings.h"
#include "platform/core/numbers.h"
#include "platform/print/pagecheck.h"
#include "platform/core/text.h"
#include "platform/core/error.h"
#include "platform/expr/vars.h"
#include "platform/table/table_testutil.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "reports/lists_testhelper.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

using Kind = print::RecordedOp::Kind;

class ListFrameTest : public testing::ListTest {
protected:
    // A list of `count` blocks of `height` rows ("Block n" in the first row of each), with a
    // header whose last row is `headerRows`; the case table is opened as a list's tables are.
    void smallList(int count, int height, int headerRows = 6, ListOrder order = ListOrder::SelectionFirst) {
        ListRun run("9.9  ", "Probeliste");
        if (!run.titleScreen()) return;
        run.beginSelection(order);
        run.declare("auswahl", Value(space(2)));
        if (order == ListOrder::SwitchFirst) {
            ListRun::prompt(5, 10, "Auswahl ", "auswahl");
            ListRun::readSelection();
        }
        run.endSelection(order);
        DATEI("1000000");
        const auto header = [&] {
            run.pageNumberLine(56);
            SAGE(2, 20, Value("Probeliste"));
            SAGE(headerRows, 1, Value(replicate("-", 20)));
            return headerRows;
        };
        for (int n = 1; n <= count; ++n) {
            if (!run.pageTest(header)) {
                left_ = true;
                return;
            }
            SAGE(run.next(), 1, Value("Block " + std::to_string(n)));
            run.next(height - 1);
        }
        ListRun::end();
    }

    bool left_ = false;
};

// Thirty one-row blocks on the screen: 14 on a page (rows 7 to 20), a pause before pages 2 and 3
// only, and the end-of-list wait after the last.
TEST_F(ListFrameTest, ScreenPagesPauseBetweenPagesOnly) {
    choose(1);
    for (int i = 0; i < 3; ++i) {
        snapshotAtWait();
        keys("\r");
    }
    smallList(30, 1);
    EXPECT_EQ(term::input().size(), 0u) << "two pauses and the end-of-list wait, no more";
    ASSERT_EQ(screens_.size(), 3u);
    const std::string pause = " Weiter mit ENTER ... / F10 = zurück zur Übersicht";
    // Page 1 at the first pause: its header, blocks 1 to 14 on rows 7 to 20.
    EXPECT_TRUE(shows(screens_[0], "Seite   1"));
    EXPECT_TRUE(shows(screens_[0], "05.03.2025"));
    EXPECT_EQ(rowOf(screens_[0], 7), " Block 1");
    EXPECT_EQ(rowOf(screens_[0], 20), " Block 14");
    EXPECT_FALSE(shows(screens_[0], "Block 15"));
    EXPECT_TRUE(shows(screens_[0], pause));
    EXPECT_TRUE(shows(screens_[1], "Seite   2"));
    EXPECT_EQ(rowOf(screens_[1], 7), " Block 15");
    // The last page ends with the end-of-list wait, not the pause.
    EXPECT_TRUE(shows(screens_[2], "Seite   3"));
    EXPECT_TRUE(shows(screens_[2], "Block 30"));
    EXPECT_TRUE(shows(screens_[2], " Weiter mit ENTER ..."));
    EXPECT_FALSE(shows(screens_[2], pause));
    EXPECT_EQ(scr_.text(1, 56, 9), "Seite   3");
}

// A list that fits one page waits only at its end.
TEST_F(ListFrameTest, OnePageHasNoPause) {
    choose(1);
    snapshotAtWait();
    keys("\r");
    smallList(14, 1);
    ASSERT_EQ(screens_.size(), 1u);
    EXPECT_TRUE(shows(screens_[0], "Seite   1"));
    EXPECT_TRUE(shows(screens_[0], "Block 14"));
    EXPECT_FALSE(shows(screens_[0], "F10 = zurück"));
    EXPECT_EQ(term::input().size(), 0u);
}

// "!" typed, or F10, at a pause: the list ends there, every table closed and every variable gone
// (the program-wide ones too), the screen cleared, no end-of-list wait.
TEST_F(ListFrameTest, LeaveAtPauseClosesEverything) {
    for (const bool f10 : {false, true}) {
        SCOPED_TRACE(f10);
        vars::setPublic("w_g", Value("EUR"));
        left_ = false;
        choose(1);
        if (f10)
            key(term::gkey::F1 + 9);
        else
            keys("!");
        smallList(30, 1);
        EXPECT_TRUE(left_);
        EXPECT_EQ(table::areas().table(1), nullptr);
        EXPECT_FALSE(vars::exists("funk"));
        EXPECT_FALSE(vars::exists("max"));
        EXPECT_FALSE(vars::exists("auswahl"));
        EXPECT_FALSE(vars::exists("w_g"));
        EXPECT_EQ(rTrim(scr_.text(7, 0, 80)), "") << "the screen is cleared";
        term::input().clear();
        testing::declarePrintJobVariables();
    }
}

// Blocks of two rows under a header ending on row 7: the seventh block begins when the counter
// equals the page length (19) and is written in full on rows 20 and 21; the eighth starts page 2.
TEST_F(ListFrameTest, BlockStartingOnTheLastRowIsWrittenInFull) {
    choose(1);
    snapshotAtWait();
    keys("\r");
    snapshotAtWait();
    keys("\r");
    smallList(8, 2, 7);
    ASSERT_EQ(screens_.size(), 2u);
    EXPECT_EQ(rowOf(screens_[0], 18), " Block 6");
    EXPECT_EQ(rowOf(screens_[0], 20), " Block 7");
    EXPECT_FALSE(shows(screens_[0], "Block 8"));
    EXPECT_EQ(rowOf(screens_[1], 8), " Block 8");
}

// On the Windows printer every page stands on a sheet of its own, and no pause comes: 45 one-row
// blocks a page (rows 7 to 51), so 100 blocks fill three sheets in one document.
TEST_F(ListFrameTest, WindowsPrinterGivesOneSheetPerPage) {
    vars::setPublic("cLPT", Value("LPTA"));
    choose(2);
    smallList(100, 1);
    EXPECT_EQ(sheetOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::NewPage, Kind::NewPage, Kind::EndDocument}));
    const auto texts = recorded(Kind::Text);
    const auto first = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Block 1"; });
    const auto page2 = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Block 46"; });
    ASSERT_NE(first, texts.end());
    ASSERT_NE(page2, texts.end());
    EXPECT_EQ(first->page, 1);
    EXPECT_EQ(std::prev(page2)->text, std::string(20, '-')) << "the header comes first on page 2";
    EXPECT_EQ(page2->page, 2);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Seite   1"; }));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Seite   3"; }));
    EXPECT_EQ(term::console().device(), term::Device::Screen);
}

// A switch-first list opens and closes its print job around its prompt: while the prompt waits
// nothing has reached the printer (the job drew nothing), and after it the list prints one sheet.
TEST_F(ListFrameTest, SwitchFirstPromptLeavesNoSheet) {
    vars::setPublic("cLPT", Value("LPTA"));
    choose(2);
    std::vector<Kind> atPrompt{Kind::Release};
    bool promptShown = false;
    atWait([&] {
        atPrompt = sheetOps();
        promptShown = scr_.text(5, 10, 8) == "Auswahl ";
    });
    keys("\r");
    smallList(3, 1, 6, ListOrder::SwitchFirst);
    EXPECT_TRUE(promptShown) << "the prompt is on the screen";
    EXPECT_TRUE(atPrompt.empty());
    EXPECT_EQ(sheetOps(), (std::vector<Kind>{Kind::BeginDocument, Kind::EndDocument}));
}

// On the port the move back to the top row of the next page feeds a new sheet, and the rows stand
// where the list put them.
TEST_F(ListFrameTest, PortPagesAreSeparatedByFormFeeds) {
    choose(2);
    smallList(50, 1);
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto pages = pagesOf(jobs[0]);
    ASSERT_GE(pages.size(), 2u);
    ASSERT_GT(pages[0].size(), 51u);
    EXPECT_EQ(rTrim(pages[0][1]), " 05.03.2025" + space(45) + "Seite   1");
    EXPECT_EQ(rTrim(pages[0][7]), " Block 1");
    EXPECT_EQ(rTrim(pages[0][51]), " Block 45");
    EXPECT_EQ(rTrim(pages[1][7]), " Block 46");
}

// The totals lines of the lists, each with every amount at 99,999,999.99 (what an office's year
// reaches) and with small amounts: printed on the screen, on the Windows printer and on the port,
// every amount stands whole, apart from its neighbours, ending on the last column of its cell,
// inside the page; the small ones stand in their cells as the layouts have them.
struct TotalsLine {
    const char* list;
    std::vector<LineText> texts;
    std::vector<TotalCell> cells;  // values replaced by the case's amount
};

const std::vector<TotalsLine>& totalsLines() {
    static const std::vector<TotalsLine> lines = {
        {"Umsatz-Liste", {{1, "Summen"}}, {{28, 0, 10}, {37, 0, 10}, {46, 0, 10}, {57, 0, 10}, {67, 0, 10}}},
        {"Artikel-Liste", {{1, "Summe GES - EUR"}}, {{29, 0, 9}}},
        {"Inventur-Liste", {{1, "Summe GES - EUR"}}, {{70, 0, 8}}},
        {"Versicherungs-Schreiben", {{1, "Summe GESAMT / EUR"}}, {{45, 0, 11}}},
        {"Offene Auslagen", {{20, "Gesamtsumme/EUR"}}, {{60, 0, 8}}},
        {"Kassenbuch Übertrag", {{0, "Übertrag / EUR"}}, {{58, 0, 8}}},
        {"Kassenbuch Endsumme", {{0, "Endsumme / EUR"}}, {{57, 0, 9}}},
        {"Kassenbuch Gruppe", {{10, "07"}, {15, std::string(30, 'x')}}, {{50, 0, 8}, {60, 0, 8}}},
        {"Kassenbuch Summen", {}, {{49, 0, 9}, {59, 0, 9}}},
    };
    return lines;
}

class TotalsLineTest : public testing::ListTest {
protected:
    // Prints each line with its amounts at `amount` on a page of a small list.
    void printLines(double amount, std::vector<int>& rowsUsed) {
        ListRun run("9.9  ", "Probeliste");
        if (!run.titleScreen()) return;
        run.endSelection(ListOrder::SelectionFirst);
        const auto header = [&] {
            run.pageNumberLine(56);
            return 2;
        };
        for (const TotalsLine& l : totalsLines()) {
            if (!run.pageTest(header)) return;
            const int r = run.next();
            // The list's own call: the texts and cells as given, the amounts set.
            std::vector<TotalCell> cells = l.cells;
            for (auto& c : cells) c.value = amount;
            const auto one = [&](std::initializer_list<LineText> t, std::initializer_list<TotalCell> a) {
                return sayTotals(r, t, a);
            };
            int used = 0;
            const auto& t = l.texts;
            if (cells.size() == 1 && t.size() == 1) used = one({t[0]}, {cells[0]});
            else if (cells.size() == 2 && t.size() == 2) used = one({t[0], t[1]}, {cells[0], cells[1]});
            else if (cells.size() == 2 && t.empty()) used = one({}, {cells[0], cells[1]});
            else used = one({t[0]}, {cells[0], cells[1], cells[2], cells[3], cells[4]});
            rowsUsed.push_back(used);
            run.next(used - 1);
        }
        ListRun::end();
    }
    // Where the amount's text stands in a row: every occurrence whole (no digit, point or minus
    // touching it), as the columns where it ends.
    static std::vector<int> endsOf(const std::string& row, const std::string& amount) {
        std::vector<int> ends;
        for (std::size_t at = row.find(amount); at != std::string::npos; at = row.find(amount, at + 1)) {
            const auto touches = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
            if (at > 0 && touches(row[at - 1])) continue;
            if (at + amount.size() < row.size() && touches(row[at + amount.size()])) continue;
            int column = 0;  // characters before it (the screen's rows are UTF-8)
            for (std::size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
            ends.push_back(column + int(amount.size()) - 1);
        }
        return ends;
    }
};

TEST_F(TotalsLineTest, AmountsOfAYearStandApartUnderTheirColumns) {
    const double big = 99999999.99;
    const std::string text = "99999999.99";
    for (const char* where : {"screen", "port", "Windows printer"}) {
        SCOPED_TRACE(where);
        reloadSettings();
        rec_->clear();
        std::vector<int> rowsUsed;
        std::vector<std::string> rows;  // the rows of the page as a reader sees them
        if (std::string(where) == "screen") {
            choose(1);
            atWait([&] {
                for (int r = 0; r < 25; ++r) rows.push_back(scr_.text(r, 0, 80));
            });
            keys("\r");
            printLines(big, rowsUsed);
        } else if (std::string(where) == "port") {
            choose(2);
            printLines(big, rowsUsed);
            const auto jobs = spooledJobs();
            ASSERT_FALSE(jobs.empty());
            rows = pagesOf(jobs.back())[0];  // row r at index r, column c at index c
            for (auto& row : rows) row = cp::cp850ToUtf8(row);
        } else {
            vars::setPublic("cLPT", Value("LPTA"));
            choose(2);
            printLines(big, rowsUsed);
            // No text over another; no amount past the right end of the layouts' widest cell
            // (column 77), on the grid the texts at columns 0 and 56 give.
            for (const auto& f : print::checkPages(rec_->ops()))
                if (f.kind == print::PageFinding::Kind::Overlap) ADD_FAILURE() << f.describe();
            const auto drawn = recorded(Kind::Text);
            const auto at = [&](const std::string& label) {
                const auto it = std::find_if(drawn.begin(), drawn.end(), [&](const auto& t) { return t.text == label; });
                return it == drawn.end() ? 0.0 : it->at.x;
            };
            const double col0 = at("Übertrag / EUR"), pitch = (at("Seite   1") - col0) / 56;
            ASSERT_GT(pitch, 0);
            for (const auto& t : drawn)
                if (allTrim(t.text) == text) {
                    EXPECT_LE(print::runBox(t.at, t.font, t.text).x1, col0 + 78 * pitch + pitch / 4);
                }
            std::size_t whole = 0;
            for (const auto& t : recorded(Kind::Text)) whole += allTrim(t.text) == text;
            std::size_t cells = 0;
            for (const auto& l : totalsLines()) cells += l.cells.size();
            EXPECT_EQ(whole, cells) << "each amount drawn whole";
            continue;
        }
        // Each line's amounts: whole, each ending on its cell's last column, in rows of their own
        // below the line's first where the room is short.
        int r = 3;
        std::size_t i = 0;
        for (const TotalsLine& l : totalsLines()) {
            SCOPED_TRACE(l.list);
            ASSERT_LT(i, rowsUsed.size());
            std::vector<int> ends, want;
            for (int k = 0; k < rowsUsed[i]; ++k) {
                ASSERT_LT(std::size_t(r + k), rows.size());
                EXPECT_LE(rTrim(rows[std::size_t(r + k)]).size(), 80u);
                for (int e : endsOf(rows[std::size_t(r + k)], text)) ends.push_back(e);
            }
            for (const auto& c : l.cells) want.push_back(c.col + c.width - 1);
            std::sort(ends.begin(), ends.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(ends, want);
            for (const auto& t : l.texts) EXPECT_NE(rows[std::size_t(r)].find(t.text), std::string::npos);
            r += rowsUsed[i];
            ++i;
        }
    }
    // Small amounts keep the layouts' one row.
    reloadSettings();
    choose(1);
    keys("\r");
    std::vector<int> rowsUsed;
    printLines(1234.5, rowsUsed);
    EXPECT_EQ(rowsUsed, std::vector<int>(totalsLines().size(), 1));
}

}  // namespace

// A field read record after record through its kept position gives each record's value; read from
// another table with the fields in another order, that table's value; a name a table does not
// have gives the table's error at every read, as a read by name does.
class ListFieldTest : public table::testing::TempDirTest {};

TEST_F(ListFieldTest, EachReadGivesTheFieldOfTheTableItIsReadFrom) {
    table::Table::create(dir / "a.dbf", {{"NR", 'N', 6, 0}, {"NAME", 'C', 10, 0}});
    table::Table::create(dir / "b.dbf", {{"NAME", 'C', 10, 0}, {"ORT", 'C', 10, 0}, {"NR", 'N', 6, 0}});
    auto a = table::Table::open(dir / "a.dbf", table::OpenMode::Shared);
    auto b = table::Table::open(dir / "b.dbf", table::OpenMode::Shared);
    const std::vector<std::pair<int, std::string>> rows = {{4711, "Müller"}, {12, "Schulze"}, {99999, ""}};
    for (const auto& [nr, name] : rows) {
        for (table::Table* t : {a.get(), b.get()}) {
            ASSERT_TRUE(t->appendBlank());
            t->put("NR", Value(double(t == a.get() ? nr : nr + 1)));
            t->put("NAME", Value(name));
        }
    }
    ListField nr("nr"), name("Name"), missing("ORT");
    a->goTop();
    b->goTop();
    for (const auto& [n, text] : rows) {
        SCOPED_TRACE(n);
        EXPECT_EQ(nr.of(*a).num(), n);
        EXPECT_EQ(rTrim(name.of(*a).str()), text);
        EXPECT_EQ(nr.of(*b).num(), n + 1) << "the other table's NR is its third field";
        EXPECT_EQ(rTrim(name.of(*b).str()), text);
        EXPECT_EQ(nr.of(*a).num(), n) << "and back to the first table";
        EXPECT_THROW(missing.of(*a), RuntimeError);
        EXPECT_EQ(rTrim(missing.of(*b).str()), "");
        EXPECT_THROW(missing.of(*a), RuntimeError) << "again after a read that found it elsewhere";
        a->skip();
        b->skip();
    }
}

namespace {

// A date column of a list: the date in the format in force, and for the empty date (or no date at
// all) blanks of the same width, never the bare separators.
TEST(ListDate, EmptyDatesPrintBlankInTheDatesWidth) {
    const std::string before = settings::dateFormat();
    struct Case {
        const char* format;
        Value date;
        std::string printed;
    };
    const Case cases[] = {
        {"dd.mm.yyyy", Value(makeDate(2026, 3, 20)), "20.03.2026"},
        {"dd.mm.yyyy", Value(Date{}), std::string(10, ' ')},
        {"dd.mm.yyyy", Value(), std::string(10, ' ')},
        {"dd.mm.yy", Value(makeDate(2026, 3, 20)), "20.03.26"},
        {"dd.mm.yy", Value(Date{}), std::string(8, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.printed);
        settings::setDateFormat(c.format);
        EXPECT_EQ(listDate(c.date), c.printed);
    }
    settings::setDateFormat(before);
}

}  // namespace
}  // namespace qvrx
