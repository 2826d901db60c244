// The statement print: its passes and routes, the sum checks, the document, the records written
// after it, the cover letter and the envelope.
#include "billing/statementprint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "billing/invoiceprint.h"
#include "data/install.h"
#include "data/schema.h"
#include "letters/lettertext.h"
#include "billing/printrun_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/print/pagecheck.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

struct Line {
    double order;
    const char* rn;
    const char* text;
    double eur;
    const char* text2 = "";
};

struct Payment {
    const char* abrname;
    const char* verskz;
    double eur;
    bool deleted = false;
};

class StatementPrintTest : public testing::PrintRunTest {
protected:
    void SetUp() override {
        PrintRunTest::SetUp();
        registerStatementPrintRoutines();
        edit("C:\\XOTR\\qvrtexte", 1,
             {{"RETXT1", Value("Fa. Morvellink - Leistung I")}, {"ZATXT1", Value("Bitte zahlen Sie bis")},
              {"ZATXT2", Value(">nicht drucken")}, {"ZATXT3", Value("Konto 123")}, {"GUTXT1", Value("Guthaben folgt.")},
              {"GUTXT2", Value("Danke.")}});
        edit("C:\\XOTR\\MWSTDAT", 1, {{"F14", Value("20 50")}, {"ABRIEF1", Value("Wir senden Ihnen die Belege.")}});
        setCase("RECHBTR1EU", Value(1000.0));
        setCase("RECHBTR2EU", Value(90.0));
        lines({{4711, " ", "Sarg", 1000}, {4711, "2", "Kranz", 90}, {4711, "3", "Friedhof", 250, "Gebühr"}});
        payments({{"AOK Rheinland", "AOK", 300}});
        workCopy({{4711, "3", "Friedhof", 250, "Gebühr"}, {4711, "3", "Träger", 120, "sechs"}});
        onLetter() = [] { listLengths() = {vars::get("nL1").num(), double(vars::get("aL1").arrayLen())}; };
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.title); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        PrintRunTest::TearDown();
    }
    static std::vector<double>& listLengths() {
        static std::vector<double> l;
        return l;
    }
    static void fill(table::Table& t, const Line& l, int zeile) {
        t.appendBlank();
        t.put("AUFTRNR", Value(l.order));
        t.put("RN", Value(l.rn));
        t.put("ZEILE", Value(str(zeile, 2)));
        t.put("ZUGR_Z_ST", Value(std::string(l.rn) == "3" ? "9999" : "1000"));
        t.put(std::string(l.rn) == "3" ? "BEZEICHF1" : "BEZEICH", Value(l.text));
        t.put("BEZEICHF2", Value(l.text2));
        t.put("BETRAGEU", Value(l.eur));
    }
    // The order lines in area 3 with their index.
    static void lines(const std::vector<Line>& rows) {
        orderLines([&rows](table::Table& t) {
            int z = 0;
            for (const Line& l : rows) fill(t, l, ++z);
        });
    }
    void payments(const std::vector<Payment>& rows) {
        table::areas().close(2);
        const auto file = table::resolveTableName("C:\\XOTR\\vv", ".dbf");
        table::Table::create(file, data::tableStructure("vv"));
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        int bb = 0;
        for (const Payment& p : rows) {
            t->appendBlank();
            t->put("AUFTRNR", Value(4711));
            t->put("BB", Value(str(++bb, 2)));
            t->put("ABRNAME", Value(p.abrname));
            t->put("NAME1", Value("Name1 " + std::string(p.abrname)));
            t->put("VERSKZ", Value(p.verskz));
            t->put("BEZ_AM", Value(makeDate(2024, 3, 5)));
            t->put("BEZ_BETREU", Value(p.eur));
            if (p.deleted) t->deleteRecord();
        }
        t->createIndex(table::resolveTableName("C:\\XOTR\\xvvauf", ".ntx"), table::Expr("str(auftrnr,6,0) + bb"));
        t->close();
        const int prev = table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        table::areas().select(prev);
    }
    // The statement editor's work copy in area 13.
    void workCopy(const std::vector<Line>& rows) {
        table::areas().close(13);
        const auto file = root_ / "C" / "XOTR" / "auf5  4711.dbf";
        table::Table::create(file, data::tableStructure("auftr"));
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        int z = 0;
        for (const Line& l : rows) fill(*t, l, ++z);
        const int prev = table::areas().select(13);
        table::areas().attach(std::move(t), "AUF5  4711");
        table::areas().select(prev);
    }
    // The print from the statement editor: the line check declined.
    void print(const char* copies, const char* cover = "0", const char* envelope = "n",
               const char* date = "01.03.2024", std::vector<int> answers = {}) {
        gui::script::answerMessageBox(gui::mb::ResNo);
        for (int a : answers) gui::script::answerMessageBox(a);
        table::areas().select(13);
        RECHDR2UNI("  4711", "HP", date, "15.03.2024", "09.03.2024", envelope, cover, copies, true, Value(true));
    }
    // The rows of a print file (code page 850).
    static std::vector<std::string> fileRows(const char* name) {
        std::ifstream in(table::resolveTableName(name, ".abr"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = cp::toUtf8(s.str(), cp::CodePage::Cp850);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(text.substr(start, p - start));
        out.push_back(text.substr(start));
        return out;
    }
    static int rowWith(const std::vector<std::string>& rows, const std::string& text) {
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].find(text) != std::string::npos) return int(r);
        return -1;
    }
    static std::vector<std::string> tableRows(const char* name, const std::function<std::string(table::Table&)>& row) {
        std::vector<std::string> out;
        auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Shared);
        for (t->goTop(); !t->eof(); t->skip()) out.push_back(row(*t));
        return out;
    }
    static std::vector<std::string> reminders() {
        return tableRows("C:\\XOTR\\term", [](table::Table& t) { return dtoc(t.get("DATUM").date()) + " " + rTrim(t.get("TX").str()); });
    }
    static std::vector<std::string> printedCopies() {
        return tableRows("C:\\XOTR\\AUFTR_B", [](table::Table& t) {
            return t.get("RN").str() + "|" + t.get("ZEILE").str() + "|" + rTrim(t.get("BEZEICHF1").str());
        });
    }
    std::size_t documents() const { return recorded(print::RecordedOp::Kind::BeginDocument).size(); }

    std::vector<std::string> boxes;
    term::BoxWatcher previous_;
};

