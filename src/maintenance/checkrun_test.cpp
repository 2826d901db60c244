#include "maintenance/checkrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tuple>

#include "data/schema.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/compare.h"
#include "platform/os/drives.h"
#include "data/catalogue.h"
#include "data/firm.h"
#include "data/officetowns.h"
#include "data/opener.h"
#include "data/packing.h"
#include "exchange/deletions.h"
#include "exchange/merge.h"
#include "exchange/sectionhistory.h"
#include "exchange/stamps.h"
#include "exchange/tfiles.h"
#include "maintenance/common.h"
#include "state/settings.h"
#include "maintenance/checkrun_testhelper.h"
#include "maintenance/maintenance_testhelper.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/dates.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/table/faults.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "platform/table/table_testutil.h"

namespace qvrx {
namespace {

using testing::checkIndex;
using V = Value;


TEST_F(CheckRunTest, MainRunOnAPopulatedInstallation) {
    // Leftover work copies of the editors, and a file that is none.
    for (const char* f : {"Auf3000007.dbf", "AUF5 12345.DBF", "ver2x.dbf", "Se8123.dbf", "se8123.ntx", "Se8x.dbt", "Se8ohne", "other.dbf"})
        std::ofstream(xotr() / f) << "x";

    INEUX(false);

    EXPECT_TRUE(messages.empty());
    // Remote deletions and the deleted record are gone; a case with only one "#" name is no
    // deletion: it stays, the mark taken off.
    EXPECT_EQ(names("best"), (std::vector<std::string>{"Zweig", "Bleibt", "Adler", "Zweig"}));
    {
        auto t = open("best", table::OpenMode::Shared);
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            EXPECT_EQ(t->get("STERN").str(), " ") << r;
        }
    }
    EXPECT_EQ(count("vv"), 2u);
    EXPECT_EQ(names("vbest"), (std::vector<std::string>{"Vorsorge"}));
    EXPECT_EQ(count("vvv"), 1u);    // the letters of a removed contract are not removed
    EXPECT_EQ(count("serie"), 3u);  // indexed, never packed
    // The slot table holds one blank record.
    {
        auto t = open("arb", table::OpenMode::Shared);
        ASSERT_EQ(t->lastRec(), 1u);
        t->goTo(1);
        for (int i = 1; i <= t->fieldCount(); ++i) EXPECT_TRUE(isEmpty(t->get(i))) << t->field(i).name;
    }
    // Every index file of the catalogue, walked and compared with a sorted scan.
    for (const auto& ix : data::catalogueIndexes()) {
        SCOPED_TRACE(ix.file);
        EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\" + ix.table, ".dbf"),
                             table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), ix.key, ix.descending),
                  "");
    }
    // Work files erased, others kept.
    for (const char* f : {"Auf3000007.dbf", "AUF5 12345.DBF", "ver2x.dbf", "Se8123.dbf", "se8123.ntx", "Se8x.dbt", "Se8ohne"})
        EXPECT_FALSE(std::filesystem::exists(xotr() / f)) << f;
    EXPECT_TRUE(std::filesystem::exists(xotr() / "other.dbf"));
    // Settings restored, nothing left open, screen cleared.
    EXPECT_FALSE(table::sets::exclusiveDefault());
    EXPECT_FALSE(table::areas().used());
    EXPECT_EQ(term::console().screen().rowText(15).find("Bitte"), std::string::npos);
}

TEST_F(CheckRunTest, SameResultWhileDeletedRecordsAreHidden) {
    // From a menu the run works with deleted records hidden, as the start-up leaves them.
    table::sets::setDeletedHidden(true);
    INEUX(false);
    table::sets::setDeletedHidden(false);
    EXPECT_EQ(names("best"), (std::vector<std::string>{"Zweig", "Bleibt", "Adler", "Zweig"}));
    EXPECT_EQ(names("vbest"), (std::vector<std::string>{"Vorsorge"}));
    EXPECT_EQ(count("vv"), 2u);
    EXPECT_EQ(count("arb"), 1u);
    for (const auto& ix : data::indexesOf("best"))
        EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\best", ".dbf"),
                             table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), ix.key, ix.descending),
                  "")
            << ix.file;
}

