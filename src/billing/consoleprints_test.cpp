// The console invoice and statement prints on the port (rows of the spooled bytes) and on the
// Windows printer (the recording): head, lines, subtotals, totals, coffin text and VAT, the total
// stored once under a lock that is released, copies, a cancelled start, payments and balance,
// and the envelope.
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/term/boxlog.h"
#include "ui/helpers.h"
#include "billing/consoleprints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "billing/invoiceprint.h"
#include "data/committedread_testhelper.h"
#include "data/data_testhelper.h"
#include "data/opener.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "data/install.h"
#include "output/output_testhelper.h"
#include "output/printjob.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

const std::string kEsc(1, '\x1b');

class ConsolePrintTest : public testing::OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        data::createInstallation();
        registerInvoicePrintRoutines();
        settings().cSystem.set("3");
        settings().nTracking.set(1);
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"xdmeu", Value("E")}, {"w_g", Value("EUR")}, {"r_b_1", Value("rechbtr1eu")},
                 {"r_b_2", Value("rechbtr2eu")}, {"b_b_g", Value("bez_betreu")}, {"zschl_voll", Value(19.0)},
                 {"zschl_halb", Value(7.0)}})
            vars::setPublic(name, value);
        edit("C:\\XOTR\\drubef", {{"HP12P", Value("(s3B")}, {"HP14P", Value("(s4B")}, {"HPNORM", Value("(s0B")},
                                  {"EP12P", Value("E")}, {"EP14P", Value("W1")}, {"EPNORM", Value("F")}});
        edit("C:\\XOTR\\qvrtexte", {{"RTEXT1", Value("Sargtext eins")}, {"RTEXT9", Value("Sargtext neun")}});
        edit("C:\\XOTR\\MWSTDAT", {{"F14", Value("12 50")}});
        table::WorkAreas& wa = table::areas();
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best"));
        wa.table()->appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, Value>>{
                 {"AUFTRNR", Value(4711)}, {"ANREDE", Value("Herrn")}, {"VORNAME", Value("Karl")},
                 {"NAME", Value("Kaiser")}, {"ANSP_ANR", Value("Frau")}, {"ANSP_VNAME", Value("Erika")},
                 {"ANSP_NAME", Value("Kaiser")}, {"ANSP_STR", Value("Lindenweg 4")}, {"ANSP_ORT", Value("45127 Essen")},
                 {"RECHBTR1EU", Value(5.0)}})
            wa.table()->put(f, v);
        wa.table()->commit();
        wa.table()->unlockAll();
        wa.table()->createIndex(table::resolveTableName("C:\\XOTR\\xtbest", ".ntx"), table::Expr("str(auftrnr,6,0)"));
        wa.select(2);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vv"));
        wa.table()->createIndex(table::resolveTableName("C:\\XOTR\\xtvv", ".ntx"), table::Expr("str(auftrnr,6,0)"));
        scope = std::make_unique<PrivateScope>();
        for (int n = 1; n <= 27; ++n) scope->declare("t" + std::to_string(n), Value(space(133)));
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"auf", Value("  4711")}, {"anz", Value(1)}, {"edrucker", Value("h")},
                 {"zdate", Value(makeDate(2026, 3, 17))}, {"textjn", Value("n")}, {"prog", Value("3")},
                 {"rechtext1", Value("Leistung I")}, {"rechtext2", Value("Leistung II")}, {"zrechbetr1", Value(100.0)},
                 {"zrechbetr2", Value(0.0)}, {"zahltext1", Value("Bitte zahlen Sie")}, {"zahltext5", Value("bis Monatsende")},
                 {"guttext1", Value("Wir erstatten")}, {"guttext2", Value("den Betrag")}, {"gesbetr", Value(0.0)},
                 {"funk", Value(" ")}})
            scope->declare(name, value);
        for (int k = 2; k <= 4; ++k) scope->declare("zahltext" + std::to_string(k), Value(""));
        wa.select(1);
    }
    void TearDown() override {
        setPrinterReadyTest({});
        scope.reset();
        table::areas().closeAll();
        settings().cSystem.release();
        settings().nTracking.release();
        OutputTest::TearDown();
    }
    static void edit(const char* name, const std::vector<std::pair<const char*, Value>>& fields) {
        auto t = table::Table::open(table::resolveTableName(name, ".dbf"), table::OpenMode::Exclusive);
        if (t->lastRec() < 1) t->appendBlank();
        else t->goTo(1);
        for (const auto& [f, v] : fields) t->put(f, v);
        t->close();
    }
    // An invoice line: text, amount, group and VAT key in their columns.
    static void invoiceLine(int n, const std::string& text, double amount, const char* group, const char* vat = "3") {
        vars::set("t" + std::to_string(n), Value(str(n, 2, 0) + " 600   " + space(6) + padR(text, 45) + " " +
                                                 str(amount, 8, 2) + " " + group + vat + "  " + str(amount, 8, 2)));
    }
    static void statementLine(int n, const std::string& text1, const std::string& text2, double amount) {
        vars::set("t" + std::to_string(n), Value(str(n, 2, 0) + " 800   " + space(4) + "  " + padR(text1, 35) +
                                                 space(11) + str(amount, 8, 2) + " 23  " + padR(text2, 15)));
    }
    static void payment(const char* payer, double amount, int bb) {
        table::Table& vv = *table::areas().table(2);
        vv.appendBlank();
        vv.put("AUFTRNR", Value(4711));
        vv.put("BB", Value(str(bb, 2, 0)));
        vv.put("ABRNAME", Value(payer));
        vv.put("BEZ_BETREU", Value(amount));
        vv.commit();
        vv.unlockAll();
    }
    double caseTotal() {
        table::Table& best = *table::areas().table(1);
        best.goTop();
        return best.get("RECHBTR1EU").numOr(0);
    }
    std::uint32_t triples() {
        auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Shared);
        const std::uint32_t n = t->lastRec();
        t->close();
        return n;
    }
    // The first page of port bytes as text rows without trailing blanks.
    static std::vector<std::string> rowsOf(const std::string& bytes) {
        auto rows = pagesOf(bytes).front();
        for (std::string& r : rows) r = rTrim(cp::cp850ToUtf8(r));
        rows.resize(std::max<std::size_t>(rows.size(), 60));
        return rows;
    }
    // The rows of the only port job's first page.
    std::vector<std::string> page() {
        const auto jobs = spooledJobs();
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? std::vector<std::string>(60) : rowsOf(jobs[0]);
    }
    static std::string at(const std::vector<std::string>& rows, std::size_t row, int col, int len) {
        return row < rows.size() ? padR(substr(rows[row], col + 1, len), len) : space(len);
    }

    std::unique_ptr<PrivateScope> scope;
};