// A statement of 45 outside costs on the Windows printer: the lines that do not fit the sheet go
// on on a next page under its head and the carry-over of the costs before; the costs' total, the
// payment and the balance follow the last line on the last page. Read back from the drawn pages:
// every line once with its amount in the amounts' column, everything within the printable area, the figures
// summed here.
TEST_F(StatementPrintTest, ALongStatementGoesOnOnANextPageWithItsTotals) {
    vars::setPublic("cLPT", Value("LPTA"));
    std::vector<Line> rows;
    std::vector<std::string> texts;
    std::vector<double> amounts;
    for (int n = 1; n <= 45; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "Auslage %02d", n);
        texts.push_back(text);
        amounts.push_back(5.0 * n + 0.5);
    }
    for (std::size_t k = 0; k < texts.size(); ++k) rows.push_back({4711, "3", texts[k].c_str(), amounts[k], "Stadt"});
    workCopy(rows);
    print("1");

    std::map<int, std::vector<print::RecordedOp>> pages;
    for (const auto& t : recorded(print::RecordedOp::Kind::Text)) pages[t.page].push_back(t);
    ASSERT_GE(pages.size(), 2u);
    const auto find = [](const std::vector<print::RecordedOp>& ops, const std::string& part) -> const print::RecordedOp* {
        for (const auto& op : ops)
            if (op.text.find(part) != std::string::npos) return &op;
        return nullptr;
    };
    const auto amountBeside = [](const std::vector<print::RecordedOp>& ops, const print::RecordedOp& label) {
        const print::RecordedOp* best = nullptr;
        for (const auto& op : ops) {
            const std::string t = allTrim(op.text);
            if (op.at.y == label.at.y && op.at.x > label.at.x && !t.empty() &&
                t.find_first_not_of("-0123456789.") == std::string::npos && t.find('.') != std::string::npos)
                if (!best || op.at.x > best->at.x) best = &op;
        }
        return best;
    };
    for (const auto& [page, ops] : pages)
        for (const auto& op : ops)
            if (!allTrim(op.text).empty())
                EXPECT_GE(print::runBox(op.at, op.font, op.text).y0, kBottom) << "page " << page << ": " << op.text;

    const double invoices = 1000.0 + 90.0;
    double before = invoices, amountX = -1;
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
        }
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const print::RecordedOp* line = find(ops, "Rechnung-" + texts[k]);
            if (!line) continue;
            ++found;
            const print::RecordedOp* figure = amountBeside(ops, *line);
            ASSERT_NE(figure, nullptr) << texts[k];
            EXPECT_NEAR(val(figure->text).value, amounts[k], 0.005) << texts[k];
            if (amountX < 0) amountX = figure->at.x;
            EXPECT_EQ(figure->at.x, amountX) << texts[k];
            before += amounts[k];
        }
    }
    EXPECT_EQ(found, texts.size());
    // The costs' total and the balance on the last page only.
    const auto& lastPage = pages.rbegin()->second;
    const print::RecordedOp* total = find(lastPage, "Gesamtkosten:");
    ASSERT_NE(total, nullptr);
    const print::RecordedOp* figure = amountBeside(lastPage, *total);
    ASSERT_NE(figure, nullptr);
    EXPECT_NEAR(val(figure->text).value, before, 0.005);
    const print::RecordedOp* rest = find(lastPage, "Restbetrag:");
    ASSERT_NE(rest, nullptr);
    const print::RecordedOp* restFigure = amountBeside(lastPage, *rest);
    ASSERT_NE(restFigure, nullptr);
    EXPECT_NEAR(val(restFigure->text).value, before - 300.0, 0.005);
    for (auto it = pages.begin(); it != std::prev(pages.end()); ++it) EXPECT_EQ(find(it->second, "Gesamtkosten:"), nullptr);
}

