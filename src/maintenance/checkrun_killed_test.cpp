// The check run killed at the steps of a widening or a pack (through the kill harness: a sample of
// the steps, every one with QVRX_KILL_ALL=1), and what a widening of a version before this one left
// half way: the next start and check run keep every record, the tables come into the program's
// layout, and no record shows another one's note.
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

namespace qvrx {
namespace {

using V = Value;

// ---- a kill during the widening or the pack --------------------------------------------------

class KilledUpkeepTest : public CheckRunTest {
protected:
    // A child process runs `work` and is killed just before the engine's or the widening's
    // step number `step` (the kill harness). False when the work ended before it (every step was
    // passed); a work that failed instead is a failure of the test.
    bool killedAtStep(int step, const std::function<void()>& work) {
        const bool killed = table::killrun::killedBefore(step, table::killrun::Steps::Engine, guarded(step, work));
        EXPECT_FALSE(std::filesystem::exists(failedMark())) << "the work failed at step " << step;
        return killed;
    }
    // How many engine steps `work` makes from the data kept, run whole in a child; the data put
    // back after it.
    int stepsOfWork(const std::function<void()>& work) {
        const long n = table::killrun::stepsOf(table::killrun::Steps::Engine, guarded(0, work));
        EXPECT_FALSE(std::filesystem::exists(failedMark())) << "the work failed";
        putBack();
        return int(n);
    }
    // The steps a test kills at out of `total`: a sample (the seed printed), every step with
    // QVRX_KILL_ALL=1.
    static std::vector<int> stepsToKill(int total, const std::string& what) {
        return table::killrun::stepsToTry(total, std::max(2, total / 4), 2, what);
    }
    std::filesystem::path failedMark() const { return xotr().parent_path() / "FAILED"; }
    // `work` as the child runs it: alone with the data, a failure marked beside it.
    std::function<void()> guarded(int step, const std::function<void()>& work) {
        std::filesystem::remove(failedMark());
        return [this, step, work] {
            try {
                maintenance::ExclusiveOpening exclusive;
                work();
            } catch (...) {
                std::ofstream(failedMark()) << step;
                throw;
            }
        };
    }
    // The data directory kept aside and put back.
    void keep() {
        table::areas().closeAll();
        std::filesystem::remove_all(kept());
        std::filesystem::copy(xotr(), kept(), std::filesystem::copy_options::recursive);
    }
    void putBack() {
        table::areas().closeAll();
        std::filesystem::remove_all(xotr());
        std::filesystem::copy(kept(), xotr(), std::filesystem::copy_options::recursive);
        messages.clear();
    }
    std::filesystem::path kept() const { return xotr().parent_path() / "KEPT"; }