// ---- the invoice ------------------------------------------------------------------------------

TEST_F(ConsolePrintTest, TheInvoicePageOnThePort) {
    invoiceLine(1, "Kiefernsarg", 890, "1");
    invoiceLine(2, "Überführung", 180, "1", "2");
    vars::set("textjn", Value("j"));
    RECHDR();
    const auto rows = page();
    EXPECT_EQ(rows[7], space(5) + "Frau");
    EXPECT_EQ(rows[8], space(5) + "Erika Kaiser");
    EXPECT_EQ(rows[11], space(5) + "45127 Essen");
    EXPECT_EQ(rows[12], space(67) + "17.03.2026");
    EXPECT_EQ(rows[14], space(8) + kEsc + "(s3B" + space(30) + "Herrn Karl Kaiser");
    EXPECT_EQ(rows[15], space(8) + kEsc + "(s0B");
    EXPECT_EQ(rows[18], space(12) + padR("Kiefernsarg", 45) + "  EUR  890.00");
    EXPECT_EQ(rows[19], space(12) + padR("Überführung", 45) + "  EUR  180.00");
    EXPECT_EQ(rows[20], space(62) + "--------");
    EXPECT_EQ(rows[21], space(45) + "Gesamtsumme:  EUR 1070.00");
    EXPECT_EQ(rows[22], space(62) + "========");
    EXPECT_EQ(rows[30], space(12) + "Sargtext eins");
    EXPECT_EQ(rows[38], space(12) + "Sargtext neun");
    // The VAT the lines contain, per rate, without a label: 890.00 at 19 % and 180.00 at 7 %.
    EXPECT_EQ(rows[40], space(30) + "19    " + " 142.10");
    EXPECT_EQ(rows[41], space(30) + " 7    " + "  11.78");
    EXPECT_EQ(spooledJobs()[0].back(), '\f');
    EXPECT_EQ(vars::get("anz").numOr(-1), 0);
    EXPECT_DOUBLE_EQ(caseTotal(), 1070);
}