TEST_F(StatementPrintTest, InDmModeNothingHappens) {
    vars::setPublic("xdmeu", Value("D"));
    std::vector<std::string> titles;
    const term::BoxWatcher before = term::setBoxWatcher([&](const term::ShownBox& b) { titles.push_back(b.title); });
    print("1");
    term::setBoxWatcher(before);
    gui::script::clear();
    // Told in the words of every print in DM mode, before the line check asks anything.
    EXPECT_EQ(titles, std::vector<std::string>{"Drucken im DM-Betrieb"});
    EXPECT_EQ(documents(), 0u);
    EXPECT_TRUE(reminders().empty());
    EXPECT_FALSE(fs::exists(table::resolveTableName("c:\\xotr\\dummy.abr", ".abr")));
}

TEST_F(StatementPrintTest, TheCopiesDecideThePassesAndTheRouteComesBack) {
    struct Case {
        const char* copies;
        std::size_t paper;
        const char* file;
        bool letter;
    };
    for (const Case& c : {Case{"1", 1, "c:\\xotr\\dummy.abr", false}, Case{"2", 2, "c:\\xotr\\dummy.abr", false},
                          Case{"w", 0, "c:\\xotr\\dHTML.abr", true}, Case{"0", 0, "c:\\xotr\\dummy.abr", false}}) {
        const std::size_t before = documents();
        letters().clear();
        fs::remove(table::resolveTableName(c.file, ".abr"));
        print(c.copies);
        EXPECT_EQ(documents() - before, c.paper) << c.copies;
        EXPECT_TRUE(fs::exists(table::resolveTableName(c.file, ".abr"))) << c.copies;
        EXPECT_EQ(letters(), c.letter ? std::vector<std::string>{"c:\\xotr\\dHTML.abr"} : std::vector<std::string>{})
            << c.copies;
        EXPECT_EQ(vars::get("cLPT").str(), "LPT1") << c.copies;
        EXPECT_EQ(vars::get("nPoffY").num(), 100) << c.copies;
    }
    EXPECT_EQ(table::areas().selected(), 13);
    // Three section-I rows: 12 row cells, 16 with the trailing cells.
    workCopy({{4711, " ", "Sarg", 500}, {4711, " ", "Decke", 300}, {4711, " ", "Kissen", 200}});
    print("w");
    EXPECT_EQ(listLengths(), (std::vector<double>{12, 16}));
}

