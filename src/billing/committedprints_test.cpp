// Every print that prints, records or sends an order's money, run beside a colleague's save of
// the same order that stands under way and is then taken back: a line of section I raised to
// 9,000.00, a line of 900.00 (form amount "g1") appended, the payment raised to 99,999.00 and a
// payment appended, none of it committed. Each print prints the committed figures and records
// them (the case's totals, the printed lines in AUFTR_B), never the save's; what stands after
// the take-back is what was printed. And where the order cannot be read as committed within the
// bound, nothing is printed or recorded and the clerk is told why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/invoiceprint.h"
#include "billing/ordersums_testhelper.h"
#include "billing/statementprint.h"
#include "data/committedread_testhelper.h"
#include "data/stepunderway_testhelper.h"
#include "data/stepwait.h"
#include "letters/costletter.h"
#include "letters/templatefuncs.h"
#include "maintenance/dataservices_testhelper.h"
#include "output/output_testhelper.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/print/recording.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace script = gui::script;
using testing::OrderSumsFigures;

// The last amount (digits with a decimal point) on the row of a text where `label` first stands;
// "" when no row holds it.
std::string figureAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string last;
    for (std::size_t p = at + label.size(); p < end;) {
        std::size_t e = p;
        while (e < end && (std::isdigit(static_cast<unsigned char>(text[e])) || text[e] == '.' || text[e] == '-')) ++e;
        const std::string token = text.substr(p, e - p);
        if (token.find('.') != std::string::npos && token.find_first_of("0123456789") != std::string::npos) last = token;
        p = e == p ? p + 1 : e;
    }
    return last;
}
std::string money(double x) { return allTrim(str(x, 12, 2)); }

class CommittedPrintsTest : public testing::ServicesTest {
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
        registerInvoicePrintRoutines();
        registerStatementPrintRoutines();
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"xdmeu", Value("E")}, {"xfaktor", Value(1.95583)}, {"b_g", Value("betrageu")},
                 {"b_gh", Value("betrag")}, {"w_g", Value("EUR")}, {"b_b_g", Value("bez_betreu")},
                 {"p_b_g", Value("pol_betreu")}, {"r_b_1", Value("rechbtr1eu")}, {"r_b_2", Value("rechbtr2eu")},
                 {"r_b_1h", Value("rechbetr1")}, {"r_b_2h", Value("rechbetr2")}, {"zschl_voll", Value(19.0)},
                 {"zschl_halb", Value(7.0)}, {"cDrucker", Value("HP")}, {"cDatver", Value("C:\\XOTR\\")}})
            vars::setPublic(name, value);
        testing::writeOrderSums();
        DATEI("1110000");
        table::areas().table(1)->seek(Value("  4711"));
        table::areas().select(1);
    }
    void TearDown() override {
        table::areas().closeAll();
        settings().cSystem.release();
        settings().nTracking.release();
        testing::releaseTestPrinters();
        ServicesTest::TearDown();
    }