    // The records of a table as the user knows them, "*" after a deleted one.
    static const std::map<std::string, std::vector<const char*>>& shownFields() {
        static const std::map<std::string, std::vector<const char*>> fields = {
            {"best", {"AUFTRNR", "NAME", "NOTIZ"}}, {"vv", {"AUFTRNR", "BB", "KENNZAB"}},
            {"auftr", {"AUFTRNR", "RN", "ZEILE"}},   {"art", {"ART_LEI", "BEZF1"}},
            {"kbbuch", {"EINN", "TX"}}};
        return fields;
    }
    std::vector<std::string> shown(const std::string& table) {
        const auto& fields = shownFields();
        auto t = open(table, table::OpenMode::Shared);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            std::string line;
            for (const char* f : fields.at(table)) {
                const Value v = t->get(f);
                line += (v.isNumber() ? allTrim(str(v.num(), 7, 0)) : rTrim(v.strOr())) + "|";
            }
            out.push_back(line + (t->deleted() ? "*" : ""));
        }
        return out;
    }
    // Whether the table has every field of the program's layout as the layout defines it, and no other.
    bool inLayout(const std::string& table) {
        auto t = open(table, table::OpenMode::Shared);
        const table::Structure& want = data::tableStructure(table);
        if (t->structure().size() != want.size()) return false;
        for (const auto& f : want) {
            const int pos = t->fieldPos(f.name);
            if (pos == 0 || !(t->field(pos) == f)) return false;
        }
        return true;
    }
    // Makes `table` as an older version made it: without the last field of the layout that the
    // test does not read.
    void makeOlder(const std::string& table) {
        table::Structure old = data::tableStructure(table);
        const auto& read = shownFields().at(table);
        for (auto f = old.end(); f != old.begin();) {
            --f;
            if (std::none_of(read.begin(), read.end(), [&](const char* n) { return f->name == n; })) {
                old.erase(f);
                break;
            }
        }
        std::vector<std::map<std::string, Value>> records;
        {
            auto t = open(table);
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                std::map<std::string, Value> rec;
                for (const auto& f : old) rec[f.name] = t->get(f.name);
                if (t->deleted()) rec["*"] = V();
                records.push_back(rec);
            }
        }
        removeTableFiles(xotr(), table);
        create(table, old);
        add(table, records);
    }
    // What a version before this one left when it was switched off after its wider copy of
    // `table` was finished and before the copy took the table's place: the copy under the
    // finished name ("#F") with its note of the table it was made from (size and FNV-1a 64 of the
    // table file and of its memo file), the table as it was.
    void leaveOlderFinishedCopy(const std::string& table) {
        keep();
        maintenance::ExclusiveOpening exclusive;
        ASSERT_TRUE(maintenance::widenToLayout(table));
        table::areas().closeAll();
        const auto dbf = table::resolveTableName("C:\\XOTR\\" + table, ".dbf");
        const auto dbt = table::resolveTableName("C:\\XOTR\\" + table, ".dbt");
        const std::string wideTable = fileBytes(dbf);
        const bool memo = std::filesystem::exists(dbt);
        const std::string wideMemo = memo ? fileBytes(dbt) : std::string();
        putBack();
        const auto fingerprint = [](const std::filesystem::path& p) -> std::string {
            if (!std::filesystem::exists(p)) return "-";
            const std::string bytes = fileBytes(p);
            std::uint64_t hash = 14695981039346656037ull;
            for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            char text[48];
            std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(bytes.size()),
                          static_cast<unsigned long long>(hash));
            return text;
        };
        const std::string finished = xotr().string() + "/" + upper(table) + "#F";
        std::ofstream(finished + ".DBF", std::ios::binary) << wideTable;
        if (memo) std::ofstream(finished + ".DBT", std::ios::binary) << wideMemo;
        std::ofstream(finished + ".her", std::ios::binary)
            << "DBF " + fingerprint(dbf) + "\nDBT " + fingerprint(dbt) + "\n" + (memo ? "KOPIE MIT MEMO\n" : "");
    }
};

// A check run killed at any step of the widening of an older table: the next start's check run
// finds every record there before, the deleted ones gone with the pack, the note of the case
// with it, and the table in the program's layout (before, a kill after the old table was set
// aside as "ART_.DBF" left the next run an empty table).
TEST_F(KilledUpkeepTest, AWideningKilledAtAnyStepLosesNoRecord) {
    add("art", {{{"ART_LEI", V("100")}, {"BEZF1", V("Sarg Eiche")}},
                {{"ART_LEI", V("200")}, {"BEZF1", V("Urne")}},
                {{"ART_LEI", V("300")}, {"BEZF1", V("Alt")}, {"*", V()}}});
    {
        auto t = open("best");
        t->goTo(1);
        t->put("NOTIZ", V("Anruf am Montag"));
        t->close();
    }
    // What the user finds after an undisturbed run, written out from the fixture.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"art", {"100|Sarg Eiche|", "200|Urne|"}},
        {"best", {"7|Zweig|Anruf am Montag|", "12|Bleibt||", "14|Adler||", "15|Zweig||"}},
        {"vv", {"7| 3||", "7|02||"}},
        {"auftr", {"7|2|01|", "7|1|02|", "3|1|01|"}},
    };
    for (const auto& entry : expected) {
        const std::string& table = entry.first;
        const std::vector<std::string>& want = entry.second;
        SCOPED_TRACE(table);
        makeOlder(table);
        keep();
        const auto widen = [&] { maintenance::widenToLayout(table); };
        const int steps = stepsOfWork(widen);
        EXPECT_GE(steps, 8);
        for (int step : stepsToKill(steps, "Erweiterung " + table)) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_TRUE(killedAtStep(step, widen));
            // The next start and its check run.
            ASSERT_TRUE(maintenance::finishBrokenWidenings());
            INEUX(false);
            EXPECT_TRUE(messages.empty()) << messages[0];
            EXPECT_EQ(shown(table), want);
            EXPECT_TRUE(inLayout(table));
            putBack();
        }
        // Killed at the steps of the widening, the last one done.
        EXPECT_FALSE(killedAtStep(steps + 1, widen));
        INEUX(false);
        EXPECT_EQ(shown(table), want);
        EXPECT_TRUE(inLayout(table));
    }
}

