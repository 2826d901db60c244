// Routines that write shared tables, killed before sampled engine and file steps (the one kill
// harness, table/killrun_testhelper.h): each ends as never begun or whole once the next opening has
// taken its write step up (table/writestep.h), and what the office does next (the save made again)
// ends as a run never killed. Among them the writers that store a record and then record its save
// for the other offices (the case form's save and renumbering, a date stored when its field is
// left, the address dialog's new address):
// the record is as before with nothing sent, or stored with its triples, change log rows and
// stamps. QVRX_KILL_ALL=1 walks every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "billing/billing_testhelper.h"
#include "billing/killstate_testhelper.h"
#include "case/form.h"
#include "case/navigation.h"
#include "exchange/sectionhistory.h"
#include "masterdata/addresses.h"
#include "orders/routines.h"
#include "platform/core/numbers.h"
#include "platform/expr/vars.h"
#include "platform/expr/routines.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/identity.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"
#include "state/settings.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;
namespace script = gui::script;
namespace killrun = table::killrun;
namespace killstate = testing::killstate;

class WriteStepKillTest : public testing::InvoiceTest {
protected:
    std::optional<killstate::BranchWorkstation> workstation_;

    void SetUp() override {
        InvoiceTest::SetUp();
        workstation_.emplace();
        // Case 4711 with two lines in section I, and a line of another case.
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
                   {4711, " ", "1", " 2", "1250", "Sargdecke", 50},
                   {4712, " ", "1", " 1", "1200", "Sarg", 800}});
        // Two insurance letters of the case, one paid 10.00 already, for the payment batch.
        registerOrderRoutines();
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("b_b_gh", Value("bez_betrag"));
        killstate::writeLetters(*created(xotr() / "vv.dbf", "vv"), xotr() / "xvvauf.ntx",
                                {{4711, "01", 10.0}, {4711, "02", 0.0}});
        table::areas().closeAll();
        auto best = table::Table::open(xotr() / "best.dbf", table::OpenMode::Exclusive);
        // Case 4711's mass on a Wednesday: a date on another Wednesday leaves its weekday as stored.
        best->goTo(1);
        best->put("MESSETAG", Value("Mittwoch"));
        best->commit();
        // Case 4713 without letters and lines, which the case form may renumber.
        best->appendBlank();
        best->put("AUFTRNR", Value(4713));
        best->put("NAME", Value("Brandt"));
        best->createIndex(xotr() / "xauftrnr.ntx", table::Expr("str(auftrnr,6,0)"));
        best->close();
        // The workstation's settings record, which the case form keeps the case shown in.
        auto settingsRecord = created(xotr() / "mwstdat.dbf", "mwstdat");
        settingsRecord->appendBlank();
        settingsRecord->close();
        // Two addresses for the address dialog.
        makeAddresses({{"KK001", "AOK", "Rheinland", "Postfach 9", "40213 Düsseldorf"}, {"FH001", "Friedhof", "Mitte"}});
        table::areas().closeAll();
    }
    void TearDown() override {
        workstation_.reset();  // every work area closed with it
        InvoiceTest::TearDown();
    }

    // The areas the routines find open, as the case form leaves them.
    void reopen() {
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xauftrnr"}}));
        table::areas().select(6);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\art", {.indexes = {"C:\\XOTR\\xart_lei"}}));
        table::areas().select(3);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr", {.indexes = {"C:\\XOTR\\xaufauf"}}));
        table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        table::areas().select(5);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vers", {.indexes = {"C:\\XOTR\\xverskz"}}));
        table::areas().select(1);
        table::areas().table(1)->goTop();
    }
    // The invoice save of case 4711: its second line changed, a third one added.
    void invoiceSave() {
        reopen();
        script::run([] {
            table::Table& copy = area(13);
            copy.goTop();
            copy.skip(1);
            copy.put("BEZEICH", Value("Sargdecke weiß"));
            copy.put("BETRAGEU", Value(70.0));
            copy.appendBlank();
            copy.put("AUFTRNR", Value(4711));
            copy.put("RN", Value(" "));
            copy.put("KENNZ", Value("1"));
            copy.put("ZUGR_Z_ST", Value("4950"));
            copy.put("BEZEICH", Value("Trauerkarten"));
            copy.put("BETRAGEU", Value(40.0));
            copy.commit();
            vars::set("lModi", Value(true));
        });
        script::key(gk::fn(10));
        openEditor();
    }
    // The case form opened on case `number`, `act` done in it, closed with its save.
    static void caseForm(const char* number, const std::function<void(CaseForm&)>& act) {
        vars::setPublic("cPubAuf", Value(number));
        script::run([act] {
            CaseForm* f = caseform::currentForm();
            ASSERT_NE(f, nullptr);
            act(*f);
        });
        script::close();
        script::answerMessageBox(gui::mb::ResNo);
        BEST4P("Bestattungs-Aufnahme/Pflege-Maske", "");
    }
    static gui::Sle& entry(CaseForm& f, const std::string& field) {
        return *dynamic_cast<gui::Sle*>(GUIOBJEKT(f.aEditControls, field));
    }

    // What the user and the other offices get: per table, every record (deleted ones marked) by the
    // fields that say what it is, without the stamps a later run takes anew; the live lines of case
    // 4711 with their amounts; whether the order lines' index describes them.
    std::map<std::string, std::vector<std::string>> state() {
        std::map<std::string, std::vector<std::string>> out;
        const std::vector<std::string> names = {"AUFTRNR", "RN",      "ZEILE",      "BEZEICH", "BEZEICHF1", "BETRAGEU", "NAME",
                                                "ANSP_NAME", "VERSKZ", "NAME1", "PLZ_ORT", "TABELLE",   "SCHLUESSEL", "FELD",
                                                "MESSEDAT", "HSCHLUESS", "HNR"};
        auto dump = [&](const fs::path& file, const std::string& key) {
            if (!fs::exists(file)) return;
            auto t = table::Table::open(file, table::OpenMode::Shared, true);
            std::vector<std::string>& rows = out[key];
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                std::string row = t->deleted() ? "D" : "-";
                for (const auto& n : names)
                    if (t->fieldPos(n) > 0) {
                        const Value v = t->get(n);
                        row += "|" + (v.isString() ? rTrim(v.str())
                                      : v.isDate()  ? allTrim(dtos(v.date()))
                                                    : allTrim(str(v.numOr(0), 10, 2)));
                    }
                // A record a take-up emptied and marked deleted is nobody's record.
                if (row.find_first_not_of("D|0.") == std::string::npos) continue;
                rows.push_back(row);
            }
            // A table made and left empty holds what a missing one holds.
            if (rows.empty()) out.erase(key);
        };
        // The sections' history as its next reader finds it (a write of it broken off is taken up
        // by its own journal when it is opened).
        if (fs::exists(xotr() / "abschnit.dbf")) exchange::SectionHistory::open("C:\\XOTR\\").reset();
        // The letters' paid amounts, and what the batch pays them, counted here.
        if (auto vv = table::Table::open(xotr() / "vv.dbf", table::OpenMode::Shared, true)) {
            double paid = 0;
            for (std::uint32_t r = 1; r <= vv->lastRec(); ++r) {
                vv->goTo(r);
                if (vv->deleted()) continue;
                out["Briefe"].push_back(vv->get("BB").str() + " " + str(vv->get("BEZ_BETREU").numOr(0), 10, 2) + " " +
                                        str(vv->get("BEZ_BETRAG").numOr(0), 10, 2));
                paid += vv->get("BEZ_BETREU").numOr(0);
            }
            out["Bezahlt"] = {str(paid, 10, 2)};
        }
        for (const char* t : {"best", "auftr", "tauftr", "tbest", "tvv", "vers", "tvers", "stempel", "abschnit"})
            dump(xotr() / (std::string(t) + ".dbf"), t);
        if (fs::exists(xotr() / "TTFL"))
            for (const auto& e : fs::directory_iterator(xotr() / "TTFL"))
                if (upper(e.path().extension().string()) == ".DBF") dump(e.path(), "TTFL/" + e.path().filename().string());
        // The lines the case shows, and their sum, counted here.
        auto lines = table::Table::open(xotr() / "auftr.dbf", table::OpenMode::Shared, true);
        double sum = 0;
        for (std::uint32_t r = 1; r <= lines->lastRec(); ++r) {
            lines->goTo(r);
            if (lines->deleted() || lines->get("AUFTRNR").numOr(0) != 4711) continue;
            out["Zeilen 4711"].push_back(rTrim(lines->get("BEZEICH").str()));
            sum += lines->get("BETRAGEU").numOr(0);
        }
        out["Summe 4711"] = {str(sum, 10, 2)};
        lines->addIndex(xotr() / "xaufauf.ntx");
        out["Index"] = {lines->verifyIndexes()};
        out["Notiz"] = {fs::exists(xotr() / "TTFL" / "SPEICHERT.TXT") ? "SPEICHERT.TXT" : ""};
        out["Journale"] = killstate::journalsLeft(xotr());
        return out;
    }

    void backup(const fs::path& to) { killstate::backup(xotr(), to); }
    void restore(const fs::path& from) { killstate::restore(xotr(), from); }
};

