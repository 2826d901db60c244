// The routines that record a print or post a batch, killed before sampled engine and file steps
// (the one kill harness, table/killrun_testhelper.h): the invoice print's totals and printed lines
// in AUFTR_B, the statement print's date, appointment and lines, the dunning print's date and its
// appointment in TERM, the batch posting of received invoices with its marker. Each ends as never
// begun or whole once the next opening has taken its write step up, and what the office does next
// ends as after a run never killed. QVRX_KILL_ALL=1 walks every step.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_testhelper.h"
#include "billing/killstate_testhelper.h"
#include "billing/invoiceprint.h"
#include "billing/statementprint.h"
#include "data/catalogue.h"
#include "data/schema.h"
#include "exchange/stamps.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "data/workcopy.h"
#include "orders/batchcommon.h"
#include "orders/batchinvoices.h"
#include "orders/dunningprint.h"
#include "output/output_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/identity.h"
#include "platform/print/recording.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace script = gui::script;
namespace killrun = table::killrun;
namespace killstate = testing::killstate;

using State = testing::killstate::State;

class PrintKillTest : public testing::InvoiceTest {
protected:
    std::optional<killstate::BranchWorkstation> workstation_;

    void SetUp() override {
        InvoiceTest::SetUp();
        workstation_.emplace();
        for (const auto& [name, value] : std::vector<std::pair<const char*, Value>>{
                 {"w_g", Value("EUR")}, {"r_b_1", Value("rechbtr1eu")}, {"r_b_2", Value("rechbtr2eu")},
                 {"r_b_1h", Value("rechbetr1")}, {"r_b_2h", Value("rechbetr2")}, {"zschl_voll", Value(19.0)},
                 {"zschl_halb", Value(7.0)}, {"nM", Value(1)}, {"nFrist", Value(10)}})
            vars::setPublic(name, value);
        registerInvoicePrintRoutines();
        registerStatementPrintRoutines();
        registerDunningPrintRoutines();
        // Case 4711: two lines in section I (100.00 and 50.00), one in section II (300.00), one
        // outside cost (200.00); a line of another case.
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
                   {4711, " ", "1", " 2", "1250", "Sargdecke", 50},
                   {4711, "2", "2", " 1", "2850", "Grabstelle", 300},
                   {4711, "3", "2", " 1", "5100", "Sargträger", 200, "Sargträger"},
                   {4712, " ", "1", " 1", "1200", "Sarg", 800}});
        table::areas().closeAll();
        auto best = table::Table::open(xotr() / "best.dbf", table::OpenMode::Exclusive);
        best->createIndex(xotr() / "xauftrnr.ntx", table::Expr("str(auftrnr,6,0)"));
        best->close();
        created(xotr() / "AUFTR_B.dbf", "auftr")->close();
        // The printer record the dunning print lays its letter out by.
        auto drubef = created(xotr() / "drubef.dbf", "drubef");
        drubef->appendBlank();
        for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
                 {"HP12P", "(s3B"}, {"HPNORM", "(s0B"}, {"EP12P", "E"}, {"EPNORM", "F"}, {"EPRES5", "050060030015"}})
            drubef->put(f, Value(v));
        drubef->close();
        auto term = created(xotr() / "term.dbf", "term");
        for (const data::IndexDef& ix : data::indexesOf("term"))
            term->createIndex(xotr() / (ix.file + ".ntx"), table::Expr(ix.key));
        term->close();
        // Every box a routine shows is answered with OK (the posting's "Gebucht", the next start's
        // word on a posting broken off).
        script::setAnswerMissingHandler([] { script::answerMessageBox(gui::mb::ResOk); });
        testing::routeTestPrinters(driveC() / "spool", recording_);
    }
    void TearDown() override {
        testing::releaseTestPrinters();
        script::setAnswerMissingHandler({});
        workstation_.reset();  // every work area closed with it
        InvoiceTest::TearDown();
    }

    // The areas the routines find open, as the case form leaves them, on case 4711.
    void reopen() {
        table::areas().select(6);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}));
        table::areas().select(3);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
        table::areas().table(1)->seek(Value("  4711"));
    }

    // What the user and the other offices get: every record of the tables the routines write and
    // of the exchange's tables (deleted ones marked; a record a take-up emptied is nobody's), by
    // every field but the stamps a later run takes anew; the printed lines of case 4711 and their
    // sum, counted here; whether the indexes describe their tables; the posting's marker; the
    // journals left.
    State state() {
        State out;
        auto dump = [&](const fs::path& file, const std::string& key) {
            if (!fs::exists(file)) return;
            auto t = table::Table::open(file, table::OpenMode::Shared, true);
            std::vector<std::string>& rows = out[key];
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                std::string row = t->deleted() ? "D" : "-";
                bool blank = true;
                for (int f = 1; f <= t->fieldCount(); ++f) {
                    const std::string name = upper(t->field(f).name);
                    if (name.rfind("TT", 0) == 0) continue;
                    const Value v = t->get(f);
                    const std::string text = v.isString() ? rTrim(v.str())
                                             : v.isDate()  ? allTrim(dtos(v.date()))
                                             : v.isLogical() ? (v.logical() ? "T" : "F")
                                                             : allTrim(str(v.numOr(0), 12, 2));
                    if (!text.empty() && text != "0.00" && text != "F") blank = false;
                    row += "|" + text;
                }
                if (!blank) rows.push_back(row);
            }
            if (rows.empty()) out.erase(key);
        };
        for (const char* t : {"best", "auftr", "AUFTR_B", "term", "tauftr", "tbest"})
            dump(xotr() / (std::string(t) + ".dbf"), t);
        if (fs::exists(xotr() / "TTFL"))
            for (const auto& e : fs::directory_iterator(xotr() / "TTFL"))
                if (upper(e.path().extension().string()) == ".DBF") dump(e.path(), "TTFL/" + e.path().filename().string());
        {
            auto printed = table::Table::open(xotr() / "AUFTR_B.dbf", table::OpenMode::Shared, true);
            double sum = 0;
            for (std::uint32_t r = 1; r <= printed->lastRec(); ++r) {
                printed->goTo(r);
                if (!printed->deleted() && printed->get("AUFTRNR").numOr(0) == 4711) sum += printed->get("BETRAGEU").numOr(0);
            }
            out["Gedruckt 4711"] = {str(sum, 10, 2)};
        }
        {
            auto lines = table::Table::open(xotr() / "auftr.dbf", table::OpenMode::Shared, true);
            double outside = 0;
            for (std::uint32_t r = 1; r <= lines->lastRec(); ++r) {
                lines->goTo(r);
                if (!lines->deleted() && lines->get("AUFTRNR").numOr(0) == 4711 && lines->get("RN").strOr() == "3")
                    outside += lines->get("BETRAGEU").numOr(0);
            }
            out["Fremdleistungen 4711"] = {str(outside, 10, 2)};
        }
        const std::pair<const char*, const char*> indexed[] = {{"auftr", "xaufauf"}, {"best", "xauftrnr"}, {"term", "xterm"}};
        for (const auto& [table, index] : indexed) {
            // An index the engine refuses is what the next opening meets: its message is the state.
            std::string verdict;
            try {
                auto t = table::Table::open(xotr() / (std::string(table) + ".dbf"), table::OpenMode::Shared, true);
                t->addIndex(xotr() / (std::string(index) + ".ntx"));
                verdict = t->verifyIndexes();
            } catch (const std::exception& e) {
                verdict = e.what();
            }
            out["Index"].push_back(std::string(table) + ": " + verdict);
        }
        out["Marke"] = {fs::exists(xotr() / "STAPBUCH.MRK") ? "STAPBUCH.MRK" : ""};
        out["Journale"] = killstate::journalsLeft(xotr());
        return out;
    }

    void backup(const fs::path& to) { killstate::backup(xotr(), to); }
    void restore(const fs::path& from) { killstate::restore(xotr(), from); }

    std::shared_ptr<print::Recording> recording_ = std::make_shared<print::Recording>();
};