TEST_F(CheckRunTest, NameKeysOfTheCatalogue) {
    INEUX(false);
    auto t = open("best", table::OpenMode::Shared);
    auto first = [&](const char* index) {
        t->clearIndexes();
        t->addIndex(table::resolveTableName(std::string("C:\\XOTR\\") + index, ".ntx"));
        t->goTop();
        std::string s = t->get("NAME").str();
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(first("xname"), "Zweig");     // descending
    EXPECT_EQ(first("xnamevor"), "Adler");  // ascending (the run leaves no name marked alone)
    t->clearIndexes();
    t->addIndex(table::resolveTableName("C:\\XOTR\\xauftrnr", ".ntx"));
    EXPECT_TRUE(t->seek(V("     7")));
}

// An index file whose stored key calls a routine of the program is refused by the opener with the
// check-run message; the check run builds it anew from the catalogue, and it opens again.
TEST_F(CheckRunTest, IndexWithARefusedKeyIsBuiltAnewFromTheCatalogue) {
    static int programCalls = 0;
    routines::add("T_ZUMABHOLEN", [](Args&) {
        ++programCalls;
        return Value();
    });
    const std::string xname = "C:\\XOTR\\xname";
    {
        auto t = open("best");
        t->createIndex(table::resolveTableName(xname, ".ntx"),
                       table::Expr("Upper(name)+IIF(VALTYPE(T_ZUMABHOLEN())==\"U\",\"\",\"\")"), {.descending = true});
    }
    programCalls = 0;
    try {
        DBAUFMACHEN("best", std::string_view("xname"), std::string_view("S"));
        ADD_FAILURE() << "index with a refused key opened";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().description, "Indexdatei beschädigt: Schlüsselausdruck nicht zulässig - bitte Prüflauf starten");
    }
    table::areas().closeAll();
    INEUX(false);
    EXPECT_EQ(programCalls, 0);
    EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::resolveTableName(xname, ".ntx"),
                         "Upper(name)", true),
              "");
    DBAUFMACHEN("best", std::string_view("xname"), std::string_view("S"));
    EXPECT_EQ(table::areas().table(0)->orderKey(), "Upper(name)");
    EXPECT_EQ(programCalls, 0);
}

// A save of this office (system 4) stands in its change log, but the stamp store does not know it
// (the program was killed before the store was written, or the store is older than the save): the
// run enters the save's stamp for the field it changed and raises the office's last stamp.
TEST_F(CheckRunTest, OwnSavesMissingFromTheStampStoreAreEnteredFromTheChangeLogs) {
    settings().cSystem.set("4");
    const auto transfer = exchange::transferStructureOf(data::tableStructure("best"));
    const auto logPath = table::resolveTableName(openerPath("TTFL\\F12BEST"), ".dbf");
    std::filesystem::create_directories(logPath.parent_path());
    table::Table::create(logPath, exchange::changeLogStructureOf(transfer));
    {
        auto log = table::Table::open(logPath, table::OpenMode::Exclusive);
        for (const char* name : {"Alt", "Neu", "Neu"}) {
            log->appendBlank();
            log->put("AUFTRNR", V(123456.0));
            log->put("NAME", V(name));
            log->put("VORNAME", V("Anna"));
            log->put("TTDATUM", V(makeDate(2025, 3, 3)));
            log->put("TTZEIT", V("10:00:10"));
            log->put("TTUSER", V("4"));
            log->put("USERNAME", V("Berg"));
        }
        log->close();
    }
    INEUX(false);
    auto store = exchange::StampStore::open(openerPath(""));
    ASSERT_TRUE(store);
    const exchange::Stamp name = store->seen("best", "0123456", "NAME", 4);
    EXPECT_EQ(name.date + " " + name.time + " " + name.user, "20250303 10:00:10 Berg");
    EXPECT_TRUE(store->seen("best", "0123456", "VORNAME", 4).empty());
    EXPECT_EQ(store->seen("*", "", "", 4).time, "10:00:10");
}