using killstate::describe;

TEST_F(WriteStepKillTest, EachRoutineEndsNeverBegunOrWholeAndTheNextRunEndsAsOneNeverKilled) {
    struct Routine {
        const char* name;
        std::function<void()> run;
    };
    const Routine routines[] = {
        // The invoice save of case 4711: its second line changed, a third one added.
        {"Rechnung speichern", [this] { invoiceSave(); }},
        // A payment batch of three rows, two of them for letter 01 (20.00 and 5.00), one for 02.
        {"Zahlungen buchen",
         [this] {
             reopen();
             script::run([] {
                 table::Table& b = area(14);
                 const std::tuple<const char*, double> rows[] = {{"01", 20}, {"02", 30}, {"01", 5}};
                 std::uint32_t rec = 0;
                 for (const auto& [bb, eur] : rows) {
                     b.goTo(++rec);
                     b.put("AUFTRNR", Value(4711));
                     b.put("BB", Value(bb));
                     b.put("BEZ_BETREU", Value(eur));
                     b.put("BEZ_BETRAG", Value(eur * 2));
                     b.put("BEZ_AM", Value(ctod("10.03.2026")));
                     b.commit();
                 }
                 b.goTop();
             });
             script::key(gk::fn(10));
             script::key(gk::Enter);
             script::answerMessageBox(gui::mb::ResOk);
             routines::call("STAPELVEINGABE", {});
         }},
        // Case 4711 deleted with its lines.
        {"Auftrag löschen",
         [this] {
             reopen();
             script::answerMessageBox(gui::mb::ResYes);
             LOESCHEN(nullptr, 4711);
         }},
        // The case form's save: the name typed over, the form closed.
        {"Auftrag in der Maske speichern",
         [this] {
             reopen();
             caseForm("  4711", [](CaseForm& f) { entry(f, "NAME").setData("Schulz"); });
         }},
        // The case form's renumbering: Ctrl+Shift+End, the new number typed, the form closed.
        {"Auftrag umnummern",
         [this] {
             reopen();
             script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::End);
             caseForm("  4713", [](CaseForm& f) { entry(f, "AUFTRNR").setData("005001"); });
         }},
        // A date stored when its field is left (a Wednesday, as the weekday stored), the form then
        // closed without another change.
        {"Datum beim Verlassen speichern",
         [this] {
             reopen();
             caseForm("  4711", [](CaseForm& f) {
                 gui::Sle& date = entry(f, "MESSEDAT");
                 gui::setFocus(&date);
                 gui::drainEvents();
                 date.setData("01.01.2025");
                 gui::setFocus(f.oDlg.get());
                 gui::drainEvents();
             });
         }},
        // The address dialog's sample address (Alt+ß): its triple, then the address.
        {"Musteradresse",
         [this] {
             reopen();
             script::key(gk::Alt + gk::Virtual + 0xDB);
             script::answerMessageBox(gui::mb::ResOk);
             script::key(gk::Esc);
             ADRESSEINGABE(nullptr);
         }},
    };
    const fs::path saved = driveC() / "vorher";
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        table::areas().closeAll();
        backup(saved);
        const auto before = state();
        restore(saved);
        const long total = killrun::stepsOf(killrun::Steps::Both, [&] { r.run(); });
        ASSERT_GT(total, 0);
        const auto whole = state();
        ASSERT_NE(describe(whole), describe(before));
        // What each routine gives the user when it runs whole, counted here.
        const std::string name = r.name;
        if (name == "Zahlungen buchen")  // 10.00 paid before, then 20.00 + 30.00 + 5.00, once
            EXPECT_EQ(whole.at("Bezahlt"), std::vector<std::string>{str(10.0 + 20 + 30 + 5, 10, 2)});
        if (name == "Rechnung speichern") {
            EXPECT_EQ(whole.at("Zeilen 4711"), (std::vector<std::string>{"Überführung", "Sargdecke weiß", "Trauerkarten"}));
            EXPECT_EQ(whole.at("Summe 4711"), std::vector<std::string>{str(100.0 + 70 + 40, 10, 2)});
        }
        // The record stored here and its save for the other offices, counted here: one triple,
        // two for a renumbering (the old number's mark and the case whole under the new one).
        const auto rowsOf = [&](const char* key) { return whole.count(key) ? whole.at(key).size() : 0; };
        if (name == "Auftrag in der Maske speichern") {
            EXPECT_NE(describe(whole).find("-|4711.00|Schulz"), std::string::npos);
            EXPECT_EQ(rowsOf("tbest"), 3u);
        }
        if (name == "Auftrag umnummern") {
            EXPECT_NE(describe(whole).find("-|5001.00|Brandt"), std::string::npos);
            EXPECT_EQ(rowsOf("tbest"), 6u);
        }
        if (name == "Datum beim Verlassen speichern") {
            EXPECT_NE(describe(whole).find("|20250101"), std::string::npos);
            EXPECT_EQ(rowsOf("tbest"), 3u);
        }
        if (name == "Musteradresse") {
            EXPECT_NE(describe(whole).find("-|00066|NAME1|PLZ_ORT"), std::string::npos);
            EXPECT_EQ(rowsOf("tvers"), 3u);
        }
        if (name == "Auftrag löschen") {
            EXPECT_FALSE(whole.count("Zeilen 4711"));
            EXPECT_FALSE(whole.count("Briefe"));
            EXPECT_EQ(whole.at("best").front().front(), 'D');
        }
        // Done again after a kill that left it never begun, it ends as a run never killed. A work
        // copy the killed editor left is the edit lock's "Rechnung wird schon bearbeitet!", whose
        // OK erases it.
        killstate::expectEachKillNeverBegunOrWhole(
            r.name, total, 10, [&] { restore(saved); }, r.run, [&] { return state(); }, before, whole,
            [&] { fs::remove(copyFile()); });
        restore(saved);
    }
}

