// The routines that hold their tables alone, killed at their steps through the kill harness: the
// pre-need move, the archive split, a widening with its T-file (a table with notes and one
// without), the cash book's deletion of old entries, the year start, a save's hold of a T-file in
// an older layout, the receipt numbering and the contract transfer. Each is killed before a
// sample of its engine and file steps (QVRX_KILL_ALL=1: every one), then the office does what it
// does next (the routine again, for the widening the next start first); every file of the data
// folder is then compared with a run never killed, and what the user sees is checked against
// figures written out from the fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/calendar.h"
#include "console/cashbook.h"
#include "console/contracttransfer.h"
#include "console/yearstart.h"
#include "console/console_testhelper.h"
#include "data/catalogue.h"
#include "data/premove.h"
#include "data/schema.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/ui.h"
#include "maintenance/archive.h"
#include "maintenance/checkrun.h"
#include "maintenance/common.h"
#include "maintenance/routines.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace kr = table::killrun;

class HeldAloneKillTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        registerMaintenanceRoutines();
    }
    void TearDown() override {
        setPreNeedMoveStepSize(500);
        settings().cSystem.release();
        MaintenanceFixture::TearDown();
    }

    fs::path tableFile(const std::string& name) const {
        return table::resolveTableName("C:\\XOTR\\" + name, ".dbf");
    }
    std::unique_ptr<table::Table> openTable(const std::string& name, table::OpenMode mode = table::OpenMode::Exclusive) {
        auto t = table::Table::open(tableFile(name), mode);
        if (!t) throw std::runtime_error("busy: " + name);
        return t;
    }
    void appendRows(const std::string& name, const std::vector<std::map<std::string, Value>>& rows) {
        auto t = openTable(name);
        for (const auto& row : rows) {
            t->appendBlank();
            for (const auto& [field, value] : row)
                if (field != "*") t->put(field, value);
            if (row.count("*")) t->deleteRecord();
        }
        t->close();
    }
    // Every index of the catalogue built anew on the table.
    void reindex(const std::string& name) {
        auto t = openTable(name);
        for (const auto& ix : data::indexesOf(name)) {
            table::IndexOptions opt;
            opt.descending = ix.descending;
            t->createIndex(table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), table::Expr(ix.key), opt);
        }
        t->close();
    }
    // The table made anew in the layout an older version made: without its last field that is
    // not `keep`, every record kept.
    void makeOlder(const std::string& name, const std::vector<std::string>& keep) {
        table::Structure old;
        std::vector<std::map<std::string, Value>> rows;
        {
            auto t = openTable(name);
            for (int i = 1; i <= t->fieldCount(); ++i) old.push_back(t->field(i));
            for (auto f = old.end(); f != old.begin();) {
                --f;
                if (std::find(keep.begin(), keep.end(), f->name) == keep.end()) {
                    old.erase(f);
                    break;
                }
            }
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                std::map<std::string, Value> row;
                for (const auto& f : old) row[f.name] = t->get(f.name);
                rows.push_back(row);
            }
        }
        for (const char* ext : {".dbf", ".dbt"}) fs::remove(table::resolveTableName("C:\\XOTR\\" + name, ext));
        table::Table::create(tableFile(name), old);
        appendRows(name, rows);
        reindex(name);
    }
    // The T-file of a table in the table's (older) layout, with one save's triple.
    void makeTransferFile(const std::string& name) {
        table::Structure s;
        {
            auto t = openTable(name);
            for (int i = 1; i <= t->fieldCount(); ++i) s.push_back(t->field(i));
        }
        for (const auto& f : data::trackingFields()) s.push_back(f);
        table::Table::create(tableFile("t" + name), s);
        appendRows("t" + name, {{{"AUFTRNR", Value(7.0)}, {"TTUSER", Value("1")}},
                                {{"AUFTRNR", Value(7.0)}, {"TTUSER", Value("1")}},
                                {{"AUFTRNR", Value(7.0)}, {"TTUSER", Value("1")}}});
    }
    // The live order numbers of a table, sorted.
    std::vector<long> live(const std::string& name) {
        auto t = openTable(name, table::OpenMode::Shared);
        std::vector<long> out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (!t->deleted()) out.push_back(long(t->get("AUFTRNR").numOr(0)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string joined(const std::vector<long>& v) {
        std::string s;
        for (long n : v) s += std::to_string(n) + " ";
        return s;
    }

    // A routine of the walk.
    struct Walked {
        std::string name;
        std::function<void()> fixture;   // the data before the routine
        std::function<void()> routine;   // the routine with the user's answers
        std::function<void()> next;      // what the office does next after a kill
        std::function<std::string()> seen;  // what the user finds afterwards
        std::string want;                // ... as the fixture makes it
        // Files compared by what `seen` reads of them instead of byte for byte (indexes a
        // take-back builds anew: the same keys on other pages).
        std::function<bool(const std::string&)> readNotCompared = {};
    };

    void walk(const Walked& w) {
        SCOPED_TRACE(w.name);
        w.fixture();
        table::areas().closeAll();
        const fs::path begun = driveC() / ("BEGUN_" + w.name);
        fs::remove_all(begun);
        fs::copy(xotr(), begun, fs::copy_options::recursive);
        const auto restore = [&] {
            table::areas().closeAll();
            term::input().clear();
            fs::remove_all(xotr());
            fs::copy(begun, xotr(), fs::copy_options::recursive);
        };
        // The log of the steps stands only while a step is open, and a save's journal of its
        // write step is named by its process; the year start's walking order "xtemp.ntx" is
        // built anew by every run and read by nothing else; a save's write step taken back
        // builds the stamp store's index anew (the same keys on other pages): its rows are
        // compared, and the index is checked by the save's row.
        const auto skip = [&w](const std::string& n) {
            return upper(n) == "STEMPEL.UND" || upper(n) == "XTEMP.NTX" || upper(n).rfind("SCHRITTE/", 0) == 0 ||
                   upper(n) == "XSTEMPEL.NTX" || (w.readNotCompared && w.readNotCompared(n));
        };
        const auto runThenNext = [&] {
            w.routine();
            table::areas().closeAll();
            term::input().clear();
            w.next();
            table::areas().closeAll();
            term::input().clear();
        };
        // A run never killed, followed by what comes next.
        const long total = kr::stepsOf(kr::Steps::Both, [&] { w.routine(); });
        ASSERT_GT(total, 0);
        restore();
        runThenNext();
        const kr::Snapshot whole = kr::snapshot(xotr(), skip);
        const std::string seenWhole = w.seen();
        EXPECT_EQ(seenWhole, w.want);
        for (const int n : kr::stepsToTry(int(total), std::max(1, int(total) / 12), 6, w.name)) {
            SCOPED_TRACE("killed before step " + std::to_string(n) + " of " + std::to_string(total));
            restore();
            if (!kr::killedBefore(n, kr::Steps::Both, [&] { w.routine(); })) {
                ADD_FAILURE() << "not killed: the routine ended before the step";
                continue;
            }
            term::input().clear();
            // What comes next must not break off either (a damaged index, a table missing).
            try {
                w.next();
                table::areas().closeAll();
                term::input().clear();
                EXPECT_EQ(w.seen(), seenWhole);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                table::areas().closeAll();
                term::input().clear();
            }
            EXPECT_EQ(kr::differences(whole, kr::snapshot(xotr(), skip)), "");
        }
        restore();
        fs::remove_all(begun);
    }
    // Each routine from the same installation, at the same moment of the same day.
    void walkEach(const std::vector<Walked>& walks) {
        const Date today = qvrx::today();
        // The exchange's notices (a save taken back: "Ein unterbrochener Arbeitsschritt wurde
        // zurückgenommen") are passed with OK.
        exchange::ExchangeUi ui;
        ui.notice = [](const std::string&) {};
        exchange::ExchangeUiScope shown(ui);
        // Each routine from the same installation.
        table::areas().closeAll();
        const fs::path installed = driveC() / "INSTALLED";
        fs::remove_all(installed);
        fs::copy(xotr(), installed, fs::copy_options::recursive);
        // The marks carry the day and time of the run: the same in every run.
        clock::setFake(today, 10 * 3600 * 100);
        struct RealClockAtTheEnd {
            ~RealClockAtTheEnd() { clock::useRealClock(); }
        } realClock;
        for (const auto& w : walks) {
            fs::remove_all(xotr());
            fs::copy(installed, xotr(), fs::copy_options::recursive);
            walk(w);
        }
        fs::remove_all(installed);
    }
};

TEST_F(HeldAloneKillTest, EachRoutineKilledAtItsStepsEndsNotBegunOrWhole) {
    const Date today = qvrx::today();
    const auto answerMove = [] {
        // A move found half done tells so first; the check run is not started this time.
        if (os::exists("C:\\XOTR\\" + std::string(kPreNeedMoveMark))) type("\r");
        type("n");
    };
    const auto answerDeletion = [] { type("\rjj\r\r"); };
    std::vector<Walked> walks = {
        {"vorvertraege",
         [&] {
             setPreNeedMoveStepSize(1);
             appendRows("vbest", {{{"AUFTRNR", Value(900001.0)}, {"NAME", Value("Neun")}},
                                  {{"AUFTRNR", Value(200010.0)}, {"NAME", Value("Zwei")}},
                                  {{"AUFTRNR", Value(150000.0)}, {"NAME", Value("Bleibt")}},
                                  {{"AUFTRNR", Value(700002.0)}, {"NAME", Value("Sieben")}}});
             appendRows("best", {{{"AUFTRNR", Value(4711.0)}, {"NAME", Value("Fall")}}});
             reindex("best");
             reindex("vbest");
         },
         [&] {
             answerMove();
             VORVERTRAG_WIRD_VERTRAG();
         },
         [&] {
             answerMove();
             VORVERTRAG_WIRD_VERTRAG();
         },
         [&] {
             return "Fälle " + joined(live("best")) + "| Verträge " + joined(live("vbest")) + "| Marke " +
                    (os::exists("C:\\XOTR\\" + std::string(kPreNeedMoveMark)) ? "da" : "weg");
         },
         // Three contracts renumbered into the range and moved; the one outside stays a contract.
         "Fälle 4711 700001 700002 800010 | Verträge 150000 700001 700002 800010 | Marke weg"},
        {"archiv",
         [&] {
             appendRows("best", {{{"AUFTRNR", Value(1000.0)}}, {{"AUFTRNR", Value(250001.0)}},
                                 {{"AUFTRNR", Value(300000.0)}}, {{"AUFTRNR", Value(950000.0)}}});
             appendRows("vv", {{{"AUFTRNR", Value(1000.0)}}, {{"AUFTRNR", Value(300000.0)}}});
             appendRows("auftr", {{{"AUFTRNR", Value(1000.0)}}, {{"AUFTRNR", Value(250001.0)}},
                                  {{"AUFTRNR", Value(300000.0)}}});
             for (const char* t : {"best", "vv", "auftr"}) reindex(t);
         },
         [&] { maintenance::archiveSplit(); },
         [&] { maintenance::archiveSplit(); },
         [&] {
             std::string s;
             for (const char* t : {"best", "vv", "auftr"})
                 s += std::string(t) + " " + joined(live(t)) + "/ " + joined(live(std::string("bis2005\\") + t + "_2005")) + "| ";
             return s;
         },
         // Orders counted once: live or archived.
         "best 300000 / 1000 250001 | vv 300000 / 1000 | auftr 300000 / 1000 250001 | "},
    };
    // A widening of an older table with its T-file: the cases with their notes, the letters
    // without.
    for (const std::string name : {"best", "vv"}) {
        const bool notes = name == "best";
        walks.push_back(
            {"erweiterung_" + name,
             [this, name, notes] {
                 std::vector<std::map<std::string, Value>> rows = {{{"AUFTRNR", Value(7.0)}}, {{"AUFTRNR", Value(12.0)}}};
                 if (notes) {
                     rows[0]["NOTIZ"] = Value::memo("Anruf am Montag");
                     rows[1]["NOTIZ"] = Value::memo(std::string(700, 'x') + " Urne bestellt");
                 }
                 appendRows(name, rows);
                 makeOlder(name, {"AUFTRNR", "NOTIZ", "BB", "KENNZAB", "NAME"});
                 makeTransferFile(name);
             },
             [name] {
                 maintenance::ExclusiveOpening exclusive;
                 maintenance::widenToLayout(name);
             },
             [name] {
                 // The next start alone with the data, and the check run's widening.
                 maintenance::finishBrokenWidenings();
                 maintenance::ExclusiveOpening exclusive;
                 maintenance::widenToLayout(name);
             },
             [this, name, notes] {
                 auto t = openTable(name, table::OpenMode::Shared);
                 auto tf = openTable("t" + name, table::OpenMode::Shared);
                 std::string s = "Felder " + std::to_string(t->fieldCount()) + " T-Datei " + std::to_string(tf->fieldCount()) +
                                 " (" + std::to_string(tf->lastRec()) + ") |";
                 for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                     t->goTo(r);
                     s += " " + std::to_string(long(t->get("AUFTRNR").numOr(0)));
                     if (notes) s += ":" + std::to_string(t->get("NOTIZ").strOr().size());
                 }
                 return s;
             },
             "Felder " + std::to_string(data::tableStructure(name).size()) + " T-Datei " +
                 std::to_string(data::tableStructure(name).size() + data::trackingFields().size()) + " (3) |" +
                 (notes ? " 7:15 12:714" : " 7 12")});
    }
    // The cash book's deletion of the entries before 90 days back: a day-end 100 days back of
    // 1000.00, a receipt of 50.00 95 days back, a payment of 20.00 93 days back, a receipt of
    // 5.00 10 days back.
    const double balance = 1000.00 + 50.00 - 20.00 + 5.00;
    walks.push_back(
        {"kassenbuch",
         [this, today] {
             for (const auto& [name, index] : {std::pair{"kbbuch", "xkbbuch"}, std::pair{"kbbetrag", "xkbbetr"}}) {
                 auto t = openTable(name);
                 t->addIndex(table::resolveTableName(std::string("C:\\XOTR\\") + index, ".ntx"));
                 t->zap();
                 t->close();
             }
             addIndexed("KBBETRAG", "xkbbetr",
                        {{"DATUM", Value(addDays(today, -100))}, {"BETRAGEU", Value(1000.0)}, {"BETRAG", Value(1955.83)}});
             const auto entry = [&](int days, double in, double out) {
                 addIndexed("KBBUCH", "xkbbuch",
                            {{"DATUM", Value(addDays(today, days))}, {"EINNEU", Value(in)}, {"AUSGEU", Value(out)}});
             };
             entry(-95, 50, 0);
             entry(-93, 0, 20);
             entry(-10, 5, 0);
         },
         [&] {
             answerDeletion();
             EUROV();
             LOEBUCH();
         },
         [&] {
             answerDeletion();
             EUROV();
             LOEBUCH();
         },
         [this] {
             // The balance as the tables give it: the newest day-end and the entries after its day.
             auto ends = openTable("kbbetrag", table::OpenMode::Shared);
             auto entries = openTable("kbbuch", table::OpenMode::Shared);
             // Opened through its date index: an index a kill left out of step is refused here.
             entries->addIndex(table::resolveTableName("C:\\XOTR\\xkbbuch", ".ntx"));
             entries->setOrder(0);
             Date newest;
             double sum = 0;
             int blank = 0, dayEnds = 0, live = 0;
             for (std::uint32_t r = 1; r <= ends->lastRec(); ++r) {
                 ends->goTo(r);
                 if (ends->deleted()) continue;
                 ++dayEnds;
                 const Value d = ends->get("DATUM");
                 if (!d.isDate() || d.date().empty()) {
                     ++blank;
                     continue;
                 }
                 if (newest < d.date()) {
                     newest = d.date();
                     sum = ends->get("BETRAGEU").numOr(0);
                 }
             }
             for (std::uint32_t r = 1; r <= entries->lastRec(); ++r) {
                 entries->goTo(r);
                 if (entries->deleted()) continue;
                 ++live;
                 if (newest < entries->get("DATUM").date()) sum += entries->get("EINNEU").numOr(0) - entries->get("AUSGEU").numOr(0);
             }
             return "Einträge " + std::to_string(live) + " Tagesabschlüsse " + std::to_string(dayEnds) + " leer " +
                    std::to_string(blank) + " Stand " + str(sum, 10, 2) + " Index " + entries->verifyIndexes();
         },
         "Einträge 1 Tagesabschlüsse 3 leer 0 Stand " + str(balance, 10, 2) + " Index "});
    // The year start: the yearly figures of two articles zeroed, the older receipts thinned out
    // (article 1000 with stock 4 keeps its newest receipt of 4, the older 3 goes; 1001 keeps its
    // one receipt cut to its stock 2), and its mark.
    walks.push_back(
        {"jahresbeginn",
         [this] {
             for (const auto& [number, stock] : {std::pair{"1000  ", 4.0}, std::pair{"1001  ", 2.0}})
                 addValues("ART", {{"ART_LEI", Value(number)}, {"BESTAND", Value(stock)}, {"UMSATZ", Value(100.0)},
                                   {"UMSATZEU", Value(51.13)}, {"MGJAHR", Value(7)}});
             addValues("LZU", {{"ART_LEI", Value("1000  ")}, {"DATUM", Value(makeDate(2025, 1, 1))}, {"ANZ", Value(3)}});
             addValues("LZU", {{"ART_LEI", Value("1000  ")}, {"DATUM", Value(makeDate(2025, 1, 2))}, {"ANZ", Value(4)}});
             addValues("LZU", {{"ART_LEI", Value("1001  ")}, {"DATUM", Value(makeDate(2025, 1, 2))}, {"ANZ", Value(5)}});
             reindex("art");
             reindex("lzu");
         },
         [] {
             type("jj\r");
             ERLZU();
         },
         [] {
             type("jj\r");
             ERLZU();
         },
         [this] {
             std::string s = "Artikel";
             {
                 auto art = openTable("art", table::OpenMode::Shared);
                 for (std::uint32_t r = 1; r <= art->lastRec(); ++r) {
                     art->goTo(r);
                     s += " " + std::to_string(int(art->get("MGJAHR").numOr(-1))) + "/" +
                          std::to_string(int(art->get("UMSATZ").numOr(-1)));
                 }
             }
             s += " | Zugänge";
             auto lzu = openTable("lzu", table::OpenMode::Shared);
             for (std::uint32_t r = 1; r <= lzu->lastRec(); ++r) {
                 lzu->goTo(r);
                 if (!lzu->deleted()) s += " " + std::to_string(int(lzu->get("ANZ").numOr(0)));
             }
             return s + " | Marke " + (os::exists("C:\\XOTR\\" + std::string(kYearStartMark)) ? "da" : "fehlt");
         },
         "Artikel 0/0 0/0 | Zugänge 4 2 | Marke da"});

    // The appointments: the deletion of the unmarked ones before today (two of three, a marked one
    // stays) with its pack, and the carrying of the marked ones of this year into the next (two).
    const auto appointments = [this, today] {
        auto t = openTable("term");
        t->zap();
        t->close();
        reindex("term");
        const auto entry = [&](Date d, const char* tx, const char* mark) {
            addIndexed("TERM", "xterm", {{"DATUM", Value(d)}, {"TX", Value(tx)}, {"BERATER", Value("1")}, {"KENNZ", Value(mark)}});
        };
        entry(addDays(today, -20), "Alt eins", " ");
        entry(addDays(today, -10), "Markiert", "ü");
        entry(addDays(today, -5), "Alt zwei", " ");
        entry(addDays(today, 3), "Später", "ü");
    };
    // The live appointments by day and text, through their date index (refused when out of step).
    const auto appointmentsSeen = [this] {
        auto t = openTable("term", table::OpenMode::Shared);
        t->addIndex(table::resolveTableName("C:\\XOTR\\xterm", ".ntx"));
        std::string s;
        for (t->goTop(); !t->eof(); t->skip())
            if (!t->deleted()) s += dtoc(t->get("DATUM").date()) + " " + rTrim(t->get("TX").str()) + " | ";
        return s + "Index " + t->verifyIndexes();
    };
    walks.push_back({"termine_loeschen", appointments,
                     [] {
                         type("\r\rjj\r");
                         EUROV();
                         LOETERM();
                     },
                     [] {
                         type("\r\rjj\r");
                         EUROV();
                         LOETERM();
                     },
                     appointmentsSeen,
                     dtoc(addDays(today, -10)) + " Markiert | " + dtoc(addDays(today, 3)) + " Später | Index "});
    const std::string thisYear = std::to_string(year(today)), nextYear = std::to_string(year(today) + 1);
    const auto carried = [&](int days) {
        // 29 February becomes 28 February in a year without it.
        const Date d = addDays(today, days);
        return makeDate(year(d) + 1, month(d), month(d) == 2 && day(d) == 29 ? 28 : day(d));
    };
    walks.push_back({"termine_uebertragen", appointments,
                     [thisYear, nextYear] {
                         type(thisYear + nextYear + "j\r");
                         EUROV();
                         UEBTERM();
                     },
                     [thisYear, nextYear] {
                         type(thisYear + nextYear + "j\r");
                         EUROV();
                         UEBTERM();
                     },
                     appointmentsSeen, ""});
    {
        // The carried ones beside the four, in the order of the date index.
        std::vector<std::pair<Date, std::string>> all = {{addDays(today, -20), "Alt eins"}, {addDays(today, -10), "Markiert"},
                                                         {addDays(today, -5), "Alt zwei"}, {addDays(today, 3), "Später"}};
        for (const auto& [days, tx] : {std::pair{-10, "Markiert"}, std::pair{3, "Später"}})
            if (year(addDays(today, days)) == year(today)) all.push_back({carried(days), tx});
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [d, tx] : all) walks.back().want += dtoc(d) + " " + tx + " | ";
        walks.back().want += "Index ";
    }

    // A save holding the letters' T-file an older version left without a field of the table: the
    // T-file is given the table's layout before anything is written into it (the save's hold, let
    // go again), and the next save's hold finishes what a kill left.
    const table::Structure letters = data::tableStructure("vv");
    const auto holdLetters = [letters] {
        // At the head office.
        settings().cSystem.set("1");
        exchange::TrackedSave save("vv", letters);
        // Let go again as the save ends.
        ASSERT_TRUE(save.hold(7, [] { return false; }));
    };
    walks.push_back(
        {"tdatei_halten",
         [this, letters] {
             table::Structure older = exchange::transferStructureOf(letters);
             std::erase_if(older, [](const table::FieldDef& f) { return f.name == "EINSCHR"; });
             table::Table::create(tableFile("tvv"), older);
             appendRows("tvv", {{{"AUFTRNR", Value(7.0)}, {"BB", Value("1")}, {"TTUSER", Value("1")}},
                                {{"AUFTRNR", Value(7.0)}, {"BB", Value("1")}, {"ANL5", Value("Kiel")}, {"TTUSER", Value("1")}},
                                {{"AUFTRNR", Value(7.0)}, {"BB", Value("1")}, {"ANL5", Value("Kiel")}, {"TTUSER", Value("1")}}});
         },
         holdLetters, holdLetters,
         [this] {
             auto tf = openTable("tvv", table::OpenMode::Shared);
             std::string s = "Felder " + std::to_string(tf->fieldCount()) + " (" + std::to_string(tf->lastRec()) + ") |";
             for (std::uint32_t r = 1; r <= tf->lastRec(); ++r) {
                 tf->goTo(r);
                 s += " " + rTrim(tf->get("ANL5").strOr()) + "/" + rTrim(tf->get("TTUSER").strOr());
             }
             auto stamps = openTable("stempel", table::OpenMode::Shared);
             stamps->addIndex(table::resolveTableName("C:\\XOTR\\xstempel", ".ntx"));
             return s + " | Stempel " + std::to_string(stamps->lastRec()) + " Index " + stamps->verifyIndexes();
         },
         "Felder " + std::to_string(letters.size() + data::trackingFields().size()) +
             " (3) | /1 Kiel/1 Kiel/1 | Stempel 0 Index "});
    // The numbering of the receipts from a day on: four entries, the second deleted (the pack
    // takes it out first), numbered from 100 on from 20 days back, in the order of their days.
    walks.push_back(
        {"belegnummern",
         [this, today] {
             auto t = openTable("kbbuch");
             t->addIndex(table::resolveTableName("C:\\XOTR\\xkbbuch", ".ntx"));
             t->zap();
             t->close();
             const auto entry = [&](int days, double in) {
                 addIndexed("KBBUCH", "xkbbuch", {{"DATUM", Value(addDays(today, days))}, {"EINNEU", Value(in)}});
             };
             entry(-5, 1);
             entry(-30, 2);
             entry(-40, 3);
             entry(-10, 4);
             auto k = openTable("kbbuch");
             k->goTo(3);
             k->deleteRecord();
             k->close();
         },
         [today] {
             type(dtoc(addDays(today, -20)) + "100\rj\r");
             EUROV();
             BELEGNR();
         },
         [today] {
             type(dtoc(addDays(today, -20)) + "100\rj\r");
             EUROV();
             BELEGNR();
         },
         [this] {
             auto t = openTable("kbbuch", table::OpenMode::Shared);
             t->addIndex(table::resolveTableName("C:\\XOTR\\xkbbuch", ".ntx"));
             t->setOrder(0);
             std::string s = "Einträge";
             for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                 t->goTo(r);
                 s += " " + std::to_string(int(t->get("EINNEU").numOr(0))) + (t->deleted() ? "*" : "") + ":" +
                      std::to_string(int(t->get("BELEG").numOr(0)));
             }
             return s + " Index " + t->verifyIndexes() + " Reihenfolge " +
                    (os::exists("C:\\XOTR\\xkbbeleg.ntx") ? "da" : "weg");
         },
         // The entry 40 days back is packed out; the one 30 days back keeps no number (before the
         // day), the one 10 days back gets 100, the one 5 days back 101.
         "Einträge 1:101 2:0 4:100 Index  Reihenfolge weg"});

    walkEach(walks);
}