// A widening of a version before this one, switched off after its wider copy was finished and
// before the copy took the table's place, while other workstations work: the next start leaves
// the copy waiting (no start alone with the data finishes it), and another
// workstation saves into the old table (a coffin sold, stock 12 -> 11, and a new article; a late
// cash receipt). The next check run keeps every record saved: the stale copy is dropped with a
// message and the table is widened anew (before, the copy was renamed over the table and the
// saves were gone without a word). The articles go through the check run, the cash book
// through its own run's widening.
TEST_F(KilledUpkeepTest, AFinishedWideningGivesWayToSavesMadeSince) {
    add("art", {{{"ART_LEI", V("100")}, {"BEZF1", V("Sarg Eiche")}, {"BESTAND", V(12.0)}},
                {{"ART_LEI", V("200")}, {"BEZF1", V("Urne")}, {"BESTAND", V(4.0)}}});
    add("kbbuch", {{{"DATUM", V(makeDate(2026, 3, 16))}, {"EINN", V(1013.0)}, {"TX", V("Bestand")}}});
    struct Case {
        const char* table;
        std::function<void()> secondWorkstation;
        std::function<void()> nextRun;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"art",
         [&] {
             auto t = open("art", table::OpenMode::Shared);
             t->goTo(1);
             ASSERT_TRUE(t->lock(1));
             t->put("BESTAND", V(11.0));
             t->commit();
             t->close();
             add("art", {{{"ART_LEI", V("300")}, {"BEZF1", V("Kranz Rosen")}, {"BESTAND", V(2.0)}}});
         },
         [&] { INEUX(false); },
         {"100|Sarg Eiche|", "200|Urne|", "300|Kranz Rosen|"}},
        {"kbbuch",
         [&] { add("kbbuch", {{{"DATUM", V(makeDate(2026, 3, 15))}, {"EINN", V(50.0)}, {"TX", V("Nachtrag")}}}); },
         [&] {
             maintenance::ExclusiveOpening exclusive;
             maintenance::widenToLayout("kbbuch");
             table::areas().closeAll();
         },
         {"1013|Bestand|", "50|Nachtrag|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        makeOlder(c.table);
        messages.clear();
        leaveOlderFinishedCopy(c.table);
        const std::string finished = "C:\\XOTR\\" + upper(c.table) + "#F.DBF";
        ASSERT_TRUE(os::exists(finished));
        ASSERT_FALSE(inLayout(c.table));
        c.secondWorkstation();
        // The next start while nobody else works, and the check run.
        ASSERT_TRUE(maintenance::finishBrokenWidenings());
        c.nextRun();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Die Erweiterung der Tabelle "), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("verworfen"), std::string::npos) << messages[0];
        EXPECT_NE(upper(messages[0]).find(upper(c.table)), std::string::npos) << messages[0];
        EXPECT_EQ(shown(c.table), c.want);
        EXPECT_TRUE(inLayout(c.table));
        EXPECT_FALSE(os::exists(finished));
        EXPECT_TRUE(os::listDirectory("C:\\XOTR\\*#F.*").empty());
    }
    auto art = open("art", table::OpenMode::Shared);
    art->goTo(1);
    EXPECT_EQ(art->get("BESTAND").num(), 11.0);
}

// A check run killed at any step of the pack of the cases, the letters or the order lines: the
// next start's check run finds every record there before and the deleted ones deleted: the case
// and its letter whose deletion may still give way to an edit made elsewhere stay deleted
// (before, a kill after the pack's temporary recall brought them back for good).
TEST_F(KilledUpkeepTest, APackKilledAtAnyStepBringsNoDeletedRecordBack) {
    const Date day = makeDate(2025, 3, 3);
    clock::setFake(day, 10 * 3600 * 100);
    struct RealClockAtTheEnd {
        ~RealClockAtTheEnd() { clock::useRealClock(); }
    } realClock;
    add("best", {{{"AUFTRNR", V(300005.0)}, {"NAME", V("#Hier")}, {"ANSP_NAME", V("#A")}, {"*", V()}}});
    add("vv", {{{"AUFTRNR", V(300005.0)}, {"KENNZAB", V("#")}, {"BB", V("01")}, {"*", V()}},
               {{"AUFTRNR", V(7.0)}, {"KENNZAB", V(" ")}, {"BB", V("04")}, {"*", V()}}});
    add("auftr", {{{"AUFTRNR", V(7.0)}, {"RN", V("3")}, {"ZEILE", V("03")}, {"*", V()}}});
    {
        auto store = exchange::StampStore::open(openerPath(""));
        ASSERT_TRUE(store);
        const exchange::Stamp young{dtos(day), "09:00:00", 3, "B"};
        store->note("best", "0300005", std::string(exchange::kDeletionField), young);
        store->note("vv", "0300005/01", std::string(exchange::kDeletionField), young);
        store->write();
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {"best", {"7|Zweig||", "12|Bleibt||", "14|Adler||", "15|Zweig||", "300005|#Hier||*"}},
        {"vv", {"7| 3||", "7|02||", "300005|01|#|*"}},
        {"auftr", {"7|2|01|", "7|1|02|", "3|1|01|"}},
    };
    keep();
    for (const auto& entry : expected) {
        const std::string& table = entry.first;
        const std::vector<std::string>& want = entry.second;
        SCOPED_TRACE(table);
        const auto pack = [&] {
            maintenance::openShared(table);
            data::packTable(maintenance::selectedTable("INEUX"), openerPath(""), table, true);
        };
        const int steps = stepsOfWork(pack);
        EXPECT_GE(steps, 2);
        for (int step : stepsToKill(steps, "Packen " + table)) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_TRUE(killedAtStep(step, pack));
            INEUX(false);
            EXPECT_TRUE(messages.empty()) << messages[0];
            EXPECT_EQ(shown(table), want);
            putBack();
        }
        EXPECT_FALSE(killedAtStep(steps + 1, pack));
        INEUX(false);
        EXPECT_EQ(shown(table), want);
        putBack();
    }
}