public:
    std::filesystem::path index(const char* name) const {
        return table::resolveTableName(std::string("C:\\XOTR\\") + name, ".ntx");
    }
    // The colleague's save, written inside the desk's step, which stays under way.
    void colleagueSaves(testing::Desk& desk) {
        desk.run([&] {
            desk.step = std::make_unique<table::WriteStep>(tablePath("auftr").parent_path(), "Auftrag 4711 speichern");
            table::Table& l = desk.table(tablePath("auftr"), index("xaufauf"));
            ASSERT_TRUE(l.addLock(1));
            l.goTo(1);
            l.put("BETRAGEU", Value(9000.0));
            l.commit();
            ASSERT_TRUE(l.appendBlank());
            l.put("AUFTRNR", Value(4711.0));
            l.put("RN", Value(" "));
            l.put("KENNZ", Value("1"));
            l.put("ZEILE", Value("19"));
            l.put("BEZEICH", Value("Kranz"));
            l.put("NEU", Value("g1"));
            l.put("BETRAGEU", Value(900.0));
            l.commit();
            table::Table& v = desk.table(tablePath("vv"), index("xvvauf"));
            ASSERT_TRUE(v.seek(Value("  4711"), false));
            ASSERT_TRUE(v.addLock(v.recNo()));
            v.goTo(v.recNo());
            v.put("BEZ_BETREU", Value(99999.0));
            v.commit();
            ASSERT_TRUE(v.appendBlank());
            v.put("AUFTRNR", Value(4711.0));
            v.put("BB", Value("9"));
            v.put("BEZ_BETREU", Value(5.0));
            v.commit();
        });
    }
    static void takeBack(testing::Desk& desk) {
        desk.run([&] {
            desk.step.reset();
            for (auto& [name, t] : desk.tables) t->unlockAll();
        });
    }
    // The rows AUFTR_B holds for the order, and the sum of their amounts.
    std::pair<int, double> printedLines() const {
        auto t = table::Table::open(tablePath("auftr_b"), table::OpenMode::Shared);
        int n = 0;
        double sum = 0;
        for (t->goTop(); !t->eof(); t->skip())
            if (!t->deleted() && t->get("AUFTRNR").numOr() == 4711) {
                ++n;
                sum += t->get("BETRAGEU").numOr();
            }
        return {n, sum};
    }
    static double caseField(const char* field) {
        table::Table& best = *table::areas().table(1);
        best.seek(Value("  4711"));
        best.goTo(best.recNo());
        return best.get(field).numOr();
    }
    std::string statementFile() const {
        std::ifstream in(table::resolveTableName("c:\\xotr\\dummy.abr", ".abr"), std::ios::binary);
        std::stringstream b;
        b << in.rdbuf();
        return cp::toUtf8(b.str(), cp::CodePage::Cp850);
    }

    std::filesystem::path spool_;
    std::shared_ptr<print::Recording> rec_ = std::make_shared<print::Recording>();
};

