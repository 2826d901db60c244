// One order with lines in every section code (" ", "0", "1", "2", "A", "3", a code of no
// section, credit lines and a deleted line) walked through every sum a user meets of it: the
// invoice editor's section sums as it loads the rows, as one is changed and as every row is
// deleted, the invoice print and the totals it stores, the statement editor and the statement
// print, the cost letter, the account statement (the order control's figures), the cheque
// balance, the text-mode order control and the archive inquiry. Each is checked against the one
// table of figures computed from the lines alone (billing/ordersums_testhelper.h); the turnover
// lists walk the same order in reports/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/chequebalance.h"
#include "billing/consoleprints.h"
#include "billing/invoiceeditor.h"
#include "billing/invoiceprint.h"
#include "billing/ordersums_testhelper.h"
#include "billing/statementeditor.h"
#include "billing/statementlines.h"
#include "billing/statementprint.h"
#include "data/install.h"
#include "data/ordersection.h"
#include "letters/costletter.h"
#include "maintenance/archiveinquiry.h"
#include "masterdata/browsedialog.h"
#include "maintenance/dataservices_testhelper.h"
#include "maintenance/ordercontrol.h"
#include "orders/accountstatement.h"
#include "output/output_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "state/standardset.h"

namespace qvrx {
namespace {

namespace script = gui::script;

using testing::OrderSumsFigures;
using testing::orderSumsFigures;
using testing::orderSumsLines;
using testing::OrderSumsLine;

// A row of a page or screen from a column on: `len` characters, "<none>" beyond the last row.
std::string walkCell(const std::vector<std::string>& rows, int row, std::size_t col, std::size_t len) {
    if (row < 0 || std::size_t(row) >= rows.size()) return "<none>";
    return substr(rows[std::size_t(row)] + std::string(col + len, ' '), std::int64_t(col) + 1, std::int64_t(len));
}
// The rows of a text split at its line ends.
std::vector<std::string> walkRows(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        out.push_back(text.substr(start, p - start));
    out.push_back(text.substr(start));
    return out;
}
// A printed row as the paper shows it: the passes of a row after a bare carriage return are
// laid over the first one, their blanks leaving what is below.
std::string walkOverlaid(const std::string& row) {
    std::string paper;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = row.find('\r', start);
        const std::string pass = row.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (paper.size() < pass.size()) paper.resize(pass.size(), ' ');
        for (std::size_t i = 0; i < pass.size(); ++i)
            if (pass[i] != ' ') paper[i] = pass[i];
        if (end == std::string::npos) return paper;
        start = end + 1;
    }
}
// The first row whose text from `col` on begins with `label`; -1 when none does.
int walkRowWith(const std::vector<std::string>& rows, std::size_t col, const std::string& label) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (walkCell(rows, int(r), col, label.size()) == label) return int(r);
    return -1;
}

