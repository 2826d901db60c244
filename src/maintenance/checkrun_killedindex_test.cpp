// The check run after a merge killed inside a change of an index: the stamp store's or a
// receiving table's index left out of step is built anew before anything opens a table through
// it, and the merge done again ends as one never killed. The kills fall before a sample of the
// index steps (through the kill harness; every one with QVRX_KILL_ALL=1).
#include "maintenance/checkrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/opener.h"
#include "data/packing.h"
#include "data/repair.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/merge.h"
#include "exchange/snapshot.h"
#include "exchange/stamps.h"
#include "exchange/tracking.h"
#include "maintenance/common.h"
#include "maintenance/localruns.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using V = Value;

class KilledIndexTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        term::console().reset();
        term::input().clear();
        setYesNoQuestion([](const std::string& title, const std::string& text) -> bool {
            ADD_FAILURE() << "unexpected question: " << title << " / " << text;
            throw std::runtime_error("unexpected question");
        });
        maintenance::setMessageHook([this](const std::string& text) { messages.push_back(text); });
        exchange::keepOpenDeletionsInPacks();
        // Both offices hold the same case and its letter, with the catalogue's indexes.
        for (bool head : {true, false}) {
            if (head) actAsHeadOffice();
            else actAsBranch();
            addRecord("best", {{"AUFTRNR", V(123456)}, {"NAME", V("Meier")}, {"VORNAME", V("Eva")}});
            addRecord("vv", {{"AUFTRNR", V(123456)}, {"BB", V("01")}, {"NAME1", V("Allianz")}});
            buildCatalogueIndexes();
        }
        actAsBranch();
    }

    // One office renames the case, adds two with a letter and renames the letter's insurer: the
    // other office's merge changes an entry of the name index, appends cases and letters with
    // their entries, and enters new stamps into its store.
    void editAt(bool head) {
        if (head) actAsHeadOffice();
        else actAsBranch();
        use(1, "best");
        use(2, "vv");
        saveLikeForm(1, 1, {{"NAME", V("Abel")}});
        for (const auto& [order, name] : std::vector<std::pair<int, const char*>>{{654321, "Neumann"}, {654322, "Conrad"}}) {
            table::Table& cases = *table::areas().table(1);
            ASSERT_TRUE(cases.appendBlank());
            const std::uint32_t fresh = cases.recNo();
            Value snap = SATZGET(1, fresh);
            snap.at(1) = V(order);
            cases.put("AUFTRNR", V(order));
            cases.put("NAME", V(name));
            cases.commit();
            TRCKNG(1, fresh, snap, "B");
            cases.unlockAll();
        }
        {
            table::Table& letters = *table::areas().table(2);
            ASSERT_TRUE(letters.appendBlank());
            const std::uint32_t fresh = letters.recNo();
            Value snap = SATZGET(2, fresh);
            snap.at(1) = V(654321);
            letters.put("AUFTRNR", V(654321));
            letters.put("BB", V("01"));
            letters.put("NAME1", V("AOK"));
            letters.commit();
            TRCKNG(2, fresh, snap, "B");
            letters.unlockAll();
        }
        saveLikeForm(2, 1, {{"NAME1", V("Allianz AG")}});
        table::areas().closeAll();
        actAsBranch();
    }
    void TearDown() override {
        for (const char* tag : {"kept", "base"}) {
            std::error_code ec;
            fs::remove_all(keptRoot(tag), ec);
        }
        data::setOpenDeletions({});
        maintenance::setMessageHook({});
        setYesNoQuestion({});
        table::sets::setExclusiveDefault(false);
        ExchangeTest::TearDown();
    }

    // The catalogue's indexes of the cases and letters of the current office, as a check run
    // leaves them.
    void buildCatalogueIndexes() {
        for (const char* name : {"best", "vv"}) {
            auto t = table::Table::open(table::resolveTableName(settings().cDatver.get() + name, ".dbf"),
                                        table::OpenMode::Exclusive);
            for (const auto& ix : data::indexesOf(name)) {
                table::IndexOptions opt;
                opt.descending = ix.descending;
                t->createIndex(table::resolveTableName(settings().cDatver.get() + ix.file, ".ntx"), table::Expr(ix.key), opt);
            }
            t->close();
        }
    }

    // The branch's start-up merge of the head office's transfer tables.
    static void merge() { TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\"); }

    // The cases and letters of an office (the branch's by default) as the user sees them, in key
    // order.
    std::vector<std::string> branchRows(const std::string& folder = "C:\\XOTR\\") {
        std::vector<std::string> out;
        for (const auto& r : records(folder + "best"))
            out.push_back("Fall " + allTrim(str(r[0].num(), 7, 0)) + " " + rTrim(valueOf(r, "best", "NAME")));
        for (const auto& r : records(folder + "vv"))
            out.push_back("Brief " + allTrim(str(r[0].num(), 7, 0)) + "/" + rTrim(valueOf(r, "vv", "BB")) + " " +
                          rTrim(valueOf(r, "vv", "NAME1")));
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string valueOf(const std::vector<Value>& r, const std::string& table, const std::string& name) {
        const int pos = data::fieldIndex(data::tableStructure(table), name);
        return pos < 0 ? std::string() : r.at(std::size_t(pos)).strOr();
    }

    // The index files of an office (the branch's by default) that no longer open on their tables.
    std::vector<std::string> refusedIndexes(const std::string& folder = "C:\\XOTR\\") {
        std::vector<std::string> refused;
        std::vector<data::IndexDef> all = data::indexesOf("best");
        for (const auto& ix : data::indexesOf("vv")) all.push_back(ix);
        all.push_back(data::stampStoreIndex());
        for (const auto& ix : all) {
            auto t = table::Table::open(table::resolveTableName(folder + ix.table, ".dbf"), table::OpenMode::Shared);
            if (guardedStep([&] { t->addIndex(table::resolveTableName(folder + ix.file, ".ntx")); }))
                refused.push_back(ix.file);
        }
        return refused;
    }

    // The engine steps `work` makes from the data as they stand that change an index ("index
    // write", "index length", "index free list"), by their place among all its engine steps: run
    // whole in a child (the kill harness), the data put back after it.
    std::vector<long> indexSteps(const std::function<void()>& work) {
        const auto names = table::killrun::stepNames(table::killrun::Steps::Engine, guarded(work));
        EXPECT_FALSE(fs::exists(failedMark())) << "the work failed";
        std::vector<long> out;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].starts_with("index")) out.push_back(long(i + 1));
        putBack();
        return out;
    }
    // The index steps a walk kills before: a sample (the seed printed), all with QVRX_KILL_ALL=1.
    static std::vector<int> toTry(std::size_t total, const std::string& what) {
        return table::killrun::stepsToTry(int(total), std::max(2, int(total) / 8), 3, what);
    }
    // A child process runs `work` and is killed just before the engine step `step` (an index
    // step of indexSteps). False when the work ended before it.
    bool killedAtIndexStep(long step, const std::function<void()>& work) {
        const bool killed = table::killrun::killedBefore(step, table::killrun::Steps::Engine, guarded(work));
        EXPECT_FALSE(fs::exists(failedMark())) << "the work failed at engine step " << step;
        return killed;
    }
    fs::path failedMark() const { return driveC().parent_path() / (driveC().filename().string() + "-FAILED"); }
    // `work` as the child runs it, a failure marked beside the data.
    std::function<void()> guarded(const std::function<void()>& work) {
        fs::remove(failedMark());
        return [this, work] {
            try {
                work();
            } catch (...) {
                std::ofstream(failedMark()) << "failed";
                throw;
            }
        };
    }

    // Both offices' data kept aside and put back.
    fs::path keptRoot(const std::string& tag) const {
        return driveC().parent_path() / (driveC().filename().string() + "-" + tag);
    }
    void keep(const std::string& tag = "kept") {
        table::areas().closeAll();
        fs::remove_all(keptRoot(tag));
        fs::copy(driveC(), keptRoot(tag), fs::copy_options::recursive);
    }
    void putBack(const std::string& tag = "kept") {
        table::areas().closeAll();
        fs::remove_all(driveC());
        fs::copy(keptRoot(tag), driveC(), fs::copy_options::recursive);
        messages.clear();
    }

    std::vector<std::string> messages;
};