// Subtotals when the group changes: only a positive sum closes its group with a subtotal.
TEST_F(ConsolePrintTest, GroupSubtotals) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, const char*>> lines;
        std::vector<std::pair<std::size_t, std::string>> rows;
        bool anySubtotal;
    };
    const std::vector<Case> cases = {
        {"one group", {{100, "1"}, {50, "1"}}, {{20, space(62) + "--------"}}, false},
        {"group 1 then 2",
         {{100, "1"}, {50, "1"}, {30, "2"}},
         {{20, space(63) + "-------"},
          {21, space(5) + "Zwischensumme ( incl. EUR  23.95 MWST)" + space(14) + "  150.00"},
          {22, space(12) + padR("Zeile 3", 45) + "  EUR   30.00"},
          {23, space(62) + "--------"},
          {24, space(5) + "Zwischensumme" + space(45) + "   30.00"},
          {25, space(63) + "  150.00"},
          {26, space(62) + "--------"},
          {28, space(45) + "Gesamtsumme:  EUR  180.00"}},
         true},
        {"negative group",
         {{-10, "1"}, {30, "2"}},
         {{19, space(12) + padR("Zeile 2", 45) + "  EUR   30.00"}, {21, space(5) + "Zwischensumme" + space(45) + "   30.00"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 1; n <= 27; ++n) vars::set("t" + std::to_string(n), Value(space(125)));
        int n = 0;
        for (const auto& [amount, group] : c.lines) {
            ++n;
            invoiceLine(n, "Zeile " + std::to_string(n), amount, group);
        }
        vars::set("anz", Value(1));
        RECHDR();
        const auto jobs = spooledJobs();
        ASSERT_FALSE(jobs.empty());
        const auto rows = rowsOf(jobs.back());
        for (const auto& [r, text] : c.rows) EXPECT_EQ(rows[r], text) << r;
        bool subtotal = false;
        for (const auto& r : rows) subtotal = subtotal || r.find("incl.") != std::string::npos;
        EXPECT_EQ(subtotal, c.name == std::string("group 1 then 2"));
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

// The VAT rows state what the lines contain, per rate: the full-rate row always, the reduced-rate
// row below it only when lines carry that rate; the amounts computed here from the lines.
TEST_F(ConsolePrintTest, TheVatRowsFollowTheLinesRates) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, const char*>> lines;  // amount, VAT key
    };
    const std::vector<Case> cases = {
        {"full rate only", {{119, "3"}, {238, "3"}}},
        {"mixed rates", {{890, "3"}, {180, "2"}}},
        {"reduced rate only", {{107, "2"}}},
        {"no rate", {{50, " "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 1; n <= 27; ++n) vars::set("t" + std::to_string(n), Value(space(125)));
        double full = 0, reduced = 0, total = 0;
        int n = 0;
        for (const auto& [amount, key] : c.lines) {
            ++n;
            invoiceLine(n, "Zeile " + std::to_string(n), amount, "1", key);
            total += amount;
            if (std::string(key) == "3") full += amount * 19 / 119;
            if (std::string(key) == "2") reduced += amount * 7 / 107;
        }
        vars::set("anz", Value(1));
        RECHDR();
        const auto jobs = spooledJobs();
        ASSERT_FALSE(jobs.empty());
        const auto rows = rowsOf(jobs.back());
        EXPECT_EQ(rows[40], space(30) + "19    " + str(full, 7, 2));
        EXPECT_EQ(rows[41], reduced != 0 ? space(30) + " 7    " + str(reduced, 7, 2) : std::string());
        EXPECT_NE(rows[18 + c.lines.size() + 1].find("Gesamtsumme:  EUR" + str(total, 8, 2)), std::string::npos);
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

TEST_F(ConsolePrintTest, NoCopyPrintsAndStoresNothing) {
    invoiceLine(1, "Kiefernsarg", 890, "1");
    vars::set("anz", Value(0));
    RECHDR();
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_DOUBLE_EQ(caseTotal(), 5);
    EXPECT_EQ(triples(), 0u);
}

TEST_F(ConsolePrintTest, AnUnknownOrderPrintsABlankHeadAndStoresNothing) {
    invoiceLine(1, "Kiefernsarg", 890, "1");
    vars::set("auf", Value("  4712"));
    RECHDR();
    const auto rows = page();
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(rows[18], space(62) + "--------");
    EXPECT_EQ(rows[19], space(45) + "Gesamtsumme:  EUR    0.00");
    EXPECT_DOUBLE_EQ(caseTotal(), 5);
    EXPECT_EQ(triples(), 0u);
}

// A case another workstation has entered (its marker) is printed for, but its total is changed only
// there: the clerk reads who holds it, nothing is stored or sent, the case is not left locked.
TEST_F(ConsolePrintTest, ACaseHeldElsewhereIsPrintedForButItsTotalIsNotStored) {
    invoiceLine(1, "Kiefernsarg", 890, "1");
    table::Table& best = *table::areas().table(1);
    ASSERT_TRUE(best.lock(best.recNo()));
    best.put("STERN", Value("5"));
    best.commit();
    best.unlockAll();
    std::vector<std::string> shown;
    term::setBoxWatcher([&shown](const term::ShownBox& b) { shown.push_back(b.text); });
    gui::script::answerMessageBox(gui::mb::ResOk);
    RECHDR();
    term::setBoxWatcher({});
    EXPECT_EQ(spooledJobs().size(), 1u);
    // What went out and what was not entered, then who holds the case.
    EXPECT_EQ(shown, std::vector<std::string>{"Die Rechnung wird gedruckt, aber ihr Betrag wurde nicht in den Auftrag "
                                              "4711 eingetragen. " +
                                              heldCaseText("5")});
    EXPECT_DOUBLE_EQ(caseTotal(), 5);
    EXPECT_EQ(triples(), 0u);
    EXPECT_FALSE(best.isLocked(best.recNo()));
}

TEST_F(ConsolePrintTest, TheFirstCopyStoresTheTotalOnceAndUnlocksTheCase) {
    invoiceLine(1, "Kiefernsarg", 890, "1");
    vars::set("anz", Value(2));
    vars::set("prog", Value("4"));
    RECHDR();
    EXPECT_EQ(spooledJobs().size(), 2u);
    table::Table& best = *table::areas().table(1);
    EXPECT_DOUBLE_EQ(best.get("RECHBTR2EU").numOr(0), 890);
    EXPECT_DOUBLE_EQ(caseTotal(), 5);
    EXPECT_EQ(triples(), 3u);
    EXPECT_FALSE(best.isLocked(best.recNo()));
}

// In a DM installation the printed total goes into the DM field and, by the pair rule, into its
// EUR twin, in one locked and tracked write: the other office receives both fields in one triple.
// A EUR twin that already agrees to the cent is left alone; in a EUR installation the DM field
// holds other amounts and stays as it is.
TEST_F(ConsolePrintTest, InADmInstallationTheEurTwinFollowsThePrintedTotal) {
    struct Case {
        const char* name;
        const char* dmeu;
        const char* prog;
        std::vector<double> amounts;  // the invoice lines
        double dmBefore, eurBefore;   // the printed total's DM and EUR fields before the print
        bool dmWritten, eurWritten;   // which of the two fields the print changes
    };
    // The EUR amount of a DM amount: its cents divided by the rate, rounded half away from zero.
    const auto euro = [](double dm) { return double(std::llround(std::llround(dm * 100) / 1.95583)) / 100; };
    const std::vector<Case> cases = {
        {"total I", "D", "3", {890, 180.55}, 0, 5, true, true},
        {"total II", "D", "4", {1234.56, -34.56, 0.01}, 10, 20, true, true},
        {"DM field already right, EUR field stale", "D", "3", {300}, 300, 5, false, true},
        // 300 DM are 153.3875 EUR: 153.38 lies within a cent and stays.
        {"EUR field within a cent", "D", "3", {300}, 0, 153.38, true, false},
        {"EUR field more than a cent off", "D", "3", {300}, 0, 153.40, true, true},
        {"EUR installation", "E", "3", {300}, 77, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dm = std::string(c.dmeu) == "D";
        const std::string dmField = std::string(c.prog) == "3" ? "RECHBETR1" : "RECHBETR2";
        const std::string eurField = std::string(c.prog) == "3" ? "RECHBTR1EU" : "RECHBTR2EU";
        // The leading field and its twin as the installation names them.
        const std::string lead = dm ? dmField : eurField, twin = dm ? eurField : dmField;
        PrivateScope installation;
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"xdmeu", Value(c.dmeu)}, {"w_g", Value(dm ? "DM" : "EUR")}, {"xfaktor", Value(1.95583)},
                 {"r_b_1", Value(dm ? "rechbetr1" : "rechbtr1eu")}, {"r_b_1h", Value(dm ? "rechbtr1eu" : "rechbetr1")},
                 {"r_b_2", Value(dm ? "rechbetr2" : "rechbtr2eu")}, {"r_b_2h", Value(dm ? "rechbtr2eu" : "rechbetr2")},
                 {"prog", Value(c.prog)}})
            installation.declare(name, value);
        table::Table& best = *table::areas().table(1);
        best.goTop();
        best.put(dmField, Value(c.dmBefore));
        best.put(eurField, Value(c.eurBefore));
        best.commit();
        best.unlockAll();
        for (int n = 1; n <= 27; ++n) vars::set("t" + std::to_string(n), Value(space(125)));
        long totalCents = 0;
        int n = 0;
        for (double amount : c.amounts) {
            ++n;
            invoiceLine(n, "Zeile " + std::to_string(n), amount, "1");
            totalCents += std::lround(amount * 100);
        }
        const double total = double(totalCents) / 100;
        // The transfer table emptied, as after an exchange: a pending triple of the case would
        // take up this print's change.
        {
            auto t = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Exclusive);
            t->zap();
        }
        const std::uint32_t triplesBefore = triples();
        vars::set("anz", Value(1));
        RECHDR();
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), 1u);
        const auto rows = rowsOf(jobs.back());
        EXPECT_EQ(rows[18 + c.amounts.size() + 1],
                  space(45) + "Gesamtsumme:  " + (dm ? "DM " : "EUR") + str(total, 8, 2));

        // The stored fields.
        const double dmAfter = dm ? total : c.dmBefore;
        const double eurAfter = dm ? (c.eurWritten ? euro(total) : c.eurBefore) : total;
        best.goTop();
        EXPECT_DOUBLE_EQ(best.get(dmField).numOr(0), dmAfter);
        EXPECT_DOUBLE_EQ(best.get(eurField).numOr(0), eurAfter);
        EXPECT_FALSE(best.isLocked(best.recNo()));

        // One triple for the other office: the after state carries both fields, the difference
        // exactly the fields the print changed (an unchanged field stands there as 0).
        ASSERT_EQ(triples(), triplesBefore + 3);
        auto transfer = table::Table::open(table::resolveTableName("C:\\XOTR\\tbest", ".dbf"), table::OpenMode::Shared);
        transfer->goTo(triplesBefore + 1);
        EXPECT_DOUBLE_EQ(transfer->get(dmField).numOr(-1), c.dmBefore);
        EXPECT_DOUBLE_EQ(transfer->get(eurField).numOr(-1), c.eurBefore);
        transfer->goTo(triplesBefore + 2);
        EXPECT_EQ(transfer->get("AUFTRNR").numOr(0), 4711);
        EXPECT_DOUBLE_EQ(transfer->get(dmField).numOr(-1), dmAfter);
        EXPECT_DOUBLE_EQ(transfer->get(eurField).numOr(-1), eurAfter);
        transfer->goTo(triplesBefore + 3);
        EXPECT_DOUBLE_EQ(transfer->get(dmField).numOr(-1), c.dmWritten ? dmAfter : 0);
        EXPECT_DOUBLE_EQ(transfer->get(eurField).numOr(-1), c.eurWritten ? eurAfter : 0);
        transfer->close();
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

// Nothing stored when both fields of a DM installation already hold the printed total.
TEST_F(ConsolePrintTest, InADmInstallationAnAgreeingPairIsNotWrittenAgain) {
    PrivateScope installation;
    for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
             {"xdmeu", Value("D")}, {"w_g", Value("DM")}, {"xfaktor", Value(1.95583)}, {"r_b_1", Value("rechbetr1")},
             {"r_b_1h", Value("rechbtr1eu")}})
        installation.declare(name, value);
    table::Table& best = *table::areas().table(1);
    best.goTop();
    best.put("RECHBETR1", Value(1070.0));
    best.put("RECHBTR1EU", Value(547.09));  // 1070 / 1.95583 = 547.0823..., within a cent
    best.commit();
    best.unlockAll();
    invoiceLine(1, "Kiefernsarg", 890, "1");
    invoiceLine(2, "Überführung", 180, "1");
    RECHDR();
    EXPECT_EQ(spooledJobs().size(), 1u);
    best.goTop();
    EXPECT_DOUBLE_EQ(best.get("RECHBETR1").numOr(0), 1070);
    EXPECT_DOUBLE_EQ(best.get("RECHBTR1EU").numOr(0), 547.09);
    EXPECT_EQ(triples(), 0u);
}