class OrderSumsTest : public testing::ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        gui::ensureApplication();
        spool_ = driveC() / "spool";
        std::filesystem::create_directories(spool_);
        testing::routeTestPrinters(spool_, rec_);
        testing::declarePrintJobVariables();
        settings().cSystem.set("3");
        settings().nTracking.set(1);
        testing::ScriptedBoxMenu::install();
        testing::ScriptedBoxMenu::answers().clear();
        registerInvoicePrintRoutines();
        registerStatementPrintRoutines();
        setCurrencyNames();
        {
            auto t = table::Table::open(tablePath("drubef"), table::OpenMode::Exclusive);
            if (t->lastRec() == 0) t->appendBlank();
            t->goTo(1);
            t->put("HP12P", Value("(s3B"));
            t->put("HPNORM", Value("(s0B"));
            t->close();
        }
        testing::writeOrderSums();
        testing::writeOrderSums("a");
    }
    void TearDown() override {
        table::areas().closeAll();
        settings().cSystem.release();
        settings().nTracking.release();
        testing::releaseTestPrinters();
        ServicesTest::TearDown();
    }
    // The currency names as the settings loader sets them while EUR leads (a list's end
    // releases them).
    static void setCurrencyNames() {
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"xdmeu", Value("E")}, {"xfaktor", Value(1.95583)}, {"b_g", Value("betrageu")},
                 {"b_gh", Value("betrag")}, {"w_g", Value("EUR")}, {"v_p_s", Value("vk_preiseu")},
                 {"v_p_sh", Value("vk_preis")},
                 {"b_b_g", Value("bez_betreu")}, {"p_b_g", Value("pol_betreu")}, {"r_b_1", Value("rechbtr1eu")},
                 {"r_b_2", Value("rechbtr2eu")}, {"r_b_1h", Value("rechbetr1")}, {"r_b_2h", Value("rechbetr2")},
                 {"zschl_voll", Value(19.0)}, {"zschl_halb", Value(7.0)}, {"cDrucker", Value("HP")},
                 {"cDatver", Value("C:\\XOTR\\")}})
            vars::setPublic(name, value);
    }
    static void openOrder() {
        DATEI("1110000");
        table::areas().table(1)->seek(Value("  4711"));
    }
    static std::vector<std::string> screenRows(const term::Screen& scr) {
        std::vector<std::string> out;
        for (int r = 0; r < 25; ++r) out.push_back(scr.text(r, 0, 80));
        return out;
    }

    std::filesystem::path spool_;
    std::shared_ptr<print::Recording> rec_ = std::make_shared<print::Recording>();
};