using killstate::describe;

// A reminder of kind 1 for case 4711, dated 05.03.2025 and due 15.03.2025.
Value reminderLetter() {
    ArrayData a;
    for (const char* b : {"Herrn\r\nBernd Abel", "Ort, den 05.03.2025", "ERINNERUNG\r\nAuftragnummer:   4711",
                          "Sehr geehrte Damen und Herren,", "wir bitten um Zahlung", "    150.00 EUR",
                          "bis zum 15.03.2025.", "Mit freundlichen Grüßen", "Bestattungen", "Anlagen"})
        a.push_back(Value(b));
    a.push_back(Value(1));
    return Value::array(std::move(a));
}

TEST_F(PrintKillTest, EachRecordOfAPrintAndThePostingEndNeverBegunOrWhole) {
    struct Routine {
        const char* name;
        std::function<void()> run;
        // What the office does next, after the kill and after the runs it is compared with; none:
        // the routine is run again where the kill left it never begun.
        std::function<void()> next;
        std::function<void(const State&)> whole;  // what the run never killed gives the user
    };
    const Routine routines[] = {
        {"Rechnung drucken",
         [this] {
             reopen();
             recordInvoicePrint("  4711", "10.03.2026", Value(1));
         },
         {},
         [](const State& s) {
             // The lines of sections I and II, printed in that order: 100.00 + 50.00 + 300.00.
             EXPECT_EQ(s.at("Gedruckt 4711"), std::vector<std::string>{str(100.0 + 50 + 300, 10, 2)});
             EXPECT_EQ(s.at("AUFTR_B").size(), 3u);
         }},
        {"Aufstellung drucken",
         [this] {
             reopen();
             recordStatementPrint("  4711", "10.03.2026", "1");
         },
         {},
         [](const State& s) {
             // Every row of the order: 100.00 + 50.00 + 300.00 + 200.00; the reminder 23 days on.
             EXPECT_EQ(s.at("Gedruckt 4711"), std::vector<std::string>{str(100.0 + 50 + 300 + 200, 10, 2)});
             ASSERT_EQ(s.at("term").size(), 1u);
             EXPECT_NE(s.at("term")[0].find("20260402"), std::string::npos) << s.at("term")[0];
         }},
        {"Mahnung drucken",
         [this] {
             reopen();
             vars::set("nM", Value(1));
             ASSERT_TRUE(MAHNDRUCK(reminderLetter(), {}, 7, 5, ""));
         },
         {},
         [](const State& s) {
             // The reminder's date in the case, the follow-up two days after the date it names.
             EXPECT_NE(s.at("best")[0].find("20250305"), std::string::npos) << s.at("best")[0];
             ASSERT_EQ(s.at("term").size(), 1u);
             EXPECT_NE(s.at("term")[0].find("20250317"), std::string::npos) << s.at("term")[0];
             EXPECT_NE(s.at("term")[0].find("Heute mahnen: Abel/  4711"), std::string::npos) << s.at("term")[0];
         }},
        // Two received invoices for case 4711 posted; next, another workstation sends section I of
        // the case, then the program starts again.
        {"Stapel-Buchung",
         [this] {
             reopen();
             // The batch as its window leaves it for the posting (the window itself is not run
             // in the killed process: a dialog painted there may wait on threads the fork left).
             const WorkCopyName name = claimWorkCopy("auf5", "C:\\XOTR\\");
             table::Table& b = batch::openBatchTable(3, name.file, name.name, 2);
             const std::tuple<const char*, const char*, double> rows[] = {{"5100", "Sargträger", 60}, {"", "Trauerkarten", 40}};
             std::uint32_t rec = 0;
             for (const auto& [art, text, eur] : rows) {
                 b.goTo(++rec);
                 b.put("AUFTRNR", Value(4711));
                 b.put("ZUGR_Z_ST", Value(art));
                 b.put("BEZEICHF1", Value(text));
                 b.put("BETRAGEU", Value(eur));
                 b.put("RN", Value("3"));
                 b.put("KENNZ", Value("2"));
                 b.commit();
             }
             batch_detail::postInvoiceRows();
         },
         [this] {
             reopen();
             exchange::sendSectionsAsTheyStand(4711, {exchange::sectionOfCode(" ")});
             table::areas().closeAll();
             STAPBUCHPRUEF();
         },
         [](const State& s) {
             // The outside costs of 4711: 200.00 before, 60.00 and 40.00 posted.
             EXPECT_EQ(s.at("Fremdleistungen 4711"), std::vector<std::string>{str(200.0 + 60 + 40, 10, 2)});
         }},
    };
    const fs::path saved = driveC() / "vorher";
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        table::areas().closeAll();
        backup(saved);
        const auto then = [&] {
            if (r.next) r.next();
            return state();
        };
        const State before = then();
        restore(saved);
        const long total = killrun::stepsOf(killrun::Steps::Both, [&] { r.run(); });
        ASSERT_GT(total, 0);
        const State whole = then();
        ASSERT_NE(describe(whole), describe(before));
        r.whole(whole);
        // Done again after a kill that left it never begun, it ends as a run never killed (a
        // routine followed by what the office does next is checked by the kill alone).
        const std::function<void()> again = r.next ? std::function<void()>() : [] {};
        killstate::expectEachKillNeverBegunOrWhole(
            r.name, total, 8, [&] { restore(saved); }, r.run, then, before, whole, again);
        restore(saved);
    }
}