// A merge killed inside each change of an index it makes (an entry of the case table's name index
// changed, cases and letters appended with their entries, stamps entered into the store): the
// branch's start-up merge of the head office's changes, and the head office's intake of the
// branch's. The index is left out of step, and the message of every later open asks for the check
// run. The check run ends without an error, and the merge done after it leaves the office exactly
// as a merge never killed (before, the check run opened the stamp store through its index to
// settle deletions and stopped with the same message).
TEST_F(KilledIndexTest, TheCheckRunMendsEveryIndexAKillInsideItsChangeLeftAndTheMergeEndsRight) {
    struct Journey {
        const char* name;
        bool editedAtHead;          // where the changes are made
        std::string receiver;       // the office whose merge is killed
        void (*run)();              // its merge, as that office
    };
    const Journey journeys[] = {
        {"Abholung der Filiale", true, "C:\\XOTR\\", [] { TTSERSAT("T:\\XOTR\\", "C:\\XOTR\\"); }},
        {"Übernahme im Hauptbüro", false, "T:\\XOTR\\", [] {
             settings().cDatver.set("T:\\XOTR\\");
             settings().cNetver.set("T:\\XOTR\\");
             settings().cSystem.set("1");
             TTPRO5CS("C:\\XOTR\\", "T:\\XOTR\\");
         }},
    };
    const std::vector<std::string> expected = {"Brief 123456/01 Allianz AG", "Brief 654321/01 AOK", "Fall 123456 Abel",
                                               "Fall 654321 Neumann", "Fall 654322 Conrad"};
    keep("base");
    for (const Journey& j : journeys) {
        SCOPED_TRACE(j.name);
        putBack("base");
        editAt(j.editedAtHead);
        keep();
        const bool head = !j.editedAtHead;
        const auto asReceiver = [&] {
            if (head) actAsHeadOffice();
            else actAsBranch();
            vars::setPublic("cDatver", V(j.receiver));
        };
        asReceiver();
        j.run();
        ASSERT_EQ(branchRows(j.receiver), expected);
        putBack();
        int leftRefused = 0;
        const auto receive = [&] {
            asReceiver();
            j.run();
        };
        const std::vector<long> steps = indexSteps(receive);
        for (const int k : toTry(steps.size(), j.name)) {
            const long step = steps[std::size_t(k - 1)];
            SCOPED_TRACE("killed before index step " + std::to_string(k) + " (engine step " + std::to_string(step) + ")");
            ASSERT_TRUE(killedAtIndexStep(step, receive));
            if (!refusedIndexes(j.receiver).empty()) ++leftRefused;
            asReceiver();
            const auto failed = guardedStep([] { INEUX(false); });
            EXPECT_FALSE(failed) << (failed ? failed->description : "");
            table::areas().closeAll();
            EXPECT_TRUE(messages.empty()) << messages[0];
            EXPECT_TRUE(refusedIndexes(j.receiver).empty());
            asReceiver();
            const auto mergeFailed = guardedStep([&] { j.run(); });
            EXPECT_FALSE(mergeFailed) << (mergeFailed ? mergeFailed->description : "");
            EXPECT_EQ(branchRows(j.receiver), expected);
            putBack();
        }
        // The merge changes indexes at many steps, and kills there leave indexes refused.
        EXPECT_GE(steps.size(), 10u);
        EXPECT_GT(leftRefused, 0);
    }
}