TEST_F(StatementPrintTest, TheSumChecksStopAtOneCentButNotAtResidue) {
    // 0.1 + 0.2 summed against a stored 0.3: no box.
    lines({{4711, " ", "a", 0.1}, {4711, " ", "b", 0.2}, {4711, "2", "Kranz", 90}});
    table::areas().table(1)->put("RECHBTR1EU", Value(0.3));
    print("1");
    EXPECT_EQ(boxes, std::vector<std::string>{"Abrechnungs-Zeilen Checken"});
    EXPECT_EQ(documents(), 1u);
    // One cent off in section II: No stops before anything is printed, the route given back.
    boxes.clear();
    table::areas().table(1)->put("RECHBTR2EU", Value(90.01));
    print("1", "0", "n", "01.03.2024", {gui::mb::ResNo});
    EXPECT_EQ(boxes, (std::vector<std::string>{"Abrechnungs-Zeilen Checken", "ACHTUNG  -  Eigenleistungen II überprüfen"}));
    EXPECT_EQ(documents(), 1u);
    EXPECT_EQ(vars::get("cLPT").str(), "LPT1");
    // Yes to all three prints.
    table::areas().table(1)->put("RECHBETR1", Value(5.0));
    table::areas().table(1)->put("RECHBTR1EU", Value(1.0));
    print("1", "0", "n", "01.03.2024", {gui::mb::ResYes, gui::mb::ResYes, gui::mb::ResYes});
    EXPECT_EQ(documents(), 2u);
    EXPECT_EQ(gui::script::remaining(), 0u);
}