// A workstation (PC-B) killed inside the record of a print: the next clerk to save, at this desk,
// reads whose step was taken back and what stands - the paper went out, what its record enters is
// not entered, where that can be entered - and is asked neither to print it again nor to do PC-B's
// work. Its own save goes on as usual.
TEST_F(PrintKillTest, TheNoticeOfAPrintsRecordTakenBackAsksNothingToBePrintedAgain) {
    struct Print {
        const char* name;
        std::function<void()> run;
        const char* stands;  // what the notice says stands
    };
    const Print prints[] = {
        {"Rechnung 4711 drucken",
         [this] {
             reopen();
             recordInvoicePrint("  4711", "10.03.2026", Value(1));
         },
         "Die Rechnung zu Auftrag 4711 ist gedruckt"},
        {"Aufstellung 4711 drucken",
         [this] {
             reopen();
             recordStatementPrint("  4711", "10.03.2026", "1");
         },
         "Die Aufstellung zu Auftrag 4711 ist gedruckt"},
        {"Mahnung 4711 drucken",
         [this] {
             reopen();
             vars::set("nM", Value(1));
             ASSERT_TRUE(MAHNDRUCK(reminderLetter(), {}, 7, 5, ""));
         },
         "Die Mahnung zu Auftrag 4711 ist gedruckt, aber ihr Datum wurde nicht eingetragen"},
    };
    const fs::path saved = driveC() / "vorher";
    table::areas().closeAll();
    backup(saved);
    for (const Print& p : prints) {
        SCOPED_TRACE(p.name);
        restore(saved);
        const long total = killrun::stepsOf(killrun::Steps::Engine, [&] { p.run(); });
        restore(saved);
        ASSERT_GT(total, 1);
        // Killed half-way through the record's writes, inside its step.
        ASSERT_TRUE(killrun::killedBefore(total / 2 + 1, killrun::Steps::Engine, [&] {
            os::setComputerName("PC-B");
            p.run();
        }));
        std::vector<std::string> told;
        exchange::ExchangeUi hooks;
        hooks.notice = [&told](const std::string& t) { told.push_back(t); };
        exchange::ExchangeUiScope scope(hooks);
        reopen();
        {
            auto step = exchange::beginDataStep("Kassenbucheintrag speichern", exchange::kNothingTracked);
            step->commit();
        }
        table::areas().closeAll();
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_TRUE(told[0].starts_with("Ein unterbrochener Arbeitsschritt von Arbeitsplatz PC-B vom ")) << told[0];
        EXPECT_NE(told[0].find(std::string(" wurde zurückgenommen: ") + p.name + "."), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(p.stands), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("nicht noch einmal"), std::string::npos) << told[0];
        EXPECT_EQ(told[0].find("führen Sie ihn noch einmal aus"), std::string::npos) << told[0];
    }
    restore(saved);
}

}  // namespace
}  // namespace qvrx

// A killed child paints as its parent does: the parent's image work started Qt's pool of threads,
// which a fork does not copy; the child's own image work must still end (it waited for ever).
TEST(KillRunPaintTest, AChildDoesImageWorkAfterItsParentStartedThePool) {
    QImage parent(1200, 900, QImage::Format_RGB32);
    parent.fill(Qt::white);
    ASSERT_EQ(parent.scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).width(), 600);
    EXPECT_TRUE(qvrx::table::killrun::killedAfter([] {
        QImage child(1200, 900, QImage::Format_RGB32);
        child.fill(Qt::black);
        if (child.scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).width() != 600)
            throw std::runtime_error("nicht verkleinert");
    }));
}