// The printed total is stored as decided on the case once its lock is had: while the print waits
// at the lock question for another workstation that holds the case, that workstation stores
// another total and lets go. Looked at before, the case held the printed total already and only
// the EUR twin lagged behind; as it is then, the total must be written as well (and the twin follow
// it), so that the case holds what was printed.
TEST_F(ConsolePrintTest, TheTotalIsDecidedOnTheCaseAsItIsOnceItsLockIsHad) {
    PrivateScope installation;
    for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
             {"xdmeu", Value("D")}, {"w_g", Value("DM")}, {"xfaktor", Value(1.95583)}, {"r_b_1", Value("rechbetr1")},
             {"r_b_1h", Value("rechbtr1eu")}})
        installation.declare(name, value);
    table::Table& best = *table::areas().table(1);
    best.goTop();
    best.lock(best.recNo());
    best.put("RECHBETR1", Value(300.0));  // the total about to be printed
    best.put("RECHBTR1EU", Value(5.0));   // its EUR twin lagging behind
    best.commit();
    best.unlockAll();
    invoiceLine(1, "Kiefernsarg", 300, "1");
    const auto path = table::resolveTableName("C:\\XOTR\\best", ".dbf");
    auto other = std::make_unique<testing::OtherProcess>(path, os::lockmap::recordByte(1));
    ASSERT_TRUE(other->locked());
    int questions = 0;
    const YesNoQuestion previous = setYesNoQuestion([&](const std::string&, const std::string&) {
        if (++questions > 1) return false;
        other.reset();
        // Another workstation's save of the case, committed while the question stands.
        auto t = table::Table::open(path, table::OpenMode::Shared);
        EXPECT_TRUE(t->lock(1));
        t->goTo(1);
        t->put("RECHBETR1", Value(999.0));
        t->commit();
        t->unlockAll();
        t->close();
        return true;
    });
    RECHDR();
    setYesNoQuestion(previous);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(spooledJobs().size(), 1u);
    best.goTop();
    EXPECT_DOUBLE_EQ(best.get("RECHBETR1").numOr(0), 300);
    EXPECT_DOUBLE_EQ(best.get("RECHBTR1EU").numOr(0), 153.39);  // 300 / 1.95583, to the cent
    EXPECT_FALSE(best.isLocked(best.recNo()));
}