// Cases and contracts that an older version left with one name marked: the run takes the mark off
// (neither is removed), records each repair for the other offices while tracking is on, and lists
// it on the conflict screen; cases and contracts with both names marked are removed as before.
TEST_F(CheckRunTest, ACaseOrContractWithOneNameMarkedStaysWithTheMarkTakenOff) {
    for (const bool tracking : {false, true}) {
        SCOPED_TRACE(tracking ? "mit Abgleich" : "ohne Abgleich");
        TearDown();
        SetUp();
        settings().cSystem.set("4");
        settings().nTracking.set(tracking ? 1 : 0);
        add("vbest", {{{"AUFTRNR", V(900003.0)}, {"NAME", V("Vogt")}, {"ANSP_NAME", V("#Kern")}}});
        INEUX(false);
        settings().nTracking.release();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(names("best"), (std::vector<std::string>{"Zweig", "Bleibt", "Adler", "Zweig"}));
        EXPECT_EQ(names("vbest"), (std::vector<std::string>{"Vorsorge", "Vogt"}));
        {
            auto t = open("vbest", table::OpenMode::Shared);
            t->goTo(2);
            EXPECT_EQ(rTrim(t->get("ANSP_NAME").str()), "Kern");
        }
        // What the other offices get: one change of the name, the mark taken off.
        for (const auto& [file, key, field, was, now] :
             {std::tuple{"tbest", 12.0, "NAME", "#Bleibt", "Bleibt"}, std::tuple{"tvbest", 900003.0, "ANSP_NAME", "#Kern", "Kern"}}) {
            SCOPED_TRACE(file);
            const auto path = table::resolveTableName(openerPath(file), ".dbf");
            auto t = table::Table::open(path, table::OpenMode::Shared);
            ASSERT_TRUE(t);
            if (!tracking) {
                EXPECT_EQ(t->lastRec(), 0u);
                continue;
            }
            ASSERT_EQ(t->lastRec(), 3u);
            t->goTo(1);
            EXPECT_EQ(t->get("AUFTRNR").numOr(0), key);
            EXPECT_EQ(rTrim(t->get(field).str()), was);
            t->goTo(2);
            EXPECT_EQ(rTrim(t->get(field).str()), now);
            EXPECT_EQ(rTrim(t->get("TTUSER").str()), "4");
        }
        // The conflict screen's log names both repairs.
        const std::string log = os::readTextFile(openerPath("TTFL\\KONFLIKTE.TXT"), cp::CodePage::Cp1252).value_or("");
        EXPECT_NE(log.find("best;0000012;Löschung;Fall bleibt;4;"), std::string::npos) << log;
        EXPECT_NE(log.find("nur ein Name markiert: #Bleibt"), std::string::npos) << log;
        EXPECT_NE(log.find("vbest;0900003;Löschung;Fall bleibt;4;"), std::string::npos) << log;
        EXPECT_NE(log.find("nur ein Name markiert: #Kern"), std::string::npos) << log;
    }
}