// The tables of the check run that have a memo file, each with the text field the test keys its
// records by and the memo field of their notes.
struct NotedTable {
    std::string name, key, note;
};
std::vector<NotedTable> notedTables() {
    std::vector<NotedTable> out;
    for (const auto& c : data::checkedTables()) {
        if (c.createdWhenMissing) continue;
        const table::Structure& fields = data::tableStructure(c.name);
        if (!data::hasMemo(fields)) continue;
        NotedTable n{c.name, {}, {}};
        for (const auto& f : fields) {
            if (f.type == 'C' && f.len >= 6 && n.key.empty()) n.key = f.name;
            if (f.type == 'M' && n.note.empty()) n.note = f.name;
        }
        out.push_back(n);
    }
    return out;
}

// A widening of each table with a memo file, killed before each of its steps, and then the next
// start while another workstation works: that workstation finds the table with its own notes
// (its opening takes the half step back; it is never handed the old table file beside the copy's
// memo file, nor finds no table at all). What it saves - a record's key changed, a
// record added with a note - stands after the next start alone and its check run, every record
// with its own note, the table in the program's layout, and the backup of the widening, when
// there is one, holds its records with their own notes. (Before, a kill between the copy's two
// renames showed the first case the second one's note, and the next check run put the stale copy
// over the saves.)
TEST_F(KilledUpkeepTest, AWideningOfATableWithNotesKilledAtAnyStepLosesNoSaveAndShowsNoOtherNote) {
    const std::vector<NotedTable> tables = notedTables();
    ASSERT_FALSE(tables.empty());
    ASSERT_TRUE(std::any_of(tables.begin(), tables.end(), [](const NotedTable& n) { return n.name == "best"; }));
    // Notes of different lengths, so that their blocks lie at other places in the copy.
    const auto noteOf = [](const std::string& key) {
        return key == "A1" ? "Anruf am Montag" : key == "A2" ? std::string(700, 'x') + " Urne bestellt" : "Neu von " + key;
    };
    for (const NotedTable& n : tables) {
        SCOPED_TRACE(n.name);
        ASSERT_FALSE(n.key.empty());
        ASSERT_FALSE(n.note.empty());
        // An older table: the layout's last field not read here is missing; a deleted record
        // lies between the two noted ones.
        table::Structure old = data::tableStructure(n.name);
        for (auto f = old.end(); f != old.begin();) {
            --f;
            if (f->name != n.key && f->name != n.note) {
                old.erase(f);
                break;
            }
        }
        removeTableFiles(xotr(), n.name);
        create(n.name, old);
        // The first record's note is written last: in the table's memo file it lies behind the
        // second one's, in a copy written record by record in front of it.
        add(n.name, {{{n.key, V("A1")}}, {{n.key, V("X")}, {"*", V()}}, {{n.key, V("A2")}, {n.note, V::memo(noteOf("A2"))}}});
        {
            auto t = open(n.name);
            t->goTo(1);
            t->put(n.note, V::memo(noteOf("A1")));
            t->close();
        }
        const auto rows = [&](const std::string& table) {
            auto t = open(table, table::OpenMode::Shared);
            std::vector<std::string> out;
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                if (t->deleted()) continue;
                out.push_back(rTrim(t->get(n.key).str()) + "|" + t->get(n.note).str());
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto noted = [&](std::vector<std::string> keys) {
            std::vector<std::string> out;
            for (const auto& k : keys) out.push_back(k + "|" + noteOf(k == "A1B" ? "A1" : k));
            std::sort(out.begin(), out.end());
            return out;
        };
        // The other workstation's save: a key changed, a record added with its note.
        const auto otherWorkstationSaves = [&] {
            auto t = open(n.name, table::OpenMode::Shared);
            for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                if (rTrim(t->get(n.key).str()) != "A1") continue;
                ASSERT_TRUE(t->lock(r));
                t->put(n.key, V("A1B"));
            }
            t->commit();
            t->unlockAll();
            ASSERT_TRUE(t->appendBlank());
            t->put(n.key, V("A3"));
            t->put(n.note, V::memo(noteOf("A3")));
            t->commit();
            t->close();
        };
        keep();
        int refusedMeanwhile = 0;
        const auto widen = [&] { maintenance::widenToLayout(n.name); };
        const int steps = stepsOfWork(widen);
        for (int step : stepsToKill(steps, "Erweiterung " + n.name)) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            ASSERT_TRUE(killedAtStep(step, widen));
            // The next start while another workstation works: no one finishes the widening.
            const bool usable = os::exists(table::resolveTableName(openerPath(n.name), ".dbf").string());
            if (usable) {
                EXPECT_EQ(rows(n.name), noted({"A1", "A2"}));
                otherWorkstationSaves();
            } else {
                ++refusedMeanwhile;
            }
            // The next start alone with the data and its check run.
            ASSERT_TRUE(maintenance::finishBrokenWidenings());
            INEUX(false);
            for (const auto& m : messages) EXPECT_NE(m.find("verworfen: die Tabelle wurde inzwischen an einem"), std::string::npos) << m;
            // Saves the other workstation could not make before are made now.
            if (!usable) otherWorkstationSaves();
            EXPECT_EQ(rows(n.name), noted({"A1B", "A2", "A3"}));
            EXPECT_TRUE(inLayout(n.name));
            EXPECT_TRUE(os::listDirectory("C:\\XOTR\\*#*.*").empty());
            if (os::exists("C:\\XOTR\\" + n.name + "_.DBF")) {
                const auto backup = rows(n.name + "_");
                for (const auto& r : backup) EXPECT_EQ(r, noted({r.substr(0, r.find('|'))})[0]);
                EXPECT_FALSE(backup.empty());
            }
            putBack();
        }
        EXPECT_GE(steps, 10);
        EXPECT_FALSE(killedAtStep(steps + 1, widen));
        // No step leaves the table missing at its name: the other workstation opens it at once
        // (before, some steps left the table file set aside until a start alone with the data).
        EXPECT_EQ(refusedMeanwhile, 0);
    }
}