TEST_F(ConsolePrintTest, ACancelledStartPrintsAndStoresNothing) {
    invoiceLine(1, "Kiefernsarg", 890, "1");
    vars::set("anz", Value(2));
    setPrinterReadyTest([] { return false; });
    keys("A");
    RECHDR();
    EXPECT_TRUE(spooledJobs().empty());
    EXPECT_EQ(vars::get("funk").strOr(), "!");
    EXPECT_DOUBLE_EQ(caseTotal(), 5);
    EXPECT_EQ(vars::get("anz").numOr(-1), 0);
}

TEST_F(ConsolePrintTest, OnTheWindowsPrinterTheControlStringsBecomeFonts) {
    vars::set("cLPT", Value("LPTA"));
    invoiceLine(1, "Kiefernsarg", 890, "1");
    vars::set("anz", Value(2));
    RECHDR();
    bool control = false, name = false;
    for (const auto& op : recorded(print::RecordedOp::Kind::Text)) {
        control = control || op.text.find('\x1b') != std::string::npos || op.text.find("(s3B") != std::string::npos;
        name = name || op.text.find("Herrn Karl Kaiser") != std::string::npos;
    }
    EXPECT_FALSE(control);
    EXPECT_TRUE(name);
    // One document per copy.
    EXPECT_EQ(recorded(print::RecordedOp::Kind::BeginDocument).size(), 2u);
}