// Records marked for deletion (both names of a case or contract, a letter's "#"), and a case this
// office deleted in the table, each with the deletion's stamp in the exchange's stamp store: the
// run keeps those whose deletion may still give way to an edit made elsewhere (younger than the
// line merge's horizon; a letter marked with its case's deletion follows the case), as they are,
// and removes the others: older ones, a renumbered number, a mark without a stamp. Run again a
// month later, it removes the rest.
TEST_F(CheckRunTest, AMarkedRecordStaysWhileItsDeletionMayStillGiveWay) {
    const Date day = makeDate(2025, 3, 3);
    clock::setFake(day, 10 * 3600 * 100);
    struct RealClockAtTheEnd {
        ~RealClockAtTheEnd() { clock::useRealClock(); }
    } realClock;
    auto stamp = [&](int daysAgo) { return exchange::Stamp{dtos(addDays(day, -daysAgo)), "09:00:00", 3, "B"}; };
    const int young = exchange::SectionHistory::kHorizonDays - 1, old = exchange::SectionHistory::kHorizonDays;
    add("best", {
                    {{"AUFTRNR", V(300001.0)}, {"NAME", V("#Jung")}, {"ANSP_NAME", V("#A")}},
                    {{"AUFTRNR", V(300002.0)}, {"NAME", V("#Alt")}, {"ANSP_NAME", V("#A")}},
                    {{"AUFTRNR", V(300003.0)}, {"NAME", V("#Ohne")}, {"ANSP_NAME", V("#A")}},
                    {{"AUFTRNR", V(300004.0)}, {"NAME", V("#Umnummeriert")}, {"ANSP_NAME", V("#A")}},
                    {{"AUFTRNR", V(300005.0)}, {"NAME", V("#Hier")}, {"ANSP_NAME", V("#A")}, {"*", V()}},
                });
    add("vbest", {{{"AUFTRNR", V(900010.0)}, {"NAME", V("#Vorsorge")}, {"ANSP_NAME", V("#A")}}});
    add("vv", {
                  {{"AUFTRNR", V(300001.0)}, {"KENNZAB", V("#")}, {"BB", V("01")}},
                  {{"AUFTRNR", V(300002.0)}, {"KENNZAB", V("#")}, {"BB", V("01")}},
                  {{"AUFTRNR", V(300006.0)}, {"KENNZAB", V("#")}, {"BB", V("01")}},
                  {{"AUFTRNR", V(300007.0)}, {"KENNZAB", V("#")}, {"BB", V("01")}},
              });
    {
        auto store = exchange::StampStore::open(openerPath(""));
        ASSERT_TRUE(store);
        const std::string deleted(exchange::kDeletionField);
        store->note("best", "0300001", deleted, stamp(young));
        store->note("best", "0300002", deleted, stamp(old));
        store->note("best", "0300004", deleted, stamp(0));
        exchange::Stamp renumbered = stamp(0);
        renumbered.user = "0400004";
        store->note("best", "0300004", std::string(exchange::kRenumberedField), renumbered);
        store->note("best", "0300005", deleted, stamp(0));
        store->note("vbest", "0900010", deleted, stamp(0));
        // The letters of the first two cases marked with their cases' deletions; one letter marked
        // on its own lately, one long ago.
        store->note("vv", "0300001/01", deleted, stamp(young));
        store->note("vv", "0300002/01", deleted, stamp(old));
        store->note("vv", "0300006/01", deleted, stamp(0));
        store->note("vv", "0300007/01", deleted, stamp(old));
        store->write();
    }
    // The records of this test by number, "*" after one deleted in the table.
    auto held = [&](const std::string& table) {
        auto t = open(table, table::OpenMode::Shared);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            const double order = t->get("AUFTRNR").numOr(0);
            if ((order >= 300000 && order < 400000) || order == 900010) out.push_back(allTrim(str(order, 7, 0)) + (t->deleted() ? "*" : ""));
        }
        return out;
    };
    INEUX(false);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(held("best"), (std::vector<std::string>{"300001", "300005*"}));
    EXPECT_EQ(held("vbest"), (std::vector<std::string>{"900010"}));
    EXPECT_EQ(held("vv"), (std::vector<std::string>{"300001", "300006"}));
    // A month later every deletion is past giving way.
    clock::setFake(addDays(day, exchange::SectionHistory::kHorizonDays + 1), 10 * 3600 * 100);
    INEUX(false);
    EXPECT_EQ(held("best"), std::vector<std::string>{});
    EXPECT_EQ(held("vbest"), std::vector<std::string>{});
    EXPECT_EQ(held("vv"), std::vector<std::string>{});
}

TEST_F(CheckRunTest, SecondRunChangesNoRecords) {
    INEUX(false);
    const auto before = names("best");
    add("arb", {{{"TEXT11", V("Rechner-9")}}});
    INEUX(false);
    EXPECT_EQ(names("best"), before);
    EXPECT_EQ(count("arb"), 1u);
}