// The transfer of a pre-need contract into a case (VUEBER) through the same walk: the copies, the
// stock, the new case's send to the other offices and the contract's deletion mark with its send
// end as never begun or whole (the T-files, change logs and stamps included).
TEST_F(HeldAloneKillTest, ContractTransferKilledAtItsStepsEndsNotBegunOrWhole) {
    std::vector<Walked> walks;
    // The transfer of contract 700001 (one letter, two lines, one of them taking a piece of the
    // article in stock 10) into a case under the number 4800.
    walks.push_back(
        {"vorvertrag_uebertragen",
         [this] {
             appendRows("art", {{{"ART_LEI", Value("100001")}, {"BESTAND", Value(10.0)}, {"MGJAHR", Value(3.0)}}});
             appendRows("vbest", {{{"AUFTRNR", Value(700001.0)}, {"NAME", Value("Vogel")}, {"ANSP_NAME", Value("Fink")}},
                                  {{"AUFTRNR", Value(700002.0)}, {"NAME", Value("Andere")}}});
             appendRows("vvv", {{{"AUFTRNR", Value(700001.0)}, {"BB", Value("1")}}});
             appendRows("vauftr", {{{"AUFTRNR", Value(700001.0)}, {"ZEILE", Value("1")}, {"KENNZ", Value("1")},
                                    {"ZUGR_Z_ST", Value("100001")}, {"BETRAG", Value(10.0)}, {"BETRAGEU", Value(5.0)}},
                                   {{"AUFTRNR", Value(700001.0)}, {"ZEILE", Value("2")}, {"KENNZ", Value(" ")},
                                    {"ZUGR_Z_ST", Value("100001")}, {"BETRAG", Value(20.0)}, {"BETRAGEU", Value(10.0)}}});
             for (const char* t : {"art", "vbest", "vvv", "vauftr"}) reindex(t);
         },
         [] {
             type("700001004800j");
             EUROV();
             VUEBER();
         },
         [this] {
             // Done again: a contract still there is moved; one moved already is no longer there
             // ("Vorvertrag nicht vorhanden", ENTER), and the user leaves with "!".
             const std::vector<long> contracts = live("vbest");
             const bool there = std::find(contracts.begin(), contracts.end(), 700001L) != contracts.end();
             type(there ? "700001004800j" : "700001004800\r!\r\r");
             EUROV();
             VUEBER();
         },
         [this] {
             std::string s = "Fälle " + joined(live("best")) + "| Briefe " + joined(live("vv")) + "| Zeilen " +
                             joined(live("auftr")) + "| Verträge " + joined(live("vbest")) + "| " +
                             joined(live("vvv")) + "| " + joined(live("vauftr")) + "| Bestand ";
             auto art = openTable("art", table::OpenMode::Shared);
             art->goTo(1);
             s += str(art->get("BESTAND").numOr(-1), 6, 2) + " Menge " + str(art->get("MGJAHR").numOr(-1), 6, 2);
             art.reset();
             // Every index of the tables the transfer writes finds each record as it stands.
             const std::pair<const char*, std::vector<const char*>> indexed[] = {
                 {"best", {"xauftrnr", "xname", "xnamevor", "xanspnam", "xstrasse"}}, {"vv", {"xvvauf"}},
                 {"auftr", {"xaufauf"}}, {"art", {"xart_lei"}}, {"vbest", {"xvauftrn"}}, {"vvv", {"xvvvauf"}},
                 {"vauftr", {"xvaufauf"}}};
             for (const auto& [name, indexes] : indexed) {
                 auto t = openTable(name, table::OpenMode::Shared);
                 for (const char* x : indexes)
                     if (os::exists("C:\\XOTR\\" + std::string(x) + ".ntx"))
                         t->addIndex(table::resolveTableName("C:\\XOTR\\" + std::string(x), ".ntx"));
                 s += " " + t->verifyIndexes();
             }
             return s;
         },
         "Fälle 4800 | Briefe 4800 | Zeilen 4800 4800 | Verträge 700002 | | | Bestand   9.00 Menge   4.00       ",
         [](const std::string& n) { return upper(n).size() > 4 && upper(n).substr(upper(n).size() - 4) == ".NTX"; }});
    walkEach(walks);
}

}  // namespace
}  // namespace qvrx