// The runs that pack the cases and letters outside the check run, REORG and the local-copy run
// (at a branch its copies are the data itself), ask the stamp store which of them stay: a store
// whose index a kill left out of step gets it built anew first, and the packs go through (before,
// they stopped with the message that asks for the check run).
TEST_F(KilledIndexTest, RunsThatPackTheCasesBuildTheStampStoresIndexBeforeTheyAskTheStore) {
    editAt(true);
    merge();
    keep();
    const std::vector<std::pair<const char*, void (*)()>> runs = {{"REORG", [] { REORG(); }}, {"INEUXC", [] { INEUXC(); }}};
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        int storeRefused = 0;
        const auto noteStamps = [] {
            auto store = exchange::StampStore::open("C:\\XOTR\\");
            for (int i = 0; i < 3; ++i)
                store->note("best", "077770" + std::to_string(i), "NAME", exchange::Stamp{"20250303", "10:00:00", 1, ""});
            store->write();
        };
        const std::vector<long> steps = indexSteps(noteStamps);
        for (const int k : toTry(steps.size(), name)) {
            const long step = steps[std::size_t(k - 1)];
            SCOPED_TRACE("killed before index step " + std::to_string(k) + " (engine step " + std::to_string(step) + ")");
            ASSERT_TRUE(killedAtIndexStep(step, noteStamps));
            const std::vector<std::string> refused = refusedIndexes();
            if (std::find(refused.begin(), refused.end(), data::stampStoreIndex().file) != refused.end()) ++storeRefused;
            actAsBranch();
            vars::setPublic("cDatver", V("C:\\XOTR\\"));
            const auto failed = guardedStep(run);
            EXPECT_FALSE(failed) << (failed ? failed->description : "");
            table::areas().closeAll();
            const std::vector<std::string> after = refusedIndexes();
            EXPECT_TRUE(std::find(after.begin(), after.end(), data::stampStoreIndex().file) == after.end());
            EXPECT_EQ(branchRows().size(), 5u);
            putBack();
        }
        EXPECT_GT(storeRefused, 0);
        // The store as before the run's kills, for the next run.
        putBack();
    }
}

}  // namespace
}  // namespace qvrx