// Index files that the engine refuses at open (behind their table after a killed writer or
// appends without them; a key that no longer fits the table) are built anew by the run.
TEST_F(CheckRunTest, RefusedIndexesAreBuiltAnew) {
    INEUX(false);
    add("best", {{{"AUFTRNR", V(16.0)}, {"NAME", V("Neu")}}});  // without its index files
    // which a writer killed inside a change left behind
    for (const char* ix : {"xauftrnr", "xname"})
        table::testing::markIndexUnknown(table::resolveTableName(std::string("C:\\XOTR\\") + ix, ".ntx"));
    {
        // the order-number key as a wider field would give it
        auto t = open("vv");
        t->createIndex(table::resolveTableName("C:\\XOTR\\xvvauf", ".ntx"),
                       table::Expr("str(auftrnr,6,0) + StrZero(Val(bb),2,0)", [] { return V(std::string(10, '0')); }));
    }
    auto refused = [](const char* dat, const char* ind) {
        try {
            DBAUFMACHEN(dat, std::string_view(ind), std::string_view("S"));
        } catch (const RuntimeError& e) {
            table::areas().close();
            return e.info().description.find("bitte Prüflauf starten") != std::string::npos;
        }
        table::areas().close();
        return false;
    };
    EXPECT_TRUE(refused("best", "xauftrnr"));
    EXPECT_TRUE(refused("best", "xname"));
    EXPECT_TRUE(refused("vv", "xvvauf"));

    INEUX(false);
    EXPECT_FALSE(refused("best", "xname"));
    EXPECT_FALSE(refused("vv", "xvvauf"));
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    EXPECT_TRUE(maintenance::selectedTable("TEST").seek(V("    16")));
    for (const char* ix : {"xauftrnr", "xvvauf"}) {
        const auto* def = data::findIndex(ix);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\" + def->table, ".dbf"),
                             table::resolveTableName(std::string("C:\\XOTR\\") + ix, ".ntx"), def->key, def->descending),
                  "")
            << ix;
    }
}

TEST_F(CheckRunTest, RefusedWhileAnotherWorkstationHoldsTheSlotTable) {
    auto other = open("arb", table::OpenMode::Shared);  // as the standard tables of another workstation
    for (std::optional<bool> ask : {std::optional<bool>(false), std::optional<bool>(true), std::optional<bool>()}) {
        messages.clear();
        INEUX(ask);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Prüflauf wird abgebrochen, da noch weitere Benutzer das Programm ausführen!");
    }
    other.reset();
    EXPECT_EQ(count("best"), 6u);
    EXPECT_EQ(count("arb"), 3u);
}

TEST_F(CheckRunTest, AnswersOtherThanSmallJChangeNothing) {
    for (const char* key : {"n", "a", " ", "b", "J", "A"}) {
        SCOPED_TRACE(key);
        term::input().clear();
        term::input().postText(key);
        term::input().postText("\r");
        INEUX();
        EXPECT_EQ(count("best"), 6u);
        EXPECT_EQ(count("arb"), 3u);
        EXPECT_FALSE(std::filesystem::exists(xotr() / "bis2005"));
        EXPECT_TRUE(messages.empty());
    }
    term::input().clear();
    term::input().postText("j");
    INEUX(true);
    EXPECT_EQ(count("best"), 4u);
}

TEST_F(CheckRunTest, QuestionScreen) {
    // No key queued: the read runs out of script while the grid shows the warning and question.
    EXPECT_THROW(INEUX(), term::ScriptExhausted);
    const auto& s = term::console().screen();
    EXPECT_EQ(s.text(5, 5, 51), "Achtung, alle Index-Bereiche werden neu gesetzt !!!");
    EXPECT_EQ(s.text(7, 5, 50), "Während dieser Zeit darf nicht in der Bestattungs-");
    EXPECT_EQ(s.text(8, 5, 29), "Verwaltung gearbeitet werden.");
    EXPECT_EQ(s.text(10, 5, 26), "Programm starten ? (j/n/a)");
    EXPECT_EQ(term::console().row(), 10);
    EXPECT_EQ(term::console().col(), 32);  // the entry field, one column after the question
    for (int r : {0, 1, 2, 3, 4, 6, 9, 11, 15, 24}) EXPECT_EQ(s.rowText(r).find_first_not_of(' '), std::string::npos) << r;
    term::console().clearGets();
}