// A widening of a version before this one switched off between its renames left the cases' table
// file set aside and none at its name; the next start while another workstation works cannot
// finish it, and says what to do (before, every opening failed with "Datei nicht gefunden" and
// nothing said why); the next start alone finishes it.
TEST_F(KilledUpkeepTest, ATableAnOlderWideningLeftSetAsideIsNamedWithWhatToDo) {
    table::areas().closeAll();
    std::filesystem::rename(table::resolveTableName("C:\\XOTR\\best", ".dbf"), xotr() / "BEST#O.DBF");
    {
        testing::OtherProcess other(table::resolveTableName("C:\\XOTR\\arb", ".dbf"), os::lockmap::kOpenByte);
        ASSERT_TRUE(other.locked());
        EXPECT_FALSE(maintenance::finishBrokenWidenings());
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Die Tabelle BEST fehlt: ihre Erweiterung wurde unterbrochen."), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("Arbeitsplätzen beenden und hier neu starten"), std::string::npos) << messages[0];
    messages.clear();
    EXPECT_TRUE(maintenance::finishBrokenWidenings());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(os::exists("C:\\XOTR\\best.dbf"));
    EXPECT_TRUE(os::listDirectory("C:\\XOTR\\*#*.*").empty());
}

// What a version before this one left when it was switched off between the two renames of a
// widening of the cases: the copy's memo file already under the table's name beside the old table
// file. Started alone with nothing saved since, the copy's table file follows and every case shows
// its own note; with a case saved since into the old table file, that save stays (the stale copy
// is not put over it, as it was before) and the user is told that the notes may be mixed up.
TEST_F(KilledUpkeepTest, AnOlderVersionsWideningSplitBetweenItsRenamesNeverReplacesSavesMadeSince) {
    {
        auto t = open("best");
        t->goTo(1);
        t->put("NOTIZ", V::memo("Anruf am Montag"));
        t->goTo(5);
        t->put("NOTIZ", V::memo("Urne bestellt"));
        t->close();
    }
    makeOlder("best");
    keep();
    for (const bool savedSince : {false, true}) {
        SCOPED_TRACE(savedSince ? "saved since" : "nothing saved since");
        leaveOlderFinishedCopy("best");
        // The older version's first rename.
        std::filesystem::rename(table::resolveTableName("C:\\XOTR\\BEST#F", ".dbt"),
                                table::resolveTableName("C:\\XOTR\\best", ".dbt"));
        if (savedSince) add("best", {{{"AUFTRNR", V(103.0)}, {"NAME", V("Conrad")}}});
        ASSERT_TRUE(maintenance::finishBrokenWidenings());
        if (savedSince) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find("Notizen"), std::string::npos) << messages[0];
            EXPECT_FALSE(inLayout("best"));
            const auto cases = shown("best");
            EXPECT_EQ(cases.size(), 7u);
            EXPECT_EQ(cases.back(), "103|Conrad||");
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0];
            EXPECT_TRUE(inLayout("best"));
            const auto cases = shown("best");
            ASSERT_EQ(cases.size(), 6u);
            EXPECT_EQ(cases[0], "7|Zweig|Anruf am Montag|");
            EXPECT_EQ(cases[4], "14|Adler|Urne bestellt|");
        }
        EXPECT_TRUE(os::listDirectory("C:\\XOTR\\BEST#*.*").empty());
        putBack();
    }
}

}  // namespace
}  // namespace qvrx