TEST_F(OrderSumsTest, EverySumOfTheOrderIsTheSumOfItsSections) {
    const OrderSumsFigures f = orderSumsFigures();
    ASSERT_EQ(f.i, 1000.00 + 20 + 30 - 50);
    ASSERT_EQ(f.total(), 1000.00 + 20 + 30 + 200 + 300 + 150 - 50 - 25);
    const auto amount = [](double x, int width) { return str(x, width, 2); };

    // The invoice editor on the order: the sums of the three sections and their total as it
    // shows them once loaded; the first row's amount typed anew and stored. Then F9 on every row
    // in the order the editor lists them (first the codes that are no number but "A" and "0":
    // " ", "0", "B"; then "1", "2", "A"): a confirmed delete takes the row's amount off the sum
    // it was added to, a row of no section off none; a row of code "1" is kept as stored (the
    // user is told) and F4 moves past it. Left without saving.
    registerInvoiceEditorRoutines();
    registerStatementLineRoutines();
    registerStatementEditorRoutines();
    const auto shownSums = [](std::initializer_list<const char*> fields) {
        std::vector<double> out;
        for (const char* field : fields) {
            auto* sle = dynamic_cast<gui::Sle*>(partVariable(field));
            out.push_back(sle ? val(sle->editBuffer()).value : -99999.0);
        }
        return out;
    };
    {
        std::vector<const OrderSumsLine*> listed;
        for (const char* const code : {" ", "0", "B", "1", "2", "A"})
            for (const OrderSumsLine& l : orderSumsLines())
                if (!l.deleted && std::string(l.rn) == code) listed.push_back(&l);
        double sums[3] = {f.i, f.ii, f.iii};
        std::vector<std::vector<double>> expected, seen;
        DATEI("1110010");  // the case, its letters and lines, the articles
        table::areas().table(1)->seek(Value("  4711"));
        script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
        const auto look = [&] {
            expected.push_back({sums[0], sums[1], sums[2], sums[0] + sums[1] + sums[2]});
            script::run([&] { seen.push_back(shownSums({"oSle1", "oSle2", "oSle3", "oSle"})); });
        };
        look();
        // The first row's amount typed anew and stored with F7: its section moves by the
        // difference, no other.
        const double changedTo = listed.front()->euro - 100;
        script::focus("BETRAGEU");
        script::key(term::gkey::Home);
        script::key(term::gkey::Shift + term::gkey::End);
        script::key(term::gkey::Delete);
        script::typeInto("BETRAGEU", str(changedTo, 8, 2));
        script::key(term::gkey::fn(7));
        script::answerMessageBox(gui::mb::ResYes);  // "Die Zeile ist nicht leer!": changed
        sums[0] += changedTo - listed.front()->euro;
        look();
        bool first = true;
        for (const OrderSumsLine* l : listed) {
            script::key(term::gkey::fn(9));
            if (std::string(l->rn) == "1") {
                script::answerMessageBox(gui::mb::ResOk);  // kept as stored
                script::key(term::gkey::fn(4));
            } else {
                script::answerMessageBox(gui::mb::ResYes);
                const std::string rn = l->rn;
                if (rn != "B") sums[rn == "2" ? 1 : rn == "A" ? 2 : 0] -= first ? changedTo : l->euro;
            }
            look();
            first = false;
        }
        script::key(term::gkey::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        EXPECT_TRUE(routines::call("RECH3EINGABE", {Value("  4711"), Value()}).logical());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(seen.front(), (std::vector<double>{f.i, f.ii, f.iii, f.invoice()}));
        EXPECT_EQ(script::remaining(), 0u);
        table::areas().closeAll();
        setCurrencyNames();
    }

    // The invoice printed from the order lines on the port: each section's sum on the row of its
    // label, the recapitulation and the grand total, every figure at column 60; then the totals
    // stored in the case.
    openOrder();
    script::answerMessageBox(gui::mb::ResNo);  // the line check is declined
    script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
    table::areas().select(1);
    EXPECT_TRUE(RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value("1"), Value()));
    const auto jobs = testing::spooledJobsIn(spool_);
    ASSERT_EQ(jobs.size(), 1u);
    const auto page = walkRows(jobs[0]);
    const struct {
        std::size_t col;
        const char* label;
        double figure;
    } invoiceRows[] = {{36, "Summe I ", f.i},         {36, "Summe II ", f.ii},
                       {36, "Summe III", f.iii},      {36, "Leistungen I", f.i},
                       {34, "+ Leistungen II", f.ii}, {34, "+ Leistungen III", f.iii},
                       {36, "Gesamtsumme", f.invoice()}};
    int previous = -1;
    for (const auto& r : invoiceRows) {
        const int row = walkRowWith(page, r.col, r.label);
        ASSERT_GT(row, previous) << r.label << "\n" << jobs[0];
        EXPECT_EQ(walkCell(page, row, 57, 11), "EUR" + amount(r.figure, 8))
            << r.label << ": " << page[std::size_t(row)];
        previous = row;
    }
    // Every line of a section on the page, none of the others.
    for (const std::string& text : f.invoiceTexts) EXPECT_NE(jobs[0].find(text), std::string::npos) << text;
    for (const std::string& text : f.otherTexts) EXPECT_EQ(jobs[0].find(text), std::string::npos) << text;
    table::Table& best = *table::areas().table(1);
    EXPECT_DOUBLE_EQ(best.get("RECHBTR1EU").num(), f.i);
    EXPECT_DOUBLE_EQ(best.get("RECHBTR2EU").num(), f.ii);
    EXPECT_DOUBLE_EQ(best.get("RECHBETR1").num(), f.iii);

    // The statement editor on the same order: sections I, II, III and their sum, the payments,
    // the statement (the outside costs) and the balance.
    {
        std::vector<double> seen;
        script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
        script::run([&] { seen = shownSums({"oSle1", "oSle2", "oSleA", "oSle", "oSle3", "oSle4", "oSle5"}); });
        script::key(term::gkey::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        EXPECT_TRUE(routines::call("RECH5EINGABE", {Value("  4711"), Value()}).logical());
        EXPECT_EQ(seen, (std::vector<double>{f.i, f.ii, f.iii, f.invoice(), f.paid, f.outside, f.balance()}));
        EXPECT_EQ(script::remaining(), 0u);
    }

    // The statement printed from the order control's lines: the stored invoice totals on rows 20
    // to 22 at column 67, the total of every cost, the payment and the credit; then the outside
    // costs stored in the case.
    table::areas().select(1);
    script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
    EXPECT_TRUE(RECHDR2UNI("  4711", "K", "06.03.2025", "20.03.2025", "14.03.2025", "n", "0", "1", false, Value(true)));
    std::string statement;
    {
        std::ifstream in(table::resolveTableName("c:\\xotr\\dummy.abr", ".abr"), std::ios::binary);
        std::stringstream b;
        b << in.rdbuf();
        statement = cp::toUtf8(b.str(), cp::CodePage::Cp850);
    }
    const auto sheet = walkRows(statement);
    EXPECT_EQ(walkCell(sheet, 20, 62, 13), "EUR  " + amount(f.i, 8)) << statement;
    EXPECT_EQ(walkCell(sheet, 21, 62, 13), "EUR  " + amount(f.ii, 8)) << statement;
    EXPECT_EQ(walkCell(sheet, 22, 62, 13), "EUR  " + amount(f.iii, 8)) << statement;
    // The one outside cost under the heading, at column 64.
    std::string outsideText;
    for (std::size_t k = 0; k < orderSumsLines().size(); ++k)
        if (std::string(orderSumsLines()[k].rn) == "3") outsideText = testing::orderSumsText(int(k) + 1);
    const int outside = walkRowWith(sheet, 5, "Rechnung-" + outsideText);
    ASSERT_GT(outside, 22) << statement;
    EXPECT_EQ(walkCell(sheet, outside, 64, 11), "EUR" + amount(f.outside, 8)) << statement;
    const int costs = walkRowWith(sheet, 36, "Gesamtkosten:");
    ASSERT_GT(costs, 22) << statement;
    EXPECT_EQ(walkCell(sheet, costs, 62, 13), "EUR  " + amount(f.total(), 8)) << statement;
    // More was paid than everything costs: the payment, the costs and the credit below them.
    const int received = walkRowWith(sheet, 41, "Erhaltener Betrag:");
    ASSERT_GT(received, costs) << statement;
    EXPECT_EQ(walkCell(sheet, received, 62, 13), "EUR " + amount(f.paid, 9)) << statement;
    EXPECT_EQ(walkCell(sheet, received + 1, 41, 15), "- Gesamtkosten:") << statement;
    EXPECT_EQ(walkCell(sheet, received + 1, 62, 13), "EUR " + amount(f.total(), 9)) << statement;
    EXPECT_EQ(walkCell(sheet, received + 3, 62, 13), "EUR " + amount(f.paid - f.total(), 9)) << statement;
    EXPECT_DOUBLE_EQ(table::areas().table(1)->get("RECHBETR2").num(), f.outside);
    table::areas().closeAll();
    setCurrencyNames();

    // The text-mode statement on the port: its line table holds the outside costs as the
    // statement editor loads them (text 1 in columns 16-50, the amount in 62-69, text 2 in
    // 75-89), its print form the invoice totals I and II the case holds. Section III comes from
    // the stored lines: the costs of every section, the payment and the credit.
    openOrder();
    {
        PrivateScope scope;
        int n = 0;
        for (std::size_t k = 0; k < orderSumsLines().size(); ++k) {
            const OrderSumsLine& l = orderSumsLines()[k];
            if (l.deleted || std::string(l.rn) != "3") continue;
            std::string line(133, ' ');
            line.replace(15, 35, padR(testing::orderSumsText(int(k) + 1), 35));
            line.replace(61, 8, amount(l.euro, 8));
            line.replace(74, 15, padR("Stadt Essen", 15));
            scope.declare("t" + std::to_string(++n), Value(line));
        }
        while (n < 27) scope.declare("t" + std::to_string(++n), Value(std::string(133, ' ')));
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"auf", Value("  4711")}, {"anz", Value(1)}, {"edrucker", Value("h")},
                 {"zdate", Value(makeDate(2025, 3, 6))}, {"rechtext1", Value("Leistung I")},
                 {"rechtext2", Value("Leistung II")}, {"zrechbetr1", Value(f.i)}, {"zrechbetr2", Value(f.ii)},
                 {"zahltext1", Value("Bitte zahlen Sie")}, {"zahltext2", Value("")}, {"zahltext3", Value("")},
                 {"zahltext4", Value("")}, {"zahltext5", Value("")}, {"guttext1", Value("Wir erstatten")},
                 {"guttext2", Value("")}, {"gesbetr", Value(0.0)}})
            scope.declare(name, value);
        const std::size_t before = testing::spooledJobsIn(spool_).size();
        type("n");  // no envelope
        RECHDR2();
        const auto printed = testing::spooledJobsIn(spool_);
        ASSERT_EQ(printed.size(), before + 1);
        std::vector<std::string> paper;
        for (const std::string& r : walkRows(cp::toUtf8(printed.back(), cp::CodePage::Cp850)))
            paper.push_back(walkOverlaid(r));
        const std::string text = cp::toUtf8(printed.back(), cp::CodePage::Cp850);
        EXPECT_EQ(walkCell(paper, 20, 62, 13), "EUR  " + amount(f.i, 8)) << text;
        EXPECT_EQ(walkCell(paper, 21, 62, 13), "EUR  " + amount(f.ii, 8)) << text;
        EXPECT_EQ(walkCell(paper, 22, 5, 22), "Rechnung-Fa. Morvellin") << text;
        EXPECT_EQ(walkCell(paper, 22, 62, 13), "EUR  " + amount(f.iii, 8)) << text;
        const int costRow = walkRowWith(paper, 67, "--------") + 1;
        ASSERT_GT(costRow, 25) << text;
        EXPECT_NE(walkCell(paper, costRow, 41, 40).find("Gesamtkosten:"), std::string::npos) << text;
        // The label's print switches stand under the currency; the amount is the row's own.
        EXPECT_EQ(walkCell(paper, costRow, 67, 8), amount(f.total(), 8)) << text;
        // More was paid than everything costs: the payment, the costs and the credit.
        const int settled = walkRowWith(paper, 41, "- Gesamtkosten:");
        ASSERT_GT(settled, costRow) << text;
        EXPECT_EQ(walkCell(paper, settled - 1, 41, 34), "Erhaltener Betrag:   EUR " + amount(f.paid, 9)) << text;
        EXPECT_EQ(walkCell(paper, settled, 62, 13), "EUR " + amount(f.total(), 9)) << text;
        EXPECT_EQ(walkCell(paper, settled + 2, 62, 13), "EUR " + amount(f.paid - f.total(), 9)) << text;
        EXPECT_NE(text.find("Wir erstatten"), std::string::npos);
        EXPECT_DOUBLE_EQ(vars::get("gesbetr").num(), f.total());
    }
    table::areas().closeAll();
    setCurrencyNames();

    // The cost letter: each section's sum and the total the family is told.
    openOrder();
    script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
    const std::string letter = KKRECH();
    // The amount closing the line that begins with the caption.
    const auto captionSum = [&letter](const std::string& caption) {
        const auto at = letter.find(caption);
        const auto end = at == std::string::npos ? at : letter.find("\r\n", at);
        return end == std::string::npos || end < 10 ? -99999.0 : val(letter.substr(end - 10, 10)).value;
    };
    EXPECT_DOUBLE_EQ(captionSum("unsere Rechnung über Leistungen I "), f.i) << letter;
    EXPECT_DOUBLE_EQ(captionSum("unsere Rechnung über Leistungen II "), f.ii) << letter;
    EXPECT_DOUBLE_EQ(captionSum("unsere Rechnung über Leistungen III"), f.iii) << letter;
    EXPECT_DOUBLE_EQ(captionSum("unsere Auslagen aus Fremdleistungen"), f.outside) << letter;
    EXPECT_DOUBLE_EQ(captionSum("Summe der Rechnungen"), f.total()) << letter;

    // The account statement, whose figures the order control shows.
    script::answerMessageBox(gui::mb::ResOk);
    const AccountStatement s = accountStatement("  4711");
    EXPECT_DOUBLE_EQ(s.sumI, f.i);
    EXPECT_DOUBLE_EQ(s.sumII, f.ii);
    EXPECT_DOUBLE_EQ(s.sumIII, f.iii);
    EXPECT_DOUBLE_EQ(s.outside, f.outside);
    EXPECT_DOUBLE_EQ(s.sum + s.outside, f.total());
    EXPECT_DOUBLE_EQ(s.paid, f.paid);
    EXPECT_DOUBLE_EQ(s.balance, f.balance());

    // The cheque balance: what was paid beyond every cost.
    {
        PrivateScope scope;
        scope.declare("nr", Value("  4711"));
        scope.declare("xbetrag", Value(0.0));
        scope.declare("zbetrag", Value(std::string(12, ' ')));
        RECHNEN();
        EXPECT_DOUBLE_EQ(vars::get("xbetrag").num(), roundHalfAway(-f.balance(), 2));
    }
    EXPECT_EQ(script::remaining(), 0u);
    table::areas().closeAll();

    // The text-mode order control: sections I and II and the outside costs on their rows, the
    // total of every section below them, the difference to the payments.
    type("  4711");
    EXPECT_THROW(KONTR(), term::ScriptExhausted);
    EXPECT_EQ(val(at(4, 63, 9)).value, f.i) << row(4);
    EXPECT_EQ(val(at(5, 63, 9)).value, f.ii) << row(5);
    EXPECT_EQ(val(at(6, 63, 9)).value, f.outside) << row(6);
    EXPECT_EQ(val(at(8, 63, 9)).value, f.total()) << row(8);
    EXPECT_EQ(val(at(14, 64, 10)).value, roundHalfAway(f.balance(), 2)) << row(14);
    table::areas().closeAll();

    // The archive inquiry of the same order in the archive: its lines from row 3 in the order
    // of their groups, each group closed by the sum of its lines that belong to a section, the
    // order total below; on the next page the payments and the invoice total.
    std::vector<const OrderSumsLine*> byGroup;
    for (const OrderSumsLine& l : orderSumsLines())
        if (!l.deleted) byGroup.push_back(&l);
    std::stable_sort(byGroup.begin(), byGroup.end(), [](const OrderSumsLine* a, const OrderSumsLine* b) {
        return std::string(a->kennz) < std::string(b->kennz);
    });
    struct SumRow {
        int row;
        double figure;
    };
    std::vector<SumRow> archiveSums;
    {
        int r = 3;
        for (std::size_t k = 0; k < byGroup.size(); ++k) {
            if (k > 0 && std::string(byGroup[k]->kennz) != byGroup[k - 1]->kennz)
                archiveSums.push_back({r++, std::string(byGroup[k - 1]->kennz) == "1" ? f.ownGroup : f.otherGroups});
            ++r;
        }
        archiveSums.push_back({r++, std::string(byGroup.back()->kennz) == "1" ? f.ownGroup : f.otherGroups});
        archiveSums.push_back({r, f.total()});
    }
    testing::ScriptedBoxMenu::answers().push_back(Value(1));
    type("  4711\r\r");
    EXPECT_THROW(ARBEGES(), term::ScriptExhausted);
    const auto lines = screenRows(scr_);
    EXPECT_EQ(walkCell(lines, 1, 2, 19), "Auftrags-Nr:   4711");
    for (const SumRow& r : archiveSums)
        EXPECT_EQ(walkCell(lines, r.row, 55, 8), amount(r.figure, 8)) << lines[std::size_t(r.row)];
    EXPECT_EQ(walkCell(lines, archiveSums.back().row + 1, 0, 20), "  Weiter mit ENTER .");
    table::areas().closeAll();
    setCurrencyNames();
    testing::ScriptedBoxMenu::answers().push_back(Value(1));
    type("  4711\r\r\r");
    EXPECT_THROW(ARBEGES(), term::ScriptExhausted);
    const auto letters = screenRows(scr_);
    EXPECT_EQ(walkCell(letters, 5, 52, 9), amount(f.paid, 9)) << letters[5];
    EXPECT_EQ(walkCell(letters, 7, 50, 22), "Summe-Vers." + amount(f.paid, 11)) << letters[7];
    EXPECT_EQ(walkCell(letters, 8, 50, 22), "Rech-Ges.  " + amount(f.total(), 11)) << letters[8];
}

}  // namespace
}  // namespace qvrx