TEST_F(CheckRunTest, WorkingScreenIsTheOnlyTextOnTheGrid) {
    // A damaged dunning table (memo file lost) makes the run show a box: the grid then shows
    // what the main run drew.
    add("mahnung", {{{"AUFTRNR", V(7.0)}}});
    std::filesystem::remove(xotr() / "MAHNUNG.DBT");
    for (auto& e : std::filesystem::directory_iterator(xotr()))
        if (e.path().filename().string() == "mahnung.dbt" || e.path().filename().string() == "Mahnung.DBT")
            std::filesystem::remove(e.path());
    INEUX(false);
    ASSERT_EQ(screenAtMessage.size(), 25u);
    for (int r = 0; r < 25; ++r) {
        const std::string& row = screenAtMessage[r];
        if (r == 15)
            EXPECT_EQ(row.substr(0, 5 + 37), "     Bitte warten ..... ich arbeite ......");
        else
            EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << r << ": " << row;
    }
}

TEST_F(CheckRunTest, MissingTablesAreCreatedDamagedOnesKept) {
    for (auto& e : std::filesystem::directory_iterator(xotr())) {
        const std::string n = os::foldNameCase(e.path().filename().string());
        if (n.rfind("mahnung.", 0) == 0 || n.rfind("ak_f_log.", 0) == 0 || n.rfind("versmail.", 0) == 0 ||
            n == "xmahnung.ntx" || n == "briefort.dbf")
            std::filesystem::remove(e.path());
    }
    INEUX(false);
    EXPECT_TRUE(messages.empty());
    // The letter places of the offices come back with the rows of a new installation.
    EXPECT_EQ(data::readOfficeTowns("C:\\XOTR\\").size(), data::defaultOfficeTowns().size());
    EXPECT_TRUE(data::officeTownTableExists("C:\\XOTR\\"));
    for (const auto& c : data::createdTables()) {
        SCOPED_TRACE(c.name);
        auto t = open(c.name, table::OpenMode::Shared);
        ASSERT_EQ(t->fieldCount(), int(c.fields.size()));
        for (int i = 0; i < t->fieldCount(); ++i) EXPECT_EQ(t->field(i + 1).name, c.fields[i].name);
        EXPECT_EQ(t->lastRec(), 0u);
    }
    EXPECT_TRUE(os::exists("C:\\XOTR\\xMahnung.ntx"));

    // Now the error log loses its memo file: its records stay, the user is told.
    add("AK_F_LOG", {{{"ZEIT", V("10:00:00")}}});
    for (auto& e : std::filesystem::directory_iterator(xotr()))
        if (os::foldNameCase(e.path().filename().string()) == "ak_f_log.dbt") std::filesystem::remove(e.path());
    INEUX(false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("AK_F_LOG.DBT"), std::string::npos);
    EXPECT_FALSE(os::exists("C:\\XOTR\\AK_F_LOG.DBT"));
    // The table file still holds its record.
    std::ifstream in(table::resolveTableName("C:\\XOTR\\AK_F_LOG", ".dbf"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find("10:00:00"), std::string::npos);
}

TEST_F(CheckRunTest, TextTableWidenedOnceWithItsDefaults) {
    maintenance::setPaymentAccount({"Beispiel GmbH", "123456", "Sparkasse", "10050000"});
    // An older text table without the payment texts, with one record.
    table::Structure old;
    {
        auto t = open("qvrtexte", table::OpenMode::Shared);
        for (const auto& f : t->structure())
            if (f.name.rfind("ZATXT", 0) != 0 && f.name.rfind("ZBTXT", 0) != 0) old.push_back(f);
    }
    for (auto& e : std::filesystem::directory_iterator(xotr()))
        if (os::foldNameCase(e.path().filename().string()).rfind("qvrtexte.", 0) == 0) std::filesystem::remove(e.path());
    create("qvrtexte", old);
    add("qvrtexte", {{{old[0].name, V("eigener Text")}}});

    INEUX(false);
    {
        auto t = open("qvrtexte", table::OpenMode::Shared);
        ASSERT_EQ(t->lastRec(), 1u);
        t->goTo(1);
        EXPECT_EQ(t->get(old[0].name).str().substr(0, 12), "eigener Text");
        EXPECT_EQ(t->fieldCount(), int(old.size()) + 11);
        for (const auto& d : data::addedTextDefaults("Beispiel GmbH", "123456", "Sparkasse", "10050000")) {
            std::string v = t->get(d.field).str();
            v.erase(v.find_last_not_of(' ') + 1);
            EXPECT_EQ(v, d.text) << d.field;
        }
        t->put("ZATXT1", V("geändert"));
    }
    INEUX(false);
    auto t = open("qvrtexte", table::OpenMode::Shared);
    t->goTo(1);
    EXPECT_EQ(t->get("ZATXT1").str().substr(0, 9), "geändert");
    EXPECT_EQ(t->fieldCount(), int(old.size()) + 11);
    maintenance::setPaymentAccount({});
}

TEST_F(CheckRunTest, AnOldSettingsTableGainsTheNewFieldsAndKeepsEveryValue) {
    // The workstation's settings table as it was before the form's look had fields of its own,
    // and so before the firm lines and the list of branch folders.
    std::vector<std::string> dropped{"BGFARBE", "FOKUSFARBE", "BFONT"};
    for (const auto& f : data::addedFirmFields()) dropped.push_back(f);
    dropped.push_back("PROGNAME");
    dropped.push_back("FILIALEN");
    dropped.push_back("SERVICETEL");
    const auto [old, values] = testing::rewriteSettingsTableWithout(dropped, {{"ZCODEWORT7", V("geheim7")}});

    INEUX(false);
    auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Shared);
    ASSERT_EQ(t->lastRec(), 1u);
    t->goTo(1);
    EXPECT_EQ(t->structure(), data::tableStructure("MWSTDAT"));
    for (std::size_t i = 0; i < old.size(); ++i) EXPECT_TRUE(valuesEqual(t->get(old[i].name), values[i])) << old[i].name;
    EXPECT_EQ(t->get("BFONT").str(), std::string(20, ' '));
}