// ---- the statement ----------------------------------------------------------------------------

TEST_F(ConsolePrintTest, TheStatementWithPaymentsAndAnAmountDue) {
    statementLine(1, "Friedhofsgebühr", "Stadt Essen", 300);
    payment("AOK", 250, 1);
    payment("Renate", -20, 2);
    payment("Ohne", 0, 3);
    keys("n");
    RECHDR2();
    const auto rows = page();
    EXPECT_EQ(rows[12], space(45) + "Auftrag :   4711 / 17.03.2026");
    EXPECT_EQ(rows[17], space(5) + kEsc + "(s4B" + space(43) + "A U F S T E L L U N G");
    EXPECT_EQ(rows[20], space(5) + padR("Rechnung-Leistung I", 57) + "EUR    100.00");
    EXPECT_EQ(rows[25], space(5) + padR("Rechnung-" + padR("Friedhofsgebühr", 35) + "-Stadt Essen", 62) + "  300.00");
    // The control strings count as printed columns, so the amount behind a label in large print
    // begins a new pass of the same row.
    const std::string back = "\r" + space(62);
    EXPECT_EQ(rows[27], space(41) + kEsc + "(s3BGesamtkosten:" + kEsc + "(s0B " + back + "EUR    400.00");
    EXPECT_EQ(rows[31], space(5) + padR("AOK", 57) + "EUR    250.00");
    EXPECT_EQ(rows[32], space(5) + padR("Renate", 57) + "EUR    -20.00");
    EXPECT_EQ(rows[34], space(41) + kEsc + "(s3BErhaltener Betrag:" + kEsc + "(s0B " + back + "EUR    230.00");
    EXPECT_EQ(rows[38], space(41) + "Gesamtkosten:        EUR    400.00");
    EXPECT_EQ(rows[39], space(41) + "- Erhaltener Betrag: EUR    230.00");
    EXPECT_EQ(rows[41], space(41) + kEsc + "(s3BRestbetrag:" + kEsc + "(s0B " + back + "EUR    170.00");
    EXPECT_EQ(rows[44], space(5) + "Bitte zahlen Sie");
    EXPECT_EQ(rows[48], space(5) + "bis Monatsende");
    EXPECT_EQ(rows[50], space(5) + "Wir danken Ihnen für das uns entgegengebrachte Vertrauen.");
    EXPECT_DOUBLE_EQ(vars::get("gesbetr").numOr(0), 400);
}