TEST_F(CommittedPrintsTest, EachPrintBesideASaveUnderWayPrintsAndRecordsTheCommittedFigures) {
    const OrderSumsFigures f = testing::orderSumsFigures();
    // The lines of sections I to III and the outside costs that stand (not deleted).
    int invoiceLines = 0, statementLines = 0;
    double invoiceSum = 0, statementSum = 0;
    for (const auto& l : testing::orderSumsLines()) {
        if (l.deleted) continue;
        const std::string rn = l.rn;
        ++statementLines;
        statementSum += l.euro;
        if (rn == " " || rn == "0" || rn == "1" || rn == "2" || rn == "A") ++invoiceLines, invoiceSum += l.euro;
    }
    struct Case {
        const char* name;
        std::function<void(CommittedPrintsTest&)> print;   // beside the save under way
        std::function<void(CommittedPrintsTest&)> check;   // once the save was taken back
    };
    std::string out;
    const std::vector<Case> cases = {
        {"RECHDRUNI aus den Auftragszeilen",
         [&](CommittedPrintsTest&) {
             script::answerMessageBox(gui::mb::ResNo);  // the line check is declined
             script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
             EXPECT_TRUE(RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value("1"), Value()));
         },
         [&](CommittedPrintsTest& t) {
             const auto jobs = testing::spooledJobsIn(t.spool_);
             ASSERT_EQ(jobs.size(), 1u);
             EXPECT_EQ(figureAfter(jobs[0], "Gesamtsumme"), money(f.invoice())) << jobs[0];
             EXPECT_EQ(jobs[0].find("Kranz"), std::string::npos);
             EXPECT_EQ(caseField("RECHBTR1EU"), f.i);
             EXPECT_EQ(caseField("RECHBTR2EU"), f.ii);
             EXPECT_EQ(caseField("RECHBETR1"), f.iii);
         }},
        {"recordInvoicePrint nach dem Speichern des Editors",
         [&](CommittedPrintsTest&) { recordInvoicePrint("  4711", "05.03.2025", Value("1")); },
         [&](CommittedPrintsTest& t) {
             EXPECT_EQ(caseField("RECHBTR1EU"), f.i);
             EXPECT_EQ(caseField("RECHBTR2EU"), f.ii);
             EXPECT_EQ(caseField("RECHBETR1"), f.iii);
             EXPECT_EQ(t.printedLines(), std::make_pair(invoiceLines, invoiceSum));
         }},
        {"RECHDR2UNI mit K (Auftragskontrolle)",
         [&](CommittedPrintsTest&) {
             script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
             EXPECT_TRUE(RECHDR2UNI("  4711", "K", "06.03.2025", "20.03.2025", "14.03.2025", "n", "0", "1", false,
                                    Value(true)));
         },
         [&](CommittedPrintsTest& t) {
             const std::string sheet = t.statementFile();
             // The invoice totals stored in the case (none printed yet) and the outside costs.
             EXPECT_EQ(figureAfter(sheet, "Gesamtkosten:"), money(f.outside)) << sheet;
             EXPECT_EQ(figureAfter(sheet, "Erhaltener Betrag:"), money(f.paid)) << sheet;
             EXPECT_EQ(caseField("RECHBETR2"), f.outside);
             EXPECT_EQ(t.printedLines(), std::make_pair(statementLines, statementSum));
         }},
        {"recordStatementPrint nach dem Speichern des Editors",
         [&](CommittedPrintsTest&) {
             script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
             recordStatementPrint("  4711", "06.03.2025", "1");
         },
         [&](CommittedPrintsTest& t) {
             EXPECT_EQ(caseField("RECHBETR2"), f.outside);
             EXPECT_EQ(t.printedLines(), std::make_pair(statementLines, statementSum));
         }},
        {"KKRECH (Kostenaufstellung)",
         [&](CommittedPrintsTest&) {
             script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
             out = KKRECH();
         },
         [&](CommittedPrintsTest&) {
             EXPECT_EQ(figureAfter(out, "Summe der Rechnungen"), money(f.total())) << out;
             EXPECT_EQ(out.find("Kranz"), std::string::npos);
         }},
        {"GRUENBETRAEGE (Formularbeträge)",
         [&](CommittedPrintsTest&) {
             PrivateScope scope;
             scope.declare("aGruen");
             GRUENBETRAEGE();
             out = vars::get("aGruen").at(17).strOr();
         },
         [&](CommittedPrintsTest&) { EXPECT_EQ(allTrim(strTran(out, "_")), "0.00"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        out.clear();
        {
            testing::Desk desk;
            colleagueSaves(desk);
            testing::PauseCount waits;
            c.print(*this);
            EXPECT_EQ(waits.pauses(), 0) << "the print waited for the save";
            takeBack(desk);
        }
        EXPECT_EQ(script::remaining(), 0u);
        c.check(*this);
    }
}

// Where the order's lines cannot be read as committed within the bound (a save under way whose
// journal cannot be read), the invoice and statement are not printed and nothing is recorded:
// the clerk reads why and that nothing was printed or entered.
TEST_F(CommittedPrintsTest, AnOrderThatCannotBeReadIsNotPrintedAndNothingIsRecorded) {
    std::vector<std::string> told;
    const auto previous = data::setGaveUpTeller([&](const std::string& text) { told.push_back(text); });
    {
        const data::StepWaitBound bound(1);
        const testing::UnreadableJournal journal(tablePath("auftr").parent_path());
        script::answerMessageBox(gui::mb::ResNo);  // the line check is declined
        EXPECT_FALSE(RECHDRUNI("  4711", "HP", "05.03.2025", "N", Value("1"), Value()));
        EXPECT_FALSE(RECHDR2UNI("  4711", "K", "06.03.2025", "20.03.2025", "14.03.2025", "n", "0", "1", false,
                                Value(true)));
        recordInvoicePrint("  4711", "05.03.2025", Value("1"));
    }
    data::setGaveUpTeller(previous);
    EXPECT_EQ(script::remaining(), 0u);
    EXPECT_TRUE(testing::spooledJobsIn(spool_).empty());
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], "Die Rechnung zu Auftrag 4711 nicht gedruckt: der Auftrag wird gerade gespeichert. Nichts gedruckt "
                       "und nichts eingetragen - bitte später noch einmal drucken.");
    EXPECT_EQ(told[1].rfind("Die Aufstellung zu Auftrag 4711 nicht gedruckt: ", 0), 0u) << told[1];
    EXPECT_EQ(told[2].rfind("Die Rechnung zu Auftrag 4711 ist gedruckt, aber ihre Summen", 0), 0u) << told[2];
    EXPECT_EQ(caseField("RECHBTR1EU"), 0);
    EXPECT_EQ(caseField("RECHBETR2"), 0);
    EXPECT_EQ(printedLines(), std::make_pair(0, 0.0));
}

}  // namespace
}  // namespace qvrx