TEST_F(CheckRunTest, AnOldSettingsTableGainsTheFirmLinesWithTheirDefaults) {
    // A settings table from before the firm lines (and the fields that came after them), with
    // the firm's own street in BESTSTR.
    const std::filesystem::path file = os::resolvePath("C:\\XOTR\\MWSTDAT.DBF");
    std::vector<std::string> dropped = data::addedFirmFields();
    dropped.push_back("PROGNAME");  // the edition name came after the firm lines
    dropped.push_back("FILIALEN");
    dropped.push_back("SERVICETEL");
    testing::rewriteSettingsTableWithout(dropped, {{"BESTSTR", V("Eigene Straße 1")}});

    INEUX(false);
    auto t = table::Table::open(file, table::OpenMode::Shared);
    t->goTo(1);
    EXPECT_EQ(t->structure(), data::tableStructure("MWSTDAT"));
    EXPECT_EQ(rTrim(t->get("BESTSTR").str()), "Eigene Straße 1");
    for (const auto& d : data::firmFieldDefaults())
        EXPECT_EQ(rTrim(t->get(d.field).str()), d.text) << d.field;
    t->close();
    // A second run leaves a changed line alone.
    {
        auto w = table::Table::open(file, table::OpenMode::Exclusive);
        w->goTo(1);
        w->put("BESTADR", V("Neue Adresse"));
        w->close();
    }
    INEUX(false);
    EXPECT_EQ(rTrim(data::firmText("BESTADR")), "Neue Adresse");
}

// A missing work table is made anew and a damaged one is named and left as it is; the run goes
// on with every other table, so the cases still open with their indexes afterwards (before, the run
// broke off after packing the cases and every later open of them asked for a check run).
TEST_F(CheckRunTest, AMissingTableIsMadeADamagedOneNamedAndTheOthersAreDone) {
    removeTableFiles(xotr(), "gesamt");
    const auto avv = table::resolveTableName("C:\\XOTR\\avv", ".dbf");
    std::filesystem::resize_file(avv, 20);  // a header cut short
    const std::string damaged = fileBytes(avv);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        messages.clear();
        INEUX(false);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(";avv ist beschädigt"), std::string::npos) << messages[0];
        EXPECT_EQ(messages[0].find("gesamt"), std::string::npos) << messages[0];
        EXPECT_EQ(fileBytes(avv), damaged);
        // The cases were packed and indexed as on any run.
        EXPECT_EQ(names("best"), (std::vector<std::string>{"Zweig", "Bleibt", "Adler", "Zweig"}));
        for (const auto& ix : data::catalogueIndexes()) {
            if (ix.table == "avv") continue;
            SCOPED_TRACE(ix.file);
            EXPECT_EQ(checkIndex(table::resolveTableName("C:\\XOTR\\" + ix.table, ".dbf"),
                                 table::resolveTableName("C:\\XOTR\\" + ix.file, ".ntx"), ix.key, ix.descending),
                      "");
        }
        // The work table is there again, empty, with its layout.
        auto t = open("gesamt", table::OpenMode::Shared);
        EXPECT_EQ(t->structure(), data::tableStructure("gesamt"));
        EXPECT_EQ(t->lastRec(), 0u);
    }
    // The cases open through the opener with their indexes, as the program opens them.
    table::areas().select(1);
    DBAUFMACHEN("best", std::string_view("xauftrnr"), std::string_view("S"));
    table::Table* best = table::areas().table(1);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->orderCount(), 1);
    EXPECT_TRUE(best->seek(Value(std::string("    14")), false));
    EXPECT_EQ(rTrim(best->get("NAME").str()), "Adler");
    table::areas().closeAll();
}