// The invoice save killed before each write-like system call its process makes (not only before
// the steps the program marks: inside one, and in the writes no step names, such as a journal's
// own lines, a table made for the first time or the note underway written and renamed into
// place): the lines, the transfer table, the change log, the stamps, the sections' history and the
// note end as never begun or whole, and the save made again after a kill that left it never begun
// ends as a save never killed. Walked twice: as the office's first save, which makes the exchange
// files, and after an earlier save of the case, whose triples and section lines stand.
TEST_F(WriteStepKillTest, AnInvoiceSaveKilledBeforeAnyWriteLikeSystemCallEndsNeverBegunOrWhole) {
    const fs::path saved = driveC() / "vorher";
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "nach einer früheren Speicherung" : "erste Speicherung");
        table::areas().closeAll();
        if (earlier) {
            // The earlier save: the second line named otherwise.
            ASSERT_GT(killrun::callsOf([this] {
                          reopen();
                          script::run([] {
                              table::Table& copy = area(13);
                              copy.goTop();
                              copy.skip(1);
                              copy.put("BEZEICH", Value("Sargdecke alt"));
                              copy.commit();
                              vars::set("lModi", Value(true));
                          });
                          script::key(gk::fn(10));
                          openEditor();
                      }),
                      0);
        }
        backup(saved);
        const auto before = state();
        if (earlier) {
            ASSERT_TRUE(before.count("TTFL/F00AUFTR.DBF"));
            ASSERT_TRUE(before.count("abschnit"));
            EXPECT_NE(describe({{"h", before.at("abschnit")}}).find("Sargdecke alt"), std::string::npos);
        }
        restore(saved);
        const std::vector<std::string> calls = killrun::callNames([&] { invoiceSave(); });
        ASSERT_FALSE(calls.empty());
        const auto whole = state();
        // What the save gives the user and the other offices, counted here: the lines as saved,
        // their triples in the change log (a whole number of them, more than before), and the
        // section's lines in the sections' history; no note underway.
        EXPECT_EQ(whole.at("Zeilen 4711"), (std::vector<std::string>{"Überführung", "Sargdecke weiß", "Trauerkarten"}));
        ASSERT_TRUE(whole.count("TTFL/F00AUFTR.DBF"));
        EXPECT_EQ(whole.at("TTFL/F00AUFTR.DBF").size() % 3, 0u);
        EXPECT_GT(whole.at("TTFL/F00AUFTR.DBF").size(), before.count("TTFL/F00AUFTR.DBF") ? before.at("TTFL/F00AUFTR.DBF").size() : 0u);
        ASSERT_TRUE(whole.count("abschnit"));
        EXPECT_NE(describe({{"h", whole.at("abschnit")}}).find("Sargdecke weiß"), std::string::npos);
        EXPECT_EQ(whole.at("Notiz"), std::vector<std::string>{""});
        const int total = int(calls.size());
        std::set<int> tried;
        for (int n : killrun::stepsToTry(total, std::max(1, total / 20), 4,
                                         earlier ? "Rechnung speichern nach einer früheren, Systemaufrufe"
                                                 : "Rechnung speichern, Systemaufrufe"))
            tried.insert(n);
        // Always the call after each table file is made (its header not yet written), where a
        // table made for the first time could be left without its whole header.
        for (int i = 0; i + 1 < total; ++i) {
            const std::string& c = calls[std::size_t(i)];
            if ((c.starts_with("openat ") || c.starts_with("open ")) && lower(c).find(".dbf") != std::string::npos)
                tried.insert(i + 2);
        }
        for (int n : tried) {
            SCOPED_TRACE("Abbruch vor Aufruf " + std::to_string(n) + " von " + std::to_string(total) + ": " +
                         calls[std::size_t(n - 1)]);
            restore(saved);
            if (!killrun::killedBeforeCall(n, [&] { invoiceSave(); })) {
                // This run made fewer calls (a file grown once rather than twice): it ended whole.
                EXPECT_EQ(describe(state()), describe(whole));
                continue;
            }
            killstate::State after;
            try {
                after = state();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "nach dem Abbruch nicht zu lesen: " << e.what();
                continue;
            }
            table::WriteStep::takenBack();  // the notice this workstation would show once
            const bool never = describe(after) == describe(before), done = describe(after) == describe(whole);
            EXPECT_TRUE(never || done) << "vorher:\n" << describe(before) << "ganz:\n" << describe(whole)
                                       << "nach dem Abbruch:\n" << describe(after);
            if (!never) continue;
            // The work copy the killed editor left is the edit lock's box, whose OK erases it.
            fs::remove(copyFile());
            ASSERT_GT(killrun::callsOf([&] { invoiceSave(); }), 0);
            try {
                EXPECT_EQ(describe(state()), describe(whole));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "nach dem neuen Speichern nicht zu lesen: " << e.what();
            }
        }
        restore(saved);
    }
}

}  // namespace
}  // namespace qvrx