// Rows of no order between the work copy's rows (a blank row, a row not yet given the order) are
// passed over: every outside cost is printed, summed, recorded in the case and copied.
TEST_F(StatementPrintTest, WithTheLineCheckDeclinedARowOfNoOrderDropsNoOutsideCost) {
    struct Case {
        const char* name;
        std::vector<Line> rows;
    };
    const Case cases[] = {
        {"a blank row", {{4711, "3", "Friedhof", 250, "Gebühr"}, {0, " ", "", 0}, {4711, "3", "Träger", 120, "sechs"}}},
        {"a row of no order", {{4711, "3", "Friedhof", 250, "Gebühr"}, {0, "3", "fremd", 9, "x"},
                               {4711, "3", "Träger", 120, "sechs"}, {0, " ", "", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workCopy(c.rows);
        double outside = 0;
        std::size_t ours = 0;
        for (const Line& l : c.rows)
            if (l.order == 4711) outside += l.eur, ++ours;
        const std::size_t copied = printedCopies().size();
        print("1");
        const auto rows = fileRows("c:\\xotr\\dummy.abr");
        // The outside costs from row 25 on, one a row; the total of costs below them.
        EXPECT_EQ(rowWith(rows, "Rechnung-Friedhof"), 25);
        EXPECT_EQ(rowWith(rows, "Rechnung-Träger"), 26);
        EXPECT_LT(rowWith(rows, "fremd"), 0);
        const int total = rowWith(rows, "Gesamtkosten:");
        ASSERT_EQ(total, 28);
        EXPECT_NE(rows[std::size_t(total)].find("EUR" + str(1000 + 90 + outside, 10, 2)), std::string::npos);
        EXPECT_EQ(caseField("RECHBETR2").num(), outside);
        EXPECT_EQ(printedCopies().size() - copied, ours);
    }
}

TEST_F(StatementPrintTest, FromTheOrderControlTheSavedRowsPrintWithoutChecks) {
    table::areas().table(1)->put("RECHBTR1EU", Value(1.0));  // would not agree
    table::areas().select(1);
    RECHDR2UNI("  4711", "K", "01.03.2024", "15.03.2024", "09.03.2024", "n", "0", "0", false, Value(true));
    EXPECT_TRUE(boxes.empty());
    const auto rows = fileRows("c:\\xotr\\dummy.abr");
    EXPECT_GE(rowWith(rows, "Rechnung-Friedhof"), 0);
    EXPECT_LT(rowWith(rows, "Träger"), 0);  // only in the work copy
    // The copy of the printed rows: every row of the order, from the order lines.
    EXPECT_EQ(printedCopies(), (std::vector<std::string>{" | 1|", "2| 2|", "3| 3|Friedhof"}));
}

TEST_F(StatementPrintTest, TheDocument) {
    print("0");
    auto rows = fileRows("c:\\xotr\\dummy.abr");
    ASSERT_GT(rows.size(), 40u);
    // The text from a column on (characters, not bytes), "<none>" beyond the last row.
    const auto at = [&](int row, std::int64_t col) {
        return std::size_t(row) < rows.size() ? rTrim(substr(rows[std::size_t(row)], col + 1)) : std::string("<none>");
    };
    EXPECT_EQ(at(12, 45), "Auftrag :   4711");
    EXPECT_EQ(at(14, 5), "Bestattung: Herrn Karl Kaiser");
    EXPECT_EQ(at(17, 5), std::string(20, ' ') + "A U F S T E L L U N G" + std::string(15, ' ') + "vom 01.03.2024");
    EXPECT_EQ(at(20, 5).substr(0, 36), "Rechnung-Fa. Morvellink - Leistung I");
    EXPECT_EQ(at(20, 62), "EUR   1000.00");
    EXPECT_EQ(at(21, 62), "EUR     90.00");
    // Without section III the heading stands on row 23; the work copy's two rows follow.
    EXPECT_EQ(at(23, 5), "In Ihrem Namen und für Ihre Rechnung verauslagt:");
    EXPECT_EQ(at(25, 5).substr(0, 17), "Rechnung-Friedhof");
    EXPECT_EQ(at(25, 64), "EUR  250.00");
    EXPECT_EQ(at(26, 64), "EUR  120.00");
    EXPECT_EQ(at(27, 67), "--------");
    EXPECT_EQ(at(28, 36), "Gesamtkosten:" + std::string(13, ' ') + "EUR   1460.00");
    EXPECT_EQ(at(29, 67), "========");
    EXPECT_EQ(at(30, 5), "Erhaltene Beträge von:");
    EXPECT_EQ(at(32, 5), "AOK Rheinland" + std::string(44, ' ') + "EUR    300.00");
    const int rest = rowWith(rows, "Restbetrag:");
    ASSERT_GT(rest, 0);
    EXPECT_EQ(at(rest, 36), "Restbetrag:" + std::string(15, ' ') + "EUR   1160.00");
    // The payment texts: the first with the payment date, ">" skipped without a line.
    EXPECT_EQ(at(rest + 3, 5), "Bitte zahlen Sie bis 15.03.2024");
    EXPECT_EQ(at(rest + 4, 5), "Konto 123");
    // The empty fourth and fifth texts take a row each; two rows on, the thanks.
    EXPECT_EQ(at(rest + 9, 5), "Wir danken Ihnen für das uns entgegengebrachte Vertrauen.");
    EXPECT_EQ(at(rest + 11, 5), "Mit freundlichen Grüßen");

    // With section III the heading moves to row 24; no payments: "- Erhaltener Betrag:" 0.00.
    table::areas().table(1)->put("RECHBETR1", Value(40.0));
    lines({{4711, " ", "Sarg", 1000}, {4711, "2", "Kranz", 90}, {4711, "A", "Grab", 40}});
    payments({});
    print("0");
    rows = fileRows("c:\\xotr\\dummy.abr");
    EXPECT_EQ(rowWith(rows, "In Ihrem Namen"), 24);
    EXPECT_EQ(at(22, 62), "EUR     40.00");
    EXPECT_LT(rowWith(rows, "Erhaltene Beträge von:"), 0);
    const int received = rowWith(rows, "- Erhaltener Betrag:");
    ASSERT_GT(received, 0);
    EXPECT_EQ(at(received, 62), "EUR      0.00");
    EXPECT_EQ(at(received + 2, 62), "EUR   1500.00");
}

TEST_F(StatementPrintTest, PaymentsDatesCreditAndSettled) {
    // "AUFT" alone gets its date at column 47, "AUFT" with "2" none; deleted and zero rows are
    // not listed; the payments exceed the costs: a credit with its texts.
    payments({{"Tochter", "AUFT", 1000}, {"Sohn", "AUFT2", 500}, {"Null", "AOK", 0}, {"Weg", "AOK", 99, true}});
    print("0");
    auto rows = fileRows("c:\\xotr\\dummy.abr");
    const int first = rowWith(rows, "Tochter");
    ASSERT_GT(first, 0);
    EXPECT_EQ(rows[first].substr(47, 13), "am 05.03.2024");
    EXPECT_EQ(rows[first + 1].find("am "), std::string::npos);
    EXPECT_LT(rowWith(rows, "Null"), 0);
    EXPECT_LT(rowWith(rows, "Weg"), 0);
    const int credit = rowWith(rows, "Guthaben:");
    ASSERT_GT(credit, 0);
    EXPECT_EQ(rTrim(rows[credit].substr(41)), "Guthaben:" + std::string(12, ' ') + "EUR     40.00");
    EXPECT_EQ(rTrim(rows[credit + 3].substr(5)), "Guthaben folgt.");

    // Equal after rounding: the settled form, its label blank, 0.00.
    payments({{"Tochter", "AUFT", 1460.001}});
    print("0");
    rows = fileRows("c:\\xotr\\dummy.abr");
    const int settled = rowWith(rows, "- Gesamtkosten:");
    ASSERT_GT(settled, 0);
    EXPECT_EQ(rTrim(rows[settled + 2].substr(41)), std::string(21, ' ') + "EUR      0.00");

    // A negative payment sum: no payment total; the remaining amount with the negative received.
    payments({{"Storno", "AOK", -50}});
    print("0");
    rows = fileRows("c:\\xotr\\dummy.abr");
    EXPECT_LT(rowWith(rows, "Erhaltener Betrag:" + std::string(8, ' ')), 0);
    const int received = rowWith(rows, "- Erhaltener Betrag:");
    ASSERT_GT(received, 0);
    EXPECT_EQ(rows[received].substr(66, 9), "   -50.00");
    EXPECT_EQ(rows[received + 2].substr(66, 9), "  1510.00");
}

TEST_F(StatementPrintTest, BoldOnPaperAndInTheLetter) {
    print("w");
    const auto rows = fileRows("c:\\xotr\\dHTML.abr");
    const std::string on(letters::kPrintBoldOn), off(letters::kPrintBoldOff);
    EXPECT_GE(rowWith(rows, on + "Bestattung: Herrn Karl Kaiser"), 0);
    EXPECT_GE(rowWith(rows, on + "Gesamtkosten:" + off + " "), 0);
    EXPECT_GE(rowWith(rows, on + "Restbetrag:" + off + " "), 0);
    EXPECT_GE(rowWith(rows, on + "Erhaltene Beträge von:"), 0);
    // On paper the labels framed by both switches print normal, the headings bold.
    print("1");
    std::map<std::string, bool> bold;
    for (const auto& t : recorded(print::RecordedOp::Kind::Text))
        for (const char* label : {"Gesamtkosten:", "Restbetrag:", "Bestattung: ", "In Ihrem Namen", "Erhaltene Beträge"})
            if (t.text.starts_with(label)) bold[label] = t.font.bold;
    EXPECT_EQ(bold, (std::map<std::string, bool>{{"Bestattung: ", true}, {"Erhaltene Beträge", true},
                                                  {"Gesamtkosten:", false}, {"In Ihrem Namen", true},
                                                  {"Restbetrag:", false}}));
}

TEST_F(StatementPrintTest, ThreeCopiesPrintTheSamePageWithoutDoublingTheTotals) {
    print("3");
    std::map<int, std::vector<std::string>> pages;
    for (const auto& t : recorded(print::RecordedOp::Kind::Text)) pages[t.document].push_back(t.text);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1], pages[2]);
    EXPECT_EQ(pages[1], pages[3]);
    EXPECT_EQ(caseField("RECHBETR2").num(), 370);
}

TEST_F(StatementPrintTest, TheRecordsAfterThePrint) {
    // Copies "0": the case keeps its date and total; the reminder and the copy are made.
    print("0");
    EXPECT_TRUE(caseField("ABR_DATUM").date().empty());
    EXPECT_EQ(reminders(), std::vector<std::string>{"24.03.2024 Heute erinnern: Kaiser/  4711"});
    EXPECT_EQ(printedCopies(), (std::vector<std::string>{"3| 1|Friedhof", "3| 2|Träger"}));
    // "w": the case is updated; a second statement adds no reminder and copies again from " 1".
    print("w", "0", "n", "10.04.2024");
    EXPECT_EQ(dtoc(caseField("ABR_DATUM").date()), "10.04.2024");
    EXPECT_EQ(caseField("RECHBETR2").num(), 370);
    EXPECT_EQ(reminders().size(), 1u);
    EXPECT_EQ(printedCopies().size(), 4u);
    EXPECT_EQ(printedCopies()[2], "3| 1|Friedhof");
}

TEST_F(StatementPrintTest, CoverLetterAndEnvelope) {
    // No cover letter for 0, one for 1 and for 3.
    for (const auto& [count, expected] : {std::pair{"0", 0u}, std::pair{"1", 1u}, std::pair{"3", 1u}}) {
        letters().clear();
        print("0", count);
        EXPECT_EQ(letters().size(), expected) << count;
    }
    auto rows = fileRows("c:\\xotr\\anschrei.ben");
    EXPECT_EQ(rTrim(rows[24]), "Sehr geehrte Frau Kaiser,");
    // The settings record has the letter-text fields: its lines, even empty ones.
    EXPECT_EQ(rTrim(rows[26]), "Wir senden Ihnen die Belege.");
    EXPECT_EQ(rTrim(rows[27]), "");
    EXPECT_EQ(rTrim(rows[36]), "Mit freundlichen Grüßen");
    // Order 4711 is written "  4711": its "4" names the second branch office.
    EXPECT_EQ(rows[17].substr(44, 16), "46397 Zadazavi, ");
    EXPECT_EQ(rTrim(rows[17]).size(), 70u);  // ends in column 69
    struct Salutation {
        const char* stored;
        const char* line;
    };
    for (const Salutation& s : {Salutation{"Herr", "Sehr geehrter Herr Kaiser,"},
                                Salutation{"Herrn", "Sehr geehrter Herrn Kaiser,"},
                                Salutation{"", "Sehr geehrte  Kaiser,"}}) {
        table::areas().table(1)->put("ANSP_ANR", Value(s.stored));
        print("0", "1");
        EXPECT_EQ(rTrim(fileRows("c:\\xotr\\anschrei.ben")[24]), s.line);
    }

    // Envelopes: "j" and "K" each one landscape job, "k" 8 rows higher; "n" and "" none.
    struct Envelope {
        const char* choice;
        std::size_t jobs;
    };
    for (const Envelope& e : {Envelope{"ja", 1}, Envelope{"K", 1}, Envelope{"n", 0}, Envelope{"", 0}}) {
        const std::size_t before = documents();
        print("0", "0", e.choice);
        EXPECT_EQ(documents() - before, e.jobs) << e.choice;
        if (e.jobs) {
            const auto sheet = recorded(print::RecordedOp::Kind::BeginDocument).back().rect;
            EXPECT_GT(sheet.x1 - sheet.x0, sheet.y1 - sheet.y0) << e.choice;
        }
    }
}

// The small envelope puts the address 8 rows above the configured row, but never above row 0:
// configured on row 5, it stands where an envelope configured on row 0 stands.
TEST_F(StatementPrintTest, TheSmallEnvelopeStopsAtTheFirstRow) {
    const auto addressAt = [this](const char* f14, const char* choice) {
        edit("C:\\XOTR\\MWSTDAT", 1, {{"F14", Value(f14)}});
        print("0", "0", choice);
        const auto doc = recorded(print::RecordedOp::Kind::BeginDocument).back().document;
        for (const auto& t : recorded(print::RecordedOp::Kind::Text))
            if (t.document == doc && t.text.starts_with("Frau")) return t.at;
        return print::Point{-1, -1};
    };
    const print::Point top = addressAt("00 50", "j");
    ASSERT_GE(top.y, 0);
    EXPECT_EQ(addressAt("05 50", "k"), top);
    // From row 12 the small envelope stands 8 rows higher: on row 4, as "04" does.
    EXPECT_EQ(addressAt("12 50", "k"), addressAt("04 50", "j"));
}

TEST_F(StatementPrintTest, BadSettingsPrintNothing) {
    for (const auto& [copies, envelope] : {std::pair{"x", "n"}, std::pair{"1", "1"}}) {
        boxes.clear();
        gui::script::answerMessageBox(gui::mb::ResOk);
        table::areas().select(13);
        RECHDR2UNI("  4711", "HP", "01.03.2024", "15.03.2024", "09.03.2024", envelope, "0", copies, true, Value(true));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("ist ungültig!"), std::string::npos);
    }
    EXPECT_EQ(documents(), 0u);
    EXPECT_TRUE(reminders().empty());
    EXPECT_EQ(vars::get("cLPT").str(), "LPT1");
}

TEST(StatementOfficeTest, TheOrderNumbersDigitsChooseTheOffice) {
    const std::pair<double, const char*> cases[] = {{112000, "1"}, {113400, "0"}, {113500, "2"}, {114000, "2"},
                                                    {115000, "3"}, {116000, "3"}, {117000, "0"}, {111000, "0"},
                                                    {45000, "3"},  {42000, "1"},  {4711, "2"}};
    for (const auto& [order, office] : cases) EXPECT_EQ(officeOfOrder(order), office) << order;
}

}  // namespace
}  // namespace qvrx