// Beside a colleague's save of the order under way (the AOK's payment raised to 9,999.00, a
// payment appended, nothing committed, then taken back), the statement prints the payments that
// stand; where the order cannot be read as committed within the bound, no statement is printed
// and the clerk is told why.
TEST_F(ConsolePrintTest, TheStatementPrintsThePaymentsThatStandOrNothing) {
    statementLine(1, "Friedhofsgebühr", "Stadt Essen", 300);
    payment("AOK", 250, 1);
    const auto folder = table::resolveTableName("C:\\XOTR\\vv", ".dbf").parent_path();
    {
        testing::Desk desk;
        desk.run([&] {
            desk.step = std::make_unique<table::WriteStep>(folder, "Auftrag 4711 speichern");
            table::Table& vv = desk.table(table::resolveTableName("C:\\XOTR\\vv", ".dbf"),
                                          table::resolveTableName("C:\\XOTR\\xtvv", ".ntx"));
            ASSERT_TRUE(vv.seek(Value("  4711"), false));
            ASSERT_TRUE(vv.addLock(vv.recNo()));
            vv.goTo(vv.recNo());
            vv.put("BEZ_BETREU", Value(9999.0));
            vv.commit();
            ASSERT_TRUE(vv.appendBlank());
            vv.put("AUFTRNR", Value(4711));
            vv.put("BB", Value(" 9"));
            vv.put("ABRNAME", Value("Nachzahlung"));
            vv.put("BEZ_BETREU", Value(77.0));
            vv.commit();
        });
        keys("n");
        RECHDR2();
        desk.run([&] { desk.step.reset(); });
    }
    const auto rows = page();
    EXPECT_EQ(rows[31], space(5) + padR("AOK", 57) + "EUR    250.00");
    const std::string back = "\r" + space(62);
    EXPECT_EQ(rows[33], space(41) + kEsc + "(s3BErhaltener Betrag:" + kEsc + "(s0B " + back + "EUR    250.00");
    const std::string bytes = spooledJobs().back();
    EXPECT_EQ(bytes.find("9999.00"), std::string::npos);
    EXPECT_EQ(bytes.find("Nachzahlung"), std::string::npos);

    std::filesystem::remove_all(spool_);
    std::filesystem::create_directories(spool_);
    std::vector<std::string> told;
    const auto previous = data::setGaveUpTeller([&](const std::string& text) { told.push_back(text); });
    {
        const data::StepWaitBound bound(1);
        const testing::UnreadableJournal journal(folder);
        vars::set("anz", Value(1));
        RECHDR2();
    }
    data::setGaveUpTeller(previous);
    EXPECT_TRUE(spooledJobs().empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Die Aufstellung zu Auftrag 4711 nicht gedruckt: der Auftrag wird gerade gespeichert. Nichts "
                       "gedruckt und nichts eingetragen - bitte später noch einmal drucken.");
}