// A missing table of records (cases, letters, order lines, addresses, their pre-need and archive
// tables) is never made anew empty: the run names the missing file and stops before it changes
// anything (the cases keep the records it would delete and pack), also on the second try.
TEST_F(CheckRunTest, AMissingTableOfRecordsStopsTheRunBeforeItChangesAnything) {
    for (const char* name : {"auftr", "vers", "abest"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        removeTableFiles(xotr(), name);
        const std::vector<std::string> cases = names("best");
        const std::string arb = fileBytes(table::resolveTableName("C:\\XOTR\\arb", ".dbf"));
        for (int run = 0; run < 2; ++run) {
            messages.clear();
            INEUX(false);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("Datei C:\\XOTR\\" + std::string(name) + ".dbf"), std::string::npos) << messages[0];
            EXPECT_EQ(messages[0].find("Prüflauf wird nicht ausgeführt"), 4u) << messages[0];
            EXPECT_FALSE(std::filesystem::exists(table::resolveTableName("C:\\XOTR\\" + std::string(name), ".dbf")));
            EXPECT_EQ(names("best"), cases);
            EXPECT_EQ(fileBytes(table::resolveTableName("C:\\XOTR\\arb", ".dbf")), arb);
        }
    }
}

// A table made by an older version gets the fields the program's layout has gained since, from
// the layout itself; its records and their values stay, and a second run changes nothing.
TEST_F(CheckRunTest, AnOlderTableIsWidenedFromTheLayout) {
    const table::Structure& now = data::tableStructure("serie");
    ASSERT_GE(data::fieldIndex(now, "BEZF1"), 0);
    table::Structure old;
    for (const auto& f : now)
        if (f.name != "BEZF1") old.push_back(f);
    // A shorter text field than the layout's is widened too.
    const int textPos = data::fieldIndex(old, "B1");
    ASSERT_GE(textPos, 0);
    old[textPos].len -= 5;
    removeTableFiles(xotr(), "serie");
    create("serie", old);
    add("serie", {{{"ZEILE", V(4.0)}, {"B1", V("Sarg Eiche")}}});

    INEUX(false);
    EXPECT_TRUE(messages.empty()) << messages[0];
    {
        auto t = open("serie", table::OpenMode::Shared);
        EXPECT_EQ(t->structure().size(), now.size());
        for (const auto& f : now) {
            SCOPED_TRACE(f.name);
            const int pos = t->fieldPos(f.name);
            ASSERT_GT(pos, 0);
            EXPECT_EQ(t->field(pos), f);
        }
        ASSERT_EQ(t->lastRec(), 1u);
        t->goTo(1);
        EXPECT_EQ(rTrim(t->get("B1").str()), "Sarg Eiche");
        EXPECT_EQ(t->get("ZEILE").num(), 4.0);
    }
    const std::string after = fileBytes(table::resolveTableName("C:\\XOTR\\serie", ".dbf"));
    INEUX(false);
    EXPECT_EQ(fileBytes(table::resolveTableName("C:\\XOTR\\serie", ".dbf")), after);
}

}  // namespace
}  // namespace qvrx
