// The invoice print run on its routes, its page and its recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "billing/invoiceprint.h"
#include "data/install.h"
#include "data/schema.h"
#include "billing/printrun_testhelper.h"
#include "data/data_testhelper.h"
#include "data/stepwait.h"
#include "letters/lettertext.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/lockmap.h"
#include "platform/print/pagecheck.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

class InvoicePrintRunTest : public testing::PrintRunTest {
protected:
    void SetUp() override {
        PrintRunTest::SetUp();
        edit("C:\\XOTR\\qvrtexte", 1, {{"RTEXT1", Value("Sargtext eins")}, {"RTEXT9", Value("Sargtext neun")}});
    }
    struct Line {
        double order;
        const char* rn;
        const char* bez;
        double eur;
        const char* key = "3";
        const char* zeile = " 1";
    };
    // The editor's work copy of the order's lines in area 13.
    void workCopy(const std::vector<Line>& lines) {
        const auto file = root_ / "C" / "XOTR" / "auf3004711.dbf";
        table::Table::create(file, data::tableStructure("auftr"));
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        for (const Line& l : lines) {
            t->appendBlank();
            t->put("AUFTRNR", Value(l.order));
            t->put("RN", Value(l.rn));
            t->put("ZUGR_Z_ST", Value("1000"));
            t->put("BEZEICH", Value(l.bez));
            t->put("BETRAGEU", Value(l.eur));
            t->put("MWST_SCHL", Value(l.key));
            t->put("ZEILE", Value(l.zeile));
        }
        const int prev = table::areas().select(13);
        table::areas().attach(std::move(t), "AUF3004711");
        table::areas().select(prev);
    }
    // The invoice from the editor: the line check declined, then printed.
    void print(const Value& copies, const char* coffin = "N") {
        gui::script::answerMessageBox(gui::mb::ResNo);
        table::areas().select(13);
        RECHDRUNI("  4711", vars::get("cDrucker").str(), "05.03.2025", coffin, copies, Value(true));
    }
    static std::vector<std::string> rowsOf(const std::string& page) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = page.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(page.substr(start, p - start));
        out.push_back(page.substr(start));
        return out;
    }
    // The row of a port page that holds a text (0-based), -1 when none does.
    static int rowWith(const std::vector<std::string>& rows, const std::string& text) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return static_cast<int>(r);
        return -1;
    }
    // A golden byte stream; with QVRX_UPDATE_GOLDEN set in the environment the stream printed now
    // is written as the golden one first (to be read and checked by eye before it is committed).
    static std::string golden(const std::string& name, const std::string* now = nullptr) {
        const std::string file = std::string(QVRX_BILLING_TESTDATA) + "/" + name;
        if (now && std::getenv("QVRX_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << *now;
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The printed lines as "rn|zeile|bez".
    static std::vector<std::string> printedLines() {
        std::vector<std::string> out;
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\AUFTR_B", ".dbf"), table::OpenMode::Shared);
        for (t->goTop(); !t->eof(); t->skip())
            out.push_back(t->get("RN").str() + "|" + t->get("ZEILE").str() + "|" + rTrim(t->get("BEZEICH").str()));
        return out;
    }
    std::string letterFile() const {
        std::ifstream in(table::resolveTableName("c:\\xotr\\dHTML.abr", ".abr"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(InvoicePrintRunTest, InDmModeNothingHappens) {
    vars::setPublic("xdmeu", Value("D"));
    workCopy({{4711, " ", "Überführung", 119}});
    std::vector<std::string> titles;
    const term::BoxWatcher before = term::setBoxWatcher([&](const term::ShownBox& b) { titles.push_back(b.title); });
    gui::script::answerMessageBox(gui::mb::ResOk);
    RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value("1"), Value(true));
    term::setBoxWatcher(before);
    // Told in the words of every print in DM mode, never returning without a word.
    EXPECT_EQ(titles, std::vector<std::string>{"Drucken im DM-Betrieb"});
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(caseField("RECHBTR1EU").num(), 0);
    EXPECT_TRUE(printedLines().empty());
}

TEST_F(InvoicePrintRunTest, EachCopyIsAJobOfItsOwnEjectedOnceOnThePort) {
    workCopy({{4711, " ", "Überführung", 119}, {4711, "2", "Kranz", 107, "2"}});
    table::areas().select(3);
    print(Value("3"));
    const auto jobs = spooledJobs();
    ASSERT_EQ(jobs.size(), 3u);
    for (const std::string& job : jobs) {
        EXPECT_EQ(job, jobs[0]);
        EXPECT_EQ(std::count(job.begin(), job.end(), '\f'), 1);
        EXPECT_TRUE(job.ends_with("\f"));
    }
    EXPECT_EQ(jobs[0], golden("invoice_port_hp.txt", &jobs[0]));
    const auto rows = rowsOf(jobs[0]);
    EXPECT_NE(jobs[0].find("\x1b(s3BHerrn Karl Kaiser"), std::string::npos);
    EXPECT_NE(jobs[0].find("\x1b(s0B"), std::string::npos);
    const int total = rowWith(rows, "Gesamtsumme");
    ASSERT_GT(total, 0);
    EXPECT_NE(rows[total].find("EUR  226.00"), std::string::npos);
    // The caller's work area is selected again.
    EXPECT_EQ(table::areas().selected(), 13);
}

TEST_F(InvoicePrintRunTest, ThePrinterKindChoosesTheControlStringsAndTheGrid) {
    workCopy({{4711, " ", "Überführung", 119}});
    struct Case {
        const char* kind;
        const char* bold;
        double poffY;
    };
    for (const Case& c : {Case{"E", "\x1b" "EHerrn", 50}, Case{"e", "\x1b" "EHerrn", 50}, Case{"h", "\x1b(s3BHerrn", 100},
                          Case{"HP", "\x1b(s3BHerrn", 100}, Case{"", "\x1b(s3BHerrn", 100}}) {
        const std::size_t before = spooledJobs().size();
        vars::setPublic("cDrucker", Value(c.kind));
        print(Value(1.0));
        ASSERT_EQ(spooledJobs().size(), before + 1) << c.kind;
        EXPECT_NE(spooledJobs().back().find(c.bold), std::string::npos) << c.kind;
        EXPECT_EQ(vars::get("nPoffY").num(), c.poffY) << c.kind;
    }
}

TEST_F(InvoicePrintRunTest, LetterModeWritesThePrintFileAndHandsItToTheLetterWriter) {
    vars::setPublic("cLPT", Value("LPTA"));
    workCopy({{4711, " ", "Überführung", 119}});
    print(Value("w"));
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_TRUE(recorded(print::RecordedOp::Kind::Text).empty());
    ASSERT_EQ(letters(), std::vector<std::string>{"c:\\xotr\\dHTML.abr"});
    const auto rows = rowsOf(letterFile());
    // The emphasis as the marks the letter writer makes bold.
    const int name = rowWith(rows, std::string(letters::kPrintBoldOn) + "Herrn Karl Kaiser");
    ASSERT_GT(name, 0);
    EXPECT_EQ(rows[name + 1].substr(25, 1), letters::kPrintBoldOff);
    EXPECT_EQ(caseField("RECHBTR1EU").num(), 119);

    // A refusing letter writer: nothing is recorded.
    letterAnswer() = Value(false);
    setCase("RECHBTR1EU", Value(0.0));
    const std::size_t copied = printedLines().size();
    print(Value("W"));
    EXPECT_EQ(caseField("RECHBTR1EU").num(), 0);
    EXPECT_EQ(printedLines().size(), copied);
}

TEST_F(InvoicePrintRunTest, TheWindowsRouteDrawsEveryCopyInItsOwnDocument) {
    vars::setPublic("cLPT", Value("LPTA"));
    workCopy({{4711, " ", "Überführung", 119}});
    print(Value("2"));
    EXPECT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size(), 2u);
    int totals = 0;
    for (const auto& t : recorded(print::RecordedOp::Kind::Text)) {
        EXPECT_EQ(t.text.find('\x1b'), std::string::npos);
        if (t.text.find("Gesamtsumme") != std::string::npos) ++totals;
    }
    EXPECT_EQ(totals, 2);
    // The texts stand on the grid of the printer record (HP: rows of 42, columns of 21).
    print::Point address{}, name{};
    for (const auto& t : recorded(print::RecordedOp::Kind::Text)) {
        if (t.text.starts_with("Frau")) address = t.at;
        if (t.text.starts_with("Herrn Karl Kaiser")) name = t.at;
    }
    EXPECT_DOUBLE_EQ(name.x - address.x, 17 * 21.0);
    EXPECT_DOUBLE_EQ(address.y - name.y, 8 * 42.0);
}

TEST_F(InvoicePrintRunTest, PageLayout) {
    struct Case {
        std::vector<Line> lines;
        const char* coffin;
        int firstLabelRow;  // 0-based row of the first section label
    };
    // Four or more lines: the label on row 18; three, two, one: 19, 20, 21.
    const Case cases[] = {
        {{{4711, " ", "a", 1}, {4711, " ", "b", 1}, {4711, "2", "c", 1}, {4711, "A", "d", 1}}, "N", 18},
        {{{4711, " ", "a", 1}, {4711, " ", "b", 1}, {4711, "2", "c", 1}}, "N", 19},
        {{{4711, " ", "a", 1}, {4711, "A", "d", 1}}, "N", 20},
        {{{4711, " ", "a", 1}}, "j", 21},
    };
    for (const Case& c : cases) {
        table::areas().close(13);
        workCopy(c.lines);
        print(Value("1"), c.coffin);
        const auto rows = rowsOf(spooledJobs().back());
        const int label = std::min({rowWith(rows, "Leistung I:") < 0 ? 999 : rowWith(rows, "Leistung I:"),
                                    rowWith(rows, "Leistung II:") < 0 ? 999 : rowWith(rows, "Leistung II:"),
                                    rowWith(rows, "Leistung III:") < 0 ? 999 : rowWith(rows, "Leistung III:")});
        EXPECT_EQ(label, c.firstLabelRow) << c.lines.size();
        EXPECT_EQ(rowWith(rows, "Sargtext eins") >= 0, std::string(c.coffin) == "j");
    }
    // The coffin text of a short invoice on rows 46 to 54.
    auto rows = rowsOf(spooledJobs().back());
    EXPECT_EQ(rowWith(rows, "Sargtext eins"), 46);
    EXPECT_EQ(rowWith(rows, "Sargtext neun"), 54);

    // Only section III: sections I and II in the recapitulation with 0.00.
    table::areas().close(13);
    workCopy({{4711, "A", "d", 1}});
    print(Value("1"));
    rows = rowsOf(spooledJobs().back());
    EXPECT_EQ(rowWith(rows, "Leistung I:"), -1);
    EXPECT_EQ(rowWith(rows, "Leistung III:"), 22);
    EXPECT_NE(rows[rowWith(rows, "Leistungen I")].find("EUR    0.00"), std::string::npos);
    EXPECT_NE(rows[rowWith(rows, "+ Leistungen II")].find("EUR    0.00"), std::string::npos);
    EXPECT_NE(rows[rowWith(rows, "+ Leistungen III")].find("EUR    1.00"), std::string::npos);

    // A section III that sums to 0 prints its block but no recapitulation row.
    table::areas().close(13);
    workCopy({{4711, "A", "d", 10}, {4711, "A", "e", -10}});
    print(Value("1"));
    const auto zero = rowsOf(spooledJobs().back());
    EXPECT_GT(rowWith(zero, "Summe III"), 0);
    EXPECT_EQ(rowWith(zero, "+ Leistungen III"), -1);
}

// An invoice of 40 lines on the Windows printer: the lines that do not fit the sheet go on on a
// next page under its head and the carry-over of the lines before; the recapitulation, the grand
// total and both VAT rows stand on the last page. Read back from the drawn pages: every line once,
// its amount beside it in the amounts' column, everything within the printable area, and the carry-over, the
// total and the VAT as summed here from the lines.
TEST_F(InvoicePrintRunTest, AnInvoiceOfFortyLinesGoesOnOnANextPageWithItsTotals) {
    vars::setPublic("cLPT", Value("LPTA"));
    struct Typed {
        std::string text;
        double eur;
        const char* key;
    };
    std::vector<Typed> typed;
    std::vector<Line> lines;
    for (int n = 1; n <= 40; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "Posten %02d", n);
        typed.push_back({text, 10.0 * n + 0.25, n % 3 == 0 ? "2" : "3"});
    }
    for (int n = 0; n < 40; ++n)
        lines.push_back({4711, n < 30 ? " " : "2", typed[std::size_t(n)].text.c_str(), typed[std::size_t(n)].eur,
                         typed[std::size_t(n)].key, " 1"});
    workCopy(lines);
    print(Value("1"));

    // The drawn texts by page.
    std::map<int, std::vector<print::RecordedOp>> pages;
    for (const auto& t : recorded(print::RecordedOp::Kind::Text)) pages[t.page].push_back(t);
    ASSERT_GE(pages.size(), 2u);
    const auto find = [](const std::vector<print::RecordedOp>& ops, const std::string& start) -> const print::RecordedOp* {
        for (const auto& op : ops)
            if (op.text.starts_with(start)) return &op;
        return nullptr;
    };
    // The amount drawn on the row of a text, right of it.
    const auto amountBeside = [](const std::vector<print::RecordedOp>& ops, const print::RecordedOp& label) {
        const print::RecordedOp* best = nullptr;
        for (const auto& op : ops)
            if (op.at.y == label.at.y && op.at.x > label.at.x && !allTrim(op.text).empty() &&
                allTrim(op.text).find_first_not_of("-0123456789.") == std::string::npos &&
                allTrim(op.text).find('.') != std::string::npos)
                if (!best || op.at.x > best->at.x) best = &op;
        return best;
    };
    // Every text within the printable area the printer reports (its bottom margin 10 mm), none
    // down at the sheet's edge where a printer cuts it off: each run's box as the page check reads
    // it.
    for (const print::PageFinding& f : print::checkPages(rec_->ops()))
        ADD_FAILURE() << f.describe();
    for (const auto& [page, ops] : pages)
        for (const auto& op : ops)
            if (!allTrim(op.text).empty())
                EXPECT_GE(print::runBox(op.at, op.font, op.text).y0, kBottom) << "page " << page << ": " << op.text;

    // The amounts' column: where the first line's amount stands.
    const print::RecordedOp* firstLine = find(pages.begin()->second, typed[0].text);
    ASSERT_NE(firstLine, nullptr);
    const print::RecordedOp* firstAmount = amountBeside(pages.begin()->second, *firstLine);
    ASSERT_NE(firstAmount, nullptr);
    const double amountX = firstAmount->at.x;

    double before = 0;  // the amounts on the pages before
    std::size_t found = 0;
    for (const auto& [page, ops] : pages) {
        SCOPED_TRACE("page " + std::to_string(page));
        if (page > pages.begin()->first) {
            const print::RecordedOp* carried = find(ops, "Übertrag");
            ASSERT_NE(carried, nullptr);
            const print::RecordedOp* figure = amountBeside(ops, *carried);
            ASSERT_NE(figure, nullptr);
            EXPECT_NEAR(val(figure->text).value, before, 0.005);
            EXPECT_EQ(figure->at.x, amountX);
            EXPECT_NE(find(ops, "Herrn Karl Kaiser"), nullptr);
        }
        for (const Typed& t : typed) {
            const print::RecordedOp* line = find(ops, t.text);
            if (!line) continue;
            ++found;
            EXPECT_EQ(line->at.x, firstLine->at.x) << t.text;
            const print::RecordedOp* figure = amountBeside(ops, *line);
            ASSERT_NE(figure, nullptr) << t.text;
            EXPECT_NEAR(val(figure->text).value, t.eur, 0.005) << t.text;
            EXPECT_EQ(figure->at.x, amountX) << t.text;
            before += t.eur;
        }
    }
    EXPECT_EQ(found, typed.size());

    // The closing block on the last page.
    double total = 0, full = 0, reduced = 0;
    for (const Typed& t : typed) {
        total += t.eur;
        (std::string(t.key) == "3" ? full : reduced) += std::string(t.key) == "3" ? t.eur / 119 * 19 : t.eur / 107 * 7;
    }
    const auto& lastPage = pages.rbegin()->second;
    for (const auto& [label, figure] : std::vector<std::pair<std::string, double>>{
             {"Gesamtsumme", total}, {"darin enthalten 19 % MwSt.:", full}, {"darin enthalten 7 % MwSt.:", reduced}}) {
        SCOPED_TRACE(label);
        const print::RecordedOp* at = find(lastPage, label);
        ASSERT_NE(at, nullptr);
        const print::RecordedOp* amount = amountBeside(lastPage, *at);
        ASSERT_NE(amount, nullptr);
        EXPECT_NEAR(val(amount->text).value, figure, 0.005);
        EXPECT_EQ(amount->at.x, amountX);
        for (auto it = pages.begin(); it != std::prev(pages.end()); ++it) EXPECT_EQ(find(it->second, label), nullptr);
    }
}

TEST_F(InvoicePrintRunTest, RecordingTotalsAndPrintedLines) {
    workCopy({{4711, "A", "Grab", 300, "0", " 1"}, {4711, "3", "fremd", 50, "3", " 2"}, {4711, "2", "Kranz", 107, "2", " 3"},
              {4711, " ", "Sarg", 119, "3", " 4"}, {4711, "1", "eins", 5, "3", " 5"}, {4711, " ", "Decke", 10, "3", " 6"}});
    print(Value("1"));
    // Section I as the editor sums it: the old code "1" counts with " " (119 + 5 + 10).
    EXPECT_EQ(caseField("RECHBTR1EU").num(), 134);
    EXPECT_EQ(caseField("RECHBTR2EU").num(), 107);
    EXPECT_EQ(caseField("RECHBETR1").num(), 300);
    EXPECT_EQ(caseField("RECH_DAT").date(), makeDate(2025, 3, 5));
    const std::vector<std::string> once = {" | 1|Sarg", " | 2|Decke", "1| 3|eins", "2| 4|Kranz", "A| 5|Grab"};
    EXPECT_EQ(printedLines(), once);
    const auto tracked = [] {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Shared);
        return t ? t->lastRec() : 0u;
    };
    const std::uint32_t afterFirst = tracked();
    EXPECT_GT(afterFirst, 0u);
    // Printed again on the same day: no change recorded, but a second set of lines.
    print(Value("1"));
    EXPECT_EQ(tracked(), afterFirst);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(printedLines(), twice);
    // No copies: the case record stays, nothing is copied.
    setCase("RECHBTR1EU", Value(0.0));
    print(Value("0"));
    EXPECT_EQ(caseField("RECHBTR1EU").num(), 0);
    EXPECT_EQ(printedLines(), twice);
}

// The totals a print records are decided on the case as it is once its lock is had: the case holds
// the section I total about to be printed, and another workstation holds the case; while the
// record waits inside its step for it, that workstation stores another total and lets go (a
// third one cannot take the case first: the step waiting is served first). The case then holds
// the total printed, not the one stored meanwhile.
TEST_F(InvoicePrintRunTest, TheTotalsRecordedAreDecidedOnTheCaseAsItIsOnceItsLockIsHad) {
    workCopy({{4711, " ", "Sarg", 119, "3", " 1"}, {4711, " ", "Decke", 15, "3", " 2"}});
    setCase("RECHBTR1EU", Value(134.0));
    table::areas().table(1)->unlockAll();
    const auto path = table::resolveTableName("C:\\XOTR\\best", ".dbf");
    auto other = std::make_unique<testing::OtherProcess>(path, os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    bool stored = false;
    const data::StepWaitNotice previous = data::setStepWaitNotice([&](const std::string& text) {
        if (text.empty() || !other) return;
        // The holding workstation's save of the case, committed while the record waits for it;
        // then it lets the case go.
        std::thread([&] {
            auto t = table::Table::open(path, table::OpenMode::Shared);
            t->goTo(1);
            t->put("RECHBTR1EU", Value(999.0));
            t->commit();
            t->close();
            stored = true;
        }).join();
        other.reset();
    });
    const data::StepWaitBound bound(5);
    print(Value("1"));
    data::setStepWaitNotice(previous);
    EXPECT_TRUE(stored);
    auto t = table::Table::open(path, table::OpenMode::Shared);
    t->goTo(1);
    EXPECT_EQ(t->get("RECHBTR1EU").num(), 134);
    EXPECT_EQ(t->get("RECH_DAT").date(), makeDate(2025, 3, 5));
}

// Rows that belong to no line of the order (a blank row typed past, an insertion left empty, a
// row of no order number) stand between the work copy's lines: every line is printed, summed,
// recorded in the case and copied, as the editor shows them.
TEST_F(InvoicePrintRunTest, ABlankRowBetweenLinesDropsNothing) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"a blank row", {{4711, " ", "Sarg", 100}, {0, " ", "", 0}, {4711, " ", "Decke", 50}}},
        {"two blank rows and sections", {{4711, " ", "Sarg", 890}, {0, " ", "", 0}, {0, " ", "", 0},
                                         {4711, "2", "Kranz", 107, "2"}, {4711, "A", "Grab", 300}}},
        {"a row of no order", {{4711, " ", "Sarg", 100}, {0, " ", "ohne Auftrag", 7}, {4711, "2", "Kranz", 20, "2"}}},
        {"old codes behind a gap", {{4711, " ", "Sarg", 100}, {0, " ", "", 0}, {4711, "0", "null", 3},
                                    {4711, "1", "eins", 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().close(13);
        workCopy(c.lines);
        setCase("RECHBTR1EU", Value(0.0));
        setCase("RECHBTR2EU", Value(0.0));
        setCase("RECHBETR1", Value(0.0));
        const std::size_t copied = printedLines().size();
        // What the editor sums, by section: I (" ", "0", "1"), II ("2"), III ("A").
        double sums[3] = {0, 0, 0};
        std::size_t ours = 0;
        for (const Line& l : c.lines) {
            if (l.order != 4711) continue;
            ++ours;
            const std::string rn = l.rn;
            sums[rn == "A" ? 2 : rn == "2" ? 1 : 0] += l.eur;
        }
        print(Value("1"));
        const auto rows = rowsOf(spooledJobs().back());
        // Every line of the order on its row, description at column 10, amount at column 60.
        for (const Line& l : c.lines) {
            const int r = rowWith(rows, l.bez);
            if (l.order != 4711) {
                if (*l.bez) {
                    EXPECT_EQ(r, -1) << l.bez;
                }
                continue;
            }
            ASSERT_GT(r, 0) << l.bez;
            EXPECT_EQ(rows[r].substr(10, std::string(l.bez).size()), l.bez);
            EXPECT_EQ(rows[r].substr(57), "EUR" + str(l.eur, 8, 2));
        }
        const int total = rowWith(rows, "Gesamtsumme");
        ASSERT_GT(total, 0);
        EXPECT_EQ(rows[total].substr(36), "Gesamtsumme" + space(10) + "EUR" + str(sums[0] + sums[1] + sums[2], 8, 2));
        EXPECT_EQ(caseField("RECHBTR1EU").num(), sums[0]);
        EXPECT_EQ(caseField("RECHBTR2EU").num(), sums[1]);
        EXPECT_EQ(caseField("RECHBETR1").num(), sums[2]);
        EXPECT_EQ(printedLines().size() - copied, ours);
    }
}

// Below the grand total, one row per VAT rate the lines carry, computed from this copy's lines:
// every copy states the same VAT; the coffin text follows the VAT rows.
TEST_F(InvoicePrintRunTest, TheVatContainedPerRateOnEveryCopy) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::vector<std::string> vatRows;  // the texts from column 30 on
    };
    const auto row = [](const char* rate, double vat) {
        return padR("darin enthalten " + std::string(rate) + " % MwSt.:", 30) + str(vat, 8, 2) + " EUR";
    };
    const Case cases[] = {
        {"both rates", {{4711, " ", "Sarg", 890, "3"}, {4711, "2", "Kranz", 107, "2"}, {4711, "A", "Grab", 119, "3"}},
         {row("19", (890 + 119) * 19.0 / 119), row("7", 107 * 7.0 / 107)}},
        {"full rate only", {{4711, " ", "Sarg", 238, "3"}}, {row("19", 238 * 19.0 / 119)}},
        {"reduced rate only", {{4711, "2", "Blumen", 53.5, "2"}}, {row("7", 53.5 * 7.0 / 107)}},
        {"no rate", {{4711, " ", "Gebühr", 40, "0"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table::areas().close(13);
        workCopy(c.lines);
        const std::size_t before = spooledJobs().size();
        print(Value("2"), "j");
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), before + 2);
        for (std::size_t j = before; j < jobs.size(); ++j) {
            const auto rows = rowsOf(jobs[j]);
            const int total = rowWith(rows, "Gesamtsumme");
            ASSERT_GT(total, 0);
            EXPECT_EQ(rows[total + 1].substr(60), "========");
            for (std::size_t k = 0; k < c.vatRows.size(); ++k)
                EXPECT_EQ(rTrim(rows[total + 2 + k].substr(30)), c.vatRows[k]) << k;
            EXPECT_EQ(rowWith(rows, "darin enthalten") < 0, c.vatRows.empty());
            EXPECT_EQ(rowWith(rows, "Sargtext eins"), 46);
        }
        EXPECT_EQ(jobs[before], jobs[before + 1]);
    }
}

TEST_F(InvoicePrintRunTest, FromTheOrderLinesTotalsAreWrittenAndNothingIsCopied) {
    auto& wa = table::areas();
    wa.select(3);
    ASSERT_TRUE(wa.use("C:\\XOTR\\auftr"));
    wa.table()->appendBlank();
    wa.table()->put("AUFTRNR", Value(4711));
    wa.table()->put("RN", Value(" "));
    wa.table()->put("BEZEICH", Value("Sarg"));
    wa.table()->put("BETRAGEU", Value(119.0));
    wa.table()->commit();
    wa.table()->createIndex(table::resolveTableName("C:\\XOTR\\xtest", ".ntx"), table::Expr("str(auftrnr,6,0)"));
    gui::script::answerMessageBox(gui::mb::ResYes);
    RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value(1.0), Value());
    EXPECT_EQ(caseField("RECHBTR1EU").num(), 119);
    EXPECT_TRUE(printedLines().empty());
    EXPECT_EQ(spooledJobs().size(), 1u);
}

// A window passed as the run's seventh argument: the print-field form comes first.
Value formOwner() {
    static std::shared_ptr<gui::Dialog> owner = gui::make<gui::Dialog>(gui::PartArgs{});
    return Value(ObjectRef(owner));
}

TEST_F(InvoicePrintRunTest, ThePrintFieldFormSetsTheOptionsAndRefusesBadInput) {
    workCopy({{4711, " ", "Überführung", 119}});
    std::vector<std::string> boxes;
    const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { boxes.push_back(b.title); });
    struct Case {
        const char* date;
        const char* copies;
        const char* letterhead;
        std::size_t jobs;
        std::size_t letters;
        const char* box;  // nullptr: none
    };
    const Case cases[] = {
        {"6.3", "1", "n", 1, 0, nullptr},  // day and month alone: this year's
        {"06.03.2025", "2", "n", 2, 0, nullptr},
        {"06.03.2025", "w", "n", 0, 1, nullptr},  // the letter is reachable through the form
        {"06.03.2025", "x", "n", 0, 0, "Die Anzahl Drucke x ist ungültig!"},
        {"31.02.2025", "1", "n", 0, 0, "Ungültige Eingabe"},
        {"06.03.2025", "1", "..\\kopf", 0, 0, "Der Briefkopf ..\\kopf ist ungültig!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        routines::add("BSEINGABE", [&c](Args& a) -> Value {
            const Value items = a[0];
            EXPECT_EQ(items.at(3).at(3).str(), "Anzahl Drucke:");
            items.at(1).at(4) = Value(c.date);
            items.at(3).at(4) = Value(c.copies);
            items.at(4).at(4) = Value(c.letterhead);
            return items;
        });
        boxes.clear();
        letters().clear();
        const std::size_t before = spooledJobs().size();
        gui::script::answerMessageBox(gui::mb::ResNo);
        if (c.box) gui::script::answerMessageBox(gui::mb::ResOk);
        RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value("1"), formOwner());
        EXPECT_EQ(spooledJobs().size() - before, c.jobs);
        EXPECT_EQ(letters().size(), c.letters);
        EXPECT_EQ(boxes.empty() ? std::string() : boxes.back(), c.box ? c.box : "Abrechnungs-Zeilen Checken");
    }
    EXPECT_EQ(caseField("RECH_DAT").date(), makeDate(2025, 3, 6));
    // Esc in the form: nothing printed.
    routines::add("BSEINGABE", [](Args&) { return Value(false); });
    const std::size_t before = spooledJobs().size();
    gui::script::answerMessageBox(gui::mb::ResNo);
    RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value("1"), formOwner());
    EXPECT_EQ(spooledJobs().size(), before);
    term::setBoxWatcher(previous);
}

}  // namespace
}  // namespace qvrx