// The balance: without positive payments no "Erhaltener Betrag:" summary; equal sums an
// unlabelled 0.00 and no closing texts; a credit its own texts.
TEST_F(ConsolePrintTest, TheBalanceCases) {
    struct Case {
        const char* name;
        double paid;
        bool summary;
        const char* closing;
        const char* absent;
    };
    for (const Case& c : {Case{"none", 0, false, "Bitte zahlen Sie", "Wir erstatten"},
                          Case{"negative", -50, false, "Bitte zahlen Sie", "Wir erstatten"},
                          Case{"even", 100, true, "", "Bitte zahlen Sie"},
                          Case{"credit", 130, true, "Wir erstatten", "Bitte zahlen Sie"}}) {
        SCOPED_TRACE(c.name);
        table::Table& vv = *table::areas().table(2);
        for (vv.goTop(); !vv.eof(); vv.skip()) {
            vv.lock();
            vv.deleteRecord();
        }
        vv.unlockAll();
        if (c.paid != 0) payment("AOK", c.paid, 1);
        vars::set("anz", Value(1));
        keys("n");
        RECHDR2();
        const auto jobs = spooledJobs();
        ASSERT_FALSE(jobs.empty());
        const std::string& bytes = jobs.back();
        EXPECT_EQ(bytes.find("Erhaltener Betrag:" + kEsc) != std::string::npos, c.summary);
        if (*c.closing) {
            EXPECT_NE(bytes.find(c.closing), std::string::npos);
        }
        EXPECT_EQ(bytes.find(c.absent), std::string::npos);
        if (std::string(c.name) == "even") {
            EXPECT_NE(bytes.find(kEsc + "(s3B" + space(9) + kEsc + "(s0B  EUR      0.00"), std::string::npos);
        }
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

// The envelope is placed as every envelope is: the landscape commands only for a printer kind of
// exactly "HP" (another printer would print them as text).
TEST_F(ConsolePrintTest, TheEnvelopeFollowsTheAnswer) {
    struct Case {
        const char* answer;
        const char* kind;
        bool printed;
        std::size_t addressRow;
    };
    for (const Case& c : {Case{"j", "HP", true, 12}, Case{"k", "HP", true, 4}, Case{"j", "EPSON", true, 12},
                          Case{"n", "HP", false, 0}, Case{"J", "HP", false, 0}, Case{"K", "HP", false, 0}}) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.kind);
        vars::set("anz", Value(0));
        vars::setPublic("cDrucker", Value(c.kind));
        keys(c.answer);
        RECHDR2();
        EXPECT_EQ(scr_.text(24, 5, 29), "Umschlag eingelegt ? j/n (/k)");
        const auto jobs = spooledJobs();
        ASSERT_EQ(jobs.size(), c.printed ? 1u : 0u);
        if (c.printed) {
            const bool hp = std::string(c.kind) == "HP";
            const auto rows = rowsOf(jobs[0]);
            EXPECT_EQ(rows[0], hp ? kEsc + "(s0B " + kEsc + "&l1O" : "");
            EXPECT_EQ(rows[c.addressRow], space(50) + "Frau");
            EXPECT_EQ(rows[c.addressRow + 3], space(10) + "Kaiser");
            EXPECT_EQ(rows[c.addressRow + 5], hp ? kEsc + "&l0O" : "");
        }
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

// Esc at the envelope question prints no envelope, though "j" stands in the field (a typed
// answer fills the one-character field and ends the question at once).
TEST_F(ConsolePrintTest, EscAtTheEnvelopeQuestionPrintsNoEnvelope) {
    for (const char* kind : {"HP", "EPSON"}) {
        SCOPED_TRACE(kind);
        vars::set("anz", Value(0));
        vars::setPublic("cDrucker", Value(kind));
        key(term::gkey::Esc);
        RECHDR2();
        EXPECT_EQ(scr_.text(24, 5, 29), "Umschlag eingelegt ? j/n (/k)");
        EXPECT_TRUE(spooledJobs().empty());
        std::filesystem::remove_all(spool_);
        std::filesystem::create_directories(spool_);
    }
}

TEST_F(ConsolePrintTest, OnTheWindowsPrinterTheEnvelopeIsLandscapeWithoutControlText) {
    vars::set("cLPT", Value("LPTA"));
    statementLine(1, "Friedhofsgebühr", "Stadt Essen", 300);
    keys("j");
    RECHDR2();
    bool control = false, address = false;
    for (const auto& op : recorded(print::RecordedOp::Kind::Text)) {
        control = control || op.text.find('\x1b') != std::string::npos || op.text.find("&l") != std::string::npos;
        address = address || op.text.find("Lindenweg 4") != std::string::npos;
    }
    EXPECT_FALSE(control);
    EXPECT_TRUE(address);
    // The statement's document on an upright sheet, the envelope's on a turned one.
    const auto documents = recorded(print::RecordedOp::Kind::BeginDocument);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_LT(documents[0].rect.x1, documents[0].rect.y1);
    EXPECT_GT(documents[1].rect.x1, documents[1].rect.y1);
}

}  // namespace
}  // namespace qvrx
